#include "triangulation/tri_del.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "figure/geometry.h"

namespace TriDel {

using SIMSET::CyclicPredOf;
using SIMSET::FirstOf;
using SIMSET::Head;
using SIMSET::LastOf;
using SIMSET::PredOf;
using SIMSET::SucOf;
using StructureTD::Edge;
using StructureTD::IsVertex;
using StructureTD::Point;
using StructureTD::TriangleMap;
using StructureTD::Vertex;

thread_local Head* CurrentTriplets = nullptr;

namespace {

// AlignFronts keeps the smallest disc below this radius (pixel units): a figure spans at most a
// few ten thousand pixels, so a larger disc is no real contact with the target.
constexpr double kNoDiscRadius = 100000.0;

// Slack of the comparisons of disc positions along the zipper's direction in Advance: these are
// unnormalised dot products, compared with the geometry's 1e-5 like every such product.
constexpr double kAlongSlack = Geometry::kTolerance;

// The tie rule of the conflict test: a site enters a disc when its squared distance to the
// centre falls below R^2 by more than the smaller of 2 kTie R^2 (R (1 - kTie) in distance) and
// the geometry's 1e-5. The relative slack is far above the rounding of centres computed from
// traced coordinates. The absolute cap keeps large discs exact enough: corners on the pixel grid
// enter a disc through three others by a power as small as 1 / (twice the triangle's area), about
// 1e-4 px^2 for a disc of radius 1700, which a purely relative slack (6e-3 px^2 there) took for a
// tie; the cavity then missed triplets it had to remove and the zipper could not close.
constexpr double kTie = 1e-9;

double Distance2(const Point* p, const TDisc* disc) {
    const double dx = p->X - disc->X;
    const double dy = p->Y - disc->Y;
    return dx * dx + dy * dy;
}

// Squared distance from the disc's centre to the closest point of the segment a b.
double SegmentDistance2(const Point* a, const Point* b, const TDisc* disc) {
    const double ex = b->X - a->X;
    const double ey = b->Y - a->Y;
    const double px = disc->X - a->X;
    const double py = disc->Y - a->Y;
    const double length2 = ex * ex + ey * ey;
    double t = length2 > 0.0 ? (px * ex + py * ey) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = px - t * ex;
    const double dy = py - t * ey;
    return dx * dx + dy * dy;
}

// Two discs whose centres lie closer than this (squared pixel units, the geometry's 1e-5) are
// one disc: the bone between them has no length and sweeps nothing beyond the disc itself.
constexpr double kSameCentre = Geometry::kTolerance;

bool SameCentre(const TDisc* a, const TDisc* b) {
    const double dx = a->X - b->X;
    const double dy = a->Y - b->Y;
    return dx * dx + dy * dy <= kSameCentre;
}

// Asks for the cache line at p ahead of its use; nothing for nullptr. Only a hint: no result
// depends on it.
void Prefetch(const void* p) {
    if (p != nullptr) __builtin_prefetch(p);
}

const Vertex* AsVertex(const Element* site) { return static_cast<const Vertex*>(site); }
const Edge* AsEdge(const Element* site) { return static_cast<const Edge*>(site); }

// The disc for one edge s1 followed by two vertices s2, s3.
bool DiscEdgeVertexVertex(const Element* s1, const Element* s2, const Element* s3, TDisc& out) {
    const Edge* e = AsEdge(s1);
    const Point* c = AsVertex(s2)->Corner;
    const Point* d = AsVertex(s3)->Corner;
    const bool sharesEnd =
        c == e->StartPoint || c == e->EndPoint || d == e->StartPoint || d == e->EndPoint;
    return sharesEnd ? Geometry::DiscTangentAtEnd(e->StartPoint, e->EndPoint, c, d, out)
                     : Geometry::DiscTwoPointsSegment(e->StartPoint, e->EndPoint, c, d, out);
}

// The disc for two edges s1, s2 followed by one vertex s3.
bool DiscEdgeEdgeVertex(const Element* s1, const Element* s2, const Element* s3, TDisc& out) {
    const Edge* e1 = AsEdge(s1);
    const Edge* e2 = AsEdge(s2);
    return Geometry::DiscPointTwoSegments(e1->StartPoint, e1->EndPoint, e2->StartPoint,
                                          e2->EndPoint, AsVertex(s3)->Corner, out);
}

bool DiscEdgeEdgeEdge(const Element* s1, const Element* s2, const Element* s3, TDisc& out,
                      bool& noneInAnyOrder) {
    const Edge* e1 = AsEdge(s1);
    const Edge* e2 = AsEdge(s2);
    const Edge* e3 = AsEdge(s3);
    return Geometry::DiscThreeSegments(e1->StartPoint, e1->EndPoint, e2->StartPoint, e2->EndPoint,
                                       e3->StartPoint, e3->EndPoint, out, noneInAnyOrder);
}

// A chain runs on through a reflex vertex and through a straight one: no disc can touch two
// collinear edges that run on in the same direction, so the radius-0 triplet that would start a
// chain at a straight corner could never get a neighbour across its side between the two edges.
bool ContinuesChain(const Vertex* v) {
    if (v->Reflex) return true;
    const Point* p = v->Corner;
    const Point* prev = static_cast<const Point*>(p->CyclicPred());
    const Point* next = static_cast<const Point*>(p->CyclicSuc());
    const double cross = (p->X - prev->X) * (next->Y - p->Y) - (p->Y - prev->Y) * (next->X - p->X);
    const double dot = (p->X - prev->X) * (next->X - p->X) + (p->Y - prev->Y) * (next->Y - p->Y);
    return cross == 0.0 && dot > 0.0;
}

// Moves every couple of from, in order, to the end of to, clearing the Mark of the triplet
// behind it: a triplet behind a boundary couple is no longer interior to the merge.
void MoveUnmarked(Head* from, Head* to) {
    while (Couple* c = FirstOf<Couple>(from)) {
        if (c->Neighbour != nullptr) c->Neighbour->Mark = false;
        c->Into(to);
    }
}

// Moves the first couple of the list to its end until target is first. target must be in list.
void RotateToFront(Head* list, const Couple* target) {
    while (FirstOf<Couple>(list) != target) FirstOf<Couple>(list)->Into(list);
}

// The first couple of the list whose SiteA is site, or nullptr.
Couple* FindStartingWith(const Head* list, const Element* site) {
    for (Couple* c = FirstOf<Couple>(list); c != nullptr; c = SucOf<Couple>(c)) {
        if (c->SiteA == site) return c;
    }
    return nullptr;
}

// Standing couples. Every couple c with a Neighbour T stands on T: T->Border is the first couple
// standing on T and each standing couple's Twin is the next one (a triplet has at most one per
// side). When T is removed through one of its couples, every other couple standing on it loses
// the triplet behind it; the fresh couple that reverses it across the same side becomes its Twin
// (both then have no Neighbour), and the triplet later made on either of the two lies behind the
// other. The parked boundary of a stitch is the case the stitching relies on; a boundary that
// touches itself (a zipper digging through the triplets behind another stretch of the same
// boundary) is the same case.
// The chains live during a contour triangulation and during a stitch; Clear ends them, so
// between operations Border is nil and Twin only joins the two couples of a pinch.

void Attach(Couple* c, Triplet* t) {
    c->Neighbour = t;
    if (t == nullptr) return;
    c->Twin = t->Border;
    t->Border = c;
}

// Takes c out of the chain of its triplet, or out of its pinch.
void Release(Couple* c) {
    if (c->Neighbour != nullptr) {
        Couple** link = &c->Neighbour->Border;
        while (*link != nullptr && *link != c) link = &(*link)->Twin;
        if (*link == c) *link = c->Twin;
    } else if (c->Twin != nullptr && c->Twin->Twin == c) {
        c->Twin->Twin = nullptr;
    }
    c->Neighbour = nullptr;
    c->Twin = nullptr;
}

// Blocks of the triplets (each with its disc within) and couples that a merge or a stitch destroys,
// kept for the next ones it makes. A zipper destroys about one triplet for every two it makes
// and a couple for every one, at random places of a triangulation that can be far larger than
// the caches; a block just freed is still in the cache, while one from the pools is most often
// cold, and a write to it misses. Only blocks are reused: the objects are made and destroyed as
// before, so every link and every disc is the same, only their addresses differ, which the
// triangulation never compares but for identity.
// Active inside a Recycling scope only, and only when the pools are on: the sanitizer builds keep
// every object on the heap of its own so that a use after free stays visible.
class Recycler {
  public:
    Triplet* MakeTriplet(Element* a, Element* b, Element* c, const TDisc& disc) {
        if (triplets_.empty()) return new Triplet(a, b, c, disc);
        void* block = triplets_.back();
        triplets_.pop_back();
        return ::new (block) Triplet(a, b, c, disc);
    }

    // Destroys t as delete does and keeps its block.
    void Destroy(Triplet* t) {
        if (!Active() || triplets_.size() >= kKept) {
            delete t;
            return;
        }
        t->~Triplet();
        triplets_.push_back(t);
    }

    Couple* MakeCouple(Element* a, Element* b) {
        if (couples_.empty()) return new Couple(a, b);
        void* block = couples_.back();
        couples_.pop_back();
        return ::new (block) Couple(a, b);
    }

    void Destroy(Couple* c) {
        if (!Active() || couples_.size() >= kKept) {
            delete c;
            return;
        }
        c->~Couple();
        couples_.push_back(c);
    }

    // Scopes nest; the outermost gives the blocks back to the pools when it ends.
    void Enter() {
        if (depth_++ > 0) return;
        enabled_ = Pool::Enabled();
        // Room for every block kept, so that keeping one never allocates.
        if (enabled_ && couples_.capacity() < kKept) {
            triplets_.reserve(kKept);
            couples_.reserve(kKept);
        }
    }
    void Leave() {
        if (--depth_ > 0) return;
        for (void* block : triplets_) Pool::Release(block, sizeof(Triplet));
        for (void* block : couples_) Couple::operator delete(block, sizeof(Couple));
        triplets_.clear();
        couples_.clear();
    }

  private:
    bool Active() const { return depth_ > 0 && enabled_; }

    // Enough for the largest cavity or run of trims of a stitch; more go back to the pools.
    static constexpr std::size_t kKept = 256;

