#pragma once
// A copy of a figure's skeleton graph as it came out of the skeleton phase, put back before every
// pruning so that each pruning starts from the whole skeleton (a lower hair brings branches back).

#include <array>
#include <cstdint>
#include <vector>

#include "figure/structure_td.h"

class TPolFigure;

namespace StructureSkel {
class TConnected;
}

class SkeletonCopy {
  public:
    // Copies the nodes (disc, sites, number, bone slots) and bones (ends, control point) of every
    // component, in list order.
    explicit SkeletonCopy(const TPolFigure& figure);

    // Replaces the nodes and bones of every component of figure by new ones equal to the copied
    // ones, in the same order and with the same bone slots, and its node and bone counts by the
    // copied ones. figure must be the figure copied, with its components unchanged since (the
    // nodes refer to its sites).
    void Restore(TPolFigure& figure) const;

  private:
    struct NodeRecord {
        // The node's HasDisc and Disc.
        bool HasDisc;
        StructureTD::TDisc Disc;
        std::int32_t Number;
        StructureTD::Element* Site1;
        StructureTD::Element* Site2;
        StructureTD::Element* Site3;
        // Indices into the component's bones of Bone1..Bone3; -1 for an empty slot.
        std::array<std::int32_t, 3> Bones;
    };
    struct BoneRecord {
        std::int32_t Node1;
        std::int32_t Node2;
        bool HasControl;
        double ControlX, ControlY;
        StructureSkel::TConnected* Component;
    };
    struct ComponentRecord {
        const StructureSkel::TConnected* Component;
        std::vector<NodeRecord> Nodes;
        std::vector<BoneRecord> Bones;
    };

    std::vector<ComponentRecord> components_;
    std::int32_t nodes_ = 0;
    std::int32_t bones_ = 0;
};
