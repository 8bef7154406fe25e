/*
 * Verifies a traced figure and its skeleton against geometric and graph rules, using brute-force
 * geometry of its own, and shrinks a failing picture to a small one. A check returns an empty
 * string on success and otherwise describes the first violation it meets. CheckPipeline drives a
 * picture through tracing, skeleton and pruning for the requested sides, and calls CheckSkeleton
 * and CheckPruned after the matching stages. CheckSkeleton tests the grouping first, because the
 * later checks walk the components and contours it validates, then each component's graph and
 * discs. Shrink is independent of these checks and relies on the predicate it is given.
 */
#include "support/invariants.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "adjacency/span_tree.h"
#include "figure/messages.h"

namespace SkeletonInvariants {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Edge;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::Vertex;

namespace {

// ---- Small geometry, written independently of the system's predicates ----

struct Box {
    // The reversed infinities make an empty box: the first Add replaces both limits, and until
    // then MinX > MaxX, which is how Scale recognises a contour or figure without points.
    double MinX = std::numeric_limits<double>::infinity();
    double MinY = std::numeric_limits<double>::infinity();
    double MaxX = -std::numeric_limits<double>::infinity();
    double MaxY = -std::numeric_limits<double>::infinity();

    void Add(double x, double y) {
        MinX = std::min(MinX, x);
        MinY = std::min(MinY, y);
        MaxX = std::max(MaxX, x);
        MaxY = std::max(MaxY, y);
    }
    // Shared borders count as contained, so a hole that touches the limits of its outer contour is
    // not ruled out here.
    bool Contains(const Box& b) const {
        return MinX <= b.MinX && MinY <= b.MinY && b.MaxX <= MaxX && b.MaxY <= MaxY;
    }
};

Box BoxOf(const TContour& c) {
    Box box;
    for (const Point* p = FirstOf<Point>(&c.Points); p != nullptr; p = SucOf<Point>(p)) {
        box.Add(p->X, p->Y);
    }
    return box;
}

// Shoelace sum over the cyclic point list, positive when the contour runs counterclockwise with Y
// pointing up. For (0,0), (2,0), (2,1), (0,1) the terms are 0, 2, 2, 0, which gives an area of 2.
double SignedArea(const TContour& c) {
    double sum = 0.0;
    for (const Point* p = FirstOf<Point>(&c.Points); p != nullptr; p = SucOf<Point>(p)) {
        const Point* q = SIMSET::CyclicSucOf<Point>(p);
        sum += p->X * q->Y - q->X * p->Y;
    }
    return sum / 2.0;
}

double DistanceToSegment(double x, double y, const Point* a, const Point* b) {
    const double ux = b->X - a->X;
    const double uy = b->Y - a->Y;
    const double l2 = ux * ux + uy * uy;
    double t = 0.0;
    // Clamping t to [0, 1] moves the foot of the perpendicular to the nearer end when it falls
    // beyond the segment. A segment of zero length keeps t = 0, so the result is the distance to
    // its single point and nothing is divided by zero.
    if (l2 > 0.0) t = std::clamp(((x - a->X) * ux + (y - a->Y) * uy) / l2, 0.0, 1.0);
    return std::hypot(x - (a->X + t * ux), y - (a->Y + t * uy));
}

double DistanceToSite(double x, double y, const Element* site) {
    if (StructureTD::IsVertex(site)) {
        const Point* c = static_cast<const Vertex*>(site)->Corner;
        return std::hypot(x - c->X, y - c->Y);
    }
    const auto* e = static_cast<const Edge*>(site);
    return DistanceToSegment(x, y, e->StartPoint, e->EndPoint);
}

// Signed distance of (x, y) from the line of a -> b, positive on its left.
double SideOfLine(double x, double y, const Point* a, const Point* b) {
    const double ux = b->X - a->X;
    const double uy = b->Y - a->Y;
    const double len = std::hypot(ux, uy);
    // A line through two equal points has no direction; 0 counts as lying on it, so the outside
    // test in CheckDiscs does not fire for such an edge.
    if (len == 0.0) return 0.0;
    return (ux * (y - a->Y) - uy * (x - a->X)) / len;
}

std::string Describe(const Point* p) {
    std::ostringstream out;
    out << "(" << p->X << ", " << p->Y << ")";
    return out.str();
}

std::string Describe(const Element* site) {
    if (site == nullptr) return "nil";
    std::ostringstream out;
    if (StructureTD::IsVertex(site)) {
        const auto* v = static_cast<const Vertex*>(site);
        out << "vertex #" << site->Number << " at " << Describe(v->Corner)
            << (v->Reflex ? " reflex" : "");
    } else {
        const auto* e = static_cast<const Edge*>(site);
        out << "edge #" << site->Number << " " << Describe(e->StartPoint) << "->"
            << Describe(e->EndPoint);
    }
    return out.str();
}

std::string Describe(const TNode* n) {
    std::ostringstream out;
    // Ten digits instead of the stream's default six, so that a deviation close to the tolerance
    // remains visible in the message.
    out.precision(10);
    if (!n->HasDisc) return "node without disc";
    out << "node at (" << n->X() << ", " << n->Y() << ") R " << n->R() << " sites ["
        << Describe(n->Site1) << "; " << Describe(n->Site2) << "; " << Describe(n->Site3) << "]";
    return out.str();
}

std::string Describe(const TContour* c, const TPolFigure& figure) {
    // The position in the figure's list identifies the contour in messages. A contour that is not
    // in the list gets the length of the list as its index.
    int index = 0;
    for (const TContour* d = FirstOf<TContour>(&figure.Contours); d != nullptr;
         d = SucOf<TContour>(d), ++index) {
        if (d == c) break;
    }
    std::ostringstream out;
    if (c == nullptr) return "nil";
    out << (c->Hole ? "hole" : "outer") << " contour " << index << " starting at "
        << Describe(FirstOf<Point>(&c->Points)) << " (" << c->Points.Cardinal() << " points)";
    return out.str();
}

// Crossing-number point-in-polygon with an exact on-boundary test, over the edges of one
// polygon bucketed by integer rows so that a query looks at the edges of one row only.
enum class Place { Outside, Boundary, Inside };

class PolygonIndex {
  public:
    // The polygon needs at least one point, because the row range is taken from its box and an
    // empty box has infinite limits. CheckSkeleton and CheckPipeline run CheckGrouping first,
    // which rejects contours of fewer than three points.
    explicit PolygonIndex(const TContour& polygon) : box_(BoxOf(polygon)) {
        firstRow_ = static_cast<long>(std::floor(box_.MinY));
        const long lastRow = static_cast<long>(std::floor(box_.MaxY));
        rows_.resize(static_cast<std::size_t>(lastRow - firstRow_ + 1));
        for (const Point* p = FirstOf<Point>(&polygon.Points); p != nullptr; p = SucOf<Point>(p)) {
            const Point* q = SIMSET::CyclicSucOf<Point>(p);
            const long lo = static_cast<long>(std::floor(std::min(p->Y, q->Y)));
            const long hi = static_cast<long>(std::floor(std::max(p->Y, q->Y)));
            // An edge is entered in each row its Y range touches: one from y = 1.5 to y = 3 goes
            // into rows 1, 2 and 3. A query therefore finds every edge that its horizontal ray
            // could cross in the single row of its own y.
            for (long r = lo; r <= hi; ++r)
                rows_[static_cast<std::size_t>(r - firstRow_)].push_back({p, q});
        }
    }

