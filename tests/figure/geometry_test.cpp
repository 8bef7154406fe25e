// Worked cases of the plane geometry: point classification, the linear solver, every empty-disc
// construction on small hand-computed figures, the conflict tests and the swept-region tests.

#include "figure/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace {

using namespace Geometry;
using StructureTD::Point;
using StructureTD::TDisc;

struct Expected {
    double X;
    double Y;
    double R;
};

constexpr double kExact = 1e-12;

void ExpectDisc(TDisc* raw, std::optional<Expected> expected) {
    std::unique_ptr<TDisc> disc(raw);
    if (!expected) {
        if (disc) {
            ADD_FAILURE() << "unexpected disc (" << disc->X << ", " << disc->Y << ") R " << disc->R;
        }
        return;
    }
    ASSERT_NE(disc, nullptr);
    EXPECT_NEAR(disc->X, expected->X, kExact);
    EXPECT_NEAR(disc->Y, expected->Y, kExact);
    EXPECT_NEAR(disc->R, expected->R, kExact);
    EXPECT_FALSE(disc->Unbounded);
}

TEST(ClassifyTest, AgainstTheSegmentFromOriginToTwoZero) {
    const Point a(0, 0);
    const Point b(2, 0);
    const struct {
        double x, y;
        PointPosition position;
    } cases[] = {
        {1, 1, Left},    {1, -1, Right}, {3, 0, Beyond},      {-1, 0, Behind},
        {1, 0, Between}, {0, 0, Origin}, {2, 0, Destination},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "(" << tc.x << ", " << tc.y << ")");
        const Point c(tc.x, tc.y);
        EXPECT_EQ(Classify(&a, &b, &c), tc.position);
    }
    // A segment of zero length: every point is at its origin.
    const Point c(5, 7);
    EXPECT_EQ(Classify(&a, &a, &c), Origin);
}

TEST(SolverTest, SolveLinear2) {
    double x = 7.0;
    double y = 8.0;
    double det = 1.0;
    SolveLinear2(1, 2, 5, 3, -1, 1, x, y, det);
    EXPECT_DOUBLE_EQ(det, -7.0);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 2.0);
    // Below the singularity threshold: det 0 and the unknowns untouched.
    x = 7.0;
    y = 8.0;
    SolveLinear2(1, 2, 5, 1, 2 + 0.9e-5, 1, x, y, det);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(y, 8.0);
    SolveLinear2(1, 2, 5, 1, 2 + 1.1e-5, 1, x, y, det);
    EXPECT_NE(det, 0.0);
}

TEST(SolverTest, Circumcircle) {
    double cx = -1.0;
    double cy = -1.0;
    double r = -1.0;
    Circumcircle(0, 0, 4, 0, 0, 4, cx, cy, r);
    EXPECT_DOUBLE_EQ(cx, 2.0);
    EXPECT_DOUBLE_EQ(cy, 2.0);
    EXPECT_DOUBLE_EQ(r, std::sqrt(8.0));
    cx = cy = -1.0;
    Circumcircle(0, 0, 1, 1, 3, 3, cx, cy, r);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(cx, -1.0);
    EXPECT_EQ(cy, -1.0);
}

TEST(PredicateTest, InSlabAndDirectionsEnclose) {
    const Point a(0, 0);
    const Point b(10, 0);
    const struct {
        double x, y;
        bool inSlab;
    } slab[] = {{5, 3, true},        {0, -4, true},          {10, 9, true},   {-0.9e-6, 1, true},
                {-1.1e-6, 1, false}, {10 + 0.9e-6, 0, true}, {10.1, 0, false}};
    for (const auto& tc : slab) {
        SCOPED_TRACE(testing::Message() << "(" << tc.x << ", " << tc.y << ")");
        EXPECT_EQ(InSlab(&a, &b, tc.x, tc.y), tc.inSlab);
    }

    const Point p0(0, 0), p1(4, 0), p2(4, 4), p3(0, 4);
    EXPECT_TRUE(DirectionsEnclose(&p0, &p1, &p1, &p2, &p2, &p3));
    // Clockwise: only one positive cross product.
    EXPECT_FALSE(DirectionsEnclose(&p2, &p1, &p1, &p0, &p3, &p2));
    // Parallel directions: none.
    EXPECT_FALSE(DirectionsEnclose(&p0, &p1, &p3, &p2, &p0, &p1));
}

