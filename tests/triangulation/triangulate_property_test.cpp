// Property tests of the whole triangulation over generated polygons with integer corners, with
// and without holes, and over traced pictures, checked by an independent brute-force reference:
// every disc touches its
// three sites and holds no site of its component, neighbour links are paired, the sides without
// a neighbour are exactly the contour's own steps from one site to the next, and the counts of
// triplets and neighbour pairs are those of a triangulation of the sites' cycles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "figure/geometry.h"
#include "figure/structure_td.h"
#include "raster/bit_matrix.h"
#include "raster/kontur_trace.h"
#include "support/pictures.h"
#include "triangulation/tri_del.h"

namespace {

using StructureTD::Domain;
using StructureTD::Edge;
using StructureTD::Element;
using StructureTD::IsVertex;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;
using StructureTD::Triplet;
using StructureTD::Vertex;

using IPoint = std::pair<long, long>;
using Polygon = std::vector<IPoint>;

// Relative slack of the touching test: a disc touches a site when its distance to the centre is
// R within this fraction of max(1, R). The constructions work to about 1e-9 on these coordinates.
constexpr double kTouchSlack = 1e-6;

// ---- Generators ----------------------------------------------------------------------------

// A small portable generator (the standard distributions differ between libraries, and a seed
// must replay the same polygon everywhere).
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Uniform in [lo, hi].
    long Range(long lo, long hi) { return lo + long(Next() % std::uint64_t(hi - lo + 1)); }
    bool Chance(int percent) { return Range(0, 99) < percent; }

  private:
    std::uint64_t state_;
};

long Cross(IPoint o, IPoint a, IPoint b) {
    return (a.first - o.first) * (b.second - o.second) -
           (a.second - o.second) * (b.first - o.first);
}

// Drops repeated points and points where the polygon goes straight on, unless keepStraight.
Polygon Clean(const Polygon& in, bool keepStraight) {
    Polygon p;
    for (const IPoint& q : in) {
        if (p.empty() || p.back() != q) p.push_back(q);
    }
    while (p.size() > 1 && p.front() == p.back()) p.pop_back();
    if (keepStraight) return p;
    bool changed = true;
    while (changed && p.size() > 3) {
        changed = false;
        for (std::size_t i = 0; i < p.size() && p.size() > 3; ++i) {
            const IPoint& a = p[(i + p.size() - 1) % p.size()];
            const IPoint& b = p[(i + 1) % p.size()];
            if (Cross(a, p[i], b) == 0) {
                p.erase(p.begin() + long(i));
                changed = true;
            }
        }
    }
    return p;
}

bool SegmentsTouch(IPoint a, IPoint b, IPoint c, IPoint d) {
    auto sign = [](long v) { return (v > 0) - (v < 0); };
    auto onSegment = [](IPoint p, IPoint q, IPoint r) {
        return std::min(p.first, q.first) <= r.first && r.first <= std::max(p.first, q.first) &&
               std::min(p.second, q.second) <= r.second && r.second <= std::max(p.second, q.second);
    };
    const int d1 = sign(Cross(c, d, a));
    const int d2 = sign(Cross(c, d, b));
    const int d3 = sign(Cross(a, b, c));
    const int d4 = sign(Cross(a, b, d));
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    if (d1 == 0 && onSegment(c, d, a)) return true;
    if (d2 == 0 && onSegment(c, d, b)) return true;
    if (d3 == 0 && onSegment(a, b, c)) return true;
    if (d4 == 0 && onSegment(a, b, d)) return true;
    return false;
}

// No two non-adjacent sides touch and adjacent sides meet only at their shared corner.
bool IsSimple(const Polygon& p) {
    const std::size_t n = p.size();
    if (n < 3) return false;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const IPoint a = p[i], b = p[(i + 1) % n], c = p[j], d = p[(j + 1) % n];
            const bool adjacent = j == i + 1 || (i == 0 && j == n - 1);
            if (adjacent) {
                // Overlapping collinear neighbours fold back on themselves.
                const IPoint shared = j == i + 1 ? b : a;
                const IPoint u = j == i + 1 ? a : b;
                const IPoint w = j == i + 1 ? d : c;
                if (Cross(shared, u, w) == 0 &&
                    (u.first - shared.first) * (w.first - shared.first) +
                            (u.second - shared.second) * (w.second - shared.second) >
                        0) {
                    return false;
                }
                continue;
            }
            if (SegmentsTouch(a, b, c, d)) return false;
        }
    }
    return true;
}