    Place Locate(double x, double y) const {
        // Besides being a quick answer, this keeps the row index below within rows_, since the
        // rows span exactly floor(MinY) to floor(MaxY).
        if (y < box_.MinY || y > box_.MaxY || x < box_.MinX || x > box_.MaxX) return Place::Outside;
        const long row = static_cast<long>(std::floor(y)) - firstRow_;
        bool inside = false;
        for (const auto& [p, q] : rows_[static_cast<std::size_t>(row)]) {
            // Cross product of p q with the vector from p to the query point: positive when the
            // point is left of the edge, zero when it is on the edge's line.
            const double cross = (q->X - p->X) * (y - p->Y) - (q->Y - p->Y) * (x - p->X);
            // A zero cross product only puts the point on the infinite line; the range tests on X
            // and Y restrict that to the segment itself. The boundary must be settled before the
            // crossings are counted, because parity says nothing reliable about a point on an
            // edge.
            if (cross == 0.0 && std::min(p->X, q->X) <= x && x <= std::max(p->X, q->X) &&
                std::min(p->Y, q->Y) <= y && y <= std::max(p->Y, q->Y)) {
                return Place::Boundary;
            }
            // An end exactly at height y counts as not above it. A corner on the ray is thus
            // counted once where the polygon passes through it and zero or two times where it
            // turns back, and horizontal edges are skipped.
            if ((p->Y > y) != (q->Y > y)) {
                // The ray to +X crosses p q when the point lies on the side of p q that an
                // upward edge has on its left.
                const bool upward = q->Y > p->Y;
                // For p = (4,0), q = (4,4) and the point (1,1), cross is 0 * 1 - 4 * (1 - 4) = 12
                // and the edge runs upward, so the ray to the right crosses it and the parity
                // flips.
                if ((cross > 0.0) == upward) inside = !inside;
            }
        }
        return inside ? Place::Inside : Place::Outside;
    }

    const Box& Bounds() const { return box_; }

  private:
    Box box_;
    long firstRow_ = 0;
    // Edges by row, with index 0 standing for firstRow_. The pairs point into the polygon's own
    // list, so the polygon must outlive the index and keep its points unchanged.
    std::vector<std::vector<std::pair<const Point*, const Point*>>> rows_;
};

// Uniform grid over the edge sites of one component, for the emptiness test of its discs.
class EdgeGrid {
  public:
    explicit EdgeGrid(const std::vector<const Edge*>& edges) : edges_(edges) {
        for (const Edge* e : edges_) {
            box_.Add(e->StartPoint->X, e->StartPoint->Y);
            box_.Add(e->EndPoint->X, e->EndPoint->Y);
        }
        // With no edges the box is still infinite, so no grid is laid out; Closer tests for the
        // same case before it touches a cell.
        if (edges_.empty()) return;
        const double width = box_.MaxX - box_.MinX;
        const double height = box_.MaxY - box_.MinY;
        // The cell side is twice the root of the area per edge, and at least 1. A 100 by 100 box
        // with 400 edges gives sqrt(25) * 2 = 10, hence 11 columns and 11 rows, so the number of
        // cells stays in proportion to the number of edges.
        cell_ = std::max(
            1.0,
            std::sqrt(std::max(width * height, 1.0) / static_cast<double>(edges_.size())) * 2.0);
        // The extra column gives the largest X a cell of its own when the width is an exact
        // multiple of the cell size.
        columns_ = static_cast<long>(width / cell_) + 1;
        rows_ = static_cast<long>(height / cell_) + 1;
        cells_.resize(static_cast<std::size_t>(columns_ * rows_));
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            const Edge* e = edges_[i];
            const long c0 = Column(std::min(e->StartPoint->X, e->EndPoint->X));
            const long c1 = Column(std::max(e->StartPoint->X, e->EndPoint->X));
            const long r0 = Row(std::min(e->StartPoint->Y, e->EndPoint->Y));
            const long r1 = Row(std::max(e->StartPoint->Y, e->EndPoint->Y));
            // The edge is entered in all cells of its bounding box, not just those it crosses.
            // That costs a slanted edge some extra entries but cannot miss a cell it passes
            // through.
            for (long r = r0; r <= r1; ++r) {
                for (long c = c0; c <= c1; ++c) {
                    cells_[static_cast<std::size_t>(r * columns_ + c)].push_back(i);
                }
            }
        }
        // Stamp 0 means never measured; Closer raises round_ before using it, so its first query
        // already runs as round 1.
        stamp_.assign(edges_.size(), 0);
    }

