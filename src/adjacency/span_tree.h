#pragma once
// The adjacency sweep: a vertical line moving from right to left over the contours finds, for
// every hole, the site of another contour that bounds the largest disc touching the hole's first
// vertex from the left; LinkContours then turns those links into the nesting tree.
//
// Contract of BuildSpanTree(figure): every contour has its sites (PrepareSites) and starts at its
// lowest point, outer contours counter-clockwise and holes clockwise. On return every hole whose
// disc event was reached has AdjacentSite (the bounding site) and Adjacent (the outer contour
// around it); Contours holds first the contours without an adjacent site, in their former order,
// then breadth first the holes attached to them. A failed event is reported with one message and
// ends the sweep; holes left without Adjacent then get the innermost outer contour around them
// (StructureTD::OuterContours). Coordinates are the traced ones: integers in the range stated in
// raster/picture.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "containers/pool.h"
#include "containers/simset.h"
#include "containers/tree_avl.h"
#include "figure/structure_td.h"

namespace SpanTree {

using StructureTD::Domain;
using StructureTD::Edge;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;
using StructureTD::Vertex;

// Raised inside the event handling when the status is found inconsistent (a record or a
// neighbour that must be there is not); HandleEvent turns it into a false result.
class SweepFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class EventKind : std::uint8_t {
    Open = 0,       // both edges run left of the vertex: both enter the status
    Close = 1,      // both edges run right of it: both leave
    Pass = 2,       // one edge each way: the right one is replaced by the left one
    HoleClose = 3,  // a Close at the first vertex of a hole: its disc record enters
    DiscClose = 4,  // the sweep reaches the leftmost point of a hole's disc
};

class TDiscEvent;

// One event of the sweep. "Left" and "right" are in the sweep's order: a point comes before
// another when its X is larger, or its X is equal and its Y larger. The queue holds the vertex
// events of a sweep in one array, in the order of the sweep (40 bytes an event); disc events, one
// per hole, are TDiscEvents from the thread's pools.
class TEventPoint {
  public:
    // A vertex event; incoming ends at the vertex and outgoing starts there (sites of the same
    // contour); isFirstOfHole only for element 0 of a hole. Position is the vertex's Corner.
    // Made with new, freed with delete.
    static TEventPoint* CreateAtVertex(Vertex* vertex, Edge* incoming, Edge* outgoing,
                                       bool isFirstOfHole);
    // The disc event of a hole's first vertex, at the leftmost point of the disc; owns Position.
    static TDiscEvent* CreateForDisc(Vertex* vertex, const TDisc* disc);
    // Not virtual: a disc event is deleted as a TDiscEvent (TPriorLine::Dispose tells them apart
    // by Kind).
    ~TEventPoint() = default;
    TEventPoint(const TEventPoint&) = delete;
    TEventPoint& operator=(const TEventPoint&) = delete;

    EventKind Kind = EventKind::Open;
    Vertex* Site = nullptr;
    // Open, Close, HoleClose: the lower edge; Pass: the edge already in the status.
    Edge* EdgeA = nullptr;
    // Open, Close, HoleClose: the upper edge; Pass: the edge that enters the status.
    Edge* EdgeB = nullptr;
    Point* Position = nullptr;

  protected:
    TEventPoint() = default;

  private:
    // The queue makes its vertex events from plans classified beforehand.
    friend class TPriorLine;
};

// A DiscClose event, filed in the queue's DiscEvents while its disc is open.
class TDiscEvent : public TEventPoint {
  public:
    // A disc event takes a block of the triplets' size class, so that the triplets (and the nodes
    // after them) reuse the blocks the events leave instead of carving new slabs beside them.
    static void* operator new(std::size_t bytes) { return Pool::Allocate(BlockBytes(bytes)); }
    static void operator delete(void* block, std::size_t bytes) noexcept {
        Pool::Release(block, BlockBytes(bytes));
    }
    // Frees Position.
    ~TDiscEvent();

    // Filing order of a disc event in DiscEvents: tells apart two disc events at one position.
    std::uint64_t Filing = 0;
    // Its knot in DiscEvents while filed (the tree reports every move), nullptr otherwise.
    TreeAVL::TKnot* Knot = nullptr;

