#include "containers/simset.h"

namespace SIMSET {

Link::~Link() { Out(); }

Link* Link::Suc() const {
    if (suc == nullptr || suc->IsHead()) return nullptr;
    return static_cast<Link*>(suc);
}

Link* Link::Pred() const {
    if (pred == nullptr || pred->IsHead()) return nullptr;
    return static_cast<Link*>(pred);
}

Link* Link::CyclicSuc() const {
    if (suc == nullptr) return nullptr;
    if (suc->IsHead()) return static_cast<Head*>(suc)->First();
    return static_cast<Link*>(suc);
}

Link* Link::CyclicPred() const {
    if (pred == nullptr) return nullptr;
    if (pred->IsHead()) return static_cast<Head*>(pred)->Last();
    return static_cast<Link*>(pred);
}

void Link::Out() {
    if (suc == nullptr) return;
    suc->pred = pred;
    pred->suc = suc;
    suc = nullptr;
    pred = nullptr;
}

void Link::Follow(Linkage* x) {
    Out();
    if (x == nullptr || x->suc == nullptr) return;
    pred = x;
    suc = x->suc;
    x->suc->pred = this;
    x->suc = this;
}

void Link::Precede(Linkage* x) {
    Out();
    if (x == nullptr || x->suc == nullptr) return;
    suc = x;
    pred = x->pred;
    x->pred->suc = this;
    x->pred = this;
}

void Link::Into(Head* h) {
    if (h == nullptr) {
        Out();
        return;
    }
    Precede(h);
}

Head::Head() : Linkage(true) {
    suc = this;
    pred = this;
}

Link* Head::First() const { return Empty() ? nullptr : static_cast<Link*>(suc); }

Link* Head::Last() const { return Empty() ? nullptr : static_cast<Link*>(pred); }

int Head::Cardinal() const {
    int count = 0;
    for (const Linkage* l = suc; l != this; l = l->suc) ++count;
    return count;
}

void Head::AppendTo(Head* h) {
    if (Empty() || h == nullptr || h == this) return;
    Linkage* first = suc;
    Linkage* last = pred;
    first->pred = h->pred;
    h->pred->suc = first;
    last->suc = h;
    h->pred = last;
    suc = this;
    pred = this;
}

void DestroyElements(Head* h) {
    while (Link* l = h->First()) delete l;
}

}  // namespace SIMSET