    // The edge nearest to (x, y) among those closer than limit, or nullptr.
    const Edge* Closer(double x, double y, double limit, double& distance) {
        // The running minimum starts at the limit, so an edge exactly at the limit is not
        // reported, and distance still holds the limit when nullptr is returned.
        distance = limit;
        // Written as a negation so that a NaN limit also ends here, along with the zero or
        // negative limit that CheckDiscs passes for discs no larger than its tolerance.
        if (edges_.empty() || !(limit > 0.0)) return nullptr;
        // A new round number makes all earlier stamps stale at once, which saves clearing the
        // array for each query.
        ++round_;
        const Edge* found = nullptr;
        // An edge closer than the limit has a point inside this square, and that point's cell is
        // among those visited, so looking at these cells is enough.
        const long c0 = Column(x - limit);
        const long c1 = Column(x + limit);
        const long r0 = Row(y - limit);
        const long r1 = Row(y + limit);
        for (long r = r0; r <= r1; ++r) {
            for (long c = c0; c <= c1; ++c) {
                for (std::size_t i : cells_[static_cast<std::size_t>(r * columns_ + c)]) {
                    // An edge that spans several cells is measured once per query.
                    if (stamp_[i] == round_) continue;
                    stamp_[i] = round_;
                    const double d =
                        DistanceToSegment(x, y, edges_[i]->StartPoint, edges_[i]->EndPoint);
                    if (d < distance) {
                        distance = d;
                        found = edges_[i];
                    }
                }
            }
        }
        return found;
    }

  private:
    long Column(double x) const {
        // The clamp sends positions beyond the box to the border cells. It needs columns_ to be at
        // least 1, which holds because both callers return early when there are no edges.
        return std::clamp(static_cast<long>(std::floor((x - box_.MinX) / cell_)), 0L, columns_ - 1);
    }
    long Row(double y) const {
        return std::clamp(static_cast<long>(std::floor((y - box_.MinY) / cell_)), 0L, rows_ - 1);
    }

    std::vector<const Edge*> edges_;
    Box box_;
    double cell_ = 1.0;
    long columns_ = 0;
    long rows_ = 0;
    std::vector<std::vector<std::size_t>> cells_;
    // For each edge, the round in which it was last measured. Closer writes to it, so one grid
    // cannot serve two queries at the same time.
    std::vector<unsigned> stamp_;
    unsigned round_ = 0;
};

std::vector<const TContour*> ContoursOf(const TConnected& component) {
    std::vector<const TContour*> contours;
    if (component.Outer != nullptr) contours.push_back(component.Outer);
    for (const TContour* h : component.Holes) contours.push_back(h);
    return contours;
}

// The three sites of a node, in a fixed array: these run once per node and bone of skeletons
// of 10^5 nodes, where a vector's allocation would cost more than the check.
std::array<const Element*, 3> SitesOf(const TNode& n) { return {n.Site1, n.Site2, n.Site3}; }

// The sites two nodes have in common (without repeats) in the first `count` entries.
struct Shared {
    std::array<const Element*, 3> Sites{};
    std::size_t Count = 0;
    std::size_t size() const { return Count; }
    const Element* const* begin() const { return Sites.data(); }
    const Element* const* end() const { return Sites.data() + Count; }
};

// Collects the sites of a that also occur in b, in a's order. Null sites are skipped, so nodes
// without sites share nothing; [A, B, C] and [B, C, D] give B and C with a Count of 2.
Shared SharedSites(const TNode& a, const TNode& b) {
    Shared shared;
    const auto other = SitesOf(b);
    for (const Element* s : SitesOf(a)) {
        if (s != nullptr && std::find(other.begin(), other.end(), s) != other.end() &&
            std::find(shared.begin(), shared.end(), s) == shared.end()) {
            shared.Sites[shared.Count++] = s;
        }
    }
    return shared;
}

}  // namespace

// Longer side of the box around all contours, but at least 1, used to turn a relative tolerance
// into an absolute one. A figure 200 wide and 50 high has scale 200; a figure without points has
// scale 1.
double Scale(const TPolFigure& figure) {
    Box box;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        const Box b = BoxOf(*c);
        // An empty contour has infinite limits of the wrong sign, and adding those would stretch
        // the whole box to infinity.
        if (b.MinX <= b.MaxX) {
            box.Add(b.MinX, b.MinY);
            box.Add(b.MaxX, b.MaxY);
        }
    }
    if (!(box.MinX <= box.MaxX)) return 1.0;
    return std::max({1.0, box.MaxX - box.MinX, box.MaxY - box.MinY});
}

