// The skeleton graph on hand-made nodes and bones: slots, ends, counters, the arc of a
// vertex-edge bone, the curve points, and pruning.

#include "skeleton/structure_skel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/invariants.h"

namespace {

using StructureSkel::BoneCount;
using StructureSkel::ComponentCount;
using StructureSkel::NodeCount;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;

TNode* NodeAt(TConnected& c, double x, double y, double r) {
    auto* n = new TNode();
    n->SetDisc(TDisc(x, y, r));
    n->Into(&c.Nodes);
    return n;
}

TBone* Join(TConnected& c, TNode* a, TNode* b) {
    auto* bone = new TBone();
    bone->Node1 = a;
    bone->Node2 = b;
    bone->Into(&c.Bones);
    a->AddBone(bone);
    b->AddBone(bone);
    return bone;
}

bool Contains(const TConnected& c, const TNode* n) {
    for (const TNode* m = SIMSET::FirstOf<TNode>(&c.Nodes); m != nullptr;
         m = SIMSET::SucOf<TNode>(m)) {
        if (m == n) return true;
    }
    return false;
}

TEST(TNodeTest, AddBoneFillsThreeSlotsFromTheFrontAndIgnoresAFourth) {
    TNode n;
    TBone a, b, c, d;
    EXPECT_EQ(n.Degree(), 0);
    n.AddBone(&a);
    EXPECT_EQ(n.Degree(), 1);
    n.AddBone(&b);
    n.AddBone(&c);
    EXPECT_EQ(n.Degree(), 3);
    n.AddBone(&d);
    EXPECT_EQ(n.Bone1, &a);
    EXPECT_EQ(n.Bone2, &b);
    EXPECT_EQ(n.Bone3, &c);
}

TEST(TNodeTest, RemoveBoneClosesTheGap) {
    struct Case {
        int removed;
        int remaining[2];
    };
    const Case cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.removed);
        TNode n;
        TBone bones[3];
        for (TBone& b : bones) n.AddBone(&b);
        n.RemoveBone(&bones[k.removed]);
        EXPECT_EQ(n.Bone1, &bones[k.remaining[0]]);
        EXPECT_EQ(n.Bone2, &bones[k.remaining[1]]);
        EXPECT_EQ(n.Bone3, nullptr);
        EXPECT_EQ(n.Degree(), 2);
    }
    TNode n;
    TBone attached, stranger;
    n.AddBone(&attached);
    n.RemoveBone(&stranger);
    EXPECT_EQ(n.Bone1, &attached);
}

TEST(TBoneTest, OtherEndAndClearEnd) {
    TNode a, b, c;
    TBone bone;
    bone.Node1 = &a;
    bone.Node2 = &b;
    EXPECT_EQ(bone.OtherEnd(&a), &b);
    EXPECT_EQ(bone.OtherEnd(&b), &a);
    EXPECT_EQ(bone.OtherEnd(&c), nullptr);
    bone.ClearEnd(&c);
    EXPECT_EQ(bone.Node1, &a);
    bone.ClearEnd(&b);
    EXPECT_EQ(bone.Node1, &a);
    EXPECT_EQ(bone.Node2, nullptr);
    bone.ClearEnd(&a);
    EXPECT_EQ(bone.Node1, nullptr);
}

TEST(CountersTest, EveryObjectCountsOnceAndRemoveDecreasesBoneCountOnce) {
    const std::int32_t nodes = NodeCount;
    const std::int32_t bones = BoneCount;
    const std::int32_t components = ComponentCount;
    auto* component = new TConnected();
    EXPECT_EQ(ComponentCount, components + 1);
    TNode* a = NodeAt(*component, 0, 0, 1);
    TNode* b = NodeAt(*component, 1, 0, 1);
    TNode* c = NodeAt(*component, 2, 0, 1);
    EXPECT_EQ(NodeCount, nodes + 3);
    TBone* ab = Join(*component, a, b);
    Join(*component, b, c);
    EXPECT_EQ(BoneCount, bones + 2);

    ab->Remove();
    EXPECT_EQ(BoneCount, bones + 1);
    EXPECT_EQ(a->Degree(), 0);
    EXPECT_EQ(b->Degree(), 1);
    delete c;
    EXPECT_EQ(NodeCount, nodes + 2);

    delete component;
    EXPECT_EQ(NodeCount, nodes);
    EXPECT_EQ(BoneCount, bones);
    EXPECT_EQ(ComponentCount, components);
}

TEST(TConnectedTest, DestructorLeavesTheHoleContoursAlone) {
    TContour outer;
    TContour hole;
    {
        TConnected component;
        component.Outer = &outer;
        component.Holes.push_back(&hole);
        NodeAt(component, 0, 0, 1);
    }
    hole.AddPoint(1, 2);
    EXPECT_EQ(hole.Points.Cardinal(), 1);
}