double Area2(const Polygon& p) {
    double s = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const IPoint& a = p[i];
        const IPoint& b = p[(i + 1) % p.size()];
        s += double(a.first) * double(b.second) - double(b.first) * double(a.second);
    }
    return s;
}

// An x-monotone rectilinear polygon: columns with a random floor and ceiling, neighbouring
// columns overlapping, as a traced blob of pixels would give.
Polygon Skyline(Rng& rng, bool keepStraight, int maxColumns) {
    const int columns = int(rng.Range(1, maxColumns));
    std::vector<long> xs{0};
    std::vector<long> lo, hi;
    long prevLo = 0, prevHi = 0;
    for (int i = 0; i < columns; ++i) {
        xs.push_back(xs.back() + rng.Range(1, 6));
        long a = 0, b = 0;
        do {
            a = rng.Range(0, 12);
            b = a + rng.Range(1, 12);
        } while (i > 0 && (std::max(a, prevLo) >= std::min(b, prevHi)));
        lo.push_back(a);
        hi.push_back(b);
        prevLo = a;
        prevHi = b;
    }
    Polygon p;
    for (int i = 0; i < columns; ++i) {
        p.push_back({xs[i], lo[i]});
        p.push_back({xs[i + 1], lo[i]});
        if (keepStraight && rng.Chance(15) && xs[i + 1] - xs[i] > 1) {
            p.insert(p.end() - 1, {xs[i] + 1, lo[i]});
        }
    }
    for (int i = columns - 1; i >= 0; --i) {
        p.push_back({xs[i + 1], hi[i]});
        p.push_back({xs[i], hi[i]});
    }
    return Clean(p, keepStraight);
}

// A star-shaped polygon around the origin with integer corners and directions of any slope.
Polygon Star(Rng& rng, bool keepStraight, int maxCorners) {
    for (;;) {
        const int k = int(rng.Range(3, maxCorners));
        std::vector<double> angles;
        for (int i = 0; i < k; ++i) angles.push_back(double(rng.Range(0, 3599)) / 3600.0);
        std::sort(angles.begin(), angles.end());
        Polygon p;
        for (double a : angles) {
            const double r = double(rng.Range(3, 6 + maxCorners));
            p.push_back(
                {std::lround(r * std::cos(a * 2 * M_PI)), std::lround(r * std::sin(a * 2 * M_PI))});
        }
        p = Clean(p, keepStraight);
        if (p.size() >= 3 && IsSimple(p) && Area2(p) > 0) return p;
    }
}

// Strictly inside (even-odd rule; the point is never on the boundary in the callers' use).
bool Inside(const Polygon& p, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const double xi = double(p[i].first), yi = double(p[i].second);
        const double xj = double(p[j].first), yj = double(p[j].second);
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double l = dx * dx + dy * dy;
    double t = l > 0 ? ((px - ax) * dx + (py - ay) * dy) / l : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

double SegmentDistance(double px, double py, IPoint a, IPoint b) {
    return SegmentDistance(px, py, double(a.first), double(a.second), double(b.first),
                           double(b.second));
}

// The polygon lies strictly inside outer, at least gap away from its boundary.
bool FitsInside(const Polygon& inner, const Polygon& outer, double gap) {
    for (const IPoint& q : inner) {
        if (!Inside(outer, double(q.first), double(q.second))) return false;
        for (std::size_t i = 0; i < outer.size(); ++i) {
            if (SegmentDistance(double(q.first), double(q.second), outer[i],
                                outer[(i + 1) % outer.size()]) < gap) {
                return false;
            }
        }
    }
    for (const IPoint& q : outer) {
        if (Inside(inner, double(q.first), double(q.second))) return false;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (SegmentDistance(double(q.first), double(q.second), inner[i],
                                inner[(i + 1) % inner.size()]) < gap) {
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < inner.size(); ++i) {
        for (std::size_t j = 0; j < outer.size(); ++j) {
            if (SegmentsTouch(inner[i], inner[(i + 1) % inner.size()], outer[j],
                              outer[(j + 1) % outer.size()])) {
                return false;
            }
        }
    }
    return true;
}

bool Apart(const Polygon& a, const Polygon& b, double gap) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (SegmentsTouch(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()])) {
                return false;
            }
        }
    }
    for (const IPoint& q : a) {
        if (Inside(b, double(q.first), double(q.second))) return false;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (SegmentDistance(double(q.first), double(q.second), b[i], b[(i + 1) % b.size()]) <
                gap) {
                return false;
            }
        }
    }
    for (const IPoint& q : b) {
        if (Inside(a, double(q.first), double(q.second))) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (SegmentDistance(double(q.first), double(q.second), a[i], a[(i + 1) % a.size()]) <
                gap) {
                return false;
            }
        }
    }
    return true;
}