// Checks each contour by itself first, collecting outers and holes in list order, and then walks
// the components with one cursor into each collection. This proves that the components use every
// contour exactly once and in the same order as Contours. With checkAdjacent false, a hole's
// Adjacent is not compared with its component's outer.
std::string CheckGrouping(const TPolFigure& figure, bool checkAdjacent) {
    std::ostringstream out;
    std::vector<const TContour*> outers;
    std::vector<const TContour*> holes;
    bool holeSeen = false;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        if (c->sons != nullptr) return "a sons list is left on " + Describe(c, figure);
        if (c->Points.Cardinal() < 3) return "fewer than three points: " + Describe(c, figure);
        const Point* first = FirstOf<Point>(&c->Points);
        for (const Point* p = first; p != nullptr; p = SucOf<Point>(p)) {
            // The lowest point here is the one with the smallest X, and among equal X the one with
            // the smallest Y.
            if (p->X < first->X || (p->X == first->X && p->Y < first->Y)) {
                return "does not start at its lowest point: " + Describe(c, figure);
            }
        }
        const double area = SignedArea(*c);
        // Outer contours must have positive and holes negative signed area, so the figure lies to
        // the left of the direction of travel on both. An area of exactly zero passes for either
        // kind.
        if (c->Hole ? area > 0.0 : area < 0.0) {
            return "wrong orientation (signed area " + std::to_string(area) +
                   "): " + Describe(c, figure);
        }
        if (c->Hole) {
            holeSeen = true;
            holes.push_back(c);
        } else {
            // Outers have to precede all holes in Contours.
            if (holeSeen) return "an outer contour after a hole: " + Describe(c, figure);
            outers.push_back(c);
        }
    }

    std::size_t outerIndex = 0;
    std::size_t holeIndex = 0;
    int k = -1;
    for (const TConnected* comp = FirstOf<TConnected>(&figure.Components); comp != nullptr;
         comp = SucOf<TConnected>(comp)) {
        ++k;
        if (outerIndex >= outers.size() || comp->Outer != outers[outerIndex]) {
            out << "component " << k << " has outer " << Describe(comp->Outer, figure)
                << " where the next outer contour is expected";
            return out.str();
        }
        ++outerIndex;
        for (const TContour* h : comp->Holes) {
            // The cursor runs on across components. With holes h1, h2, h3, the lists [h1, h2] and
            // [h3] pass, while [h1, h3] and [h2] stop at h3 because h2 is due; a hole listed twice
            // fails in the same way.
            if (holeIndex >= holes.size() || h != holes[holeIndex]) {
                out << "component " << k << " lists " << Describe(h, figure)
                    << " out of the order of Contours";
                return out.str();
            }
            if (checkAdjacent && h->Adjacent != comp->Outer) {
                out << "component " << k << " lists " << Describe(h, figure)
                    << " whose Adjacent is " << Describe(h->Adjacent, figure);
                return out.str();
            }
            ++holeIndex;
        }
    }
    // Contours left over after the last component belong to none. The cursor points at the first
    // of them.
    if (outerIndex != outers.size()) {
        return "no component for " + Describe(outers[outerIndex], figure);
    }
    if (holeIndex != holes.size()) {
        return "no component for " + Describe(holes[holeIndex], figure) + " (Adjacent " +
               Describe(holes[holeIndex]->Adjacent, figure) + ")";
    }
    return {};
}

// Finds for each hole, by testing its points against the outer contours, the smallest outer that
// encloses it, and compares that with the stored Adjacent. The contours must have points, as
// PolygonIndex requires.
std::string CheckHoleAdjacency(const TPolFigure& figure) {
    // The index and area of an outer are computed once here, since each outer is tested against
    // many holes.
    struct Candidate {
        const TContour* Contour;
        PolygonIndex Index;
        double Area;
    };
    std::vector<Candidate> outers;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        if (!c->Hole) outers.push_back({c, PolygonIndex(*c), std::fabs(SignedArea(*c))});
    }
    std::unordered_map<const TContour*, const TConnected*> componentOf;
    for (const TConnected* comp = FirstOf<TConnected>(&figure.Components); comp != nullptr;
         comp = SucOf<TConnected>(comp)) {
        for (const TContour* c : ContoursOf(*comp)) componentOf[c] = comp;
    }

    for (const TContour* h = FirstOf<TContour>(&figure.Contours); h != nullptr;
         h = SucOf<TContour>(h)) {
        if (!h->Hole) continue;
        const Box hb = BoxOf(*h);
        const TContour* expected = nullptr;
        double expectedArea = std::numeric_limits<double>::infinity();
        for (const Candidate& o : outers) {
            // An outer that is no smaller than the best one so far cannot replace it. If outers of
            // area 100 and 20 both enclose the hole, the one of area 20 wins in whichever order
            // they come.
            if (!o.Index.Bounds().Contains(hb) || o.Area >= expectedArea) continue;
            bool inside = false;
            bool outside = false;
            for (const Point* p = FirstOf<Point>(&h->Points); p != nullptr && !outside;
                 p = SucOf<Point>(p)) {
                const Place place = o.Index.Locate(p->X, p->Y);
                // Points of the hole may lie on the outer's boundary, but none may lie outside and
                // at least one must be strictly inside. Points on the boundary alone do not decide
                // which side the hole is on.
                inside = inside || place == Place::Inside;
                outside = place == Place::Outside;
            }
            if (inside && !outside) {
                expected = o.Contour;
                expectedArea = o.Area;
            }
        }
        // This also covers a hole that no outer encloses: expected is then nullptr, and Adjacent
        // has to be null as well.
        if (h->Adjacent != expected) {
            return Describe(h, figure) + " has Adjacent " + Describe(h->Adjacent, figure) +
                   " but lies in " + Describe(expected, figure);
        }
        if (h->AdjacentSite != nullptr) {
            const auto own = componentOf.find(h);
            const auto other = componentOf.find(h->AdjacentSite->Contour);
            // A hole that no component lists is passed over here; its absence is what
            // CheckGrouping reports.
            if (own != componentOf.end() &&
                (other == componentOf.end() || other->second != own->second)) {
                return Describe(h, figure) + " has its AdjacentSite " + Describe(h->AdjacentSite) +
                       " in another component";
            }
        }
    }
    return {};
}

// Counts nodes and bones and finds the connected pieces with union-find, from which the number of
// independent cycles follows.
GraphShape ShapeOf(const TConnected& component) {
    GraphShape shape;
    std::unordered_map<const TNode*, int> index;
    index.reserve(static_cast<std::size_t>(component.Nodes.Cardinal()));
    std::vector<const TNode*> nodes;
    for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        index[n] = static_cast<int>(nodes.size());
        nodes.push_back(n);
    }
    shape.Nodes = static_cast<int>(nodes.size());
    // Union-find over the bones' ends.
    std::vector<int> parent(nodes.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
    auto find = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) {
            // Each step links a node to its grandparent, which shortens the path for later
            // searches without changing the root.
            parent[static_cast<std::size_t>(i)] =
                parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
            i = parent[static_cast<std::size_t>(i)];
        }
        return i;
    };
    // Each node starts as its own piece, and a bone that links two different pieces reduces the
    // count by one. A bone within a piece closes a cycle and leaves the count alone.
    int pieces = shape.Nodes;
    for (const TBone* b = FirstOf<TBone>(&component.Bones); b != nullptr; b = SucOf<TBone>(b)) {
        ++shape.Bones;
        const auto i = index.find(b->Node1);
        const auto j = index.find(b->Node2);
        // A bone with an end outside the node list still counts as a bone but joins nothing.
        // CheckGraph reports such a bone before it uses the shape.
        if (i == index.end() || j == index.end()) continue;
        const int a = find(i->second);
        const int c = find(j->second);
        if (a != c) {
            parent[static_cast<std::size_t>(a)] = c;
            --pieces;
        }
    }
    shape.Pieces = pieces;
    // Bones - nodes + pieces is the number of independent cycles: a triangle with one more node
    // hanging from it has 4 bones, 4 nodes and 1 piece, so 1 cycle.
    shape.Cycles = shape.Bones - shape.Nodes + shape.Pieces;
    return shape;
}

