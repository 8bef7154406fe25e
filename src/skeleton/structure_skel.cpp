#include "skeleton/structure_skel.h"

#include <cmath>
#include <utility>
#include <vector>

namespace StructureSkel {

thread_local std::int32_t NodeCount = 0;
thread_local std::int32_t BoneCount = 0;
thread_local std::int32_t ComponentCount = 0;

namespace {

// Below this distance between the two nodes' projections onto the edge (in units of the edge's
// length) the arc is too short to fit a parabola through; the bone stays straight.
constexpr double kProjectionTolerance = 1e-4;

}  // namespace

// ---- TNode ----

// The disc within the node, as within the triplet whose block the node takes (120 bytes each).
static_assert(sizeof(TNode) == sizeof(StructureTD::Triplet));

TNode::TNode() { ++NodeCount; }

TNode::~TNode() { --NodeCount; }

int TNode::Degree() const {
    if (Bone1 == nullptr) return 0;
    if (Bone2 == nullptr) return 1;
    if (Bone3 == nullptr) return 2;
    return 3;
}

void TNode::AddBone(TBone* b) {
    if (Bone1 == nullptr) {
        Bone1 = b;
    } else if (Bone2 == nullptr) {
        Bone2 = b;
    } else if (Bone3 == nullptr) {
        Bone3 = b;
    }
}

void TNode::RemoveBone(TBone* b) {
    if (b == Bone1) {
        Bone1 = Bone2;
        Bone2 = Bone3;
        Bone3 = nullptr;
    } else if (b == Bone2) {
        Bone2 = Bone3;
        Bone3 = nullptr;
    } else if (b == Bone3) {
        Bone3 = nullptr;
    }
}

// ---- TBone ----

// The control point within the bone, the arc's flag in the padding behind the links.
static_assert(sizeof(TBone) == 72 && sizeof(TBone) == StructureTD::Couple::kBlockBytes);

TBone::TBone() { ++BoneCount; }

TBone::~TBone() {
    --BoneCount;
}

TNode* TBone::OtherEnd(const TNode* n) const {
    if (n == Node1) return Node2;
    if (n == Node2) return Node1;
    return nullptr;
}

void TBone::ClearEnd(const TNode* n) {
    if (Node1 == n) {
        Node1 = nullptr;
    } else if (Node2 == n) {
        Node2 = nullptr;
    }
}

void TBone::Remove() {
    if (Node1 != nullptr) Node1->RemoveBone(this);
    if (Node2 != nullptr) Node2->RemoveBone(this);
    delete this;
}

// The arc of a vertex-edge bone is the parabola of points equally far from the corner F and the
// edge's line. In coordinates along the edge (t) and across it (w), both in units of the edge's
// length and with F on the positive side, it reads w = k (t - tF)^2 + h with h = wF / 2. k is
// fitted through the node farther from the axis t = tF, where a small error in the node's
// position changes k least; the control point is where the tangents at the two nodes meet.
void TBone::MakeControlPoint(const Element* s, const Element* r) {
    const StructureTD::Vertex* vertex = nullptr;
    const StructureTD::Edge* edge = nullptr;
    if (StructureTD::IsVertex(s) && !StructureTD::IsVertex(r)) {
        vertex = static_cast<const StructureTD::Vertex*>(s);
        edge = static_cast<const StructureTD::Edge*>(r);
    } else if (StructureTD::IsVertex(r) && !StructureTD::IsVertex(s)) {
        vertex = static_cast<const StructureTD::Vertex*>(r);
        edge = static_cast<const StructureTD::Edge*>(s);
    } else {
        return;
    }
    if (Node1 == nullptr || Node2 == nullptr || !Node1->HasDisc || !Node2->HasDisc) {
        return;
    }

    const Point* f = vertex->Corner;
    const Point* a = edge->StartPoint;
    const Point* b = edge->EndPoint;
    const double c = (a->X - f->X) * (b->Y - f->Y) - (b->X - f->X) * (a->Y - f->Y);
    if (c == 0.0) return;
    if (c < 0.0) std::swap(a, b);

    double p1x = Node1->X();
    double p1y = Node1->Y();
    double p2x = Node2->X();
    double p2y = Node2->Y();
    const double ux = b->X - a->X;
    const double uy = b->Y - a->Y;
    if (ux * (p2x - p1x) + uy * (p2y - p1y) < 0.0) {
        std::swap(p1x, p2x);
        std::swap(p1y, p2y);
    }

    const double l2 = ux * ux + uy * uy;
    auto along = [&](double qx, double qy) { return ((qx - a->X) * ux + (qy - a->Y) * uy) / l2; };
    auto across = [&](double qx, double qy) { return (ux * (qy - a->Y) - uy * (qx - a->X)) / l2; };
    const double t1 = along(p1x, p1y);
    const double w1 = across(p1x, p1y);
    const double t2 = along(p2x, p2y);
    const double w2 = across(p2x, p2y);
    const double tF = along(f->X, f->Y);
    const double wF = across(f->X, f->Y);

    if (std::fabs(t1 - t2) < kProjectionTolerance) return;

    const double h = wF / 2.0;
    double k = 0.0;
    if (std::fabs(t1 - tF) > std::fabs(t2 - tF)) {
        k = (w1 - h) / ((t1 - tF) * (t1 - tF));
    } else {
        k = (w2 - h) / ((t2 - tF) * (t2 - tF));
    }
    // A node that lies on the apex's level or on the axis gives no curvature to fit: no arc.
    if (k == 0.0 || !std::isfinite(k)) return;

    const double tMeet = ((t2 - tF) * t2 - (t1 - tF) * t1 - (w2 - w1) / (2.0 * k)) / (t2 - t1);
    const double wMeet = 2.0 * k * (tMeet - t1) * (t1 - tF) + w1;
    if (!std::isfinite(tMeet) || !std::isfinite(wMeet)) return;

    SetControl(a->X + tMeet * ux - wMeet * uy, a->Y + tMeet * uy + wMeet * ux);
}

void TBone::CurvePoints(double& x1, double& y1, double& x2, double& y2) const {
    const double n1x = Node1->X();
    const double n1y = Node1->Y();
    const double n2x = Node2->X();
    const double n2y = Node2->Y();
    if (!HasControl) {
        x1 = n1x;
        y1 = n1y;
        x2 = n2x;
        y2 = n2y;
        return;
    }
    // The cubic (N1, Q1, Q2, N2) with Q = N + (C - N) * 2/3 is the quadratic (N1, C, N2).
    x1 = (Control.X - n1x) * 2.0 / 3.0 + n1x;
    y1 = (Control.Y - n1y) * 2.0 / 3.0 + n1y;
    x2 = (Control.X - n2x) * 2.0 / 3.0 + n2x;
    y2 = (Control.Y - n2y) * 2.0 / 3.0 + n2y;
}

// ---- TConnected ----

TConnected::TConnected() { ++ComponentCount; }

TConnected::~TConnected() {
    Holes.clear();
    Holes.shrink_to_fit();
    SIMSET::DestroyElements(&Bones);
    SIMSET::DestroyElements(&Nodes);
    --ComponentCount;
}

namespace {

// A node's block spans up to three cache lines, a bone's up to two: each is fetched whole.
void FetchNode(const TNode* n) {
    const char* p = reinterpret_cast<const char*>(n);
    __builtin_prefetch(p, 1);
    __builtin_prefetch(p + 56, 1);
    __builtin_prefetch(p + sizeof(TNode) - 1, 1);
}

void FetchBone(const TBone* b) {
    const char* p = reinterpret_cast<const char*>(b);
    __builtin_prefetch(p, 1);
    __builtin_prefetch(p + sizeof(TBone) - 1, 1);
}

// The pruning queue of a component that kept no NodeOrder, kept by the thread between calls so
// that the many small components of a page cost no allocation each; one of more leaves than
// this is let go afterwards.
thread_local std::vector<TNode*> spareQueue;
constexpr std::size_t kSpareQueueMost = std::size_t(1) << 14;

}  // namespace

// Leaves wait in a first-in first-out queue, out of Nodes; a kept leaf goes back to the end of
// Nodes and is not examined again in this call, so every node is queued and examined at most once.
// The nodes, their bones and their neighbours in the lists lie scattered in memory: the walk
// over Nodes fetches the nodes ahead from NodeOrder as long as that matches the list; the
// queue's leaves are fetched some steps ahead, then their bones, then what the step will touch
// (the node at the bone's other end, the list neighbours of the bone that unlinking writes, and
// those of that node, which leaves Nodes should it become a leaf).
int TConnected::Prune(double hair) {
    // The queue takes NodeOrder's storage (or the thread's spare queue), and the walk writes the
    // leaves over entries it has passed already.
    std::vector<TNode*> leaves;
    const bool spare = NodeOrder.empty();
    leaves.swap(spare ? spareQueue : NodeOrder);
    const std::size_t hinted = leaves.size();
    std::size_t queued = 0;
    const auto visit = [&](TNode* n) {
        n->Reach = n->R();
        if (n->Degree() != 1) return;
        n->Out();
        if (queued < hinted) {
            leaves[queued] = n;
        } else {
            leaves.push_back(n);
        }
        ++queued;
    };
    constexpr std::size_t kWalkAhead = 32;
    TNode* n = SIMSET::FirstOf<TNode>(&Nodes);
    for (std::size_t at = 0; n != nullptr && at < hinted && leaves[at] == n; ++at) {
        if (at + kWalkAhead < hinted) FetchNode(leaves[at + kWalkAhead]);
        TNode* next = SIMSET::SucOf<TNode>(n);
        visit(n);
        n = next;
    }
    while (n != nullptr) {
        TNode* next = SIMSET::SucOf<TNode>(n);
        visit(n);
        n = next;
    }
    leaves.resize(queued);

    // The stages ahead, each some steps after the one before has fetched what it reads.
    constexpr std::size_t kNodeAhead = 48;
    constexpr std::size_t kBoneAhead = 32;
    constexpr std::size_t kEndAhead = 16;
    constexpr std::size_t kEndListAhead = 8;
    int cut = 0;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (i + kNodeAhead < leaves.size()) {
            FetchNode(leaves[i + kNodeAhead]);
            FetchBone(leaves[i + kBoneAhead]->Bone1);
            const TNode* later = leaves[i + kEndAhead];
            const TBone* bone = later->Bone1;
            if (const TNode* end = bone->OtherEnd(later)) FetchNode(end);
            __builtin_prefetch(bone->suc, 1);
            __builtin_prefetch(bone->pred, 1);
            later = leaves[i + kEndListAhead];
            if (const TNode* end = later->Bone1->OtherEnd(later)) {
                __builtin_prefetch(end->suc, 1);
                __builtin_prefetch(end->pred, 1);
            }
        }
        TNode* leaf = leaves[i];
        TBone* b = leaf->Bone1;
        TNode* m = b->OtherEnd(leaf);
        const double dx = leaf->X() - m->X();
        const double dy = leaf->Y() - m->Y();
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d + leaf->Reach - m->R() >= hair || m->Degree() == 1) {
            leaf->Into(&Nodes);
            continue;
        }
        if (d + leaf->Reach > m->Reach) m->Reach = d + leaf->Reach;
        leaf->RemoveBone(b);
        b->ClearEnd(leaf);
        delete leaf;
        b->ClearEnd(m);
        m->RemoveBone(b);
        b->Remove();
        ++cut;
        if (m->Degree() == 1) {
            m->Out();
            leaves.push_back(m);
        }
    }
    if (spare && leaves.capacity() <= kSpareQueueMost) {
        leaves.clear();
        spareQueue.swap(leaves);
    }
    return cut;
}

}  // namespace StructureSkel