TEST(ConstructionTest, DiscThroughPoints) {
    const Point o(0, 0), x(1, 0), y(0, 1), far(3, 0);
    ExpectDisc(DiscThroughPoints(&o, &x, &y), Expected{0.5, 0.5, std::sqrt(0.5)});
    ExpectDisc(DiscThroughPoints(&o, &y, &x), std::nullopt);
    ExpectDisc(DiscThroughPoints(&o, &x, &far), std::nullopt);
    ExpectDisc(DiscThroughPoints(&o, &o, &x), std::nullopt);
}

TEST(ConstructionTest, DiscTangentAtEnd) {
    const Point a(0, 0), b(2, 0), up(2, 2), down(2, -2), left(0, 2), other(1, 1);
    // Tangent at the end point b, which the caller passes as c.
    ExpectDisc(DiscTangentAtEnd(&a, &b, &b, &up), Expected{2, 1, 1});
    ExpectDisc(DiscTangentAtEnd(&a, &b, &b, &down), std::nullopt);
    // Tangent at the start point a, passed as d.
    ExpectDisc(DiscTangentAtEnd(&a, &b, &left, &a), Expected{0, 1, 1});
    // d at the end or c at the start: not this construction.
    ExpectDisc(DiscTangentAtEnd(&a, &b, &up, &b), std::nullopt);
    ExpectDisc(DiscTangentAtEnd(&a, &b, &a, &up), std::nullopt);
    // Equal coordinates are not the same point.
    const Point bCopy(2, 0);
    ExpectDisc(DiscTangentAtEnd(&a, &b, &bCopy, &up), std::nullopt);
    ExpectDisc(DiscTangentAtEnd(&a, &b, &other, &up), std::nullopt);
    // Neither point is an end of the segment; taking d for one would give the circle of centre
    // (1, 3.5) through (1, 1) and (3, 5), which does not touch the segment at all.
    const Point high(3, 5);
    ExpectDisc(DiscTangentAtEnd(&a, &b, &high, &other), std::nullopt);
    // The other point on the line itself.
    const Point onLine(5, 0);
    ExpectDisc(DiscTangentAtEnd(&a, &b, &b, &onLine), std::nullopt);
}

TEST(ConstructionTest, DiscTwoPointsSegment) {
    const Point a(0, 0), b(4, 0);
    const Point c(3, 2), d(1, 2);
    // Parallel: the tangent point is the foot of the perpendicular bisector, (2, 0).
    ExpectDisc(DiscTwoPointsSegment(&a, &b, &c, &d), Expected{2, 1.25, 1.25});

    // The circle of centre (4, 5) and radius 5 touches the x axis at (4, 0) and passes through
    // (7, 1) and (8, 8), in this order counter-clockwise.
    const Point a2(0, 0), b2(10, 0), c2(7, 1), d2(8, 8);
    ExpectDisc(DiscTwoPointsSegment(&a2, &b2, &c2, &d2), Expected{4, 5, 5});
    // Shorter segment: the tangent point (4, 0) falls outside it.
    const Point b3(3, 0);
    ExpectDisc(DiscTwoPointsSegment(&a2, &b3, &c2, &d2), std::nullopt);
    // The points on opposite sides.
    const Point below(7, -1);
    ExpectDisc(DiscTwoPointsSegment(&a2, &b2, &below, &d2), std::nullopt);
}

