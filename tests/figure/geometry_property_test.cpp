// Properties of the empty-disc constructions over many generated inputs (fixed seeds, printed on
// failure), on traced-like integer coordinates 0..300 and on random doubles:
// - every disc a construction returns is finite, touches each of its sites and lies on the
//   figure side of each segment site, and none of its own sites enters it;
// - planted discs (sites placed on a known circle in counter-clockwise order) are recovered;
// - against an independent reference that solves each tangency problem directly, a construction
//   returns a disc exactly when one exists with its contacts in counter-clockwise order and its
//   tangent points inside the segments; the reasons for nil are tallied, and each must occur.
// Inputs whose answer hangs on a tolerance (a point within 1e-4 of a line, a contact near a
// segment end, nearly collinear contacts) are left to the reference as "unclear" and skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "figure/geometry.h"

namespace {

using namespace Geometry;
using StructureTD::Point;
using StructureTD::TDisc;

constexpr double kSize = 300.0;
// Contact tolerance: 1e-6 of the figure's size.
constexpr double kTouch = 1e-6 * kSize;
// Distance from a decision boundary (pixel units) below which the reference calls an input
// unclear: ten times the constructions' slack, so that no tolerance decides a compared case.
constexpr double kMargin = 1e-4;
// The same for the sine of the angle between two contacts seen from a third.
constexpr double kMarginSine = 1e-6;
// Discs larger than this come from nearly degenerate inputs; their own sites are not required
// to stay out of them against the 1e-5 slack of the conflict tests.
constexpr double kConflictRadius = 10 * kSize;

const std::uint64_t kSeeds[] = {1, 7, 2024, 31337};
constexpr int kTrials = 1500;

// ---- Independent vector arithmetic ----

struct V2 {
    double x;
    double y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(double k, V2 a) { return {k * a.x, k * a.y}; }
double Cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
double Len(V2 a) { return std::sqrt(Dot(a, a)); }
V2 Of(const Point& p) { return {p.X, p.Y}; }
V2 LeftNormal(V2 d) { return (1.0 / Len(d)) * V2{-d.y, d.x}; }
// Positive on the left of a -> b (the figure side).
double SignedDistance(V2 a, V2 b, V2 p) { return Cross(b - a, p - a) / Len(b - a); }
// Position of the foot of p along a -> b, in pixels from a.
double Along(V2 a, V2 b, V2 p) { return Dot(p - a, b - a) / Len(b - a); }
double DistanceToSegment(V2 a, V2 b, V2 p) {
    const double t = std::clamp(Dot(p - a, b - a) / Dot(b - a, b - a), 0.0, 1.0);
    return Len(p - (a + t * (b - a)));
}
// Sine of the turn p -> q -> r seen from p; positive counter-clockwise.
double TurnSine(V2 p, V2 q, V2 r) { return Cross(q - p, r - p) / (Len(q - p) * Len(r - p)); }

struct Circle {
    V2 centre;
    double r;
};

struct Segment {
    const Point* a;
    const Point* b;
};

std::string Describe(std::initializer_list<const Point*> points) {
    std::ostringstream out;
    out.precision(17);
    for (const Point* p : points) out << "(" << p->X << ", " << p->Y << ") ";
    return out.str();
}

// ---- Checks on a returned disc ----

void ExpectTouches(const TDisc& disc, std::initializer_list<const Point*> points,
                   std::initializer_list<Segment> segments) {
    ASSERT_TRUE(std::isfinite(disc.X) && std::isfinite(disc.Y) && std::isfinite(disc.R))
        << disc.X << " " << disc.Y << " " << disc.R;
    ASSERT_GE(disc.R, 0.0);
    const V2 o{disc.X, disc.Y};
    for (const Point* p : points) EXPECT_NEAR(Len(Of(*p) - o), disc.R, kTouch) << "point site";
    for (const Segment& s : segments) {
        EXPECT_NEAR(DistanceToSegment(Of(*s.a), Of(*s.b), o), disc.R, kTouch) << "segment site";
        // Touching from the left: the signed distance to the line is +R.
        EXPECT_NEAR(SignedDistance(Of(*s.a), Of(*s.b), o), disc.R, kTouch) << "figure side";
    }
    if (disc.R > 0.0 && disc.R < kConflictRadius) {
        for (const Point* p : points) EXPECT_FALSE(PointInDisc(p, &disc)) << "own point inside";
        for (const Segment& s : segments)
            EXPECT_FALSE(SegmentInDisc(s.a, s.b, &disc)) << "own segment inside";
    }
}

void ExpectCircle(const TDisc* disc, const Circle& expected) {
    ASSERT_NE(disc, nullptr) << "expected (" << expected.centre.x << ", " << expected.centre.y
                             << ") R " << expected.r;
    const double tol = 1e-6 * std::max(kSize, expected.r);
    EXPECT_NEAR(disc->X, expected.centre.x, tol);
    EXPECT_NEAR(disc->Y, expected.centre.y, tol);
    EXPECT_NEAR(disc->R, expected.r, tol);
}

// ---- Reference solutions ----

struct Verdict {
    bool unclear = false;
    std::vector<Circle> valid;
    std::string reason;  // why there is no valid disc, when valid is empty
};

// A contact at distance `along` from the start of a segment of length `length`.
bool InsideSegment(Verdict& v, double along, double length) {
    if (std::fabs(along) < kMargin || std::fabs(along - length) < kMargin) v.unclear = true;
    return along > 0 && along < length;
}

bool CounterClockwise(Verdict& v, V2 p, V2 q, V2 r) {
    const double sine = TurnSine(p, q, r);
    if (std::fabs(sine) < kMarginSine) v.unclear = true;
    return sine > 0;
}

// Real roots of qa s^2 + qb s + qc = 0 (linear when qa vanishes).
std::vector<double> Roots(double qa, double qb, double qc) {
    if (std::fabs(qa) < 1e-12) {
        if (std::fabs(qb) < 1e-12) return {};
        return {-qc / qb};
    }
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return {};
    const double root = std::sqrt(disc);
    return {(-qb + root) / (2 * qa), (-qb - root) / (2 * qa)};
}

// Circles through c and d touching the segment a -> b from the left, with the contact, c and d
// counter-clockwise. The centre runs along the perpendicular bisector of cd.
Verdict ReferenceTwoPointsSegment(V2 a, V2 b, V2 c, V2 d) {
    Verdict v;
    const double dc = SignedDistance(a, b, c);
    const double dd = SignedDistance(a, b, d);
    if (std::fabs(dc) < kMargin || std::fabs(dd) < kMargin || Len(d - c) < kMargin) {
        v.unclear = true;
        return v;
    }
    if (dc < 0 || dd < 0) {
        v.reason = "point on the wrong side";
        return v;
    }
    const V2 n = LeftNormal(b - a);
    const V2 m = LeftNormal(d - c);
    const V2 mid = 0.5 * (c + d);
    const double half = Len(d - c) / 2;
    const double dm = SignedDistance(a, b, mid);
    const double beta = Dot(n, m);
    // (dm + s beta)^2 = half^2 + s^2 with dm + s beta = radius > 0.
    for (double s : Roots(beta * beta - 1, 2 * dm * beta, dm * dm - half * half)) {
        const V2 o = mid + s * m;
        const double r = dm + s * beta;
        if (std::fabs(r) < kMargin) v.unclear = true;
        if (r <= 0) continue;
        const V2 t = o - r * n;
        const bool inside = InsideSegment(v, Along(a, b, t), Len(b - a));
        const bool ccw = CounterClockwise(v, t, c, d);
        // Of the two circles at most one has its contacts counter-clockwise; its tangent
        // points decide.
        if (inside && ccw) {
            v.valid.push_back({o, r});
        } else if (ccw) {
            v.reason = "tangent point outside the segment";
        } else if (v.reason.empty()) {
            v.reason = "contacts clockwise";
        }
    }
    if (v.valid.empty() && v.reason.empty()) v.reason = "no tangent circle";
    return v;
}

// Circles through p touching both segments from the left, contacts p, ab, cd counter-clockwise.
// The centre runs along the line of equal signed distance from the two lines.
Verdict ReferencePointTwoSegments(V2 a, V2 b, V2 c, V2 d, V2 p) {
    Verdict v;
    const double d1 = SignedDistance(a, b, p);
    const double d2 = SignedDistance(c, d, p);
    if (std::fabs(d1) < kMargin || std::fabs(d2) < kMargin) {
        v.unclear = true;
        return v;
    }
    if (d1 < 0 || d2 < 0) {
        v.reason = "point on the wrong side";
        return v;
    }
    const V2 n1 = LeftNormal(b - a);
    const V2 n2 = LeftNormal(d - c);
    const V2 g = n1 - n2;
    if (Len(g) == 0.0) {
        v.reason = "parallel, same direction";
        return v;
    }
    if (Len(g) < 1e-3) {
        v.unclear = true;
        return v;
    }
    const double c1 = Dot(n1, a);
    const double c2 = Dot(n2, c);
    const V2 o0 = ((c1 - c2) / Dot(g, g)) * g;
    const V2 dir = (1.0 / Len(g)) * V2{-g.y, g.x};
    const double alpha = Dot(n1, o0) - c1;
    const double beta = Dot(n1, dir);
    for (double tau : Roots(1 - beta * beta, 2 * (Dot(o0 - p, dir) - alpha * beta),
                            Dot(o0 - p, o0 - p) - alpha * alpha)) {
        const V2 o = o0 + tau * dir;
        const double r = alpha + tau * beta;
        if (std::fabs(r) < kMargin) v.unclear = true;
        if (r <= 0) continue;
        const V2 t1 = o - r * n1;
        const V2 t2 = o - r * n2;
        const bool inside1 = InsideSegment(v, Along(a, b, t1), Len(b - a));
        const bool inside2 = InsideSegment(v, Along(c, d, t2), Len(d - c));
        const bool ccw = CounterClockwise(v, p, t1, t2);
        // Of the two circles at most one has its contacts counter-clockwise; its tangent
        // points decide.
        if (inside1 && inside2 && ccw) {
            v.valid.push_back({o, r});
        } else if (ccw) {
            v.reason = "tangent point outside the segment";
        } else if (v.reason.empty()) {
            v.reason = "contacts clockwise";
        }
    }
    if (v.valid.empty() && v.reason.empty()) v.reason = "no tangent circle";
    return v;
}

// The disc touching three segments from the left: the point of equal signed distance from the
// three lines, solved for the pairs (1, 2) and (2, 3).
Verdict ReferenceThreeSegments(const V2 s[3][2]) {
    Verdict v;
    V2 n[3];
    double c[3];
    for (int i = 0; i < 3; ++i) {
        n[i] = LeftNormal(s[i][1] - s[i][0]);
        c[i] = Dot(n[i], s[i][0]);
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(Cross(n[i], n[(i + 1) % 3])) < kMarginSine) {
            v.unclear = true;
            return v;
        }
    }
    const V2 g = n[0] - n[1];
    const V2 h = n[1] - n[2];
    const double det = Cross(g, h);
    const V2 o = (1.0 / det) * V2{(c[0] - c[1]) * h.y - (c[1] - c[2]) * g.y,
                                  g.x * (c[1] - c[2]) - h.x * (c[0] - c[1])};
    const double r = Dot(n[0], o) - c[0];
    if (std::fabs(r) < kMargin) {
        v.unclear = true;
        return v;
    }
    if (r < 0) {
        v.reason = "centre on the wrong side";
        return v;
    }
    V2 t[3];
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        t[i] = o - r * n[i];
        inside = InsideSegment(v, Along(s[i][0], s[i][1], t[i]), Len(s[i][1] - s[i][0])) && inside;
    }
    const bool ccw = CounterClockwise(v, t[0], t[1], t[2]);
    if (inside && ccw) {
        v.valid.push_back({o, r});
    } else {
        v.reason = ccw ? "tangent point outside the segment" : "contacts clockwise";
    }
    return v;
}

