#include "skeleton/structure_skel.h"

#include <cmath>
#include <utility>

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

// Leaves wait in a first-in first-out list; a node is in Nodes or in the leaf list, never both.
// A kept leaf goes back to the end of Nodes and is not examined again in this call, so every node
// is examined at most once.
int TConnected::Prune(double hair) {
    Head leaves;
    int cut = 0;
    for (TNode* n = SIMSET::FirstOf<TNode>(&Nodes); n != nullptr;) {
        TNode* next = SIMSET::SucOf<TNode>(n);
        n->Reach = n->R();
        if (n->Degree() == 1) n->Into(&leaves);
        n = next;
    }
    while (!leaves.Empty()) {
        TNode* n = SIMSET::FirstOf<TNode>(&leaves);
        TBone* b = n->Bone1;
        TNode* m = b->OtherEnd(n);
        const double dx = n->X() - m->X();
        const double dy = n->Y() - m->Y();
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d + n->Reach - m->R() >= hair || m->Degree() == 1) {
            n->Into(&Nodes);
            continue;
        }
        if (d + n->Reach > m->Reach) m->Reach = d + n->Reach;
        n->RemoveBone(b);
        b->ClearEnd(n);
        delete n;
        b->ClearEnd(m);
        m->RemoveBone(b);
        b->Remove();
        ++cut;
        if (m->Degree() == 1) m->Into(&leaves);
    }
    return cut;
}

}  // namespace StructureSkel
