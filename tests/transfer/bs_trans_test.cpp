// Packing a figure with its skeleton into the flat structure, destroying it and rebuilding it.

#include "transfer/bs_trans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "adjacency/span_tree.h"
#include "figure/messages.h"
#include "support/invariants.h"
#include "support/pictures.h"

namespace {

using BSTrans::FigureToStructure;
using BSTrans::FreeStructure;
using BSTrans::PackedFigure;
using BSTrans::StructureToFigure;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;

// ---- An independent picture of a figure: everything by list position, nothing by Number ----

struct SiteId {
    // Contour is a position in the figure's contour list and Entry one in that contour's Elements.
    // Both stay -1 for an empty site slot.
    int Contour = -1;
    int Entry = -1;
    bool operator==(const SiteId&) const = default;
};

// Compared exactly, without a tolerance: rebuilding must return the very values that were packed.
struct NodeShot {
    double X = 0, Y = 0, R = 0;
    SiteId Sites[3];
    bool operator==(const NodeShot&) const = default;
};

// Nodes are positions in the component's node list. CX and CY stay 0 for a straight bone, so the
// default comparison holds for both sorts.
struct BoneShot {
    int Node1 = -1, Node2 = -1;
    bool Curved = false;
    double CX = 0, CY = 0;
    bool operator==(const BoneShot&) const = default;
};

// Outer and Holes are positions in the figure's contour list, and the order of the holes counts.
struct ComponentShot {
    int Outer = -1;
    std::vector<int> Holes;
    std::vector<NodeShot> Nodes;
    std::vector<BoneShot> Bones;
};

struct ContourShot {
    bool Hole = false;
    bool Frame = false;
    std::vector<std::pair<double, double>> Points;
};

struct FigureShot {
    std::vector<ContourShot> Contours;
    std::vector<ComponentShot> Components;
};

// Replaces pointers by list positions, so that two figures at different addresses can be compared.
// Contours are numbered first because components and sites refer to them. The lookups use at(), so
// a reference to a contour or node outside the lists throws and fails the test where a made-up
// index could slip through.
FigureShot Shoot(const TPolFigure& figure) {
    FigureShot shot;
    std::map<const TContour*, int> contourIndex;
    for (auto* c = SIMSET::FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        contourIndex[c] = static_cast<int>(shot.Contours.size());
        ContourShot& cs = shot.Contours.emplace_back();
        cs.Hole = c->Hole;
        cs.Frame = c->Frame;
        for (auto* p = SIMSET::FirstOf<Point>(&c->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p)) {
            cs.Points.emplace_back(p->X, p->Y);
        }
    }
    const auto site = [&contourIndex](const Element* s) {
        SiteId id;
        if (s == nullptr) {
            return id;
        }
        id.Contour = contourIndex.at(s->Contour);
        const auto& elements = s->Contour->Elements;
        // A linear search on purpose of independence: the position comes from the list itself, not
        // from a number stored in the element. A site missing from its contour would get the size
        // of the list as its entry.
        id.Entry =
            static_cast<int>(std::find(elements.begin(), elements.end(), s) - elements.begin());
        return id;
    };
    for (auto* k = SIMSET::FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SIMSET::SucOf<TConnected>(k)) {
        ComponentShot& ks = shot.Components.emplace_back();
        ks.Outer = contourIndex.at(k->Outer);
        for (const TContour* h : k->Holes) {
            ks.Holes.push_back(contourIndex.at(h));
        }
        // Nodes are numbered per component, and before the bones, which look their ends up here.
        std::map<const TNode*, int> nodeIndex;
        for (auto* n = SIMSET::FirstOf<TNode>(&k->Nodes); n != nullptr;
             n = SIMSET::SucOf<TNode>(n)) {
            nodeIndex[n] = static_cast<int>(ks.Nodes.size());
            ks.Nodes.push_back(
                {n->X(), n->Y(), n->R(), {site(n->Site1), site(n->Site2), site(n->Site3)}});
        }
        for (auto* b = SIMSET::FirstOf<TBone>(&k->Bones); b != nullptr;
             b = SIMSET::SucOf<TBone>(b)) {
            BoneShot& bs = ks.Bones.emplace_back();
            bs.Node1 = nodeIndex.at(b->Node1);
            bs.Node2 = nodeIndex.at(b->Node2);
            if (b->HasControl) {
                bs.Curved = true;
                bs.CX = b->Control.X;
                bs.CY = b->Control.Y;
            }
        }
    }
    return shot;
}

// Every coordinate as the structure keeps it. The float goes through a volatile: GCC 12.2 at -O2
// vectorises neighbouring double -> float -> double conversions into plain copies.
FigureShot SinglePrecision(FigureShot shot) {
    // For example 50.1 becomes about 50.0999985, the value the rebuilt figure gets when the float
    // is widened again.
    const auto single = [](double& v) {
        const volatile float f = static_cast<float>(v);
        v = f;
    };
    for (auto& c : shot.Contours) {
        for (auto& [x, y] : c.Points) {
            single(x);
            single(y);
        }
    }
    for (auto& k : shot.Components) {
        for (auto& n : k.Nodes) {
            single(n.X);
            single(n.Y);
            single(n.R);
        }
        for (auto& b : k.Bones) {
            single(b.CX);
            single(b.CY);
        }
    }
    return shot;
}

// The rebuilt figure builds its sites afresh, and that starts every contour at its lowest point
// (least X, then least Y, the earliest of equal ones) of the single precision coordinates: the
// picture of the packed figure, rotated so, with the site entries following their points.
FigureShot StartedAtLowest(FigureShot shot) {
    for (std::size_t i = 0; i < shot.Contours.size(); ++i) {
        auto& points = shot.Contours[i].Points;
        if (points.empty()) {
            continue;
        }
        std::size_t lowest = 0;
        // The strict comparisons keep the earliest of equal points.
        for (std::size_t j = 1; j < points.size(); ++j) {
            if (points[j].first < points[lowest].first ||
                (points[j].first == points[lowest].first &&
                 points[j].second < points[lowest].second)) {
                lowest = j;
            }
        }
        std::rotate(points.begin(), points.begin() + std::ptrdiff_t(lowest), points.end());
        const int n = static_cast<int>(points.size());
        // The sites of every component are searched, since a node may refer to a contour that is
        // not its component's outer one or a hole.
        for (auto& k : shot.Components) {
            for (auto& node : k.Nodes) {
                for (SiteId& site : node.Sites) {
                    if (site.Contour == int(i)) {
                        // Entry 2p is the vertex site of point p and 2p + 1 the edge that starts
                        // there, so the point moves and the parity stays. With n = 5 and lowest =
                        // 4, entry 9 (edge of point 4) becomes 1, entry 0 becomes 2 and entry 5
                        // becomes 7. Adding n keeps the remainder from going negative.
                        const int point = (site.Entry / 2 - int(lowest) + n) % n;
                        site.Entry = 2 * point + site.Entry % 2;
                    }
                }
            }
        }
    }
    return shot;
}

// The expected byte count, worked out from the picture alone so that it checks the packer's own
// sum. The header takes 36 bytes, a contour 8, a component 32, a point 8, a hole index 2, a node
// 30, a bone 12 and a control point 8. One contour of three points is 36 + 8 + 24 = 68.
std::int64_t LayoutSize(const FigureShot& shot) {
    std::int64_t size =
        36 + 8 * std::int64_t(shot.Contours.size()) + 32 * std::int64_t(shot.Components.size());
    for (const auto& c : shot.Contours) {
        size += 8 * std::int64_t(c.Points.size());
    }
    for (const auto& k : shot.Components) {
        size += 2 * std::int64_t(k.Holes.size()) + 30 * std::int64_t(k.Nodes.size()) +
                12 * std::int64_t(k.Bones.size());
        for (const auto& b : k.Bones) {
            size += b.Curved ? 8 : 0;
        }
    }
    return size;
}

// The size checks are ASSERTs because the loops after them index both sides by the expected size.
// A failed one leaves this function only, and the caller goes on.
void ExpectSameShot(const FigureShot& expected, const FigureShot& actual) {
    ASSERT_EQ(actual.Contours.size(), expected.Contours.size());
    for (std::size_t i = 0; i < expected.Contours.size(); ++i) {
        SCOPED_TRACE("contour " + std::to_string(i));
        EXPECT_EQ(actual.Contours[i].Hole, expected.Contours[i].Hole);
        EXPECT_EQ(actual.Contours[i].Frame, expected.Contours[i].Frame);
        // Compared as a whole, so a mismatch is reported once per contour and not once per point.
        EXPECT_TRUE(actual.Contours[i].Points == expected.Contours[i].Points);
    }
    ASSERT_EQ(actual.Components.size(), expected.Components.size());
    for (std::size_t k = 0; k < expected.Components.size(); ++k) {
        SCOPED_TRACE("component " + std::to_string(k));
        const ComponentShot& e = expected.Components[k];
        const ComponentShot& a = actual.Components[k];
        EXPECT_EQ(a.Outer, e.Outer);
        EXPECT_EQ(a.Holes, e.Holes);
        ASSERT_EQ(a.Nodes.size(), e.Nodes.size());
        for (std::size_t m = 0; m < e.Nodes.size(); ++m) {
            SCOPED_TRACE("node " + std::to_string(m));
            EXPECT_EQ(a.Nodes[m].X, e.Nodes[m].X);
            EXPECT_EQ(a.Nodes[m].Y, e.Nodes[m].Y);
            EXPECT_EQ(a.Nodes[m].R, e.Nodes[m].R);
            for (int s = 0; s < 3; ++s) {
                EXPECT_EQ(a.Nodes[m].Sites[s].Contour, e.Nodes[m].Sites[s].Contour) << s;
                EXPECT_EQ(a.Nodes[m].Sites[s].Entry, e.Nodes[m].Sites[s].Entry) << s;
            }
        }
        ASSERT_EQ(a.Bones.size(), e.Bones.size());
        for (std::size_t b = 0; b < e.Bones.size(); ++b) {
            SCOPED_TRACE("bone " + std::to_string(b));
            EXPECT_TRUE(a.Bones[b] == e.Bones[b])
                << a.Bones[b].Node1 << " " << a.Bones[b].Node2 << " " << a.Bones[b].Curved << " "
                << a.Bones[b].CX << " " << a.Bones[b].CY << " vs " << e.Bones[b].Node1 << " "
                << e.Bones[b].Node2 << " " << e.Bones[b].Curved << " " << e.Bones[b].CX << " "
                << e.Bones[b].CY;
        }
    }
}

// What only the rebuild sets: node numbers, the bones' component, bone slots in Bones order.
void ExpectRebuiltLinks(const TPolFigure& figure) {
    for (auto* k = SIMSET::FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SIMSET::SucOf<TConnected>(k)) {
        std::int32_t m = 0;
        for (auto* n = SIMSET::FirstOf<TNode>(&k->Nodes); n != nullptr;
             n = SIMSET::SucOf<TNode>(n), ++m) {
            EXPECT_EQ(n->Number, m);
            EXPECT_FALSE(n->Disc.Unbounded);
            // The slots a node should have, found by walking the bones in list order and keeping
            // those that touch it. Padding with nulls to three makes unused slots part of the
            // check.
            std::vector<TBone*> slots;
            for (auto* b = SIMSET::FirstOf<TBone>(&k->Bones); b != nullptr;
                 b = SIMSET::SucOf<TBone>(b)) {
                if (b->Node1 == n || b->Node2 == n) {
                    slots.push_back(b);
                }
            }
            slots.resize(3, nullptr);
            EXPECT_EQ(n->Bone1, slots[0]);
            EXPECT_EQ(n->Bone2, slots[1]);
            EXPECT_EQ(n->Bone3, slots[2]);
        }
        for (auto* b = SIMSET::FirstOf<TBone>(&k->Bones); b != nullptr;
             b = SIMSET::SucOf<TBone>(b)) {
            EXPECT_EQ(b->Component, k);
        }
    }
}

// ---- Hand-made figures ----

class Maker {
  public:
    Maker() : Figure(std::make_unique<TPolFigure>()) {}

