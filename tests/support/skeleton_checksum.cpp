/*
 * Walks the components of a figure in list order and feeds each one's nodes, then its bones, into
 * a single running hash. Nodes are numbered by position on the way, so bones enter the hash as
 * indices and not as addresses, which differ between runs. The order of the feeding is part of the
 * result: changing it changes every recorded value.
 */
#include "support/skeleton_checksum.h"

#include <unordered_map>

#include "skeleton/structure_skel.h"

namespace SkeletonChecksum {

namespace {

using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;

// 64-bit FNV-1a over the bytes of the values fed in.
class Fnv {
  public:
    void Add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ull;
        }
    }
    // The bytes of the double are hashed, so results that differ in the last bit, or 0.0 and -0.0,
    // give different hashes.
    void Add(double v) { Add(&v, sizeof v); }
    void Add(std::int64_t v) { Add(&v, sizeof v); }
    std::uint64_t Value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace

Summary Summarize(const TPolFigure& figure) {
    Summary s;
    Fnv fnv;
    for (auto* c = SIMSET::FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SIMSET::SucOf<TConnected>(c)) {
        // Numbering starts again at 0 in each component.
        std::unordered_map<const TNode*, std::int64_t> index;
        std::int64_t n = 0;
        for (auto* node = SIMSET::FirstOf<TNode>(&c->Nodes); node != nullptr;
             node = SIMSET::SucOf<TNode>(node)) {
            index.emplace(node, n++);
            fnv.Add(node->X());
            fnv.Add(node->Y());
            fnv.Add(node->R());
        }
        // The markers are spelled as std::int64_t because a plain int would be ambiguous between
        // the two one-argument overloads.
        fnv.Add(std::int64_t{-1});
        std::int64_t b = 0;
        for (auto* bone = SIMSET::FirstOf<TBone>(&c->Bones); bone != nullptr;
             bone = SIMSET::SucOf<TBone>(bone)) {
            ++b;
            const auto end = [&index](const TNode* node) {
                const auto it = index.find(node);
                return it == index.end() ? std::int64_t{-2} : it->second;
            };
            fnv.Add(end(bone->Node1));
            fnv.Add(end(bone->Node2));
            if (bone->HasControl) {
                fnv.Add(bone->Control.X);
                fnv.Add(bone->Control.Y);
            }
        }
        fnv.Add(std::int64_t{-3});
        s.Nodes += n;
        s.Bones += b;
    }
    s.Hash = fnv.Value();
    return s;
}

}  // namespace SkeletonChecksum
