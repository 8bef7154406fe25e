/*
 * Measures a polygonal figure's skeleton against its contours: node radii against the nearest
 * boundary, and bone middles against the two sites their end nodes share. BoundaryIndex turns the
 * contours into directed segments, files them in a uniform grid and answers nearest-segment
 * queries with a distance and an inside flag. CheckBoundaryDistances builds one such index for the
 * whole figure, so a node is also tested against contours of other components, then walks each
 * component's nodes and bones. The inside flag relies on contour direction: the figure must lie on
 * the side the segment normals point to, as with counter-clockwise outer contours and clockwise
 * holes.
 */
#include "support/invariants_boundary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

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

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Segments per grid cell on average: small enough that a query near the boundary reads a few
// dozen segments, large enough that the grid stays smaller than the segment list.
constexpr double kSegmentsPerCell = 2.0;

// Projects the point onto the segment and clamps the parameter t to its ends. For the segment (0,
// 0)-(10, 0), the point (3, 4) gives t = 0.3 and distance 4, while (13, 4) clamps to t = 1 and
// gives 5. A segment of zero length keeps t = 0, which avoids dividing by zero and measures to its
// single point.
double SegmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
    const double ux = x1 - x0;
    const double uy = y1 - y0;
    const double l2 = ux * ux + uy * uy;
    double t = 0.0;
    if (l2 > 0.0) t = std::clamp(((x - x0) * ux + (y - y0) * uy) / l2, 0.0, 1.0);
    return std::hypot(x - (x0 + t * ux), y - (y0 + t * uy));
}

// An edge site is measured as a bounded segment, not as its infinite line, so beyond an end the
// distance is the one to that end point.
double DistanceToSite(double x, double y, const Element* site) {
    if (StructureTD::IsVertex(site)) {
        const Point* c = static_cast<const Vertex*>(site)->Corner;
        return std::hypot(x - c->X, y - c->Y);
    }
    const auto* e = static_cast<const Edge*>(site);
    return SegmentDistance(x, y, e->StartPoint->X, e->StartPoint->Y, e->EndPoint->X,
                           e->EndPoint->Y);
}

// The two sites two nodes have in common, or fewer.
std::vector<const Element*> SharedSites(const TNode& a, const TNode& b) {
    const Element* mine[3] = {a.Site1, a.Site2, a.Site3};
    const Element* theirs[3] = {b.Site1, b.Site2, b.Site3};
    std::vector<const Element*> shared;
    for (const Element* s : mine) {
        // Empty slots are skipped and a site repeated within one node counts once, so the size of
        // the result is a number of distinct sites.
        if (s == nullptr || std::find(shared.begin(), shared.end(), s) != shared.end()) continue;
        if (std::find(std::begin(theirs), std::end(theirs), s) != std::end(theirs)) {
            shared.push_back(s);
        }
    }
    return shared;
}

std::string Where(double x, double y) {
    std::ostringstream out;
    out.precision(10);
    out << "(" << x << ", " << y << ")";
    return out.str();
}

}  // namespace