Polygon Scaled(const Polygon& p, long k) {
    Polygon q;
    for (const IPoint& a : p) q.push_back({a.first * k, a.second * k});
    return q;
}

// Holes of a chosen kind placed at random inside the outer polygon, apart from each other.
std::vector<Polygon> PlaceHoles(Rng& rng, const Polygon& outer, int wanted, bool starHoles) {
    long minX = outer[0].first, maxX = minX, minY = outer[0].second, maxY = minY;
    for (const IPoint& q : outer) {
        minX = std::min(minX, q.first);
        maxX = std::max(maxX, q.first);
        minY = std::min(minY, q.second);
        maxY = std::max(maxY, q.second);
    }
    std::vector<Polygon> holes;
    for (int attempt = 0; attempt < 60 * wanted && int(holes.size()) < wanted; ++attempt) {
        Polygon h;
        const long x = rng.Range(minX, maxX);
        const long y = rng.Range(minY, maxY);
        if (starHoles && rng.Chance(50)) {
            const int k = int(rng.Range(3, 6));
            std::vector<double> angles;
            for (int i = 0; i < k; ++i) angles.push_back(double(rng.Range(0, 359)) / 360.0);
            std::sort(angles.begin(), angles.end());
            for (double a : angles) {
                const double r = double(rng.Range(1, 4));
                h.push_back({x + std::lround(r * std::cos(a * 2 * M_PI)),
                             y + std::lround(r * std::sin(a * 2 * M_PI))});
            }
            h = Clean(h, false);
            if (h.size() < 3 || !IsSimple(h) || Area2(h) <= 0) continue;
        } else {
            const long w = rng.Range(1, 5);
            const long t = rng.Range(1, 5);
            h = {{x, y}, {x + w, y}, {x + w, y + t}, {x, y + t}};
        }
        if (!FitsInside(h, outer, 1.0)) continue;
        bool ok = true;
        for (const Polygon& other : holes) ok = ok && Apart(h, other, 1.0);
        if (ok) holes.push_back(h);
    }
    return holes;
}

// ---- Figure assembly ---------------------------------------------------------------------

TContour* AddContour(Domain& d, const Polygon& p, bool hole) {
    TContour* c = d.NewContour();
    c->Hole = hole;
    for (const IPoint& q : p) c->AddPoint(double(q.first), double(q.second));
    c->StartAtLowest();
    if (c->IsCounterClockwise() == hole) c->Reverse();
    return c;
}

std::vector<Element*> SitesOf(const TContour* c) {
    return std::vector<Element*>(c->Elements.begin(), c->Elements.begin() + c->ElementCount);
}

// The radius of the disc centred on the horizontal line through v, left of v, that passes
// through v and touches the site; negative when there is none (as the adjacency sweep offers a
// site to a hole's disc).
double OfferedRadius(const Point* v, const Element* s) {
    if (IsVertex(s)) {
        const Point* p = static_cast<const Vertex*>(s)->Corner;
        const double dx = v->X - p->X, dy = v->Y - p->Y;
        return dx > 0 ? (dy * dy / dx + dx) * 0.5 : -1.0;
    }
    const Edge* e = static_cast<const Edge*>(s);
    const double dX = e->EndPoint->X - e->StartPoint->X, dY = e->EndPoint->Y - e->StartPoint->Y;
    const double wX = v->X - e->StartPoint->X, wY = v->Y - e->StartPoint->Y;
    const double c = dX * wY - dY * wX, l = dX * dX + dY * dY;
    const double r = dX == 0 ? -c / (2 * dY) : (std::fabs(c) * std::sqrt(l) + c * dY) / (dX * dX);
    const double t = ((wX - r) * dX + wY * dY) / l;
    return (t > 0 && t < 1) ? r : -1.0;
}

// A figure of one outer contour with its holes, with the fields the adjacency sweep would set:
// every hole's AdjacentSite is the site that bounds the largest disc touching its first vertex
// from the left (found by brute force), its Adjacent the outer contour, and the contours are
// ordered outer first, then every hole after the hole it is attached to.
struct Figure {
    Domain domain;
    TContour* outer = nullptr;
    std::vector<TContour*> holes;
    int attachedToHoles = 0;
};

