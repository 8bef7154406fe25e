// Contours, the domain, sites and the Delaunay elements: ordering of points, orientation, site
// layout and numbering, the consistency checks of a damaged contour, and the unlinking done by
// triplets and maps when they are destroyed. Run under ASan, the destruction tests also prove
// that nothing is left pointing to freed memory and nothing leaks.

#include "figure/structure_td.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "figure/messages.h"

namespace {

using namespace StructureTD;

// Plain coordinates for writing inputs and expected orders. They compare by value only; where the
// tests care which point object sits where, they use the pointers from Cells instead.
struct XY {
    double X;
    double Y;
};

// Collects every message shown while it lives.
class MessageLog {
public:
    // The handler captures this, so the log has to stay where it was constructed: a moved or
    // copied log would leave the handler writing to the old object.
    MessageLog()
        : scope_([this](MessageKind kind, const std::string& text) {
              messages.emplace_back(kind, text);
          }) {}

    // Counts messages whose whole text is equal, not those that merely contain it. A match of
    // another kind than Custom is still counted, but fails the test on the spot.
    int Count(const std::string& text) const {
        int n = 0;
        for (const auto& m : messages) {
            if (m.second == text) {
                EXPECT_EQ(m.first, MessageKind::Custom) << text;
                ++n;
            }
        }
        return n;
    }

    std::vector<std::pair<MessageKind, std::string>> messages;

private:
    // Declared after messages, so it is constructed later and destroyed earlier than the vector
    // its handler appends to.
    ScopedMessageHandler scope_;
};

// The three texts are compared in full by Count, so a change of wording, case or punctuation in
// the messages has to be repeated here.
const std::string kBadElement = "Ошибка: неверный элемент";
const std::string kListNotEmpty = "Ошибка NOT ListElements.empty";
const std::string kSonsNotEmpty = "Ошибка sons<>NIL and NOT empty";

// The caller owns the contour and deletes it. Points enter in the order given, and that order
// decides the orientation and the numbering the tests expect.
TContour* MakeContour(const std::vector<XY>& points) {
    TContour* c = new TContour();
    for (const XY& p : points) c->AddPoint(p.X, p.Y);
    return c;
}

std::vector<XY> Coordinates(const TContour& c) {
    std::vector<XY> out;
    for (Point* p = SIMSET::FirstOf<Point>(&c.Points); p != nullptr; p = SIMSET::SucOf<Point>(p))
        out.push_back({p->X, p->Y});
    return out;
}

// Gives the point objects themselves, to prove that an operation reorders cells rather than
// rebuilding them. The pointers belong to the contour and are dead once it is deleted.
std::vector<Point*> Cells(const TContour& c) {
    std::vector<Point*> out;
    for (Point* p = SIMSET::FirstOf<Point>(&c.Points); p != nullptr; p = SIMSET::SucOf<Point>(p))
        out.push_back(p);
    return out;
}

// The fatal size check leaves only this helper; the calling test goes on. Coordinates are compared
// exactly, which holds because reordering moves points and computes nothing.
void ExpectCoordinates(const TContour& c, const std::vector<XY>& expected) {
    const std::vector<XY> got = Coordinates(c);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].X, expected[i].X) << "point " << i;
        EXPECT_EQ(got[i].Y, expected[i].Y) << "point " << i;
    }
}

// Outer contours counter-clockwise, starting at their lowest point.
const std::vector<XY> kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
const std::vector<XY> kTriangle = {{0, 0}, {4, 0}, {0, 4}};
//  (0,4)+--+(2,4)
//       |  |
//       |  +-----+(4,2)      inner (reflex) corner at (2,2)
//       |        |
//  (0,0)+--------+(4,0)
const std::vector<XY> kL = {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};

// ---- Ordering and orientation ----

struct LowestCase {
    const char* name;
    std::vector<XY> input;
    std::vector<XY> expected;
};

