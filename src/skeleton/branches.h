#pragma once
// The branch table of a skeleton: one row per branch (a maximal chain of bones between nodes of
// degree other than 2), the summary per component, bone lengths, and the table as CSV.
//
// Conventions, shared with the JSON document:
//  - skeleton-id is the component's index in Components (the JSON's "components");
//  - a node's id is its index over all components: the nodes of component 0 in Nodes order,
//    then those of component 1, and so on (component k's JSON node i has id offset(k) + i);
//  - coordinates are given as (row, column) of the picture: row = BitmapHeight - 1 - Y,
//    column = X, so a pixel's centre has whole coordinates and row 0 is the top row.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "skeleton/pol_figure.h"
#include "skeleton/structure_skel.h"

namespace Branches {

enum class BranchType : std::int32_t {
    EndpointToEndpoint = 0,
    JunctionToEndpoint = 1,
    JunctionToJunction = 2,
    // A closed chain with no node of degree other than 2: source and destination are the same
    // node, the one of least id.
    Cycle = 3,
};

struct Branch {
    std::int32_t SkeletonId = 0;
    // The two ends, the smaller id first (for a cycle, the same node twice).
    std::int32_t NodeSrc = 0;
    std::int32_t NodeDst = 0;
    // Length along the bones in pixels, arcs integrated (BoneLength).
    double Distance = 0.0;
    BranchType Type = BranchType::EndpointToEndpoint;
    double SrcRow = 0.0;
    double SrcColumn = 0.0;
    double DstRow = 0.0;
    double DstColumn = 0.0;
    // Straight distance between the two ends.
    double Euclidean = 0.0;
    double RadiusSrc = 0.0;
    double RadiusDst = 0.0;
    // Least and greatest radius of the branch's nodes.
    double RadiusMin = 0.0;
    double RadiusMax = 0.0;
    // Mean radius along the branch, the radius taken as linear in arc length along each bone
    // between the radii of its two nodes; the mean of the two ends' radii for a branch of
    // length 0.
    double RadiusMean = 0.0;
    // The skeleton is the external one (the figure has been inverted inside a frame).
    bool External = false;
};

struct ComponentSummary {
    std::int32_t SkeletonId = 0;
    std::int32_t Branches = 0;
    // Nodes of degree 3 or more, and of degree 1.
    std::int32_t Junctions = 0;
    std::int32_t Endpoints = 0;
    // Independent cycles of the skeleton graph: bones - nodes + connected pieces (for the
    // internal skeleton of a figure, normally its number of holes).
    std::int32_t Cycles = 0;
    // Sum of the branch distances.
    double TotalLength = 0.0;
};

// Length of a bone in pixels: the segment between the centres of its nodes, or with a control
// point C the quadratic Bezier arc B(t) = (1-t)^2 N1 + 2t(1-t) C + t^2 N2, t in [0, 1] (the
// parabola through both centres with the tangents meeting at C; the drawing's cubic is the same
// curve). The arc is integrated numerically to a relative error below 1e-12. 0 when a node
// lacks its disc.
double BoneLength(const StructureSkel::TBone& bone);

// The rows, component by component; within a component in the order of their first node in
// Nodes. Nodes without bones make no row; bones whose ends are not both nodes of their
// component are left out (the JSON leaves them out too).
std::vector<Branch> BranchTable(const TPolFigure& figure);

// One summary per component, in Components order.
std::vector<ComponentSummary> Summarize(const TPolFigure& figure);

// The CSV columns in order: skeleton-id, node-id-src, node-id-dst, branch-distance, branch-type,
// coord-src-0, coord-src-1, coord-dst-0, coord-dst-1, euclidean-distance, radius-src,
// radius-dst, radius-min, radius-max, radius-mean, external.
const std::vector<std::string>& Columns();

// A header line with Columns(), then one line per branch; lines end in "\n", fields are
// separated by commas, numbers are written so that they read back exactly (NaN as "nan").
void WriteCsv(std::ostream& out, const std::vector<Branch>& branches);
std::string ToCsv(const std::vector<Branch>& branches);

}  // namespace Branches