    std::vector<void*> triplets_;
    std::vector<void*> couples_;
    int depth_ = 0;
    bool enabled_ = false;
};

thread_local Recycler Blocks;

class Recycling {
  public:
    Recycling() { Blocks.Enter(); }
    ~Recycling() { Blocks.Leave(); }
    Recycling(const Recycling&) = delete;
    Recycling& operator=(const Recycling&) = delete;
};

void DestroyCouple(Couple* c) {
    Release(c);
    Blocks.Destroy(c);
}

void DestroyCouples(Head* list) {
    while (Couple* c = FirstOf<Couple>(list)) DestroyCouple(c);
}

// removed is about to be destroyed and fresh[0 .. count) are the couples just made across its
// sides. Every couple still standing on it is paired with the fresh couple that reverses it.
void Orphan(Triplet* removed, Couple* const* fresh, int count) {
    Couple* d = removed->Border;
    removed->Border = nullptr;
    while (d != nullptr) {
        Couple* next = d->Twin;
        Couple* twin = nullptr;
        for (int i = 0; i < count && twin == nullptr; ++i) {
            Couple* f = fresh[i];
            if (f->Neighbour == nullptr && f->Twin == nullptr && f->IsTwin(d)) twin = f;
        }
        d->Neighbour = nullptr;
        d->Twin = twin;
        if (twin != nullptr) twin->Twin = d;
        d = next;
    }
}

// A couple that leaves the boundary because the triplet made lies in front of it: the couple
// paired with it across a pinch now stands on that triplet.
void HandOverTwin(Couple* consumed, Triplet* made) {
    if (consumed->Neighbour != nullptr || consumed->Twin == nullptr) return;
    Couple* twin = consumed->Twin;
    consumed->Twin = nullptr;
    twin->Twin = nullptr;
    Attach(twin, made);
}

// Builds the chains of a boundary whose chains were cleared.
void Register(Head* list) {
    for (Couple* c = FirstOf<Couple>(list); c != nullptr; c = SucOf<Couple>(c)) {
        if (c->Neighbour == nullptr) continue;
        c->Twin = c->Neighbour->Border;
        c->Neighbour->Border = c;
    }
}

// Ends the chains of a boundary: its triplets lose their Border, its couples their chain link;
// the two couples of a pinch stay paired.
void Clear(Head* list) {
    for (Couple* c = FirstOf<Couple>(list); c != nullptr; c = SucOf<Couple>(c)) {
        if (c->Neighbour == nullptr) continue;
        c->Neighbour->Border = nullptr;
        c->Twin = nullptr;
    }
}

// Position along the edge of the point where the disc touches it: the foot of the centre,
// unnormalised (dot product with the edge's direction).
double AlongEdge(const Edge* e, const TDisc* d) {
    return (d->X - e->StartPoint->X) * (e->EndPoint->X - e->StartPoint->X) +
           (d->Y - e->StartPoint->Y) * (e->EndPoint->Y - e->StartPoint->Y);
}

// An edge site can stand on a closed boundary more than once (a long side seen between several
// holes). The boundary runs along the edge in the edge's own direction (both keep the open
// region on their left), so the occurrence that starts at couple c = (E, y), after p = (x, E),
// covers the stretch of E between the contact of p's triplet and the contact of c's triplet.
// Returns the first occurrence, from first on, whose stretch holds the contact of the disc;
// first itself when none does.
Couple* OccurrenceTouched(Couple* first, const TDisc* disc) {
    const Edge* e = AsEdge(first->SiteA);
    const double at = AlongEdge(e, disc);
    const double dx = e->EndPoint->X - e->StartPoint->X;
    const double dy = e->EndPoint->Y - e->StartPoint->Y;
    const double length2 = dx * dx + dy * dy;
    for (Couple* c = first; c != nullptr; c = SucOf<Couple>(c)) {
        if (c->SiteA != first->SiteA) continue;
        const Couple* p = CyclicPredOf<Couple>(c);
        const double from =
            p != nullptr && p->Neighbour != nullptr ? AlongEdge(e, &p->Neighbour->Disc) : 0.0;
        const double to = c->Neighbour != nullptr ? AlongEdge(e, &c->Neighbour->Disc) : length2;
        if (at >= from - Geometry::kTolerance && at <= to + Geometry::kTolerance) return c;
    }
    return first;
}

// The box of some sites' points (empty: nothing added). Conflicts finds a site in a disc only
// when a point of it lies within R (1 + 1e-9) of the centre, or within 1e-5 for a disc of radius
// 0, so no site of a box whose distance from the centre is over R (1 + 1e-6) + 0.01 (far above
// that slack and the rounding of the distances) conflicts with the disc.
struct SitesBox {
    double MinX = std::numeric_limits<double>::infinity();
    double MinY = std::numeric_limits<double>::infinity();
    double MaxX = -std::numeric_limits<double>::infinity();
    double MaxY = -std::numeric_limits<double>::infinity();

    void Add(const Point* p) {
        MinX = std::min(MinX, p->X);
        MinY = std::min(MinY, p->Y);
        MaxX = std::max(MaxX, p->X);
        MaxY = std::max(MaxY, p->Y);
    }
    // A vertex's corner, an edge's two ends.
    void Add(const Element* site) {
        if (IsVertex(site)) {
            Add(AsVertex(site)->Corner);
        } else {
            Add(AsEdge(site)->StartPoint);
            Add(AsEdge(site)->EndPoint);
        }
    }
    bool Empty() const { return !(MinX <= MaxX); }
    // The box lies beyond the disc's reach (always, when empty).
    bool BeyondReach(const TDisc& disc) const {
        const double dx = std::max({MinX - disc.X, 0.0, disc.X - MaxX});
        const double dy = std::max({MinY - disc.Y, 0.0, disc.Y - MaxY});
        const double reach = disc.R * (1.0 + 1e-6) + 0.01;
        return dx * dx + dy * dy > reach * reach;
    }
};

// The two sites next to the seam of a stitch that every candidate disc of its zipper is tested
// against (see Advance), with the boxes of their points and the box of both: a disc of positive
// radius beyond whose reach a box lies (SitesBox) holds no site of it, and the test is decided
// without the distance to the site: for both sites at once by their common box, which the two
// sites, neighbours across the seam, keep small. The sites stay the same through nearly all of
// a stitch, so the boxes are made once.
class FarSites {
  public:
    explicit FarSites(const Element* a = nullptr, const Element* b = nullptr) { Set(a, b); }

    void Set(const Element* a, const Element* b) {
        if (a == a_ && b == b_ && boxed_) return;
        a_ = a;
        b_ = b;
        boxed_ = true;
        boxA_ = BoxOf(a);
        boxB_ = BoxOf(b);
        both_ = SitesBox{std::min(boxA_.MinX, boxB_.MinX), std::min(boxA_.MinY, boxB_.MinY),
                         std::max(boxA_.MaxX, boxB_.MaxX), std::max(boxA_.MaxY, boxB_.MaxY)};
    }

    // One of the sites is given, is none of the three sites of the candidate triplet on the
    // bridge, and enters the disc.
    bool Enter(const TDisc* disc, const Couple* bridge, const Element* third) const {
        if (disc->R > 0.0 && both_.BeyondReach(*disc)) return false;
        return Enters(a_, boxA_, disc, bridge, third) || Enters(b_, boxB_, disc, bridge, third);
    }

  private:
    // The box of the site's points; empty (beyond every disc's reach) for none.
    static SitesBox BoxOf(const Element* site) {
        SitesBox box;
        if (site != nullptr) box.Add(site);
        return box;
    }

    static bool Enters(const Element* site, const SitesBox& box, const TDisc* disc,
                       const Couple* bridge, const Element* third) {
        if (site == nullptr || site == bridge->SiteA || site == bridge->SiteB || site == third) {
            return false;
        }
        if (disc->R > 0.0 && box.BeyondReach(*disc)) return false;
        return Conflicts(site, disc);
    }

    const Element* a_ = nullptr;
    const Element* b_ = nullptr;
    bool boxed_ = false;
    SitesBox boxA_;
    SitesBox boxB_;
    SitesBox both_;
};

// ---- Stitching index -----------------------------------------------------------------------

// While Triangulate runs: for every site one live triplet that stands on it, and for every
// contour the contour whose Map holds its triplets. The zipper notes every triplet it makes and
// every triplet removed hands its entries to a neighbour that shares the site, so a hole's
// cavity is found next to the site its first vertex looks at instead of by a scan of the whole
// triangulation.
class StitchIndex {
  public:
    // Sites are numbered over the whole figure (PrepareSites): when their numbers are dense the
    // entries sit in a vector by number, otherwise in a hash map.
    explicit StitchIndex(const StructureTD::Domain& figure) {
        for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
             c = SucOf<TContour>(c)) {
            Span(*c);
        }
        Reserve();
    }
    // The index of one piece of the triangulation: its contours only.
    explicit StitchIndex(const std::vector<TContour*>& contours) {
        for (const TContour* c : contours) Span(*c);
        Reserve();
    }

    void Note(Triplet* t) {
        Set(t->Site1, t);
        Set(t->Site2, t);
        Set(t->Site3, t);
    }

    // t is about to be destroyed; its neighbours are still linked to it.
    void Forget(const Triplet* t) {
        for (const Element* s : {t->Site1, t->Site2, t->Site3}) {
            if (At(s) != t) continue;
            // Both neighbours across the sides that meet at s stand on s as well.
            Triplet* other = t->NeighbourAt(s);
            if (other == nullptr) other = t->NeighbourAt(t->NextSite(t->NextSite(s)));
            Set(s, other);
        }
    }

    // Every site of the contours has an entry of its own: contours (or stretches of one) whose
    // sites differ may then be triangulated on different threads at once, each thread noting
    // into the entries of its own sites only.
    bool SitesApart(const std::vector<TContour*>& contours) const {
        if (byNumber_.empty()) return false;
        std::vector<bool> taken(byNumber_.size(), false);
        for (const TContour* c : contours) {
            if (c->NumberedSites == c->ElementCount) {
                // The contour's numbers, known without reading its sites.
                const std::int64_t from = std::int64_t(c->FirstNumber) - first_;
                const std::int64_t to = from + c->ElementCount;
                if (c->ElementCount > 0 && (from < 0 || to > std::int64_t(taken.size()))) {
                    return false;
                }
                for (std::int64_t k = from; k < to; ++k) {
                    if (taken[std::size_t(k)]) return false;
                    taken[std::size_t(k)] = true;
                }
                continue;
            }
            for (int i = 0; i < c->ElementCount; ++i) {
                const std::int64_t k = std::int64_t(c->Elements[std::size_t(i)]->Number) - first_;
                if (k < 0 || k >= std::int64_t(taken.size()) || taken[std::size_t(k)]) {
                    return false;
                }
                taken[std::size_t(k)] = true;
            }
        }
        return true;
    }

    // A live triplet that has the site among its three, or nullptr.
    Triplet* At(const Element* s) const {
        if (!byNumber_.empty()) {
            const std::int64_t i = std::int64_t(s->Number) - first_;
            if (i < 0 || i >= std::int64_t(byNumber_.size())) return nullptr;
            const Entry& e = byNumber_[std::size_t(i)];
            return e.Site == s ? e.At : nullptr;
        }
        const auto* t = bySite_.Find(s);
        return t != nullptr ? *t : nullptr;
    }

    // The site a hole's cavity is looked for next to when the hole has no AdjacentSite.
    void SetStart(const TContour* hole, const Element* site) { contours_.At(hole).Start = site; }
    const Element* StartOf(const TContour* hole) const {
        const ContourEntry* e = contours_.Find(hole);
        return e != nullptr ? e->Start : nullptr;
    }

    void SetHome(const TContour* contour, const TContour* home) {
        contours_.At(contour).Home = home;
    }
    const TContour* Home(const TContour* contour) const {
        const ContourEntry* e = contours_.Find(contour);
        return e != nullptr ? e->Home : nullptr;
    }

  private:
    struct Entry {
        const Element* Site = nullptr;
        Triplet* At = nullptr;
    };

    // An open-addressed table keyed by pointer, with linear probing and at most half full: a
    // lookup or an update reads one or two adjacent slots instead of a hash node of its own.
    // Keys are never removed (a value can be emptied instead).
    template <typename K, typename V>
    class PointerTable {
      public:
        // Room for count keys at most half full.
        void Reserve(std::size_t count) {
            std::size_t slots = 16;
            while (slots < 2 * count) slots *= 2;
            if (slots > slots_.size()) Rehash(slots);
        }

        const V* Find(const K* key) const {
            if (slots_.empty() || key == nullptr) return nullptr;
            for (std::size_t i = Start(key);; i = (i + 1) & (slots_.size() - 1)) {
                const Slot& e = slots_[i];
                if (e.Key == key) return &e.Value;
                if (e.Key == nullptr) return nullptr;
            }
        }

        // The value of key, value-initialised when the key is new.
        V& At(const K* key) {
            if (2 * (used_ + 1) > slots_.size()) {
                Rehash(std::max<std::size_t>(16, 2 * slots_.size()));
            }
            std::size_t i = Start(key);
            while (slots_[i].Key != nullptr && slots_[i].Key != key) {
                i = (i + 1) & (slots_.size() - 1);
            }
            if (slots_[i].Key == nullptr) {
                slots_[i].Key = key;
                ++used_;
            }
            return slots_[i].Value;
        }

