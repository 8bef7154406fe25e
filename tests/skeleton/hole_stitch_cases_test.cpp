// Pictures whose components hold many holes that the adjacency sweep attaches to one another:
// line drawings (internal skeleton, the white cells are the holes) and fields of blobs (external
// skeleton, the blobs are holes of the frame's component). Joining attached holes to one another
// through common tangents gave wrong triangulations on all of them; each picture and its
// inversion must keep every invariant.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adjacency/span_tree.h"
#include "skeleton/pol_figure.h"
#include "skeleton/structure_skel.h"
#include "support/invariants.h"
#include "support/pictures_families.h"
#include "support/pictures.h"
#include "support/pictures_bmp.h"
#include "support/pictures_scenes.h"

namespace {

using TestPictures::Raster;

class HoleStitchCase : public ::testing::TestWithParam<const char*> {};

TEST_P(HoleStitchCase, PictureAndItsInversionKeepTheInvariants) {
    const Raster picture = TestPictures::DecodeBmp(TestPictures::ReadBytes(std::string(SKELETON_TEST_DATA_DIR) + "/cases/" + GetParam()));
    ASSERT_GT(picture.Width, 0) << GetParam();
    EXPECT_EQ(SkeletonInvariants::CheckPipeline(picture, 20.0, 2.0), "");
}

// line-drawing-cut-225x49 is the smallest cut of line-drawing-12-holes that still went wrong:
// one-pixel strokes closing a few long cells.
INSTANTIATE_TEST_SUITE_P(Pictures, HoleStitchCase,
                         ::testing::Values("line-drawing-12-holes.bmp",
                                           "line-drawing-cut-225x49.bmp", "seven-blobs.bmp",
                                           "line-drawing-1024.bmp"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name;
                             for (const char* c = param.param; *c != '\0' && *c != '.'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// A generated line drawing of 1024 x 1024 pixels holds one component with 387 cells; stitching
// attached cells into one another broke its graph into 46 pieces.
TEST(HoleStitchLineDrawing, PictureAndItsInversionKeepTheInvariants) {
    const Raster picture =
        TestPictures::GenerateScene(TestPictures::Scene::LineDrawing, 1024, 1024, 1);
    EXPECT_EQ(SkeletonInvariants::CheckPipeline(picture, 20.0, 2.0), "");
}

// Cut from an 825 x 825 field of blobs with holes (external skeleton, hole threshold 0), whose
// frame component fell into 23 pieces: three specks of the frame's component. The third one's
// first corner starts a vertical edge, and the first bridge of its stitch has two candidate
// discs that both pass the conflict test against the other's site: the right one is tangent to
// that edge at the corner, the left one holds 4e-8 px of it, below the slack. With no triplet
// behind the bridge the zipper took the left one, the wrong one, and stopped after one more
// step: the cavity stayed half open, the graph in two pieces, and every hole stitched later
// nearby went wrong in turn.
TEST(HoleStitchFirstBridge, NearTieOfTheFirstCandidatesKeepsTheInvariants) {
    Raster picture(18, 24);
    const int figure[][2] = {{1, 0},  {2, 0},  {3, 0},  {0, 1},  {17, 6}, {16, 7}, {16, 8},
                             {16, 9}, {16, 10}, {16, 11}, {6, 22}, {7, 22}, {8, 23}};
    for (const auto& xy : figure) picture.Set(xy[0], xy[1], true);
    EXPECT_EQ(SkeletonInvariants::CheckPipeline(picture, 0.0, 2.0), "");
}

// Every node of every component as (centre, radius), sorted: the skeleton whatever the order in
// which the triangulation made its triplets.
std::vector<std::array<double, 3>> NodesOf(const TPolFigure& figure) {
    std::vector<std::array<double, 3>> nodes;
    for (const StructureSkel::TConnected* c =
             SIMSET::FirstOf<StructureSkel::TConnected>(&figure.Components);
         c != nullptr; c = SIMSET::SucOf<StructureSkel::TConnected>(c)) {
        for (const StructureSkel::TNode* n = SIMSET::FirstOf<StructureSkel::TNode>(&c->Nodes);
             n != nullptr; n = SIMSET::SucOf<StructureSkel::TNode>(n)) {
            nodes.push_back({n->X(), n->Y(), n->R()});
        }
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Holes without the sweep's AdjacentSite (a figure rebuilt from its packed form has none) find
// their cavities from the nearest stitched vertex instead of the site the sweep found: the
// skeleton is the same, node for node, and keeps every invariant.
TEST(HoleStitchWithoutSweepLinks, SameSkeletonAsWithTheLinks) {
    struct Case {
        TestPictures::Families::Family Family;
        bool External;
    };
    for (const Case& c : {Case{TestPictures::Families::Family::BlobsWithHoles, true},
                          Case{TestPictures::Families::Family::LineDrawing, false},
                          Case{TestPictures::Families::Family::TextPage, true}}) {
        const Raster picture = TestPictures::Families::Generate(c.Family, 512, 512, 7);
        auto build = [&](bool keepLinks) {
            auto f =
                std::make_unique<TPolFigure>(picture.Data(), picture.Height, picture.Width, 0.0);
            if (c.External) {
                f->Invert();
                SpanTree::BuildSpanTree(f.get());
                f->GroupComponents();
            }
            if (!keepLinks) {
                for (StructureTD::TContour* h =
                         SIMSET::FirstOf<StructureTD::TContour>(&f->Contours);
                     h != nullptr; h = SIMSET::SucOf<StructureTD::TContour>(h)) {
                    h->AdjacentSite = nullptr;
                }
            }
            f->ComputeSkeleton();
            return f;
        };
        const auto linked = build(true);
        const auto unlinked = build(false);
        int holes = 0;
        for (const StructureSkel::TConnected* k =
                 SIMSET::FirstOf<StructureSkel::TConnected>(&unlinked->Components);
             k != nullptr; k = SIMSET::SucOf<StructureSkel::TConnected>(k)) {
            holes += static_cast<int>(k->Holes.size());
        }
        EXPECT_GT(holes, 20) << TestPictures::Families::FamilyName(c.Family);
        EXPECT_EQ(NodesOf(*linked), NodesOf(*unlinked))
            << TestPictures::Families::FamilyName(c.Family);
        EXPECT_EQ(SkeletonInvariants::CheckSkeleton(*unlinked), "")
            << TestPictures::Families::FamilyName(c.Family);
    }
}

}  // namespace
