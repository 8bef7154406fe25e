// Unit tests of the triangulation: the disc of three sites, the zipper's single steps, the
// merge of two boundaries, contour triangulation and hole stitching on small hand-made figures
// with known results, and the guarded corners of the stitching (no cavity, a first vertex off its
// boundary, a zipper that does not close).

#include "triangulation/tri_del.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "figure/geometry.h"
#include "figure/structure_td.h"

namespace {

using SIMSET::FirstOf;
using SIMSET::Head;
using SIMSET::LastOf;
using SIMSET::SucOf;
using StructureTD::Couple;
using StructureTD::Domain;
using StructureTD::Edge;
using StructureTD::Element;
using StructureTD::IsVertex;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;
using StructureTD::Triplet;
using StructureTD::Vertex;

using Corners = std::vector<std::pair<double, double>>;

constexpr double kExact = 1e-9;

// A contour as the figure makes one: lowest point first, outer contours counter-clockwise and
// holes clockwise. Sites are built by the caller (PrepareSites).
TContour* AddContour(Domain& d, const Corners& corners, bool hole) {
    TContour* c = d.NewContour();
    c->Hole = hole;
    for (const auto& [x, y] : corners) c->AddPoint(x, y);
    c->StartAtLowest();
    if (c->IsCounterClockwise() == hole) c->Reverse();
    return c;
}

// The site of the contour at index i of Elements: V<k> for the vertex at point k, E<k> for the
// edge leaving it.
Element* Site(const TContour* c, const std::string& label) {
    const int k = std::stoi(label.substr(1));
    return c->Elements[std::size_t(2 * k + (label[0] == 'E' ? 1 : 0))];
}

std::string Label(const Element* s) {
    const TContour* c = s->Contour;
    for (int i = 0; i < c->ElementCount; ++i) {
        if (c->Elements[std::size_t(i)] == s) {
            return std::string(i % 2 == 0 ? "V" : "E") + std::to_string(i / 2);
        }
    }
    return "?";
}

std::string Label(const Triplet* t) {
    std::string out = "(";
    out += Label(t->Site1);
    out += ',';
    out += Label(t->Site2);
    out += ',';
    out += Label(t->Site3);
    out += ')';
    return out;
}

std::vector<std::string> Labels(const Head* couples) {
    std::vector<std::string> out;
    for (const Couple* c = FirstOf<Couple>(couples); c != nullptr; c = SucOf<Couple>(c)) {
        out.push_back(Label(c->SiteA) + "-" + Label(c->SiteB));
    }
    return out;
}

std::vector<const Triplet*> TripletsOf(const Head* list) {
    std::vector<const Triplet*> out;
    for (const Triplet* t = FirstOf<Triplet>(list); t != nullptr; t = SucOf<Triplet>(t)) {
        out.push_back(t);
    }
    return out;
}

// Pairs of neighbouring triplets, each counted once, after checking that the links are paired.
int NeighbourPairs(const Head* list) {
    int pairs = 0;
    for (const Triplet* t : TripletsOf(list)) {
        const Triplet* n[3] = {t->Neighbour1, t->Neighbour2, t->Neighbour3};
        for (const Triplet* m : n) {
            if (m == nullptr) continue;
            EXPECT_TRUE(m->Neighbour1 == t || m->Neighbour2 == t || m->Neighbour3 == t);
            if (t < m) ++pairs;
        }
    }
    return pairs;
}

// The number of independent cycles of the graph whose nodes are the triplets and whose links are
// the neighbour pairs: links - nodes + connected pieces.
int CycleCount(const Head* list) {
    const std::vector<const Triplet*> nodes = TripletsOf(list);
    std::set<const Triplet*> seen;
    int pieces = 0;
    for (const Triplet* start : nodes) {
        if (seen.count(start) != 0) continue;
        ++pieces;
        std::vector<const Triplet*> stack{start};
        seen.insert(start);
        while (!stack.empty()) {
            const Triplet* t = stack.back();
            stack.pop_back();
            for (const Triplet* m : {t->Neighbour1, t->Neighbour2, t->Neighbour3}) {
                if (m != nullptr && seen.insert(m).second) stack.push_back(m);
            }
        }
    }
    return NeighbourPairs(list) - int(nodes.size()) + pieces;
}

void ExpectDisc(const TDisc* d, double x, double y, double r) {
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d->X, x, kExact);
    EXPECT_NEAR(d->Y, y, kExact);
    EXPECT_NEAR(d->R, r, kExact);
}

// A plus-shaped outer contour whose four inner corners (1, 1), (-1, 1), (-1, -1), (1, -1) are
// reflex; the corners are listed counter-clockwise from the lowest one.
const Corners kPlus = {{-1, -3}, {1, -3}, {1, -1}, {3, -1}, {3, 1},   {1, 1},
                       {1, 3},   {-1, 3}, {-1, 1}, {-3, 1}, {-3, -1}, {-1, -1}};

class PlusFigure : public ::testing::Test {
  protected:
    void SetUp() override {
        plus = AddContour(figure, kPlus, false);
        figure.PrepareSites();
    }
    // The vertex at the corner (x, y).
    Element* At(double x, double y) const {
        for (int i = 0; i < plus->ElementCount; i += 2) {
            const Point* p = static_cast<Vertex*>(plus->Elements[std::size_t(i)])->Corner;
            if (p->X == x && p->Y == y) return plus->Elements[std::size_t(i)];
        }
        return nullptr;
    }
    Domain figure;
    TContour* plus = nullptr;
};

// ---- SiteDisc and Conflicts --------------------------------------------------------------

TEST_F(PlusFigure, SiteDiscOfThreeCornersNeedsCounterClockwiseOrder) {
    Element* a = At(1, 1);
    Element* b = At(-1, 1);
    Element* c = At(-1, -1);
    TDisc* d = TriDel::SiteDisc(a, b, c);
    ExpectDisc(d, 0, 0, std::sqrt(2.0));
    delete d;
    EXPECT_EQ(TriDel::SiteDisc(c, b, a), nullptr);
    // Three corners on the line X = 1.
    EXPECT_EQ(TriDel::SiteDisc(At(1, -3), At(1, -1), At(1, 1)), nullptr);
}

