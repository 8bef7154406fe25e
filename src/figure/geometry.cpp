#include "figure/geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Geometry {

namespace {

struct Vec {
    double x;
    double y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y}; }

double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Norm2(Vec a) { return Dot(a, a); }
double Norm(Vec a) { return std::sqrt(Norm2(a)); }

Vec At(const Point* p) { return {p->X, p->Y}; }
Vec CentreOf(const TDisc* disc) { return {disc->X, disc->Y}; }

// The one place a construction hands out a disc: a centre or radius that overflowed or came
// from a vanishing divisor is no disc at all.
bool FiniteDisc(double x, double y, double r, TDisc& out) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return false;
    out = TDisc(x, y, r);
    return true;
}

bool InSlab(Vec a, Vec b, Vec p) {
    const Vec d = b - a;
    return Dot(d, p - a) >= -kTolerance && Dot(d, p - b) <= kTolerance;
}

// Which ends of a segment still need the slab test: an end that is a corner the segment shares
// with another site of the same disc is settled by the corner's turn instead (SharedCorner).
struct Ends {
    bool Start = true;
    bool End = true;
};

bool InSlab(Vec a, Vec b, Vec p, Ends ends) {
    const Vec d = b - a;
    return (!ends.Start || Dot(d, p - a) >= -kTolerance) &&
           (!ends.End || Dot(d, p - b) <= kTolerance);
}

enum class Corner { None, Convex, Reflex };

// Segment a0 -> a1 followed by segment b0 -> b1 at a corner they share (a1 is the very point b0).
// A disc on the left of both lines touches them, at a convex corner (the contour turns left),
// on the two segments' sides of the corner, and at a reflex or straight one on their extensions
// only. That is certain from the turn, while the slab test at the corner cannot tell a hair's
// turn from rounding: the contact lies r * tan(turn / 2) from the corner, below any slack for a
// long nearly straight run. The turn of traced corners, a cross product of integer vectors, is
// exact.
Corner SharedCorner(const Point* a0, const Point* a1, const Point* b0, const Point* b1) {
    if (a1 != b0) return Corner::None;
    return Cross(At(a1) - At(a0), At(b1) - At(b0)) > 0.0 ? Corner::Convex : Corner::Reflex;
}

}  // namespace

PointPosition Classify(const Point* a, const Point* b, const Point* c) {
    const Vec u = At(b) - At(a);
    const Vec v = At(c) - At(a);
    const double cr = Cross(u, v);
    if (cr > 0.0) return Left;
    if (cr < 0.0) return Right;
    const double d = Dot(u, v);
    if (d < 0.0) return Behind;
    if (d == 0.0) return Origin;
    const double lu = Norm2(u);
    const double lv = Norm2(v);
    if (lu < lv) return Beyond;
    if (lu == lv) return Destination;
    return Between;
}

void SolveLinear2(double a1, double b1, double c1, double a2, double b2, double c2, double& x,
                  double& y, double& det) {
    det = a1 * b2 - a2 * b1;
    if (std::fabs(det) < kTolerance) {
        det = 0.0;
        return;
    }
    x = (c1 * b2 - c2 * b1) / det;
    y = (a1 * c2 - a2 * c1) / det;
}

void Circumcircle(double x1, double y1, double x2, double y2, double x3, double y3, double& cx,
                  double& cy, double& radius) {
    const double s0 = x1 * x1 + y1 * y1;
    double det = 0.0;
    SolveLinear2(x2 - x1, y2 - y1, ((x2 * x2 + y2 * y2) - s0) / 2, x3 - x1, y3 - y1,
                 ((x3 * x3 + y3 * y3) - s0) / 2, cx, cy, det);
    if (det == 0.0) {
        radius = 0.0;
        return;
    }
    radius = std::sqrt((cx - x1) * (cx - x1) + (cy - y1) * (cy - y1));
}