// ---- Inputs ----

class Inputs {
public:
    Inputs(std::uint64_t seed, bool integer) : rng_(seed), integer_(integer) {}

    double Coordinate() {
        if (integer_) return static_cast<double>(std::uniform_int_distribution<int>(0, 300)(rng_));
        return std::uniform_real_distribution<double>(0.0, kSize)(rng_);
    }
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    std::unique_ptr<Point> NewPoint() {
        return std::make_unique<Point>(Coordinate(), Coordinate());
    }
    // A segment at least one pixel long.
    void NewSegment(std::unique_ptr<Point>& a, std::unique_ptr<Point>& b) {
        do {
            a = NewPoint();
            b = NewPoint();
        } while (Len(Of(*b) - Of(*a)) < 1.0);
    }

    // A circle inside the picture with k contact angles in counter-clockwise order, each gap at
    // least minGap.
    Circle PlantCircle() { return {{Uniform(90, 210), Uniform(90, 210)}, Uniform(4, 60)}; }
    std::vector<double> Angles(int k, double minGap) {
        std::vector<double> weights(static_cast<std::size_t>(k));
        double sum = 0;
        for (double& w : weights) sum += (w = Uniform(0.05, 1.0));
        const double spare = 2 * std::numbers::pi - k * minGap;
        std::vector<double> angles;
        double phi = Uniform(0, 2 * std::numbers::pi);
        for (double w : weights) {
            angles.push_back(phi);
            phi += minGap + spare * w / sum;
        }
        return angles;
    }

private:
    std::mt19937_64 rng_;
    bool integer_;
};