      private:
        struct Slot {
            const K* Key = nullptr;
            V Value{};
        };

        std::size_t Start(const K* key) const {
            const std::uint64_t h =
                (std::uint64_t(reinterpret_cast<std::uintptr_t>(key)) >> 4) * 0x9E3779B97F4A7C15ull;
            return std::size_t(h >> 32) & (slots_.size() - 1);
        }

        void Rehash(std::size_t count) {
            std::vector<Slot> old(count);
            old.swap(slots_);
            used_ = 0;
            for (const Slot& e : old) {
                if (e.Key != nullptr) At(e.Key) = e.Value;
            }
        }

        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };

    // Per contour its home and its start site.
    struct ContourEntry {
        const TContour* Home = nullptr;
        const Element* Start = nullptr;
    };
    using ContourTable = PointerTable<TContour, ContourEntry>;

    void Span(const TContour& c) {
        ++contourCount_;
        if (c.NumberedSites == c.ElementCount) {
            // The lowest and highest of the contour's numbers without reading its sites.
            if (c.ElementCount <= 0) return;
            const std::int64_t low = c.FirstNumber;
            const std::int64_t high = low + c.ElementCount - 1;
            if (sites_ == 0 || low < lowest_) lowest_ = low;
            if (sites_ == 0 || high > highest_) highest_ = high;
            sites_ += c.ElementCount;
            return;
        }
        for (int i = 0; i < c.ElementCount; ++i) {
            const std::int64_t n = c.Elements[std::size_t(i)]->Number;
            if (sites_ == 0 || n < lowest_) lowest_ = n;
            if (sites_ == 0 || n > highest_) highest_ = n;
            ++sites_;
        }
    }

    void Reserve() {
        // Every contour gets its home as it is triangulated.
        contours_.Reserve(contourCount_);
        if (sites_ > 0 && highest_ - lowest_ < 4 * sites_ + 1024) {
            first_ = lowest_;
            byNumber_.assign(std::size_t(highest_ - lowest_ + 1), Entry{});
        } else {
            bySite_.Reserve(std::size_t(sites_));
        }
    }

    std::size_t contourCount_ = 0;
    std::int64_t sites_ = 0;
    std::int64_t lowest_ = 0;
    std::int64_t highest_ = -1;

    void Set(const Element* s, Triplet* t) {
        if (!byNumber_.empty()) {
            const std::int64_t i = std::int64_t(s->Number) - first_;
            if (i >= 0 && i < std::int64_t(byNumber_.size())) {
                Entry& e = byNumber_[std::size_t(i)];
                // Two sites with one number: the later one is not indexed.
                if (e.Site == nullptr || e.Site == s || e.At == nullptr) {
                    e.Site = s;
                    e.At = t;
                }
            }
            return;
        }
        SetSparse(s, t);
    }

    // Kept out of line so that Set, on every triplet made or removed, stays small enough to
    // inline for the dense vector it uses most.
    [[gnu::noinline]] void SetSparse(const Element* s, Triplet* t) {
        if (t == nullptr && At(s) == nullptr) return;
        bySite_.At(s) = t;
    }

    std::int64_t first_ = 0;
    std::vector<Entry> byNumber_;
    // Per site its live triplet when the site numbers are too sparse for the vector; a site
    // keeps its key when its triplet goes (the value becomes nullptr). Sized for the sites of
    // the contours indexed.
    PointerTable<Element, Triplet*> bySite_;
    ContourTable contours_;
};

// The vertex sites of the contours stitched so far in a uniform grid, for the holes that come
// without an AdjacentSite (a figure rebuilt from its packed form, a sweep that stopped early):
// the nearest stitched vertex to a hole's first corner stands next to its cavity, so the cavity
// is found there instead of by a scan of the whole triangulation.
class StitchedVertices {
  public:
    // Cells sized for about four vertices each over the figure's bounding box.
    explicit StitchedVertices(const StructureTD::Domain& figure) {
        double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
        std::size_t vertices = 0;
        for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
             c = SucOf<TContour>(c)) {
            for (const Element* e : c->Elements) {
                if (!IsVertex(e)) continue;
                const Point* p = AsVertex(e)->Corner;
                if (vertices == 0 || p->X < minX) minX = p->X;
                if (vertices == 0 || p->Y < minY) minY = p->Y;
                if (vertices == 0 || p->X > maxX) maxX = p->X;
                if (vertices == 0 || p->Y > maxY) maxY = p->Y;
                ++vertices;
            }
        }
        const double width = maxX - minX + 1.0;
        const double height = maxY - minY + 1.0;
        cell_ = std::max(
            1.0, std::sqrt(4.0 * width * height / double(std::max<std::size_t>(vertices, 1))));
        originX_ = minX;
        originY_ = minY;
        columns_ = int(width / cell_) + 1;
        rows_ = int(height / cell_) + 1;
        cells_.resize(std::size_t(columns_) * std::size_t(rows_));
    }

    void Add(const TContour* contour) {
        for (const Element* e : contour->Elements) {
            if (IsVertex(e)) cells_[CellOf(AsVertex(e)->Corner)].push_back(e);
        }
    }

    // The vertex nearest to p among those whose contour's triplets are in home's triangulation,
    // or nullptr: rings of cells around p's cell, until no nearer vertex can lie further out.
    const Element* Nearest(const Point* p, const StitchIndex& index, const TContour* home) const {
        const int cx = Column(p->X);
        const int cy = Row(p->Y);
        const Element* best = nullptr;
        double bestDistance = 0.0;
        const int rings = std::max(columns_, rows_);
        for (int ring = 0; ring <= rings; ++ring) {
            // Every vertex of this ring or beyond lies at least (ring - 1) cells from p.
            const double reach = double(ring - 1) * cell_;
            if (best != nullptr && ring > 0 && reach * reach > bestDistance) break;
            for (int y = cy - ring; y <= cy + ring; ++y) {
                if (y < 0 || y >= rows_) continue;
                const bool edgeRow = y == cy - ring || y == cy + ring;
                for (int x = cx - ring; x <= cx + ring; x += edgeRow ? 1 : 2 * ring) {
                    if (x >= 0 && x < columns_) {
                        for (const Element* e :
                             cells_[std::size_t(y) * std::size_t(columns_) + std::size_t(x)]) {
                            if (index.Home(e->Contour) != home) continue;
                            const Point* q = AsVertex(e)->Corner;
                            const double d =
                                (q->X - p->X) * (q->X - p->X) + (q->Y - p->Y) * (q->Y - p->Y);
                            if (best == nullptr || d < bestDistance) {
                                best = e;
                                bestDistance = d;
                            }
                        }
                    }
                    if (ring == 0) break;
                }
            }
        }
        return best;
    }

  private:
    int Column(double x) const { return std::clamp(int((x - originX_) / cell_), 0, columns_ - 1); }
    int Row(double y) const { return std::clamp(int((y - originY_) / cell_), 0, rows_ - 1); }
    std::size_t CellOf(const Point* p) const {
        return std::size_t(Row(p->Y)) * std::size_t(columns_) + std::size_t(Column(p->X));
    }

    double cell_ = 1.0;
    double originX_ = 0.0;
    double originY_ = 0.0;
    int columns_ = 1;
    int rows_ = 1;
    std::vector<std::vector<const Element*>> cells_;
};

// Bounding boxes of the sites of a contour in blocks of kBlock consecutive ones (by position in
// Elements), for the repair walk of a merge: no site of a block whose box lies beyond a disc's
// reach (SitesBox) conflicts with the disc, and the walk passes the block at once: the same
// trims, in the same order, as site by site. A block counts only once filled, and only when its sites stand in
// Elements in the order of the contour's list and carry their positions as numbers (from
// FirstNumber on), as BuildSites makes them; the walk goes site by site through any other.
class SiteBoxes {
  public:
    static constexpr int kBlock = 16;

    explicit SiteBoxes(const TContour* contour)
        : contour_(contour),
          boxes_(contour->NumberedSites == contour->ElementCount && contour->ElementCount > 0
                     ? std::size_t(contour->ElementCount) / kBlock
                     : 0) {}

    const TContour* Contour() const { return contour_; }

    // Fills the blocks that lie wholly within the sites [first, last).
    void Fill(int first, int last) {
        const std::vector<Element*>& sites = contour_->Elements;
        const int count = contour_->ElementCount;
        for (int b = (first + kBlock - 1) / kBlock; (b + 1) * kBlock <= last; ++b) {
            if (std::size_t(b) >= boxes_.size()) break;
            const int from = b * kBlock;
            const int to = from + kBlock;
            SitesBox box;
            bool sound = true;
            for (int i = std::max(from - 1, 0); i < to && sound; ++i) {
                const Element* e = sites[std::size_t(i)];
                const Element* next = i + 1 < count ? sites[std::size_t(i) + 1] : nullptr;
                sound = e != nullptr && e->Number - contour_->FirstNumber == i &&
                        (next == nullptr || SucOf<Element>(e) == next);
                if (!sound || i < from) continue;
                box.Add(e);
            }
            if (sound) boxes_[std::size_t(b)] = box;
        }
    }

    // The walk back from e towards stop (not after e): when e ends a filled block that does not
    // reach before stop and that no site of which can conflict with the disc, e becomes the site
    // before the block, or nullptr when the block holds stop, and true is returned.
    bool PassBack(Element*& e, const Element* stop, const TDisc& disc) const {
        // Most sites are inside a block: told by the number alone, without looking up Elements.
        if ((std::int64_t(e->Number) - contour_->FirstNumber) % kBlock != kBlock - 1) return false;
        const int i = At(e);
        if (i < 0) return false;
        const int from = i - (kBlock - 1);
        const int end = At(stop);
        if (end < 0 || from < end || !Far(i / kBlock, disc)) return false;
        e = from == end ? nullptr : contour_->Elements[std::size_t(from) - 1];
        return true;
    }

    // The same forwards: when e starts such a block that does not reach past stop.
    bool PassOn(Element*& e, const Element* stop, const TDisc& disc) const {
        if ((std::int64_t(e->Number) - contour_->FirstNumber) % kBlock != 0) return false;
        const int i = At(e);
        if (i < 0) return false;
        const int to = i + (kBlock - 1);
        const int end = At(stop);
        if (end < 0 || to > end || !Far(i / kBlock, disc)) return false;
        e = to == end ? nullptr : contour_->Elements[std::size_t(to) + 1];
        return true;
    }

  private:
    // The position of the site in Elements, or -1 when it does not carry it.
    int At(const Element* e) const {
        if (e == nullptr || boxes_.empty()) return -1;
        const std::int64_t i = std::int64_t(e->Number) - contour_->FirstNumber;
        if (i < 0 || i >= contour_->ElementCount || contour_->Elements[std::size_t(i)] != e) {
            return -1;
        }
        return int(i);
    }

    // The block is filled and lies beyond the reach of the disc (SitesBox).
    bool Far(int block, const TDisc& disc) const {
        if (std::size_t(block) >= boxes_.size()) return false;
        const SitesBox& box = boxes_[std::size_t(block)];
        return !box.Empty() && box.BeyondReach(disc);
    }

    const TContour* contour_;
    std::vector<SitesBox> boxes_;
};

// The boxes of the contour whose merges run on this thread, or nullptr.
thread_local const SiteBoxes* ActiveBoxes = nullptr;