bool InSlab(const Point* a, const Point* b, double x, double y) {
    return InSlab(At(a), At(b), Vec{x, y});
}

bool DirectionsEnclose(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                       const Point* p5, const Point* p6) {
    const Vec d1 = At(p2) - At(p1);
    const Vec d2 = At(p4) - At(p3);
    const Vec d3 = At(p6) - At(p5);
    const int count = (Cross(d1, d2) > 0.0 ? 1 : 0) + (Cross(d2, d3) > 0.0 ? 1 : 0) +
                      (Cross(d3, d1) > 0.0 ? 1 : 0);
    return count >= 2;
}

TDisc* NewDisc(double x, double y, double r) { return new TDisc(x, y, r); }

bool DiscThroughPoints(const Point* a, const Point* b, const Point* c, TDisc& out) {
    if (Cross(At(b) - At(a), At(c) - At(a)) <= 0.0) return false;
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
    Circumcircle(a->X, a->Y, b->X, b->Y, c->X, c->Y, cx, cy, r);
    if (!(r > 0.0)) return false;
    return FiniteDisc(cx, cy, r, out);
}

bool DiscTangentAtEnd(const Point* a, const Point* b, const Point* c, const Point* d, TDisc& out) {
    if (d == b || c == a) return false;
    const Point* s = nullptr;
    const Point* t = nullptr;
    if (c == b) {
        s = b;
        t = d;
    } else if (d == a) {
        s = d;
        t = c;
    } else {
        // Neither given point is an end of the segment: no end to be tangent at.
        return false;
    }
    const Vec ab = At(b) - At(a);
    const double length = Norm(ab);
    if (length == 0.0) return false;
    const Vec n = (1.0 / length) * Vec{-ab.y, ab.x};
    const Vec w = At(t) - At(s);
    const double f = Dot(w, n);
    if (std::fabs(f) < kTolerance) return false;
    const double radius = Norm2(w) / f / 2;
    // T on the right of the line: the disc would lie outside the figure.
    if (radius <= 0.0) return false;
    const Vec centre = At(s) + radius * n;
    return FiniteDisc(centre.x, centre.y, radius, out);
}

bool DiscTwoPointsSegment(const Point* a, const Point* b, const Point* c, const Point* d,
                          TDisc& out) {
    const Vec u = At(b) - At(a);
    const Vec av = At(c) - At(a);
    const Vec v = At(d) - At(c);
    const double c1 = Cross(u, av);
    const double c2 = Cross(u, v);
    // C and D strictly on opposite sides of the line.
    if ((c1 + c2) * c1 < 0.0) return false;
    // Both strictly on the right, outside the figure: a disc touching the segment from there
    // touches it from the wrong side. (One on the line would make C, D and T collinear.)
    if (c1 < 0.0 || c1 + c2 < 0.0) return false;

    Vec tangent{0.0, 0.0};
    if (std::fabs(c2) <= kTolerance) {
        // CD parallel to AB: the tangent point is the foot of the perpendicular bisector of CD.
        // dot(u, v) vanishes only with C = D (or a zero-length segment): no circle then.
        const double uv = Dot(u, v);
        if (uv == 0.0) return false;
        const double t = c1 / uv;
        tangent = 0.5 * (At(c) + At(d)) + t * Vec{v.y, -v.x};
    } else {
        // Q: where the line CD meets the line AB; the tangent length from Q is the geometric
        // mean of |QC| and |QD| (power of the point Q).
        const Vec q = At(a) + (Cross(av, v) / c2) * u;
        const double g = std::sqrt(std::sqrt(Norm2(q - At(c)) * Norm2(q - At(d))));
        const Vec along = (1.0 / Norm(u)) * u;
        tangent = c2 > 0.0 ? q - g * along : q + g * along;
    }
    if (!InSlab(At(a), At(b), tangent)) return false;

    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
    Circumcircle(c->X, c->Y, d->X, d->Y, tangent.x, tangent.y, cx, cy, r);
    // Collinear C, D, T: the circle is degenerate and its centre undefined.
    if (r == 0.0) return false;
    return FiniteDisc(cx, cy, r, out);
}