V2 OnCircle(const Circle& c, double phi) {
    return c.centre + c.r * V2{std::cos(phi), std::sin(phi)};
}
std::unique_ptr<Point> PointAt(V2 v) { return std::make_unique<Point>(v.x, v.y); }
// A segment touching the circle at phi, the circle on its left, reaching 1..60 px past the
// contact on either side.
void TangentSegment(Inputs& in, const Circle& c, double phi, std::unique_ptr<Point>& a,
                    std::unique_ptr<Point>& b) {
    const V2 t = OnCircle(c, phi);
    const V2 dir{-std::sin(phi), std::cos(phi)};
    a = PointAt(t - in.Uniform(1, 60) * dir);
    b = PointAt(t + in.Uniform(1, 60) * dir);
}

// Runs body(inputs, trace) for every seed, in integer and double coordinates, until a failure.
template <typename Body>
void ForEachInput(Body body) {
    for (std::uint64_t seed : kSeeds) {
        for (bool integer : {true, false}) {
            Inputs in(seed, integer);
            for (int trial = 0; trial < kTrials; ++trial) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << (integer ? " integer" : " double") << " trial "
                             << trial);
                body(in);
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// Compares a construction's result with the reference verdict and tallies the outcome.
void Compare(const TDisc* disc, const Verdict& v, std::map<std::string, int>& tally) {
    ASSERT_LE(v.valid.size(), 1u) << "the reference found two discs";
    if (v.unclear) {
        ++tally["unclear"];
        return;
    }
    if (v.valid.empty()) {
        EXPECT_EQ(disc, nullptr) << "reference: " << v.reason;
        ++tally[v.reason];
        return;
    }
    ExpectCircle(disc, v.valid.front());
    ++tally["disc"];
}

void ExpectTallied(const std::map<std::string, int>& tally,
                   std::initializer_list<const char*> outcomes) {
    std::ostringstream all;
    for (const auto& [name, count] : tally) all << name << ": " << count << "; ";
    for (const char* outcome : outcomes) {
        const auto it = tally.find(outcome);
        EXPECT_TRUE(it != tally.end() && it->second >= 5) << outcome << " too rare: " << all.str();
    }
    const auto unclear = tally.find("unclear");
    if (unclear != tally.end()) {
        EXPECT_LT(unclear->second, kTrials) << all.str();
    }
}

// ---- Three points ----

TEST(DiscPropertyTest, ThroughPoints) {
    int discs = 0;
    int nils = 0;
    ForEachInput([&](Inputs& in) {
        auto a = in.NewPoint(), b = in.NewPoint(), c = in.NewPoint();
        SCOPED_TRACE(Describe({a.get(), b.get(), c.get()}));
        std::unique_ptr<TDisc> disc(DiscThroughPoints(a.get(), b.get(), c.get()));
        // The circumcircle system is singular exactly when the doubled area is below 1e-5.
        const double area2 = Cross(Of(*b) - Of(*a), Of(*c) - Of(*a));
        if (disc) {
            ++discs;
            EXPECT_GE(area2, kTolerance);
            ExpectTouches(*disc, {a.get(), b.get(), c.get()}, {});
        } else {
            ++nils;
            EXPECT_LT(area2, kTolerance) << "clockwise, collinear or singular only";
        }
    });
    EXPECT_GT(discs, 1000);
    EXPECT_GT(nils, 1000);
}

TEST(DiscPropertyTest, ThroughPlantedPoints) {
    ForEachInput([&](Inputs& in) {
        const Circle c = in.PlantCircle();
        const std::vector<double> phi = in.Angles(3, 0.3);
        auto p1 = PointAt(OnCircle(c, phi[0])), p2 = PointAt(OnCircle(c, phi[1])),
             p3 = PointAt(OnCircle(c, phi[2]));
        std::unique_ptr<TDisc> disc(DiscThroughPoints(p1.get(), p2.get(), p3.get()));
        ExpectCircle(disc.get(), c);
        std::unique_ptr<TDisc> reversed(DiscThroughPoints(p1.get(), p3.get(), p2.get()));
        EXPECT_EQ(reversed, nullptr);
    });
}

// ---- Tangent at an end point ----

TEST(DiscPropertyTest, TangentAtEnd) {
    std::map<std::string, int> tally;
    ForEachInput([&](Inputs& in) {
        std::unique_ptr<Point> a, b;
        in.NewSegment(a, b);
        auto t = in.NewPoint();
        SCOPED_TRACE(Describe({a.get(), b.get(), t.get()}));
        const double side = SignedDistance(Of(*a), Of(*b), Of(*t));
        // The disc tangent at the end through t exists exactly when t is on the figure side.
        const bool clear = std::fabs(side - kTolerance) > 1e-9;
        for (bool atEnd : {true, false}) {
            const Point* touch = atEnd ? b.get() : a.get();
            std::unique_ptr<TDisc> disc(atEnd
                                            ? DiscTangentAtEnd(a.get(), b.get(), b.get(), t.get())
                                            : DiscTangentAtEnd(a.get(), b.get(), t.get(), a.get()));
            if (disc) {
                ExpectTouches(*disc, {t.get(), touch}, {{a.get(), b.get()}});
                if (clear) {
                    EXPECT_GT(side, kTolerance);
                }
                ++tally["disc"];
            } else {
                if (clear) {
                    EXPECT_LT(side, kTolerance);
                }
                ++tally[side < 0 ? "point on the wrong side" : "point on the line"];
            }
        }
    });
    ExpectTallied(tally, {"disc", "point on the wrong side"});
}

TEST(DiscPropertyTest, TangentAtPlantedEnd) {
    ForEachInput([&](Inputs& in) {
        const Circle c = in.PlantCircle();
        const std::vector<double> phi = in.Angles(2, 0.3);
        const V2 contact = OnCircle(c, phi[0]);
        const V2 dir{-std::sin(phi[0]), std::cos(phi[0])};
        auto end = PointAt(contact);
        auto before = PointAt(contact - in.Uniform(1, 60) * dir);
        auto after = PointAt(contact + in.Uniform(1, 60) * dir);
        auto other = PointAt(OnCircle(c, phi[1]));
        std::unique_ptr<TDisc> atEnd(
            DiscTangentAtEnd(before.get(), end.get(), end.get(), other.get()));
        ExpectCircle(atEnd.get(), c);
        std::unique_ptr<TDisc> atStart(
            DiscTangentAtEnd(end.get(), after.get(), other.get(), end.get()));
        ExpectCircle(atStart.get(), c);
    });
}

// ---- Two points and a segment ----

TEST(DiscPropertyTest, TwoPointsSegment) {
    std::map<std::string, int> tally;
    ForEachInput([&](Inputs& in) {
        std::unique_ptr<Point> a, b;
        in.NewSegment(a, b);
        auto c = in.NewPoint(), d = in.NewPoint();
        SCOPED_TRACE(Describe({a.get(), b.get(), c.get(), d.get()}));
        std::unique_ptr<TDisc> disc(DiscTwoPointsSegment(a.get(), b.get(), c.get(), d.get()));
        if (disc) ExpectTouches(*disc, {c.get(), d.get()}, {{a.get(), b.get()}});
        if (testing::Test::HasFailure()) return;
        Compare(disc.get(), ReferenceTwoPointsSegment(Of(*a), Of(*b), Of(*c), Of(*d)), tally);
    });
    ExpectTallied(tally, {"disc", "point on the wrong side", "tangent point outside the segment"});
}

TEST(DiscPropertyTest, TwoPlantedPointsSegment) {
    ForEachInput([&](Inputs& in) {
        const Circle circle = in.PlantCircle();
        const std::vector<double> phi = in.Angles(3, 0.3);
        std::unique_ptr<Point> a, b;
        TangentSegment(in, circle, phi[0], a, b);
        auto c = PointAt(OnCircle(circle, phi[1])), d = PointAt(OnCircle(circle, phi[2]));
        std::unique_ptr<TDisc> disc(DiscTwoPointsSegment(a.get(), b.get(), c.get(), d.get()));
        ExpectCircle(disc.get(), circle);
    });
}

// ---- A point and two segments ----

TEST(DiscPropertyTest, PointTwoSegments) {
    std::map<std::string, int> tally;
    ForEachInput([&](Inputs& in) {
        std::unique_ptr<Point> a, b, c, d;
        in.NewSegment(a, b);
        in.NewSegment(c, d);
        auto p = in.NewPoint();
        SCOPED_TRACE(Describe({a.get(), b.get(), c.get(), d.get(), p.get()}));
        std::unique_ptr<TDisc> disc(
            DiscPointTwoSegments(a.get(), b.get(), c.get(), d.get(), p.get()));
        if (disc) ExpectTouches(*disc, {p.get()}, {{a.get(), b.get()}, {c.get(), d.get()}});
        if (testing::Test::HasFailure()) return;
        Compare(disc.get(), ReferencePointTwoSegments(Of(*a), Of(*b), Of(*c), Of(*d), Of(*p)),
                tally);
    });
    ExpectTallied(tally, {"disc", "point on the wrong side", "tangent point outside the segment"});
}

// The vertex is an end point of one of the segments: the disc touches that segment at the
// vertex, so its centre lies on the normal there.
TEST(DiscPropertyTest, PointAtASegmentEnd) {
    std::map<std::string, int> tally;
    ForEachInput([&](Inputs& in) {
        std::unique_ptr<Point> a, b, c, d;
        in.NewSegment(a, b);
        in.NewSegment(c, d);
        const Point* ends[4] = {a.get(), b.get(), c.get(), d.get()};
        for (int which = 0; which < 4; ++which) {
            const Point* p = ends[which];
            SCOPED_TRACE(testing::Message()
                         << Describe({a.get(), b.get(), c.get(), d.get()}) << "vertex " << which);
            std::unique_ptr<TDisc> disc(
                DiscPointTwoSegments(a.get(), b.get(), c.get(), d.get(), p));
            if (disc) ExpectTouches(*disc, {p}, {{a.get(), b.get()}, {c.get(), d.get()}});
            if (testing::Test::HasFailure()) return;

            // Reference: tangent to its own line at p, at distance r from the other line.
            const bool onFirst = which < 2;
            const V2 own0 = Of(onFirst ? *a : *c), own1 = Of(onFirst ? *b : *d);
            const V2 other0 = Of(onFirst ? *c : *a), other1 = Of(onFirst ? *d : *b);
            const V2 n = LeftNormal(own1 - own0);
            const V2 m = LeftNormal(other1 - other0);
            const double toOther = SignedDistance(other0, other1, Of(*p));
            Verdict v;
            if (std::fabs(toOther) < kMargin || 1 - Dot(n, m) < 1e-3) {
                v.unclear = true;
            } else if (toOther < 0) {
                v.reason = "point on the wrong side";
            } else {
                const double r = toOther / (1 - Dot(n, m));
                const V2 o = Of(*p) + r * n;
                if (InsideSegment(v, Along(other0, other1, o), Len(other1 - other0))) {
                    v.valid.push_back({o, r});
                } else {
                    v.reason = "tangent point outside the segment";
                }
            }
            Compare(disc.get(), v, tally);
        }
    });
    ExpectTallied(tally, {"disc", "point on the wrong side", "tangent point outside the segment"});
}

TEST(DiscPropertyTest, PlantedPointTwoSegments) {
    // The second set of gaps makes the two segments run almost the same way (contacts 0.0004
    // rad apart), which takes the recomputed bisector.
    for (double minGap : {0.3, 0.0}) {
        SCOPED_TRACE(testing::Message() << "min gap " << minGap);
        ForEachInput([&](Inputs& in) {
            const Circle circle = in.PlantCircle();
            std::vector<double> phi = in.Angles(3, minGap > 0 ? minGap : 0.5);
            if (minGap == 0.0) phi[2] = phi[1] + 0.0004;
            auto p = PointAt(OnCircle(circle, phi[0]));
            std::unique_ptr<Point> a, b, c, d;
            TangentSegment(in, circle, phi[1], a, b);
            TangentSegment(in, circle, phi[2], c, d);
            std::unique_ptr<TDisc> disc(
                DiscPointTwoSegments(a.get(), b.get(), c.get(), d.get(), p.get()));
            ExpectCircle(disc.get(), circle);
        });
    }
}

// ---- Three segments ----

TEST(DiscPropertyTest, ThreeSegments) {
    std::map<std::string, int> tally;
    ForEachInput([&](Inputs& in) {
        std::unique_ptr<Point> p[6];
        for (int i = 0; i < 3; ++i) in.NewSegment(p[2 * i], p[2 * i + 1]);
        SCOPED_TRACE(
            Describe({p[0].get(), p[1].get(), p[2].get(), p[3].get(), p[4].get(), p[5].get()}));
        std::unique_ptr<TDisc> disc(DiscThreeSegments(p[0].get(), p[1].get(), p[2].get(),
                                                      p[3].get(), p[4].get(), p[5].get()));
        if (disc) {
            ExpectTouches(
                *disc, {},
                {{p[0].get(), p[1].get()}, {p[2].get(), p[3].get()}, {p[4].get(), p[5].get()}});
        }
        if (testing::Test::HasFailure()) return;
        const V2 s[3][2] = {{Of(*p[0]), Of(*p[1])}, {Of(*p[2]), Of(*p[3])}, {Of(*p[4]), Of(*p[5])}};
        Compare(disc.get(), ReferenceThreeSegments(s), tally);
    });
    ExpectTallied(tally, {"disc", "centre on the wrong side", "tangent point outside the segment",
                          "contacts clockwise"});
}

// When DiscThreeSegments says that no rotation of the three segments has a disc either, the
// two other rotations give none, on generated triples: segments on a small grid (ties, collinear
// and parallel ones, segments that meet at a corner in either order) and runs of three segments
// far out in the coordinate range that nearly continue one another or turn back across a strip
// (bisectors at small angles), as a contour's sides are met by a merge.
TEST(DiscPropertyTest, ThreeSegmentsNoneInAnyRotation) {
    int none = 0;
    int tried = 0;
    for (std::uint64_t seed : kSeeds) {
        std::mt19937_64 rng(seed);
        const auto integer = [&rng](int lo, int hi) {
            return double(std::uniform_int_distribution<int>(lo, hi)(rng));
        };
        for (int trial = 0; trial < 20 * kTrials; ++trial) {
            Point q[6] = {Point(0, 0), Point(0, 0), Point(0, 0),
                          Point(0, 0), Point(0, 0), Point(0, 0)};
            const auto place = [](Point& p, double x, double y) {
                p.X = x;
                p.Y = y;
            };
            if (trial % 2 == 0) {
                for (Point& p : q) place(p, integer(0, 6), integer(0, 6));
            } else {
                const double ox = integer(0, 65535);
                const double oy = integer(0, 65535);
                const double dx = integer(-500, 500);
                const double dy = integer(-500, 500);
                const double back = integer(0, 1) != 0 ? -1.0 : 1.0;
                place(q[0], ox, oy);
                place(q[1], ox + dx, oy + dy);
                for (int i = 2; i < 6; i += 2) {
                    // On along the run (or back across a strip), a step off the line.
                    const double k = integer(1, 3) * (i == 4 ? back : 1.0);
                    place(q[i], q[i - 1].X + integer(-3, 3), q[i - 1].Y + integer(-3, 3));
                    place(q[i + 1], q[i].X + k * dx + integer(-2, 2),
                          q[i].Y + k * dy + integer(-2, 2));
                }
            }
            // Segments that share their corners (each end is the next start), or apart.
            const Point* p[6];
            const int shared = int(integer(0, 3));
            for (int i = 0; i < 6; ++i) p[i] = &q[i];
            if (shared >= 1) p[2] = p[1];
            if (shared >= 2) p[4] = p[3];
            if (shared >= 3) p[0] = p[5];
            TDisc disc(0.0, 0.0, 0.0);
            bool noneInAnyOrder = false;
            const bool found =
                DiscThreeSegments(p[0], p[1], p[2], p[3], p[4], p[5], disc, noneInAnyOrder);
            if (found) {
                EXPECT_FALSE(noneInAnyOrder);
                continue;
            }
            ++tried;
            if (!noneInAnyOrder) continue;
            ++none;
            TDisc other(0.0, 0.0, 0.0);
            ASSERT_FALSE(DiscThreeSegments(p[2], p[3], p[4], p[5], p[0], p[1], other))
                << Describe({p[0], p[1], p[2], p[3], p[4], p[5]});
            ASSERT_FALSE(DiscThreeSegments(p[4], p[5], p[0], p[1], p[2], p[3], other))
                << Describe({p[0], p[1], p[2], p[3], p[4], p[5]});
        }
    }
    EXPECT_GT(none, 1000);
    EXPECT_GT(tried - none, 100);
}

TEST(DiscPropertyTest, PlantedThreeSegments) {
    ForEachInput([&](Inputs& in) {
        const Circle circle = in.PlantCircle();
        const std::vector<double> phi = in.Angles(3, 0.3);
        std::unique_ptr<Point> p[6];
        for (int i = 0; i < 3; ++i)
            TangentSegment(in, circle, phi[static_cast<std::size_t>(i)], p[2 * i], p[2 * i + 1]);
        // Every rotation of the same three segments finds the same disc.
        for (int k = 0; k < 3; ++k) {
            const int i = 2 * k, j = 2 * ((k + 1) % 3), l = 2 * ((k + 2) % 3);
            std::unique_ptr<TDisc> disc(DiscThreeSegments(p[i].get(), p[i + 1].get(), p[j].get(),
                                                          p[j + 1].get(), p[l].get(),
                                                          p[l + 1].get()));
            ExpectCircle(disc.get(), circle);
        }
    });
}

// ---- Corners of real contours ----

// A star-shaped polygon around (150, 150), counter-clockwise, with 3..40 corners; rounded to
// integers it has straight and repeated corners too.
StructureTD::TContour* StarContour(Inputs& in, int n, bool integer) {
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(in.Uniform(0, 2 * std::numbers::pi));
    std::sort(angles.begin(), angles.end());
    auto* contour = new StructureTD::TContour();
    for (double phi : angles) {
        const double r = in.Uniform(10, 140);
        double x = 150 + r * std::cos(phi);
        double y = 150 + r * std::sin(phi);
        if (integer) {
            x = std::round(x);
            y = std::round(y);
        }
        contour->AddPoint(x, y);
    }
    return contour;
}

// The radius-0 disc of a corner between its incoming and outgoing edge exists exactly where the
// vertex is not reflex, for a contour and for the same contour reversed (a hole).
TEST(CornerPropertyTest, CornerDiscExactlyAtNonReflexVertices) {
    int convex = 0;
    int reflex = 0;
    for (std::uint64_t seed : kSeeds) {
        Inputs in(seed, false);
        for (int trial = 0; trial < 150 && !testing::Test::HasFailure(); ++trial) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " contour " << trial);
            const int n = static_cast<int>(in.Uniform(3, 41));
            std::unique_ptr<StructureTD::TContour> contour(
                StarContour(in, n, in.Uniform(0, 1) < 0.5));
            for (bool reversed : {false, true}) {
                if (reversed) contour->Reverse();
                std::int32_t counter = 0;
                contour->BuildSites(counter);
                const std::size_t count = contour->Elements.size();
                for (std::size_t i = 0; i < count; i += 2) {
                    const auto* v = static_cast<StructureTD::Vertex*>(contour->Elements[i]);
                    const auto* out = static_cast<StructureTD::Edge*>(contour->Elements[i + 1]);
                    const auto* incoming =
                        static_cast<StructureTD::Edge*>(contour->Elements[(i + count - 1) % count]);
                    ASSERT_EQ(incoming->EndPoint, v->Corner);
                    ASSERT_EQ(out->StartPoint, v->Corner);
                    std::unique_ptr<TDisc> disc(
                        DiscPointTwoSegments(out->StartPoint, out->EndPoint, incoming->StartPoint,
                                             incoming->EndPoint, v->Corner));
                    EXPECT_EQ(disc != nullptr, !v->Reflex)
                        << "corner " << i / 2 << (reversed ? " reversed " : " ")
                        << Describe({incoming->StartPoint, v->Corner, out->EndPoint});
                    if (disc) {
                        EXPECT_EQ(disc->R, 0.0);
                        EXPECT_EQ(disc->X, v->Corner->X);
                        EXPECT_EQ(disc->Y, v->Corner->Y);
                        EXPECT_TRUE(v->InZone(disc.get()));
                    }
                    ++(v->Reflex ? reflex : convex);
                }
            }
        }
    }
    EXPECT_GT(convex, 1000);
    EXPECT_GT(reflex, 1000);
}

}  // namespace