// Lowest means smallest X, then smallest Y. In the second case (0,3) and (0,1) tie on X and (0,1)
// wins, so the ring is entered there and runs on cyclically: (0,1), (3,3), (1,5), (0,3), (2,0).
TEST(ContourTest, StartAtLowestRotatesToTheLowestPoint) {
    const LowestCase cases[] = {
        {"square", {{2, 0}, {2, 2}, {0, 2}, {0, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"equal X, smaller Y wins",
         {{1, 5}, {0, 3}, {2, 0}, {0, 1}, {3, 3}},
         {{0, 1}, {3, 3}, {1, 5}, {0, 3}, {2, 0}}},
        {"already first", {{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}},
    };
    for (const LowestCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        TContour* c = MakeContour(tc.input);
        const std::vector<Point*> before = Cells(*c);
        Point* lowest = c->StartAtLowest();
        ExpectCoordinates(*c, tc.expected);
        EXPECT_EQ(lowest, c->Points.First());
        // Cells are moved, never copied.
        std::vector<Point*> after = Cells(*c);
        EXPECT_EQ(after.size(), before.size());
        // Equal sizes and every old cell found again mean that the list holds the same objects as
        // before, in whatever order.
        for (Point* p : before) EXPECT_NE(std::find(after.begin(), after.end(), p), after.end());
        delete c;
    }
}

// (1,1) occurs at positions 1 and 3. Coordinates cannot tell the two apart, so the check is on the
// cell: the one met first becomes the start.
TEST(ContourTest, StartAtLowestKeepsTheEarliestOfIdenticalLowestPoints) {
    TContour* c = MakeContour({{3, 3}, {1, 1}, {4, 0}, {1, 1}, {2, 5}});
    const std::vector<Point*> cells = Cells(*c);
    EXPECT_EQ(c->StartAtLowest(), cells[1]);
    EXPECT_EQ(c->Points.First(), cells[1]);
    delete c;
}

// False does not mean clockwise: the collinear case has a signed area of 0 and is neither. The
// sliver (0,0), (300,1), (0,1) has twice the area 300 * 1 = 300 and must still be recognised.
TEST(ContourTest, IsCounterClockwise) {
    const struct {
        const char* name;
        std::vector<XY> points;
        bool ccw;
    } cases[] = {
        {"square ccw", kSquare, true},
        {"square cw", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, false},
        {"L ccw", kL, true},
        {"collinear", {{0, 0}, {1, 1}, {3, 3}, {2, 2}}, false},
        {"thin sliver ccw", {{0, 0}, {300, 1}, {0, 1}}, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TContour* c = MakeContour(tc.points);
        EXPECT_EQ(c->IsCounterClockwise(), tc.ccw);
        delete c;
    }
}

// Only the first cell keeps its place, so p0 p1 p2 p3 becomes p0 p3 p2 p1. A second reversal
// restores the exact order, which the property test below also relies on.
TEST(ContourTest, ReverseKeepsTheFirstPointAndMovesCells) {
    TContour* c = MakeContour(kSquare);
    const std::vector<Point*> p = Cells(*c);
    c->Reverse();
    EXPECT_EQ(Cells(*c), (std::vector<Point*>{p[0], p[3], p[2], p[1]}));
    EXPECT_FALSE(c->IsCounterClockwise());
    c->Reverse();
    EXPECT_EQ(Cells(*c), p);
    EXPECT_TRUE(c->IsCounterClockwise());
    delete c;
}

// Random star-shaped polygons, rounded to integers half of the time, entered from a random
// starting point: orientation, lowest point, reversal and reflex flags against direct
// computations on the coordinates.
TEST(ContourPropertyTest, OrderingOrientationAndReflexOnStarPolygons) {
    // Fixed seeds, so a failing polygon can be produced again from the seed and trial in its
    // trace.
    for (std::uint64_t seed : {3u, 11u, 4242u}) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // HasFailure looks at the whole test, so the first bad polygon ends this loop and also
        // keeps later seeds from running, instead of flooding the output.
        for (int trial = 0; trial < 200 && !testing::Test::HasFailure(); ++trial) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " polygon " << trial);
            // The draw adds 0 to 29, giving 3 to 32 corners.
            const int n = 3 + static_cast<int>(unit(rng) * 30);
            const bool integer = unit(rng) < 0.5;
            std::vector<double> angles;
            for (int i = 0; i < n; ++i) angles.push_back(unit(rng) * 2 * std::numbers::pi);
            // Sorting makes the ring go round (150,150), but does not settle its orientation.
            // Corners at 0, 45 and 90 degrees with radii 100, 10 and 100 give a doubled area of
            // about 707 + 707 - 10000, which is negative. That is why the expected orientation is
            // computed below and not assumed.
            std::sort(angles.begin(), angles.end());
            std::vector<XY> ring;
            for (double phi : angles) {
                // Radii from 10 to 140 around 150 keep the coordinates between 10 and 290.
                const double r = 10 + 130 * unit(rng);
                XY p{150 + r * std::cos(phi), 150 + r * std::sin(phi)};
                // Rounding brings in what random doubles hardly produce: equal X values, repeated
                // points and turns of exactly 0.
                if (integer) p = {std::round(p.X), std::round(p.Y)};
                ring.push_back(p);
            }
            const std::size_t start = static_cast<std::size_t>(unit(rng) * n);
            std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(start),
                        ring.end());

            // Twice the signed area by the shoelace sum, positive for a counter-clockwise ring.
            // For the square of side 2 the terms are 0 + 4 + 4 + 0 = 8.
            double area2 = 0;
            std::size_t lowest = 0;
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const XY& p = ring[i];
                const XY& q = ring[(i + 1) % ring.size()];
                area2 += p.X * q.Y - q.X * p.Y;
                const XY& best = ring[lowest];
                // Strict comparisons keep the earliest of identical points, the same choice
                // StartAtLowest has to make.
                if (p.X < best.X || (p.X == best.X && p.Y < best.Y)) lowest = i;
            }
            std::vector<XY> expected(ring);
            std::rotate(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(lowest),
                        expected.end());

            TContour* c = MakeContour(ring);
            const std::vector<Point*> cells = Cells(*c);
            EXPECT_EQ(c->StartAtLowest(), cells[lowest]);
            ExpectCoordinates(*c, expected);
            const std::vector<Point*> rotated = Cells(*c);
            // A ring without area may sum to a tiny value of either sign. Within 1e-9 of zero the
            // answer expected is false, here and again after the reversal.
            EXPECT_EQ(c->IsCounterClockwise(), area2 > 1e-9);

            std::int32_t counter = 0;
            // The contour already starts at its lowest point, so the sites follow the order of
            // expected: corner i is element 2 * i, with the edge leaving it right behind.
            c->BuildSites(counter);
            std::vector<bool> reflex;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                // Adding the size before subtracting 1 keeps the unsigned index from wrapping at
                // corner 0.
                const XY& prev = expected[(i + expected.size() - 1) % expected.size()];
                const XY& p = expected[i];
                const XY& next = expected[(i + 1) % expected.size()];
                // Cross product of the side arriving at p and the side leaving it; negative is a
                // right turn. At (2,2) of the L, between (4,2) and (2,4), it is (-2) * 2 - 0 * 0 =
                // -4, hence reflex.
                const double turn =
                    (p.X - prev.X) * (next.Y - p.Y) - (p.Y - prev.Y) * (next.X - p.X);
                const bool isReflex = static_cast<Vertex*>(c->Elements[2 * i])->Reflex;
                // No tolerance here: the smallest right turn counts as reflex and a turn of
                // exactly 0 does not.
                EXPECT_EQ(isReflex, turn < 0) << "corner " << i;
                reflex.push_back(isReflex);
            }

            // Reversed, the polygon runs the other way round, every turning corner flips and the
            // first point stays first.
            c->Reverse();
            EXPECT_EQ(c->Points.First(), cells[lowest]);
            EXPECT_EQ(c->IsCounterClockwise(), area2 < -1e-9);
            // The flags belong to the sites, so they have to be rebuilt after the reversal. The
            // numbers run on from the first call, which does not matter as sites are read by
            // position.
            c->BuildSites(counter);
            const std::size_t m = expected.size();
            for (std::size_t j = 0; j < m; ++j) {
                // With m = 4 the reversed corners 0, 1, 2, 3 are the original 0, 3, 2, 1; the
                // modulo brings j = 0 back to 0.
                const std::size_t i = (m - j) % m;  // the original index of reversed corner j
                const XY& p = expected[i];
                const XY& prev = expected[(i + 1) % m];
                const XY& next = expected[(i + m - 1) % m];
                const double turn =
                    (p.X - prev.X) * (next.Y - p.Y) - (p.Y - prev.Y) * (next.X - p.X);
                const bool isReflex = static_cast<Vertex*>(c->Elements[2 * j])->Reflex;
                // A straight corner is not reflex in either direction, so only real turns can be
                // required to flip.
                if (turn != 0) {
                    EXPECT_NE(isReflex, reflex[i]) << "corner " << i;
                }
            }
            c->Reverse();
            EXPECT_EQ(Cells(*c), rotated);
            delete c;
        }
    }
}