    // n points on an ellipse around (cx, cy): counter-clockwise for an outer contour, clockwise
    // for a hole; coordinates that single precision does not hold exactly.
    TContour* Contour(int n, bool hole, double cx, double cy, double radius, bool frame = false) {
        TContour* c = Figure->NewContour();
        for (int i = 0; i < n; ++i) {
            // The first point is at angle 0, to the right of the centre, and the sign of the angle
            // sets the direction.
            const double angle = (hole ? -1.0 : 1.0) * 2.0 * std::numbers::pi * i / n;
            c->AddPoint(cx + radius * std::cos(angle), cy + 0.75 * radius * std::sin(angle));
        }
        c->Hole = hole;
        c->Frame = frame;
        return c;
    }
    TConnected* Component(TContour* outer, std::vector<TContour*> holes = {}) {
        auto* k = new TConnected();
        k->Outer = outer;
        k->Holes = std::move(holes);
        // The component is linked into the figure's list, and nothing here deletes it.
        k->Into(&Figure->Components);
        return k;
    }
    // The sites are elements of contours, so PrepareSites has to run before a node can be given
    // any. A null stands for an empty slot.
    static TNode* Node(TConnected* k, double x, double y, double r, Element* s1, Element* s2,
                       Element* s3) {
        auto* n = new TNode();
        n->SetDisc(TDisc(x, y, r));
        n->Site1 = s1;
        n->Site2 = s2;
        n->Site3 = s3;
        n->Into(&k->Nodes);
        return n;
    }
    // Links the bone into the component and into a slot of both end nodes. Each node has three
    // slots, so neither may be full already. cx and cy are ignored unless curved is set.
    static TBone* Bone(TConnected* k, TNode* a, TNode* b, bool curved, double cx = 0,
                       double cy = 0) {
        auto* bone = new TBone();
        bone->Node1 = a;
        bone->Node2 = b;
        if (curved) {
            bone->SetControl(cx, cy);
        }
        bone->Into(&k->Bones);
        a->AddBone(bone);
        b->AddBone(bone);
        return bone;
    }