// A point on the line of the segment makes C, D and the tangent point collinear: the circle
// through them has no centre, so there is no disc (and no disc made from stale coordinates).
TEST(ConstructionTest, DiscTwoPointsSegmentDegenerateCircle) {
    const Point a(0, 0), b(10, 0), onLine(4, 0), d(6, 3);
    ExpectDisc(DiscTwoPointsSegment(&a, &b, &onLine, &d), std::nullopt);
    ExpectDisc(DiscTwoPointsSegment(&a, &b, &d, &onLine), std::nullopt);
}

// C and D on one point in the parallel case: dot(u, v) is 0 and the foot is undefined.
TEST(ConstructionTest, DiscTwoPointsSegmentCoincidentPoints) {
    const Point a(0, 0), b(10, 0), c(4, 3), d(4, 3);
    ExpectDisc(DiscTwoPointsSegment(&a, &b, &c, &d), std::nullopt);
}

// Both points behind the segment: the mirrored disc (2, -1.25) would touch the segment from
// outside the figure.
TEST(ConstructionTest, DiscTwoPointsSegmentBehindTheSegment) {
    const Point a(0, 0), b(4, 0), c(1, -2), d(3, -2);
    ExpectDisc(DiscTwoPointsSegment(&a, &b, &c, &d), std::nullopt);
}

TEST(ConstructionTest, DiscPointTwoSegmentsAtCorners) {
    //  (0,4)+--+(2,4)
    //       |  |
    //       |  +-----+(4,2)
    //       |        |
    //  (0,0)+--------+(4,0)
    const Point p00(0, 0), p40(4, 0), p42(4, 2), p22(2, 2), p24(2, 4), p04(0, 4), p10(1, 0);
    // Convex corner (0, 0): incoming (0, 4) -> (0, 0), outgoing (0, 0) -> (4, 0).
    ExpectDisc(DiscPointTwoSegments(&p00, &p40, &p04, &p00, &p00), Expected{0, 0, 0});
    // Reflex corner (2, 2): incoming (4, 2) -> (2, 2), outgoing (2, 2) -> (2, 4).
    ExpectDisc(DiscPointTwoSegments(&p22, &p24, &p42, &p22, &p22), std::nullopt);
    // Straight corner (1, 0) between (0, 0) -> (1, 0) and (1, 0) -> (4, 0).
    ExpectDisc(DiscPointTwoSegments(&p10, &p40, &p00, &p10, &p10), Expected{1, 0, 0});
}

TEST(ConstructionTest, DiscPointTwoSegmentsInsideAWedge) {
    // The sides y = 0 (to the right) and x = 0 (downwards) of a corner at the origin. Through
    // (2, 4) pass two circles touching both: radius 2 and radius 10; only the second has the
    // point, the bottom contact and the left contact counter-clockwise.
    const Point a(0, 0), b(10, 0), c(0, 10), d(0, 0), p(2, 4);
    ExpectDisc(DiscPointTwoSegments(&a, &b, &c, &d, &p), Expected{10, 10, 10});
    const Point shortB(8, 0);
    ExpectDisc(DiscPointTwoSegments(&a, &shortB, &c, &d, &p), std::nullopt);
    // With the segments swapped the radius-2 circle is the counter-clockwise one.
    ExpectDisc(DiscPointTwoSegments(&c, &d, &a, &b, &p), Expected{2, 2, 2});
}

TEST(ConstructionTest, DiscPointTwoSegmentsPointOnALine) {
    // P is the start of the first segment: the disc touches it there.
    //   first (0, 0) -> (10, 0), second (10, 10) -> (0, 10): a strip of width 10.
    const Point a(0, 0), b(10, 0), c(10, 10), d(0, 10);
    ExpectDisc(DiscPointTwoSegments(&a, &b, &c, &d, &a), Expected{0, 5, 5});
    // A point on the line that is no end point of the segment: nil.
    const Point onLine(5, 0);
    ExpectDisc(DiscPointTwoSegments(&a, &b, &c, &d, &onLine), std::nullopt);
}