TEST_F(PlusFigure, SiteDiscWithAMissingSiteIsNil) {
    EXPECT_EQ(TriDel::SiteDisc(nullptr, At(1, 1), At(-1, 1)), nullptr);
    EXPECT_EQ(TriDel::SiteDisc(At(1, 1), nullptr, At(-1, 1)), nullptr);
    EXPECT_EQ(TriDel::SiteDisc(At(1, 1), At(-1, 1), nullptr), nullptr);
}

TEST_F(PlusFigure, SiteDiscAtACornerIsThePointOrNothing) {
    // Around every corner in contour order: the incoming edge, the vertex, the outgoing edge.
    for (int k = 0; k < plus->ElementCount / 2; ++k) {
        const std::size_t v = std::size_t(2 * k);
        Element* in = plus->Elements[(v + std::size_t(plus->ElementCount) - 1) %
                                     std::size_t(plus->ElementCount)];
        Element* vertex = plus->Elements[v];
        Element* out = plus->Elements[v + 1];
        SCOPED_TRACE(Label(vertex));
        TDisc* d = TriDel::SiteDisc(in, vertex, out);
        if (static_cast<Vertex*>(vertex)->Reflex) {
            EXPECT_EQ(d, nullptr);
        } else {
            const Point* p = static_cast<Vertex*>(vertex)->Corner;
            ExpectDisc(d, p->X, p->Y, 0.0);
        }
        delete d;
    }
}

TEST_F(PlusFigure, SiteDiscIsTheSameForEveryRotationOfTheSites) {
    const int n = plus->ElementCount;
    int discs = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                if (i == j || j == k || k == i) continue;
                Element* a = plus->Elements[std::size_t(i)];
                Element* b = plus->Elements[std::size_t(j)];
                Element* c = plus->Elements[std::size_t(k)];
                TDisc* d1 = TriDel::SiteDisc(a, b, c);
                TDisc* d2 = TriDel::SiteDisc(b, c, a);
                TDisc* d3 = TriDel::SiteDisc(c, a, b);
                SCOPED_TRACE(Label(a) + " " + Label(b) + " " + Label(c));
                ASSERT_EQ(d1 == nullptr, d2 == nullptr);
                ASSERT_EQ(d1 == nullptr, d3 == nullptr);
                if (d1 != nullptr) {
                    ++discs;
                    for (const TDisc* d : {d2, d3}) {
                        EXPECT_NEAR(d->X, d1->X, 1e-9);
                        EXPECT_NEAR(d->Y, d1->Y, 1e-9);
                        EXPECT_NEAR(d->R, d1->R, 1e-9);
                    }
                }
                delete d1;
                delete d2;
                delete d3;
            }
        }
    }
    EXPECT_GT(discs, 50);
}

TEST(SiteDisc, ConvexCornerRejectsADiscFromInside) {
    Domain figure;
    TContour* square = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    figure.PrepareSites();
    // The circle through V0, V1, V2 is centred inside the square: V1 is touched from inside its
    // convex corner, not in its zone.
    EXPECT_EQ(TriDel::SiteDisc(Site(square, "V0"), Site(square, "V1"), Site(square, "V2")),
              nullptr);
}

TEST(SiteDisc, StraightCornerGivesThePoint) {
    Domain figure;
    TContour* c = AddContour(figure, {{0, 0}, {5, 0}, {10, 0}, {10, 4}, {0, 4}}, false);
    figure.PrepareSites();
    ASSERT_FALSE(static_cast<Vertex*>(Site(c, "V1"))->Reflex);
    TDisc* d = TriDel::SiteDisc(Site(c, "E0"), Site(c, "V1"), Site(c, "E1"));
    ExpectDisc(d, 5, 0, 0);
    delete d;
}

TEST(Conflicts, TouchingIsNotInsideAndACornerAtAPointDiscIs) {
    Domain figure;
    TContour* square = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    figure.PrepareSites();
    const TDisc inscribed(5, 5, 5);
    EXPECT_FALSE(TriDel::Conflicts(Site(square, "E0"), &inscribed));
    EXPECT_FALSE(TriDel::Conflicts(Site(square, "V0"), &inscribed));
    const TDisc larger(5, 5, 5.5);
    EXPECT_TRUE(TriDel::Conflicts(Site(square, "E0"), &larger));
    EXPECT_FALSE(TriDel::Conflicts(Site(square, "V0"), &larger));
    const TDisc point(10, 0, 0);
    EXPECT_TRUE(TriDel::Conflicts(Site(square, "V1"), &point));
    EXPECT_TRUE(TriDel::Conflicts(Site(square, "E0"), &point));
    EXPECT_FALSE(TriDel::Conflicts(Site(square, "V2"), &point));
    EXPECT_FALSE(TriDel::Conflicts(Site(square, "V1"), nullptr));
}

// A corner on the pixel grid can enter a large disc through three other corners by a power of
// only 1 / (twice their triangle's area). At R = 1700 a power of 1e-4 px^2 is such an entry,
// though the distance falls short of R by only 3e-8 px, below R * 1e-9; a power at the rounding
// of R^2 is a tie.
TEST(Conflicts, ALargeDiscIsEnteredByASmallPower) {
    Domain figure;
    TContour* square = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    figure.PrepareSites();
    const double d2 = 1700.0 * 1700.0;  // V0 (0, 0) from the centre (0, -1700)
    const TDisc entered(0, -1700, std::sqrt(d2 + 1e-4));
    EXPECT_TRUE(TriDel::Conflicts(Site(square, "V0"), &entered));
    const TDisc touched(0, -1700, std::sqrt(d2 + 1e-8));
    EXPECT_FALSE(TriDel::Conflicts(Site(square, "V0"), &touched));
}

