#pragma once
// Height-balanced (AVL) search tree over opaque items, ordered by a comparison routine, whose
// knots are also kept in ascending order in one circular list.

#include <cstdint>

#include "containers/pool.h"
#include "containers/simset.h"

namespace TreeAVL {

// Compare(a, b) is +1 when a sorts after b, -1 when a sorts before b, and any other value when
// they are equal. Add and Remove call it once per level; it must be free of side effects.
using CompareRoutine = int (*)(void* a, void* b);

class TKnot;
// Told whenever an item comes to rest in a knot (knot) or leaves the tree (nullptr), so that an
// item may keep its own knot and reach its neighbours without a search.
using PlacedRoutine = void (*)(void* item, TKnot* knot);

// A node of the tree and an element of its tree's Order list. Knots are made and freed on every
// insertion and removal: they come from the thread's pools.
class TKnot : public SIMSET::Link, public Pool::Pooled {
  public:
    TKnot() = default;
    // Leaves Order (Link's destructor); the item is not touched.
    ~TKnot() override = default;

    // The stored item; not owned.
    void* Data = nullptr;
    TKnot* LeftChild = nullptr;
    TKnot* RightChild = nullptr;
    // Height of RightChild minus height of LeftChild: -1, 0 or +1.
    std::int8_t Balance = 0;
};

// Ordered set of items. Invariants between operations:
// - every knot's items left of it compare before, right of it after, and Balance is the height
//   difference of its subtrees;
// - Order holds exactly the knots of the tree, the least item first;
// - no two items compare equal.
// Owns its knots and Order, never the items. Knots are not stable across Remove (a knot with
// two children takes over its predecessor's item, and the predecessor's knot is freed); items
// are.
class TAVL {
  public:
    explicit TAVL(CompareRoutine compare);
    // Frees every knot through Order; the items stay.
    virtual ~TAVL();
    TAVL(const TAVL&) = delete;
    TAVL& operator=(const TAVL&) = delete;

    // Inserts x; nothing when an item comparing equal is already there. True when x went in.
    bool Add(void* x);
    // Removes the item comparing equal to x; nothing when there is none. Returns the item taken
    // out (the stored one, which compares equal to x), or nullptr.
    void* Remove(void* x);
    // Add and Remove with cmp(item, x) in place of Compare(item, x): a comparison that gives what
    // Compare gives, made inline (the sweep's status compares at every level of every search).
    template <class Cmp>
    bool AddBy(void* x, const Cmp& cmp);
    template <class Cmp>
    void* RemoveBy(void* x, const Cmp& cmp);
    // Removes and returns the least item; nullptr when the tree is empty.
    void* ExtractMin();
    // The knot whose item compares equal to x, or nullptr.
    TKnot* Find(void* x) const;
    // Puts item into knot k in place of k's item, without a search or a rebalancing; the caller
    // guarantees that item sorts between k's neighbours exactly where k's item did and that no
    // other item compares equal to it. Returns the item taken out.
    void* ReplaceAt(TKnot* k, void* item);
    // In-order neighbours through Order; k must be a knot of this tree.
    TKnot* Next(const TKnot* k) const;
    TKnot* Prev(const TKnot* k) const;

    TKnot* Root = nullptr;
    SIMSET::Head Order;
    CompareRoutine Compare;
    // Optional; see PlacedRoutine.
    PlacedRoutine Placed = nullptr;

  private:
    // A knot for an insertion: one a removal left when there is one (a tree of the sweep takes
    // and drops knots at every event), else a new one.
    TKnot* NewKnot();
    // Keeps k, out of Order, for NewKnot, or frees it.
    void FreeKnot(TKnot* k);
    static constexpr int kSpareKnots = 4;
    // Above the height of any AVL tree that fits in memory (1.44 log2 of its knots).
    static constexpr int kMostDepth = 96;
    TKnot* spare_[kSpareKnots] = {};
    int spares_ = 0;