// The L-shaped figure (0,0) (20,0) (20,10) (10,10) (10,20) (0,20): the bone from the node at
// (20 - 10 sqrt 2, 20 - 10 sqrt 2) to the one at (10, 5) runs between the reflex corner (10, 10)
// and the bottom edge.
struct LShape {
    LShape() {
        for (auto [x, y] : {std::pair{0.0, 0.0},
                            {20.0, 0.0},
                            {20.0, 10.0},
                            {10.0, 10.0},
                            {10.0, 20.0},
                            {0.0, 20.0}}) {
            contour.AddPoint(x, y);
        }
        std::int32_t counter = 0;
        contour.BuildSites(counter);
        corner = contour.Elements[6];
        bottom = contour.Elements[1];
        const double s = 20.0 - 10.0 * std::sqrt(2.0);
        n1.SetDisc(TDisc(s, s, s));
        n2.SetDisc(TDisc(10.0, 5.0, 5.0));
        bone.Node1 = &n1;
        bone.Node2 = &n2;
    }
    TContour contour;
    Element* corner;
    Element* bottom;
    TNode n1, n2;
    TBone bone;
};

TEST(MakeControlPointTest, LShapedFigureGivesTheTangentsMeetingPoint) {
    const double expectedX = 15.0 - 5.0 * std::sqrt(2.0);
    for (bool vertexFirst : {true, false}) {
        for (bool swapNodes : {false, true}) {
            SCOPED_TRACE(::testing::Message() << vertexFirst << swapNodes);
            LShape l;
            ASSERT_TRUE(StructureTD::IsVertex(l.corner));
            ASSERT_FALSE(StructureTD::IsVertex(l.bottom));
            if (swapNodes) std::swap(l.bone.Node1, l.bone.Node2);
            if (vertexFirst) {
                l.bone.MakeControlPoint(l.corner, l.bottom);
            } else {
                l.bone.MakeControlPoint(l.bottom, l.corner);
            }
            ASSERT_TRUE(l.bone.HasControl);
            EXPECT_NEAR(l.bone.Control.X, expectedX, 1e-9);
            EXPECT_NEAR(l.bone.Control.Y, 5.0, 1e-9);

            // The quadratic's middle is as far from the corner as from the edge's line (y = 0).
            const TNode* a = l.bone.Node1;
            const TNode* b = l.bone.Node2;
            const double mx = 0.25 * a->X() + 0.5 * l.bone.Control.X + 0.25 * b->X();
            const double my = 0.25 * a->Y() + 0.5 * l.bone.Control.Y + 0.25 * b->Y();
            EXPECT_NEAR(std::hypot(mx - 10.0, my - 10.0), my, 1e-9);
        }
    }
}

TEST(MakeControlPointTest, NoArcForTwoVerticesTwoEdgesCollinearCornerOrEqualProjections) {
    LShape l;
    // Two vertices, two edges.
    l.bone.MakeControlPoint(l.contour.Elements[6], l.contour.Elements[8]);
    EXPECT_FALSE(l.bone.HasControl);
    l.bone.MakeControlPoint(l.contour.Elements[1], l.contour.Elements[3]);
    EXPECT_FALSE(l.bone.HasControl);
    // The corner (20, 0) lies on the bottom edge's line.
    l.bone.MakeControlPoint(l.contour.Elements[2], l.bottom);
    EXPECT_FALSE(l.bone.HasControl);
    // Both nodes project to the same place on the bottom edge (|t1 - t2| below 1e-4).
    l.n2.Disc.X = l.n1.Disc.X + 1e-4 * 20.0 * 0.5;
    l.bone.MakeControlPoint(l.corner, l.bottom);
    EXPECT_FALSE(l.bone.HasControl);
    l.n2.Disc.X = l.n1.Disc.X + 1e-4 * 20.0 * 2.0;
    l.n2.Disc.Y = 5.0;
    l.bone.MakeControlPoint(l.corner, l.bottom);
    EXPECT_TRUE(l.bone.HasControl);
}

TEST(CurvePointsTest, StraightBoneGivesItsEndsCurvedBoneTwoThirdsTowardsTheControlPoint) {
    TNode a, b;
    a.SetDisc(TDisc(0.0, 0.0, 1.0));
    b.SetDisc(TDisc(6.0, 0.0, 1.0));
    TBone bone;
    bone.Node1 = &a;
    bone.Node2 = &b;
    double x1, y1, x2, y2;
    bone.CurvePoints(x1, y1, x2, y2);
    EXPECT_EQ(x1, 0.0);
    EXPECT_EQ(y1, 0.0);
    EXPECT_EQ(x2, 6.0);
    EXPECT_EQ(y2, 0.0);
    bone.SetControl(3.0, 3.0);
    bone.CurvePoints(x1, y1, x2, y2);
    EXPECT_DOUBLE_EQ(x1, 2.0);
    EXPECT_DOUBLE_EQ(y1, 2.0);
    EXPECT_DOUBLE_EQ(x2, 4.0);
    EXPECT_DOUBLE_EQ(y2, 2.0);
}