std::vector<GraphShape> ShapesOf(const TPolFigure& figure) {
    std::vector<GraphShape> shapes;
    for (const TConnected* c = FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        shapes.push_back(ShapeOf(*c));
    }
    return shapes;
}

// Checks the links between bones and nodes in both directions: each bone must stand in a slot of
// both its ends, and each slot must hold a bone of this component that ends at the node. With
// requireTree the graph must also be connected and have one cycle per hole, so it is a true tree
// only when there are no holes.
std::string CheckGraph(const TConnected& component, bool requireTree) {
    std::unordered_set<const TNode*> nodes;
    std::unordered_set<const TBone*> bones;
    nodes.reserve(static_cast<std::size_t>(component.Nodes.Cardinal()));
    bones.reserve(static_cast<std::size_t>(component.Bones.Cardinal()));
    for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        nodes.insert(n);
    }
    for (const TBone* b = FirstOf<TBone>(&component.Bones); b != nullptr; b = SucOf<TBone>(b)) {
        bones.insert(b);
    }
    // The sets hold the component's own nodes and bones, so membership can be tested by address
    // before a pointer from a bone or slot is followed.
    for (const TBone* b : bones) {
        if (nodes.count(b->Node1) == 0 || nodes.count(b->Node2) == 0 || b->Node1 == b->Node2) {
            return "a bone whose ends are not two nodes of the component";
        }
        for (const TNode* end : {b->Node1, b->Node2}) {
            if (end->Bone1 != b && end->Bone2 != b && end->Bone3 != b) {
                return "a bone missing from the slots of its end " + Describe(end);
            }
        }
        // Hand-made graphs have no sites; a built one always has three per node.
        const bool sited = b->Node1->Site1 != nullptr && b->Node2->Site1 != nullptr;
        // A bone runs along points equally far from two sites, so both of its end nodes must have
        // those two sites among their three.
        if (sited && SharedSites(*b->Node1, *b->Node2).size() < 2) {
            return "a bone between nodes that share no side: " + Describe(b->Node1) + " and " +
                   Describe(b->Node2);
        }
    }
    for (const TNode* n : nodes) {
        const TBone* slots[3] = {n->Bone1, n->Bone2, n->Bone3};
        bool gap = false;
        for (int i = 0; i < 3; ++i) {
            if (slots[i] == nullptr) {
                gap = true;
                continue;
            }
            // Slots are filled from Bone1 onward, so a bone after an empty slot is an error.
            if (gap) return "a gap in the bone slots of " + Describe(n);
            // Membership is tested first, so that OtherEnd is called only on a bone the component
            // really holds.
            if (bones.count(slots[i]) == 0 || slots[i]->OtherEnd(n) == nullptr) {
                return "a slot of " + Describe(n) + " holds a bone that does not end there";
            }
            for (int j = 0; j < i; ++j) {
                if (slots[j] == slots[i]) return "a bone twice in the slots of " + Describe(n);
            }
        }
    }
    if (requireTree) {
        const GraphShape shape = ShapeOf(component);
        const int holes = static_cast<int>(component.Holes.size());
        // A component without nodes has no pieces and is let through here; the cycle test below
        // then accepts it only if it has no holes.
        if (shape.Nodes > 0 && shape.Pieces != 1) {
            return "the graph falls into " + std::to_string(shape.Pieces) + " pieces (" +
                   std::to_string(shape.Nodes) + " nodes, " + std::to_string(shape.Bones) +
                   " bones)";
        }
        if (shape.Cycles != holes) {
            return "the graph has " + std::to_string(shape.Cycles) + " cycles for " +
                   std::to_string(holes) + " holes";
        }
    }
    return {};
}

// Compares the node count with the number that follows from the polygon sizes. It suits a fresh
// skeleton alone, since pruning may take nodes away.
std::string CheckNodeCount(const TConnected& component) {
    int vertices = 0;
    int sites = 0;
    for (const TContour* c : ContoursOf(component)) {
        vertices += c->Points.Cardinal();
        sites += c->ElementCount;
    }
    if (sites != 2 * vertices) {
        return std::to_string(sites) + " sites for " + std::to_string(vertices) +
               " polygon vertices (a vertex and an edge each)";
    }
    const int holes = static_cast<int>(component.Holes.size());
    // The same count as the triangles of a polygon with 2 * vertices corners and these holes: n +
    // 2h - 2. A square gives 8 - 2 = 6 nodes, and a square with a square hole gives 16 + 2 - 2 =
    // 16.
    const int expected = 2 * vertices + 2 * holes - 2;
    const int nodes = component.Nodes.Cardinal();
    if (nodes != expected) {
        return std::to_string(nodes) + " nodes where " + std::to_string(vertices) +
               " polygon vertices and " + std::to_string(holes) + " holes give " +
               std::to_string(expected) + " triplets";
    }
    return {};
}