    // Tests move the figure out into RoundTrip, which destroys it. Contours, nodes and sites taken
    // from the maker must not be used after that.
    std::unique_ptr<TPolFigure> Figure;
};

class BSTransTest : public ::testing::Test {
  protected:
    // Frees what a test still holds, then fails on a message nobody expected. The text after << is
    // evaluated only on failure, so front() is not called on an empty list. A test that provokes a
    // message clears the list itself.
    void TearDown() override {
        FreeStructure(structure);
        EXPECT_TRUE(messages.empty()) << messages.front();
    }

    // Packs, checks the size, destroys the figure, rebuilds, checks the rebuilt figure against
    // the picture taken before packing.
    std::unique_ptr<TPolFigure> RoundTrip(std::unique_ptr<TPolFigure> figure) {
        const FigureShot before = Shoot(*figure);
        const std::int32_t size = FigureToStructure(figure.get(), structure);
        EXPECT_EQ(size, LayoutSize(before));
        EXPECT_NE(structure, nullptr);
        {
            SCOPED_TRACE("packing changed the figure");
            ExpectSameShot(before, Shoot(*figure));
        }
        // Must be taken while the figure still exists. The rounding comes first because the lowest
        // point is chosen among the rounded coordinates.
        const FigureShot expected = StartedAtLowest(SinglePrecision(Shoot(*figure)));
        // Destroying the original before the rebuild shows that the structure holds everything by
        // itself and points to nothing in the figure.
        figure.reset();

        // The counters are global, so they are read after the original has gone, and only their
        // growth during the rebuild is compared.
        const std::int32_t nodes = StructureSkel::NodeCount;
        const std::int32_t bones = StructureSkel::BoneCount;
        const std::int32_t components = StructureSkel::ComponentCount;
        std::unique_ptr<TPolFigure> rebuilt(StructureToFigure(structure));
        EXPECT_NE(rebuilt, nullptr);
        // ASSERT cannot be used in a function that returns a value, hence the explicit check. The
        // structure stays held and TearDown frees it.
        if (rebuilt == nullptr) {
            return rebuilt;
        }
        ExpectSameShot(expected, Shoot(*rebuilt));
        ExpectRebuiltLinks(*rebuilt);
        std::int32_t rebuiltNodes = 0;
        std::int32_t rebuiltBones = 0;
        for (const auto& k : expected.Components) {
            rebuiltNodes += static_cast<std::int32_t>(k.Nodes.size());
            rebuiltBones += static_cast<std::int32_t>(k.Bones.size());
        }
        EXPECT_EQ(StructureSkel::NodeCount - nodes, rebuiltNodes);
        EXPECT_EQ(StructureSkel::BoneCount - bones, rebuiltBones);
        EXPECT_EQ(StructureSkel::ComponentCount - components,
                  static_cast<std::int32_t>(expected.Components.size()));

        // FreeStructure nulls the pointer it is given, here a copy. The member still has the old
        // address and must be nulled by hand, or TearDown would free the structure a second time.
        // The size freed has to equal the size packed.
        PackedFigure* held = structure;
        EXPECT_EQ(FreeStructure(held), size);
        EXPECT_EQ(held, nullptr);
        structure = nullptr;
        return rebuilt;
    }