// Sets one of this thread's active pointers (ActiveBoxes, ActiveIndex) while it lives and
// restores the one before, however the scope ends.
template <class T>
class ActiveScope {
  public:
    ActiveScope(T*& active, T* value) : active_(active), previous_(active) { active = value; }
    ~ActiveScope() { active_ = previous_; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

  private:
    T*& active_;
    T* previous_;
};

thread_local StitchIndex* ActiveIndex = nullptr;

// The hole stitched next, walked one couple and one triplet for every zipper step of the stitch
// before it, so that its boundary couples, its triplets and its sites, cold since the hole was
// triangulated, are in the cache when its own stitch registers, zips and trims them. Each step
// asks for the lines the next step reads, so the walk itself waits for nothing. It only reads
// lists that the current stitch leaves alone, and nothing depends on it.
class Lookahead {
  public:
    // The walks of the hole's boundary and triplet lists; their heads' lines are asked for now,
    // read at the first step.
    void Start(const TriangleMap* map) {
        couples_.Start(&map->Couples);
        triplets_.Start(&map->Triplets);
        site_ = nullptr;
    }
    void Stop() {
        couples_.Stop();
        triplets_.Stop();
    }

    void Step() {
        if (const Couple* c = couples_.Next<Couple>()) {
            if (const Triplet* t = c->Neighbour) {
                Prefetch(t);
                Prefetch(&t->Border);
            }
            // The site met a step ago is in the cache by now: ask for its corner.
            if (site_ != nullptr) {
                Prefetch(IsVertex(site_) ? AsVertex(site_)->Corner : AsEdge(site_)->StartPoint);
            }
            site_ = c->SiteA;
            Prefetch(site_);
        }
        if (const Triplet* t = triplets_.Next<Triplet>()) Prefetch(&t->Disc);
    }

  private:
    // One list walked a link a step, the link after the current one asked for ahead.
    class Walk {
      public:
        void Start(const Head* head) {
            head_ = head;
            next_ = nullptr;
            Prefetch(head);
        }
        void Stop() { head_ = nullptr; }

        // The next element, its first line in the cache, or nullptr (also at the first step,
        // which only asks for the first element).
        template <typename T>
        const T* Next() {
            if (head_ == nullptr) return nullptr;
            const SIMSET::Linkage* l = next_ != nullptr ? next_ : head_->suc;
            if (l == head_) {
                head_ = nullptr;
                return nullptr;
            }
            if (next_ == nullptr) {
                next_ = l;
                Prefetch(l);
                return nullptr;
            }
            next_ = l->suc;
            Prefetch(next_);
            return static_cast<const T*>(static_cast<const SIMSET::Link*>(l));
        }

      private:
        const Head* head_ = nullptr;
        const SIMSET::Linkage* next_ = nullptr;
    };

    Walk couples_;
    Walk triplets_;
    const Element* site_ = nullptr;
};

thread_local Lookahead NextHole;

// Ends the walk of the next hole when a stitch ends, however it ends: a later zipper on this
// thread must not walk lists that may be gone by then.
class LookaheadScope {
  public:
    LookaheadScope() = default;
    ~LookaheadScope() { NextHole.Stop(); }
    LookaheadScope(const LookaheadScope&) = delete;
    LookaheadScope& operator=(const LookaheadScope&) = delete;
};

void NoteMade(Triplet* t) {
    if (ActiveIndex != nullptr) ActiveIndex->Note(t);
}

void ForgetRemoved(const Triplet* t) {
    if (ActiveIndex != nullptr) ActiveIndex->Forget(t);
}

}  // namespace

// ---- Frontier merge ----------------------------------------------------------------------

bool SiteDisc(const Element* a, const Element* b, const Element* c, TDisc& out) {
    if (a == nullptr || b == nullptr || c == nullptr) return false;
    const bool va = IsVertex(a);
    const bool vb = IsVertex(b);
    const bool vc = IsVertex(c);
    const int vertices = int(va) + int(vb) + int(vc);

    TDisc disc(0.0, 0.0, 0.0);
    bool found = false;
    // The vertices whose zones must take the disc, in the order they are asked: every one must,
    // so the order changes no outcome, only how soon a refused disc is told.
    const Element* zoned[3] = {nullptr, nullptr, nullptr};
    if (vertices == 3) {
        found = Geometry::DiscThroughPoints(AsVertex(a)->Corner, AsVertex(b)->Corner,
                                            AsVertex(c)->Corner, disc);
        zoned[0] = a;
        zoned[1] = b;
        zoned[2] = c;
    } else if (vertices == 2) {
        const Element* e = !va ? a : !vb ? b : c;
        const Element* v1 = !va ? b : !vb ? c : a;
        const Element* v2 = !va ? c : !vb ? a : b;
        found = DiscEdgeVertexVertex(e, v1, v2, disc);
        // A disc tangent to the edge at its end is taken at that end by the edge's own turn
        // there; it is the zone of the other vertex that refuses such discs (about 45 % of the
        // discs of an edge and two vertices in a stitch), so that one is asked first.
        const Point* corner1 = AsVertex(v1)->Corner;
        if (corner1 == AsEdge(e)->StartPoint || corner1 == AsEdge(e)->EndPoint) {
            std::swap(v1, v2);
        }
        zoned[0] = v1;
        zoned[1] = v2;
    } else if (vertices == 1) {
        if (vc) {
            found = DiscEdgeEdgeVertex(a, b, c, disc);
            zoned[0] = c;
        } else if (vb) {
            found = DiscEdgeEdgeVertex(c, a, b, disc);
            zoned[0] = b;
        } else {
            found = DiscEdgeEdgeVertex(b, c, a, disc);
            zoned[0] = a;
        }
    } else {
        // Three edges are not validated by a zone. The rotations are tried in turn, unless the
        // first shows that none of them has a disc.
        bool none = false;
        if (DiscEdgeEdgeEdge(a, b, c, out, none)) return true;
        if (none) return false;
        return DiscEdgeEdgeEdge(b, c, a, out, none) || DiscEdgeEdgeEdge(c, a, b, out, none);
    }
    if (!found) return false;

    for (const Element* s : zoned) {
        if (s != nullptr && !AsVertex(s)->InZone(&disc)) return false;
    }
    out = disc;
    return true;
}

TDisc* SiteDisc(const Element* a, const Element* b, const Element* c) {
    TDisc disc(0.0, 0.0, 0.0);
    return SiteDisc(a, b, c, disc) ? new TDisc(disc) : nullptr;
}

bool Conflicts(const Element* site, const TDisc* disc) {
    if (disc == nullptr) return false;
    if (disc->R == 0.0) {
        if (IsVertex(site)) return Geometry::PointInDisc(AsVertex(site)->Corner, disc);
        const Edge* e = AsEdge(site);
        return Geometry::SegmentInDisc(e->StartPoint, e->EndPoint, disc);
    }
    const double r2 = disc->R * disc->R;
    const double inner2 = r2 - std::min(2.0 * kTie * r2, Geometry::kTolerance);
    if (IsVertex(site)) return Distance2(AsVertex(site)->Corner, disc) < inner2;
    const Edge* e = AsEdge(site);
    if (SegmentDistance2(e->StartPoint, e->EndPoint, disc) < inner2) return true;
    // From a corner on the circle an edge that runs toward the centre's side enters the disc by
    // only foot^2 / 2R, below what the distance sees near a tie. The zone of that corner refuses
    // such a disc by EdgeLeavesCornerInto, and so does this test, so that of the discs of four
    // nearly cocircular sites the zone test and this one keep the same.
    const double outer = disc->R * (1.0 + kTie);
    const double outer2 = outer * outer;
    return (Distance2(e->StartPoint, disc) <= outer2 &&
            StructureTD::EdgeLeavesCornerInto(e->StartPoint, e->EndPoint, disc)) ||
           (Distance2(e->EndPoint, disc) <= outer2 &&
            StructureTD::EdgeLeavesCornerInto(e->EndPoint, e->StartPoint, disc));
}

void SplitCouple(Couple*& c) {
    //   before:  ... -> a ========== b -> ...        T = (b, a, m) behind (a, b)
    //   after:   ... -> a ==== m ==== b -> ...       (a, m) and (m, b) replace (a, b)
    Triplet* t = c->Neighbour;
    Element* a = c->SiteA;
    Element* b = c->SiteB;
    Element* m = t->NextSite(a);

    // The couple (a, b) becomes (a, m) in its place in the list: the same sites and links as a
    // fresh couple put there, without making one and destroying the other.
    Release(c);
    Couple* c1 = c;
    c1->SiteB = m;
    Attach(c1, t->NeighbourAt(a));
    Couple* c2 = Blocks.MakeCouple(m, b);
    Attach(c2, t->NeighbourAt(m));
    c2->Follow(c1);

    Couple* const fresh[2] = {c1, c2};
    Orphan(t, fresh, 2);
    ForgetRemoved(t);
    Blocks.Destroy(t);

    if (c1->Neighbour != nullptr && c1->Neighbour->Mark) {
        c = c1;
    } else if (c2->Neighbour != nullptr && c2->Neighbour->Mark) {
        c = c2;
    } else {
        c = nullptr;
    }
}

bool TrimCouple(Couple*& c, const Element* site) {
    if (c == nullptr || c->Neighbour == nullptr) return false;
    if (!Conflicts(site, &c->Neighbour->Disc)) return false;
    SplitCouple(c);
    return true;
}

bool TrimCoupleForeign(Couple*& c, const Element* site) {
    if (c == nullptr || c->Neighbour == nullptr) return false;
    const Triplet* t = c->Neighbour;
    if (site == t->Site1 || site == t->Site2 || site == t->Site3) return false;
    if (!Conflicts(site, &t->Disc)) return false;
    SplitCouple(c);
    return true;
}