// Works in order: collect segments and the bounding box, size the grid, fill it, then compute the
// empty rings. The later steps read the cell size, the grid dimensions and cellStart_ set by the
// earlier ones.
BoundaryIndex::BoundaryIndex(const TPolFigure& figure) {
    minX_ = minY_ = kInfinity;
    maxX_ = maxY_ = -kInfinity;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        std::vector<const Point*> points;
        for (const Point* p = FirstOf<Point>(&c->Points); p != nullptr; p = SucOf<Point>(p)) {
            // Consecutive equal points are dropped because a segment of zero length would divide
            // by zero in its normal and in the projections of DistanceTo and Query.
            if (!points.empty() && points.back()->X == p->X && points.back()->Y == p->Y) continue;
            points.push_back(p);
        }
        // The contour is closed by an implicit segment from last point to first, so a repeated
        // closing point would also make a segment of zero length.
        while (points.size() > 1 && points.back()->X == points.front()->X &&
               points.back()->Y == points.front()->Y) {
            points.pop_back();
        }
        // A contour reduced to one point adds no segments. One reduced to two points adds two
        // opposite segments, each being both the previous and the next of the other.
        if (points.size() < 2) continue;
        const std::size_t first = segments_.size();
        const std::size_t n = points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point* a = points[i];
            const Point* b = points[(i + 1) % n];
            const double length = std::hypot(b->X - a->X, b->Y - a->Y);
            // The unit normal is the direction turned a quarter counter-clockwise: going from (0,
            // 0) to (10, 0) it is (0, 1), the figure's side on a counter-clockwise outer contour.
            // Previous and Next are indices into segments_ that wrap within this contour, hence
            // the offset by first.
            segments_.push_back({a->X, a->Y, b->X, b->Y, -(b->Y - a->Y) / length,
                                 (b->X - a->X) / length, first + (i + n - 1) % n,
                                 first + (i + 1) % n});
            // Start points alone suffice for the box, since each kept point starts exactly one
            // segment.
            minX_ = std::min(minX_, a->X);
            minY_ = std::min(minY_, a->Y);
            maxX_ = std::max(maxX_, a->X);
            maxY_ = std::max(maxY_, a->Y);
        }
    }
    if (segments_.empty()) return;
    const double width = maxX_ - minX_;
    const double height = maxY_ - minY_;
    // Picks the cell side so that the box area divided by the cell area is about half the segment
    // count, but at least 1. A 100 by 50 box with 400 segments gives sqrt(5000 * 2 / 400) = 5,
    // hence 21 columns and 11 rows; the extra one holds points lying exactly on the far side.
    cell_ = std::max(1.0, std::sqrt(std::max(width * height, 1.0) * kSegmentsPerCell /
                                    static_cast<double>(segments_.size())));
    columns_ = static_cast<long>(width / cell_) + 1;
    rows_ = static_cast<long>(height / cell_) + 1;

    // Two passes over the segments' cells: count, then fill the compressed rows.
    cellStart_.assign(static_cast<std::size_t>(columns_ * rows_) + 1, 0);
    for (std::size_t i = 0; i < segments_.size(); ++i) Insert(i, nullptr);
    // The running sum turns counts into start offsets: counts of 2, 0 and 3 are stored as 0, 2, 0,
    // 3 and become 0, 2, 2, 5. Cell c then owns the entries from cellStart_[c] up to cellStart_[c
    // + 1], and an empty cell has equal bounds.
    for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
    cellSegments_.resize(cellStart_.back());
    // The write positions are a copy, as cellStart_ must keep the offsets for queries. Both passes
    // have to visit the same cells, otherwise entries would spill into a neighbouring cell's
    // range.
    std::vector<std::size_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t i = 0; i < segments_.size(); ++i) Insert(i, &fill);

    // Chebyshev distance, in cells, from every cell to the nearest cell holding a segment: two
    // sweeps over the eight neighbours give it exactly.
    const long far = columns_ + rows_;
    emptyRings_.assign(static_cast<std::size_t>(columns_ * rows_), far);
    auto at = [this](long c, long r) -> long& {
        return emptyRings_[static_cast<std::size_t>(r * columns_ + c)];
    };
    for (long r = 0; r < rows_; ++r) {
        for (long c = 0; c < columns_; ++c) {
            const auto cell = static_cast<std::size_t>(r * columns_ + c);
            if (cellStart_[cell] != cellStart_[cell + 1]) at(c, r) = 0;
        }
    }
    for (long r = 0; r < rows_; ++r) {
        for (long c = 0; c < columns_; ++c) {
            long& d = at(c, r);
            if (c > 0) d = std::min(d, at(c - 1, r) + 1);
            if (r > 0) {
                d = std::min(d, at(c, r - 1) + 1);
                if (c > 0) d = std::min(d, at(c - 1, r - 1) + 1);
                if (c + 1 < columns_) d = std::min(d, at(c + 1, r - 1) + 1);
            }
        }
    }
    for (long r = rows_ - 1; r >= 0; --r) {
        for (long c = columns_ - 1; c >= 0; --c) {
            long& d = at(c, r);
            if (c + 1 < columns_) d = std::min(d, at(c + 1, r) + 1);
            if (r + 1 < rows_) {
                d = std::min(d, at(c, r + 1) + 1);
                if (c + 1 < columns_) d = std::min(d, at(c + 1, r + 1) + 1);
                if (c > 0) d = std::min(d, at(c - 1, r + 1) + 1);
            }
        }
    }
}

