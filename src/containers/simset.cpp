#include "containers/simset.h"

namespace SIMSET {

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