// Discs through the reflex corner (5, 5) of an L, centred 3 to the left of it and a foot f along
// the edge leaving it: beyond the corner's zone the edge enters the disc by only f^2 / 2R, far
// below what a distance test sees, yet the zone test refuses the disc at the corner. Both tests
// must decide every such tie alike, or of two discs on four nearly cocircular sites the zipper
// keeps both or neither.
TEST(Conflicts, AnEdgeLeavingACornerEntersExactlyTheDiscsItsZoneRefuses) {
    Domain figure;
    TContour* l = AddContour(figure, {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}, false);
    figure.PrepareSites();
    const auto* corner = static_cast<const Vertex*>(Site(l, "V3"));
    ASSERT_TRUE(corner->Reflex);
    ASSERT_EQ(corner->Corner->X, 5.0);
    ASSERT_EQ(corner->Corner->Y, 5.0);
    const Element* arriving = Site(l, "E2");
    const Element* leaving = Site(l, "E3");
    const struct {
        double foot;
        bool inZone;
    } cases[] = {{0.0, true}, {1e-5, true}, {5e-5, false}, {6.7e-4, false}, {0.1, false},
                 {-0.1, true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.foot);
        const TDisc disc(2.0, 5.0 + tc.foot, std::hypot(3.0, tc.foot));
        EXPECT_EQ(corner->InZone(&disc), tc.inZone);
        EXPECT_EQ(TriDel::Conflicts(leaving, &disc), !tc.inZone);
        EXPECT_FALSE(TriDel::Conflicts(arriving, &disc));
    }
}

// ---- The zipper's steps ------------------------------------------------------------------

class SquareSites : public ::testing::Test {
  protected:
    void SetUp() override {
        square = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
        figure.PrepareSites();
        TriDel::CurrentTriplets = &triplets;
    }
    void TearDown() override {
        SIMSET::DestroyElements(&triplets);
        SIMSET::DestroyElements(&a);
        SIMSET::DestroyElements(&b);
        SIMSET::DestroyElements(&result);
    }
    Element* S(const std::string& label) const { return Site(square, label); }
    Couple* Into(Head* list, const std::string& from, const std::string& to) {
        Couple* c = new Couple(S(from), S(to));
        c->Into(list);
        return c;
    }
    Domain figure;
    TContour* square = nullptr;
    Head triplets;
    Head a;
    Head b;
    Head result;
};

TEST_F(SquareSites, AdvanceWithoutNeighbourOnTheBridgeTakesTheLeftCandidate) {
    // Bridge (E1, E2) with nothing behind it: both E0 (left) and E3 (right) give the inscribed
    // disc; the left one is taken.
    Into(&a, "V0", "E0");
    Couple* l = Into(&a, "E0", "E1");
    Couple* r = Into(&b, "E2", "E3");
    Couple* bridge = new Couple(S("E1"), S("E2"));
    Triplet* made = nullptr;
    ASSERT_TRUE(TriDel::Advance(bridge, l, r, made));
    EXPECT_EQ(Label(made), "(E0,E1,E2)");
    ExpectDisc(&made->Disc, 5, 5, 5);
    EXPECT_EQ(Label(bridge->SiteA) + "-" + Label(bridge->SiteB), "E0-E2");
    EXPECT_EQ(bridge->Neighbour, made);
    EXPECT_EQ(Labels(&a), std::vector<std::string>{"V0-E0"});
    EXPECT_EQ(Labels(&b), std::vector<std::string>{"E2-E3"});
    EXPECT_EQ(LastOf<Triplet>(&triplets), made);
    delete bridge;
}

TEST_F(SquareSites, AdvanceWithOnlyARightCandidateUsesIt) {
    Couple* r = Into(&b, "V1", "E1");
    Couple* bridge = new Couple(S("E0"), S("V1"));
    Triplet* made = nullptr;
    ASSERT_TRUE(TriDel::Advance(bridge, nullptr, r, made));
    EXPECT_EQ(Label(made), "(E0,V1,E1)");
    ExpectDisc(&made->Disc, 10, 0, 0);
    EXPECT_EQ(Label(bridge->SiteA) + "-" + Label(bridge->SiteB), "E0-E1");
    EXPECT_TRUE(b.Empty());
    delete bridge;
}

TEST_F(SquareSites, AdvanceWithoutCandidatesChangesNothing) {
    Couple* bridge = new Couple(S("E0"), S("V1"));
    Triplet* made = nullptr;
    EXPECT_FALSE(TriDel::Advance(bridge, nullptr, nullptr, made));
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(bridge->SiteA, S("E0"));
    EXPECT_EQ(bridge->SiteB, S("V1"));
    EXPECT_TRUE(triplets.Empty());
    delete bridge;
}

TEST_F(SquareSites, AdvanceWithEqualPositionsTakesTheLeftCandidate) {
    // The worked example of the square's last merge: the bridge (E1, E2) has the corner
    // triplet at (10, 10) behind it, t0 = 0 and tL = tR = 50.
    Couple* l = Into(&a, "E0", "E1");
    Couple* r = Into(&b, "E2", "E3");
    Couple* bridge = new Couple(S("E1"), S("E2"));
    Triplet* corner = new Triplet(S("E1"), S("V2"), S("E2"), TDisc(10, 10, 0));
    corner->Into(&triplets);
    bridge->Neighbour = corner;
    Triplet* made = nullptr;
    ASSERT_TRUE(TriDel::Advance(bridge, l, r, made));
    EXPECT_EQ(Label(made), "(E0,E1,E2)");
    EXPECT_EQ(made->Neighbour3, corner);
    EXPECT_EQ(corner->NeighbourAt(S("E2")), made);
    delete bridge;
}