TEST(ConstructionTest, DiscPointTwoSegmentsParallelSameDirection) {
    const Point a(0, 0), b(10, 0), c(0, 5), d(10, 5), p(3, 7);
    ExpectDisc(DiscPointTwoSegments(&a, &b, &c, &d, &p), std::nullopt);
}

// A point behind both segments, in the wedge opposite the figure: the circle of centre (-2, -2)
// touches both segments from outside and must not be a disc.
TEST(ConstructionTest, DiscPointTwoSegmentsBehindBothSegments) {
    const Point a(-10, 0), b(-1, 0), c(0, -1), d(0, -10), p(-2, -4);
    ExpectDisc(DiscPointTwoSegments(&a, &b, &c, &d, &p), std::nullopt);
}

// A segment whose two end points coincide has no direction: its unit normal would be 0/0 and
// DiscTangentAtEnd would hand out a disc with a NaN centre.
TEST(ConstructionTest, ZeroLengthSegmentGivesNoDisc) {
    const Point a(3, 3), b(3, 3), c(5, 8), d(1, 6), p(4, 7);
    const Point q0(0, 0), q1(9, 0), q2(9, 9), q3(0, 9);
    ExpectDisc(DiscTangentAtEnd(&a, &b, &b, &c), std::nullopt);
    ExpectDisc(DiscTangentAtEnd(&a, &b, &c, &a), std::nullopt);
    ExpectDisc(DiscTwoPointsSegment(&a, &b, &c, &d), std::nullopt);
    ExpectDisc(DiscPointTwoSegments(&a, &b, &q2, &q3, &p), std::nullopt);
    ExpectDisc(DiscPointTwoSegments(&q0, &q1, &a, &b, &p), std::nullopt);
    ExpectDisc(DiscThreeSegments(&q0, &q1, &q1, &q2, &a, &b), std::nullopt);
    const TDisc disc(5, 5, 2);
    EXPECT_FALSE(SweptVertexEdge(&p, &c, &a, &b, &disc, &disc));
}

TEST(ConstructionTest, DiscThreeSegments) {
    const Point p0(0, 0), p1(4, 0), p2(4, 4), p3(0, 4);
    ExpectDisc(DiscThreeSegments(&p0, &p1, &p1, &p2, &p2, &p3), Expected{2, 2, 2});
    ExpectDisc(DiscThreeSegments(&p1, &p2, &p2, &p3, &p0, &p1), Expected{2, 2, 2});
    // Clockwise order of the same sides.
    ExpectDisc(DiscThreeSegments(&p2, &p3, &p1, &p2, &p0, &p1), std::nullopt);
    // Sides of a triangle (0,0) (12,0) (0,5), inradius 2 at (2, 2).
    const Point t0(0, 0), t1(12, 0), t2(0, 5);
    ExpectDisc(DiscThreeSegments(&t0, &t1, &t1, &t2, &t2, &t0), Expected{2, 2, 2});
    // A short bottom side: the foot (2, 0) of the centre is outside it.
    const Point s0(3, 0);
    ExpectDisc(DiscThreeSegments(&s0, &t1, &t1, &t2, &t2, &t0), std::nullopt);
}

TEST(ConflictTest, PointInDisc) {
    const TDisc disc(0, 0, 5);
    const TDisc zero(1, 1, 0);
    const struct {
        double x, y;
        const TDisc* disc;
        bool inside;
    } cases[] = {
        {3, 4, &disc, false},    // on the circle
        {3, 3.99, &disc, true},  // just inside
        {0, 0, &disc, true},       {6, 0, &disc, false},
        {1.003, 1, &zero, true},    // within 0.003 of the centre of a radius-0 disc
        {1.0032, 1, &zero, false},  // squared distance above 1e-5
        {1, 1, &zero, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "(" << tc.x << ", " << tc.y << ")");
        const Point p(tc.x, tc.y);
        EXPECT_EQ(PointInDisc(&p, tc.disc), tc.inside);
    }
}