// Visits the cells that segment `index` crosses, row by row (the part of the segment within a
// row's height spans a range of columns). Without fill it counts into cellStart_[cell + 1];
// with it, it puts the segment at fill[cell] and advances that.
void BoundaryIndex::Insert(std::size_t index, std::vector<std::size_t>* fill) {
    const Segment& s = segments_[index];
    const long r0 = Row(std::min(s.Y0, s.Y1));
    const long r1 = Row(std::max(s.Y0, s.Y1));
    for (long r = r0; r <= r1; ++r) {
        double xa = s.X0;
        double xb = s.X1;
        // A horizontal segment lies in one row and keeps its full span, as clipping would divide
        // by zero. Otherwise the segment is cut to the row's height: with cells of 5 and the box
        // starting at 0, the segment (0, 0)-(10, 10) covers x from 0 to 5 in row 0.
        if (s.Y0 != s.Y1) {
            const double top = std::max(std::min(s.Y0, s.Y1), minY_ + r * cell_);
            const double bottom = std::min(std::max(s.Y0, s.Y1), minY_ + (r + 1) * cell_);
            xa = s.X0 + (s.X1 - s.X0) * (top - s.Y0) / (s.Y1 - s.Y0);
            xb = s.X0 + (s.X1 - s.X0) * (bottom - s.Y0) / (s.Y1 - s.Y0);
        }
        // One cell of slack on each side absorbs the rounding of the clipped ends.
        const long c0 = std::max(0L, Column(std::min(xa, xb)) - 1);
        const long c1 = std::min(columns_ - 1, Column(std::max(xa, xb)) + 1);
        for (long c = c0; c <= c1; ++c) {
            const auto cell = static_cast<std::size_t>(r * columns_ + c);
            if (fill == nullptr) {
                ++cellStart_[cell + 1];
            } else {
                cellSegments_[(*fill)[cell]++] = index;
            }
        }
    }
}

// Coordinates outside the box map to the nearest border column, which lets Query start from a
// valid cell for such points. Row does the same vertically.
long BoundaryIndex::Column(double x) const {
    return std::clamp(static_cast<long>(std::floor((x - minX_) / cell_)), 0L, columns_ - 1);
}

long BoundaryIndex::Row(double y) const {
    return std::clamp(static_cast<long>(std::floor((y - minY_) / cell_)), 0L, rows_ - 1);
}

// Returns the distance and hands back in t where the nearest point lies: 0 or 1 means an end of
// the segment, which Describe treats as a corner. The segment must have nonzero length, which the
// constructor ensures.
double BoundaryIndex::DistanceTo(const Segment& s, double x, double y, double& t) {
    const double ux = s.X1 - s.X0;
    const double uy = s.Y1 - s.Y0;
    t = std::clamp(((x - s.X0) * ux + (y - s.Y0) * uy) / (ux * ux + uy * uy), 0.0, 1.0);
    return std::hypot(x - (s.X0 + t * ux), y - (s.Y0 + t * uy));
}

BoundaryIndex::Nearest BoundaryIndex::Describe(std::size_t index, double distance, double t,
                                               double x, double y) const {
    const Segment& s = segments_[index];
    Nearest nearest;
    nearest.Distance = distance;
    // Strictly within the segment, its own normal decides the side. A point exactly on the
    // boundary gives 0 and counts as not inside, so callers should consult the flag only at some
    // distance from the boundary.
    if (t > 0.0 && t < 1.0) {
        nearest.Inside = (x - s.X0) * s.NormalX + (y - s.Y0) * s.NormalY > 0.0;
        return nearest;
    }
    // At a corner one segment's normal can give the wrong side, so the normals of both segments
    // meeting there are added. For a counter-clockwise square with a corner at (0, 0) they are (1,
    // 0) and (0, 1), and the point (-1, -1) gives -2, outside. The same pair is used whichever of
    // the two segments the search found.
    const bool atStart = t <= 0.0;
    const Segment& other = segments_[atStart ? s.Previous : s.Next];
    const double cornerX = atStart ? s.X0 : s.X1;
    const double cornerY = atStart ? s.Y0 : s.Y1;
    const double nx = s.NormalX + other.NormalX;
    const double ny = s.NormalY + other.NormalY;
    // A contour that doubles back on itself (a spike of zero width) has no side at its tip; the
    // point is then taken to be inside, so such a corner never fails a skeleton by itself.
    if (std::hypot(nx, ny) < 1e-12) {
        nearest.Inside = true;
        return nearest;
    }
    nearest.Inside = (x - cornerX) * nx + (y - cornerY) * ny > 0.0;
    return nearest;
}