// The bridge (E1, E2) of a 20 x 10 rectangle: the left candidate E0 gives the disc (15, 5, 5),
// the right one E3 the disc (10, 0, 10), which E0 enters, so the left one is taken. A far site
// that enters a candidate's disc drops it before the two are compared: the other is then taken
// alone, or nothing when both are dropped.
TEST(AdvanceFarSites, DropTheCandidatesTheyEnter) {
    Domain figure;
    TContour* box = AddContour(figure, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, false);
    TContour* marks = AddContour(figure, {{3, 3}, {12, 4}, {18, 8}}, true);
    figure.PrepareSites();
    const auto at = [&](double x, double y) -> const Element* {
        for (const Element* e : marks->Elements) {
            if (IsVertex(e) && static_cast<const Vertex*>(e)->Corner->X == x &&
                static_cast<const Vertex*>(e)->Corner->Y == y) {
                return e;
            }
        }
        return nullptr;
    };
    const Element* inLeft = at(18, 8);
    const Element* inRight = at(3, 3);
    const Element* inBoth = at(12, 4);
    ASSERT_NE(inLeft, nullptr);
    ASSERT_NE(inRight, nullptr);
    ASSERT_NE(inBoth, nullptr);
    const struct {
        const Element* farA;
        const Element* farB;
        const char* made;  // nullptr: no step
    } cases[] = {{nullptr, nullptr, "(E0,E1,E2)"},   {inLeft, nullptr, "(E1,E2,E3)"},
                 {nullptr, inLeft, "(E1,E2,E3)"},    {inRight, nullptr, "(E0,E1,E2)"},
                 {inRight, inRight, "(E0,E1,E2)"},   {inBoth, nullptr, nullptr},
                 {inLeft, inRight, nullptr},         {inRight, inLeft, nullptr}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.made != nullptr ? tc.made : "none");
        Head triplets;
        Head a;
        Head b;
        TriDel::CurrentTriplets = &triplets;
        Couple* left = new Couple(Site(box, "E0"), Site(box, "E1"));
        left->Into(&a);
        Couple* right = new Couple(Site(box, "E2"), Site(box, "E3"));
        right->Into(&b);
        Couple bridge(Site(box, "E1"), Site(box, "E2"));
        Couple* moved = &bridge;
        Triplet* made = nullptr;
        const bool stepped = TriDel::Advance(moved, left, right, made, tc.farA, tc.farB);
        EXPECT_EQ(stepped, tc.made != nullptr);
        if (stepped) {
            EXPECT_EQ(Label(made), tc.made);
        } else {
            EXPECT_EQ(made, nullptr);
            EXPECT_TRUE(triplets.Empty());
        }
        bridge.Neighbour = nullptr;
        SIMSET::DestroyElements(&triplets);
        SIMSET::DestroyElements(&a);
        SIMSET::DestroyElements(&b);
    }
}

TEST_F(SquareSites, SplitCoupleWithUnmarkedNeighboursEndsTheWalk) {
    // The inscribed triplet (E0, E1, E2) behind the boundary couple (E0, E2), with the corner
    // triplets at V1 and V2 across its other sides, both unmarked.
    Triplet* t = new Triplet(S("E0"), S("E1"), S("E2"), TDisc(5, 5, 5));
    Triplet* c1 = new Triplet(S("E0"), S("V1"), S("E1"), TDisc(10, 0, 0));
    Triplet* c2 = new Triplet(S("E1"), S("V2"), S("E2"), TDisc(10, 10, 0));
    for (Triplet* x : {t, c1, c2}) x->Into(&triplets);
    t->SetNeighbourAt(S("E0"), c1);
    c1->SetNeighbourAt(S("E1"), t);
    t->SetNeighbourAt(S("E1"), c2);
    c2->SetNeighbourAt(S("E2"), t);
    Couple* c = Into(&result, "E0", "E2");
    c->Neighbour = t;
    TriDel::SplitCouple(c);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(Labels(&result), (std::vector<std::string>{"E0-E1", "E1-E2"}));
    EXPECT_EQ(FirstOf<Couple>(&result)->Neighbour, c1);
    EXPECT_EQ(SucOf<Couple>(FirstOf<Couple>(&result))->Neighbour, c2);
    EXPECT_EQ(c1->Neighbour1, nullptr);
    EXPECT_EQ(c2->Neighbour1, nullptr);
    EXPECT_EQ(triplets.Cardinal(), 2);
}

TEST_F(SquareSites, SplitCoupleContinuesWithTheMarkedNeighbour) {
    Triplet* t = new Triplet(S("E0"), S("E1"), S("E2"), TDisc(5, 5, 5));
    Triplet* c1 = new Triplet(S("E0"), S("V1"), S("E1"), TDisc(10, 0, 0));
    Triplet* c2 = new Triplet(S("E1"), S("V2"), S("E2"), TDisc(10, 10, 0));
    for (Triplet* x : {t, c1, c2}) x->Into(&triplets);
    t->SetNeighbourAt(S("E0"), c1);
    c1->SetNeighbourAt(S("E1"), t);
    t->SetNeighbourAt(S("E1"), c2);
    c2->SetNeighbourAt(S("E2"), t);
    c2->Mark = true;
    Couple* c = Into(&result, "E0", "E2");
    c->Neighbour = t;
    TriDel::SplitCouple(c);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Label(c->SiteA) + "-" + Label(c->SiteB), "E1-E2");
    EXPECT_EQ(c->Neighbour, c2);
}

TEST_F(SquareSites, TrimCoupleOnlyForAnEnteringSite) {
    Triplet* t = new Triplet(S("E0"), S("E1"), S("E2"), TDisc(5, 5, 5));
    t->Into(&triplets);
    Couple* c = Into(&result, "E0", "E2");
    c->Neighbour = t;
    Couple* none = nullptr;
    EXPECT_FALSE(TriDel::TrimCouple(none, S("E3")));
    // E3 touches the inscribed disc; it does not enter it.
    EXPECT_FALSE(TriDel::TrimCouple(c, S("E3")));
    t->Disc.R = 5.5;
    EXPECT_FALSE(TriDel::TrimCoupleForeign(c, S("E1")));
    EXPECT_TRUE(TriDel::TrimCouple(c, S("E3")));
    EXPECT_TRUE(triplets.Empty());
    EXPECT_EQ(result.Cardinal(), 2);
}

TEST_F(SquareSites, MergeWithoutAnyDiscLeavesABareBridge) {
    // V0's and V2's couples cannot be joined by any disc: the result is A, the bridge, B.
    Into(&a, "V0", "E0");
    Into(&b, "V2", "E2");
    TriDel::MergeFronts(&a, &b, &result);
    EXPECT_EQ(Labels(&result), (std::vector<std::string>{"V0-E0", "E0-V2", "V2-E2"}));
    EXPECT_EQ(SucOf<Couple>(FirstOf<Couple>(&result))->Neighbour, nullptr);
    EXPECT_TRUE(triplets.Empty());
    EXPECT_TRUE(a.Empty());
    EXPECT_TRUE(b.Empty());
}

TEST_F(SquareSites, MergeOfTwoChainsMakesTheCornerTriplet) {
    Into(&a, "V0", "E0");
    Into(&b, "V1", "E1");
    TriDel::MergeFronts(&a, &b, &result);
    ASSERT_EQ(triplets.Cardinal(), 1);
    EXPECT_EQ(Label(FirstOf<Triplet>(&triplets)), "(E0,V1,E1)");
    EXPECT_EQ(Labels(&result), (std::vector<std::string>{"V0-E0", "E0-E1"}));
    // The triplet behind the final bridge is unmarked.
    EXPECT_FALSE(FirstOf<Triplet>(&triplets)->Mark);
}

