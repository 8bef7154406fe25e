// The invariant checkers themselves: each accepts a correct figure and reports a planted fault.

#include "support/invariants.h"

#include <gtest/gtest.h>

#include <string>

#include "skeleton/pol_figure.h"
#include "support/pictures.h"

namespace {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::TContour;
using StructureTD::TDisc;
using TestPictures::Raster;

// clang-format off
const Raster kNested = {
    "................",
    ".##############.",
    ".##############.",
    ".##..........##.",
    ".##..........##.",
    ".##...####...##.",
    ".##...####...##.",
    ".##...####...##.",
    ".##...####...##.",
    ".##..........##.",
    ".##..........##.",
    ".##############.",
    ".##############.",
    "................",
};
// clang-format on

::testing::AssertionResult Reports(const std::string& failure, const std::string& part) {
    if (failure.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected \"" << part << "\" in \"" << failure << "\"";
}

TContour* AddPolygon(TPolFigure& f, std::initializer_list<std::pair<double, double>> points) {
    TContour* c = f.NewContour();
    for (auto [x, y] : points) c->AddPoint(x, y);
    c->StartAtLowest();
    if (!c->IsCounterClockwise()) c->Reverse();
    return c;
}

void Finish(TPolFigure& f) {
    f.PrepareSites();
    f.SitesBuilt = true;
    f.GroupComponents();
}

TNode* AddNode(TConnected* c, double x, double y, double r, StructureTD::Element* s1,
               StructureTD::Element* s2, StructureTD::Element* s3) {
    auto* n = new TNode();
    n->Disc = new TDisc(x, y, r);
    n->Site1 = s1;
    n->Site2 = s2;
    n->Site3 = s3;
    n->Into(&c->Nodes);
    return n;
}

struct Skeletonized {
    explicit Skeletonized(const Raster& r) : figure(r.Data(), r.Height, r.Width, 0.0) {
        figure.ComputeSkeleton();
    }
    TConnected* First() { return FirstOf<TConnected>(&figure.Components); }
    TPolFigure figure;
};

TEST(InvariantsTest, CorrectSkeletonPasses) {
    Skeletonized s(kNested);
    EXPECT_EQ(SkeletonInvariants::CheckSkeleton(s.figure), "");
    EXPECT_EQ(SkeletonInvariants::CheckPipeline(kNested, 0.0, 2.0), "");
}

TEST(InvariantsTest, WrongAdjacentIsReported) {
    Skeletonized s(kNested);
    TConnected* outer = s.First();
    TConnected* inner = SucOf<TConnected>(outer);
    ASSERT_EQ(outer->Holes.size(), 1u);
    outer->Holes[0]->Adjacent = inner->Outer;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckHoleAdjacency(s.figure), "but lies in"));
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckGrouping(s.figure), "whose Adjacent is"));
}

TEST(InvariantsTest, OuterContourAfterAHoleIsReported) {
    Skeletonized s(kNested);
    s.First()->Outer->Into(&s.figure.Contours);
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckGrouping(s.figure), "an outer contour after"));
}

TEST(InvariantsTest, DiscThatMissesASiteIsReported) {
    Skeletonized s(kNested);
    TNode* n = FirstOf<TNode>(&s.First()->Nodes);
    while (n->R() == 0.0) n = SucOf<TNode>(n);
    n->Disc->R += 0.5;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckSkeleton(s.figure), "does not touch"));
}

TEST(InvariantsTest, DiscContainingAnEdgeIsReported) {
    // Centre (5, 5), radius 5: it touches the bottom, top and left edges but the right edge
    // x = 9 enters it.
    TPolFigure f;
    TContour* c = AddPolygon(f, {{0, 0}, {9, 0}, {9, 10}, {0, 10}});
    Finish(f);
    AddNode(FirstOf<TConnected>(&f.Components), 5, 5, 5, c->Elements[1], c->Elements[5],
            c->Elements[7]);
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckDiscs(*FirstOf<TConnected>(&f.Components), 1e-6),
                        "contains part of edge"));
}

