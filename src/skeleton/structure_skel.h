#pragma once
// The skeleton graph of a figure, per connected component: nodes carrying maximal inscribed
// discs, bones joining nodes of neighbouring triplets (straight, or a parabolic arc given by one
// Bezier control point), and the component that owns them. Nodes and bones come from the
// thread's size-class pools (containers/pool.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/pool.h"
#include "containers/simset.h"
#include "figure/structure_td.h"

namespace StructureSkel {

using SIMSET::Head;
using SIMSET::Link;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;

class TBone;
class TConnected;

// Live objects, per thread: figures made on different threads never share them.
extern thread_local std::int32_t NodeCount;
extern thread_local std::int32_t BoneCount;
extern thread_local std::int32_t ComponentCount;

class TNode : public Link {
  public:
    // Nodes are made while the triplets they replace are freed, so a node takes a block of the
    // triplets' size class: the blocks the triplets leave are the ones the nodes use.
    static void* operator new(std::size_t bytes) { return Pool::Allocate(BlockBytes(bytes)); }
    static void operator delete(void* block, std::size_t bytes) noexcept {
        Pool::Release(block, BlockBytes(bytes));
    }

    TNode();
    // Leaves its list; does not touch the bones.
    ~TNode() override;

    // Gives the node its disc (HasDisc).
    void SetDisc(const TDisc& disc) {
        Disc = disc;
        HasDisc = true;
    }

    // The disc's centre and radius; the node must have a disc.
    double X() const { return Disc.X; }
    double Y() const { return Disc.Y; }
    double R() const { return Disc.R; }
    // Number of attached bones (slots are filled from the front without gaps).
    int Degree() const;
    // Puts b into the first empty slot; nothing when all three are used.
    void AddBone(TBone* b);
    // Removes b and closes the gap; nothing when b is not attached.
    void RemoveBone(TBone* b);

    // Whether Disc holds the node's disc: a node of the skeleton always has one, one made bare
    // (new TNode(), the disc to come) not yet. First, with Number, in the padding behind the
    // links: a node takes 120 bytes, the size of a triplet.
    bool HasDisc = false;
    std::int32_t Number = 0;
    // Meaningful only when HasDisc.
    TDisc Disc{0.0, 0.0, 0.0};
    Element* Site1 = nullptr;
    Element* Site2 = nullptr;
    Element* Site3 = nullptr;
    TBone* Bone1 = nullptr;
    TBone* Bone2 = nullptr;
    TBone* Bone3 = nullptr;
    // Pruning measure: how far the removed branches reach from the centre.
    double Reach = 0.0;

  private:
    static constexpr std::size_t BlockBytes(std::size_t bytes) {
        return bytes > sizeof(StructureTD::Triplet) ? bytes : sizeof(StructureTD::Triplet);
    }
};

// A control point, held by value in its bone.
struct ControlXY {
    double X = 0.0;
    double Y = 0.0;
};

class TBone : public Link, public Pool::Pooled {
  public:
    TBone();
    // Leaves its list; does not touch the nodes.
    ~TBone() override;

    TNode* OtherEnd(const TNode* n) const;
    void ClearEnd(const TNode* n);
    // Detaches the bone from both ends, then destroys it.
    void Remove();
    // Gives a bone whose side sites are one vertex and one edge its control point; none when the
    // vertex lies on the edge's line or the two nodes project to the same place (1e-4).
    void MakeControlPoint(const Element* s, const Element* r);
    // Inner control points of the cubic Bezier (Node1 centre, Q1, Q2, Node2 centre).
    void CurvePoints(double& x1, double& y1, double& x2, double& y2) const;

    // Makes the bone a parabolic arc with the given control point.
    void SetControl(double x, double y) {
        Control = {x, y};
        HasControl = true;
    }
    // Makes the bone straight again.
    void ClearControl() {
        Control = {};
        HasControl = false;
    }

    // Whether the bone is a parabolic arc (Control holds its Bezier control point) rather than
    // straight. First, in the padding behind the links: the control point lives in the bone's
    // own block, which takes 72 bytes.
    bool HasControl = false;
    TConnected* Component = nullptr;
    TNode* Node1 = nullptr;
    TNode* Node2 = nullptr;
    // Meaningful only when HasControl.
    ControlXY Control;
};

// A connected component: one outer contour with its holes, and its skeleton.
class TConnected : public Link {
  public:
    TConnected();
    // Empties Holes (contours stay), destroys the bones, then the nodes.
    ~TConnected() override;

    // Removes end branches whose discs reach less than hair beyond the disc they hang on. Returns
    // the number of branches cut; each took one node and one bone.
    int Prune(double hair);

    TContour* Outer = nullptr;
    Head Nodes;
    Head Bones;
    std::vector<TContour*> Holes;
    // The nodes of a large component in Nodes order as its build made them, or empty: Prune
    // fetches them from here some steps ahead of its walk over Nodes (scattered in memory, the
    // list gives one node at a time). Only a hint: Prune checks each against the list and stops
    // reading it at the first that differs, never touches a node through it, and empties it.
    std::vector<TNode*> NodeOrder;
};

}  // namespace StructureSkel