  private:
    friend class TEventPoint;
    TDiscEvent() = default;

    static constexpr std::size_t BlockBytes(std::size_t bytes) {
        return bytes > sizeof(StructureTD::Triplet) ? bytes : sizeof(StructureTD::Triplet);
    }
};

// Position order: -1, 0, +1 by X, then by Y.
int CompareEvents(const TEventPoint* a, const TEventPoint* b);
int CompareEventsDescending(const TEventPoint* a, const TEventPoint* b);

// Threads lent to the building of the event queue: Run calls job(0) .. job(count - 1), each
// exactly once, on any threads (several at once), and returns once every one has ended,
// rethrowing an exception a job threw. With fewer than 2 threads or no Run the queue is built on
// the calling thread alone; the queue is the same either way.
struct QueueHelpers {
    int Threads = 1;
    std::function<void(std::size_t count, const std::function<void(std::size_t job)>& job)> Run;
};

class TSiteRecord;

// The event queue: vertex events sorted once, disc events in a balanced tree because discs move
// their events while the sweep runs.
class TPriorLine {
  public:
    // Builds one event per vertex of every contour and sorts them, largest position first; a
    // queue of many vertices classifies the contours' vertices and places the events on the
    // helpers' threads, in stretches of kJobVertices vertices or more.
    explicit TPriorLine(Domain* figure, const QueueHelpers& helpers = {});
    static constexpr std::size_t kJobVertices = 4096;
    // Destroys the vertex events still queued and the disc events still filed (only a failed
    // sweep leaves any).
    ~TPriorLine();
    TPriorLine(const TPriorLine&) = delete;
    TPriorLine& operator=(const TPriorLine&) = delete;

    // The next event, taken out of its queue; at equal X a disc event comes first. nullptr when
    // Done. A vertex event stays the queue's; a disc event is the caller's: Dispose takes either.
    TEventPoint* NextEvent();
    bool Done() const;
    // Frees an event NextEvent gave out when it is a disc event; nothing for a vertex event.
    void Dispose(TEventPoint* event);
    // The vertex events not given out yet, in the order they come: At(0) is the next one.
    std::size_t VertexEventsLeft() const { return vertexCount_ - next_; }
    const TEventPoint* VertexEventAt(std::size_t i) const {
        return vertexEvents_.get() + next_ + i;
    }
    TEventPoint* VertexEventAt(std::size_t i) { return vertexEvents_.get() + next_ + i; }
    // X of the event NextEvent would give out (far left of every event when Done).
    double NextX() const;
    // Files a DiscClose event (with a new filing number) and takes it out again.
    void AddDiscEvent(TDiscEvent* event);
    void RemoveDiscEvent(TDiscEvent* event);
    // Moves a filed disc event to (x, y) and files it anew: the same as RemoveDiscEvent, a new
    // Position, AddDiscEvent, but in its own knot when it still sorts between its neighbours.
    void MoveDiscEvent(TDiscEvent* event, double x, double y);
    // The same with the given filing number, one NewFiling gave out (plus at most 2^32 - 1).
    void MoveDiscEvent(TDiscEvent* event, double x, double y, std::uint64_t filing);
    // Filing numbers grow with the order of the moves: each is a count of moves shifted up 32
    // bits, so that a walk along a run of disc records takes one and numbers its discs in the
    // low bits in the order of the walk, whenever it moves them.
    std::uint64_t NewFiling() { return ++filings_ << 32; }

    // DiscClose events by CompareEventsDescending, ties in filing order.
    TreeAVL::TAVL DiscEvents;
    // X of the event being handled.
    double SweepX = 0.0;
    // Sites of the figure's contours, counted when the queue was built.
    std::size_t SiteCount() const { return siteCount_; }
    // An index of SiteCount() null slots by site number for the status (TStatus::AdoptIndex),
    // zeroed while the queue was built (on the helpers' threads when it was built there);
    // nullptr once taken.
    std::unique_ptr<TSiteRecord*[]> TakeSiteIndex() { return std::move(siteIndex_); }