bool DiscPointTwoSegments(const Point* a, const Point* b, const Point* c, const Point* d,
                          const Point* p, TDisc& out) {
    Vec u = At(b) - At(a);
    Vec w = At(c) - At(d);

    // P is the corner where C -> D ends and A -> B begins.
    if (a == d && p == a) {
        if (!(Cross(u, w) >= 0.0)) return false;
        out = TDisc(a->X, a->Y, 0.0);
        return true;
    }

    // A disc on the left of both lines has P in its closed left half-planes; without this the
    // wedge opposite the figure (right of both lines) yields a disc outside the figure.
    if (Cross(u, At(p) - At(a)) < 0.0 || Cross(At(d) - At(c), At(p) - At(c)) < 0.0) return false;

    // Segments that meet at a corner other than p: the contact at that corner is settled by the
    // turn there.
    Ends endsAB;
    Ends endsCD;
    const Corner abThenCd = SharedCorner(a, b, c, d);
    const Corner cdThenAb = SharedCorner(c, d, a, b);
    if (abThenCd == Corner::Reflex || cdThenAb == Corner::Reflex) return false;
    if (abThenCd == Corner::Convex) {
        endsAB.End = false;
        endsCD.Start = false;
    }
    if (cdThenAb == Corner::Convex) {
        endsCD.End = false;
        endsAB.Start = false;
    }

    // The segments run parallel in the same direction: no disc touches both lines on their left.
    // Decided on the exact directions: two traced edges that nearly continue each other turn by
    // as little as 1 / (|u| |w|), far below any slack on the unit vectors.
    if (Cross(u, w) == 0.0 && Dot(u, w) < 0.0) return false;
    const double lu = Norm(u);
    const double lw = Norm(w);
    if (lu == 0.0 || lw == 0.0) return false;
    u = (1.0 / lu) * u;
    w = (1.0 / lw) * w;
    Vec s = u + w;
    double ls = Norm(s);
    if (ls < kBisectorTolerance) {
        s = {w.y - u.y, u.x - w.x};
        ls = Norm(s);
    }
    // Unit vector across the bisector direction s.
    const Vec e = (1.0 / ls) * Vec{s.y, -s.x};
    const Vec pv = At(p);

    // P + K e lies on the line of C -> D, P + L e on the line of A -> B.
    const double ew = Cross(e, w);
    const double eu = Cross(e, u);
    if (ew == 0.0 || eu == 0.0) return false;
    double k = Cross(At(c) - pv, w) / ew;
    if (std::fabs(k) < kTolerance) {
        k = 0.0;
        if (p != c && p != d) return false;
    }
    double l = Cross(At(b) - pv, u) / eu;
    if (std::fabs(l) < kTolerance) {
        l = 0.0;
        if (p != a && p != b) return false;
    }
    // P is not between the two lines.
    if (l * k > 0.0) return false;

    const Vec q1 = pv + l * e;
    const Vec q2 = pv + k * e;
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
    if (l * k < 0.0) {
        const double h = std::sqrt(std::fabs(l * k));
        const Vec t1 = q1 + h * u;
        const Vec t2 = q2 + h * w;
        if (!InSlab(At(a), At(b), t1, endsAB) || !InSlab(At(c), At(d), t2, endsCD)) return false;
        Circumcircle(p->X, p->Y, t1.x, t1.y, t2.x, t2.y, cx, cy, r);
    } else {
        // P lies on one of the lines: the centre moves from the middle of Q1 Q2 along s.
        const double m = (l + k) / 2;
        const double su = Dot(s, u);
        const double sw = Dot(s, w);
        double t = 0.0;
        if (l == 0.0) {
            if (su == 0.0) return false;
            t = m * Dot(e, u) / su;
        } else {
            if (sw == 0.0) return false;
            t = m * Dot(e, w) / sw;
        }
        const Vec o = 0.5 * (q1 + q2) - t * s;
        // The contact on the other line outside its segment: the most frequent refusal here,
        // asked first (every test below must pass, so the order changes no outcome).
        if (k == 0.0 && !InSlab(At(a), At(b), o, endsAB)) return false;
        if (l == 0.0 && !InSlab(At(c), At(d), o, endsCD)) return false;
        // The centre on the outer side of a line.
        if (Cross(o - q1, u) > 0.0 || Cross(o - q2, w) < 0.0) return false;
        r = Norm(o - q1);
        cx = o.x;
        cy = o.y;
    }
    if (!(r > kTolerance)) return false;
    return FiniteDisc(cx, cy, r, out);
}