    // p's left (right) subtree grew by one level; p is the parent's link to the subtree (or
    // Root) so that a rotation can replace the subtree's root. True when the subtree at p grew
    // in turn.
    static bool RebalanceLeftGrown(TKnot*& p);
    static bool RebalanceRightGrown(TKnot*& p);
    // h: the subtree at p shrank; p as above. h is left false once its height is back.
    static void RebalanceLeftShrunk(TKnot*& p, bool& h);
    static void RebalanceRightShrunk(TKnot*& p, bool& h);
};

// ---- Inline parts: the searches of Add and Remove ----

inline TKnot* TAVL::NewKnot() {
    if (spares_ == 0) return new TKnot;
    return spare_[--spares_];
}

inline void TAVL::FreeKnot(TKnot* k) {
    if (spares_ == kSpareKnots) {
        delete k;
        return;
    }
    // As a new knot is.
    k->Out();
    k->Data = nullptr;
    k->LeftChild = nullptr;
    k->RightChild = nullptr;
    k->Balance = 0;
    spare_[spares_++] = k;
}

inline bool TAVL::RebalanceLeftGrown(TKnot*& p) {
    if (p->Balance == 1) {
        p->Balance = 0;
        return false;
    }
    if (p->Balance == 0) {
        p->Balance = -1;
        return true;
    }
    TKnot* p1 = p->LeftChild;
    if (p1->Balance == -1) {
        p->LeftChild = p1->RightChild;
        p1->RightChild = p;
        p->Balance = 0;
        p = p1;
    } else {
        TKnot* p2 = p1->RightChild;
        p1->RightChild = p2->LeftChild;
        p2->LeftChild = p1;
        p->LeftChild = p2->RightChild;
        p2->RightChild = p;
        p->Balance = p2->Balance == -1 ? 1 : 0;
        p1->Balance = p2->Balance == 1 ? -1 : 0;
        p = p2;
    }
    p->Balance = 0;
    return false;
}

inline bool TAVL::RebalanceRightGrown(TKnot*& p) {
    if (p->Balance == -1) {
        p->Balance = 0;
        return false;
    }
    if (p->Balance == 0) {
        p->Balance = 1;
        return true;
    }
    TKnot* p1 = p->RightChild;
    if (p1->Balance == 1) {
        p->RightChild = p1->LeftChild;
        p1->LeftChild = p;
        p->Balance = 0;
        p = p1;
    } else {
        TKnot* p2 = p1->LeftChild;
        p1->LeftChild = p2->RightChild;
        p2->RightChild = p1;
        p->RightChild = p2->LeftChild;
        p2->LeftChild = p;
        p->Balance = p2->Balance == 1 ? -1 : 0;
        p1->Balance = p2->Balance == -1 ? 1 : 0;
        p = p2;
    }
    p->Balance = 0;
    return false;
}

template <class Cmp>
bool TAVL::AddBy(void* x, const Cmp& cmp) {
    // Down from the root to the empty link where x goes, keeping the links passed and the side
    // taken at each; then back up, rebalancing while the subtree grew (what a recursive descent
    // does on its way back, without the calls).
    TKnot** links[kMostDepth];
    bool leftOf[kMostDepth];
    int depth = 0;
    TKnot** link = &Root;
    while (*link != nullptr) {
        TKnot* p = *link;
        const int c = cmp(p->Data, x);
        if (c == 1) {
            leftOf[depth] = true;
        } else if (c == -1) {
            leftOf[depth] = false;
        } else {
            return false;
        }
        links[depth++] = link;
        link = leftOf[depth - 1] ? &p->LeftChild : &p->RightChild;
    }
    TKnot* k = NewKnot();
    *link = k;
    k->Data = x;
    if (Placed != nullptr) Placed(x, k);
    if (depth == 0) {
        // The very first knot; every later knot is placed beside its parent.
        if (Order.Empty()) k->Into(&Order);
        return true;
    }
    if (leftOf[depth - 1]) {
        k->Precede(*links[depth - 1]);
    } else {
        k->Follow(*links[depth - 1]);
    }
    // Up while the subtree grew (a rebalance or a now even knot ends the growth).
    for (int i = depth - 1; i >= 0; --i) {
        const bool grew =
            leftOf[i] ? RebalanceLeftGrown(*links[i]) : RebalanceRightGrown(*links[i]);
        if (!grew) break;
    }
    return true;
}

template <class Cmp>
void* TAVL::RemoveBy(void* x, const Cmp& cmp) {
    // Down from the root to x's knot, keeping the links passed and the side taken at each (and,
    // for a knot with two children, down its left subtree's right spine to its predecessor);
    // then back up, rebalancing while the subtree shrank (what a recursive descent does on its
    // way back, without the calls).
    TKnot** links[kMostDepth];
    bool leftOf[kMostDepth];
    int depth = 0;
    TKnot** link = &Root;
    for (;;) {
        TKnot* p = *link;
        if (p == nullptr) return nullptr;
        const int c = cmp(p->Data, x);
        if (c == 1) {
            leftOf[depth] = true;
        } else if (c == -1) {
            leftOf[depth] = false;
        } else {
            break;
        }
        links[depth++] = link;
        link = leftOf[depth - 1] ? &p->LeftChild : &p->RightChild;
    }
    TKnot* p = *link;
    void* removed = p->Data;
    if (Placed != nullptr) Placed(removed, nullptr);
    // The knot to free: p, or its predecessor's, whose item p takes.
    TKnot* q = p;
    if (p->RightChild == nullptr) {
        *link = p->LeftChild;
    } else if (p->LeftChild == nullptr) {
        *link = p->RightChild;
    } else {
        leftOf[depth] = true;
        links[depth++] = link;
        TKnot** r = &p->LeftChild;
        while ((*r)->RightChild != nullptr) {
            leftOf[depth] = false;
            links[depth++] = r;
            r = &(*r)->RightChild;
        }
        q = *r;
        p->Data = q->Data;
        if (Placed != nullptr) Placed(p->Data, p);
        *r = q->LeftChild;
    }
    bool h = true;
    for (int i = depth - 1; i >= 0 && h; --i) {
        if (leftOf[i]) {
            RebalanceLeftShrunk(*links[i], h);
        } else {
            RebalanceRightShrunk(*links[i], h);
        }
    }
    FreeKnot(q);
    return removed;
}

}  // namespace TreeAVL