  private:
    // Frees the block of the vertex events without destroying them one by one.
    struct FreeVertexEvents {
        void operator()(TEventPoint* events) const;
    };
    // One event per vertex, sorted, made in one block; the event at next_ is the next one.
    std::unique_ptr<TEventPoint, FreeVertexEvents> vertexEvents_;
    std::size_t vertexCount_ = 0;
    std::size_t next_ = 0;
    std::uint64_t filings_ = 0;
    std::size_t siteCount_ = 0;
    std::unique_ptr<TSiteRecord*[]> siteIndex_;
};

struct TDiscBlock;
struct SiteBox;

// A status entry: one site cut by the sweep line. Records are made and freed at every event:
// they come from the thread's pools.
class TSiteRecord : public Pool::Pooled {
  public:
    explicit TSiteRecord(Element* site) : Site(site) {}
    virtual ~TSiteRecord() = default;
    TSiteRecord(const TSiteRecord&) = delete;
    TSiteRecord& operator=(const TSiteRecord&) = delete;

    bool IsDiscRecord() const { return isDisc_; }
    // Makes the record site's, forgetting the height of the one before.
    void SetSite(Element* site) {
        Site = site;
        HeightX = kNoHeight;
    }

    // Changed only by SetSite.
    Element* Site;
    // Its knot while it is in the status (the tree reports every move), nullptr otherwise: the
    // neighbours above and below are one step away.
    TreeAVL::TKnot* Knot = nullptr;
    // The last height of Site on the sweep line that a comparison worked out, at X HeightX
    // (kNoHeight, which equals no X, for none): an event compares a record and its neighbours a
    // few times at one X, and the height is a function of the site and X alone.
    static constexpr double kNoHeight = std::numeric_limits<double>::quiet_NaN();
    mutable double HeightX = kNoHeight;
    mutable double Height = 0.0;

  protected:
    TSiteRecord(Element* site, bool isDisc) : Site(site), isDisc_(isDisc) {}

  private:
    bool isDisc_ = false;
};

// The record of a hole's first vertex V, carrying the hole's disc. While bounded the disc is
// centred at (V.X - R, V.Y): it touches the vertical line through V at V from the left.
class TDiscRecord : public TSiteRecord {
  public:
    // An unbounded disc whose event lies far left of every vertex event; the event is not filed.
    explicit TDiscRecord(Vertex* vertex);
    // Frees the disc, not the event.
    ~TDiscRecord() override;

    // Shrinks the disc to site when site bounds it more tightly, moving the event (with a new
    // filing number, or the one given); a vertex straight below V is remembered while nothing
    // bounds the disc.
    void Offer(Element* site);
    void Offer(Element* site, std::uint64_t filing);
    // No site bounds the disc and none was remembered: a vertex straight below would be.
    bool Untouched() const { return Disc->Unbounded && TouchedSite == nullptr; }

    TDisc* Disc;
    Element* TouchedSite = nullptr;
    TDiscEvent* Event;
    // Its block in the status (see TStatus), nullptr outside it.
    TDiscBlock* Block = nullptr;
};

// True when an Offer of site to a disc record holding disc would certainly leave it as it is (the
// walks of NotifyUp and NotifyDown skip such discs); false when it may not.
bool OfferCannotShrink(const Element* site, const TDisc* disc);

// How NotifyUp and NotifyDown go along a run of disc records: block by block (see TStatus), or
// record by record, offering every disc the box filter lets through (the reference the blocks
// are held to).
enum class RunWalk : std::uint8_t { Blocks, Plain };

// Records ordered from the bottom to the top of the sweep line; owns them.
//
// Long runs of disc records are cut into blocks of consecutive disc records (no other record
// between two records of a block, at most kBlockDiscs of them): a walk that goes over kBlockDiscs
// disc records in no block in a row makes them one, and so does one that meets a block after
// kLooseStretch or more of them, and a new disc record next to a block with room joins it;
// short runs, as on most pictures, stay in no block and cost the walk record by record only.
// Each block keeps bounds on its discs: the heights and X of their vertices, a box around the
// bounded discs, the counts of unbounded and untouched discs. A walk along a run goes block by block: a block whose bounds show that the
// offer leaves every disc as it is is stepped over; a vertex at the sweep line that lies above or
// below every vertex of a block is filed on the block, when deferring, to be offered to its discs
// later (Settle); other blocks are offered record by record. A walk that goes over kGroupBlocks
// blocks judged whole in a row makes them a group, a block of blocks with the same bounds and
// deferred offers, judged whole in the same way before its blocks are. See span_tree.cpp for why
// deferred offers give the discs and the queue what offers at once give.
class TStatus {
  public:
    explicit TStatus(RunWalk walk = RunWalk::Blocks);
    ~TStatus();
    TStatus(const TStatus&) = delete;
    TStatus& operator=(const TStatus&) = delete;