BoundaryIndex::Nearest BoundaryIndex::Query(double x, double y) const {
    // Without segments there is no grid to search. The infinite distance makes any node with a
    // finite radius fail the radius test.
    if (segments_.empty()) return {kInfinity, false};
    // A point outside the grid searches from the cell of its projection onto the grid's box:
    // every point of the box is at least as far from the point as from the projection, so the
    // bound on the rings holds for it too.
    const long column = Column(x);
    const long row = Row(y);
    // Squared distances in the search; the rings inside emptyRings_ hold no segment at all.
    double best2 = kInfinity;
    std::size_t bestIndex = 0;
    const long maxRing = std::max(columns_, rows_);
    for (long k = emptyRings_[static_cast<std::size_t>(row * columns_ + column)]; k <= maxRing;
         ++k) {
        for (long r = row - k; r <= row + k; ++r) {
            if (r < 0 || r >= rows_) continue;
            const double cellTop = minY_ + r * cell_;
            const double dy = std::max({0.0, cellTop - y, y - (cellTop + cell_)});
            // Whole rows at the ring's top and bottom, two cells on the rows between.
            const bool edgeRow = r == row - k || r == row + k;
            // On a middle row the step of 2k visits just the columns column - k and column + k, as
            // the cells between them belonged to smaller rings.
            const long step = edgeRow ? 1 : std::max(1L, 2 * k);
            for (long c = column - k; c <= column + k; c += step) {
                if (c < 0 || c >= columns_) continue;
                const double cellLeft = minX_ + c * cell_;
                const double dx = std::max({0.0, cellLeft - x, x - (cellLeft + cell_)});
                // The cell's box is already no nearer than the best segment, so nothing within it
                // can improve the result. Segments listed in several cells may be measured
                // repeatedly, which does not change the minimum.
                if (dx * dx + dy * dy >= best2) continue;
                const auto cell = static_cast<std::size_t>(r * columns_ + c);
                for (std::size_t j = cellStart_[cell]; j < cellStart_[cell + 1]; ++j) {
                    const Segment& s = segments_[cellSegments_[j]];
                    const double ux = s.X1 - s.X0;
                    const double uy = s.Y1 - s.Y0;
                    const double t = std::clamp(
                        ((x - s.X0) * ux + (y - s.Y0) * uy) / (ux * ux + uy * uy), 0.0, 1.0);
                    const double ex = x - (s.X0 + t * ux);
                    const double ey = y - (s.Y0 + t * uy);
                    const double d2 = ex * ex + ey * ey;
                    if (d2 < best2) {
                        best2 = d2;
                        bestIndex = cellSegments_[j];
                    }
                }
            }
        }
        // Every cell outside the rings seen so far lies at least k cells from the point.
        const double reach = static_cast<double>(k) * cell_;
        // The search may not stop at the first hit, since a segment in the next ring can be
        // nearer. With cells of 5 and a best distance of 9, ring 1 guarantees only 5 and the
        // search goes on; ring 2 guarantees 10 and ends it.
        if (best2 <= reach * reach) break;
    }
    double t = 0.0;
    const double distance = DistanceTo(segments_[bestIndex], x, y, t);
    return Describe(bestIndex, distance, t, x, y);
}