// Gathers the corners that carry a node of radius 0 and then requires each convex corner of the
// component to be among them.
std::string CheckCornerDiscs(const TConnected& component) {
    std::unordered_set<const Point*> zeroDiscCorners;
    for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        // The comparison with 0 is exact: a disc that is merely tiny does not count as a corner
        // disc.
        if (!n->HasDisc || n->R() != 0.0) continue;
        for (const Element* s : SitesOf(*n)) {
            if (StructureTD::IsVertex(s)) {
                zeroDiscCorners.insert(static_cast<const Vertex*>(s)->Corner);
            }
        }
    }
    for (const TContour* c : ContoursOf(component)) {
        for (const Point* p = FirstOf<Point>(&c->Points); p != nullptr; p = SucOf<Point>(p)) {
            const Point* prev = SIMSET::CyclicPredOf<Point>(p);
            const Point* next = SIMSET::CyclicSucOf<Point>(p);
            // Cross product of the incoming and outgoing edges. (0,0), (4,0), (4,3) gives 4 * 3 -
            // 0 * 0 = 12, a left turn. As the figure lies on the left of outers and holes alike, a
            // left turn is a convex corner on both; a straight point gives 0 and needs no disc.
            const double turn =
                (p->X - prev->X) * (next->Y - p->Y) - (p->Y - prev->Y) * (next->X - p->X);
            if (turn > 0.0 && zeroDiscCorners.count(p) == 0) {
                return "no disc of radius 0 at the convex corner " + Describe(p);
            }
        }
    }
    return {};
}

// Tests that each node's disc touches its three sites, lies on the inner side of its edge sites
// and contains no part of any edge, and then that curved bones really follow a parabola. The
// tolerance is an absolute distance.
std::string CheckDiscs(const TConnected& component, double tolerance) {
    std::unordered_set<const TContour*> contours;
    std::vector<const Edge*> edges;
    for (const TContour* c : ContoursOf(component)) {
        contours.insert(c);
        for (int i = 0; i < c->ElementCount; ++i) {
            const Element* site = c->Elements[static_cast<std::size_t>(i)];
            // The grid needs no vertices, because the distance to an edge already takes in its two
            // end points.
            if (!StructureTD::IsVertex(site)) edges.push_back(static_cast<const Edge*>(site));
        }
    }
    EdgeGrid grid(edges);

    for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        if (!n->HasDisc) return "a node without disc";
        const double x = n->X();
        const double y = n->Y();
        const double r = n->R();
        // NaN and infinity have to be caught first: a NaN would make the later comparisons false,
        // and the disc would pass them unnoticed.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) || r < 0.0) {
            return "a disc that is not finite: " + Describe(n);
        }
        const auto sites = SitesOf(*n);
        for (std::size_t i = 0; i < sites.size(); ++i) {
            const Element* s = sites[i];
            // The three sites must be present, belong to contours of this component and, by the
            // loop below, differ from one another.
            if (s == nullptr || contours.count(s->Contour) == 0) {
                return "a site that is no site of the component: " + Describe(n);
            }
            for (std::size_t j = 0; j < i; ++j) {
                if (sites[j] == s) return "a site twice: " + Describe(n);
            }
            const double d = DistanceToSite(x, y, s);
            if (std::fabs(d - r) > tolerance) {
                std::ostringstream out;
                out.precision(10);
                out << "the disc does not touch " << Describe(s) << " (distance " << d
                    << "): " << Describe(n);
                return out.str();
            }
            // For a disc no larger than the tolerance, the side on which its centre lies is within
            // the error, so it is not tested. Otherwise the centre must be left of the edge, where
            // the figure is.
            if (!StructureTD::IsVertex(s) && r > tolerance) {
                const auto* e = static_cast<const Edge*>(s);
                if (SideOfLine(x, y, e->StartPoint, e->EndPoint) < -tolerance) {
                    return "the disc touches " + Describe(s) + " from outside: " + Describe(n);
                }
            }
        }
        double nearest = 0.0;
        // The limit is reduced by the tolerance so that the edges the disc touches do not count as
        // being inside it. With r = 5 and a tolerance of 0.01, an edge at distance 4.995 passes
        // and one at 4.9 is reported.
        if (const Edge* e = grid.Closer(x, y, r - tolerance, nearest)) {
            std::ostringstream out;
            out.precision(10);
            out << "the disc contains part of " << Describe(e) << " (distance " << nearest
                << "): " << Describe(n);
            return out.str();
        }
        if (r == 0.0) {
            bool atCorner = false;
            for (const Element* s : sites) {
                if (!StructureTD::IsVertex(s)) continue;
                const auto* v = static_cast<const Vertex*>(s);
                // Exact equality is meant: a disc of radius 0 must have the very coordinates of
                // one of its vertex sites, and that vertex must not be reflex.
                if (!v->Reflex && v->Corner->X == x && v->Corner->Y == y) atCorner = true;
            }
            if (!atCorner) return "a disc of radius 0 away from a convex corner: " + Describe(n);
        }
    }

    for (const TBone* b = FirstOf<TBone>(&component.Bones); b != nullptr; b = SucOf<TBone>(b)) {
        const auto shared = SharedSites(*b->Node1, *b->Node2);
        // With three common sites it is not determined which two the bone runs between, so its
        // shape is not tested. Fewer than two are a matter for CheckGraph.
        if (shared.size() != 2) continue;
        const Element* vertexSite = nullptr;
        const Element* edgeSite = nullptr;
        for (const Element* s : shared) {
            (StructureTD::IsVertex(s) ? vertexSite : edgeSite) = s;
        }
        const bool mixed = vertexSite != nullptr && edgeSite != nullptr;
        // Points equally far from a corner and a line form a parabola, whereas two edges or two
        // corners give a straight bone, which must have no control point.
        if (b->HasControl && !mixed) {
            return "a curved bone between nodes that share no vertex and edge: " +
                   Describe(b->Node1) + " and " + Describe(b->Node2);
        }
        if (!b->HasControl) continue;
        // The point at t = 0.5 of the quadratic Bezier curve through both nodes, where the weights
        // are 1/4, 1/2 and 1/4. For ends (-1,1) and (1,1), control (0,0), corner (0,1) and the
        // line y = 0 it is (0, 0.5), which is 0.5 from both corner and line.
        const double mx = 0.25 * b->Node1->X() + 0.5 * b->Control.X + 0.25 * b->Node2->X();
        const double my = 0.25 * b->Node1->Y() + 0.5 * b->Control.Y + 0.25 * b->Node2->Y();
        const Point* corner = static_cast<const Vertex*>(vertexSite)->Corner;
        const auto* e = static_cast<const Edge*>(edgeSite);
        const double toCorner = std::hypot(mx - corner->X, my - corner->Y);
        const double toLine = std::fabs(SideOfLine(mx, my, e->StartPoint, e->EndPoint));
        // The allowance is a hundred times that of the discs, so a tolerance of 0.001 lets the two
        // distances differ by up to 0.1.
        if (std::fabs(toCorner - toLine) > tolerance * 100.0) {
            std::ostringstream out;
            out.precision(10);
            out << "the arc's middle (" << mx << ", " << my << ") lies " << toCorner
                << " from the corner and " << toLine
                << " from the edge's line: " << Describe(b->Node1) << " and " << Describe(b->Node2);
            return out.str();
        }
    }
    return {};
}