namespace {

// Advance with the far sites boxed.
bool AdvancePast(Couple*& bridge, Couple* left, Couple* right, Triplet*& made,
                 const FarSites& far) {
    made = nullptr;
    // The candidates by value: the triplet made copies the one chosen.
    TDisc candidateL(0.0, 0.0, 0.0);
    TDisc candidateR(0.0, 0.0, 0.0);
    const TDisc* discL =
        left != nullptr && SiteDisc(bridge->SiteA, bridge->SiteB, left->SiteA, candidateL)
            ? &candidateL
            : nullptr;
    const TDisc* discR =
        right != nullptr && SiteDisc(bridge->SiteA, bridge->SiteB, right->SiteB, candidateR)
            ? &candidateR
            : nullptr;
    // A candidate disc that a far site enters is dropped before the two are compared. The far
    // tests are left until a candidate is chosen without them: when the chosen one passes them,
    // dropping the other would leave it alone and chosen all the same; when it fails them, the
    // other is chosen alone if it passes them, else none. So only the chosen one is tested, and
    // the other only when the chosen one is dropped; the choice is the same.
    const auto dropped = [&](const TDisc* disc, const Element* third) {
        return far.Enter(disc, bridge, third);
    };
    const TDisc* const foundL = discL;
    const TDisc* const foundR = discR;

    if (discL != nullptr && discR != nullptr) {
        if (Conflicts(right->SiteB, discL)) {
            discL = nullptr;
        } else if (Conflicts(left->SiteA, discR)) {
            discR = nullptr;
        }
    }
    if (discL == nullptr && discR == nullptr) return false;

    bool chooseLeft = discL != nullptr;
    const Triplet* behind = bridge->Neighbour;
    if (discL != nullptr && discR != nullptr) {
        // Measure the discs along the direction in which the zipper moves away from the
        // triplet behind the bridge; the candidate that continues past it wins. A first bridge
        // has nothing behind it (on a stitch a candidate can hold the other's site by less
        // than the conflict slack): the disc met first along that direction, the one of least
        // measure, is the Delaunay one.
        double ox = 0.0;
        double oy = 0.0;
        double dx = 0.0;
        double dy = 0.0;
        if (!IsVertex(bridge->SiteA)) {
            const Edge* e = AsEdge(bridge->SiteA);
            ox = e->EndPoint->X;
            oy = e->EndPoint->Y;
            dx = e->StartPoint->X - e->EndPoint->X;
            dy = e->StartPoint->Y - e->EndPoint->Y;
        } else if (!IsVertex(bridge->SiteB)) {
            const Edge* e = AsEdge(bridge->SiteB);
            ox = e->StartPoint->X;
            oy = e->StartPoint->Y;
            dx = e->EndPoint->X - e->StartPoint->X;
            dy = e->EndPoint->Y - e->StartPoint->Y;
        } else {
            const Point* p = AsVertex(bridge->SiteA)->Corner;
            const Point* q = AsVertex(bridge->SiteB)->Corner;
            ox = p->X;
            oy = p->Y;
            dx = -(q->Y - p->Y);
            dy = q->X - p->X;
        }
        auto along = [&](const TDisc* d) { return (d->X - ox) * dx + (d->Y - oy) * dy; };
        const double tL = along(discL);
        const double tR = along(discR);
        const bool hasBehind = behind != nullptr;
        const double t0 = hasBehind ? along(&behind->Disc) : 0.0;
        // A candidate lies behind the triplet behind the bridge only by more than the slack: a
        // candidate disc equal to that triplet's disc (four sites on one circle) must not fall
        // behind it by a rounding error.
        const bool leftBehind = hasBehind && tL < t0 - kAlongSlack;
        const bool rightBehind = hasBehind && tR < t0 - kAlongSlack;
        if (leftBehind && !rightBehind) {
            chooseLeft = false;
        } else if (rightBehind && !leftBehind) {
            chooseLeft = true;
        } else {
            chooseLeft = tL <= tR;
        }
    }
    if (chooseLeft ? dropped(discL, left->SiteA) : dropped(discR, right->SiteB)) {
        if (chooseLeft ? foundR == nullptr || dropped(foundR, right->SiteB)
                       : foundL == nullptr || dropped(foundL, left->SiteA)) {
            return false;
        }
        chooseLeft = !chooseLeft;
        discL = foundL;
        discR = foundR;
    }

    Triplet* t = nullptr;
    if (chooseLeft) {
        //   left = (p, a), bridge = (a, b)  ->  T = (p, a, b), bridge = (p, b)
        t = Blocks.MakeTriplet(left->SiteA, left->SiteB, bridge->SiteB, *discL);
        t->Neighbour2 = left->Neighbour;
        t->Neighbour3 = bridge->Neighbour;
        if (left->Neighbour != nullptr) left->Neighbour->SetNeighbourAt(left->SiteB, t);
        if (bridge->Neighbour != nullptr) bridge->Neighbour->SetNeighbourAt(bridge->SiteB, t);
        HandOverTwin(left, t);
        HandOverTwin(bridge, t);
        Release(bridge);
        bridge->SiteA = left->SiteA;
        Attach(bridge, t);
        DestroyCouple(left);
    } else {
        //   bridge = (a, b), right = (b, q)  ->  T = (a, b, q), bridge = (a, q)
        t = Blocks.MakeTriplet(bridge->SiteA, bridge->SiteB, right->SiteB, *discR);
        t->Neighbour2 = bridge->Neighbour;
        t->Neighbour3 = right->Neighbour;
        if (bridge->Neighbour != nullptr) bridge->Neighbour->SetNeighbourAt(bridge->SiteB, t);
        if (right->Neighbour != nullptr) right->Neighbour->SetNeighbourAt(right->SiteB, t);
        HandOverTwin(right, t);
        HandOverTwin(bridge, t);
        Release(bridge);
        bridge->SiteB = right->SiteB;
        Attach(bridge, t);
        DestroyCouple(right);
    }
    t->Into(CurrentTriplets);
    NoteMade(t);
    made = t;
    return true;
}

}  // namespace

bool Advance(Couple*& bridge, Couple* left, Couple* right, Triplet*& made, const Element* farA,
             const Element* farB) {
    return AdvancePast(bridge, left, right, made, FarSites(farA, farB));
}

void Zip(Couple* bridge, Head* a, Head* b, Triplet*& first, Triplet*& last, Couple* seam) {
    first = nullptr;
    last = nullptr;
    FarSites far;
    for (;;) {
        Couple* left = nullptr;
        Couple* right = nullptr;
        for (;;) {
            left = LastOf<Couple>(a);
            right = FirstOf<Couple>(b);
            if (TrimCouple(left, bridge->SiteB)) continue;
            if (TrimCouple(right, bridge->SiteA)) continue;
            break;
        }
        // On a stitch both boundaries are cycles: the sites next to the seam at their far ends
        // are neighbours of the bridge as well, and a disc holding one of them is no Delaunay
        // disc.
        if (seam != nullptr) {
            const Couple* f = FirstOf<Couple>(a);
            const Couple* l = LastOf<Couple>(b);
            far.Set(f != nullptr ? f->SiteB : nullptr, l != nullptr ? l->SiteA : nullptr);
            NextHole.Step();
        }
        Triplet* made = nullptr;
        if (!AdvancePast(bridge, left, right, made, far)) break;
        if (first == nullptr) {
            first = made;
            if (seam != nullptr) Attach(seam, made);
        }
        last = made;
        made->Mark = true;
    }
    // A later trim can remove what was made first or last; the couples standing on them tell
    // what is left.
    if (last != nullptr) last = bridge->Neighbour;
    if (seam != nullptr) first = seam->Neighbour;
    if (bridge->Neighbour != nullptr) bridge->Neighbour->Mark = false;
}

void MergeFronts(Head* a, Head* b, Head* result) {
    Element* aEnd = LastOf<Couple>(a)->SiteB;
    Element* bStart = FirstOf<Couple>(b)->SiteA;
    Element* aStart = FirstOf<Couple>(a)->SiteA;
    Element* bEnd = LastOf<Couple>(b)->SiteB;
    const Recycling recycling;
    Couple* bridge = Blocks.MakeCouple(aEnd, bStart);
    Triplet* first = nullptr;
    Triplet* last = nullptr;

    if (aEnd->Contour == bStart->Contour) {
        Zip(bridge, a, b, first, last);
        MoveUnmarked(a, result);
        bridge->Into(result);
        MoveUnmarked(b, result);

        // Walk back from the bridge through the triplets of this zipper (the marked ones) and
        // remove those whose discs a site of either boundary enters. A repair couple that has
        // run out (none, or nothing behind it) stays so: the rest of the walk is skipped.
        // Blocks of sites far from the disc behind the repair couple are passed at once.
        Couple* repair = bridge;
        const auto live = [&repair] { return repair != nullptr && repair->Neighbour != nullptr; };
        const SiteBoxes* boxes =
            ActiveBoxes != nullptr && ActiveBoxes->Contour() == aEnd->Contour ? ActiveBoxes
                                                                              : nullptr;
        for (Element* e = aEnd; e != nullptr && live();) {
            if (boxes != nullptr && boxes->PassBack(e, aStart, repair->Neighbour->Disc)) continue;
            while (live() && TrimCoupleForeign(repair, e)) {
            }
            e = e == aStart ? nullptr : PredOf<Element>(e);
        }
        for (Element* e = bStart; e != nullptr && live();) {
            if (boxes != nullptr && boxes->PassOn(e, bEnd, repair->Neighbour->Disc)) continue;
            while (live() && TrimCoupleForeign(repair, e)) {
            }
            e = e == bEnd ? nullptr : SucOf<Element>(e);
        }
        // The repair of a later merge must walk through its own triplets only: one of these that
        // stayed marked (inside, behind no boundary couple) would lead it into triplets it did
        // not make, and it would stop short of its own. A contour's merges each fill a fresh
        // CurrentTriplets, so this walk costs what the merge made.
        for (Triplet* t = FirstOf<Triplet>(CurrentTriplets); t != nullptr; t = SucOf<Triplet>(t)) {
            t->Mark = false;
        }
        return;
    }

    Couple* rev = Blocks.MakeCouple(bStart, aEnd);
    Zip(bridge, a, b, first, last, rev);
    if (first != nullptr && last != nullptr && last->HasSide(bStart, aEnd)) {
        // The zipper came around to the far side of the first bridge: close the seam.
        first->SetNeighbourAt(aEnd, last);
        last->SetNeighbourAt(bStart, first);
        DestroyCouple(rev);
        DestroyCouple(bridge);
        return;
    }
    MoveUnmarked(a, result);
    bridge->Into(result);
    MoveUnmarked(b, result);
    rev->Into(result);
}

// ---- Contour triangulation ---------------------------------------------------------------

namespace {

// Chains: each starts at V0 or a non-reflex vertex and runs through the following edges and
// reflex vertices; the couple joining it to the next chain becomes a merge bridge. The positions
// in the contour's sites at which the chains start, and after them the end of the last one.
std::vector<int> ChainStarts(const TContour* contour) {
    const std::vector<Element*>& sites = contour->Elements;
    const int count = contour->ElementCount;
    std::vector<int> starts;
    int i = 0;
    while (i + 1 < count) {
        starts.push_back(i);
        i += 2;
        while (i + 1 < count && ContinuesChain(AsVertex(sites[i]))) i += 2;
    }
    starts.push_back(i);
    return starts;
}

// Chains [first, last) of the contour (starts as ChainStarts gives them) become maps at the end
// of working, in contour order: chain k holds the couples of consecutive sites from its start
// to the start of the next.
void MakeChainMaps(const TContour* contour, const std::vector<int>& starts, std::size_t first,
                   std::size_t last, Head* working) {
    const std::vector<Element*>& sites = contour->Elements;
    for (std::size_t k = first; k < last; ++k) {
        TriangleMap* m = new TriangleMap();
        m->Into(working);
        for (int i = starts[k]; i + 1 < starts[k + 1]; ++i) {
            (new Couple(sites[std::size_t(i)], sites[std::size_t(i) + 1]))->Into(&m->Couples);
        }
        m->SiteCount = starts[k + 1] - starts[k];
    }
}

// Each chain becomes a map at the end of working, in contour order.
void MakeChains(const TContour* contour, Head* working) {
    const std::vector<int> starts = ChainStarts(contour);
    MakeChainMaps(contour, starts, 0, starts.size() - 1, working);
}

// The map of m and m2 (neighbours in contour order, in no list) merged into one; both are
// destroyed. The merge reads and changes only the two maps' couples and triplets (and the index
// entries of their sites), so merges of other pairs may run at the same time on other threads.
TriangleMap* Merged(TriangleMap* m, TriangleMap* m2) {
    TriangleMap* m3 = new TriangleMap();
    CurrentTriplets = &m3->Triplets;
    MergeFronts(&m->Couples, &m2->Couples, &m3->Couples);
    m->Triplets.AppendTo(&m3->Triplets);
    m2->Triplets.AppendTo(&m3->Triplets);
    m3->SiteCount = m->SiteCount + m2->SiteCount;
    delete m;
    delete m2;
    return m3;
}

// Pairwise passes in contour order until one map is left; an odd map at the end waits for the
// next pass. After p passes map j holds the chains j 2^p to (j + 1) 2^p - 1, so a run of 2^p
// chains that starts at a multiple of 2^p becomes the same map whether its passes run over the
// whole contour or over that run alone.
void MergePasses(Head* working) {
    while (working->First() != working->Last()) {
        TriangleMap* m = FirstOf<TriangleMap>(working);
        while (m != nullptr) {
            TriangleMap* m2 = SucOf<TriangleMap>(m);
            if (m2 == nullptr) break;
            TriangleMap* next = SucOf<TriangleMap>(m2);
            m->Out();
            m2->Out();
            TriangleMap* m3 = Merged(m, m2);
            if (next != nullptr) {
                m3->Precede(next);
            } else {
                m3->Into(working);
            }
            m = next;
        }
    }
}

// Closes the contour's last map (a hole into a cycle; for an outer contour its first couple is
// dropped) and makes it the contour's Map.
void CloseContour(TContour* contour, Head* working) {
    TriangleMap* result = FirstOf<TriangleMap>(working);
    if (result == nullptr) {
        result = new TriangleMap();
    } else if (contour->Hole) {
        TriangleMap* closed = new TriangleMap();
        CurrentTriplets = &closed->Triplets;
        MergeFronts(&result->Couples, &result->Couples, &closed->Couples);
        result->Triplets.AppendTo(&closed->Triplets);
        closed->SiteCount = result->SiteCount;
        delete result;
        result = closed;
    } else if (Couple* first = FirstOf<Couple>(&result->Couples)) {
        DestroyCouple(first);
    }

    delete contour->Map;
    result->Out();
    Clear(&result->Couples);
    contour->Map = result;
    CurrentTriplets = &result->Triplets;
}

// Gives the contour a fresh empty Map, as TriangulateContour starts.
void ResetMap(TContour* contour) {
    delete contour->Map;
    contour->Map = new TriangleMap();
    CurrentTriplets = &contour->Map->Triplets;
}

}  // namespace