    // Room to index sites numbered below sites without growing on the way (only a hint).
    void ReserveSites(std::size_t sites);
    // Takes index, of slots slots, null past the ones in use, as the index of sites by number
    // (ReserveSites without zeroing one); nothing when the index in use has as many.
    void AdoptIndex(std::unique_ptr<TSiteRecord*[]> index, std::size_t slots);
    // A plain record of site: one Recycle took back when there is one, else a new one.
    TSiteRecord* NewRecord(Element* site);
    // Takes back r, out of the status, for NewRecord (a disc record is deleted); nothing for
    // nullptr.
    void Recycle(TSiteRecord* r);
    void Insert(TSiteRecord* r);
    // Nothing for nullptr.
    void Delete(TSiteRecord* r);
    // Remove old, Add replacement; when replacement sorts between old's neighbours and its site
    // has no record yet, it takes over old's knot instead.
    void Replace(TSiteRecord* old, TSiteRecord* replacement);
    // What Replace(old, NewRecord(site)) and Recycle(old) do, old in the status: when site sorts
    // between old's neighbours and has no record yet, old itself becomes site's record in its
    // knot (no second record, no second look at the neighbours). The record of site. Inline in
    // the event handling (span_tree.cpp), as NeedSite is.
    TSiteRecord* ReplaceSite(TSiteRecord* old, Element* site);
    // The record standing for site, looked up by site number; shows "Не найден сайт <Number>"
    // and returns nullptr when there is none, or when it no longer sorts between its neighbours
    // (crossing contours), where a search could miss it.
    TSiteRecord* FindSite(Element* site);
    // The same without the message.
    TSiteRecord* RecordOfSite(Element* site);
    // FindSite for an event's handling (inline there): throws SweepFailure when there is none.
    TSiteRecord* NeedSite(Element* site);
    // A Pass event at vertex between edge a, in the status, and edge b: a's record found (as
    // NeedSite finds it) is replaced by vertex's, which is offered to the runs of disc records on
    // either side, and that by b's, offered in the same way (as ReplaceSite and NotifyUp and
    // NotifyDown do it).
    void Pass(Element* a, Element* vertex, Element* b);
    // Asks for the index entry of site ahead of its use.
    void Prefetch(const Element* site) const;
    // The neighbour above (below) r, nullptr when r is the highest (lowest), through r's knot.
    // Throws SweepFailure when r is not in the status.
    TSiteRecord* Above(TSiteRecord* r);
    TSiteRecord* Below(TSiteRecord* r);
    // Offer r's site to the run of disc records above (below) r; nothing for nullptr.
    void NotifyUp(TSiteRecord* r);
    void NotifyDown(TSiteRecord* r);
    // a and b have just become neighbours: a disc record among them is offered the other's site.
    void OfferAcross(TSiteRecord* a, TSiteRecord* b);
    // Offers site to d at once, after the offers deferred on its block.
    void OfferNow(TDiscRecord* d, Element* site);
    // Lets walks defer offers (only a sweep that settles them, TakeNextEvent, may).
    void DeferOffers(bool on) { defer_ = on && walk_ == RunWalk::Blocks; }
    // Makes every deferred offer (of d's block): afterwards the discs are what offers at once
    // would have made them.
    void Settle();
    void Settle(TDiscRecord* d);
    bool HasDeferred() const { return !deferredBlocks_.empty(); }
    static constexpr std::int32_t kBlockDiscs = 16;
    // Disc records in no block between two blocks that a walk makes a block.
    static constexpr std::int32_t kLooseStretch = 4;
    // Blocks in a group (see TStatus).
    static constexpr std::int32_t kGroupBlocks = 4;