// ---- Contour triangulation ---------------------------------------------------------------

TEST(TriangulateContour, TenSquareGivesSixTripletsInMergeOrder) {
    Domain figure;
    TContour* square = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    figure.PrepareSites();
    TriDel::TriangulateContour(square);
    const std::vector<const Triplet*> t = TripletsOf(&square->Map->Triplets);
    // The last merge's triplets come first, then those of the two merged halves.
    const std::vector<std::string> expected = {"(E1,V2,E2)", "(E0,E1,E2)", "(E0,E2,E3)",
                                               "(V0,E0,E3)", "(E0,V1,E1)", "(E2,V3,E3)"};
    ASSERT_EQ(t.size(), expected.size());
    const double discs[6][3] = {{10, 10, 0}, {5, 5, 5},  {5, 5, 5},
                                {0, 0, 0},   {10, 0, 0}, {0, 10, 0}};
    for (std::size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Label(t[i]), expected[i]);
        ExpectDisc(&t[i]->Disc, discs[i][0], discs[i][1], discs[i][2]);
        EXPECT_EQ(t[i]->Border, nullptr);
    }
    EXPECT_TRUE(square->Map->Couples.Empty());
    EXPECT_EQ(NeighbourPairs(&square->Map->Triplets), 5);
    EXPECT_EQ(TriDel::CurrentTriplets, &square->Map->Triplets);
}

TEST(TriangulateContour, RunningTwiceGivesAFreshMap) {
    Domain figure;
    TContour* square = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    figure.PrepareSites();
    TriDel::TriangulateContour(square);
    TriDel::TriangulateContour(square);
    EXPECT_EQ(square->Map->Triplets.Cardinal(), 6);
    EXPECT_TRUE(square->Map->Couples.Empty());
}

TEST(TriangulateContour, ConvexHoleIsOneChainClosedIntoACycle) {
    Domain figure;
    AddContour(figure, {{-10, -10}, {20, -10}, {20, 20}, {-10, 20}}, false);
    TContour* hole = AddContour(figure, {{0, 0}, {6, 0}, {6, 4}, {0, 4}}, true);
    figure.PrepareSites();
    for (int i = 0; i < hole->ElementCount; i += 2) {
        EXPECT_TRUE(static_cast<Vertex*>(hole->Elements[std::size_t(i)])->Reflex);
    }
    TriDel::TriangulateContour(hole);
    // The boundary is the whole site cycle V0 E0 V1 ... E3, closed by the bridge (E3, V0).
    const std::vector<std::string> cycle = Labels(&hole->Map->Couples);
    EXPECT_EQ(cycle, (std::vector<std::string>{"V0-E0", "E0-V1", "V1-E1", "E1-V2", "V2-E2", "E2-V3",
                                               "V3-E3", "E3-V0"}));
}

TEST(TriangulateContour, OuterBoundaryLosesItsFirstCouple) {
    // An L-shape: one reflex corner, so its chains run V0 | V1 | V2 | V3 V4 | V5.
    Domain figure;
    TContour* l = AddContour(figure, {{0, 0}, {8, 0}, {8, 3}, {3, 3}, {3, 8}, {0, 8}}, false);
    figure.PrepareSites();
    TriDel::TriangulateContour(l);
    EXPECT_EQ(l->Map->Triplets.Cardinal(), 12 - 2);
    EXPECT_TRUE(l->Map->Couples.Empty());
    EXPECT_EQ(NeighbourPairs(&l->Map->Triplets), (3 * 10 - 12) / 2);
}

// ---- Hole stitching ----------------------------------------------------------------------

TEST(Triangulate, FigureWithoutHolesOnlyTriangulatesItsContours) {
    Domain figure;
    TContour* a = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    TContour* b = AddContour(figure, {{20, 0}, {40, 0}, {40, 10}, {20, 10}}, false);
    figure.PrepareSites();
    TriDel::Triangulate(&figure);
    EXPECT_EQ(a->Map->Triplets.Cardinal(), 6);
    EXPECT_EQ(b->Map->Triplets.Cardinal(), 6);
    TriDel::Triangulate(nullptr);
}