void TriangulateContour(TContour* contour) {
    ResetMap(contour);
    Head working;
    MakeChains(contour, &working);
    // Below some sixty blocks the repair walks are short, and the discs of the merges large
    // beside the contour: the boxes would cost more than they save.
    std::optional<SiteBoxes> boxes;
    if (contour->ElementCount >= 64 * SiteBoxes::kBlock) {
        boxes.emplace(contour);
        boxes->Fill(0, contour->ElementCount);
    }
    const ActiveScope<const SiteBoxes> scope(ActiveBoxes, boxes ? &*boxes : nullptr);
    MergePasses(&working);
    CloseContour(contour, &working);
}

// ---- Hole stitching ----------------------------------------------------------------------

namespace {

// The outer contour whose triangulation receives the hole: its Adjacent (the sweep's nesting
// tree leaves it there), else the contour of its AdjacentSite, followed through other holes.
// nullptr when the links end nowhere or go round in a circle.
TContour* OuterOf(TContour* hole, int contours) {
    TContour* c = hole;
    for (int step = 0; step <= contours; ++step) {
        TContour* next = c->Adjacent;
        if (next == nullptr && c->AdjacentSite != nullptr) next = c->AdjacentSite->Contour;
        if (next == nullptr || next == c || next == hole) return nullptr;
        if (!next->Hole) return next;
        c = next;
    }
    return nullptr;
}

// Stitches (hole, outer) lowest-leftmost hole first: by X, then by Y, of the holes' first
// corners, ties in the order given. The corners are read once into the keys sorted, so that
// the sort's comparisons do not follow two pointers into cold contours each.
void SortByFirstCorner(std::vector<std::pair<TContour*, TContour*>>& stitches) {
    struct Keyed {
        double X;
        double Y;
        std::pair<TContour*, TContour*> Stitch;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(stitches.size());
    for (const auto& stitch : stitches) {
        const Point* p = AsVertex(stitch.first->FirstElement)->Corner;
        keyed.push_back(Keyed{p->X, p->Y, stitch});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.X < b.X || (a.X == b.X && a.Y < b.Y);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) stitches[i] = keyed[i].Stitch;
}

// Below this many sites in all the contours are triangulated one after the other on the
// calling thread: handing them out would cost more than it saves.
constexpr std::size_t kRunSites = 8192;
// About this many sites make one item handed to the runner: a run of small contours, or a run
// of chains of a large contour.
constexpr std::size_t kItemSites = 2048;
// A large contour's runs of chains hold this many sites or up to twice as many (a power of two
// chains each): more runs than threads, so that the threads share out the runs as they come
// free (the merges above the runs are the same merges as within them).
constexpr std::size_t kChainRunSites = 1024;

// The merges above the runs of a split contour as a tree: the passes of MergePasses over the
// runs' maps, each merge a node whose two maps come from below (a run's map, or a merge). A map
// left over at the end of a pass goes up unchanged, so it hangs straight under the merge of the
// pass that pairs it. A merge is made by the thread that brings the second of its two maps, as
// soon as both are there: no pass waits for the slowest merge of the one below, and the merges of
// different contours, or of different parts of one, go on side by side.
struct MergeTree {
    struct Merge {
        // The merge above, and which of its two maps this one gives (-1: the top, to close).
        std::int32_t Parent = -1;
        std::int32_t Side = 0;
        TriangleMap* Maps[2] = {nullptr, nullptr};
        std::atomic<int> Arrived{0};
    };
    // Where each run's map goes: (merge, side), or (-1, 0) when the run is the whole contour.
    std::vector<std::pair<std::int32_t, std::int32_t>> RunGoesTo;
    std::unique_ptr<Merge[]> Merges;

    explicit MergeTree(std::size_t runs) : RunGoesTo(runs, {-1, 0}) {
        // What each map of the current pass is: a run (>= 0) or a merge (-1 - index).
        std::vector<std::int64_t> pass(runs);
        for (std::size_t k = 0; k < runs; ++k) pass[k] = std::int64_t(k);
        std::vector<std::pair<std::int32_t, std::int32_t>> parents;
        const auto hang = [&](std::int64_t what, std::int32_t merge, std::int32_t side) {
            if (what >= 0) {
                RunGoesTo[std::size_t(what)] = {merge, side};
            } else {
                parents[std::size_t(-1 - what)] = {merge, side};
            }
        };
        while (pass.size() > 1) {
            std::vector<std::int64_t> next;
            for (std::size_t j = 0; j + 1 < pass.size(); j += 2) {
                const auto merge = std::int32_t(parents.size());
                parents.emplace_back(-1, 0);
                hang(pass[j], merge, 0);
                hang(pass[j + 1], merge, 1);
                next.push_back(-1 - std::int64_t(merge));
            }
            if (pass.size() % 2 != 0) next.push_back(pass.back());
            pass.swap(next);
        }
        Merges = std::make_unique<Merge[]>(parents.size());
        for (std::size_t m = 0; m < parents.size(); ++m) {
            Merges[m].Parent = parents[m].first;
            Merges[m].Side = parents[m].second;
        }
    }
};

// A contour of many sites, triangulated in stretches: its chains in runs of 2^Passes, each run
// merged apart through that many passes, then the passes above them over the runs' maps through
// the tree of merges.
struct SplitContour {
    TContour* Contour = nullptr;
    int Passes = 0;
    // Where its chains start (ChainStarts).
    std::vector<int> Starts;
    std::vector<std::unique_ptr<Head>> Runs;
    std::unique_ptr<MergeTree> Tree;
    // Each run fills the blocks within its sites before it merges.
    std::unique_ptr<SiteBoxes> Boxes;
};

// Takes the map of run k of the split contour (merged apart) up its tree: into the merge above
// it, and when the other map of that merge is there already, the merge itself and on up. The
// top is closed into the contour's Map. Each map is merged once, with the same other map as in
// MergePasses, so the same Map comes out.
void MergeUp(SplitContour& whole, std::size_t k, const ContourDone& done) {
    TriangleMap* map = FirstOf<TriangleMap>(whole.Runs[k].get());
    map->Out();
    auto [at, side] = whole.Tree->RunGoesTo[k];
    while (at >= 0) {
        MergeTree::Merge& merge = whole.Tree->Merges[std::size_t(at)];
        merge.Maps[side] = map;
        // The first map to arrive leaves the merge to the thread that brings the second; the
        // exchange publishes each map to the thread that merges it.
        if (merge.Arrived.fetch_add(1, std::memory_order_acq_rel) == 0) return;
        map = Merged(merge.Maps[0], merge.Maps[1]);
        side = merge.Side;
        at = merge.Parent;
    }
    Head working;
    map->Into(&working);
    CloseContour(whole.Contour, &working);
    if (done) done(whole.Contour);
}

// TriangulateContour on every contour, through the runner for a figure that is large enough and
// whose sites have index entries of their own; the same Maps (and index entries) come out as
// from the contours triangulated one after the other. Small contours go in runs of consecutive
// ones; a large contour goes in runs of its chains (see MergePasses), and the merges above them
// are made as their maps come in (MergeUp), by the threads of the runs. Given done, each contour
// is passed to it as soon as it is triangulated, on the thread that finished it.
void TriangulateContours(const std::vector<TContour*>& contours, StitchIndex& index,
                         const ItemRunner& run, const ContourDone& done) {
    std::size_t total = 0;
    for (const TContour* c : contours) total += std::size_t(std::max(c->ElementCount, 0));
    if (!run || total < kRunSites || !index.SitesApart(contours)) {
        for (TContour* c : contours) {
            TriangulateContour(c);
            if (done) done(c);
        }
        return;
    }

    // Items: a run of consecutive small contours, or one run of a large contour's chains.
    struct Item {
        // Its sites, and those of its contour when it is a run of a split one.
        std::size_t Sites = 0;
        std::size_t WholeSites = 0;
        std::size_t First = 0;  // contours [First, Last) ...
        std::size_t Last = 0;
        SplitContour* Whole = nullptr;  // ... or run First of a split contour's chains
    };
    std::vector<Item> items;
    // Stable addresses: the items point to their contours.
    std::vector<std::unique_ptr<SplitContour>> split;
    Item open;
    const auto close = [&] {
        if (open.Last > open.First) {
            open.WholeSites = open.Sites;
            items.push_back(open);
        }
        open = Item{};
    };
    for (std::size_t i = 0; i < contours.size(); ++i) {
        TContour* c = contours[i];
        const std::size_t sites = std::size_t(std::max(c->ElementCount, 0));
        if (sites < 4 * kItemSites) {
            if (open.Last == open.First) open.First = i;
            open.Last = i + 1;
            open.Sites += sites;
            if (open.Sites >= kItemSites) close();
            continue;
        }
        close();
        ResetMap(c);
        SplitContour& whole = *split.emplace_back(std::make_unique<SplitContour>());
        whole.Contour = c;
        // Where the chains start; each run makes the maps of its own chains.
        whole.Starts = ChainStarts(c);
        const std::size_t chains = whole.Starts.size() - 1;
        // Runs of 2^Passes chains, of about kChainRunSites sites each.
        const std::size_t perChain =
            std::max<std::size_t>(sites / std::max<std::size_t>(chains, 1), 1);
        while ((std::size_t(1) << whole.Passes) * perChain < kChainRunSites) ++whole.Passes;
        const std::size_t runs = (chains + (std::size_t(1) << whole.Passes) - 1) >> whole.Passes;
        for (std::size_t r = 0; r < runs; ++r) {
            const std::size_t from = r << whole.Passes;
            const std::size_t to = std::min(chains, (r + 1) << whole.Passes);
            const auto runSites = std::size_t(whole.Starts[to] - whole.Starts[from]);
            items.push_back(Item{runSites, sites, r, 0, &whole});
            whole.Runs.push_back(std::make_unique<Head>());
        }
        whole.Tree = std::make_unique<MergeTree>(whole.Runs.size());
        whole.Boxes = std::make_unique<SiteBoxes>(c);
    }
    close();

    // The largest items first, so that a big one does not start last; the runs of a split
    // contour go by the contour's sites and in contour order, so that the largest contour's
    // merges, whose last ones stand alone, start first, and each contour is done as soon as
    // it can be.
    std::vector<std::size_t> order(items.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&items](std::size_t a, std::size_t b) {
        return items[a].WholeSites > items[b].WholeSites;
    });
    run(items.size(), [&](std::size_t k) {
        const ActiveScope<StitchIndex> scope(ActiveIndex, &index);
        const Item& item = items[order[k]];
        if (item.Whole != nullptr) {
            SplitContour& whole = *item.Whole;
            const std::size_t chains = whole.Starts.size() - 1;
            const std::size_t from = item.First << whole.Passes;
            const std::size_t to = std::min(chains, (item.First + 1) << whole.Passes);
            MakeChainMaps(whole.Contour, whole.Starts, from, to, whole.Runs[item.First].get());
            // The blocks of the run's own sites: the merges above read them once it has
            // handed its map on.
            whole.Boxes->Fill(whole.Starts[from], whole.Starts[to]);
            const ActiveScope<const SiteBoxes> boxes(ActiveBoxes, whole.Boxes.get());
            MergePasses(whole.Runs[item.First].get());
            MergeUp(*item.Whole, item.First, done);
        } else {
            for (std::size_t i = item.First; i < item.Last; ++i) {
                TriangulateContour(contours[i]);
                if (done) done(contours[i]);
            }
        }
    });
    // The calling thread's list as the last contour's triangulation leaves it.
    if (!contours.empty() && contours.back()->Map != nullptr) {
        CurrentTriplets = &contours.back()->Map->Triplets;
    }
}

// StitchHole without its last step: the target's boundary is left registered (its couples in the
// chains of their triplets, see Attach), and registered says so. Given true, the boundary is
// taken as registered already: the chains are kept up to date by every change, so a run of
// stitches into one target registers and clears its boundary, which can be long and cold in
// memory, once for the run instead of once a hole. The hole's boundary is cleared as by
// StitchHole.
bool Stitch(TContour* target, TContour* hole, bool& registered);

// Stitches the holes in the order given, each into its outer contour, and returns how many could
// not be stitched. A hole whose sweep link leads into what is stitched so far starts there; one
// without a usable link starts from the nearest stitched vertex, found in a grid over the
// figure's cells, made at the first such hole from the outer contours and the holes stitched
// before it.
int StitchInOrder(StitchIndex& index, const std::vector<std::pair<TContour*, TContour*>>& stitches,
                  const std::vector<TContour*>& outers, const StructureTD::Domain* figure) {
    // One scope for the whole run: the blocks a stitch leaves over go to the next one instead of
    // back to the pools, whence the next stitch would take them again.
    const Recycling recycling;
    int failed = 0;
    std::optional<StitchedVertices> stitched;
    // The outer contours whose boundaries are registered (see Stitch), cleared at the end.
    std::unordered_set<TContour*> registered;
    for (std::size_t i = 0; i < stitches.size(); ++i) {
        const auto [hole, outer] = stitches[i];
        const bool linked =
            hole->AdjacentSite != nullptr && index.Home(hole->AdjacentSite->Contour) == outer;
        if (!linked && !stitched && figure != nullptr) {
            stitched.emplace(*figure);
            for (const TContour* c : outers) {
                if (index.Home(c) == c && c->Map != nullptr) stitched->Add(c);
            }
            for (std::size_t j = 0; j < i; ++j) {
                const auto& [done, into] = stitches[j];
                if (index.Home(done) == into) stitched->Add(done);
            }
        }
        if (!linked && stitched) {
            const Element* start =
                stitched->Nearest(AsVertex(hole->FirstElement)->Corner, index, outer);
            if (start != nullptr) index.SetStart(hole, start);
        }
        // The next hole's boundary is walked during this stitch (see Lookahead), and the contour
        // after it is asked for.
        if (i + 2 < stitches.size()) {
            const TContour* later = stitches[i + 2].first;
            Prefetch(&later->Map);
            Prefetch(&later->AdjacentSite);
        }
        const LookaheadScope lookahead;
        if (i + 1 < stitches.size()) {
            const TContour* next = stitches[i + 1].first;
            Prefetch(next->AdjacentSite);
            if (next->Map != nullptr) NextHole.Start(next->Map);
        }
        const auto live = registered.find(outer);
        bool chains = live != registered.end();
        const bool done = Stitch(outer, hole, chains);
        if (chains && live == registered.end()) registered.insert(outer);
        if (done) {
            index.SetHome(hole, outer);
            if (stitched) stitched->Add(hole);
        } else {
            ++failed;
        }
    }
    for (TContour* outer : registered) Clear(&outer->Map->Couples);
    return failed;
}

}  // namespace