// ---- Sites ----

TEST(ContourTest, BuildSitesLayoutAndNumbering) {
    MessageLog log;
    // Start elsewhere than at the lowest point: BuildSites rotates first.
    TContour* c = MakeContour({{4, 2}, {2, 2}, {2, 4}, {0, 4}, {0, 0}, {4, 0}});
    // Starting at 10 keeps a site's number apart from its index, so a mix-up of the two would
    // show.
    std::int32_t counter = 10;
    c->BuildSites(counter);
    const int n = 6;
    EXPECT_EQ(counter, 10 + 2 * n);
    EXPECT_EQ(c->ElementCount, 2 * n);
    ASSERT_EQ(c->Elements.size(), static_cast<std::size_t>(2 * n));
    EXPECT_EQ(c->ListElements.Cardinal(), 2 * n);
    // The input begins at (4,2); after the rotation it is the L as listed in kL, starting at
    // (0,0).
    ExpectCoordinates(*c, kL);

    const std::vector<Point*> points = Cells(*c);
    Element* listed = SIMSET::FirstOf<Element>(&c->ListElements);
    for (int i = 0; i < 2 * n; ++i) {
        SCOPED_TRACE(i);
        Element* site = c->Elements[static_cast<std::size_t>(i)];
        // The list is walked in step with the vector: both must hold the same sites in the same
        // order.
        EXPECT_EQ(site, listed);
        listed = SIMSET::SucOf<Element>(listed);
        EXPECT_EQ(site->Number, 10 + i);
        EXPECT_EQ(site->Contour, c);
        // Two sites per point, a vertex and then the edge leaving it. Site 6 is the corner at
        // point 3, site 7 the edge from point 3 to point 4.
        const Point* p = points[static_cast<std::size_t>(i / 2)];
        if (i % 2 == 0) {
            // Fatal, because the downcast in the next step is only valid for a vertex.
            ASSERT_TRUE(IsVertex(site));
            EXPECT_EQ(static_cast<Vertex*>(site)->Corner, p);
        } else {
            ASSERT_FALSE(IsVertex(site));
            const Edge* e = static_cast<Edge*>(site);
            EXPECT_EQ(e->StartPoint, p);
            // The modulo closes the ring: site 11 runs from point 5 back to point 0.
            EXPECT_EQ(e->EndPoint, points[static_cast<std::size_t>((i / 2 + 1) % n)]);
        }
    }
    EXPECT_EQ(c->FirstElement, c->Elements[0]);
    // The range the readers of every site's number take instead of the sites.
    EXPECT_EQ(c->FirstNumber, 10);
    EXPECT_EQ(c->NumberedSites, 2 * n);
    // Forgetting the numbers makes the count differ from ElementCount, so the range no longer
    // passes for one that covers all sites. The sites themselves stay usable, as the two checks
    // after it show.
    c->ForgetNumbers();
    EXPECT_NE(c->NumberedSites, c->ElementCount);
    EXPECT_EQ(static_cast<Vertex*>(c->FirstElement)->Corner->X, 0.0);
    EXPECT_EQ(static_cast<Vertex*>(c->FirstElement)->Corner->Y, 0.0);
    delete c;
    EXPECT_TRUE(log.messages.empty());
}