void Assemble(Figure& f, const Polygon& outer, const std::vector<Polygon>& holes) {
    f.outer = AddContour(f.domain, outer, false);
    for (const Polygon& h : holes) f.holes.push_back(AddContour(f.domain, h, true));
    f.domain.PrepareSites();
    std::vector<TContour*> all{f.outer};
    all.insert(all.end(), f.holes.begin(), f.holes.end());
    std::map<TContour*, int> depth;
    for (TContour* h : f.holes) {
        const Point* v = static_cast<Vertex*>(h->FirstElement)->Corner;
        double best = -1;
        Element* site = nullptr;
        for (TContour* c : all) {
            if (c == h) continue;
            for (Element* s : SitesOf(c)) {
                const double r = OfferedRadius(v, s);
                if (r > 0 && (site == nullptr || r < best)) {
                    best = r;
                    site = s;
                }
            }
        }
        h->AdjacentSite = site;
        h->Adjacent = f.outer;
        if (site != nullptr && site->Contour != f.outer) ++f.attachedToHoles;
    }
    // Depth of attachment; a cycle of attachments cannot happen because every hole attaches to a
    // contour reaching further left.
    std::function<int(TContour*)> depthOf = [&](TContour* c) -> int {
        if (c == f.outer || c->AdjacentSite == nullptr) return 0;
        auto it = depth.find(c);
        if (it != depth.end()) return it->second;
        const int d = 1 + depthOf(c->AdjacentSite->Contour);
        depth[c] = d;
        return d;
    };
    std::vector<TContour*> order = f.holes;
    std::stable_sort(order.begin(), order.end(),
                     [&](TContour* a, TContour* b) { return depthOf(a) < depthOf(b); });
    for (TContour* h : order) h->Into(&f.domain.Contours);
}

// ---- Reference checks --------------------------------------------------------------------

double SiteDistance(const Element* s, double x, double y) {
    if (IsVertex(s)) {
        const Point* p = static_cast<const Vertex*>(s)->Corner;
        return std::hypot(p->X - x, p->Y - y);
    }
    const Edge* e = static_cast<const Edge*>(s);
    return SegmentDistance(x, y, e->StartPoint->X, e->StartPoint->Y, e->EndPoint->X,
                           e->EndPoint->Y);
}

bool Enters(const Element* s, const TDisc* d) {
    if (IsVertex(s)) return Geometry::PointInDisc(static_cast<const Vertex*>(s)->Corner, d);
    const Edge* e = static_cast<const Edge*>(s);
    return Geometry::SegmentInDisc(e->StartPoint, e->EndPoint, d);
}

std::string Describe(const Element* s) {
    std::ostringstream o;
    if (IsVertex(s)) {
        const Point* p = static_cast<const Vertex*>(s)->Corner;
        o << "V(" << p->X << "," << p->Y << ")";
    } else {
        const Edge* e = static_cast<const Edge*>(s);
        o << "E(" << e->StartPoint->X << "," << e->StartPoint->Y << ")->(" << e->EndPoint->X << ","
          << e->EndPoint->Y << ")";
    }
    return o.str();
}

std::string Describe(const Triplet* t) {
    std::ostringstream o;
    o << "[" << Describe(t->Site1) << " " << Describe(t->Site2) << " " << Describe(t->Site3) << "]";
    o << " disc (" << t->Disc.X << "," << t->Disc.Y << ") r " << t->Disc.R;
    return o.str();
}

