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
    // The ring is cut loose from the head at once and every element is cleared of its links
    // before it is destroyed, so that its destructor's Out has nothing to do: no element's
    // neighbours are written, only the element itself is touched.
    Linkage* l = h->suc;
    h->suc = h;
    h->pred = h;
    while (l != h) {
        Linkage* next = l->suc;
        l->suc = nullptr;
        l->pred = nullptr;
        delete static_cast<Link*>(l);
        l = next;
    }
}

}  // namespace SIMSET