TEST(ConflictTest, SegmentInDisc) {
    const TDisc disc(0, 5, 5);
    const struct {
        double ax, ay, bx, by;
        bool inside;
    } cases[] = {
        {-10, 0, 10, 0, false},    // tangent at the foot (0, 0)
        {-10, 1, 10, 1, true},     // crosses
        {3, -1, 10, -1, false},    // foot outside: nearer end (3, -1) at distance sqrt(45)
        {3, 2, 10, -1, true},      // foot outside; end (3, 2) inside
        {0, 0.01, 0, 0.01, true},  // a segment of length 0 inside
        {0, -1, 0, -1, false},     // and outside: measured to its point
        {20, 5, 20, 5.001, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.ax << "," << tc.ay << " " << tc.bx << "," << tc.by);
        const Point a(tc.ax, tc.ay);
        const Point b(tc.bx, tc.by);
        EXPECT_EQ(SegmentInDisc(&a, &b, &disc), tc.inside);
    }
    // Radius 0: only a segment through the centre.
    const TDisc zero(0, 0, 0);
    const Point a(-1, 0), b(1, 0), c(-1, 1), d(1, 1);
    EXPECT_TRUE(SegmentInDisc(&a, &b, &zero));
    EXPECT_FALSE(SegmentInDisc(&c, &d, &zero));
}

TEST(ConflictTest, InTriangle) {
    const Point a(0, 0), b(4, 0), c(0, 4);
    const struct {
        double x, y;
        bool inside;
    } cases[] = {{1, 1, true},  {2, 0, false}, {2, 2, false},
                 {0, 0, false}, {3, 3, false}, {-1, 1, false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "(" << tc.x << ", " << tc.y << ")");
        const Point p(tc.x, tc.y);
        EXPECT_EQ(InTriangle(&a, &b, &c, &p), tc.inside);
        EXPECT_EQ(InTriangle(&a, &c, &b, &p), tc.inside);
    }
}

TEST(SweptTest, SweptVertexEdge) {
    // Feet (2, 0) and (6, 0) of the two centres; the triangle with the vertex (0, 4).
    const Point v(0, 4), a(0, 0), b(10, 0);
    const TDisc disc1(2, 2, 2);
    const TDisc disc2(6, 3, 3);
    const struct {
        double x, y;
        bool inside;
    } cases[] = {{3, 1, true},   {1, 0.5, false}, {4, 0, false},
                 {5, 0.5, true}, {1, 3, true},    {2, 3, false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "(" << tc.x << ", " << tc.y << ")");
        const Point p(tc.x, tc.y);
        EXPECT_EQ(SweptVertexEdge(&p, &v, &a, &b, &disc1, &disc2), tc.inside);
        EXPECT_EQ(SweptVertexEdge(&p, &v, &a, &b, &disc2, &disc1), tc.inside);
    }
}

TEST(SweptTest, SweptEdgeEdge) {
    // A strip between (0, 0) -> (10, 0) and (10, 6) -> (0, 6); centres (2, 3) and (7, 3).
    const Point a(0, 0), b(10, 0), c(10, 6), d(0, 6);
    const TDisc disc1(2, 3, 3);
    const TDisc disc2(7, 3, 3);
    const struct {
        double x, y;
        bool inside;
    } cases[] = {
        {4, 1, true}, {8, 1, false}, {2, 1, true}, {4, -1, false},  // first side
        {4, 5, true}, {1, 5, false}, {7, 5, true}, {4, 7, false},   // second side
        {4, 3, true},                                               // on the centre line
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "(" << tc.x << ", " << tc.y << ")");
        const Point p(tc.x, tc.y);
        EXPECT_EQ(SweptEdgeEdge(&p, &a, &b, &c, &d, &disc1, &disc2), tc.inside);
        EXPECT_EQ(SweptEdgeEdge(&p, &a, &b, &c, &d, &disc2, &disc1), tc.inside);
    }
}

