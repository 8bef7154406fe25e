/*
 * Breaks the skeleton graph of each component into branches, chains of bones running between ends
 * and junctions, and reports them as table rows, per-component totals and CSV. BranchTable builds
 * an index-based Graph per component and calls Walk for each bone not yet used; Walk marks the
 * bones it passes in a shared vector, so each bone of the graph counts in exactly one row. Chains
 * with a real end must be walked before closed rings. Summarize builds the graphs again for its
 * counts and adds the rows of BranchTable by skeleton id, so both have to visit the components in
 * the same order.
 */
#include "skeleton/branches.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <unordered_map>

namespace Branches {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::TContour;

namespace {

// Relative error at which the adaptive integration of an arc stops refining, and the depth
// beyond which it stops anyway (2^24 pieces: far more than any smooth arc needs).
constexpr double kArcRelativeError = 1e-13;
constexpr int kArcMaxDepth = 24;

// Five-point Gauss-Legendre rule on [a, b]: exact for polynomials of degree 9.
template <typename F>
double GaussLegendre(const F& f, double a, double b) {
    static constexpr std::array<double, 5> kNodes = {0.0, 0.5384693101056831, -0.5384693101056831,
                                                     0.9061798459386640, -0.9061798459386640};
    static constexpr std::array<double, 5> kWeights = {0.5688888888888889, 0.4786286704993665,
                                                       0.4786286704993665, 0.2369268850561891,
                                                       0.2369268850561891};
    // The nodes are given for [-1, 1]; they are moved to the interval's middle and stretched by
    // half its width, and the sum is scaled likewise. The weights add up to 2, so a constant 1
    // over [0, 1] gives 2 * 0.5 = 1.
    const double half = (b - a) / 2.0;
    const double middle = (a + b) / 2.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < kNodes.size(); ++i)
        sum += kWeights[i] * f(middle + half * kNodes[i]);
    return sum * half;
}

// Adaptive refinement: the estimate for the whole interval, passed in by the caller, is compared
// with the sum over its two halves. If they differ too much, each half is refined with its own
// estimate and half the tolerance, so the permitted differences still add up to the original
// tolerance.
template <typename F>
double Integrate(const F& f, double a, double b, double whole, double tolerance, int depth) {
    const double middle = (a + b) / 2.0;
    const double left = GaussLegendre(f, a, middle);
    const double right = GaussLegendre(f, middle, b);
    if (depth >= kArcMaxDepth || std::fabs(left + right - whole) <= tolerance) return left + right;
    return Integrate(f, a, middle, left, tolerance / 2.0, depth + 1) +
           Integrate(f, middle, b, right, tolerance / 2.0, depth + 1);
}

double Distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

// to_chars writes the shortest text that reads back as the same double and ignores the locale, so
// a decimal comma cannot break the CSV. It adds no terminating zero, so the end pointer sets the
// length. NaN is handled first to give it one fixed spelling.
std::string Number(double value) {
    if (std::isnan(value)) return "nan";
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

bool IsInverted(const TPolFigure& figure) {
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        if (c->Frame) return true;
    }
    return false;
}

// The skeleton graph of one component, over indices: nodes in Nodes order, bones in Bones order
// (only bones with both ends among the nodes).
struct Graph {
    // The pointers refer into the figure and are not owned. A position in this vector is the node
    // index used by Bones and At, and it becomes the table's node id once the component's offset
    // is added.
    std::vector<const TNode*> Nodes;
    struct Bone {
        std::int32_t A, B;
        double Length;
    };
    std::vector<Bone> Bones;
    // Per node, the bones at it (a bone from a node to itself twice).
    std::vector<std::vector<std::int32_t>> At;

    explicit Graph(const TConnected& component) {
        std::unordered_map<const TNode*, std::int32_t> index;
        for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
            // The index is taken before the push, so it equals the position the node is about to
            // get.
            index.emplace(n, static_cast<std::int32_t>(Nodes.size()));
            Nodes.push_back(n);
        }
        At.resize(Nodes.size());
        for (const TBone* b = FirstOf<TBone>(&component.Bones); b != nullptr; b = SucOf<TBone>(b)) {
            const auto a = index.find(b->Node1);
            const auto z = index.find(b->Node2);
            // A null end is not in the map either, so such a bone is left out here along with
            // those leading to foreign nodes.
            if (a == index.end() || z == index.end()) continue;
            const auto id = static_cast<std::int32_t>(Bones.size());
            Bones.push_back({a->second, z->second, BoneLength(*b)});
            At[static_cast<std::size_t>(a->second)].push_back(id);
            At[static_cast<std::size_t>(z->second)].push_back(id);
        }
    }