// All properties of the triangulation of one component; an empty string when all hold.
std::string CheckComponent(const TContour* outer, const std::vector<TContour*>& holes) {
    std::ostringstream out;
    std::vector<const TContour*> contours{outer};
    contours.insert(contours.end(), holes.begin(), holes.end());
    std::vector<Element*> sites;
    std::map<const Element*, const Element*> next;  // the site after each, in its contour
    for (const TContour* c : contours) {
        const std::vector<Element*> own = SitesOf(c);
        for (std::size_t i = 0; i < own.size(); ++i) next[own[i]] = own[(i + 1) % own.size()];
        sites.insert(sites.end(), own.begin(), own.end());
    }
    for (const TContour* h : holes) {
        if (h->Map == nullptr || !h->Map->Triplets.Empty()) {
            out << "hole at " << Describe(h->FirstElement) << " not stitched; ";
        }
    }
    if (outer->Map == nullptr) return "no map";
    if (!outer->Map->Couples.Empty()) {
        out << "boundary has " << outer->Map->Couples.Cardinal() << " couples; ";
    }

    std::set<const Triplet*> all;
    for (const Triplet* t = SIMSET::FirstOf<Triplet>(&outer->Map->Triplets); t != nullptr;
         t = SIMSET::SucOf<Triplet>(t)) {
        all.insert(t);
    }
    std::set<std::pair<const Element*, const Element*>> sides;
    int pairs = 0;
    int shown = 0;
    auto report = [&](const std::string& what) {
        if (shown++ < 6) out << what << "; ";
    };
    for (const Triplet* t : all) {
        const Element* s[3] = {t->Site1, t->Site2, t->Site3};
        const Triplet* n[3] = {t->Neighbour2, t->Neighbour3, t->Neighbour1};  // across s[i]->s[i+1]
        if (s[0] == s[1] || s[1] == s[2] || s[2] == s[0]) report("repeated site " + Describe(t));
        if (t->Border != nullptr || (t->Mark != 0.0 && t->Mark != 1.0)) report("stale flags");
        const TDisc* d = &t->Disc;
        for (const Element* x : s) {
            if (next.find(x) == next.end()) report("foreign site in " + Describe(t));
            const double dist = SiteDistance(x, d->X, d->Y);
            if (std::fabs(dist - d->R) > kTouchSlack * std::max(1.0, d->R)) {
                std::ostringstream o;
                o << "disc misses " << Describe(x) << " by " << dist - d->R << " in "
                  << Describe(t);
                report(o.str());
            }
        }
        for (const Element* x : sites) {
            if (x == s[0] || x == s[1] || x == s[2]) continue;
            if (Enters(x, d)) report("site " + Describe(x) + " inside " + Describe(t));
        }
        for (int i = 0; i < 3; ++i) {
            const Element* a = s[i];
            const Element* b = s[(i + 1) % 3];
            sides.insert({a, b});
            if (n[i] == nullptr) {
                auto it = next.find(a);
                if (it == next.end() || it->second != b) {
                    report("open side " + Describe(a) + "->" + Describe(b) + " of " + Describe(t));
                }
                continue;
            }
            if (all.find(n[i]) == all.end()) {
                report("neighbour outside the map of " + Describe(t));
                continue;
            }
            if (!n[i]->HasSide(b, a) || n[i]->NeighbourAt(b) != t) {
                report("unpaired neighbour across " + Describe(a) + "->" + Describe(b) + " of " +
                       Describe(t));
            }
            if (t < n[i]) ++pairs;
        }
    }
    for (const auto& [a, b] : next) {
        if (sides.find({a, b}) == sides.end()) {
            report("contour step " + Describe(a) + "->" + Describe(b) + " in no triplet");
        }
    }
    const int n = int(sites.size());
    const int h = int(holes.size());
    const int expected = n - 2 + 2 * h;
    if (int(all.size()) != expected) {
        out << all.size() << " triplets, expected " << expected << "; ";
    }
    if (pairs != (3 * int(all.size()) - n) / 2) {
        out << pairs << " neighbour pairs for " << all.size() << " triplets; ";
    }
    return out.str();
}

std::string DescribeFigure(const Polygon& outer, const std::vector<Polygon>& holes) {
    std::ostringstream o;
    auto put = [&](const Polygon& p) {
        o << "{";
        for (const IPoint& q : p) o << "{" << q.first << "," << q.second << "},";
        o << "}";
    };
    o << "outer ";
    put(outer);
    for (const Polygon& h : holes) {
        o << " hole ";
        put(h);
    }
    return o.str();
}

// ---- Tests -------------------------------------------------------------------------------

struct Kind {
    const char* name;
    int seeds;
    // Columns of a skyline, corners of a star.
    int size;
    bool star;
    bool keepStraight;
    int holes;
    bool starHoles;
    long scale;
};

class TriangulateProperty : public ::testing::TestWithParam<Kind> {};