    TreeAVL::TAVL Records;

  private:
    // The walk from d, the first disc record above (below) the record of site.
    void Walk(TDiscRecord* d, Element* site, bool up);
    // Offers site to the discs of b from d on, in the walk's direction, numbering their moves
    // from filing; the count of discs offered.
    std::uint64_t OfferEach(TDiscBlock* b, TDiscRecord* d, bool up, Element* site,
                            const SiteBox& box, std::uint64_t filing);
    // Makes the offers deferred on b; gap, when given, is a record just put between two of its
    // discs, stepped over.
    void Materialize(TDiscBlock* b, const TSiteRecord* gap = nullptr);
    // Makes the offers deferred on the group g, after those deferred on its blocks.
    void MaterializeGroup(TDiscBlock* g, const TSiteRecord* gap = nullptr);
    // Files the offers deferred on the group g on its blocks, after their own.
    void Lower(TDiscBlock* g, const TSiteRecord* gap = nullptr);
    // Lowers the offers deferred on b's group and breaks the group up (nothing when b is in
    // none).
    void Loosen(TDiscBlock* b, const TSiteRecord* gap = nullptr);
    // Makes a group of the kGroupBlocks blocks from b on in direction up, in no group, that a
    // walk has just judged whole one after the other; the block after them (nullptr for none).
    TDiscBlock* GatherGroup(TDiscBlock* b, bool up);
    // Files the offer of the corner site on b (to be made from b's end in direction up, numbered
    // from filing), or drops it when an offer filed before makes it pointless; false when b holds
    // as many as it can.
    bool File(TDiscBlock* b, Element* site, bool up, std::uint64_t filing);
    // Counts b's bounds afresh from its discs.
    void Rebuild(TDiscBlock* b);
    // Makes a block of the count disc records in no block that a walk in direction up has just
    // offered, ending at end.
    void Gather(TDiscRecord* end, bool up, std::int32_t count);
    // Joins two blocks that have just become neighbours when they fit in one.
    void Merge(TDiscBlock* lower, TDiscBlock* upper);
    TDiscBlock* NewBlock();
    void FreeBlock(TDiscBlock* b);
    // Keep the blocks consecutive runs of disc records as records come and go.
    void Entered(TSiteRecord* r);
    void Leaving(TSiteRecord* r);
    void Index(TSiteRecord* r);
    void Unindex(TSiteRecord* r);
    // The record bySite_ holds for site (searched when searchMisses_), wherever it sorts.
    TSiteRecord* Indexed(Element* site);
    // The record of site found by a search in the tree.
    TSiteRecord* Searched(Element* site);
    // Makes bySite_ hold number i.
    void GrowIndex(std::size_t i);
    // The records on either side of a knot, their sites (nullptr for none) and the sweep X.
    struct Around {
        TSiteRecord* Below;
        TSiteRecord* Above;
        const Element* BelowSite;
        const Element* AboveSite;
        double X;
    };
    Around Neighbours(const TreeAVL::TKnot* k) const;
    // site lies above n.Below and below n.Above; own is site's record there (whose height it
    // keeps), or nullptr for a site put in the knot in thought.
    bool SortsBetween(const Element* site, const TSiteRecord* own, const Around& n);
    // The same without looking at the answer kept (inPlace_), for a site it is known not to be.
    bool SortsBetweenNow(const Element* site, const TSiteRecord* own, const Around& n);
    // r's site lies above the record below r's knot and below the one above it.
    bool SortsInPlace(const TSiteRecord* r);
    // Makes r, in its knot, the record of site in place of its own (ReplaceSite has checked
    // that it sorts there).
    void Rename(TSiteRecord* r, Element* site);
    // NotifyUp and NotifyDown of a record whose neighbours are n.
    void NotifyAround(const Around& n, Element* site);
    // ReplaceSite, NotifyUp and NotifyDown: Pass where it leaves its fast way (out of line).
    [[gnu::noinline]] TSiteRecord* ReplaceAndNotify(TSiteRecord* r, Element* site);
    // RecordOfSite, inline.
    TSiteRecord* Lookup(Element* site);
    // Puts replacement into old's knot when it sorts there and its site has no record yet.
    bool ReplaceInPlace(TSiteRecord* old, TSiteRecord* replacement);