    // Counts bone ends rather than neighbours: a bone from a node to itself adds 2, and two
    // parallel bones to one neighbour also add 2.
    std::size_t Degree(std::int32_t node) const {
        return At[static_cast<std::size_t>(node)].size();
    }
};

// A node without a disc has no position or radius to read. NaN takes their place and carries
// through the arithmetic into the row, so the gap shows in the table instead of a made-up number.
double NodeX(const TNode* n) {
    return n->HasDisc ? n->X() : std::numeric_limits<double>::quiet_NaN();
}
double NodeY(const TNode* n) {
    return n->HasDisc ? n->Y() : std::numeric_limits<double>::quiet_NaN();
}
double NodeR(const TNode* n) {
    return n->HasDisc ? n->R() : std::numeric_limits<double>::quiet_NaN();
}

// Walks one branch from `start` along bone `first`, marking its bones, and fills the row's
// ends, length and radii. Stops at a node of degree other than 2 or back at start.
Branch Walk(const Graph& g, std::int32_t start, std::int32_t first, std::vector<bool>& used,
            std::int32_t nodeOffset, double height) {
    double length = 0.0;
    double radiusIntegral = 0.0;
    // The starting node's radius seeds both extremes, since the loop below only looks at the far
    // end of each bone.
    double radiusMin = NodeR(g.Nodes[static_cast<std::size_t>(start)]);
    double radiusMax = radiusMin;
    std::int32_t node = start;
    std::int32_t bone = first;
    while (true) {
        used[static_cast<std::size_t>(bone)] = true;
        const Graph::Bone& b = g.Bones[static_cast<std::size_t>(bone)];
        // For a bone from a node to itself both ends are equal, so next is the same node and the
        // walk ends after this one bone.
        const std::int32_t next = b.A == node ? b.B : b.A;
        const double r0 = NodeR(g.Nodes[static_cast<std::size_t>(node)]);
        const double r1 = NodeR(g.Nodes[static_cast<std::size_t>(next)]);
        length += b.Length;
        // The radius is taken as changing linearly along a bone, so its mean is weighted by
        // length. A bone of length 3 with radii 1 and 3, then one of length 1 with radii 3 and 3,
        // give 6 + 3 = 9 over length 4, a mean of 2.25.
        radiusIntegral += b.Length * (r0 + r1) / 2.0;
        radiusMin = std::min(radiusMin, r1);
        radiusMax = std::max(radiusMax, r1);
        node = next;
        if (node == start || g.Degree(node) != 2) break;
        const std::vector<std::int32_t>& at = g.At[static_cast<std::size_t>(node)];
        // A node of degree 2 has exactly two entries, so the one that is not the bone just walked
        // continues the chain.
        const std::int32_t other = at[0] == bone ? at[1] : at[0];
        // Keeps a bone from being counted twice and guarantees an end, as every further step uses
        // up a bone.
        if (used[static_cast<std::size_t>(other)]) break;
        bone = other;
    }

    Branch row;
    std::int32_t src = start;
    std::int32_t dst = node;
    // The lower index becomes the source, whichever way the walk went. Length and radius figures
    // do not depend on direction, so only the ends are swapped.
    if (dst < src) std::swap(src, dst);
    const TNode* s = g.Nodes[static_cast<std::size_t>(src)];
    const TNode* d = g.Nodes[static_cast<std::size_t>(dst)];
    row.NodeSrc = nodeOffset + src;
    row.NodeDst = nodeOffset + dst;
    row.Distance = length;
    const std::size_t srcDegree = g.Degree(src);
    const std::size_t dstDegree = g.Degree(dst);
    // The type follows from the degrees at the ends. Two ends of degree 2 mean a ring without
    // junctions. A loop that leaves a junction and returns to it has that node at both ends,
    // counts two junctions and so becomes JunctionToJunction.
    if (srcDegree == 2 && dstDegree == 2) {
        row.Type = BranchType::Cycle;
    } else {
        const int junctions = (srcDegree >= 3 ? 1 : 0) + (dstDegree >= 3 ? 1 : 0);
        row.Type = junctions == 0   ? BranchType::EndpointToEndpoint
                   : junctions == 1 ? BranchType::JunctionToEndpoint
                                    : BranchType::JunctionToJunction;
    }
    // Figure Y runs upwards and rows count from the top: with height 100, Y = 0 is row 99. Columns
    // need no conversion.
    row.SrcRow = height - 1.0 - NodeY(s);
    row.SrcColumn = NodeX(s);
    row.DstRow = height - 1.0 - NodeY(d);
    row.DstColumn = NodeX(d);
    row.Euclidean = Distance(NodeX(s), NodeY(s), NodeX(d), NodeY(d));
    row.RadiusSrc = NodeR(s);
    row.RadiusDst = NodeR(d);
    row.RadiusMin = radiusMin;
    row.RadiusMax = radiusMax;
    // A branch of length zero would divide 0 by 0, so the plain average of its end radii is used.
    row.RadiusMean = length > 0.0 ? radiusIntegral / length : (row.RadiusSrc + row.RadiusDst) / 2.0;
    return row;
}

}  // namespace