TEST(InvariantsTest, RadiusZeroAtAReflexCornerIsReported) {
    TPolFigure f;
    TContour* c = AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    Finish(f);
    // (10, 10) is point 3: edge 5 arrives there, vertex 6 stands there, edge 7 leaves.
    AddNode(FirstOf<TConnected>(&f.Components), 10, 10, 0, c->Elements[5], c->Elements[6],
            c->Elements[7]);
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckDiscs(*FirstOf<TConnected>(&f.Components), 1e-6),
                        "radius 0 away from a convex corner"));
}

TEST(InvariantsTest, MisplacedControlPointIsReported) {
    TPolFigure f;
    AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    Finish(f);
    f.ComputeSkeleton();
    ASSERT_EQ(SkeletonInvariants::CheckSkeleton(f), "");
    TBone* arc = FirstOf<TBone>(&FirstOf<TConnected>(&f.Components)->Bones);
    while (arc != nullptr && arc->ControlPoint == nullptr) arc = SucOf<TBone>(arc);
    ASSERT_NE(arc, nullptr);
    arc->ControlPoint->Y += 0.5;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckSkeleton(f), "the arc's middle"));
}

TEST(InvariantsTest, MissingBoneOrNodeIsReported) {
    {
        Skeletonized s(kNested);
        FirstOf<TBone>(&s.First()->Bones)->Remove();
        EXPECT_TRUE(Reports(SkeletonInvariants::CheckGraph(*s.First(), true), "the graph"));
    }
    {
        Skeletonized s(kNested);
        TConnected* c = s.First();
        TNode* leaf = FirstOf<TNode>(&c->Nodes);
        while (leaf->Degree() != 1 || leaf->R() != 0.0) leaf = SucOf<TNode>(leaf);
        leaf->Bone1->Remove();
        delete leaf;
        EXPECT_EQ(SkeletonInvariants::CheckGraph(*c, true), "");
        EXPECT_TRUE(Reports(SkeletonInvariants::CheckNodeCount(*c), "triplets"));
        EXPECT_TRUE(Reports(SkeletonInvariants::CheckCornerDiscs(*c), "no disc of radius 0"));
    }
}

TEST(InvariantsTest, BrokenSlotsAreReported) {
    Skeletonized s(kNested);
    TConnected* c = s.First();
    TNode* leaf = FirstOf<TNode>(&c->Nodes);
    while (leaf->Degree() != 1) leaf = SucOf<TNode>(leaf);
    TNode* other = SucOf<TNode>(leaf);
    while (other->Bone1 == leaf->Bone1 || other->Bone2 == leaf->Bone1) other = SucOf<TNode>(other);
    leaf->Bone2 = other->Bone1;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckGraph(*c, false), "does not end there"));
}

TEST(InvariantsTest, PruningThatOpensACycleIsReported) {
    Skeletonized s(kNested);
    const auto before = SkeletonInvariants::ShapesOf(s.figure);
    s.figure.PruneSkeleton(2.0);
    EXPECT_EQ(SkeletonInvariants::CheckPruned(s.figure, before), "");
    TBone* b = FirstOf<TBone>(&s.First()->Bones);
    while (b->Node1->Degree() != 2 || b->Node2->Degree() != 2) b = SucOf<TBone>(b);
    b->Remove();
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckPruned(s.figure, before), "pruning turned"));
}

TEST(InvariantsTest, ShrinkFindsASmallestPicture) {
    const Raster big = TestPictures::Blobs(40, 30, TestPictures::kDefaultSeed);
    ASSERT_GT(big.FigureCount(), 12);
    const Raster small =
        SkeletonInvariants::Shrink(big, [](const Raster& r) { return r.FigureCount() >= 12; });
    EXPECT_EQ(small.FigureCount(), 12);
    EXPECT_LE(small.Width * small.Height, 12 * 12);
}

}  // namespace