// Runs the checks from the coarse to the fine and stops at the first failure, prefixing it with
// the kind of check or the component concerned. The options choose which groups run, and tally is
// handed on to the boundary distance check alone.
std::string CheckSkeleton(const TPolFigure& figure, const Options& options, Tally* tally) {
    if (std::string s = CheckGrouping(figure, options.CheckNesting); !s.empty()) {
        return "grouping: " + s;
    }
    if (options.CheckNesting) {
        if (std::string s = CheckHoleAdjacency(figure); !s.empty()) return "adjacency: " + s;
    }
    const double tolerance = options.RelativeTolerance * Scale(figure);
    int nodes = 0;
    int bones = 0;
    int index = 0;
    for (const TConnected* comp = FirstOf<TConnected>(&figure.Components); comp != nullptr;
         comp = SucOf<TConnected>(comp), ++index) {
        // Made only on a failure: describing a contour walks the figure's list.
        auto where = [&]() {
            return "component " + std::to_string(index) + " (outer " +
                   Describe(comp->Outer, figure) + "): ";
        };
        // The graph comes before the discs because CheckDiscs follows Node1 and Node2 of each bone
        // without testing them.
        if (std::string s = CheckGraph(*comp, options.FreshSkeleton); !s.empty()) {
            return where() + s;
        }
        // These two counts hold for a skeleton straight from construction; after pruning, nodes
        // and corner discs may rightly be gone.
        if (options.FreshSkeleton) {
            if (std::string s = CheckNodeCount(*comp); !s.empty()) return where() + s;
            if (std::string s = CheckCornerDiscs(*comp); !s.empty()) return where() + s;
        }
        if (options.CheckDiscs) {
            if (std::string s = CheckDiscs(*comp, tolerance); !s.empty()) return where() + s;
        }
        nodes += comp->Nodes.Cardinal();
        bones += comp->Bones.Cardinal();
    }
    // The totals stored in the figure must agree with the lists, which shows that whatever last
    // changed the skeleton also updated its counters.
    if (figure.SkeletonNodes != nodes || figure.SkeletonEdges != bones) {
        return "the figure counts " + std::to_string(figure.SkeletonNodes) + " nodes and " +
               std::to_string(figure.SkeletonEdges) + " bones but holds " + std::to_string(nodes) +
               " and " + std::to_string(bones);
    }
    if (options.CheckDiscs) {
        if (std::string s = CheckBoundaryDistances(figure, tolerance, tally); !s.empty()) {
            return "boundary distances: " + s;
        }
    }
    return {};
}

// The shapes in before must come from the same figure ahead of pruning, as they are matched to the
// components by position.
std::string CheckPruned(const TPolFigure& figure, const std::vector<GraphShape>& before) {
    const std::vector<GraphShape> after = ShapesOf(figure);
    // Equal sizes are needed before the loop may index both vectors with the same k.
    if (after.size() != before.size()) {
        return std::to_string(after.size()) + " components after pruning, " +
               std::to_string(before.size()) + " before";
    }
    std::size_t k = 0;
    for (const TConnected* comp = FirstOf<TConnected>(&figure.Components); comp != nullptr;
         comp = SucOf<TConnected>(comp), ++k) {
        const std::string where = "component " + std::to_string(k) + ": ";
        if (std::string s = CheckGraph(*comp, false); !s.empty()) return where + s;
        const GraphShape& a = after[k];
        const GraphShape& b = before[k];
        // Pruning may remove nodes and bones but must not split a component or open a cycle. Going
        // from 10 nodes and 9 bones to 4 and 3 passes with 1 piece and 0 cycles on both sides;
        // losing a bone in the middle would raise the pieces to 2.
        if (a.Pieces != b.Pieces || a.Cycles != b.Cycles || a.Nodes > b.Nodes ||
            a.Bones > b.Bones) {
            std::ostringstream out;
            out << where << "pruning turned " << b.Nodes << " nodes, " << b.Bones << " bones, "
                << b.Pieces << " pieces, " << b.Cycles << " cycles into " << a.Nodes << ", "
                << a.Bones << ", " << a.Pieces << ", " << a.Cycles;
            return out.str();
        }
    }
    return {};
}

