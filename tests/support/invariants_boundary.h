#pragma once
// The boundary of a whole figure as straight segments in a uniform grid, and the checks that ask
// it: every node's radius against its centre's distance to the nearest boundary segment, centres
// inside the figure, bones equidistant from their two sites. A query costs about a cell's worth
// of segments, so a skeleton of 10^5 nodes is checked in a fraction of a second.

#include <cstddef>
#include <string>
#include <vector>

#include "skeleton/pol_figure.h"

namespace SkeletonInvariants {

// Every contour of the figure, outer contours and holes alike, with the figure on the left of
// each segment (outer contours counter-clockwise, holes clockwise; CheckGrouping checks that).
// Repeated points are dropped, so no segment has zero length.
class BoundaryIndex {
  public:
    explicit BoundaryIndex(const TPolFigure& figure);

    struct Nearest {
        // Distance to the nearest segment; infinity when the figure has no segment.
        double Distance = 0.0;
        // The point lies on the figure's side of its nearest boundary point: the side of the
        // segment when the nearest point is inside it, the side of the mean of the two segments'
        // normals when it is their common corner (right for any point nearer to that corner
        // than to anything else, however sharp the corner). Meaningless at distance 0.
        bool Inside = false;
    };
    Nearest Query(double x, double y) const;

    std::size_t Segments() const { return segments_.size(); }

  private:
    struct Segment {
        double X0, Y0, X1, Y1;
        // Unit normal towards the figure (the left of the direction of travel).
        double NormalX, NormalY;
        // The segments before and after this one along its contour.
        std::size_t Previous, Next;
    };
    void Insert(std::size_t index, std::vector<std::size_t>* fill);
    // Closest point of segment s to (x, y): distance, and its parameter along s in [0, 1].
    static double DistanceTo(const Segment& s, double x, double y, double& t);
    Nearest Describe(std::size_t index, double distance, double t, double x, double y) const;
    // Clamped to the grid: points outside it get the nearest column and row.
    long Column(double x) const;
    long Row(double y) const;

    std::vector<Segment> segments_;
    double minX_ = 0.0;
    double minY_ = 0.0;
    double maxX_ = 0.0;
    double maxY_ = 0.0;
    double cell_ = 1.0;
    long columns_ = 0;
    long rows_ = 0;
    // Compressed rows: the segments of cell c are cellSegments_[cellStart_[c] .. cellStart_[c+1]).
    std::vector<std::size_t> cellStart_;
    std::vector<std::size_t> cellSegments_;
    // Per cell: how many rings around it hold no segment (its Chebyshev distance in cells to the
    // nearest cell that holds one), where a query's ring search starts.
    std::vector<long> emptyRings_;
};

// What a boundary check looked at, summed over the calls that pass it.
struct Tally {
    long Nodes = 0;
    long Bones = 0;
    // Time spent in CheckSkeleton on fresh skeletons, as CheckPipeline measures it.
    double CheckSeconds = 0.0;
};

// For every node of every component: its radius equals its centre's distance to the nearest
// boundary segment of the figure within tolerance, and a node whose radius exceeds the tolerance
// has its centre inside the figure. For every bone whose nodes share two sites: the middle of the
// bone (of its arc, for a parabolic bone) is equally far from the two sites within tolerance (a
// hundred times it between a vertex and an edge, where the bone is a parabola whose control point
// is computed with the system's 1e-4 guards, and a short one is drawn as its chord),
// no boundary is nearer to it than they are, and it lies inside the figure.
std::string CheckBoundaryDistances(const TPolFigure& figure, double tolerance,
                                   Tally* tally = nullptr);

}  // namespace SkeletonInvariants