    // Declared before the handler that writes to it, so the list is destroyed after the handler.
    std::vector<std::string> messages;
    ScopedMessageHandler handler{
        [this](MessageKind, const std::string& text) { messages.push_back(text); }};
    // The structure held between calls. FigureToStructure replaces it on success, and it must be
    // null or a live structure at each call.
    PackedFigure* structure = nullptr;
};

// With no contours and no components the size is the fixed 36 bytes and both record pointers are
// null.
TEST_F(BSTransTest, FigureWithoutContoursIsTheHeaderAlone) {
    TPolFigure figure;
    figure.TracingTime = 11;
    figure.SpanTreeTime = 22;
    figure.SkeletonTime = 33;
    figure.PruningTime = 44;
    figure.TotalTime = 110;
    EXPECT_EQ(FigureToStructure(&figure, structure), 36);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->NumContours, 0);
    EXPECT_EQ(structure->NumComponents, 0);
    EXPECT_EQ(structure->ContourRecords, nullptr);
    EXPECT_EQ(structure->ComponentRecords, nullptr);
    EXPECT_EQ(structure->TracingTime, 11U);
    EXPECT_EQ(structure->SpanTreeTime, 22U);
    EXPECT_EQ(structure->SkeletonTime, 33U);
    EXPECT_EQ(structure->PruningTime, 44U);
    EXPECT_EQ(structure->TotalTime, 110U);

    std::unique_ptr<TPolFigure> rebuilt(StructureToFigure(structure));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->Contours.Empty());
    EXPECT_TRUE(rebuilt->Components.Empty());
    // The times go into the structure but do not come back with the figure.
    EXPECT_EQ(rebuilt->TotalTime, 0U);
    EXPECT_FALSE(rebuilt->HasSkeleton);
    EXPECT_FALSE(rebuilt->SitesBuilt);

    EXPECT_EQ(FreeStructure(structure), 36);
    EXPECT_EQ(structure, nullptr);
    // Freeing a null pointer is allowed and counts 0 bytes, which is what lets TearDown free
    // without a check.
    EXPECT_EQ(FreeStructure(structure), 0);
    EXPECT_EQ(structure, nullptr);
}

TEST_F(BSTransTest, NothingForNil) {
    EXPECT_EQ(FigureToStructure(nullptr, structure), 0);
    EXPECT_EQ(structure, nullptr);
    EXPECT_EQ(StructureToFigure(nullptr), nullptr);
    EXPECT_EQ(FreeStructure(structure), 0);
}

