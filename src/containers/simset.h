#pragma once
// Intrusive circular doubly linked lists: every element carries its own links, a Head closes the
// ring. An element is in at most one list; every insertion first takes it out of its list.

namespace SIMSET {

class Link;

// Common base of elements and heads. An element in no list has suc == pred == nullptr; an empty
// head points to itself with both pointers.
class Linkage {
  public:
    virtual ~Linkage() = default;

    Linkage* suc = nullptr;
    Linkage* pred = nullptr;

    // The run-time class test that tells a head from an element, answered by a flag the
    // constructor of Head sets.
    bool IsHead() const { return isHead_; }

  protected:
    Linkage() = default;
    explicit Linkage(bool isHead) : isHead_(isHead) {}

  private:
    bool isHead_ = false;
};

class Head;

// A list element. Destroying an element unlinks it first, so it may be destroyed while in a list.
class Link : public Linkage {
  public:
    Link() = default;
    ~Link() override;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Next element, or nullptr when this is the last one or in no list.
    Link* Suc() const;
    // Previous element, or nullptr when this is the first one or in no list.
    Link* Pred() const;
    // Next element with wrap-around (the element itself when alone); nullptr when in no list.
    Link* CyclicSuc() const;
    // Previous element with wrap-around; nullptr when in no list.
    Link* CyclicPred() const;

    // Takes the element out of its list; nothing when it is in no list.
    void Out();
    // Out, then insert directly after x. Nothing is inserted when x is nullptr or an element in
    // no list. After a head the element becomes the first of that list.
    void Follow(Linkage* x);
    // Out, then insert directly before x, under the same conditions. Before a head the element
    // becomes the last of that list.
    void Precede(Linkage* x);
    // Out, then append to the end of h's list; nothing is inserted when h is nullptr.
    void Into(Head* h);

    bool InList() const { return suc != nullptr; }
};

// A list head: exactly one per ring. Its destructor frees the head only; the holder empties the
// list before destroying it.
class Head : public Linkage {
  public:
    Head();
    ~Head() override = default;
    Head(const Head&) = delete;
    Head& operator=(const Head&) = delete;

    bool Empty() const { return suc == this; }
    Link* First() const;
    Link* Last() const;
    // Number of elements, counted by a walk: linear in the length.
    int Cardinal() const;
    // Moves every element of this list, in order, behind the last element of h; this list is
    // left empty. h must be another head.
    void AppendTo(Head* h);
};

// The primitives are defined here so that every caller inlines them: the sweep, the tracing and
// the triangulation spend much of their time walking and splicing lists.

inline Link::~Link() { Out(); }

inline Link* Link::Suc() const {
    if (suc == nullptr || suc->IsHead()) return nullptr;
    return static_cast<Link*>(suc);
}

inline Link* Link::Pred() const {
    if (pred == nullptr || pred->IsHead()) return nullptr;
    return static_cast<Link*>(pred);
}

inline Link* Link::CyclicSuc() const {
    if (suc == nullptr) return nullptr;
    if (suc->IsHead()) return static_cast<Head*>(suc)->First();
    return static_cast<Link*>(suc);
}

inline Link* Link::CyclicPred() const {
    if (pred == nullptr) return nullptr;
    if (pred->IsHead()) return static_cast<Head*>(pred)->Last();
    return static_cast<Link*>(pred);
}

inline void Link::Out() {
    if (suc == nullptr) return;
    suc->pred = pred;
    pred->suc = suc;
    suc = nullptr;
    pred = nullptr;
}

inline void Link::Follow(Linkage* x) {
    Out();
    if (x == nullptr || x->suc == nullptr) return;
    pred = x;
    suc = x->suc;
    x->suc->pred = this;
    x->suc = this;
}

inline void Link::Precede(Linkage* x) {
    Out();
    if (x == nullptr || x->suc == nullptr) return;
    suc = x;
    pred = x->pred;
    x->pred->suc = this;
    x->pred = this;
}

inline void Link::Into(Head* h) {
    if (h == nullptr) {
        Out();
        return;
    }
    Precede(h);
}

inline Head::Head() : Linkage(true) {
    suc = this;
    pred = this;
}

inline Link* Head::First() const { return Empty() ? nullptr : static_cast<Link*>(suc); }

inline Link* Head::Last() const { return Empty() ? nullptr : static_cast<Link*>(pred); }

// Typed access for the element classes: a list holds elements of one class, so the casts below
// are downcasts the list's owner guarantees.
template <typename T>
T* FirstOf(const Head* h) {
    return static_cast<T*>(h->First());
}
template <typename T>
T* LastOf(const Head* h) {
    return static_cast<T*>(h->Last());
}
template <typename T>
T* SucOf(const Link* l) {
    return static_cast<T*>(l->Suc());
}
template <typename T>
T* PredOf(const Link* l) {
    return static_cast<T*>(l->Pred());
}
template <typename T>
T* CyclicSucOf(const Link* l) {
    return static_cast<T*>(l->CyclicSuc());
}
template <typename T>
T* CyclicPredOf(const Link* l) {
    return static_cast<T*>(l->CyclicPred());
}

// Destroys every element of h, first to last; the head stays, empty. Each element is out of the
// list (and h already empty) when its destructor runs, so a destructor must not destroy other
// elements of the same list.
void DestroyElements(Head* h);

}  // namespace SIMSET