double BoneLength(const TBone& bone) {
    const TNode* a = bone.Node1;
    const TNode* b = bone.Node2;
    // A bone whose ends have no position counts as length 0; it still belongs to the graph and to
    // the degrees of its nodes.
    if (a == nullptr || b == nullptr || !a->HasDisc || !b->HasDisc) return 0.0;
    const double chord = Distance(a->X(), a->Y(), b->X(), b->Y());
    if (!bone.HasControl) return chord;
    // B'(t) = 2 (P + t Q) with P = C - N1 and Q = N1 - 2C + N2.
    const double px = bone.Control.X - a->X();
    const double py = bone.Control.Y - a->Y();
    const double qx = a->X() - 2.0 * bone.Control.X + b->X();
    const double qy = a->Y() - 2.0 * bone.Control.Y + b->Y();
    // The speed of the curve at t; its integral over [0, 1] is the arc length. With N1 = (0, 0), C
    // = (1, 0) and N2 = (2, 0), Q is zero and the speed a constant 2, so the length is 2, equal to
    // the chord.
    const auto speed = [=](double t) { return 2.0 * std::hypot(px + t * qx, py + t * qy); };
    const double whole = GaussLegendre(speed, 0.0, 1.0);
    // The polygon N1, C, N2 bounds the arc from above, the chord from below.
    const double scale = chord + std::hypot(px, py) + std::hypot(qx + px, qy + py);
    // The scale turns the relative error into an absolute tolerance. If all three points coincide
    // the tolerance is 0, but so are all estimates, and the refinement stops at once.
    return Integrate(speed, 0.0, 1.0, whole, kArcRelativeError * scale, 0);
}

std::vector<Branch> BranchTable(const TPolFigure& figure) {
    std::vector<Branch> rows;
    const bool external = IsInverted(figure);
    const double height = figure.BitmapHeight;
    std::int32_t skeletonId = 0;
    std::int32_t nodeOffset = 0;
    for (const TConnected* c = FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SucOf<TConnected>(c), ++skeletonId) {
        const Graph g(*c);
        std::vector<bool> used(g.Bones.size(), false);
        const auto add = [&](std::int32_t start, std::int32_t bone) {
            Branch row = Walk(g, start, bone, used, nodeOffset, height);
            row.SkeletonId = skeletonId;
            row.External = external;
            rows.push_back(row);
        };
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(g.Nodes.size()); ++n) {
            // Starting only at ends and junctions makes each walk cover a complete branch; a start
            // in the middle of a chain would split it into two rows. Nodes without bones have
            // degree 0 and give no row.
            if (g.Degree(n) == 2) continue;
            for (std::int32_t bone : g.At[static_cast<std::size_t>(n)]) {
                // Checked for each bone right before walking, because a loop started from this
                // node may have come back through a later bone of the same list.
                if (!used[static_cast<std::size_t>(bone)]) add(n, bone);
            }
        }
        // What is left are closed chains of nodes of degree 2.
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(g.Nodes.size()); ++n) {
            // The first unused bone at the lowest-numbered node of a ring takes the walk all the
            // way round, so that node becomes both source and destination.
            for (std::int32_t bone : g.At[static_cast<std::size_t>(n)]) {
                if (!used[static_cast<std::size_t>(bone)]) add(n, bone);
            }
        }
        // Advances by all nodes, with or without bones, which keeps ids unique across the figure:
        // after a component of 5 nodes, node 2 of the next one has id 7.
        nodeOffset += static_cast<std::int32_t>(g.Nodes.size());
    }
    return rows;
}