bool DiscThreeSegments(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                       const Point* p5, const Point* p6, TDisc& out) {
    bool none = false;
    return DiscThreeSegments(p1, p2, p3, p4, p5, p6, out, none);
}

bool DiscThreeSegments(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                       const Point* p5, const Point* p6, TDisc& out, bool& noneInAnyOrder) {
    noneInAnyOrder = false;
    // The count of left turns between the directions taken cyclically is the same in every
    // order that rotates the three segments.
    if (!DirectionsEnclose(p1, p2, p3, p4, p5, p6)) {
        noneInAnyOrder = true;
        return false;
    }
    const Point* starts[3] = {p1, p3, p5};
    const Point* ends[3] = {p2, p4, p6};
    // Offsets of the lines from an origin at the first segment's start, from each line's end
    // nearer to it: the rounding of an offset then grows with the figure's local size, not with
    // its place in the picture.
    const Vec origin = At(p1);
    Vec n[3];
    double c[3];
    for (int i = 0; i < 3; ++i) {
        const Vec d = At(ends[i]) - At(starts[i]);
        const double length = Norm(d);
        if (length == 0.0) {
            noneInAnyOrder = true;
            return false;
        }
        n[i] = (1.0 / length) * Vec{d.y, -d.x};
        const Vec s = At(starts[i]) - origin;
        const Vec t = At(ends[i]) - origin;
        c[i] = Dot(n[i], Norm2(s) <= Norm2(t) ? s : t);
    }
    // The centre lies on the bisector of every two of the lines: n_i - n_j is its normal and
    // c_i - c_j its offset. The two bisectors that cross at the widest angle fix the centre.
    // Where two of the lines run nearly on in the same direction (a corner that turns by a hair)
    // their difference is tiny and its bisector (across the corner) is known only along the
    // lines, while the two bisectors with the opposite side meet at a hair's angle: solving with
    // those two amplified the offsets' rounding by 1 / turn into the centre's distance from the
    // lines, beyond the tie slack of a corner whose edges barely clear the disc (a thin stroke's
    // 750-pixel sides turning by 1e-5: its centre off by 2e-9 pixels, a vertex seen 5e-9 R inside).
    struct Bisector {
        Vec Normal;
        double Offset;
    };
    Bisector rows[3];
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int i = 0; i < 3; ++i) {
        const Vec m = n[pairs[i][0]] - n[pairs[i][1]];
        const double length = Norm(m);
        if (length == 0.0) {
            rows[i] = {{0.0, 0.0}, 0.0};
            continue;
        }
        rows[i] = {(1.0 / length) * m, (c[pairs[i][0]] - c[pairs[i][1]]) / length};
    }
    int bestA = 0;
    int bestB = 1;
    double det = Cross(rows[0].Normal, rows[1].Normal);
    for (const auto& [a, b] : {std::pair{0, 2}, std::pair{1, 2}}) {
        const double candidate = Cross(rows[a].Normal, rows[b].Normal);
        if (std::fabs(candidate) > std::fabs(det)) {
            det = candidate;
            bestA = a;
            bestB = b;
        }
    }
    // The bisectors themselves nearly parallel, the sine of their angle below the tolerance.
    if (!(std::fabs(det) >= kTolerance)) return false;
    const Bisector& row1 = rows[bestA];
    const Bisector& row2 = rows[bestB];
    const Vec local{(row1.Offset * row2.Normal.y - row2.Offset * row1.Normal.y) / det,
                    (row1.Normal.x * row2.Offset - row2.Normal.x * row1.Offset) / det};
    const double x = origin.x + local.x;
    const double y = origin.y + local.y;
    const Vec centre{x, y};
    double dist[3];
    for (int i = 0; i < 3; ++i) {
        dist[i] = Dot(n[i], local) - c[i];
        // Right of a line: outside the figure.
        if (dist[i] > 0.0) return false;
    }
    Ends slab[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        for (const auto& [first, second] : {std::pair{i, j}, std::pair{j, i}}) {
            const Corner corner =
                SharedCorner(starts[first], ends[first], starts[second], ends[second]);
            // Every ordered pair of the three segments is looked at, in any rotation.
            if (corner == Corner::Reflex) {
                noneInAnyOrder = true;
                return false;
            }
            if (corner == Corner::Convex) {
                slab[first].End = false;
                slab[second].Start = false;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (InSlab(At(starts[i]), At(ends[i]), centre, slab[i])) continue;
        // The centre of a rotation of the segments differs from this one only by rounding: the
        // same lines and bisectors (up to sign), the same pair of them solved, offsets from
        // another start. A centre whose foot falls outside the segment by more than a bound on
        // that (2^-40 of the coordinates and the radius over the sine of the bisectors' angle,
        // against the 2^-52 of the arithmetic) has none in any rotation either.
        const Vec d = At(ends[i]) - At(starts[i]);
        double scale = std::fabs(local.x) + std::fabs(local.y) - dist[0] + 1.0;
        for (const Point* start : starts) scale += std::fabs(start->X) + std::fabs(start->Y);
        const double margin =
            kTolerance + 0x1p-40 * (std::fabs(d.x) + std::fabs(d.y)) * scale / std::fabs(det);
        noneInAnyOrder = (slab[i].Start && Dot(d, centre - At(starts[i])) < -margin) ||
                         (slab[i].End && Dot(d, centre - At(ends[i])) > margin);
        return false;
    }
    return FiniteDisc(x, y, -dist[0], out);
}

namespace {

// The pointer form of a construction: a new disc owned by the caller, or nullptr.
template <typename Construction>
TDisc* Allocated(Construction construct) {
    TDisc disc(0.0, 0.0, 0.0);
    return construct(disc) ? new TDisc(disc) : nullptr;
}

}  // namespace

TDisc* DiscThroughPoints(const Point* a, const Point* b, const Point* c) {
    return Allocated([&](TDisc& out) { return DiscThroughPoints(a, b, c, out); });
}

TDisc* DiscTangentAtEnd(const Point* a, const Point* b, const Point* c, const Point* d) {
    return Allocated([&](TDisc& out) { return DiscTangentAtEnd(a, b, c, d, out); });
}

TDisc* DiscTwoPointsSegment(const Point* a, const Point* b, const Point* c, const Point* d) {
    return Allocated([&](TDisc& out) { return DiscTwoPointsSegment(a, b, c, d, out); });
}

TDisc* DiscPointTwoSegments(const Point* a, const Point* b, const Point* c, const Point* d,
                            const Point* p) {
    return Allocated([&](TDisc& out) { return DiscPointTwoSegments(a, b, c, d, p, out); });
}

TDisc* DiscThreeSegments(const Point* p1, const Point* p2, const Point* p3, const Point* p4,
                         const Point* p5, const Point* p6) {
    return Allocated([&](TDisc& out) { return DiscThreeSegments(p1, p2, p3, p4, p5, p6, out); });
}

bool PointInDisc(const Point* p, const TDisc* disc) {
    const double q = Norm2(At(p) - CentreOf(disc));
    if (disc->R == 0.0) return q < kTolerance;
    return q <= disc->R * disc->R - kTolerance;
}

bool SegmentInDisc(const Point* a, const Point* b, const TDisc* disc) {
    const Vec av = At(a) - CentreOf(disc);
    const Vec bv = At(b) - CentreOf(disc);
    double q = 0.0;
    const double ab2 = Norm2(av - bv);
    if (ab2 <= kTolerance) {
        // A segment this short is a point: the undivided cross product would be near 0 wherever
        // the segment lies, and every disc would seem to hold it.
        q = std::min(Norm2(av), Norm2(bv));
    } else if (InSlab(a, b, disc->X, disc->Y)) {
        q = Cross(av, bv) * Cross(av, bv) / ab2;
    } else {
        q = std::min(Norm2(av), Norm2(bv));
    }
    if (disc->R == 0.0) return q < kTolerance;
    return q <= disc->R * disc->R - kTolerance;
}

namespace {

bool InTriangle(Vec a, Vec b, Vec c, Vec p) {
    const double c1 = Cross(a - p, b - p);
    const double c2 = Cross(b - p, c - p);
    const double c3 = Cross(c - p, a - p);
    return (c1 > 0.0 && c2 > 0.0 && c3 > 0.0) || (c1 < 0.0 && c2 < 0.0 && c3 < 0.0);
}

}  // namespace

bool InTriangle(const Point* a, const Point* b, const Point* c, const Point* p) {
    return InTriangle(At(a), At(b), At(c), At(p));
}

bool SweptVertexEdge(const Point* p0, const Point* v, const Point* a, const Point* b,
                     const TDisc* disc1, const TDisc* disc2) {
    const Vec u = At(b) - At(a);
    const double uu = Norm2(u);
    if (uu == 0.0) return false;
    // Feet of the two centres on the line AB, as plain coordinate pairs.
    const Vec f1 = At(a) + (Dot(u, CentreOf(disc1) - At(a)) / uu) * u;
    const Vec f2 = At(a) + (Dot(u, CentreOf(disc2) - At(a)) / uu) * u;
    return InTriangle(At(v), f1, f2, At(p0));
}

bool SweptEdgeEdge(const Point* p0, const Point* a, const Point* b, const Point* c, const Point* d,
                   const TDisc* disc1, const TDisc* disc2) {
    const Vec u = At(b) - At(a);
    const bool inOrder = Dot(u, CentreOf(disc2) - CentreOf(disc1)) >= 0.0;
    const Vec lo = inOrder ? CentreOf(disc1) : CentreOf(disc2);
    const Vec hi = inOrder ? CentreOf(disc2) : CentreOf(disc1);
    const Vec pv = At(p0);
    if (Cross(hi - lo, pv - lo) <= 0.0) {
        // On the side of the first segment.
        if (!(Cross(u, pv - At(a)) > 0.0)) return false;
        const double lu = Norm(u);
        if (lu == 0.0) return false;
        const double p = Dot(u, pv - At(a)) / lu;
        const double plo = Dot(u, lo - At(a)) / lu;
        const double phi = Dot(u, hi - At(a)) / lu;
        return plo <= p && p <= phi;
    }
    // On the side of the second segment, which runs the other way.
    const Vec w = At(d) - At(c);
    if (!(Cross(w, pv - At(c)) > 0.0)) return false;
    const double lw = Norm(w);
    if (lw == 0.0) return false;
    const double p = Dot(w, pv - At(c)) / lw;
    const double plo = Dot(w, lo - At(c)) / lw;
    const double phi = Dot(w, hi - At(c)) / lw;
    return phi <= p && p <= plo;
}

}  // namespace Geometry
