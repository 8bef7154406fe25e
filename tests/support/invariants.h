#pragma once
// Independent checkers of a polygonal figure and its skeleton: the grouping into components, the
// hole nesting (by its own point-in-polygon test), the shape of every skeleton graph and the
// maximal-disc property of every node (brute force over the component's sites). Each returns an
// empty string when everything holds, otherwise a description of what broke.

#include <functional>
#include <string>
#include <vector>

#include "skeleton/pol_figure.h"
#include "skeleton/structure_skel.h"
#include "support/invariants_boundary.h"
#include "support/pictures.h"

namespace SkeletonInvariants {

// The size the tolerances scale with: the larger side of the bounding box of all contour points,
// at least 1.
double Scale(const TPolFigure& figure);

// Contours hold the outer contours first, then the holes grouped by component in component order;
// one component per outer contour in Contours order, its Holes exactly the holes whose Adjacent is
// its Outer, in Contours order; no sons lists; outer contours counter-clockwise (or flat), holes
// clockwise (or flat), each starting at its lowest point.
// Without checkAdjacent, the holes' Adjacent links are not compared (a figure rebuilt from its
// packed form has none).
std::string CheckGrouping(const TPolFigure& figure, bool checkAdjacent = true);

// Every hole's Adjacent is the outer contour that really surrounds it: of the outer contours
// that have every point of the hole inside or on them and one strictly inside, the one of least
// area. A hole's AdjacentSite, when set, belongs to a contour of the same component.
std::string CheckHoleAdjacency(const TPolFigure& figure);

// Number of connected pieces, nodes and bones of a component's skeleton graph, and its cycle
// count bones - nodes + pieces.
struct GraphShape {
    int Nodes = 0;
    int Bones = 0;
    int Pieces = 0;
    int Cycles = 0;
};
GraphShape ShapeOf(const StructureSkel::TConnected& component);
std::vector<GraphShape> ShapesOf(const TPolFigure& figure);

// The graph's own consistency: every bone's two ends are nodes of the component and hold the
// bone in their slots; every slot of a node holds a bone of the component that ends at the node,
// slots filled from the front; the two nodes of a bone share a side (two sites). With
// requireTree, also: the graph is connected and its cycle count equals the number of holes.
std::string CheckGraph(const StructureSkel::TConnected& component, bool requireTree);

// A fresh skeleton has one node per triplet: for a component whose contours have V polygon
// vertices in all and H holes, the triangulation of its 2V sites (a vertex and an edge per
// polygon vertex) has 2V + 2H - 2 triplets. The contours' site lists must hold those 2V sites.
std::string CheckNodeCount(const StructureSkel::TConnected& component);

// A fresh skeleton has a node with a disc of radius 0 at every strictly convex corner of the
// component's contours (where the contour turns counter-clockwise).
std::string CheckCornerDiscs(const StructureSkel::TConnected& component);

// Every node's disc touches its three sites (distance = R within tolerance, edges touched from
// their figure side), contains no site of its component (distance to every contour edge, end
// points included, at least R - tolerance), and a disc of radius 0 stands exactly at a
// non-reflex corner among its sites. Every curved bone's arc passes, at its middle, equally far
// from the corner and from the line of the edge its nodes share.
std::string CheckDiscs(const StructureSkel::TConnected& component, double tolerance);

struct Options {
    // Tolerance of the disc checks relative to Scale(figure).
    double RelativeTolerance = 1e-6;
    // The skeleton was just built (not pruned): one node per triplet, a tree plus one cycle per
    // hole, a disc of radius 0 at every convex corner.
    bool FreshSkeleton = true;
    bool CheckDiscs = true;
    // The holes' Adjacent links (grouping and hole adjacency); a figure rebuilt from its packed
    // form keeps none.
    bool CheckNesting = true;
};

// Grouping, hole adjacency, and for every component the graph, node count and disc checks as
// the options ask, with the disc checks the boundary distances of CheckBoundaryDistances; the
// figure's SkeletonNodes and SkeletonEdges are the numbers of its nodes and bones. A passing
// check adds what it looked at to the tally.
std::string CheckSkeleton(const TPolFigure& figure, const Options& options = {},
                          Tally* tally = nullptr);

// After pruning: the same number of components, each graph with the same number of connected
// pieces and the same cycle count as before, no more nodes and bones than before, and the graph's
// own consistency.
std::string CheckPruned(const TPolFigure& figure, const std::vector<GraphShape>& before);

// The whole pipeline on one picture, for the traced figure and for its inversion (Invert, the
// adjacency sweep, GroupComponents): no message shown, grouping and hole adjacency right, the
// fresh skeleton keeps every invariant above and the live counts equal the figure's, and after
// PruneSkeleton(hair) the graphs keep their pieces and cycles. "" when all holds, otherwise the
// side ("internal"/"external"), the stage and what broke.
// With sides, only the internal (InternalSide) or the external (ExternalSide) run.
inline constexpr int kInternalSide = 1;
inline constexpr int kExternalSide = 2;
std::string CheckPipeline(const TestPictures::Raster& picture, double holeThreshold, double hair,
                          Tally* tally = nullptr, int sides = kInternalSide | kExternalSide);

// Shrinks a picture that shows a fault: repeatedly crops rows and columns from its sides, removes
// inner rows and columns, and clears single figure pixels, keeping every step after which
// stillFails(raster) is true. Returns the smallest picture found.
TestPictures::Raster Shrink(const TestPictures::Raster& picture,
                            const std::function<bool(const TestPictures::Raster&)>& stillFails);

}  // namespace SkeletonInvariants