// Distance from (x, y) to the closed segment a b.
double SegmentDistance(const Point& a, const Point& b, double x, double y) {
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    const double t = std::clamp(((x - a.X) * dx + (y - a.Y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(a.X + t * dx - x, a.Y + t * dy - y);
}

// The disc exists and touches each of the segments (distance from its centre = R within 1e-9).
void ExpectTouching(TDisc* raw,
                    std::initializer_list<std::pair<const Point*, const Point*>> sides) {
    std::unique_ptr<TDisc> disc(raw);
    ASSERT_NE(disc, nullptr);
    EXPECT_GT(disc->R, 1.0);
    for (const auto& [a, b] : sides) {
        EXPECT_NEAR(SegmentDistance(*a, *b, disc->X, disc->Y), disc->R, 1e-9)
            << "(" << a->X << ", " << a->Y << ") -> (" << b->X << ", " << b->Y << ")";
    }
}

// Long traced edges meeting at a convex corner that turns by a hair: 1e-5 rad for (990, -1) then
// (1000, -1), 2.5e-7 rad for (-2472, 2141) then (-941, 815). A disc touching both edges near the
// corner touches them r * tan(turn / 2) from it, below any slack of the slab test, and the rows
// of the three-line system that come from the two nearly equal normals are tiny though the
// system is well posed. Both used to give no disc, and the zipper stopped short.
TEST(ConstructionTest, DiscsAtCornersTurningByAHair) {
    // A band 2 to 3 pixels wide: (10, 11) -> (1000, 10) -> (2000, 9) below, (2000, 12) ->
    // (10, 13) above.
    const Point b0(10, 11), b1(1000, 10), b2(2000, 9), t0(2000, 12), t1(10, 13);
    SCOPED_TRACE("band");
    ExpectTouching(DiscThreeSegments(&b0, &b1, &b1, &b2, &t0, &t1),
                   {{&b0, &b1}, {&b1, &b2}, {&t0, &t1}});
    ExpectTouching(DiscThreeSegments(&b1, &b2, &t0, &t1, &b0, &b1),
                   {{&b0, &b1}, {&b1, &b2}, {&t0, &t1}});
    // A corner across the band: the disc through it touching both edges.
    const Point across(1000, 13);
    ExpectTouching(DiscPointTwoSegments(&b0, &b1, &b1, &b2, &across), {{&b0, &b1}, {&b1, &b2}});

    // A diagonal band: the upper side turns by 2.5e-7 rad at (1012, 2360); the lower side
    // (304, 2967) -> (1484, 1945) runs across. The foot on the second edge falls 3e-7 pixels
    // past the corner through rounding: the turn, not the slab test, decides.
    const Point u0(3484, 219), u1(1012, 2360), u2(71, 3175), l0(304, 2967), l1(1484, 1945);
    SCOPED_TRACE("diagonal band");
    ExpectTouching(DiscThreeSegments(&u0, &u1, &u1, &u2, &l0, &l1),
                   {{&u0, &u1}, {&u1, &u2}, {&l0, &l1}});

    // The same edges with the corner turning the other way by the same hair (reflex): no disc
    // touches both segments, only their extensions.
    const Point r0(10, 9), r1(1000, 10), r2(2000, 11), r3(2000, 14), r4(1000, 13);
    SCOPED_TRACE("reflex");
    ExpectDisc(DiscThreeSegments(&r0, &r1, &r1, &r2, &r3, &r4), std::nullopt);
    ExpectDisc(DiscThreeSegments(&r1, &r2, &r3, &r4, &r0, &r1), std::nullopt);
    ExpectDisc(DiscPointTwoSegments(&r0, &r1, &r1, &r2, &r4), std::nullopt);
}

}  // namespace