    // The record of each site in the status by site Number (a figure numbers its sites from 0
    // without gaps), so that a site's record is found without comparisons.
    std::unique_ptr<TSiteRecord*[]> bySite_;
    std::size_t slots_ = 0;
    // The slot of site number n, nullptr for a number without one (negative or too large).
    TSiteRecord** SlotOf(std::int32_t n) const {
        // A negative number is one of the largest as unsigned.
        const auto i = static_cast<std::size_t>(static_cast<std::uint32_t>(n));
        return i < slots_ ? bySite_.get() + i : nullptr;
    }
    // Set once two sites in the status shared a number or a number was negative (only
    // hand-built figures): a site missing from bySite_ is then searched in the tree.
    bool searchMisses_ = false;
    // The sites of the last record found to sort in place and of its neighbours (nullptr for
    // none), with the sweep position then: the comparisons depend on nothing else, so while all
    // four are the same the answer is. An event mostly asks it for one record two or three times
    // (FindSite, then Replace). Sites, not records: a freed record's block may come back as
    // another record.
    struct InPlace {
        const Element* Site = nullptr;
        const Element* BelowSite = nullptr;
        const Element* AboveSite = nullptr;
        double SweepX = 0.0;
    };
    InPlace inPlace_;
    RunWalk walk_;
    bool defer_ = false;
    // Disc records in blocks (none: no block to keep as records come and go).
    std::size_t discs_ = 0;
    std::vector<std::unique_ptr<TDiscBlock>> blocks_;
    std::vector<TDiscBlock*> freeBlocks_;
    // Blocks that hold deferred offers (some may have settled since).
    std::vector<TDiscBlock*> deferredBlocks_;
    // Plain records taken back (an event makes and drops two or three): handed out again, last
    // first, instead of going through the pools.
    static constexpr std::int32_t kSpares = 8;
    std::array<TSiteRecord*, kSpares> spare_{};
    std::int32_t spares_ = 0;
};

inline TSiteRecord* TStatus::NewRecord(Element* site) {
    if (spares_ == 0) return new TSiteRecord(site);
    TSiteRecord* r = spare_[static_cast<std::size_t>(--spares_)];
    r->SetSite(site);
    return r;
}

inline void TStatus::Recycle(TSiteRecord* r) {
    if (r == nullptr) return;
    if (r->IsDiscRecord() || r->Knot != nullptr || spares_ == kSpares) {
        delete r;
        return;
    }
    spare_[static_cast<std::size_t>(spares_++)] = r;
}

// NextEvent for a sweep over status: when the next event lies left of SweepX, the offers deferred
// on status are made first, so that the queue knows every disc's event.
TEventPoint* TakeNextEvent(TPriorLine* queue, TStatus* status);

// Status order at ActiveQueue's SweepX: 0 for records of the same site, -1 when a's site lies
// below b's, +1 otherwise.
int CompareRecords(const TSiteRecord* a, const TSiteRecord* b);
// Whether site a lies below site b on the sweep line at ActiveQueue's SweepX.
bool IsBelow(const Element* a, const Element* b);

// Updates the status for one event; false when the status turned out inconsistent.
bool HandleEvent(TStatus* status, TEventPoint* event);

// The sweep, then LinkContours; helpers: threads lent to the building of the queue (see
// TPriorLine), the sweep itself runs on the calling thread.
void BuildSpanTree(Domain* figure, RunWalk walk = RunWalk::Blocks,
                   const QueueHelpers& helpers = {});
// Turns AdjacentSite links into Adjacent links to the surrounding outer contours and reorders
// Contours breadth first.
void LinkContours(Domain* figure);

// The sweep that is running on this thread; set by BuildSpanTree for its duration.
extern thread_local TPriorLine* ActiveQueue;
extern thread_local TStatus* ActiveStatus;

}  // namespace SpanTree
