#pragma once
// A checksum of a figure's skeleton, for the recorded checksums of the skeleton tests and the
// repeated runs of the bench tools: one walk, so that both hash the same values in the same order.

#include <cstdint>

#include "skeleton/pol_figure.h"

namespace SkeletonChecksum {

// Node and bone counts over all components, and a 64-bit FNV-1a hash over, component by component,
// every node's centre and radius (bit for bit, in the component's node order), a -1, every bone's
// two node indices in that order (-2 for a node not in the component) and its control point if it
// has one (in bone order), and a -3.
struct Summary {
    std::int64_t Nodes = 0;
    std::int64_t Bones = 0;
    std::uint64_t Hash = 0;
};

Summary Summarize(const TPolFigure& figure);

}  // namespace SkeletonChecksum
