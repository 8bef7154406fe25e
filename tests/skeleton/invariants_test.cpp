// The invariant checkers themselves: each accepts a correct figure and reports a planted fault.

#include "support/invariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "skeleton/pol_figure.h"
#include "support/pictures.h"
#include "support/pictures_families.h"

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
    // The checkers return a description of the fault they found, or an empty string when they
    // found none. A non-empty part is not found in an empty string, so a checker that overlooks
    // the planted fault fails here with an empty quotation at the end of the message.
    if (failure.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected \"" << part << "\" in \"" << failure << "\"";
}

// Brings the contour into the form that the element indices in the tests rely on: it starts at its
// lowest point and runs counter-clockwise. After Finish, Elements alternates vertices and edges:
// point k is element 2k and the edge leaving it is element 2k + 1. A rectangle listed from (0, 0)
// along its bottom thus has its bottom, right, top and left edges at 1, 3, 5 and 7.
TContour* AddPolygon(TPolFigure& f, std::initializer_list<std::pair<double, double>> points) {
    TContour* c = f.NewContour();
    for (auto [x, y] : points) c->AddPoint(x, y);
    c->StartAtLowest();
    if (!c->IsCounterClockwise()) c->Reverse();
    return c;
}

// Has to run after the last AddPolygon and before a test reads Elements or Components or calls
// ComputeSkeleton: the sites are made from the contours, and the grouping then yields the
// components that FirstOf<TConnected> finds.
void Finish(TPolFigure& f) {
    f.PrepareSites();
    f.SitesBuilt = true;
    f.GroupComponents();
}

// Plants a single node with a chosen disc and chosen sites, without bones. That is enough for
// CheckDiscs, which compares discs with sites and boundary, so a test can state a wrong disc
// directly instead of damaging a computed skeleton.
TNode* AddNode(TConnected* c, double x, double y, double r, StructureTD::Element* s1,
               StructureTD::Element* s2, StructureTD::Element* s3) {
    auto* n = new TNode();
    n->SetDisc(TDisc(x, y, r));
    n->Site1 = s1;
    n->Site2 = s2;
    n->Site3 = s3;
    n->Into(&c->Nodes);
    return n;
}

// The figure takes the height before the width. For kNested it holds two components: the ring,
// which First returns, and after it the 4 by 4 square standing in the ring's hole.
struct Skeletonized {
    explicit Skeletonized(const Raster& r) : figure(r.Data(), r.Height, r.Width, 0.0) {
        figure.ComputeSkeleton();
    }
    TConnected* First() { return FirstOf<TConnected>(&figure.Components); }
    TPolFigure figure;
};

// The baseline for the tests below that damage kNested: because the untouched skeleton gives an
// empty report, what a checker says there comes from the planted fault.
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
    // The hole lies in the ring's own outer contour. The square's contour is inside the hole and
    // cannot surround it, so both the geometric check and the grouping check have to object.
    outer->Holes[0]->Adjacent = inner->Outer;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckHoleAdjacency(s.figure), "but lies in"));
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckGrouping(s.figure), "whose Adjacent is"));
}

TEST(InvariantsTest, OuterContourAfterAHoleIsReported) {
    Skeletonized s(kNested);
    // Into relinks the contour at the end of the list, behind the ring's hole. The grouping
    // expects outer contours before holes, so the order alone is the fault; the geometry is
    // unchanged.
    s.First()->Outer->Into(&s.figure.Contours);
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckGrouping(s.figure), "an outer contour after"));
}

TEST(InvariantsTest, DiscThatMissesASiteIsReported) {
    Skeletonized s(kNested);
    // Skips the discs of radius 0, which belong to convex corners and have a check of their own.
    // The search has no end test: it relies on the ring having a node with a positive radius.
    TNode* n = FirstOf<TNode>(&s.First()->Nodes);
    while (n->R() == 0.0) n = SucOf<TNode>(n);
    // The centre and the three sites stay as they were, so the distances to the sites no longer
    // equal the radius.
    n->Disc.R += 0.5;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckSkeleton(s.figure), "does not touch"));
}

TEST(InvariantsTest, DiscContainingAnEdgeIsReported) {
    // Centre (5, 5), radius 5: it touches the bottom, top and left edges but the right edge
    // x = 9 enters it.
    TPolFigure f;
    TContour* c = AddPolygon(f, {{0, 0}, {9, 0}, {9, 10}, {0, 10}});
    Finish(f);
    // Elements 1, 5 and 7 are the bottom, top and left edges, each at distance 5 from (5, 5), so
    // the node agrees with its own three sites. Element 3, the right edge, is at distance 9 - 5 =
    // 4, less than the radius: a comparison with the node's own sites alone would not notice it.
    AddNode(FirstOf<TConnected>(&f.Components), 5, 5, 5, c->Elements[1], c->Elements[5],
            c->Elements[7]);
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckDiscs(*FirstOf<TConnected>(&f.Components), 1e-6),
                        "contains part of edge"));
}