// ---- Pruning ----

TEST(PruneTest, SingleBoneSurvivesAnyThreshold) {
    for (double hair : {0.0, 2.0, 1e9}) {
        SCOPED_TRACE(hair);
        TConnected c;
        Join(c, NodeAt(c, 0, 0, 1), NodeAt(c, 1, 0, 0.5));
        c.Prune(hair);
        EXPECT_EQ(c.Nodes.Cardinal(), 2);
        EXPECT_EQ(c.Bones.Cardinal(), 1);
    }
}

TEST(PruneTest, IsolatedNodeIsNeverRemoved) {
    TConnected c;
    NodeAt(c, 0, 0, 0);
    c.Prune(1e9);
    EXPECT_EQ(c.Nodes.Cardinal(), 1);
}

// P - Q - S with S on a cycle S - A - B - S: A and B never become end nodes.
struct Branch {
    Branch() {
        p = NodeAt(c, 0, 0, 1);
        q = NodeAt(c, 3, 0, 2);
        s = NodeAt(c, 6, 0, 4);
        a = NodeAt(c, 8, 2, 4);
        b = NodeAt(c, 8, -2, 4);
        Join(c, p, q);
        Join(c, q, s);
        Join(c, s, a);
        Join(c, a, b);
        Join(c, b, s);
    }
    TConnected c;
    TNode *p, *q, *s, *a, *b;
};

TEST(PruneTest, BranchIsRemovedPieceByPieceBelowTheThreshold) {
    Branch g;
    const std::int32_t nodes = NodeCount;
    const std::int32_t bones = BoneCount;
    g.c.Prune(100.0);
    EXPECT_EQ(g.c.Nodes.Cardinal(), 3);
    EXPECT_EQ(g.c.Bones.Cardinal(), 3);
    EXPECT_EQ(g.s->Degree(), 2);
    EXPECT_EQ(NodeCount, nodes - 2);
    EXPECT_EQ(BoneCount, bones - 2);
    EXPECT_EQ(SkeletonInvariants::CheckGraph(g.c, false), "");
}

TEST(PruneTest, NothingLeavesTheBranchWhenItsEndPassesTheThreshold) {
    // P reaches 3 + 1 - 2 = 2 beyond Q's disc.
    for (double hair : {2.0, 1.5}) {
        SCOPED_TRACE(hair);
        Branch g;
        g.c.Prune(hair);
        EXPECT_EQ(g.c.Nodes.Cardinal(), 5);
        EXPECT_EQ(g.c.Bones.Cardinal(), 5);
        // The kept end node moved to the end of Nodes.
        EXPECT_EQ(SIMSET::LastOf<TNode>(&g.c.Nodes), g.p);
        EXPECT_EQ(g.p->Reach, 1.0);
    }
}

TEST(PruneTest, ReachOfARemovedLeafPassesToItsNeighbourAndIsNotKeptAcrossRuns) {
    Branch g;
    // P: 3 + 1 - 2 = 2 < 2.5, removed; Q's reach becomes 3 + 1 = 4, so Q gives 3 + 4 - 4 = 3
    // (its own radius alone would give 1) and stays.
    g.c.Prune(2.5);
    ASSERT_FALSE(Contains(g.c, g.p));
    ASSERT_TRUE(Contains(g.c, g.q));
    EXPECT_EQ(g.q->Reach, 4.0);
    EXPECT_EQ(g.q->Degree(), 1);
    // A second run starts from the radii: Q gives 3 + 2 - 4 = 1 and goes.
    g.c.Prune(2.5);
    EXPECT_FALSE(Contains(g.c, g.q));
    EXPECT_EQ(g.c.Nodes.Cardinal(), 3);
}

TEST(PruneTest, ThresholdZeroRemovesOnlyLeavesInsideTheirNeighboursDisc) {
    TConnected c;
    TNode* centre = NodeAt(c, 0, 0, 5);
    TNode* inside = NodeAt(c, 1, 0, 1);    // 1 + 1 - 5 < 0
    TNode* touching = NodeAt(c, 0, 4, 1);  // 4 + 1 - 5 = 0
    TNode* third = NodeAt(c, -6, 0, 5);
    Join(c, centre, inside);
    Join(c, centre, touching);
    Join(c, centre, third);
    c.Prune(0.0);
    EXPECT_FALSE(Contains(c, inside));
    EXPECT_TRUE(Contains(c, touching));
    EXPECT_TRUE(Contains(c, third));
    EXPECT_EQ(c.Nodes.Cardinal(), 3);
}

}  // namespace