int Triangulate(StructureTD::Domain* figure, const ItemRunner& run, const ContourDone& done) {
    if (figure == nullptr) return 0;
    StitchIndex index(*figure);
    const ActiveScope<StitchIndex> scope(ActiveIndex, &index);
    std::vector<TContour*> all;
    bool holes = false;
    for (TContour* c = FirstOf<TContour>(&figure->Contours); c != nullptr; c = SucOf<TContour>(c)) {
        all.push_back(c);
        holes = holes || c->Hole;
    }
    TriangulateContours(all, index, run, holes ? ContourDone() : done);
    const int contours = int(all.size());
    std::vector<TContour*> outers;
    for (TContour* c : all) {
        index.SetHome(c, c);
        if (!c->Hole) outers.push_back(c);
    }

    // Every hole goes straight into its outer contour's triangulation through a cavity, the holes
    // of a component from left to right by first corner. The largest empty disc touching a
    // hole's first corner from the left touches a site further left, of the outer contour or of
    // a hole stitched before, so the bridge from that site to the corner is a Delaunay side of
    // what is stitched so far together with the hole. By the same disc every hole stitched
    // before is joined to the outer contour through contours further left, so no hole already
    // there is shut in by the new hole's sites: the zipper runs once round the hole, from the
    // bridge back to it. (Two holes joined first through a common tangent are not so: their
    // triangulations only merge right when a line separates them, which neighbouring holes of a
    // line drawing or of a field of blobs seldom allow, and their joined hull can cover the
    // holes stitched after them.)
    std::vector<std::pair<TContour*, TContour*>> stitches;  // hole, outer
    for (TContour* c = FirstOf<TContour>(&figure->Contours); c != nullptr; c = SucOf<TContour>(c)) {
        if (!c->Hole || c->FirstElement == nullptr || !IsVertex(c->FirstElement)) continue;
        TContour* outer = OuterOf(c, contours);
        if (outer != nullptr) stitches.emplace_back(c, outer);
    }
    SortByFirstCorner(stitches);
    return StitchInOrder(index, stitches, outers, figure);
}

std::vector<Piece> SplitTriangulation(StructureTD::Domain* figure) {
    std::vector<Piece> pieces;
    if (figure == nullptr) return pieces;
    std::unordered_map<const TContour*, std::size_t> pieceOf;
    int contours = 0;
    for (TContour* c = FirstOf<TContour>(&figure->Contours); c != nullptr; c = SucOf<TContour>(c)) {
        ++contours;
    }
    // The same walk and the same stitches as Triangulate; a hole goes into the piece of the
    // outer contour it is stitched into, the others make pieces of their own.
    std::vector<std::pair<TContour*, TContour*>> stitches;
    std::vector<TContour*> alone;
    for (TContour* c = FirstOf<TContour>(&figure->Contours); c != nullptr; c = SucOf<TContour>(c)) {
        if (!c->Hole) {
            pieceOf.emplace(c, pieces.size());
            pieces.push_back(Piece{{c}, {}, figure});
            continue;
        }
        TContour* outer = c->FirstElement != nullptr && IsVertex(c->FirstElement)
                              ? OuterOf(c, contours)
                              : nullptr;
        if (outer != nullptr) {
            stitches.emplace_back(c, outer);
        } else {
            alone.push_back(c);
        }
    }
    SortByFirstCorner(stitches);
    for (const auto& stitch : stitches) {
        Piece& piece = pieces[pieceOf.at(stitch.second)];
        piece.Contours.push_back(stitch.first);
        piece.Stitches.push_back(stitch);
    }
    for (TContour* hole : alone) pieces.push_back(Piece{{hole}, {}, figure});
    return pieces;
}

int TriangulatePiece(const Piece& piece) {
    StitchIndex index(piece.Contours);
    const ActiveScope<StitchIndex> scope(ActiveIndex, &index);
    std::vector<TContour*> outers;
    for (TContour* c : piece.Contours) {
        TriangulateContour(c);
        index.SetHome(c, c);
        if (!c->Hole) outers.push_back(c);
    }
    // As Triangulate, on the piece's contours. The grid of stitched vertices has the figure's
    // cells (the figure's contours are only read), so that the nearest vertex, ties included,
    // is the one Triangulate finds: its other vertices lie in other pieces' triangulations,
    // which Nearest passes over.
    return StitchInOrder(index, piece.Stitches, outers, piece.Figure);
}

bool StitchHole(TContour* target, TContour* hole) {
    bool registered = false;
    const bool stitched = Stitch(target, hole, registered);
    if (registered) Clear(&target->Map->Couples);
    return stitched;
}

namespace {

bool Stitch(TContour* target, TContour* hole, bool& registered) {
    if (target->Map == nullptr || hole->Map == nullptr) return false;
    const Recycling recycling;
    Head* ft = &target->Map->Couples;
    Head* fh = &hole->Map->Couples;
    if (fh->Empty()) return false;
    Head result;
    Head saved;
    CurrentTriplets = &target->Map->Triplets;
    if (!registered) Register(ft);
    registered = true;
    Register(fh);

    bool stitched = true;
    if (target->Hole && FindTangent(target, hole)) {
        MergeFronts(ft, fh, &result);
        result.AppendTo(ft);
    } else {
        // Park the target's boundary. Its couples keep standing on their triplets, so a triplet
        // removed while the cavity grows or the zipper trims passes each of them on to the
        // triplet made in its place.
        ft->AppendTo(&saved);
        OpenCavity(target, hole);
        const bool opened = !ft->Empty();
        if (opened) {
            AlignFronts(target, hole);
            MergeFronts(ft, fh, &result);
            // A zipper that closes leaves all three lists empty. Whatever is left is the seam
            // of a zipper that did not close: those couples bound nothing and are released.
            // The triangulation then has a gap along the seam, so the stitch has failed, but
            // the hole's triplets are linked to the target's and go with them all the same.
            stitched = result.Empty() && ft->Empty() && fh->Empty();
            DestroyCouples(&result);
            DestroyCouples(ft);
            DestroyCouples(fh);
        }
        saved.AppendTo(ft);
        if (!opened) {
            Clear(fh);
            return false;
        }
    }
    Clear(fh);
    hole->Map->Triplets.AppendTo(CurrentTriplets);
    return stitched;
}

}  // namespace

bool FindTangent(TContour* target, TContour* hole) {
    Head* ft = &target->Map->Couples;
    Head* fh = &hole->Map->Couples;
    Couple* cT = FindStartingWith(ft, target->FirstElement);
    Couple* cH = FindStartingWith(fh, hole->FirstElement);
    if (cT == nullptr || cH == nullptr) return false;
    Element* vT = cT->SiteA;
    Element* vH = cH->SiteA;
    Couple tangent(vT, vH);
    // The couples at which the tangent's ends stand, for the final rotation.
    Couple* atA = cT;
    Couple* atB = cH;
    // Each walk may go around its boundary at most once.
    int stepsT = ft->Cardinal();
    int stepsH = fh->Cardinal();

    if (!StepBackToVertex(cH, vH)) return false;
    --stepsH;
    bool accepted = false;
    for (;;) {
        while (RightOf(&tangent, vH)) {
            tangent.SiteB = vH;
            atB = cH;
            if (--stepsH < 0 || !StepBackToVertex(cH, vH)) return false;
        }
        if (--stepsT < 0 || !StepBackToVertex(cT, vT)) return false;
        if (accepted && tangent.SiteA == target->FirstElement) return false;
        if (!RightOf(&tangent, vT)) break;
        accepted = true;
        tangent.SiteA = vT;
        atA = cT;
    }
    RotateToFront(ft, atA);
    RotateToFront(fh, atB);
    return true;
}