TEST(Triangulate, SquareWithASquareHoleGivesOneCycleOfSixteen) {
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    TContour* hole = AddContour(figure, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    figure.PrepareSites();
    hole->Adjacent = outer;
    hole->AdjacentSite = Site(outer, "E3");  // the left side, which the sweep finds
    TriDel::Triangulate(&figure);
    EXPECT_EQ(outer->Map->Triplets.Cardinal(), 16);
    EXPECT_TRUE(outer->Map->Couples.Empty());
    EXPECT_TRUE(hole->Map->Triplets.Empty());
    EXPECT_EQ(NeighbourPairs(&outer->Map->Triplets), 16);
    EXPECT_EQ(CycleCount(&outer->Map->Triplets), 1);
    for (const Triplet* t : TripletsOf(&outer->Map->Triplets)) EXPECT_EQ(t->Border, nullptr);
}

// Two square holes side by side in a rectangle; the right one is attached to the left one.
class HolePair : public ::testing::Test {
  protected:
    void SetUp() override {
        outer = AddContour(figure, {{-10, -10}, {20, -10}, {20, 10}, {-10, 10}}, false);
        left = AddContour(figure, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, true);
        right = AddContour(figure, {{5, 0}, {7, 0}, {7, 2}, {5, 2}}, true);
        figure.PrepareSites();
        left->Adjacent = outer;
        left->AdjacentSite = Site(outer, "E3");
        right->Adjacent = outer;
        // The disc grown left from (5, 0) first meets the corner (2, 0) of the left hole.
        for (int i = 0; i < left->ElementCount; i += 2) {
            const Point* p = static_cast<Vertex*>(left->Elements[std::size_t(i)])->Corner;
            if (p->X == 2 && p->Y == 0) right->AdjacentSite = left->Elements[std::size_t(i)];
        }
        ASSERT_NE(right->AdjacentSite, nullptr);
    }
    Domain figure;
    TContour* outer = nullptr;
    TContour* left = nullptr;
    TContour* right = nullptr;
};

TEST_F(HolePair, TangentWalkFindsTheLowerSupportingSegment) {
    for (TContour* c : {outer, left, right}) TriDel::TriangulateContour(c);
    ASSERT_TRUE(TriDel::FindTangent(left, right));
    const Couple* ft = FirstOf<Couple>(&left->Map->Couples);
    const Couple* fh = FirstOf<Couple>(&right->Map->Couples);
    EXPECT_EQ(static_cast<const Vertex*>(ft->SiteA)->Corner->X, 2);
    EXPECT_EQ(static_cast<const Vertex*>(ft->SiteA)->Corner->Y, 0);
    EXPECT_EQ(fh->SiteA, right->FirstElement);
    // Both stay closed cycles.
    EXPECT_EQ(LastOf<Couple>(&left->Map->Couples)->SiteB, ft->SiteA);
    EXPECT_EQ(LastOf<Couple>(&right->Map->Couples)->SiteB, fh->SiteA);
}

TEST_F(HolePair, BothStitchedIntoTheOuterContour) {
    TriDel::Triangulate(&figure);
    EXPECT_TRUE(left->Map->Triplets.Empty());
    EXPECT_TRUE(right->Map->Triplets.Empty());
    EXPECT_TRUE(outer->Map->Couples.Empty());
    const int sites = outer->ElementCount + left->ElementCount + right->ElementCount;
    EXPECT_EQ(outer->Map->Triplets.Cardinal(), sites - 2 + 2 * 2);
    EXPECT_EQ(CycleCount(&outer->Map->Triplets), 2);
}

TEST_F(HolePair, TangentWalkGivesUpWithoutTheFirstVertexOnTheBoundary) {
    for (TContour* c : {outer, left, right}) TriDel::TriangulateContour(c);
    const std::vector<std::string> before = Labels(&left->Map->Couples);
    Element* first = left->FirstElement;
    left->FirstElement = outer->FirstElement;  // a vertex no couple of the boundary starts with
    EXPECT_FALSE(TriDel::FindTangent(left, right));
    EXPECT_EQ(Labels(&left->Map->Couples), before);
    left->FirstElement = first;
}

TEST_F(HolePair, StepBackToVertexWalksBackToThePreviousCorner) {
    TriDel::TriangulateContour(right);
    // The cycle runs V0 E0 V1 E1 V2 E2 V3 E3: back from V0 the previous vertex is V3 at (7, 0),
    // and back from V3 it is V2.
    Couple* c = FirstOf<Couple>(&right->Map->Couples);
    Element* v = c->SiteA;
    ASSERT_TRUE(TriDel::StepBackToVertex(c, v));
    EXPECT_EQ(Label(v), "V3");
    EXPECT_EQ(c->SiteA, v);
    ASSERT_TRUE(TriDel::StepBackToVertex(c, v));
    EXPECT_EQ(Label(v), "V2");
}

TEST(StitchHelpers, RightOfIsStrictlyRightOrStrictlyBetween) {
    // A rectangle whose right side holds straight corners at (0, 0), (0, 2) and (0, 4).
    Domain figure;
    TContour* c =
        AddContour(figure, {{-3, -2}, {0, -2}, {0, 0}, {0, 2}, {0, 4}, {0, 6}, {-3, 6}}, false);
    figure.PrepareSites();
    auto at = [&](double x, double y) -> Element* {
        for (int i = 0; i < c->ElementCount; i += 2) {
            const Point* p = static_cast<Vertex*>(c->Elements[std::size_t(i)])->Corner;
            if (p->X == x && p->Y == y) return c->Elements[std::size_t(i)];
        }
        return nullptr;
    };
    const Couple up(at(0, 0), at(0, 4));
    EXPECT_TRUE(TriDel::RightOf(&up, at(0, 2)));    // between
    EXPECT_FALSE(TriDel::RightOf(&up, at(0, 6)));   // beyond
    EXPECT_FALSE(TriDel::RightOf(&up, at(0, -2)));  // behind
    EXPECT_FALSE(TriDel::RightOf(&up, at(0, 0)));   // origin
    EXPECT_FALSE(TriDel::RightOf(&up, at(0, 4)));   // destination
    EXPECT_FALSE(TriDel::RightOf(&up, at(-3, 6)));  // left
    const Couple down(at(0, 4), at(0, 0));
    EXPECT_TRUE(TriDel::RightOf(&down, at(-3, 6)));  // right
    EXPECT_TRUE(TriDel::RightOf(&down, at(0, 2)));
}

TEST(StitchHelpers, StepBackToVertexStopsOnABoundaryWithoutAnotherVertex) {
    Domain figure;
    TContour* square = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    figure.PrepareSites();
    Head list;
    Couple* only = new Couple(Site(square, "V0"), Site(square, "E0"));
    only->Into(&list);
    (new Couple(Site(square, "E0"), Site(square, "V0")))->Into(&list);
    Couple* c = only;
    Element* v = only->SiteA;
    EXPECT_FALSE(TriDel::StepBackToVertex(c, v));
    EXPECT_EQ(c, only);
    EXPECT_EQ(v, Site(square, "V0"));
    SIMSET::DestroyElements(&list);
}

// A hole in the pocket of a U-shaped hole: the tangent walk goes around the U and gives up, so
// the hole is stitched through a cavity opened in the U's own triangulation.
TEST(StitchHole, HoleInThePocketOfAnotherHoleGoesThroughACavity) {
    Domain figure;
    TContour* outer = AddContour(figure, {{-10, -10}, {30, -10}, {30, 30}, {-10, 30}}, false);
    TContour* u = AddContour(
        figure, {{0, 0}, {12, 0}, {12, 12}, {9, 12}, {9, 3}, {3, 3}, {3, 12}, {0, 12}}, true);
    TContour* inner = AddContour(figure, {{5, 7}, {7, 7}, {7, 9}, {5, 9}}, true);
    figure.PrepareSites();
    u->Adjacent = outer;
    u->AdjacentSite = Site(outer, "E3");
    inner->Adjacent = outer;
    // The U runs (0, 0) (0, 12) (3, 12) (3, 3) ...: E2 is the pocket's left wall.
    inner->AdjacentSite = Site(u, "E2");
    ASSERT_EQ(static_cast<Edge*>(inner->AdjacentSite)->StartPoint->X, 3);
    ASSERT_EQ(static_cast<Edge*>(inner->AdjacentSite)->EndPoint->Y, 3);
    for (TContour* c : {outer, u, inner}) TriDel::TriangulateContour(c);
    ASSERT_FALSE(TriDel::FindTangent(u, inner));

    // The U's boundary comes back as the same couples in the same order.
    std::vector<const Couple*> parked;
    for (const Couple* c = FirstOf<Couple>(&u->Map->Couples); c != nullptr; c = SucOf<Couple>(c)) {
        parked.push_back(c);
    }
    ASSERT_TRUE(TriDel::StitchHole(u, inner));
    std::vector<const Couple*> back;
    for (const Couple* c = FirstOf<Couple>(&u->Map->Couples); c != nullptr; c = SucOf<Couple>(c)) {
        back.push_back(c);
        EXPECT_EQ(c->Twin, nullptr);
    }
    EXPECT_EQ(back, parked);
    EXPECT_TRUE(inner->Map->Triplets.Empty());
    EXPECT_TRUE(inner->Map->Couples.Empty());
    for (const Triplet* t : TripletsOf(&u->Map->Triplets)) EXPECT_EQ(t->Border, nullptr);

    ASSERT_TRUE(TriDel::StitchHole(outer, u));
    const int sites = outer->ElementCount + u->ElementCount + inner->ElementCount;
    EXPECT_EQ(outer->Map->Triplets.Cardinal(), sites - 2 + 2 * 2);
    EXPECT_TRUE(outer->Map->Couples.Empty());
    EXPECT_EQ(CycleCount(&outer->Map->Triplets), 2);
}

// A 40 x 10 rectangle: the hole's first corner (20, 4) lies in no disc but between the two
// inscribed discs centred at (5, 5) and (35, 5), which sweep over it.
class SlitFigure : public ::testing::Test {
  protected:
    void SetUp() override {
        outer = AddContour(figure, {{0, 0}, {40, 0}, {40, 10}, {0, 10}}, false);
        hole = AddContour(figure, {{20, 4}, {21, 4}, {21, 5}, {20, 5}}, true);
        figure.PrepareSites();
        hole->Adjacent = outer;
        hole->AdjacentSite = Site(outer, "E0");
        TriDel::TriangulateContour(outer);
        TriDel::TriangulateContour(hole);
        TriDel::CurrentTriplets = &outer->Map->Triplets;
    }
    Domain figure;
    TContour* outer = nullptr;
    TContour* hole = nullptr;
};

TEST_F(SlitFigure, FindCrossingNamesTheSweepingNeighbour) {
    const Triplet* inscribed = nullptr;
    const Triplet* crossing = nullptr;
    for (const Triplet* t : TripletsOf(&outer->Map->Triplets)) {
        EXPECT_FALSE(TriDel::Conflicts(hole->FirstElement, &t->Disc));
        if (const Triplet* n = TriDel::FindCrossing(hole->FirstElement, const_cast<Triplet*>(t))) {
            if (crossing == nullptr) {
                inscribed = t;
                crossing = n;
            }
        }
    }
    ASSERT_NE(crossing, nullptr);
    EXPECT_EQ(inscribed->Disc.R, 5);
    EXPECT_EQ(crossing->Disc.R, 5);
    EXPECT_NE(inscribed->Disc.X, crossing->Disc.X);
    EXPECT_EQ(TriDel::FindCrossing(Site(hole, "E0"), const_cast<Triplet*>(inscribed)), nullptr);
}

TEST_F(SlitFigure, OpenCavityCutsTheSharedSide) {
    TriDel::OpenCavity(outer, hole);
    ASSERT_EQ(outer->Map->Couples.Cardinal(), 2);
    const Couple* first = FirstOf<Couple>(&outer->Map->Couples);
    const Couple* second = SucOf<Couple>(first);
    EXPECT_TRUE(first->IsTwin(second));
    EXPECT_EQ(first->Neighbour->Disc.R, 5);
    EXPECT_EQ(second->Neighbour->Disc.R, 5);
    EXPECT_TRUE(first->Neighbour->HasSide(first->SiteB, first->SiteA));
    EXPECT_TRUE(second->Neighbour->HasSide(second->SiteB, second->SiteA));
    EXPECT_EQ(first->Neighbour->NeighbourAt(first->SiteB), nullptr);
    EXPECT_EQ(second->Neighbour->NeighbourAt(second->SiteB), nullptr);
}

TEST_F(SlitFigure, StitchThroughTheSlitClosesAroundTheHole) {
    ASSERT_TRUE(TriDel::StitchHole(outer, hole));
    const int sites = outer->ElementCount + hole->ElementCount;
    EXPECT_EQ(outer->Map->Triplets.Cardinal(), sites - 2 + 2);
    EXPECT_TRUE(outer->Map->Couples.Empty());
    EXPECT_EQ(CycleCount(&outer->Map->Triplets), 1);
}

TEST(OpenCavity, FirstConflictingTripletAndItsGrowth) {
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    TContour* hole = AddContour(figure, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    figure.PrepareSites();
    TriDel::TriangulateContour(outer);
    TriDel::TriangulateContour(hole);
    TriDel::CurrentTriplets = &outer->Map->Triplets;
    TriDel::OpenCavity(outer, hole);
    // Both inscribed discs hold (10, 10); the four corner triplets stay behind the cavity.
    EXPECT_EQ(outer->Map->Triplets.Cardinal(), 4);
    ASSERT_EQ(outer->Map->Couples.Cardinal(), 4);
    std::set<std::string> sides;
    for (const Couple* c = FirstOf<Couple>(&outer->Map->Couples); c != nullptr;
         c = SucOf<Couple>(c)) {
        sides.insert(Label(c->SiteA) + "-" + Label(c->SiteB));
        ASSERT_NE(c->Neighbour, nullptr);
        EXPECT_EQ(c->Neighbour->Disc.R, 0);
        EXPECT_EQ(c->SiteB, SucOf<Couple>(c) != nullptr
                                ? SucOf<Couple>(c)->SiteA
                                : FirstOf<Couple>(&outer->Map->Couples)->SiteA);
    }
    EXPECT_EQ(sides, (std::set<std::string>{"E0-E1", "E1-E2", "E2-E3", "E3-E0"}));
}

TEST(AlignFronts, SmallestDiscFirstOfEqualsAndNothingFarAway) {
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    TContour* hole = AddContour(figure, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    // A far corner V1 at (-400000, 10) pointing right: its disc through (10, 10) has a radius
    // of 200005.
    TContour* far = AddContour(figure, {{-400010, 0}, {-400000, 10}, {-400010, 20}}, false);
    figure.PrepareSites();
    TriDel::TriangulateContour(hole);
    TriDel::TriangulateContour(outer);
    Head* ft = &outer->Map->Couples;
    Head* fh = &hole->Map->Couples;
    // Rotate the hole's boundary away from V0 to see it come back.
    FirstOf<Couple>(fh)->Into(fh);
    // The left side E3 gives the disc of radius 5 through (10, 10); it appears twice, and the
    // first of the equal ones wins. The far corner's disc is beyond any real contact.
    auto add = [&](Element* a, Element* b) { (new Couple(a, b))->Into(ft); };
    add(Site(far, "V1"), Site(far, "E1"));
    add(Site(outer, "E1"), Site(outer, "E2"));
    add(Site(outer, "E3"), Site(outer, "E0"));
    add(Site(outer, "E0"), Site(outer, "E3"));
    add(Site(outer, "E3"), Site(outer, "E1"));
    TriDel::AlignFronts(outer, hole);
    EXPECT_EQ(FirstOf<Couple>(fh)->SiteA, hole->FirstElement);
    EXPECT_EQ(Labels(ft)[0], "E3-E0");

    SIMSET::DestroyElements(ft);
    add(Site(outer, "E1"), Site(outer, "E2"));
    add(Site(far, "V1"), Site(far, "E1"));
    TDisc* farDisc = nullptr;
    {
        Point* p = static_cast<Vertex*>(hole->FirstElement)->Corner;
        Point above(p->X, p->Y + 1);
        Edge probe(p, &above);
        farDisc = TriDel::SiteDisc(&probe, Site(far, "V1"), hole->FirstElement);
    }
    ExpectDisc(farDisc, 10 - 200005, 10, 200005);
    delete farDisc;
    TriDel::AlignFronts(outer, hole);
    EXPECT_EQ(FirstOf<Couple>(ft)->SiteA, Site(outer, "E1"));
}

TEST(AlignFronts, LowestVertexStandsInForAFirstVertexOffTheBoundary) {
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    TContour* hole = AddContour(figure, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    figure.PrepareSites();
    TriDel::TriangulateContour(outer);
    TriDel::TriangulateContour(hole);
    Head* fh = &hole->Map->Couples;
    // Drop the couples around V0, leaving the chain V1 ... V3 E3.
    delete FirstOf<Couple>(fh);
    delete LastOf<Couple>(fh);
    (new Couple(Site(outer, "E3"), Site(outer, "E0")))->Into(&outer->Map->Couples);
    TriDel::AlignFronts(outer, hole);
    // Of V1 (10, 20), V2 (20, 20) and V3 (20, 10) the lowest is V1 (least X).
    EXPECT_EQ(Label(FirstOf<Couple>(fh)->SiteA), "V1");
}

TEST(StitchHole, NoCavityLeavesTheHoleWithItsTriplets) {
    // The target's triangulation is empty, so no disc and no crossing holds the hole's first
    // corner: the hole keeps its own map and the target's boundary is put back untouched.
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    TContour* hole = AddContour(figure, {{10, 10}, {20, 10}, {20, 20}, {15, 12}, {10, 20}}, true);
    figure.PrepareSites();
    TriDel::TriangulateContour(hole);
    const int holeTriplets = hole->Map->Triplets.Cardinal();
    ASSERT_GT(holeTriplets, 0);
    const std::vector<std::string> holeBoundary = Labels(&hole->Map->Couples);
    outer->Map = new StructureTD::TriangleMap();
    (new Couple(Site(outer, "V0"), Site(outer, "E0")))->Into(&outer->Map->Couples);
    EXPECT_FALSE(TriDel::StitchHole(outer, hole));
    EXPECT_EQ(hole->Map->Triplets.Cardinal(), holeTriplets);
    EXPECT_EQ(Labels(&hole->Map->Couples), holeBoundary);
    EXPECT_EQ(Labels(&outer->Map->Couples), std::vector<std::string>{"V0-E0"});
    EXPECT_TRUE(outer->Map->Triplets.Empty());
}

TEST(StitchHole, ZipperThatCannotCloseReleasesItsSeam) {
    // A "hole" reaching out of the square: the cavity holds its first corner, but the zipper
    // cannot come around it. The stitch fails; nothing may leak or dangle.
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    TContour* hole = AddContour(figure, {{4, 4}, {40, 4}, {40, 6}, {4, 6}}, true);
    figure.PrepareSites();
    TriDel::TriangulateContour(outer);
    TriDel::TriangulateContour(hole);
    EXPECT_FALSE(TriDel::StitchHole(outer, hole));
    EXPECT_TRUE(outer->Map->Couples.Empty());
    EXPECT_TRUE(hole->Map->Couples.Empty());
    EXPECT_TRUE(hole->Map->Triplets.Empty());
    for (const Triplet* t : TripletsOf(&outer->Map->Triplets)) {
        EXPECT_EQ(t->Border, nullptr);
        for (const Triplet* n : {t->Neighbour1, t->Neighbour2, t->Neighbour3}) {
            if (n != nullptr) {
                EXPECT_TRUE(n->Neighbour1 == t || n->Neighbour2 == t || n->Neighbour3 == t);
            }
        }
    }
}

TEST(Triangulate, CountsTheHolesThatFailToStitch) {
    // The square's own hole stitches; the one reaching out of the square leaves the zipper open.
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    TContour* inside = AddContour(figure, {{3, 20}, {8, 20}, {8, 25}, {3, 25}}, true);
    TContour* across = AddContour(figure, {{12, 4}, {60, 4}, {60, 6}, {12, 6}}, true);
    inside->Adjacent = outer;
    across->Adjacent = outer;
    figure.PrepareSites();
    EXPECT_EQ(TriDel::Triangulate(&figure), 1);
}

TEST(Triangulate, HoleWithoutATargetIsLeftAlone) {
    Domain figure;
    TContour* outer = AddContour(figure, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
    TContour* hole = AddContour(figure, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
    figure.PrepareSites();
    EXPECT_EQ(TriDel::Triangulate(&figure), 0);
    EXPECT_EQ(outer->Map->Triplets.Cardinal(), 6);
    EXPECT_EQ(hole->Map->Couples.Cardinal(), 8);
}

}  // namespace