TEST_P(TriangulateProperty, DelaunayOfEverySiteCycle) {
    const Kind k = GetParam();
    int failures = 0;
    for (int seed = 1; seed <= k.seeds && failures < 5; ++seed) {
        Rng rng(std::uint64_t(seed) * 7919 + std::uint64_t(k.holes) * 104729 + (k.star ? 17 : 0) +
                (k.keepStraight ? 3 : 0));
        Polygon outer =
            k.star ? Star(rng, k.keepStraight, k.size) : Skyline(rng, k.keepStraight, k.size);
        outer = Scaled(outer, k.scale);
        std::vector<Polygon> holes;
        if (k.holes > 0) holes = PlaceHoles(rng, outer, int(rng.Range(1, k.holes)), k.starHoles);
        Figure f;
        Assemble(f, outer, holes);
        TriDel::Triangulate(&f.domain);
        const std::string problems = CheckComponent(f.outer, f.holes);
        if (!problems.empty()) {
            ++failures;
            ADD_FAILURE() << k.name << " seed " << seed << " (" << f.attachedToHoles
                          << " holes attached to holes): " << problems << "\n"
                          << DescribeFigure(outer, holes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Polygons, TriangulateProperty,
    ::testing::Values(Kind{"Skyline", 400, 9, false, false, 0, false, 1},
                      Kind{"SkylineLarge", 60, 40, false, false, 0, false, 1},
                      Kind{"SkylineStraight", 300, 9, false, true, 0, false, 1},
                      Kind{"Star", 400, 14, true, false, 0, false, 1},
                      Kind{"StarLarge", 60, 60, true, false, 0, false, 1},
                      Kind{"StarStraight", 200, 14, true, true, 0, false, 1},
                      Kind{"SkylineRectHoles", 400, 9, false, false, 4, false, 3},
                      Kind{"StarRectHoles", 400, 14, true, false, 4, false, 3},
                      Kind{"StarPolygonHoles", 300, 14, true, false, 5, true, 4},
                      Kind{"SkylineManyHoles", 200, 9, false, false, 12, true, 5},
                      Kind{"StarManyHoles", 60, 40, true, true, 30, true, 3}),
    [](const ::testing::TestParamInfo<Kind>& param) { return std::string(param.param.name); });

// Large star-shaped holes packed one pixel apart, most of them attached to one another by the
// sweep, as the cells of a line drawing or the blobs of an inverted picture are: whatever hole
// each looks at and in whatever order they come, the component is triangulated right.
TEST(PackedHoles, DelaunayWhateverTheHolesLookAt) {
    int failures = 0;
    int attached = 0;
    for (int seed = 1; seed <= 200 && failures < 5; ++seed) {
        Rng rng(std::uint64_t(seed) * 31337);
        const Polygon outer = {{-30, -30}, {90, -30}, {90, 60}, {-30, 60}};
        std::vector<Polygon> holes;
        const int wanted = int(rng.Range(6, 24));
        for (int attempt = 0; attempt < 400 && int(holes.size()) < wanted; ++attempt) {
            Polygon h = rng.Chance(50) ? Star(rng, rng.Chance(20), 8) : Skyline(rng, false, 5);
            const long dx = rng.Range(0, 60);
            const long dy = rng.Range(0, 30);
            for (IPoint& q : h) q = {q.first + dx, q.second + dy};
            if (!FitsInside(h, outer, 1.0)) continue;
            bool apart = true;
            for (const Polygon& other : holes) apart = apart && Apart(h, other, 1.0);
            if (apart) holes.push_back(h);
        }
        Figure f;
        Assemble(f, outer, holes);
        attached += f.attachedToHoles;
        TriDel::Triangulate(&f.domain);
        const std::string problems = CheckComponent(f.outer, f.holes);
        if (!problems.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << " (" << f.attachedToHoles
                          << " holes attached to holes): " << problems << "\n"
                          << DescribeFigure(outer, holes);
        }
    }
    // The family is only worth running while most of its holes hang from other holes.
    EXPECT_GT(attached, 400);
}

// ---- Regressions -------------------------------------------------------------------------

// Figures that showed a fault, each the smallest found: the outer contour first, then holes.
struct Regression {
    const char* name;
    std::vector<Polygon> contours;
};

const Regression kRegressions[] = {
    // A straight corner at (1, 3) started a chain with a radius-0 triplet that nothing could
    // join across its side between the two collinear edges.
    {"StraightCorner",
     {{{0, 3}, {1, 3}, {3, 3}, {3, 11}, {6, 11}, {6, 18}, {3, 18}, {3, 12}, {0, 12}}}},
    // Two triplets with one disc (centre (4, 36)) were taken as sweeping a whole ray below it,
    // and the first hole was slit in the wrong place.
    {"CoincidentDiscs",
     {{{0, 12}, {6, 12}, {6, 36}, {24, 36}, {24, 48}, {9, 48}, {9, 66}, {6, 66}, {6, 45}, {0, 45}},
      {{4, 30}, {5, 30}, {5, 31}, {4, 31}},
      {{1, 17}, {3, 17}, {3, 22}, {1, 22}},
      {{2, 42}, {7, 42}, {7, 44}, {2, 44}},
      {{4, 38}, {9, 38}, {9, 40}, {4, 40}}}},
    // The long side from (-64, -12) to (8, -68) stood three times on the cavity boundary; the
    // bridge started at the first of them, not where the hole's disc touches it.
    {"RepeatedEdgeOnCavity",
     {{{28, 8},
       {40, 16},
       {44, 52},
       {20, 60},
       {-20, 32},
       {-64, -12},
       {8, -68},
       {12, -60},
       {32, -56},
       {36, -24}},
      {{-9, -19}, {-4, -19}, {-4, -16}, {-9, -16}},
      {{-18, -39}, {-21, -38}, {-20, -39}, {-22, -40}, {-20, -43}},
      {{-18, 7}, {-13, 7}, {-13, 8}, {-18, 8}}}},
    // A hole between two holes already joined by a tangent: the zipper removed a triplet that
    // the reversed bridge of the first join still stood on (a freed neighbour).
    {"CoupleOnARemovedTriplet",
     {{{16, 32}, {-12, 80}, {-16, 56}, {-56, -12}, {-32, -44}},
      {{-26, 7}, {-30, 7}, {-27, 4}, {-26, 6}, {-24, 6}},
      {{-28, -5}, {-25, -7}, {-23, -6}},
      {{-32, 9}, {-36, 7}, {-37, 6}, {-36, 4}}}},
    // Four sites on one circle: the candidate disc equal to the disc behind the bridge fell
    // behind it by a rounding error and the other candidate, holding (4, 84), was taken.
    {"FourSitesOnACircle",
     {{{0, 25}, {5, 25}, {5, 50}, {15, 50}, {15, 110}, {5, 110}, {5, 85}, {0, 85}},
      {{3, 83}, {4, 83}, {4, 84}, {3, 84}},
      {{1, 78}, {5, 78}, {5, 82}, {1, 82}}}},
    // The first step of a stitch took the left disc, which holds (-80, 42), the site before the
    // hole's first vertex at the far end of its cycle.
    {"FarSiteAtTheFirstStitchStep",
     {{{27, 3},    {90, 18},   {72, 27},    {75, 36},    {81, 45},    {6, 15},
       {6, 126},   {3, 138},   {-6, 87},    {-54, 78},   {-36, 36},   {-120, 57},
       {-114, 0},  {-72, -9},  {-120, -42}, {-72, -33},  {-69, -72},  {-9, -12},
       {-78, -90}, {-36, -48}, {-12, -24},  {-51, -114}, {-15, -105}, {-15, -114},
       {0, -12},   {-6, -63},  {24, -30},   {21, -24},   {72, -63},   {135, -9}},
      {{-83, 45}, {-83, 41}, {-82, 43}, {-80, 42}}}},
    // Three holes stitched into one another through common tangents: the two hulls joined were
    // not parted by a line, and discs of the joined triangulation held sites of the outer
    // contour and of the third hole.
    {"TangentJoinOfHullsNoLineParts",
     {{{-30, -30}, {90, -30}, {90, 60}, {-30, 60}},
      {{28, 35}, {29, 32}, {29, 22}, {32, 22}, {42, 20}, {34, 25}},
      {{6, 18}, {6, 19}, {0, 16}, {-8, 0}, {-4, 0}, {1, 6}, {12, 4}},
      {{46, 22}, {46, 19}, {44, 1}, {54, 10}, {62, 10}, {51, 12}}}},
};

class RegressionFigure : public ::testing::TestWithParam<Regression> {};

TEST_P(RegressionFigure, TriangulatesCorrectly) {
    const Regression& r = GetParam();
    Figure f;
    Assemble(f, r.contours[0], std::vector<Polygon>(r.contours.begin() + 1, r.contours.end()));
    TriDel::Triangulate(&f.domain);
    EXPECT_EQ(CheckComponent(f.outer, f.holes), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, RegressionFigure, ::testing::ValuesIn(kRegressions),
                         [](const ::testing::TestParamInfo<Regression>& param) {
                             return std::string(param.param.name);
                         });

// ---- Traced pictures ---------------------------------------------------------------------

// A figure made from the traced boundaries of a picture as the polygonal figure makes it, with
// the sweep's results found by brute force: every hole's AdjacentSite bounds the largest disc
// touching its first vertex from the left, its Adjacent is the outer contour it hangs from
// (through the holes it is attached to), and holes follow what they are attached to.
struct TracedFigure {
    Domain domain;
    std::vector<TContour*> outers;
    std::map<TContour*, std::vector<TContour*>> holesOf;
};

void Trace(TracedFigure& f, const TestPictures::Raster& raster, double holeThreshold) {
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    KonturTrace::BinaryImage image(&matrix, holeThreshold);
    for (const KonturTrace::ClosedPath* path = image.FirstPath(); path != nullptr;
         path = SIMSET::SucOf<KonturTrace::ClosedPath>(path)) {
        TContour* c = f.domain.NewContour();
        c->Hole = path->IsHole;
        for (const KonturTrace::WalkPixel& q : path->Vertices) c->AddPoint(double(q.X), double(q.Y));
        if (c->Points.Cardinal() < 3) {
            delete c;
            continue;
        }
        c->StartAtLowest();
        if (c->IsCounterClockwise() == c->Hole) c->Reverse();
    }
    f.domain.PrepareSites();

    std::vector<TContour*> all;
    for (TContour* c = SIMSET::FirstOf<TContour>(&f.domain.Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        all.push_back(c);
    }
    for (TContour* h : all) {
        if (!h->Hole) continue;
        const Point* v = static_cast<Vertex*>(h->FirstElement)->Corner;
        double best = -1;
        for (TContour* c : all) {
            if (c == h) continue;
            for (Element* s : SitesOf(c)) {
                const double r = OfferedRadius(v, s);
                if (r > 0 && (h->AdjacentSite == nullptr || r < best)) {
                    best = r;
                    h->AdjacentSite = s;
                }
            }
        }
    }
    std::function<TContour*(TContour*)> outerOf = [&](TContour* c) -> TContour* {
        if (!c->Hole) return c;
        if (c->AdjacentSite == nullptr) return nullptr;
        return outerOf(c->AdjacentSite->Contour);
    };
    std::function<int(TContour*)> depthOf = [&](TContour* c) -> int {
        return c->Hole && c->AdjacentSite != nullptr ? 1 + depthOf(c->AdjacentSite->Contour) : 0;
    };
    std::vector<TContour*> holes;
    for (TContour* c : all) {
        if (!c->Hole) {
            f.outers.push_back(c);
            continue;
        }
        c->Adjacent = outerOf(c);
        holes.push_back(c);
    }
    std::stable_sort(holes.begin(), holes.end(),
                     [&](TContour* a, TContour* b) { return depthOf(a) < depthOf(b); });
    for (TContour* c : f.outers) c->Into(&f.domain.Contours);
    for (TContour* h : holes) {
        h->Into(&f.domain.Contours);
        if (h->Adjacent != nullptr) f.holesOf[h->Adjacent].push_back(h);
    }
}

struct PictureKind {
    TestPictures::Kind kind;
    int width;
    int height;
    int seeds;
};

class TracedProperty : public ::testing::TestWithParam<PictureKind> {};

TEST_P(TracedProperty, DelaunayOfEveryComponent) {
    const PictureKind k = GetParam();
    int failures = 0;
    for (int seed = 1; seed <= k.seeds && failures < 3; ++seed) {
        const TestPictures::Raster raster =
            TestPictures::Generate(k.kind, k.width, k.height, std::uint32_t(seed));
        TracedFigure f;
        Trace(f, raster, 0.0);
        TriDel::Triangulate(&f.domain);
        for (TContour* outer : f.outers) {
            const std::string problems = CheckComponent(outer, f.holesOf[outer]);
            if (problems.empty()) continue;
            ++failures;
            ADD_FAILURE() << TestPictures::KindName(k.kind) << " " << k.width << "x" << k.height
                          << " seed " << seed << ", component at " << Describe(outer->FirstElement)
                          << ": " << problems << "\n"
                          << raster.ToArt();
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, TracedProperty,
                         ::testing::Values(PictureKind{TestPictures::Kind::Blobs, 48, 40, 60},
                                           PictureKind{TestPictures::Kind::NestedRings, 48, 48, 40},
                                           PictureKind{TestPictures::Kind::ThinLines, 40, 32, 40},
                                           PictureKind{TestPictures::Kind::BorderTouching, 40, 32,
                                                       40},
                                           PictureKind{TestPictures::Kind::Noise, 24, 20, 60},
                                           PictureKind{TestPictures::Kind::Mixed, 64, 48, 30}),
                         [](const ::testing::TestParamInfo<PictureKind>& param) {
                             return std::string(TestPictures::KindName(param.param.kind));
                         });

}  // namespace