TEST(InvariantsTest, RadiusZeroAtAReflexCornerIsReported) {
    TPolFigure f;
    // An L whose one reflex corner is (10, 10); the other five corners are convex. A disc of
    // radius 0 is right at those five only. At (10, 10) it still touches its three sites and
    // contains no edge, so the corner rule is what has to catch it.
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
    // Asserts a clean report first, so that the later one can only come from the moved control
    // point.
    ASSERT_EQ(SkeletonInvariants::CheckSkeleton(f), "");
    // Points equally far from the reflex corner and from an edge lie on a parabola, so the L is
    // sure to have a bone with a control point.
    TBone* arc = FirstOf<TBone>(&FirstOf<TConnected>(&f.Components)->Bones);
    while (arc != nullptr && !arc->HasControl) arc = SucOf<TBone>(arc);
    ASSERT_NE(arc, nullptr);
    arc->Control.Y += 0.5;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckSkeleton(f), "the arc's middle"));
}

TEST(InvariantsTest, MissingBoneOrNodeIsReported) {
    {
        Skeletonized s(kNested);
        // Takes away one bone and leaves both of its end nodes in the list.
        FirstOf<TBone>(&s.First()->Bones)->Remove();
        EXPECT_TRUE(Reports(SkeletonInvariants::CheckGraph(*s.First(), true), "the graph"));
    }
    {
        Skeletonized s(kNested);
        TConnected* c = s.First();
        // A node with one bone and radius 0 is the end of a branch in a convex corner.
        TNode* leaf = FirstOf<TNode>(&c->Nodes);
        while (leaf->Degree() != 1 || leaf->R() != 0.0) leaf = SucOf<TNode>(leaf);
        // The bone goes first, while both of its end nodes still exist; the node is deleted once
        // nothing refers to it.
        leaf->Bone1->Remove();
        delete leaf;
        // Losing one node together with its one bone keeps the graph connected and its cycles as
        // they were, so CheckGraph cannot see the loss. The node count and the search for corner
        // discs have to find it.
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
    // The loop passes over nodes that hold the leaf's bone in their first two slots, so that the
    // bone borrowed below is one that does not end at the leaf.
    TNode* other = SucOf<TNode>(leaf);
    while (other->Bone1 == leaf->Bone1 || other->Bone2 == leaf->Bone1) other = SucOf<TNode>(other);
    leaf->Bone2 = other->Bone1;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckGraph(*c, false), "does not end there"));
}

TEST(InvariantsTest, PruningThatOpensACycleIsReported) {
    Skeletonized s(kNested);
    // Pruning changes the figure in place, so the shapes to compare with must be taken before it.
    const auto before = SkeletonInvariants::ShapesOf(s.figure);
    s.figure.PruneSkeleton(2.0);
    EXPECT_EQ(SkeletonInvariants::CheckPruned(s.figure, before), "");
    // Each end of this bone has one further bone, so removing it leaves no node bare; what changes
    // is the shape of the graph.
    TBone* b = FirstOf<TBone>(&s.First()->Bones);
    while (b->Node1->Degree() != 2 || b->Node2->Degree() != 2) b = SucOf<TBone>(b);
    b->Remove();
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckPruned(s.figure, before), "pruning turned"));
}

// Shrinking stops at a picture from which nothing more can go while the condition holds, here at
// exactly 12 figure pixels. A row or column without a figure pixel could still be dropped, so at
// most 12 rows and 12 columns remain, as with 12 pixels on a diagonal: hence the bound of 12 * 12.
TEST(InvariantsTest, ShrinkFindsASmallestPicture) {
    const Raster big = TestPictures::Blobs(40, 30, TestPictures::kDefaultSeed);
    ASSERT_GT(big.FigureCount(), 12);
    const Raster small =
        SkeletonInvariants::Shrink(big, [](const Raster& r) { return r.FigureCount() >= 12; });
    EXPECT_EQ(small.FigureCount(), 12);
    EXPECT_LE(small.Width * small.Height, 12 * 12);
}

}  // namespace