// Returns an empty string on success, otherwise the fault counts with details of the first fault.
// Node faults take precedence: bone faults are reported only if all node checks passed.
std::string CheckBoundaryDistances(const TPolFigure& figure, double tolerance, Tally* tally) {
    const BoundaryIndex boundary(figure);
    long nodes = 0;
    long wrongRadii = 0;
    long outside = 0;
    double worstExcess = 0.0;
    std::string firstFault;
    long bones = 0;
    long wrongBones = 0;
    std::string firstBoneFault;

    for (const TConnected* comp = FirstOf<TConnected>(&figure.Components); comp != nullptr;
         comp = SucOf<TConnected>(comp)) {
        for (const TNode* n = FirstOf<TNode>(&comp->Nodes); n != nullptr; n = SucOf<TNode>(n)) {
            if (!n->HasDisc) continue;
            ++nodes;
            const BoundaryIndex::Nearest nearest = boundary.Query(n->X(), n->Y());
            const double excess = n->R() - nearest.Distance;
            // Written as a negated comparison so that a NaN radius or distance counts as wrong.
            // The excess is positive when the disc reaches over the boundary and negative when it
            // falls short of it.
            const bool radiusWrong = !(std::fabs(excess) <= tolerance);
            // Discs no larger than the tolerance are exempt, as their centres lie practically on
            // the boundary, where the side is undecided.
            const bool centreOutside = n->R() > tolerance && !nearest.Inside;
            wrongRadii += radiusWrong ? 1 : 0;
            outside += centreOutside ? 1 : 0;
            if (std::fabs(excess) > worstExcess) worstExcess = std::fabs(excess);
            if ((radiusWrong || centreOutside) && firstFault.empty()) {
                std::ostringstream out;
                out.precision(10);
                out << "node at " << Where(n->X(), n->Y()) << " R " << n->R()
                    << ": nearest boundary at " << nearest.Distance
                    << (centreOutside ? ", centre outside the figure" : "");
                firstFault = out.str();
            }
        }
        for (const TBone* b = FirstOf<TBone>(&comp->Bones); b != nullptr; b = SucOf<TBone>(b)) {
            if (b->Node1 == nullptr || b->Node2 == nullptr || !b->Node1->HasDisc ||
                !b->Node2->HasDisc) {
                continue;
            }
            const auto shared = SharedSites(*b->Node1, *b->Node2);
            // The equal-distance test needs one definite pair of sites, so bones whose nodes share
            // any other number are passed over and not counted.
            if (shared.size() != 2) continue;
            ++bones;
            double x = 0.5 * (b->Node1->X() + b->Node2->X());
            double y = 0.5 * (b->Node1->Y() + b->Node2->Y());
            double slack = tolerance;
            if (b->HasControl) {
                // Halfway along a quadratic Bezier curve lies a quarter of each end plus half of
                // the control point. Ends (0, 0) and (4, 0) with control (2, 2) have the chord
                // middle (2, 0), which becomes (2, 1).
                x = 0.5 * x + 0.5 * b->Control.X;
                y = 0.5 * y + 0.5 * b->Control.Y;
            }
            // Between a vertex and an edge the bone is a parabola; the system draws a short one
            // as its chord (its control point's 1e-4 guards), so it gets the arcs' slack.
            if (StructureTD::IsVertex(shared[0]) != StructureTD::IsVertex(shared[1])) {
                slack = 100.0 * tolerance;
            }
            const double d1 = DistanceToSite(x, y, shared[0]);
            const double d2 = DistanceToSite(x, y, shared[1]);
            const BoundaryIndex::Nearest nearest = boundary.Query(x, y);
            const double reach = std::min(d1, d2);
            const char* fault = nullptr;
            // The first matching fault is the one reported. Equality comes first because reach,
            // the smaller of the two distances, stands for the bone's clearance only if both
            // agree; the side is tested last and only when the middle is clear of the boundary by
            // more than the slack.
            if (!(std::fabs(d1 - d2) <= slack)) {
                fault = "unequal distances to its two sites";
            } else if (nearest.Distance < reach - slack) {
                fault = "boundary nearer than its two sites";
            } else if (reach > slack && !nearest.Inside) {
                fault = "outside the figure";
            }
            if (fault == nullptr) continue;
            ++wrongBones;
            if (firstBoneFault.empty()) {
                std::ostringstream out;
                out.precision(10);
                out << (b->HasControl ? "arc" : "straight bone") << " from "
                    << Where(b->Node1->X(), b->Node1->Y()) << " to "
                    << Where(b->Node2->X(), b->Node2->Y()) << ", middle " << Where(x, y) << ": "
                    << fault << " (" << d1 << ", " << d2 << "; nearest boundary "
                    << nearest.Distance << ")";
                firstBoneFault = out.str();
            }
        }
    }
    if (wrongRadii > 0 || outside > 0) {
        std::ostringstream out;
        out.precision(6);
        out << wrongRadii << " of " << nodes << " nodes with a radius off the nearest boundary "
            << "(up to " << worstExcess << "), " << outside
            << " centres outside the figure; first: " << firstFault;
        return out.str();
    }
    if (wrongBones > 0) {
        return std::to_string(wrongBones) + " of " + std::to_string(bones) +
               " bones not midway between their sites; first: " + firstBoneFault;
    }
    // Reached only when everything passed. The counts are added to what the tally already holds,
    // and Bones covers just the bones whose middle was measured.
    if (tally != nullptr) {
        tally->Nodes += nodes;
        tally->Bones += bones;
    }
    return {};
}

}  // namespace SkeletonInvariants
