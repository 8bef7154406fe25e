/*
 * Saves a figure's skeleton graph in index form and builds it again on demand. The constructor
 * walks each component, numbers its nodes and bones by list position and stores the links between
 * them as such numbers, so the records stay usable after the original nodes and bones are deleted.
 * Restore goes the other way: it empties a component's lists, makes new nodes, then bones that
 * point to them, and last fills the nodes' bone slots. Sites and components are kept as plain
 * addresses, so they must still exist at Restore.
 */
#include "ui/skeleton_copy.h"

#include <unordered_map>

#include "containers/simset.h"
#include "skeleton/pol_figure.h"
#include "skeleton/structure_skel.h"

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;

SkeletonCopy::SkeletonCopy(const TPolFigure& figure)
    : nodes_(figure.SkeletonNodes), bones_(figure.SkeletonEdges) {
    for (const TConnected* c = FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        ComponentRecord record{c, {}, {}};
        // Both maps serve one component, because the indices start again at 0 in each.
        std::unordered_map<const TNode*, std::int32_t> nodeIndex;
        std::unordered_map<const TBone*, std::int32_t> boneIndex;
        for (const TNode* n = FirstOf<TNode>(&c->Nodes); n != nullptr; n = SucOf<TNode>(n)) {
            // The size is read before the insertion, so the first node gets 0, the second 1.
            nodeIndex.emplace(n, static_cast<std::int32_t>(nodeIndex.size()));
        }
        for (const TBone* b = FirstOf<TBone>(&c->Bones); b != nullptr; b = SucOf<TBone>(b)) {
            boneIndex.emplace(b, static_cast<std::int32_t>(boneIndex.size()));
            // A bone end that is not in this component's node list, null included, becomes -1.
            auto indexOf = [&nodeIndex](const TNode* n) {
                const auto found = nodeIndex.find(n);
                return found == nodeIndex.end() ? -1 : found->second;
            };
            record.Bones.push_back(
                {indexOf(b->Node1), indexOf(b->Node2), b->HasControl,
                 b->HasControl ? b->Control.X : 0.0,
                 b->HasControl ? b->Control.Y : 0.0, b->Component});
        }
        // A second walk over the nodes: their slots can be turned into indices only now that the
        // bones have numbers.
        for (const TNode* n = FirstOf<TNode>(&c->Nodes); n != nullptr; n = SucOf<TNode>(n)) {
            NodeRecord node{n->HasDisc, n->Disc,  n->Number,   n->Site1,
                            n->Site2,   n->Site3, {-1, -1, -1}};
            const TBone* slots[3] = {n->Bone1, n->Bone2, n->Bone3};
            for (int k = 0; k < 3; ++k) {
                const auto found = boneIndex.find(slots[k]);
                node.Bones[static_cast<std::size_t>(k)] =
                    found == boneIndex.end() ? -1 : found->second;
            }
            record.Nodes.push_back(node);
        }
        components_.push_back(std::move(record));
    }
}

void SkeletonCopy::Restore(TPolFigure& figure) const {
    // Pruning counts down from these.
    figure.SkeletonNodes = nodes_;
    figure.SkeletonEdges = bones_;
    auto record = components_.begin();
    for (TConnected* c = FirstOf<TConnected>(&figure.Components);
         c != nullptr && record != components_.end(); c = SucOf<TConnected>(c), ++record) {
        // A component at this position with another address is left as it is, and both walks move
        // on.
        if (record->Component != c) {
            continue;
        }
        // Both loops rely on a deleted element leaving its list; otherwise Empty would not become
        // true.
        while (!c->Bones.Empty()) {
            delete FirstOf<TBone>(&c->Bones);
        }
        while (!c->Nodes.Empty()) {
            delete FirstOf<TNode>(&c->Nodes);
        }
        std::vector<TNode*> nodes;
        std::vector<TBone*> bones;
        nodes.reserve(record->Nodes.size());
        bones.reserve(record->Bones.size());
        for (const NodeRecord& n : record->Nodes) {
            auto* node = new TNode();
            node->Number = n.Number;
            node->Site1 = n.Site1;
            node->Site2 = n.Site2;
            node->Site3 = n.Site3;
            if (n.HasDisc) node->SetDisc(n.Disc);
            node->Into(&c->Nodes);
            nodes.push_back(node);
        }
        // Turns a stored index into the new object; -1 gives null.
        auto nodeAt = [&nodes](std::int32_t i) {
            return i < 0 ? nullptr : nodes[static_cast<std::size_t>(i)];
        };
        for (const BoneRecord& b : record->Bones) {
            auto* bone = new TBone();
            bone->Node1 = nodeAt(b.Node1);
            bone->Node2 = nodeAt(b.Node2);
            bone->Component = b.Component;
            if (b.HasControl) {
                bone->SetControl(b.ControlX, b.ControlY);
            }
            bone->Into(&c->Bones);
            bones.push_back(bone);
        }
        auto boneAt = [&bones](std::int32_t i) {
            return i < 0 ? nullptr : bones[static_cast<std::size_t>(i)];
        };
        // The slots come last because the bones they point to did not exist when the nodes were
        // made.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->Bone1 = boneAt(record->Nodes[i].Bones[0]);
            nodes[i]->Bone2 = boneAt(record->Nodes[i].Bones[1]);
            nodes[i]->Bone3 = boneAt(record->Nodes[i].Bones[2]);
        }
    }
}