// Takes a picture through the whole process, once for each side chosen in the sides mask, and
// returns the first failure with its side and stage. A message sent to the handler during the run
// counts as a failure too.
std::string CheckPipeline(const TestPictures::Raster& picture, double holeThreshold, double hair,
                          Tally* tally, int sides) {
    std::vector<std::string> messages;
    // The handler refers to messages, which is declared before it and therefore destroyed after
    // it.
    ScopedMessageHandler capture(
        [&messages](MessageKind, const std::string& text) { messages.push_back(text); });
    // A captured message takes precedence over the check's own result. The list is never cleared,
    // which is harmless because the first message ends the run.
    auto stage = [&messages](const char* name, const std::string& failure) -> std::string {
        if (!messages.empty()) return std::string(name) + ": message \"" + messages.front() + "\"";
        if (!failure.empty()) return std::string(name) + ": " + failure;
        return {};
    };
    Options pruned;
    pruned.FreshSkeleton = false;

    for (bool external : {false, true}) {
        if ((sides & (external ? kExternalSide : kInternalSide)) == 0) continue;
        const std::string side = external ? "external " : "internal ";
        TPolFigure f(picture.Data(), picture.Height, picture.Width, holeThreshold);
        if (external) {
            // The external side works on the inverted figure, so the span tree and the components
            // have to be built again, in this order, before anything is checked.
            f.Invert();
            SpanTree::BuildSpanTree(&f);
            f.GroupComponents();
        }
        std::string s = stage("tracing and grouping", CheckGrouping(f));
        if (s.empty()) s = stage("adjacency", CheckHoleAdjacency(f));
        if (!s.empty()) return side + s;

        f.ComputeSkeleton();
        // Only the checking is timed, not ComputeSkeleton, and the time is added even when the
        // check fails.
        const auto checkStart = std::chrono::steady_clock::now();
        s = stage("skeleton", CheckSkeleton(f, {}, tally));
        if (tally != nullptr) {
            tally->CheckSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart)
                    .count();
        }
        // The counters in StructureSkel are compared with this figure alone, so skeleton parts
        // counted there for anything else would make the check fail. The figure is local to the
        // loop body, so the first side's is destroyed before the second is built.
        if (s.empty() && (StructureSkel::NodeCount != f.SkeletonNodes ||
                          StructureSkel::BoneCount != f.SkeletonEdges)) {
            s = "skeleton: live counts " + std::to_string(StructureSkel::NodeCount) + "/" +
                std::to_string(StructureSkel::BoneCount) + " differ from the figure's";
        }
        if (!s.empty()) return side + s;

        // The shapes must be recorded before PruneSkeleton changes the lists, as CheckPruned has
        // nothing else to compare with.
        const std::vector<GraphShape> before = ShapesOf(f);
        f.PruneSkeleton(hair);
        s = stage("pruning", CheckPruned(f, before));
        // The remaining skeleton is checked again without the rules for fresh ones. No tally is
        // passed, so its figures describe the unpruned skeleton.
        if (s.empty()) s = stage("pruned skeleton", CheckSkeleton(f, pruned));
        if (s.empty() && StructureSkel::NodeCount != f.SkeletonNodes) {
            s = "pruning: live node count differs from the figure's";
        }
        if (!s.empty()) return side + s;
    }
    return {};
}

namespace {

// Copies columns x0 to x1 - 1 and rows y0 to y1 - 1; the upper limits are exclusive.
TestPictures::Raster Crop(const TestPictures::Raster& r, int x0, int y0, int x1, int y1) {
    TestPictures::Raster out(x1 - x0, y1 - y0);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) out.Set(x - x0, y - y0, r.IsFigure(x, y));
    }
    return out;
}

// The rows after the removed one move up by one, with oy counting the rows written so far.
TestPictures::Raster WithoutRow(const TestPictures::Raster& r, int row) {
    TestPictures::Raster out(r.Width, r.Height - 1);
    for (int y = 0, oy = 0; y < r.Height; ++y) {
        if (y == row) continue;
        for (int x = 0; x < r.Width; ++x) out.Set(x, oy, r.IsFigure(x, y));
        ++oy;
    }
    return out;
}

TestPictures::Raster WithoutColumn(const TestPictures::Raster& r, int column) {
    TestPictures::Raster out(r.Width - 1, r.Height);
    for (int y = 0; y < r.Height; ++y) {
        for (int x = 0, ox = 0; x < r.Width; ++x) {
            if (x == column) continue;
            out.Set(ox++, y, r.IsFigure(x, y));
        }
    }
    return out;
}

}  // namespace

// Greedy reduction: it tries ever finer removals and keeps each one for which stillFails remains
// true, until a full pass achieves nothing. Each accepted step removes rows, columns or figure
// pixels, so the loop ends. The input itself is never tested, so the caller must pass a picture
// that fails.
TestPictures::Raster Shrink(const TestPictures::Raster& picture,
                            const std::function<bool(const TestPictures::Raster&)>& stillFails) {
    TestPictures::Raster best = picture;
    bool progress = true;
    while (progress) {
        progress = false;
        // Halves and quarters first, for large pictures.
        for (int part = 0; part < 4 && !progress; ++part) {
            // From 4 upward each half is really smaller than the whole. At width 3 the right half
            // would start at 3 / 2 - 1 = 0 and be the entire picture, which would be accepted for
            // ever.
            if (best.Width < 4 || best.Height < 4) break;
            const int w = best.Width;
            const int h = best.Height;
            // The halves overlap by two columns or rows so that a detail on the cut survives in
            // one of them. Width 10 gives columns 0 to 5 and 4 to 9.
            const TestPictures::Raster candidates[4] = {
                Crop(best, 0, 0, w / 2 + 1, h), Crop(best, w / 2 - 1, 0, w, h),
                Crop(best, 0, 0, w, h / 2 + 1), Crop(best, 0, h / 2 - 1, w, h)};
            if (stillFails(candidates[part])) {
                best = candidates[part];
                progress = true;
            }
        }
        // The limit of one row, like that of one column below, keeps the picture from becoming
        // empty.
        for (int y = 0; y < best.Height && best.Height > 1; ++y) {
            TestPictures::Raster candidate = WithoutRow(best, y);
            if (stillFails(candidate)) {
                best = candidate;
                progress = true;
                // The next row has moved into this position, so the index steps back to have it
                // tried as well; the column loop does the same.
                --y;
            }
        }
        for (int x = 0; x < best.Width && best.Width > 1; ++x) {
            TestPictures::Raster candidate = WithoutColumn(best, x);
            if (stillFails(candidate)) {
                best = candidate;
                progress = true;
                --x;
            }
        }
        for (int y = 0; y < best.Height; ++y) {
            for (int x = 0; x < best.Width; ++x) {
                if (!best.IsFigure(x, y)) continue;
                TestPictures::Raster candidate = best;
                // Clearing single pixels leaves the size alone but may make further rows or
                // columns removable, which is why success here starts another pass.
                candidate.Set(x, y, false);
                if (stillFails(candidate)) {
                    best = candidate;
                    progress = true;
                }
            }
        }
    }
    return best;
}

}  // namespace SkeletonInvariants