namespace {

// The nearest-boundary distance and side of a point by brute force: every segment of every
// contour, and a crossing count over all of them.
struct BruteNearest {
    double Distance = 0.0;
    bool Inside = false;
};

BruteNearest BruteForceNearest(const TPolFigure& f, double x, double y) {
    BruteNearest result;
    // Any segment is nearer than infinity, so the first one sets the distance. A figure without
    // segments would keep infinity and count as outside.
    result.Distance = std::numeric_limits<double>::infinity();
    int crossings = 0;
    for (const TContour* c = FirstOf<TContour>(&f.Contours); c != nullptr; c = SucOf<TContour>(c)) {
        for (const auto* p = FirstOf<StructureTD::Point>(&c->Points); p != nullptr;
             p = SucOf<StructureTD::Point>(p)) {
            // The cyclic successor leads from the last point back to the first, so the closing
            // segment is included.
            const auto* q = SIMSET::CyclicSucOf<StructureTD::Point>(p);
            const double ux = q->X - p->X;
            const double uy = q->Y - p->Y;
            const double l2 = ux * ux + uy * uy;
            // The position of the foot of the perpendicular along the segment, clamped to its
            // ends: beyond them the nearest point is an end point. Two equal points give length 0,
            // and t = 0 avoids the division.
            const double t =
                l2 > 0.0 ? std::clamp(((x - p->X) * ux + (y - p->Y) * uy) / l2, 0.0, 1.0) : 0.0;
            result.Distance =
                std::min(result.Distance, std::hypot(x - p->X - t * ux, y - p->Y - t * uy));
            // Counts the segments crossed by a ray towards growing x. An end point exactly at
            // height y counts as below, so two segments that meet there and pass through the ray
            // give one crossing, not two. A horizontal segment fails the first test, which keeps
            // uy = 0 out of the division. In the L used below, the ray from (9, 9) crosses only x
            // = 20 (odd, inside) and the ray from (13, 14) crosses nothing (even, outside).
            if ((p->Y > y) != (q->Y > y) && x < p->X + (y - p->Y) * ux / uy) ++crossings;
        }
    }
    result.Inside = crossings % 2 == 1;
    return result;
}

TEST(BoundaryIndexTest, AgreesWithBruteForceInsideAndAroundThePicture) {
    for (const Raster& picture :
         {TestPictures::Blobs(90, 70, TestPictures::kDefaultSeed),
          TestPictures::Families::Generate(TestPictures::Families::Family::LineDrawing, 120, 100,
                                           7),
          TestPictures::Families::Generate(TestPictures::Families::Family::Maze, 80, 80, 8)}) {
        TPolFigure f(picture.Data(), picture.Height, picture.Width, 0.0);
        const SkeletonInvariants::BoundaryIndex index(f);
        ASSERT_GT(index.Segments(), 10u);
        std::mt19937 draw(3);
        int checked = 0;
        for (int i = 0; i < 3000; ++i) {
            // A quarter of the points outside the picture, where the grid clamps them.
            const double x = -40.0 + (picture.Width + 80.0) * (draw() / 4294967296.0);
            // The raw generator output is scaled by 2^32 by hand, because the results of the
            // standard distributions may differ between libraries. For a height of 70, y runs from
            // -40 up to 110.
            const double y = -40.0 + (picture.Height + 80.0) * (draw() / 4294967296.0);
            const BruteNearest expected = BruteForceNearest(f, x, y);
            const auto found = index.Query(x, y);
            ASSERT_NEAR(found.Distance, expected.Distance, 1e-9) << "at " << x << ", " << y;
            // This close to the boundary rounding may decide the side, so only the distance is
            // compared. The count after the loop makes sure that few points are excused: more than
            // 2900 of 3000 must have had their side compared.
            if (expected.Distance > 1e-6) {
                ++checked;
                ASSERT_EQ(found.Inside, expected.Inside) << "at " << x << ", " << y;
            }
        }
        EXPECT_GT(checked, 2900);
    }
}

TEST(BoundaryIndexTest, CornersDecideTheSideOfPointsNearestToThem) {
    // An L: the point beyond the convex corner (20, 0) is outside, the one inside the reflex
    // corner (10, 10) is inside; both are nearest to the corner. A point in the notch is
    // nearest to the inside of an edge.
    TPolFigure f;
    AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    Finish(f);
    const SkeletonInvariants::BoundaryIndex index(f);
    const auto beyond = index.Query(23, -4);
    // From (20, 0) to (23, -4) is 3 across and 4 down, which gives 5.
    EXPECT_DOUBLE_EQ(beyond.Distance, 5.0);
    EXPECT_FALSE(beyond.Inside);
    const auto reflex = index.Query(9, 9);
    EXPECT_DOUBLE_EQ(reflex.Distance, std::sqrt(2.0));
    EXPECT_TRUE(reflex.Inside);
    const auto notch = index.Query(13, 14);
    // The notch's edge on x = 10 is 13 - 10 = 3 away, the one on y = 10 is 14 - 10 = 4 away, so
    // the first decides.
    EXPECT_DOUBLE_EQ(notch.Distance, 3.0);
    EXPECT_FALSE(notch.Inside);
}

TEST(InvariantsTest, BoundaryCheckPassesRightSkeletonsAndCountsThem) {
    const Raster picture =
        TestPictures::Families::Generate(TestPictures::Families::Family::TextPage, 120, 60, 4);
    TPolFigure f(picture.Data(), picture.Height, picture.Width, 0.0);
    f.ComputeSkeleton();
    SkeletonInvariants::Tally tally;
    ASSERT_EQ(SkeletonInvariants::CheckSkeleton(f, {}, &tally), "");
    // The tally shows that the empty report came from checking and not from skipping: it must
    // cover the full number of nodes, and more than half of the bones.
    EXPECT_EQ(tally.Nodes, f.SkeletonNodes);
    EXPECT_GT(tally.Bones, f.SkeletonEdges / 2);
}

TEST(InvariantsTest, WrongRadiusIsReportedByTheBoundaryCheck) {
    Skeletonized s(kNested);
    TNode* n = FirstOf<TNode>(&s.First()->Nodes);
    while (n->R() < 1.0) n = SucOf<TNode>(n);
    n->Disc.R *= 1.5;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckBoundaryDistances(s.figure, 1e-6),
                        "1 of " + std::to_string(s.figure.SkeletonNodes) +
                            " nodes with a radius off the nearest boundary"));
    // Undoes the factor 1.5 and divides by it once more, so the radius is now too small: 1 became
    // 1.5 and is now about 0.67. The check must object in both directions.
    n->Disc.R /= 1.5 * 1.5;
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckBoundaryDistances(s.figure, 1e-6),
                        "with a radius off the nearest boundary"));
}