// One component with a hole, a frame contour of its own, a contour of 300 points, sites of
// both kinds on both sides of point index 255, empty site slots, straight and curved bones.
TEST_F(BSTransTest, ComponentsNodesSitesAndBonesComeBack) {
    Maker make;
    TContour* outer = make.Contour(300, false, 50.1, 50.2, 40.3);
    TContour* hole = make.Contour(7, true, 50.0, 50.0, 5.5);
    TContour* second = make.Contour(5, false, 150.0, 20.0, 3.3);
    TContour* frame = make.Contour(4, false, 100.0, 50.0, 300.0, true);
    // Builds the Elements of the contours, from which the nodes below take their sites. The
    // contours have to be complete by then.
    make.Figure->PrepareSites();
    make.Figure->TracingTime = 5;

    TConnected* k1 = make.Component(outer, {hole});
    const auto& e = outer->Elements;
    // The vertex site and the edge site of point 255, next to the vertex of point 0.
    TNode* a = Maker::Node(k1, 20.1, 30.2, 4.4, e[0], e[2 * 255], e[2 * 255 + 1]);
    // The hole has 7 points and so 14 elements, which makes entry 13 its last edge.
    TNode* b = Maker::Node(k1, 25.1, 31.2, 5.4, e[2 * 256], e[2 * 299 + 1], hole->Elements[13]);
    TNode* c = Maker::Node(k1, 28.7, 35.3, 6.1, e[2 * 254 + 1], nullptr, hole->Elements[0]);
    TNode* d = Maker::Node(k1, 33.3, 36.6, 2.2, nullptr, nullptr, nullptr);
    Maker::Bone(k1, a, b, true, 22.2, 33.3);
    Maker::Bone(k1, b, c, false);
    Maker::Bone(k1, a, c, true, 24.4, 35.5);
    // The third bone of c, which fills its slots, while d has this one alone.
    Maker::Bone(k1, d, c, true, 30.5, 36.1);
    TConnected* k2 = make.Component(second);
    Maker::Node(k2, 150.0, 20.0, 1.0, second->Elements[9], second->Elements[4], nullptr);
    // The holes here are the outer contours of the other two components: a contour may be referred
    // to from several components.
    TConnected* k3 = make.Component(frame, {outer, second});
    Maker::Bone(k3, Maker::Node(k3, 1, 2, 3, frame->Elements[1], nullptr, nullptr),
                Maker::Node(k3, 4, 5, 6, frame->Elements[6], nullptr, nullptr), false);

    TPolFigure* original = make.Figure.get();
    // Packed once here to look at the records themselves. RoundTrip below packs the same figure
    // again.
    const std::int32_t size = FigureToStructure(original, structure);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(size, LayoutSize(Shoot(*original)));

    // The records as written: indices by list position, controls numbered in bone order.
    EXPECT_EQ(structure->NumContours, 4);
    EXPECT_EQ(structure->NumComponents, 3);
    EXPECT_EQ(structure->TracingTime, 5U);
    EXPECT_EQ(structure->ContourRecords[0].NumPoints, 300);
    EXPECT_EQ(structure->ContourRecords[1].IsHole, 1);
    EXPECT_EQ(structure->ContourRecords[3].Frame, 1);
    EXPECT_EQ(structure->ContourRecords[0].Frame, 0);
    const BSTrans::PackedComponent& p1 = structure->ComponentRecords[0];
    ASSERT_EQ(p1.NumBones, 4);
    // Control is an index into ControlRecords, and -1 marks a straight bone. Straight bones take
    // no number, so the four bones read 0, -1, 1, 2 and three control points are stored.
    EXPECT_EQ(p1.BoneRecords[0].Control, 0);
    EXPECT_EQ(p1.BoneRecords[1].Control, -1);
    EXPECT_EQ(p1.BoneRecords[2].Control, 1);
    EXPECT_EQ(p1.BoneRecords[3].Control, 2);
    EXPECT_EQ(p1.BoneRecords[3].Node1, 3);
    EXPECT_EQ(p1.BoneRecords[3].Node2, 2);
    EXPECT_EQ(p1.NumControls, 3);
    // 30.5 is exact in single precision, so it can be compared directly.
    EXPECT_EQ(p1.ControlRecords[2].X, 30.5F);
    EXPECT_EQ(p1.NodeRecords[1].Site1.PointIndex, 256);
    EXPECT_EQ(p1.NodeRecords[1].Site2.PointIndex, 299);
    EXPECT_EQ(p1.NodeRecords[1].Site2.SiteKind, 1);
    EXPECT_EQ(p1.NodeRecords[1].Site3.ContourIndex, 1);
    // An empty slot is told by its point index alone. The contour index and the kind are written
    // as 0, which would otherwise name a vertex of contour 0.
    EXPECT_EQ(p1.NodeRecords[2].Site2.PointIndex, BSTrans::kEmptySite);
    EXPECT_EQ(p1.NodeRecords[2].Site2.ContourIndex, 0);
    EXPECT_EQ(p1.NodeRecords[2].Site2.SiteKind, 0);
    // The frame is the fourth contour in the list.
    EXPECT_EQ(structure->ComponentRecords[2].OuterIndex, 3);
    ASSERT_EQ(structure->ComponentRecords[2].NumHoles, 2);
    EXPECT_EQ(structure->ComponentRecords[2].HoleIndices[1], 2);

    // The scratch numbers packing leaves behind.
    EXPECT_EQ(frame->Number, 3);
    EXPECT_EQ(SIMSET::LastOf<Point>(&outer->Points)->Number, 299);
    EXPECT_EQ(d->Number, 3);

    FreeStructure(structure);
    std::unique_ptr<TPolFigure> rebuilt = RoundTrip(std::move(make.Figure));
    ASSERT_NE(rebuilt, nullptr);
    // The rebuilt sites are the rebuilt contours' own.
    auto* k = SIMSET::FirstOf<TConnected>(&rebuilt->Components);
    auto* rebuiltOuter = SIMSET::FirstOf<TContour>(&rebuilt->Contours);
    // The second node, b above, whose Site2 was the edge that starts at point 299.
    auto* n2 = SIMSET::SucOf<TNode>(SIMSET::FirstOf<TNode>(&k->Nodes));
    // The entry is the same as in the packed figure because rounding leaves the lowest point of
    // this contour where it was.
    EXPECT_EQ(n2->Site2, rebuiltOuter->Elements[2 * 299 + 1]);
    EXPECT_FALSE(n2->Site2->IsVertexSite());
    EXPECT_EQ(n2->Site2->Contour, rebuiltOuter);
    EXPECT_TRUE(SIMSET::LastOf<TContour>(&rebuilt->Contours)->Frame);
}

