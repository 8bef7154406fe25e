/*
 * Carries out the tree operations that need no inlined comparison, and the rebalancing after a
 * removal. Add, Remove and ExtractMin all end in the header's AddBy and RemoveBy, which descend
 * from Root and climb back along the links they passed. On that climb RemoveBy calls the two
 * Shrunk routines below while h stays true.
 */
#include "containers/tree_avl.h"

namespace TreeAVL {

TAVL::TAVL(CompareRoutine compare) : Compare(compare) {}

TAVL::~TAVL() {
    Root = nullptr;
    SIMSET::DestroyElements(&Order);
    // Spares left Order in FreeKnot, so the walk above did not reach them.
    for (int i = 0; i < spares_; ++i) delete spare_[i];
}

bool TAVL::Add(void* x) { return AddBy(x, Compare); }

void* TAVL::Remove(void* x) { return RemoveBy(x, Compare); }

void* TAVL::ExtractMin() {
    auto* first = SIMSET::FirstOf<TKnot>(&Order);
    if (first == nullptr) return nullptr;
    // Read before Remove, which clears or frees a knot.
    void* item = first->Data;
    Remove(item);
    return item;
}

TKnot* TAVL::Find(void* x) const {
    TKnot* k = Root;
    while (k != nullptr) {
        const int c = Compare(k->Data, x);
        if (c == 1) {
            k = k->LeftChild;
        } else if (c == -1) {
            k = k->RightChild;
        } else {
            return k;
        }
    }
    return nullptr;
}

void* TAVL::ReplaceAt(TKnot* k, void* item) {
    void* old = k->Data;
    k->Data = item;
    // The old item is told first, so that when item is the old one it still ends up knowing k.
    if (Placed != nullptr) {
        Placed(old, nullptr);
        Placed(item, k);
    }
    return old;
}

TKnot* TAVL::Next(const TKnot* k) const { return SIMSET::SucOf<TKnot>(k); }

TKnot* TAVL::Prev(const TKnot* k) const { return SIMSET::PredOf<TKnot>(k); }

void TAVL::RebalanceLeftShrunk(TKnot*& p, bool& h) {
    if (p->Balance == -1) {
        p->Balance = 0;
    } else if (p->Balance == 0) {
        // The taller right side still sets the height, so the climb ends here.
        p->Balance = 1;
        h = false;
    } else {
        TKnot* p1 = p->RightChild;
        const std::int8_t b1 = p1->Balance;
        if (b1 >= 0) {
            p->RightChild = p1->LeftChild;
            p1->LeftChild = p;
            // With subtree heights 1 left and 3 right, p1's even children are both 2: after the
            // rotation p is 3 high and p1 4, as before the removal.
            if (b1 == 0) {
                p->Balance = 1;
                p1->Balance = -1;
                h = false;
            } else {
                p->Balance = 0;
                p1->Balance = 0;
            }
            p = p1;
        } else {
            TKnot* p2 = p1->LeftChild;
            const std::int8_t b2 = p2->Balance;
            p1->LeftChild = p2->RightChild;
            p2->RightChild = p1;
            p->RightChild = p2->LeftChild;
            p2->LeftChild = p;
            // p takes p2's left subtree and p1 its right, so whichever receives the shorter one
            // leans away from it.
            p->Balance = b2 == 1 ? -1 : 0;
            p1->Balance = b2 == -1 ? 1 : 0;
            p = p2;
            p2->Balance = 0;
        }
    }
}

void TAVL::RebalanceRightShrunk(TKnot*& p, bool& h) {
    if (p->Balance == 1) {
        p->Balance = 0;
    } else if (p->Balance == 0) {
        p->Balance = -1;
        h = false;
    } else {
        TKnot* p1 = p->LeftChild;
        const std::int8_t b1 = p1->Balance;
        if (b1 <= 0) {
            p->LeftChild = p1->RightChild;
            p1->RightChild = p;
            if (b1 == 0) {
                p->Balance = -1;
                p1->Balance = 1;
                h = false;
            } else {
                p->Balance = 0;
                p1->Balance = 0;
            }
            // p is the parent's own link, so this hangs the rotated subtree back in the tree.
            p = p1;
        } else {
            TKnot* p2 = p1->RightChild;
            const std::int8_t b2 = p2->Balance;
            p1->RightChild = p2->LeftChild;
            p2->LeftChild = p1;
            p->LeftChild = p2->RightChild;
            p2->RightChild = p;
            p->Balance = b2 == -1 ? 1 : 0;
            p1->Balance = b2 == 1 ? -1 : 0;
            p = p2;
            p2->Balance = 0;
        }
    }
}

}  // namespace TreeAVL