// Four points give 8 sites per run. The counter goes 0, 8, 16, the list holds 8 and not 16, and
// the first surviving site carries number 8.
TEST(ContourTest, SecondBuildSitesReplacesTheOldSites) {
    MessageLog log;
    TContour* c = MakeContour(kSquare);
    std::int32_t counter = 0;
    c->BuildSites(counter);
    c->BuildSites(counter);
    EXPECT_EQ(counter, 16);
    EXPECT_EQ(c->ListElements.Cardinal(), 8);
    EXPECT_EQ(c->Elements[0]->Number, 8);
    EXPECT_EQ(c->FirstNumber, 8);
    EXPECT_EQ(c->NumberedSites, 8);
    EXPECT_EQ(c->FirstElement, c->Elements[0]);
    delete c;
    EXPECT_TRUE(log.messages.empty());
}

TEST(ContourTest, ReflexCorners) {
    // Zero turns are covered by the straight corner: at (1,0), between (0,0) and (2,0), the cross
    // product is 0 and the corner counts as convex.
    const struct {
        const char* name;
        std::vector<XY> points;
        bool reverse;
        std::vector<bool> reflex;  // per point, in the contour's final order
    } cases[] = {
        {"triangle", kTriangle, false, {false, false, false}},
        {"L outer", kL, false, {false, false, false, true, false, false}},
        // Reversed: (0,0) (0,4) (2,4) (2,2) (4,2) (4,0); only (2,2) is convex for the hole.
        {"L hole", kL, true, {true, true, true, false, true, true}},
        {"straight corner", {{0, 0}, {1, 0}, {2, 0}, {2, 2}}, false, {false, false, false, false}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TContour* c = MakeContour(tc.points);
        // Reversal has to come before BuildSites, because the reflex flags are read from the sites
        // and follow the order of points at the time of building.
        if (tc.reverse) c->Reverse();
        std::int32_t counter = 0;
        c->BuildSites(counter);
        for (std::size_t i = 0; i < tc.reflex.size(); ++i) {
            SCOPED_TRACE(i);
            const Vertex* v = static_cast<Vertex*>(c->Elements[2 * i]);
            EXPECT_EQ(v->Reflex, tc.reflex[i]);
        }
        delete c;
    }
}

// With two points, both neighbours of a corner are the other point. The sides run out and back, so
// their cross product is 0 and would say convex; such a spike has to count as reflex all the same.
TEST(SiteTest, ReflexWhenBothNeighboursAreOnePoint) {
    TContour* c = MakeContour({{0, 0}, {1, 0}});
    std::int32_t counter = 0;
    c->BuildSites(counter);
    EXPECT_TRUE(static_cast<Vertex*>(c->Elements[0])->Reflex);
    EXPECT_TRUE(static_cast<Vertex*>(c->Elements[2])->Reflex);
    delete c;
}

TEST(SiteTest, InZone) {
    TContour* c = MakeContour({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    std::int32_t counter = 0;
    c->BuildSites(counter);
    const Vertex* origin = static_cast<Vertex*>(c->Elements[0]);
    const Vertex* far = static_cast<Vertex*>(c->Elements[4]);  // (4, 4)
    // A disc is in a corner's zone when its centre lies behind both sides leaving the corner. From
    // the origin, (-1,-1) gives -4 against (4,0) and against (0,4), so it is in; (1,-1) gives +4
    // against (4,0), so it is out. The slack cases give 0.9e-4 and 1.1e-4 against (4,0), which
    // puts the limit between them. Radius 0 is accepted wherever the centre is.
    const struct {
        const char* name;
        const Vertex* v;
        TDisc disc;
        bool inZone;
    } cases[] = {
        {"radius 0 at the corner", origin, TDisc(0, 0, 0), true},
        {"radius 0 anywhere", far, TDisc(-7, 3, 0), true},
        {"outside the corner", origin, TDisc(-1, -1, 1.5), true},
        {"inside the figure", origin, TDisc(2, 2, 2.9), false},
        {"beyond one edge only", origin, TDisc(1, -1, 1.5), false},
        {"perpendicular to an edge", origin, TDisc(0, -2, 2), true},
        {"just within the slack", origin, TDisc(0.9e-4 / 4, -1, 1), true},
        {"just beyond the slack", origin, TDisc(1.1e-4 / 4, -1, 1), false},
        {"opposite corner outside", far, TDisc(5, 5, 1.5), true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(tc.v->InZone(&tc.disc), tc.inZone);
    }
    delete c;
}

// Long sides turning left by about 1e-8: a centre on the inner bisector has dot products of
// about 5e-5, within the slack, yet the disc crosses an edge; only radius 0 touches the corner.
TEST(SiteTest, InZoneRefusesInsideANearlyStraightConvexCorner) {
    // The sides at (10000,1) are (10000,1) and (9999,1). Their cross product is 10000 - 9999 = 1,
    // which over lengths of about 1e4 each is a left turn of about 1e-8.
    TContour* c = MakeContour({{0, 0}, {10000, 1}, {19999, 2}, {0, 10}});
    std::int32_t counter = 0;
    c->BuildSites(counter);
    const Vertex* corner = static_cast<Vertex*>(c->Elements[2]);  // (10000, 1)
    // The case rests on a convex corner; if the tiny turn were lost and the corner marked reflex,
    // the checks below would test something else.
    ASSERT_FALSE(corner->Reflex);
    const double inLength = std::hypot(10000.0, 1.0);
    const double outLength = std::hypot(9999.0, 1.0);
    // The sum of the two unit directions runs along the nearly straight line. Turned left, (-by,
    // bx) points into the figure; turned right, (by, -bx) points out of it.
    const double bx = 10000.0 / inLength + 9999.0 / outLength;
    const double by = 1.0 / inLength + 1.0 / outLength;
    // Dividing by b puts the centre exactly one radius from the corner, so both discs pass through
    // it.
    const double b = std::hypot(bx, by);
    const TDisc inside(10000.0 - by / b, 1.0 + bx / b, 1.0);
    EXPECT_FALSE(corner->InZone(&inside));
    const TDisc outside(10000.0 + by / b, 1.0 - bx / b, 1.0);
    EXPECT_TRUE(corner->InZone(&outside));  // outside the figure, in the corner's own zone
    const TDisc atCorner(10000.0, 1.0, 0.0);
    EXPECT_TRUE(corner->InZone(&atCorner));
    delete c;
}

// Descending follows the order used for the lowest point: X decides and Y counts only when X is
// equal. So (4,0) to (3,9) descends although Y rises, and an edge of no length does not.
TEST(SiteTest, Descending) {
    const struct {
        XY a, b;
        bool descending;
    } cases[] = {
        {{3, 1}, {3, 0}, true}, {{3, 0}, {3, 1}, false}, {{3, 3}, {3, 3}, false},
        {{4, 0}, {3, 9}, true}, {{2, 9}, {3, 0}, false},
    };
    for (const auto& tc : cases) {
        Point a(tc.a.X, tc.a.Y);
        Point b(tc.b.X, tc.b.Y);
        Edge e(&a, &b);
        SCOPED_TRACE(testing::Message()
                     << tc.a.X << "," << tc.a.Y << " -> " << tc.b.X << "," << tc.b.Y);
        EXPECT_EQ(e.Descending(), tc.descending);
    }
}

TEST(SiteTest, DiscsAndCouples) {
    // Returned on the heap and owned by the caller. The radius is stored as given, so R alone does
    // not show that the disc is unbounded.
    TDisc* unbounded = TDisc::CreateUnbounded(1, 2, 3);
    EXPECT_TRUE(unbounded->Unbounded);
    EXPECT_EQ(unbounded->R, 3.0);
    EXPECT_FALSE(TDisc(1, 2, 3).Unbounded);
    delete unbounded;

    Point p(0, 0);
    Point q(1, 0);
    Vertex a(&p);
    Vertex b(&q);
    Couple ab(&a, &b);
    Couple ba(&b, &a);
    // Same sites in the same direction as ab: a twin needs them the other way round.
    Couple ab2(&a, &b);
    EXPECT_TRUE(ab.IsTwin(&ba));
    EXPECT_TRUE(ba.IsTwin(&ab));
    EXPECT_FALSE(ab.IsTwin(&ab2));
    EXPECT_FALSE(ab.IsTwin(nullptr));
    // IsTwin only compares. After the calls above, the links are still null.
    EXPECT_EQ(ab.Neighbour, nullptr);
    EXPECT_EQ(ab.Twin, nullptr);
}

// ---- Triplets and maps ----

// Three sites on free points; the triplets refer to them only.
struct Sites {
    // Points come before the vertices that refer to them, so they are constructed first and
    // destroyed last.
    Point pa{0, 0}, pb{1, 0}, pc{0, 1}, pd{5, 5};
    Vertex a{&pa}, b{&pb}, c{&pc}, foreign{&pd};
};

TEST(TripletTest, Lookups) {
    Sites s;
    // Sites are cyclic, a to b to c to a. Neighbour2 is the slot of a, Neighbour3 of b and
    // Neighbour1 of c, and SharedEnd gives the site after the slot's own: b for Neighbour2, a for
    // Neighbour1. A site that is not in the triplet gets the first site from NextSite and no slot
    // at all.
    Triplet t(&s.a, &s.b, &s.c, TDisc(0, 0, 0));
    Triplet other(&s.b, &s.a, &s.foreign, TDisc(0, 0, 0));
    EXPECT_EQ(t.NextSite(&s.a), &s.b);
    EXPECT_EQ(t.NextSite(&s.b), &s.c);
    EXPECT_EQ(t.NextSite(&s.c), &s.a);
    EXPECT_EQ(t.NextSite(&s.foreign), &s.a);

    t.SetNeighbourAt(&s.a, &other);
    EXPECT_EQ(t.Neighbour2, &other);
    EXPECT_EQ(t.NeighbourAt(&s.a), &other);
    EXPECT_EQ(t.SharedEnd(&other), &s.b);
    t.SetNeighbourAt(&s.foreign, &other);
    EXPECT_EQ(t.NeighbourAt(&s.foreign), nullptr);
    EXPECT_EQ(t.Neighbour1, nullptr);
    EXPECT_EQ(t.Neighbour3, nullptr);

    // From here all three slots are filled with the same triplet, one after the other, so that the
    // order in which SharedEnd tests them becomes visible.
    t.SetNeighbourAt(&s.b, &other);
    EXPECT_EQ(t.Neighbour3, &other);
    t.SetNeighbourAt(&s.c, &other);
    EXPECT_EQ(t.Neighbour1, &other);
    EXPECT_EQ(t.NeighbourAt(&s.c), &other);
    // Tested in the order Neighbour1, Neighbour2, Neighbour3.
    EXPECT_EQ(t.SharedEnd(&other), &s.a);
    EXPECT_EQ(t.SharedEnd(&t), nullptr);
    EXPECT_EQ(t.SharedEnd(nullptr), nullptr);

    // Sides are directed: a to b is one, b to a is not.
    const struct {
        const Element *x, *y;
        bool side;
    } sides[] = {{&s.a, &s.b, true},       {&s.b, &s.c, true},  {&s.c, &s.a, true},
                 {&s.b, &s.a, false},      {&s.a, &s.c, false}, {&s.a, &s.a, false},
                 {&s.a, &s.foreign, false}};
    for (const auto& side : sides) EXPECT_EQ(t.HasSide(side.x, side.y), side.side);
    // The links were one-sided; drop them before other goes.
    t.Neighbour1 = t.Neighbour2 = t.Neighbour3 = nullptr;
}

TEST(TripletTest, DetachClearsTheFirstLinkOnBothSides) {
    Sites s;
    Triplet t(&s.a, &s.b, &s.c, TDisc(0, 0, 0));
    Triplet u(&s.b, &s.a, &s.foreign, TDisc(0, 0, 0));
    // Two slots point to u, so the test can tell clearing the first match from clearing every
    // match.
    t.Neighbour2 = &u;
    t.Neighbour3 = &u;
    u.Neighbour1 = &t;
    t.Detach(&u);
    EXPECT_EQ(u.Neighbour1, nullptr);
    EXPECT_EQ(t.Neighbour2, nullptr);
    EXPECT_EQ(t.Neighbour3, &u);
    t.Detach(nullptr);
    EXPECT_EQ(t.Neighbour3, &u);
    // u is destroyed before t and has no link back by which it could clear this slot. Left alone,
    // the slot would point to a dead triplet when the destructor of t runs.
    t.Neighbour3 = nullptr;
}

TEST(TripletTest, DestructorUnlinksNeighbours) {
    Sites s;
    Triplet* left = new Triplet(&s.c, &s.a, &s.foreign, TDisc(0, 0, 0));
    Triplet* right = new Triplet(&s.b, &s.a, &s.foreign, TDisc(0, 0, 0));
    Triplet* t = new Triplet(&s.a, &s.b, &s.c, TDisc(0.5, 0.5, 0.7));
    SIMSET::Head list;
    t->Into(&list);
    t->Neighbour2 = right;
    // The back link sits in another slot than the forward one, so the destructor has to look for
    // itself among the neighbour's slots and not clear the slot of the same number.
    right->Neighbour3 = t;
    t->Neighbour1 = left;
    left->Neighbour1 = t;
    delete t;
    EXPECT_EQ(right->Neighbour3, nullptr);
    EXPECT_EQ(left->Neighbour1, nullptr);
    EXPECT_TRUE(list.Empty());
    // Deleting the neighbours last is part of the test: a link left over would lead their
    // destructors into freed memory.
    delete left;
    delete right;
}

// Records the order in which a map destroys its triplets and couples.
std::vector<std::string>* destructionLog = nullptr;

class LoggedTriplet : public Triplet {
public:
    using Triplet::Triplet;
    // The pointer is used without a check, so it must refer to a living vector whenever such an
    // object dies. The entry appears only if the map's deletion reaches the derived destructor.
    ~LoggedTriplet() override { destructionLog->push_back("triplet"); }
};

class LoggedCouple : public Couple {
public:
    using Couple::Couple;
    ~LoggedCouple() override { destructionLog->push_back("couple"); }
};

TEST(TriangleMapTest, DestroysTripletsThenCouples) {
    std::vector<std::string> log;
    destructionLog = &log;
    Sites s;
    SIMSET::Head maps;
    TriangleMap* map = new TriangleMap();
    map->Into(&maps);
    // Couples first in the map so that the order of destruction is not the order of creation.
    (new LoggedCouple(&s.a, &s.b))->Into(&map->Couples);
    (new LoggedCouple(&s.b, &s.c))->Into(&map->Couples);
    Triplet* t1 = new LoggedTriplet(&s.a, &s.b, &s.c, TDisc(0, 0, 1));
    Triplet* t2 = new LoggedTriplet(&s.b, &s.a, &s.foreign, TDisc(1, 1, 1));
    t1->Into(&map->Triplets);
    t2->Into(&map->Triplets);
    t1->Neighbour2 = t2;
    t2->Neighbour2 = t1;
    // The couple refers to a triplet that is destroyed before it, so its destructor must not
    // follow this link.
    SIMSET::FirstOf<Couple>(&map->Couples)->Neighbour = t1;
    delete map;
    destructionLog = nullptr;
    // The entries name the kind only. The order of the two triplets, or of the two couples,
    // between themselves is not checked.
    EXPECT_EQ(log, (std::vector<std::string>{"triplet", "triplet", "couple", "couple"}));
    EXPECT_TRUE(maps.Empty());
}

// ---- Destruction of a damaged contour ----

TEST(ContourDestructionTest, NonEmptySonsShowsOneMessageAndUnlinksThem) {
    MessageLog log;
    SIMSET::Head owner;
    TContour* c = MakeContour(kSquare);
    c->Into(&owner);
    TContour* son1 = MakeContour(kTriangle);
    TContour* son2 = MakeContour(kTriangle);
    // The head passes to the contour, which frees it; the sons inside it do not.
    c->sons = new SIMSET::Head();
    son1->Into(c->sons);
    son2->Into(c->sons);
    std::int32_t counter = 0;
    c->BuildSites(counter);
    delete c;
    // One message for the whole list although it holds two sons.
    EXPECT_EQ(log.Count(kSonsNotEmpty), 1);
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(owner.Empty());
    // The sons survive, in no list.
    EXPECT_FALSE(son1->InList());
    EXPECT_FALSE(son2->InList());
    // The contour only unlinked the sons, so the test still has to free them.
    delete son1;
    delete son2;
    EXPECT_EQ(log.messages.size(), 1u);
}

TEST(ContourDestructionTest, EmptySonsHeadShowsNothing) {
    MessageLog log;
    TContour* c = MakeContour(kSquare);
    // A head exists but holds nothing: the message depends on the sons in it, not on the pointer.
    c->sons = new SIMSET::Head();
    delete c;
    EXPECT_TRUE(log.messages.empty());
}

TEST(ContourDestructionTest, EntryThatIsNoSiteIsReportedPerEntry) {
    MessageLog log;
    TContour* c = MakeContour(kSquare);
    std::int32_t counter = 0;
    c->BuildSites(counter);
    // One edge and one vertex are removed. With two messages in total expected, a deleted site
    // must also have left ListElements, or the message about leftovers would come on top.
    delete c->Elements[1];
    // Cleared so that the contour meets an entry that is no site, and not a pointer to freed
    // memory.
    c->Elements[1] = nullptr;
    delete c->Elements[6];
    c->Elements[6] = nullptr;
    delete c;
    EXPECT_EQ(log.Count(kBadElement), 2);
    EXPECT_EQ(log.messages.size(), 2u);
}

TEST(ContourDestructionTest, LeftoverListElementsAreReportedAndUnlinked) {
    MessageLog log;
    TContour* c = MakeContour(kSquare);
    std::int32_t counter = 0;
    c->BuildSites(counter);
    Point stray(9, 9);
    Vertex* extra = new Vertex(&stray);
    // In the list but not in Elements, so destroying the contour's own sites does not remove it.
    extra->Into(&c->ListElements);
    delete c;
    EXPECT_EQ(log.Count(kListNotEmpty), 1);
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_FALSE(extra->InList());
    // Reported and unlinked, but not freed by the contour; freeing it stays with whoever inserted
    // it.
    delete extra;
}

TEST(ContourDestructionTest, MapIsDestroyed) {
    // Declared first so that the sites outlive the contour; the triplet and the couple only refer
    // to them.
    Sites s;
    TContour* c = MakeContour(kSquare);
    // The contour takes over the map together with everything put into it.
    c->Map = new TriangleMap();
    Triplet* t = new Triplet(&s.a, &s.b, &s.c, TDisc(0, 0, 1));
    t->Into(&c->Map->Triplets);
    (new Couple(&s.a, &s.b))->Into(&c->Map->Couples);
    delete c;  // LeakSanitizer reports the map, triplet, disc or couple if any survives.
}

// ---- Domain ----

TEST(DomainTest, PrepareSitesNumbersOverAllContours) {
    Domain* d = new Domain();
    // The domain keeps the contours in the order of creation and owns them, so the test deletes
    // only the domain.
    TContour* first = d->NewContour();
    TContour* second = d->NewContour();
    EXPECT_EQ(d->Contours.First(), first);
    EXPECT_EQ(d->Contours.Last(), second);
    for (const XY& p : kSquare) first->AddPoint(p.X, p.Y);
    for (const XY& p : kTriangle) second->AddPoint(p.X, p.Y);
    // One counter runs through the contours: four points take the numbers 0 to 7, the next three
    // take 8 to 13.
    d->PrepareSites();
    EXPECT_EQ(first->Elements.front()->Number, 0);
    EXPECT_EQ(first->Elements.back()->Number, 7);
    EXPECT_EQ(second->Elements.front()->Number, 8);
    EXPECT_EQ(second->Elements.back()->Number, 13);
    EXPECT_EQ(second->FirstNumber, 8);
    EXPECT_EQ(second->NumberedSites, second->ElementCount);
    // Again from 0: the counter belongs to one run.
    d->PrepareSites();
    // A counter carried over from the first run would give 14 + 8 = 22 here.
    EXPECT_EQ(second->Elements.front()->Number, 8);
    // PrepareSites leaves this flag down, so it does not tell whether the sites exist.
    EXPECT_FALSE(d->SitesBuilt);
    delete d;
}

}  // namespace