// The largest contour the structure holds: point indices up to 65534, each site exact, among
// them indices whose low byte is 255.
TEST_F(BSTransTest, SitesOfTheLargestContourComeBackExactly) {
    Maker make;
    // 65535 points make 131070 site entries, so an entry number would not fit in 16 bits although
    // a point index does.
    TContour* big = make.Contour(65535, false, 0.0, 0.0, 9000.0);
    make.Figure->PrepareSites();
    TConnected* k = make.Component(big);
    const auto& e = big->Elements;
    // 255, 511 and 65279 (0xFEFF) have the low byte 255, 65280 (0xFF00) is the step after it, and
    // 65534 is the last point of the contour.
    const int indices[] = {255, 511, 65279, 65280, 65533, 65534};
    TNode* previous = nullptr;
    for (const int i : indices) {
        // Both sites of one point, so the vertex and the edge of the same index must stay apart.
        TNode* n = Maker::Node(k, i, i, 1.0, e[2 * i], e[2 * i + 1], nullptr);
        if (previous != nullptr) {
            // The nodes form a chain, with at most two bones at each.
            Maker::Bone(k, previous, n, false);
        }
        previous = n;
    }
    RoundTrip(std::move(make.Figure));
}

// Single precision makes X = 1000.00001 equal to 1000, so the rebuilt contour starts at the
// point after the packed first one; every site still names its own point.
TEST_F(BSTransTest, SitesFollowTheirPointsWhenRoundingMovesTheStart) {
    Maker make;
    // Neighbouring floats near 1000 are about 0.00006 apart, so the last point rounds to X = 1000
    // and then wins over the first by its lesser Y, 0 against 5.
    TContour* c = make.Figure->NewContour();
    for (const auto& [x, y] : {std::pair{1000.0, 5.0},
                               {1005.0, 20.0},
                               {1020.0, 0.0},
                               {1010.0, -5.0},
                               {1000.00001, 0.0}}) {
        c->AddPoint(x, y);
    }
    make.Figure->PrepareSites();
    // Makes sure that in double precision the contour does start at (1000, 5). Otherwise the
    // rebuild would not move the start and the test would prove nothing.
    ASSERT_EQ(SIMSET::FirstOf<Point>(&c->Points)->X, 1000.0);
    TConnected* k = make.Component(c);
    // The vertex of point 0, the edge of point 4 and the edge of point 2. After the start has
    // moved to point 4 they are entries 2, 1 and 7.
    Maker::Node(k, 1005, 5, 1, c->Elements[0], c->Elements[9], c->Elements[5]);

    std::unique_ptr<TPolFigure> rebuilt = RoundTrip(std::move(make.Figure));
    ASSERT_NE(rebuilt, nullptr);
    auto* contour = SIMSET::FirstOf<TContour>(&rebuilt->Contours);
    // Y = 0 tells that the rebuilt contour starts at the formerly last point.
    EXPECT_EQ(SIMSET::FirstOf<Point>(&contour->Points)->Y, 0.0);
    const TNode* node =
        SIMSET::FirstOf<TNode>(&SIMSET::FirstOf<TConnected>(&rebuilt->Components)->Nodes);
    ASSERT_TRUE(node->Site1->IsVertexSite());
    EXPECT_EQ(static_cast<const StructureTD::Vertex*>(node->Site1)->Corner->Y, 5.0);
    const auto* edge = static_cast<const StructureTD::Edge*>(node->Site2);
    ASSERT_FALSE(node->Site2->IsVertexSite());
    // The rounded coordinate, which equals 1000.
    EXPECT_EQ(edge->StartPoint->X, double(1000.00001F));
    EXPECT_EQ(edge->StartPoint->Y, 0.0);
    EXPECT_EQ(static_cast<const StructureTD::Edge*>(node->Site3)->StartPoint->X, 1020.0);
}