bool StepBackToVertex(Couple*& c, Element*& v) {
    Couple* x = c;
    while (!IsVertex(x->SiteA) || x->SiteA == v) {
        x = CyclicPredOf<Couple>(x);
        if (x == c) return false;
    }
    c = x;
    v = x->SiteA;
    return true;
}

bool RightOf(const Couple* b, const Element* v) {
    const Geometry::PointPosition p = Geometry::Classify(
        AsVertex(b->SiteA)->Corner, AsVertex(b->SiteB)->Corner, AsVertex(v)->Corner);
    return p == Geometry::Right || p == Geometry::Between;
}

namespace {

// The triplets searched around the hole's adjacent site before the whole triangulation is
// scanned: the triplets on that site and their near neighbours.
constexpr std::size_t kNearSearch = 256;

// The triplets the search of FindNear has met, in the order met, with a set of them: at most
// 1 + 3 kNearSearch, so a fixed open-addressed table of pointers, kept by the thread and cleared
// through the list, serves every hole without an allocation.
class NearSearch {
  public:
    void Start(Triplet* start) {
        for (std::size_t slot : used_) table_[slot] = nullptr;
        used_.clear();
        seen.clear();
        Meet(start);
    }

    // Appends t to seen when it was not met before.
    void Meet(Triplet* t) {
        std::size_t slot = std::size_t(
            ((reinterpret_cast<std::uintptr_t>(t) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
        while (table_[slot] != nullptr) {
            if (table_[slot] == t) return;
            slot = (slot + 1) & (kSlots - 1);
        }
        table_[slot] = t;
        used_.push_back(slot);
        seen.push_back(t);
    }

    std::vector<Triplet*> seen;

  private:
    static constexpr int kBits = 11;
    static constexpr std::size_t kSlots = std::size_t(1) << kBits;
    static_assert(kSlots > 2 * (1 + 3 * kNearSearch), "the table stays at most half full");
    std::vector<const Triplet*> table_ = std::vector<const Triplet*>(kSlots, nullptr);
    std::vector<std::size_t> used_;
};

thread_local NearSearch Near;

// Where the cavity around the hole's first vertex v starts, found from the triplets standing on
// the hole's AdjacentSite: the largest empty disc touching v from the left touches that site, so
// v enters a disc of a triplet on it, or lies in the region swept between two triplets near it.
// A hole without a usable one starts from the stitched vertex nearest to v (Triangulate notes
// it), which is a neighbour of v once stitched, or lies next to v's nearest site.
// Sets t to a triplet whose disc v enters (n nullptr), or t and n to a neighbouring pair that
// sweeps over v. False when there is no index, neither site's contour is in the target's
// triangulation, or nothing is found nearby; the caller then scans.
bool FindNear(const TContour* target, const TContour* hole, Triplet*& t, Triplet*& n) {
    t = nullptr;
    n = nullptr;
    if (ActiveIndex == nullptr) return false;
    const Element* site = hole->AdjacentSite;
    if (site == nullptr || ActiveIndex->Home(site->Contour) != target) {
        site = ActiveIndex->StartOf(hole);
    }
    if (site == nullptr || ActiveIndex->Home(site->Contour) != target) return false;
    Triplet* start = ActiveIndex->At(site);
    if (start == nullptr) return false;
    const Element* v = hole->FirstElement;

    // Breadth first from the site's triplet over neighbour links.
    Near.Start(start);
    const std::vector<Triplet*>& seen = Near.seen;
    for (std::size_t i = 0; i < seen.size() && i < kNearSearch; ++i) {
        Triplet* x = seen[i];
        if (Conflicts(v, &x->Disc)) {
            t = x;
            return true;
        }
        for (Triplet* y : {x->Neighbour1, x->Neighbour2, x->Neighbour3}) {
            if (y != nullptr) Near.Meet(y);
        }
    }
    for (std::size_t i = 0; i < seen.size() && i < kNearSearch; ++i) {
        Triplet* crossing = FindCrossing(v, seen[i]);
        if (crossing != nullptr) {
            t = seen[i];
            n = crossing;
            return true;
        }
    }
    return false;
}

}  // namespace

void OpenCavity(TContour* target, TContour* hole) {
    Head* ft = &target->Map->Couples;
    Head* triplets = &target->Map->Triplets;
    const Element* v = hole->FirstElement;

    Triplet* t = nullptr;
    Triplet* n = nullptr;
    if (!FindNear(target, hole, t, n)) {
        t = FirstOf<Triplet>(triplets);
        while (t != nullptr && !Conflicts(v, &t->Disc)) t = SucOf<Triplet>(t);
        if (t == nullptr) {
            for (Triplet* x = FirstOf<Triplet>(triplets); x != nullptr; x = SucOf<Triplet>(x)) {
                n = FindCrossing(v, x);
                if (n != nullptr) {
                    t = x;
                    break;
                }
            }
        }
    }

    if (t != nullptr && n == nullptr) {
        Couple* c12 = Blocks.MakeCouple(t->Site1, t->Site2);
        Attach(c12, t->Neighbour2);
        Couple* c23 = Blocks.MakeCouple(t->Site2, t->Site3);
        Attach(c23, t->Neighbour3);
        Couple* c31 = Blocks.MakeCouple(t->Site3, t->Site1);
        Attach(c31, t->Neighbour1);
        c12->Into(ft);
        c23->Into(ft);
        c31->Into(ft);
        Couple* const fresh[3] = {c12, c23, c31};
        Orphan(t, fresh, 3);
        ForgetRemoved(t);
        Blocks.Destroy(t);

        // Grow the cavity over every triplet behind its boundary whose disc holds v.
        Couple* c = FirstOf<Couple>(ft);
        while (c != nullptr) {
            if (c->Neighbour != nullptr && Conflicts(v, &c->Neighbour->Disc)) {
                Couple* p = PredOf<Couple>(c);
                SplitCouple(c);
                c = p != nullptr ? SucOf<Couple>(p) : FirstOf<Couple>(ft);
            } else {
                c = SucOf<Couple>(c);
            }
        }
        return;
    }

    // No disc holds v: it lies in the region swept between two neighbouring discs. Slit the
    // triangulation along their shared side.
    if (n == nullptr) return;
    Element* e = t->SharedEnd(n);
    Element* s = n->NextSite(e);
    t->Detach(n);
    n->Detach(t);
    Couple* inT = Blocks.MakeCouple(e, s);
    Attach(inT, t);
    Couple* inN = Blocks.MakeCouple(s, e);
    Attach(inN, n);
    inT->Into(ft);
    inN->Into(ft);
}

Triplet* FindCrossing(const Element* v, Triplet* t) {
    if (!IsVertex(v)) return nullptr;
    const Point* p = AsVertex(v)->Corner;
    Element* a = t->Site1;
    for (int side = 0; side < 3; ++side) {
        Element* b = t->NextSite(a);
        const bool va = IsVertex(a);
        const bool vb = IsVertex(b);
        Triplet* n = t->NeighbourAt(a);
        if (!(va && vb) && n != nullptr && t->Disc.R <= n->Disc.R &&
            !SameCentre(&t->Disc, &n->Disc)) {
            bool swept = false;
            if (va) {
                swept = Geometry::SweptVertexEdge(p, AsVertex(a)->Corner, AsEdge(b)->StartPoint,
                                                  AsEdge(b)->EndPoint, &t->Disc, &n->Disc);
            } else if (vb) {
                swept = Geometry::SweptVertexEdge(p, AsVertex(b)->Corner, AsEdge(a)->StartPoint,
                                                  AsEdge(a)->EndPoint, &t->Disc, &n->Disc);
            } else {
                swept = Geometry::SweptEdgeEdge(p, AsEdge(a)->StartPoint, AsEdge(a)->EndPoint,
                                                AsEdge(b)->StartPoint, AsEdge(b)->EndPoint,
                                                &t->Disc, &n->Disc);
            }
            if (swept) return n;
        }
        a = b;
    }
    return nullptr;
}

namespace {

// For AlignFronts: a disc touching the vertical line through p at p from the left has its
// centre at (p.x - R, p.y) and lies in x <= p.x. Through a vertex q its radius is
// |q - p|^2 / (2 (p.x - q.x)) (none when q is not left of p); touching an edge, whose contact
// the construction takes within 1e-5 / length of the edge (below 1e-3), it is at least the
// vertical gap from p to the edge's box and half the horizontal one, less 1e-3. True when that
// radius, or that bound, lies beyond best by far more than the rounding of the construction
// (1e-9 of it for a vertex; 1e-4 of it and 0.01 for an edge): the site's disc, if any, would
// not be smaller than best.
bool CannotBeat(const Point* p, const Element* site, double best) {
    if (IsVertex(site)) {
        const Point* q = AsVertex(site)->Corner;
        const double dx = p->X - q->X;
        if (!(dx > 0.0)) return true;
        const double dy = q->Y - p->Y;
        return (dx * dx + dy * dy) / (2.0 * dx) > best * (1.0 + 1e-9);
    }
    const Point* s0 = AsEdge(site)->StartPoint;
    const Point* s1 = AsEdge(site)->EndPoint;
    if (s0 == p || s1 == p) return false;
    const double gapY = std::max({std::min(s0->Y, s1->Y) - p->Y, 0.0, p->Y - std::max(s0->Y, s1->Y)});
    const double gapX = (p->X - std::max(s0->X, s1->X)) / 2.0;
    return std::max(gapY, gapX) - 1e-3 > best * (1.0 + 1e-4) + 0.01;
}

}  // namespace

void AlignFronts(TContour* target, TContour* hole) {
    Head* ft = &target->Map->Couples;
    Head* fh = &hole->Map->Couples;

    Couple* start = FindStartingWith(fh, hole->FirstElement);
    if (start == nullptr) {
        // The first vertex left the boundary: the lowest vertex on it stands in, as the first
        // vertex is the contour's lowest point.
        for (Couple* c = FirstOf<Couple>(fh); c != nullptr; c = SucOf<Couple>(c)) {
            if (!IsVertex(c->SiteA)) continue;
            const Point* p = AsVertex(c->SiteA)->Corner;
            const Point* best = start != nullptr ? AsVertex(start->SiteA)->Corner : nullptr;
            if (best == nullptr || p->X < best->X || (p->X == best->X && p->Y < best->Y)) {
                start = c;
            }
        }
        if (start == nullptr) return;
    }
    RotateToFront(fh, start);
    Element* v = start->SiteA;
    Point* p = AsVertex(v)->Corner;

    // Discs touching the vertical line through p at p from the left, through each boundary site.
    Point above(p->X, p->Y + 1.0);
    Edge probe(p, &above);
    double best = kNoDiscRadius;
    Couple* chosen = nullptr;
    TDisc d(0.0, 0.0, 0.0);
    TDisc chosenDisc(0.0, 0.0, 0.0);
    for (Couple* c = FirstOf<Couple>(ft); c != nullptr; c = SucOf<Couple>(c)) {
        if (CannotBeat(p, c->SiteA, best)) continue;
        if (SiteDisc(&probe, c->SiteA, v, d) && d.R < best) {
            best = d.R;
            chosen = c;
            chosenDisc = d;
        }
    }
    if (chosen != nullptr && !IsVertex(chosen->SiteA)) chosen = OccurrenceTouched(chosen, &chosenDisc);
    if (chosen != nullptr) RotateToFront(ft, chosen);
}

}  // namespace TriDel
