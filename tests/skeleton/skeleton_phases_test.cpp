// The skeleton phases of the figure: building the graph from triplets, the whole phase on
// traced and hand-made figures, pruning, and the counts and times they leave.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adjacency/span_tree.h"
#include "figure/messages.h"
#include "skeleton/pol_figure.h"
#include "support/invariants.h"
#include "support/pictures.h"

namespace {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Element;
using StructureTD::TContour;
using StructureTD::TDisc;
using StructureTD::TriangleMap;
using StructureTD::Triplet;
using TestPictures::Raster;

std::vector<const TNode*> NodesOf(const TConnected* c) {
    std::vector<const TNode*> out;
    for (const TNode* n = FirstOf<TNode>(&c->Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        out.push_back(n);
    }
    return out;
}

std::vector<const TBone*> BonesOf(const TConnected* c) {
    std::vector<const TBone*> out;
    for (const TBone* b = FirstOf<TBone>(&c->Bones); b != nullptr; b = SucOf<TBone>(b)) {
        out.push_back(b);
    }
    return out;
}

const TNode* NodeNear(const TConnected* c, double x, double y, double r) {
    for (const TNode* n : NodesOf(c)) {
        if (std::fabs(n->X() - x) < 1e-9 && std::fabs(n->Y() - y) < 1e-9 &&
            std::fabs(n->R() - r) < 1e-9) {
            return n;
        }
    }
    return nullptr;
}

bool Joined(const TConnected* c, const TNode* a, const TNode* b) {
    for (const TBone* bone : BonesOf(c)) {
        if ((bone->Node1 == a && bone->Node2 == b) || (bone->Node1 == b && bone->Node2 == a)) {
            return true;
        }
    }
    return false;
}

TContour* AddPolygon(TPolFigure& f, std::initializer_list<std::pair<double, double>> points,
                     bool hole) {
    TContour* c = f.NewContour();
    c->Hole = hole;
    for (auto [x, y] : points) c->AddPoint(x, y);
    c->StartAtLowest();
    if (c->IsCounterClockwise() == c->Hole) c->Reverse();
    return c;
}

// A figure of hand-made contours, grouped; holes find their outer contour by the grouping.
void Finish(TPolFigure& f) {
    f.PrepareSites();
    f.SitesBuilt = true;
    f.GroupComponents();
}

// A 21 x 11 block of figure pixels filling its raster traces to the rectangle (0,0)-(20,10).
Raster Rectangle20x10() {
    Raster r(21, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 21; ++x) r.Set(x, y, true);
    return r;
}

struct Captured {
    Captured() : handler([this](MessageKind, const std::string& t) { messages.push_back(t); }) {}
    ~Captured() { EXPECT_TRUE(messages.empty()) << messages.front(); }
    std::vector<std::string> messages;
    ScopedMessageHandler handler;
};

// ---- BuildSkeleton on hand-made triangulations ----

TEST(BuildSkeletonTest, TripletWithoutNeighboursGivesANodeOfDegreeZeroWithTheTripletsDisc) {
    TPolFigure f;
    TContour* c = AddPolygon(f, {{0, 0}, {4, 0}, {0, 4}}, false);
    Finish(f);
    c->Map = new TriangleMap();
    auto* t = new Triplet(c->Elements[1], c->Elements[3], c->Elements[5], TDisc(1, 2, 3));
    t->Into(&c->Map->Triplets);
    f.BuildSkeleton();
    EXPECT_TRUE(f.HasSkeleton);
    EXPECT_EQ(c->Map, nullptr);
    const TConnected* comp = FirstOf<TConnected>(&f.Components);
    ASSERT_EQ(NodesOf(comp).size(), 1u);
    const TNode* n = NodesOf(comp)[0];
    EXPECT_TRUE(n->HasDisc);
    EXPECT_EQ(n->X(), 1.0);
    EXPECT_EQ(n->Y(), 2.0);
    EXPECT_EQ(n->R(), 3.0);
    EXPECT_EQ(n->Degree(), 0);
    EXPECT_EQ(n->Site1, c->Elements[1]);
    EXPECT_EQ(n->Site2, c->Elements[3]);
    EXPECT_EQ(n->Site3, c->Elements[5]);
    EXPECT_EQ(f.SkeletonNodes, 1);
    EXPECT_EQ(f.SkeletonEdges, 0);
    EXPECT_EQ(StructureSkel::NodeCount, 1);
    EXPECT_EQ(StructureSkel::BoneCount, 0);
}

TEST(BuildSkeletonTest, NeighbourPairGivesOneBoneFromTheLowerNumberedTriplet) {
    // Two triplets of the L-shaped figure sharing the side (reflex corner (10,10), bottom edge):
    // the bone gets the arc's control point.
    TPolFigure f;
    TContour* c = AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, false);
    Finish(f);
    Element* bottom = c->Elements[1];
    Element* right = c->Elements[3];
    Element* corner = c->Elements[6];
    Element* left = c->Elements[11];
    const double s = 20.0 - 10.0 * std::sqrt(2.0);
    c->Map = new TriangleMap();
    auto* a = new Triplet(left, bottom, corner, TDisc(s, s, s));
    auto* b = new Triplet(bottom, right, corner, TDisc(10, 5, 5));
    // a's side bottom -> corner is b's side corner -> bottom.
    a->SetNeighbourAt(bottom, b);
    b->SetNeighbourAt(corner, a);
    a->Into(&c->Map->Triplets);
    b->Into(&c->Map->Triplets);
    f.BuildSkeleton();
    const TConnected* comp = FirstOf<TConnected>(&f.Components);
    const auto nodes = NodesOf(comp);
    const auto bones = BonesOf(comp);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(bones.size(), 1u);
    EXPECT_EQ(bones[0]->Node1, nodes[0]);
    EXPECT_EQ(bones[0]->Node2, nodes[1]);
    EXPECT_EQ(nodes[0]->Bone1, bones[0]);
    EXPECT_EQ(nodes[1]->Bone1, bones[0]);
    ASSERT_TRUE(bones[0]->HasControl);
    EXPECT_NEAR(bones[0]->Control.X, 15.0 - 5.0 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(bones[0]->Control.Y, 5.0, 1e-9);
    EXPECT_EQ(f.SkeletonNodes, 2);
    EXPECT_EQ(f.SkeletonEdges, 1);
}

// ---- The whole phase ----

TEST(ComputeSkeletonTest, RectangleGivesSixNodesAndFiveStraightBones) {
    Captured captured;
    const Raster r = Rectangle20x10();
    TPolFigure f(r.Data(), r.Height, r.Width, 20.0);
    ASSERT_EQ(f.Outlines, 1);
    f.ComputeSkeleton();
    EXPECT_TRUE(f.HasSkeleton);
    const TConnected* comp = FirstOf<TConnected>(&f.Components);
    EXPECT_EQ(comp->Outer->Map, nullptr);
    ASSERT_EQ(NodesOf(comp).size(), 6u);
    ASSERT_EQ(BonesOf(comp).size(), 5u);
    for (const TBone* b : BonesOf(comp)) EXPECT_FALSE(b->HasControl);
    const TNode* left = NodeNear(comp, 5, 5, 5);
    const TNode* right = NodeNear(comp, 15, 5, 5);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(Joined(comp, left, right));
    const struct {
        double x, y;
        const TNode* to;
    } corners[] = {{0, 0, left}, {0, 10, left}, {20, 0, right}, {20, 10, right}};
    for (const auto& k : corners) {
        SCOPED_TRACE(::testing::Message() << k.x << "," << k.y);
        const TNode* n = NodeNear(comp, k.x, k.y, 0);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(Joined(comp, n, k.to));
        EXPECT_EQ(n->Degree(), 1);
    }
    EXPECT_EQ(f.SkeletonNodes, 6);
    EXPECT_EQ(f.SkeletonEdges, 5);
    EXPECT_EQ(StructureSkel::NodeCount, 6);
    EXPECT_EQ(StructureSkel::BoneCount, 5);
    EXPECT_EQ(f.TotalTime, f.TracingTime + f.SpanTreeTime + f.SkeletonTime + f.PruningTime);
    EXPECT_EQ(SkeletonInvariants::CheckSkeleton(f), "");
}

TEST(ComputeSkeletonTest, RectanglePruningKeepsAllAtTwoAndTheMiddleBoneFromThree) {
    // Each corner node reaches 5 sqrt 2 - 5 (about 2.07) beyond its neighbour's disc.
    struct Case {
        double hair;
        int nodes;
        int bones;
    };
    const Case cases[] = {{0.0, 6, 5}, {2.0, 6, 5}, {3.0, 2, 1}, {50.0, 2, 1}, {100.0, 2, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hair);
        Captured captured;
        const Raster r = Rectangle20x10();
        TPolFigure f(r.Data(), r.Height, r.Width, 20.0);
        f.ComputeSkeleton();
        f.PruneSkeleton(k.hair);
        EXPECT_EQ(f.SkeletonNodes, k.nodes);
        EXPECT_EQ(f.SkeletonEdges, k.bones);
        EXPECT_EQ(StructureSkel::NodeCount, k.nodes);
        EXPECT_EQ(StructureSkel::BoneCount, k.bones);
        const TConnected* comp = FirstOf<TConnected>(&f.Components);
        EXPECT_NE(NodeNear(comp, 5, 5, 5), nullptr);
        EXPECT_NE(NodeNear(comp, 15, 5, 5), nullptr);
        EXPECT_EQ(f.TotalTime, f.TracingTime + f.SpanTreeTime + f.SkeletonTime + f.PruningTime);
        // Pruning again with the same threshold leaves this skeleton as it is.
        f.PruneSkeleton(k.hair);
        EXPECT_EQ(f.SkeletonNodes, k.nodes);
    }
}

TEST(ComputeSkeletonTest, LShapedFigureHasTheParabolicBoneOfItsReflexCorner) {
    TPolFigure f;
    AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, false);
    Finish(f);
    f.ComputeSkeleton();
    EXPECT_EQ(SkeletonInvariants::CheckSkeleton(f), "");
    const TConnected* comp = FirstOf<TConnected>(&f.Components);
    const double s = 20.0 - 10.0 * std::sqrt(2.0);
    const TNode* a = NodeNear(comp, s, s, s);
    const TNode* b = NodeNear(comp, 10, 5, 5);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const TBone* arc = nullptr;
    for (const TBone* bone : BonesOf(comp)) {
        if ((bone->Node1 == a && bone->Node2 == b) || (bone->Node1 == b && bone->Node2 == a)) {
            arc = bone;
        }
    }
    ASSERT_NE(arc, nullptr);
    ASSERT_TRUE(arc->HasControl);
    EXPECT_NEAR(arc->Control.X, 15.0 - 5.0 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(arc->Control.Y, 5.0, 1e-9);
}

TEST(ComputeSkeletonTest, SquareWithASquareHoleGivesOneCycleOfSixteen) {
    TPolFigure f;
    AddPolygon(f, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    AddPolygon(f, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    Finish(f);
    f.ComputeSkeleton();
    EXPECT_EQ(f.SkeletonNodes, 16);
    EXPECT_EQ(f.SkeletonEdges, 16);
    EXPECT_EQ(SkeletonInvariants::CheckSkeleton(f), "");
    const auto shapes = SkeletonInvariants::ShapesOf(f);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].Cycles, 1);
    // Pruning cannot open the cycle.
    f.PruneSkeleton(1e6);
    EXPECT_EQ(SkeletonInvariants::CheckPruned(f, shapes), "");
}

TEST(ComputeSkeletonTest, EmptyFigureGetsNoSkeletonButATime) {
    Captured captured;
    const Raster r(10, 10);
    TPolFigure f(r.Data(), r.Height, r.Width, 20.0);
    f.ComputeSkeleton();
    EXPECT_FALSE(f.HasSkeleton);
    EXPECT_EQ(f.SkeletonNodes, 0);
    EXPECT_EQ(f.SkeletonEdges, 0);
    EXPECT_EQ(f.TotalTime, f.TracingTime + f.SpanTreeTime + f.SkeletonTime + f.PruningTime);
    f.PruneSkeleton(2.0);
    EXPECT_EQ(f.SkeletonNodes, 0);
}

TEST(ComputeSkeletonTest, ExternalSkeletonOfARing) {
    Captured captured;
    // clang-format off
    const Raster r = {
        "............",
        "..########..",
        "..########..",
        "..##....##..",
        "..##....##..",
        "..##....##..",
        "..##....##..",
        "..########..",
        "..########..",
        "............",
    };
    // clang-format on
    TPolFigure f(r.Data(), r.Height, r.Width, 0.0);
    f.Invert();
    SpanTree::BuildSpanTree(&f);
    f.GroupComponents();
    f.ComputeSkeleton();
    EXPECT_EQ(SkeletonInvariants::CheckSkeleton(f), "");
    // The frame around the former outer contour, and the former hole as a figure.
    const auto shapes = SkeletonInvariants::ShapesOf(f);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].Cycles + shapes[1].Cycles, 1);
}

}  // namespace