// Many generated figures; the seed of a failing one is printed.
TEST_F(BSTransTest, GeneratedFiguresRoundTrip) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto uniform = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        const auto real = [&random](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random);
        };
        Maker make;
        std::vector<TContour*> contours;
        const int contourCount = uniform(1, 6);
        for (int i = 0; i < contourCount; ++i) {
            // One contour in four has at least 256 points, so that point indices above 255 turn up
            // regularly.
            const int points = uniform(0, 3) == 0 ? uniform(256, 700) : uniform(3, 40);
            // Hole and frame flags are drawn without regard to how the contours lie: packing has
            // to carry the flags, not to make sense of them.
            contours.push_back(make.Contour(points, uniform(0, 2) == 0, real(0, 500), real(0, 500),
                                            real(5, 200), uniform(0, 5) == 0));
        }
        make.Figure->PrepareSites();
        const auto randomSite = [&]() -> Element* {
            // One site slot in ten is left empty.
            if (uniform(0, 9) == 0) {
                return nullptr;
            }
            const TContour* c = contours[static_cast<std::size_t>(uniform(0, contourCount - 1))];
            return c->Elements[static_cast<std::size_t>(uniform(0, c->ElementCount - 1))];
        };
        const int componentCount = uniform(0, 4);
        for (int j = 0; j < componentCount; ++j) {
            std::vector<TContour*> holes;
            for (int h = uniform(0, 3); h > 0; --h) {
                // The same contour may be drawn as a hole more than once, or be the outer one as
                // well.
                holes.push_back(contours[static_cast<std::size_t>(uniform(0, contourCount - 1))]);
            }
            TConnected* k = make.Component(
                contours[static_cast<std::size_t>(uniform(0, contourCount - 1))], holes);
            std::vector<TNode*> nodes;
            for (int m = uniform(0, 60); m > 0; --m) {
                nodes.push_back(Maker::Node(k, real(-10, 600), real(-10, 600), real(0, 50),
                                            randomSite(), randomSite(), randomSite()));
            }
            // Without nodes there is nothing to pick from, and uniform(0, -1) would be an invalid
            // range.
            for (int b = nodes.empty() ? 0 : uniform(0, 80); b > 0; --b) {
                TNode* n1 = nodes[static_cast<std::size_t>(uniform(0, int(nodes.size()) - 1))];
                TNode* n2 = nodes[static_cast<std::size_t>(uniform(0, int(nodes.size()) - 1))];
                // A pair is skipped when it would join a node to itself or give one a fourth bone,
                // so fewer bones than drawn may be made.
                if (n1 == n2 || n1->Degree() == 3 || n2->Degree() == 3) {
                    continue;
                }
                const bool curved = uniform(0, 1) == 1;
                Maker::Bone(k, n1, n2, curved, real(0, 500), real(0, 500));
            }
        }
        RoundTrip(std::move(make.Figure));
        // Stops at the first failing seed, before later figures bury its output.
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(BSTransTest, PackingReplacesTheHeldStructure) {
    Maker make;
    // No sites are built here: a figure without nodes is packed from its points alone.
    make.Contour(3, false, 0, 0, 1);
    ASSERT_EQ(FigureToStructure(make.Figure.get(), structure), 36 + 8 + 24);
    make.Contour(3, false, 5, 5, 1);
    // The first structure is released here; the leak checker sees it otherwise.
    EXPECT_EQ(FigureToStructure(make.Figure.get(), structure), 36 + 2 * (8 + 24));
    ASSERT_NE(structure, nullptr);
    // The count shows that the pointer now leads to the second structure.
    EXPECT_EQ(structure->NumContours, 2);
}

// ---- Figures the structure cannot describe ----

struct LimitCase {
    const char* Name;
    int Contours;       // contours of 3 points
    int PointsInFirst;  // points of the first contour instead, when non-zero
    int Components;     // components with the first contour as outer
    int HolesInFirst;   // hole entries of the first component
    // True when each count is at most 65535, the largest value of an unsigned 16-bit field.
    bool Fits;
};

class BSTransLimits : public BSTransTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(BSTransLimits, BeyondSixteenBitsIsRefused) {
    const LimitCase& c = GetParam();
    Maker make;
    std::vector<TContour*> contours;
    for (int i = 0; i < c.Contours; ++i) {
        // The centres lie on a grid, 1000 to a row and 1 apart, so contours of radius 0.25 keep
        // clear of each other even when there are 65536.
        contours.push_back(make.Contour(i == 0 && c.PointsInFirst > 0 ? c.PointsInFirst : 3, false,
                                        i % 1000, i / 1000, 0.25));
    }
    for (int j = 0; j < c.Components; ++j) {
        // The list of holes repeats one pointer, which reaches the limit without making that many
        // contours. The cases with holes have two contours, so the hole is not the outer contour.
        make.Component(contours[0],
                       j == 0 ? std::vector<TContour*>(std::size_t(c.HolesInFirst), contours.back())
                              : std::vector<TContour*>{});
    }
    for (auto* contour = SIMSET::FirstOf<TContour>(&make.Figure->Contours); contour != nullptr;
         contour = SIMSET::SucOf<TContour>(contour)) {
        // Packing writes list positions into Number. The value -7 is no position, so finding it
        // again after a refusal shows that the counts were checked before a number was written.
        contour->Number = -7;
    }
    SIMSET::FirstOf<Point>(&contours[0]->Points)->Number = -7;

    // A structure held from before stays when packing is refused.
    Maker small;
    small.Contour(3, false, 0, 0, 1);
    ASSERT_EQ(FigureToStructure(small.Figure.get(), structure), 68);
    // Kept to tell whether the held structure was replaced or left alone.
    PackedFigure* previous = structure;

    const FigureShot shot = Shoot(*make.Figure);
    const std::int32_t size = FigureToStructure(make.Figure.get(), structure);
    if (c.Fits) {
        EXPECT_EQ(size, LayoutSize(shot));
        EXPECT_NE(structure, previous);
        EXPECT_EQ(FreeStructure(structure), size);
        EXPECT_TRUE(messages.empty());
        return;
    }
    EXPECT_EQ(size, 0);
    EXPECT_EQ(structure, previous);
    // Reads through the pointer, to see that the old structure still has its contents and not just
    // its address.
    EXPECT_EQ(structure->NumContours, 1);
    // A refusal gives one message, which names the limit. It is then cleared, since TearDown fails
    // on messages left over.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].find("65535"), std::string::npos) << messages[0];
    messages.clear();
    EXPECT_EQ(SIMSET::FirstOf<TContour>(&make.Figure->Contours)->Number, -7);
    // The first and the last contour stand for the whole list.
    EXPECT_EQ(SIMSET::LastOf<TContour>(&make.Figure->Contours)->Number, -7);
    EXPECT_EQ(SIMSET::FirstOf<Point>(&contours[0]->Points)->Number, -7);
}