TEST(InvariantsTest, CentreOutsideTheFigureIsReported) {
    // A node moved into the ring's hole, its radius set to its true distance to the boundary:
    // only its side gives it away.
    Skeletonized s(kNested);
    TNode* n = FirstOf<TNode>(&s.First()->Nodes);
    while (n->R() < 1.0) n = SucOf<TNode>(n);
    n->Disc.X = 4.5;
    n->Disc.Y = 4.5;
    // The index is built from the contours, so the node already moved does not affect the distance
    // it returns.
    n->Disc.R = SkeletonInvariants::BoundaryIndex(s.figure).Query(4.5, 4.5).Distance;
    // Keeps the centre well away from the boundary, where its side is beyond doubt.
    ASSERT_GT(n->R(), 0.5);
    const std::string failure = SkeletonInvariants::CheckBoundaryDistances(s.figure, 1e-6);
    // The report gives both counts once one of them is not zero, so it also shows that the radius
    // itself was accepted.
    EXPECT_TRUE(Reports(failure, "0 of " + std::to_string(s.figure.SkeletonNodes) +
                                     " nodes with a radius off the nearest boundary"));
    EXPECT_TRUE(Reports(failure, "1 centres outside the figure"));
}

TEST(InvariantsTest, DisconnectedGraphIsReported) {
    Skeletonized s(kNested);
    // The inner square has no hole: its graph is a tree, and any inner bone splits it.
    TConnected* square = SucOf<TConnected>(s.First());
    ASSERT_TRUE(square->Holes.empty());
    // Both ends have a further bone, so each of the two pieces keeps at least one bone.
    TBone* b = FirstOf<TBone>(&square->Bones);
    while (b->Node1->Degree() < 2 || b->Node2->Degree() < 2) b = SucOf<TBone>(b);
    b->Remove();
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckGraph(*square, true), "falls into 2 pieces"));
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckSkeleton(s.figure), "falls into 2 pieces"));
}

TEST(InvariantsTest, StraightBoneWhereAnArcBelongsIsReported) {
    TPolFigure f;
    AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    Finish(f);
    f.ComputeSkeleton();
    ASSERT_EQ(SkeletonInvariants::CheckBoundaryDistances(f, 1e-6), "");
    TBone* arc = FirstOf<TBone>(&FirstOf<TConnected>(&f.Components)->Bones);
    while (arc != nullptr && !arc->HasControl) arc = SucOf<TBone>(arc);
    ASSERT_NE(arc, nullptr);
    // The nodes stay right, so only a look between them can tell. For the corner (10, 10) and the
    // bottom edge, the arc runs from (10, 5) to about (5.86, 5.86). The middle of the straight
    // line is about (7.93, 5.43): 5.43 from the edge but 5.02 from the corner.
    arc->ClearControl();
    EXPECT_TRUE(Reports(SkeletonInvariants::CheckBoundaryDistances(f, 1e-6),
                        "not midway between their sites; first: straight bone"));
}

}  // namespace