std::vector<ComponentSummary> Summarize(const TPolFigure& figure) {
    std::vector<ComponentSummary> summaries;
    for (const TConnected* c = FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        const Graph g(*c);
        ComponentSummary s;
        s.SkeletonId = static_cast<std::int32_t>(summaries.size());
        // Connected pieces by union-find over the bones.
        std::vector<std::int32_t> parent(g.Nodes.size());
        for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<std::int32_t>(i);
        const auto root = [&parent](std::int32_t i) {
            // Each step points a node at its grandparent, which shortens the path for later
            // lookups without changing the root.
            while (parent[static_cast<std::size_t>(i)] != i) {
                parent[static_cast<std::size_t>(i)] =
                    parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
                i = parent[static_cast<std::size_t>(i)];
            }
            return i;
        };
        // Every node starts as its own piece, and a bone that joins two different pieces lowers
        // the count by one. Bones within a piece leave it alone.
        std::int32_t pieces = static_cast<std::int32_t>(g.Nodes.size());
        for (const Graph::Bone& b : g.Bones) {
            const std::int32_t ra = root(b.A);
            const std::int32_t rb = root(b.B);
            if (ra != rb) {
                parent[static_cast<std::size_t>(ra)] = rb;
                --pieces;
            }
        }
        // The number of independent cycles is bones minus nodes plus pieces. A triangle with one
        // tail has 4 bones, 4 nodes and 1 piece, which gives 1.
        s.Cycles = static_cast<std::int32_t>(g.Bones.size()) -
                   static_cast<std::int32_t>(g.Nodes.size()) + pieces;
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(g.Nodes.size()); ++n) {
            if (g.Degree(n) == 1) ++s.Endpoints;
            if (g.Degree(n) >= 3) ++s.Junctions;
        }
        summaries.push_back(s);
    }
    // SkeletonId is a valid index here because BranchTable numbers the components from 0 in the
    // same list order, including those that yield no rows.
    for (const Branch& b : BranchTable(figure)) {
        ComponentSummary& s = summaries[static_cast<std::size_t>(b.SkeletonId)];
        ++s.Branches;
        s.TotalLength += b.Distance;
    }
    return summaries;
}

const std::vector<std::string>& Columns() {
    // Built once on the first call, so the returned reference stays valid for callers. The order
    // has to match the fields WriteCsv prints, as nothing else ties a name to its value.
    static const std::vector<std::string> columns = {
        "skeleton-id", "node-id-src",        "node-id-dst", "branch-distance",
        "branch-type", "coord-src-0",        "coord-src-1", "coord-dst-0",
        "coord-dst-1", "euclidean-distance", "radius-src",  "radius-dst",
        "radius-min",  "radius-max",         "radius-mean", "external"};
    return columns;
}

void WriteCsv(std::ostream& out, const std::vector<Branch>& branches) {
    const std::vector<std::string>& columns = Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) out << (i == 0 ? "" : ",") << columns[i];
    out << "\n";
    for (const Branch& b : branches) {
        // In each coordinate pair the row comes first and the column second, matching coord-src-0
        // and coord-src-1. The type is written as the enumerator's number, so renumbering
        // BranchType would change the output.
        out << b.SkeletonId << ',' << b.NodeSrc << ',' << b.NodeDst << ',' << Number(b.Distance)
            << ',' << static_cast<std::int32_t>(b.Type) << ',' << Number(b.SrcRow) << ','
            << Number(b.SrcColumn) << ',' << Number(b.DstRow) << ',' << Number(b.DstColumn) << ','
            << Number(b.Euclidean) << ',' << Number(b.RadiusSrc) << ',' << Number(b.RadiusDst)
            << ',' << Number(b.RadiusMin) << ',' << Number(b.RadiusMax) << ','
            << Number(b.RadiusMean) << ',' << (b.External ? 1 : 0) << "\n";
    }
}

std::string ToCsv(const std::vector<Branch>& branches) {
    std::ostringstream out;
    WriteCsv(out, branches);
    return out.str();
}

}  // namespace Branches