// Each count is tried at the limit and one above it while the others stay small, so a refusal can
// be put down to that count. The names become part of the test names.
INSTANTIATE_TEST_SUITE_P(Counts, BSTransLimits,
                         ::testing::Values(LimitCase{"Points65535", 1, 65535, 1, 0, true},
                                           LimitCase{"Points65536", 1, 65536, 1, 0, false},
                                           LimitCase{"Contours65535", 65535, 0, 1, 0, true},
                                           LimitCase{"Contours65536", 65536, 0, 1, 0, false},
                                           LimitCase{"Components65535", 1, 0, 65535, 0, true},
                                           LimitCase{"Components65536", 1, 0, 65536, 0, false},
                                           LimitCase{"Holes65535", 2, 0, 1, 65535, true},
                                           LimitCase{"Holes65536", 2, 0, 1, 65536, false}),
                         [](const ::testing::TestParamInfo<LimitCase>& p) { return p.param.Name; });

// ---- Traced figures ----

struct TracedCase {
    const char* Name;
    TestPictures::Kind Kind;
    // Chooses the skeleton of the background, computed on the inverted figure, over that of the
    // figure itself.
    bool External;
    double Hair;  // < 0: no pruning
};

class BSTransTraced : public BSTransTest, public ::testing::WithParamInterface<TracedCase> {};

// Traced, without a skeleton and then with one (internal or external, pruned or not), over
// several seeds: the rebuilt figure is the packed one and its graphs are whole.
TEST_P(BSTransTraced, SkeletonsRoundTrip) {
    const TracedCase& c = GetParam();
    for (std::uint32_t seed = TestPictures::kDefaultSeed; seed < TestPictures::kDefaultSeed + 4;
         ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TestPictures::Raster raster = TestPictures::Generate(c.Kind, 64, 48, seed);
        // The constructor takes the height before the width.
        auto figure =
            std::make_unique<TPolFigure>(raster.Data(), raster.Height, raster.Width, 20.0);
        // A second figure is traced from the same raster because RoundTrip destroys the one it
        // gets. This one goes through without a skeleton, and the first is kept for the steps
        // below.
        RoundTrip(std::make_unique<TPolFigure>(raster.Data(), raster.Height, raster.Width, 20.0));
        if (c.External) {
            // After the inversion the span tree and the grouping into components are done again,
            // in this order, before the skeleton is computed.
            figure->Invert();
            SpanTree::BuildSpanTree(figure.get());
            figure->GroupComponents();
        }
        figure->ComputeSkeleton();
        // Pruning works on a finished skeleton, so it follows ComputeSkeleton.
        if (c.Hair >= 0) {
            figure->PruneSkeleton(c.Hair);
        }
        // An inverted figure is expected to carry exactly one frame contour, the others none.
        const std::int32_t frames = c.External ? 1 : 0;
        std::unique_ptr<TPolFigure> rebuilt = RoundTrip(std::move(figure));
        ASSERT_NE(rebuilt, nullptr);
        std::int32_t rebuiltFrames = 0;
        for (auto* contour = SIMSET::FirstOf<TContour>(&rebuilt->Contours); contour != nullptr;
             contour = SIMSET::SucOf<TContour>(contour)) {
            rebuiltFrames += contour->Frame ? 1 : 0;
        }
        EXPECT_EQ(rebuiltFrames, frames);
        int nodes = 0;
        for (auto* k = SIMSET::FirstOf<TConnected>(&rebuilt->Components); k != nullptr;
             k = SIMSET::SucOf<TConnected>(k)) {
            EXPECT_EQ(SkeletonInvariants::CheckGraph(*k, false), "");
            nodes += k->Nodes.Cardinal();
        }
        // Without nodes the comparisons above would pass with nothing compared.
        EXPECT_GT(nodes, 0);
        if (HasFailure()) {
            // Prints the picture of the failing seed and leaves out the remaining seeds.
            std::cout << raster.ToArt();
            return;
        }
    }
}

// A Hair of 2 prunes and -1 turns pruning off. Both nested ring cases are pruned, the blobs and
// the mixed picture are not.
INSTANTIATE_TEST_SUITE_P(
    Pictures, BSTransTraced,
    ::testing::Values(TracedCase{"BlobsInternal", TestPictures::Kind::Blobs, false, -1},
                      TracedCase{"RingsInternalPruned", TestPictures::Kind::NestedRings, false, 2},
                      TracedCase{"MixedInternal", TestPictures::Kind::Mixed, false, -1},
                      TracedCase{"BlobsExternal", TestPictures::Kind::Blobs, true, -1},
                      TracedCase{"RingsExternalPruned", TestPictures::Kind::NestedRings, true, 2}),
    [](const ::testing::TestParamInfo<TracedCase>& p) { return p.param.Name; });

}  // namespace
