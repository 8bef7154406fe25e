#include "adjacency/span_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "figure/geometry.h"
#include "figure/messages.h"

namespace SpanTree {

thread_local TPriorLine* ActiveQueue = nullptr;
thread_local TStatus* ActiveStatus = nullptr;

namespace {

// The status comparisons run a few dozen times per vertex: the site kind and the direction of
// an edge are read inline.
inline bool IsVertexSite(const Element* site) { return site->IsVertexSite(); }

inline bool Descending(const Edge* e) {
    const Point* p = e->StartPoint;
    const Point* q = e->EndPoint;
    return p->X > q->X || (p->X == q->X && p->Y > q->Y);
}

// An edge whose ends differ by less than this in X is vertical: its height on the sweep line is
// that of its midpoint. Traced coordinates are integers, so only dX = 0 is caught.
constexpr double kVerticalEdgeWidth = 0.1;

// X of the queue heads when a queue is empty: left of every event a figure in the coordinate
// range of raster/picture.h has (vertex events, and unbounded disc events, which lie above
// -1000 - 2 * 65636).
constexpr double kEmptyQueueX = -10000000.0;

// A disc that nothing bounds yet has its centre this far left of -V.Y and radius V.X, so its event
// lies at X = -1000 - V.X - V.Y: after every vertex event of a figure whose coordinates are all
// above -300 (the frame of an inverted traced figure lies at -101).
constexpr double kUnboundedOffset = -1000.0;

// Offer's markers for "no candidate" and "a vertex straight below V".
constexpr double kNoRadius = -1.0;
constexpr double kStraightBelow = -2.0;

const Point* CornerOf(const Element* site) { return static_cast<const Vertex*>(site)->Corner; }

// Height of a site on the vertical line at x; inline at the status comparisons, which work it
// out for an edge a few times an event.
[[gnu::always_inline]] inline double HeightAt(const Element* site, double x) {
    if (IsVertexSite(site)) return CornerOf(site)->Y;
    const auto* e = static_cast<const Edge*>(site);
    const Point* p = e->StartPoint;
    const Point* q = e->EndPoint;
    if (std::abs(p->X - q->X) < kVerticalEdgeWidth) return (p->Y + q->Y) / 2.0;
    return p->Y + (q->Y - p->Y) * (x - p->X) / (q->X - p->X);
}

int CompareDiscEvents(void* a, void* b) {
    const auto* ea = static_cast<const TDiscEvent*>(a);
    const auto* eb = static_cast<const TDiscEvent*>(b);
    const int c = CompareEventsDescending(ea, eb);
    if (c != 0) return c;
    if (ea->Filing < eb->Filing) return -1;
    if (ea->Filing > eb->Filing) return 1;
    return 0;
}

int CompareRecordItems(void* a, void* b) {
    return CompareRecords(static_cast<const TSiteRecord*>(a), static_cast<const TSiteRecord*>(b));
}

TSiteRecord* RecordOf(const TreeAVL::TKnot* k) {
    return k == nullptr ? nullptr : static_cast<TSiteRecord*>(k->Data);
}

TDiscRecord* AsDisc(TSiteRecord* r) {
    return r != nullptr && r->IsDiscRecord() ? static_cast<TDiscRecord*>(r) : nullptr;
}

[[noreturn]] void Fail(const char* what) { throw SweepFailure(what); }

// TStatus::Above (up) or Below for the keeping of blocks, apart from them so that the calls of
// every event keep them inline.
TSiteRecord* Neighbour(const TreeAVL::TAVL& records, TSiteRecord* r, bool up) {
    const TreeAVL::TKnot* k = r->Knot;
    if (k == nullptr || k->Data != r) Fail("neighbour of a record not in the status");
    return RecordOf(up ? records.Next(k) : records.Prev(k));
}

// At a Close the upper edge's record stands directly above the lower one's, unless another
// contour touches the vertex from inside the wedge of the two edges; the record taken out must be
// the upper edge's own either way.
TSiteRecord* OtherEdgeRecord(TStatus* status, TSiteRecord* lower, Edge* upper) {
    TSiteRecord* r1 = status->Above(lower);
    if (r1 != nullptr && r1->Site == upper) return r1;
    return status->RecordOfSite(upper);
}

}  // namespace

// ---- Events ----

namespace {

// A vertex event before it is made: the queue classifies the vertices in contour order (where
// their points lie close in memory) and makes the events in the order of the sweep, so that the
// queue runs through memory in that order.
struct VertexEventPlan {
    Vertex* Site;
    // The vertex's Corner, read while the vertex is at hand: the events are made in the order of
    // the sweep, where the vertices lie scattered.
    Point* Corner;
    Edge* EdgeA;
    Edge* EdgeB;
    EventKind Kind;
};

// inDescending and outDescending: Descending of incoming and of outgoing (the queue works out
// each edge's once, for the two vertices at its ends).
VertexEventPlan Classify(Vertex* vertex, Edge* incoming, Edge* outgoing, bool isFirstOfHole,
                         bool inDescending, bool outDescending) {
    if (inDescending == outDescending) {
        // The edge the sweep meets first is already in the status.
        return {vertex, vertex->Corner, inDescending ? incoming : outgoing,
                inDescending ? outgoing : incoming, EventKind::Pass};
    }
    Point* v = vertex->Corner;
    const Point* prev = incoming->StartPoint;
    const Point* next = outgoing->EndPoint;
    const double c = (v->X - prev->X) * (next->Y - v->Y) - (v->Y - prev->Y) * (next->X - v->X);
    if (!inDescending) {
        return {vertex, v, c > 0 ? incoming : outgoing, c > 0 ? outgoing : incoming,
                EventKind::Open};
    }
    return {vertex, v, c < 0 ? incoming : outgoing, c < 0 ? outgoing : incoming,
            isFirstOfHole ? EventKind::HoleClose : EventKind::Close};
}

}  // namespace

TEventPoint* TEventPoint::CreateAtVertex(Vertex* vertex, Edge* incoming, Edge* outgoing,
                                         bool isFirstOfHole) {
    const VertexEventPlan plan = Classify(vertex, incoming, outgoing, isFirstOfHole,
                                          Descending(incoming), Descending(outgoing));
    auto* e = new TEventPoint;
    e->Site = vertex;
    e->Position = vertex->Corner;
    e->Kind = plan.Kind;
    e->EdgeA = plan.EdgeA;
    e->EdgeB = plan.EdgeB;
    return e;
}

TDiscEvent* TEventPoint::CreateForDisc(Vertex* vertex, const TDisc* disc) {
    auto* e = new TDiscEvent;
    e->Site = vertex;
    e->Position = new Point(disc->X - disc->R, disc->Y);
    e->Kind = EventKind::DiscClose;
    return e;
}

TDiscEvent::~TDiscEvent() { delete Position; }

int CompareEvents(const TEventPoint* a, const TEventPoint* b) {
    const Point* p = a->Position;
    const Point* q = b->Position;
    if (p->X < q->X) return -1;
    if (p->X > q->X) return 1;
    if (p->Y < q->Y) return -1;
    if (p->Y > q->Y) return 1;
    return 0;
}

int CompareEventsDescending(const TEventPoint* a, const TEventPoint* b) {
    return -CompareEvents(a, b);
}

// ---- Queue ----

namespace {

void PlaceEvent(void* item, TreeAVL::TKnot* knot) { static_cast<TDiscEvent*>(item)->Knot = knot; }

}  // namespace

namespace {

// Coordinates up to this magnitude that are integers (every traced figure's, raster/picture.h)
// get packed sort keys; others are sorted by comparisons.
constexpr double kLargestPackedCoordinate = 1 << 30;

// Within the bound, v is an integer exactly when its truncation is v (as floor(v) == v).
bool PackableCoordinate(double v) {
    return std::abs(v) <= kLargestPackedCoordinate &&
           static_cast<double>(static_cast<std::int64_t>(v)) == v;
}

int BitWidth(std::uint64_t v) {
    int bits = 0;
    for (; v != 0; v >>= 1) ++bits;
    return bits;
}

// Keys of plans in the order of the sweep: the plan index is in the bits of IndexMask. Not
// zeroed when made: every key is written before it is read.
struct SweepOrderKeys {
    explicit SweepOrderKeys(std::size_t n) : Keys(new std::uint64_t[n]) {}
    std::size_t operator[](std::size_t j) const { return Keys[j] & IndexMask; }

    std::unique_ptr<std::uint64_t[]> Keys;
    std::uint64_t IndexMask = ~std::uint64_t{0};
};

// Sorts the n keys ascending by least-significant-digit radix passes over bits [fromBit,
// bitsInUse) of them, digits of at most kMostDigitBits bits, as few passes as that takes; passes
// whose digit is the same in every key are skipped. Stable: keys equal in those bits keep their
// order, so keys that are already ascending in the bits below fromBit (the plan index in the low
// bits, in index order) come out ascending in all their bits. The keys are first made in place,
// keys[i] = makeKey(i, keys[i]), in the first pass's count (no pass of their own).
template <class MakeKey>
void RadixSort(std::unique_ptr<std::uint64_t[]>& keys, std::size_t n, int fromBit, int bitsInUse,
               const MakeKey& makeKey) {
    constexpr int kMostDigitBits = 12;
    const int span = bitsInUse - fromBit;
    if (n == 0) return;
    if (span <= 0) {
        for (std::size_t i = 0; i < n; ++i) keys[i] = makeKey(i, keys[i]);
        return;
    }
    const int passes = (span + kMostDigitBits - 1) / kMostDigitBits;
    const int digitBits = (span + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digitBits;
    std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[n]);
    std::vector<std::size_t> counts(buckets);
    for (int shift = fromBit; shift < bitsInUse; shift += digitBits) {
        std::fill(counts.begin(), counts.end(), 0);
        if (shift == fromBit) {
            std::uint64_t* k = keys.get();
            for (std::size_t i = 0; i < n; ++i) {
                k[i] = makeKey(i, k[i]);
                ++counts[(k[i] >> shift) & (buckets - 1)];
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) ++counts[(keys[i] >> shift) & (buckets - 1)];
        }
        if (counts[(keys[0] >> shift) & (buckets - 1)] == n) continue;
        std::size_t start = 0;
        for (std::size_t& c : counts) {
            const std::size_t m = c;
            c = start;
            start += m;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t k = keys[i];
            buffer[counts[(k >> shift) & (buckets - 1)]++] = k;
        }
        keys.swap(buffer);
    }
}

// The bounds of the corners of the plans and whether they all take packed keys, gathered while
// the plans are made (the corners are at hand then).
struct CornerBounds {
    void Add(const Point* p) {
        Packable = Packable && PackableCoordinate(p->X) && PackableCoordinate(p->Y);
        MinX = std::min(MinX, p->X);
        MaxX = std::max(MaxX, p->X);
        MinY = std::min(MinY, p->Y);
        MaxY = std::max(MaxY, p->Y);
    }

    // Takes in the bounds of other corners (those of another stretch of the plans).
    void Add(const CornerBounds& o) {
        Packable = Packable && o.Packable;
        MinX = std::min(MinX, o.MinX);
        MaxX = std::max(MaxX, o.MaxX);
        MinY = std::min(MinY, o.MinY);
        MaxY = std::max(MaxY, o.MaxY);
    }

    double MinX = std::numeric_limits<double>::infinity();
    double MaxX = -std::numeric_limits<double>::infinity();
    double MinY = std::numeric_limits<double>::infinity();
    double MaxY = -std::numeric_limits<double>::infinity();
    bool Packable = true;
};

// Calls work(job) for every job of jobs: on the helpers' threads when there are several, else
// on this one.
template <class Work>
void RunJobs(const QueueHelpers& helpers, std::size_t jobs, const Work& work) {
    if (jobs <= 1) {
        if (jobs == 1) work(std::size_t{0});
        return;
    }
    helpers.Run(jobs, [&work](std::size_t job) { work(job); });
}

// The stretch [first, end) of n items that job of jobs takes.
struct Stretch {
    Stretch(std::size_t n, std::size_t job, std::size_t jobs)
        : First(n / jobs * job + std::min(job, n % jobs)),
          End(First + n / jobs + (job < n % jobs ? 1 : 0)) {}
    std::size_t First;
    std::size_t End;
};

// A corner's integer X and Y in a word, as the queue stores them while it classifies the
// vertices on the helpers' threads: its sort key is made from them (a word of a corner that takes no packed key is
// never read; its coordinates are only kept in range, without a branch).
std::uint64_t CornerWord(const Point* p) {
    const auto inRange = [](double v) { return std::abs(v) <= kLargestPackedCoordinate ? v : 0.0; };
    const auto x = static_cast<std::uint32_t>(static_cast<std::int32_t>(inRange(p->X)));
    const auto y = static_cast<std::uint32_t>(static_cast<std::int32_t>(inRange(p->Y)));
    return (std::uint64_t{x} << 32) | y;
}

std::int64_t CornerWordX(std::uint64_t w) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(w >> 32));
}

std::int64_t CornerWordY(std::uint64_t w) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(w));
}

// Puts order in the order of the plans by CompareEventsDescending (largest position first),
// events at one position in plan order; bounds those of their corners. With cornerWords the keys
// hold the CornerWord of every plan's corner, which the sort keys are made from; else they are
// made from the plans' corners (on one thread, which read them a moment before: fewer
// instructions than storing words).
void SweepOrder(SweepOrderKeys& order, const VertexEventPlan* plans, std::size_t n,
                const CornerBounds& bounds, bool cornerWords) {
    if (n == 0) return;
    const double minX = bounds.MinX, maxX = bounds.MaxX, minY = bounds.MinY, maxY = bounds.MaxY;
    bool packable = bounds.Packable;
    const int indexBits = BitWidth(n - 1);
    if (packable) {
        // Key = (maxX - X, maxY - Y, plan index) packed from the most significant end: ascending
        // keys are descending positions with ties in plan order. Differences of integers of
        // magnitude <= 2^30 are exact and below 2^31.
        const auto spanY = static_cast<std::uint64_t>(maxY - minY) + 1;
        const auto spanX = static_cast<std::uint64_t>(maxX - minX) + 1;
        const int yBits = BitWidth(spanY);
        const int xBits = BitWidth(spanX);
        packable = xBits + yBits + indexBits <= 64;
        if (packable) {
            const auto topX = static_cast<std::int64_t>(maxX);
            const auto topY = static_cast<std::int64_t>(maxY);
            // The keys are made in index order: the position bits are all a sort needs.
            const auto key = [=](std::size_t i, std::int64_t x, std::int64_t y) {
                return (((static_cast<std::uint64_t>(topX - x) << yBits) |
                         static_cast<std::uint64_t>(topY - y))
                        << indexBits) |
                       i;
            };
            if (cornerWords) {
                RadixSort(order.Keys, n, indexBits, xBits + yBits + indexBits,
                          [=](std::size_t i, std::uint64_t corner) {
                              return key(i, CornerWordX(corner), CornerWordY(corner));
                          });
            } else {
                RadixSort(order.Keys, n, indexBits, xBits + yBits + indexBits,
                          [=](std::size_t i, std::uint64_t) {
                              const Point* p = plans[i].Corner;
                              return key(i, static_cast<std::int64_t>(p->X),
                                         static_cast<std::int64_t>(p->Y));
                          });
            }
            order.IndexMask = (std::uint64_t{1} << indexBits) - 1;
            return;
        }
    }
    std::uint64_t* keys = order.Keys.get();
    for (std::size_t i = 0; i < n; ++i) keys[i] = i;
    std::stable_sort(keys, keys + n, [&](std::uint64_t a, std::uint64_t b) {
        const Point* p = plans[a].Corner;
        const Point* q = plans[b].Corner;
        return p->X > q->X || (p->X == q->X && p->Y > q->Y);
    });
}

// The queue classifies the vertices of a contour one after the other, from memory the tracing
// left long ago: it asks for the sites kClassifyAhead elements ahead, and for the points of the
// edge half as far ahead, whose fields are then at hand.
constexpr std::int32_t kClassifyAhead = 16;

// The queue makes its events from the plans in the order of the sweep (see TPriorLine).
constexpr std::size_t kGatherAhead = 16;

void PrefetchContourAhead(const TContour& c, std::int32_t i) {
    const auto at = [&c](std::int32_t j) { return c.Elements[static_cast<std::size_t>(j)]; };
    if (i + kClassifyAhead + 1 < c.ElementCount) {
        const auto* vertex = static_cast<const Vertex*>(at(i + kClassifyAhead));
        const auto* edge = static_cast<const Edge*>(at(i + kClassifyAhead + 1));
        __builtin_prefetch(&vertex->Number);
        __builtin_prefetch(&vertex->Corner);
        __builtin_prefetch(&edge->StartPoint);
        __builtin_prefetch(&edge->EndPoint);
    }
    if (i + kClassifyAhead / 2 + 1 < c.ElementCount) {
        const auto* edge = static_cast<const Edge*>(at(i + kClassifyAhead / 2 + 1));
        __builtin_prefetch(&edge->EndPoint->X);
    }
}

}  // namespace

namespace {

// A place in the list of contours: the vertex at Element of Contour (nullptr: the list's end).
struct ContourPlace {
    TContour* Contour;
    std::int32_t Element;
};

// Classifies the vertices from one place up to another into plans from out on, in contour order,
// and stores their corners' CornerWord from corners on (none for nullptr); bounds takes in their
// corners. Inline at its callers, so that a queue built on one thread runs
// the code it ran before the helpers came (a small figure's sweep pays for every code page it
// touches first).
[[gnu::always_inline]] inline void ClassifyContours(ContourPlace from, ContourPlace to,
                                                    VertexEventPlan* out, std::uint64_t* corners,
                                                    CornerBounds& bounds) {
    // A local copy: the corners read would otherwise be feared to alias the caller's bounds.
    CornerBounds local = bounds;
    for (TContour* c = from.Contour; c != nullptr; c = SIMSET::SucOf<TContour>(c)) {
        const bool last = c == to.Contour;
        const std::int32_t begin = c == from.Contour ? from.Element : 0;
        // The vertices i with i + 1 < ElementCount, before the place to.
        const std::int32_t end = std::min(last ? to.Element : c->ElementCount, c->ElementCount - 1);
        if (begin < end) {
            auto* prevEdge = static_cast<Edge*>(
                c->Elements[static_cast<std::size_t>(begin == 0 ? c->ElementCount : begin) - 1]);
            bool prevDescending = Descending(prevEdge);
            for (std::int32_t i = begin; i < end; i += 2) {
                PrefetchContourAhead(*c, i);
                auto* vertex = static_cast<Vertex*>(c->Elements[static_cast<std::size_t>(i)]);
                auto* edge = static_cast<Edge*>(c->Elements[static_cast<std::size_t>(i) + 1]);
                const bool descending = Descending(edge);
                const Point* corner = vertex->Corner;
                local.Add(corner);
                if (corners != nullptr) *corners++ = CornerWord(corner);
                *out++ = Classify(vertex, prevEdge, edge, i == 0 && c->Hole, prevDescending,
                                  descending);
                prevEdge = edge;
                prevDescending = descending;
            }
        }
        if (last) break;
    }
    bounds = local;
}

std::size_t VerticesOf(const TContour* c) {
    return c->ElementCount >= 2 ? static_cast<std::size_t>(c->ElementCount) / 2 : 0;
}

}  // namespace

TPriorLine::TPriorLine(Domain* figure, const QueueHelpers& helpers)
    : DiscEvents(CompareDiscEvents) {
    DiscEvents.Placed = PlaceEvent;
    std::size_t vertices = 0;
    for (auto* c = SIMSET::FirstOf<TContour>(&figure->Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        vertices += VerticesOf(c);
        siteCount_ += static_cast<std::size_t>(std::max(c->ElementCount, 0));
    }
    // Jobs of kJobVertices vertices or more, one per thread at most.
    std::size_t jobs = 1;
    if (helpers.Threads >= 2 && helpers.Run) {
        jobs = std::min(static_cast<std::size_t>(helpers.Threads), vertices / kJobVertices);
        jobs = std::max<std::size_t>(jobs, 1);
    }
    // Every plan is written before it is read: not zeroed.
    std::unique_ptr<VertexEventPlan[]> plans(new VertexEventPlan[vertices]);
    SweepOrderKeys order(vertices);
    CornerBounds bounds;
    TContour* first = SIMSET::FirstOf<TContour>(&figure->Contours);
    if (jobs == 1) {
        ClassifyContours({first, 0}, {nullptr, 0}, plans.get(), nullptr, bounds);
    } else {
        // Job k classifies the vertices of the plans of its Stretch, from the place of its first
        // one on: the plans of one pass over the contours, each in its place.
        std::vector<ContourPlace> from(jobs + 1, ContourPlace{nullptr, 0});
        from[0] = {first, 0};
        std::size_t before = 0;
        std::size_t k = 1;
        for (TContour* c = first; c != nullptr && k < jobs; c = SIMSET::SucOf<TContour>(c)) {
            const std::size_t n = VerticesOf(c);
            for (; k < jobs && Stretch(vertices, k, jobs).First < before + n; ++k) {
                const std::size_t at = Stretch(vertices, k, jobs).First - before;
                from[k] = {c, static_cast<std::int32_t>(2 * at)};
            }
            before += n;
        }
        std::vector<CornerBounds> partBounds(jobs);
        // The site index is zeroed by the jobs too, each a stretch of it.
        siteIndex_.reset(new TSiteRecord*[siteCount_]);
        RunJobs(helpers, jobs, [&](std::size_t job) {
            const Stretch slots(siteCount_, job, jobs);
            std::fill(siteIndex_.get() + slots.First, siteIndex_.get() + slots.End, nullptr);
            const std::size_t at = Stretch(vertices, job, jobs).First;
            ClassifyContours(from[job], from[job + 1], plans.get() + at, order.Keys.get() + at,
                             partBounds[job]);
        });
        for (const CornerBounds& b : partBounds) bounds.Add(b);
    }
    // Stable: events at one position keep the contour order.
    SweepOrder(order, plans.get(), vertices, bounds, jobs > 1);
    vertexCount_ = vertices;
    vertexEvents_.reset(
        static_cast<TEventPoint*>(::operator new(vertexCount_ * sizeof(TEventPoint))));
    // Raw pointers and values in the jobs, so that the loop keeps them in registers.
    RunJobs(helpers, jobs, [events = vertexEvents_.get(), planArray = plans.get(),
                            keys = order.Keys.get(), mask = order.IndexMask, vertices,
                            jobs](std::size_t job) {
        const Stretch s(vertices, job, jobs);
        for (std::size_t j = s.First; j < s.End; ++j) {
            // The plans come in the order of the sweep, scattered over the array: each is asked
            // for kGatherAhead events ahead (both ends, as a plan may lie across two cache
            // lines).
            if (j + kGatherAhead < s.End) {
                const VertexEventPlan& ahead = planArray[keys[j + kGatherAhead] & mask];
                __builtin_prefetch(&ahead.Site);
                __builtin_prefetch(&ahead.Kind);
            }
            const VertexEventPlan& p = planArray[keys[j] & mask];
            TEventPoint& e = *::new (events + j) TEventPoint;
            e.Site = p.Site;
            e.Position = p.Corner;
            e.Kind = p.Kind;
            e.EdgeA = p.EdgeA;
            e.EdgeB = p.EdgeB;
        }
    });
    // On one thread the index is zeroed last, as the status zeroed it before the helpers came.
    if (siteIndex_ == nullptr) siteIndex_.reset(new TSiteRecord*[siteCount_]());
}

void TPriorLine::FreeVertexEvents::operator()(TEventPoint* events) const {
    // A vertex event owns nothing: its destructor would do nothing.
    ::operator delete(events);
}

TPriorLine::~TPriorLine() {
    while (void* e = DiscEvents.ExtractMin()) delete static_cast<TDiscEvent*>(e);
}

TEventPoint* TPriorLine::NextEvent() {
    const auto* firstDisc = SIMSET::FirstOf<TreeAVL::TKnot>(&DiscEvents.Order);
    const double a = firstDisc != nullptr ? static_cast<TDiscEvent*>(firstDisc->Data)->Position->X
                                          : kEmptyQueueX;
    const double b = next_ < vertexCount_ ? vertexEvents_.get()[next_].Position->X : kEmptyQueueX;
    if (a >= b) return static_cast<TDiscEvent*>(DiscEvents.ExtractMin());
    return vertexEvents_.get() + next_++;
}

double TPriorLine::NextX() const {
    const auto* firstDisc = SIMSET::FirstOf<TreeAVL::TKnot>(&DiscEvents.Order);
    const double a = firstDisc != nullptr ? static_cast<TDiscEvent*>(firstDisc->Data)->Position->X
                                          : kEmptyQueueX;
    const double b = next_ < vertexCount_ ? vertexEvents_.get()[next_].Position->X : kEmptyQueueX;
    return std::max(a, b);
}

bool TPriorLine::Done() const { return next_ == vertexCount_ && DiscEvents.Order.Empty(); }

void TPriorLine::Dispose(TEventPoint* event) {
    // Only disc events are DiscClose events.
    if (event != nullptr && event->Kind == EventKind::DiscClose) {
        delete static_cast<TDiscEvent*>(event);
    }
}

void TPriorLine::AddDiscEvent(TDiscEvent* event) {
    event->Filing = NewFiling();
    DiscEvents.Add(event);
}

void TPriorLine::RemoveDiscEvent(TDiscEvent* event) {
    if (DiscEvents.Remove(event) != event) Fail("disc event not filed");
}

void TPriorLine::MoveDiscEvent(TDiscEvent* event, double x, double y) {
    MoveDiscEvent(event, x, y, NewFiling());
}

void TPriorLine::MoveDiscEvent(TDiscEvent* event, double x, double y, std::uint64_t filing) {
    TreeAVL::TKnot* k = event->Knot;
    if (k != nullptr && k->Data == event) {
        // Positions and filing numbers order the disc events totally, so an event that still
        // sorts between its neighbours is where Remove and Add would put it.
        Point* p = event->Position;
        const double wasX = p->X;
        const double wasY = p->Y;
        const std::uint64_t wasFiling = event->Filing;
        p->X = x;
        p->Y = y;
        event->Filing = filing;
        const TreeAVL::TKnot* before = DiscEvents.Prev(k);
        const TreeAVL::TKnot* after = DiscEvents.Next(k);
        if ((before == nullptr || CompareDiscEvents(before->Data, event) < 0) &&
            (after == nullptr || CompareDiscEvents(event, after->Data) < 0)) {
            return;
        }
        p->X = wasX;
        p->Y = wasY;
        event->Filing = wasFiling;
    }
    RemoveDiscEvent(event);
    event->Position->X = x;
    event->Position->Y = y;
    event->Filing = filing;
    DiscEvents.Add(event);
}

// ---- Records ----

TDiscRecord::TDiscRecord(Vertex* vertex) : TSiteRecord(vertex, true) {
    const Point* v = vertex->Corner;
    Disc = TDisc::CreateUnbounded(kUnboundedOffset - v->Y, 0.0, v->X);
    Event = TEventPoint::CreateForDisc(vertex, Disc);
}

TDiscRecord::~TDiscRecord() { delete Disc; }

void TDiscRecord::Offer(Element* site) { Offer(site, ActiveQueue->NewFiling()); }

void TDiscRecord::Offer(Element* site, std::uint64_t filing) {
    const Point* v = CornerOf(Site);
    double r = kNoRadius;
    if (IsVertexSite(site)) {
        const Point* p = CornerOf(site);
        const double dx = v->X - p->X;
        const double dy = v->Y - p->Y;
        if (dx > 0) {
            r = (dy * dy / dx + dx) * 0.5;
        } else if (dx == 0 && dy > 0) {
            r = kStraightBelow;
        }
    } else {
        const auto* e = static_cast<const Edge*>(site);
        const Point* a = e->StartPoint;
        const Point* b = e->EndPoint;
        const double dX = b->X - a->X;
        const double dY = b->Y - a->Y;
        const double wX = v->X - a->X;
        const double wY = v->Y - a->Y;
        const double c = dX * wY - dY * wX;
        const double len2 = dX * dX + dY * dY;
        // A zero-length edge has no tangent line; its vertex is offered on its own.
        if (len2 > 0) {
            if (dX == 0) {
                r = -c / (2 * dY);
            } else {
                r = (std::abs(c) * std::sqrt(len2) + c * dY) / (dX * dX);
            }
            const double t = ((wX - r) * dX + wY * dY) / len2;
            if (!(t > 0 && t < 1)) r = kNoRadius;
        }
    }
    if (r > 0 && (Disc->Unbounded || r < Disc->R)) {
        Disc->X = v->X - r;
        Disc->Y = v->Y;
        Disc->R = r;
        Disc->Unbounded = false;
        TouchedSite = site;
        ActiveQueue->MoveDiscEvent(Event, Disc->X - r, Disc->Y, filing);
    } else if (r == kStraightBelow && Disc->Unbounded && TouchedSite == nullptr) {
        TouchedSite = site;
    }
}

// ---- Status ----

namespace {

// The height of r's site at x, worked out once per site and X.
[[gnu::always_inline]] inline double RecordHeight(const TSiteRecord* r, double x) {
    if (r->HeightX != x) {
        r->Height = HeightAt(r->Site, x);
        r->HeightX = x;
    }
    return r->Height;
}

// Whether a lies below b on the sweep line when both lie at one height there.
[[gnu::noinline]] bool IsBelowAtOneHeight(const Element* a, const Element* b) {
    if (IsVertexSite(a) || IsVertexSite(b)) return a->Number < b->Number;
    const auto* ea = static_cast<const Edge*>(a);
    const auto* eb = static_cast<const Edge*>(b);
    const bool sharesStart = eb->StartPoint == ea->StartPoint || eb->StartPoint == ea->EndPoint;
    const Point* far = sharesStart ? eb->EndPoint : eb->StartPoint;
    const bool left = Geometry::Classify(ea->StartPoint, ea->EndPoint, far) == Geometry::Left;
    return Descending(ea) != left;
}

// Whether a lies below b on the sweep line, their heights there being ha and hb.
[[gnu::always_inline]] inline bool IsBelowAt(const Element* a, const Element* b, double ha,
                                             double hb) {
    if (ha < hb) return true;
    if (ha > hb) return false;
    return IsBelowAtOneHeight(a, b);
}

// CompareRecords at sweep position x.
[[gnu::always_inline]] inline int CompareRecordsAt(const TSiteRecord* a, const TSiteRecord* b,
                                                   double x) {
    if (a->Site == b->Site) return 0;
    return IsBelowAt(a->Site, b->Site, RecordHeight(a, x), RecordHeight(b, x)) ? -1 : 1;
}

}  // namespace

bool IsBelow(const Element* a, const Element* b) {
    const double x = ActiveQueue->SweepX;
    return IsBelowAt(a, b, HeightAt(a, x), HeightAt(b, x));
}

int CompareRecords(const TSiteRecord* a, const TSiteRecord* b) {
    return CompareRecordsAt(a, b, ActiveQueue->SweepX);
}

namespace {

void PlaceRecord(void* item, TreeAVL::TKnot* knot) { static_cast<TSiteRecord*>(item)->Knot = knot; }

}  // namespace

TStatus::TStatus(RunWalk walk) : Records(CompareRecordItems), walk_(walk) {
    Records.Placed = PlaceRecord;
}

TStatus::~TStatus() {
    std::vector<TSiteRecord*> records;
    for (auto* k = SIMSET::FirstOf<TreeAVL::TKnot>(&Records.Order); k != nullptr;
         k = SIMSET::SucOf<TreeAVL::TKnot>(k)) {
        records.push_back(RecordOf(k));
    }
    for (TSiteRecord* r : records) delete r;
    for (std::int32_t i = 0; i < spares_; ++i) delete spare_[static_cast<std::size_t>(i)];
}

void TStatus::ReserveSites(std::size_t sites) {
    if (slots_ < sites) GrowIndex(sites - 1);
}

void TStatus::AdoptIndex(std::unique_ptr<TSiteRecord*[]> index, std::size_t slots) {
    if (index == nullptr || slots <= slots_) return;
    std::copy(bySite_.get(), bySite_.get() + slots_, index.get());
    bySite_ = std::move(index);
    slots_ = slots;
}

[[gnu::always_inline]] inline void TStatus::Index(TSiteRecord* r) {
    const std::int32_t n = r->Site->Number;
    if (n < 0) {
        searchMisses_ = true;
        return;
    }
    const auto i = static_cast<std::size_t>(n);
    if (i >= slots_) GrowIndex(i);
    TSiteRecord*& slot = bySite_[i];
    if (slot != nullptr && slot != r) searchMisses_ = true;
    slot = r;
}

void TStatus::GrowIndex(std::size_t i) {
    const std::size_t slots = std::max(i + 1, 2 * slots_);
    std::unique_ptr<TSiteRecord*[]> grown(new TSiteRecord*[slots]());
    std::copy(bySite_.get(), bySite_.get() + slots_, grown.get());
    bySite_ = std::move(grown);
    slots_ = slots;
}

[[gnu::always_inline]] inline void TStatus::Unindex(TSiteRecord* r) {
    TSiteRecord** slot = SlotOf(r->Site->Number);
    if (slot != nullptr && *slot == r) *slot = nullptr;
}

[[gnu::always_inline]] inline TSiteRecord* TStatus::Indexed(Element* site) {
    if (TSiteRecord** slot = SlotOf(site->Number)) {
        TSiteRecord* r = *slot;
        if (r != nullptr && r->Site == site) return r;
    }
    if (!searchMisses_) return nullptr;
    return Searched(site);
}

TSiteRecord* TStatus::Searched(Element* site) {
    TSiteRecord probe(site);
    return RecordOf(Records.Find(&probe));
}

[[gnu::always_inline]] inline TStatus::Around TStatus::Neighbours(const TreeAVL::TKnot* k) const {
    TSiteRecord* below = RecordOf(Records.Prev(k));
    TSiteRecord* above = RecordOf(Records.Next(k));
    return {below, above, below != nullptr ? below->Site : nullptr,
            above != nullptr ? above->Site : nullptr, ActiveQueue->SweepX};
}

// Inline at its callers: an event asks it two to six times.
[[gnu::always_inline]] inline bool TStatus::SortsBetween(const Element* site,
                                                         const TSiteRecord* own, const Around& n) {
    if (inPlace_.Site == site && inPlace_.BelowSite == n.BelowSite &&
        inPlace_.AboveSite == n.AboveSite && inPlace_.SweepX == n.X) {
        return true;
    }
    return SortsBetweenNow(site, own, n);
}

[[gnu::always_inline]] inline bool TStatus::SortsBetweenNow(const Element* site,
                                                            const TSiteRecord* own,
                                                            const Around& n) {
    // CompareRecordsAt(below, own, x) == -1 and CompareRecordsAt(own, above, x) == -1.
    const double h = own != nullptr ? RecordHeight(own, n.X) : HeightAt(site, n.X);
    const bool sorts =
        (n.Below == nullptr ||
         (n.BelowSite != site && IsBelowAt(n.BelowSite, site, RecordHeight(n.Below, n.X), h))) &&
        (n.Above == nullptr ||
         (n.AboveSite != site && IsBelowAt(site, n.AboveSite, h, RecordHeight(n.Above, n.X))));
    if (sorts) inPlace_ = {site, n.BelowSite, n.AboveSite, n.X};
    return sorts;
}

[[gnu::always_inline]] inline bool TStatus::SortsInPlace(const TSiteRecord* r) {
    return SortsBetween(r->Site, r, Neighbours(r->Knot));
}

[[gnu::always_inline]] inline TSiteRecord* TStatus::Lookup(Element* site) {
    TSiteRecord* found = Indexed(site);
    // Crossing contours break the order: a record that no longer sorts between its neighbours
    // counts as missing, as a search for it could miss it, whatever the tree's shape.
    if (found != nullptr && !SortsInPlace(found)) return nullptr;
    return found;
}

TSiteRecord* TStatus::RecordOfSite(Element* site) { return Lookup(site); }

[[gnu::always_inline]] inline TSiteRecord* TStatus::NeedSite(Element* site) {
    TSiteRecord* r = Lookup(site);
    if (r == nullptr) {
        // Once more with the message.
        r = FindSite(site);
        if (r == nullptr) Fail("site not in the status");
    }
    return r;
}

void TStatus::Prefetch(const Element* site) const {
    if (TSiteRecord* const* slot = SlotOf(site->Number)) __builtin_prefetch(slot);
}

namespace {

// CompareRecordItems(item, r) at sweep position x, r's height there being h, inline in the
// searches of the status.
struct CompareWithRecord {
    int operator()(void* item, void* /*r*/) const {
        const auto* a = static_cast<const TSiteRecord*>(item);
        if (a->Site == Record->Site) return 0;
        return IsBelowAt(a->Site, Record->Site, RecordHeight(a, X), Height) ? -1 : 1;
    }
    const TSiteRecord* Record;
    double X;
    double Height;
};

CompareWithRecord ComparingWith(const TSiteRecord* r) {
    const double x = ActiveQueue->SweepX;
    return {r, x, RecordHeight(r, x)};
}

}  // namespace

void TStatus::Insert(TSiteRecord* r) {
    if (!Records.AddBy(r, ComparingWith(r))) {
        delete r;
        Fail("record refused");
    }
    Index(r);
    if (discs_ != 0) Entered(r);
}

void TStatus::Delete(TSiteRecord* r) {
    if (r == nullptr) return;
    // The disc records on either side become neighbours.
    TDiscRecord* below = nullptr;
    TDiscRecord* above = nullptr;
    if (walk_ == RunWalk::Blocks && discs_ > 0 && r->Knot != nullptr && r->Knot->Data == r) {
        below = AsDisc(Neighbour(Records, r, false));
        if (below != nullptr) above = AsDisc(Neighbour(Records, r, true));
    }
    if (discs_ != 0) Leaving(r);
    if (Records.RemoveBy(r, ComparingWith(r)) != r) Fail("record not in the status");
    Unindex(r);
    if (below != nullptr && above != nullptr) Merge(below->Block, above->Block);
}

// Inline at its two callers (the block keeping made it too long for the compiler to inline).
[[gnu::always_inline]] inline bool TStatus::ReplaceInPlace(TSiteRecord* old,
                                                           TSiteRecord* replacement) {
    TreeAVL::TKnot* k = old->Knot;
    if (k == nullptr || k->Data != old) return false;
    if (Indexed(replacement->Site) != nullptr) return false;
    const Around n = Neighbours(k);
    if (!SortsBetween(old->Site, old, n) || !SortsBetween(replacement->Site, replacement, n))
        return false;
    if (discs_ != 0) Leaving(old);
    // What Records.ReplaceAt does, with the two calls of PlaceRecord made here directly.
    k->Data = replacement;
    old->Knot = nullptr;
    replacement->Knot = k;
    Unindex(old);
    Index(replacement);
    if (discs_ != 0) Entered(replacement);
    return true;
}

void TStatus::Replace(TSiteRecord* old, TSiteRecord* replacement) {
    // The old and the new site of an event meet on the sweep line, so the new record mostly
    // sorts exactly where the old one stands.
    if (old != nullptr && ReplaceInPlace(old, replacement)) return;
    try {
        Delete(old);
    } catch (const SweepFailure&) {
        delete replacement;
        throw;
    }
    try {
        Insert(replacement);
    } catch (const SweepFailure&) {
        delete old;
        throw;
    }
}

[[gnu::always_inline]] inline TSiteRecord* TStatus::ReplaceSite(TSiteRecord* old, Element* site) {
    TreeAVL::TKnot* k = old->Knot;
    if (k != nullptr && k->Data == old && Indexed(site) == nullptr) {
        // The tests of ReplaceInPlace.
        const Around n = Neighbours(k);
        if (SortsBetween(old->Site, old, n) && SortsBetween(site, nullptr, n)) {
            Rename(old, site);
            return old;
        }
    }
    TSiteRecord* r = NewRecord(site);
    Replace(old, r);
    Recycle(old);
    return r;
}

[[gnu::always_inline]] inline void TStatus::Rename(TSiteRecord* r, Element* site) {
    if (discs_ != 0) Leaving(r);
    Unindex(r);
    r->SetSite(site);
    Index(r);
    if (discs_ != 0) Entered(r);
}

[[gnu::always_inline]] inline void TStatus::NotifyAround(const Around& n, Element* site) {
    if (TDiscRecord* d = AsDisc(n.Above)) Walk(d, site, true);
    if (TDiscRecord* d = AsDisc(n.Below)) Walk(d, site, false);
}

// The records and the walks change nothing in the tree of records: the neighbours of the knot
// of a's record stay the same through the event while the record stays in it.
void TStatus::Pass(Element* a, Element* vertex, Element* b) {
    TSiteRecord* r = Indexed(a);
    if (r != nullptr) {
        const Around n = Neighbours(r->Knot);
        if (SortsBetween(a, r, n)) {
            // The answers kept are a's, then vertex's: not those asked next.
            if (Indexed(vertex) != nullptr || !SortsBetweenNow(vertex, nullptr, n)) {
                r = ReplaceAndNotify(r, vertex);
            } else {
                Rename(r, vertex);
                NotifyAround(n, vertex);
                if (Indexed(b) == nullptr && SortsBetweenNow(b, nullptr, n)) {
                    Rename(r, b);
                    NotifyAround(n, b);
                    return;
                }
            }
            ReplaceAndNotify(r, b);
            return;
        }
    }
    ReplaceAndNotify(ReplaceAndNotify(NeedSite(a), vertex), b);
}

TSiteRecord* TStatus::ReplaceAndNotify(TSiteRecord* r, Element* site) {
    r = ReplaceSite(r, site);
    NotifyUp(r);
    NotifyDown(r);
    return r;
}

TSiteRecord* TStatus::FindSite(Element* site) {
    TSiteRecord* found = RecordOfSite(site);
    if (found == nullptr) {
        ShowMessage(MessageKind::Information, "Не найден сайт " + std::to_string(site->Number));
    }
    return found;
}

TSiteRecord* TStatus::Above(TSiteRecord* r) {
    const TreeAVL::TKnot* k = r->Knot;
    if (k == nullptr || k->Data != r) Fail("neighbour of a record not in the status");
    return RecordOf(Records.Next(k));
}

TSiteRecord* TStatus::Below(TSiteRecord* r) {
    const TreeAVL::TKnot* k = r->Knot;
    if (k == nullptr || k->Data != r) Fail("neighbour of a record not in the status");
    return RecordOf(Records.Prev(k));
}

// A disc record is no barrier on the sweep line: its vertex lies right of the line, and the
// discs beyond it can reach over it. So a site is offered to the whole run of disc records on
// its side, up to the first record of another site. (Stopping at a disc that ends at or right of
// the line leaves the discs beyond it holding the site; an edge then crosses a disc record's
// height before its disc closes, and the status order breaks.)
//
// A run can be long (a column of holes just closed, the next column not reached yet), and most of
// its discs lie far from the site: a bounded disc that the site's bounding box misses is skipped,
// as Offer would leave it as it is (see SiteBox).

// The bounding box of a site, and whether an offer of it to a disc can be judged by it.
struct SiteBox {
    explicit SiteBox(const Element* site) {
        if (IsVertexSite(site)) {
            const Point* p = CornerOf(site);
            MinX = MaxX = p->X;
            MinY = MaxY = p->Y;
            return;
        }
        const auto* e = static_cast<const Edge*>(site);
        const Point* a = e->StartPoint;
        const Point* b = e->EndPoint;
        MinX = std::min(a->X, b->X);
        MaxX = std::max(a->X, b->X);
        MinY = std::min(a->Y, b->Y);
        MaxY = std::max(a->Y, b->Y);
        // Offer's radius of a slanted edge loses precision as dX shrinks; an edge of traced
        // integer corners has dX = 0 or |dX| >= 1.
        const double dX = MaxX - MinX;
        Judged = dX == 0 || dX >= 1;
    }

    // An offer shrinks a disc only to a disc inside it, touching the site at a point of the site
    // (a vertex, or a point of an edge between its ends): a site whose box stays clear of the
    // disc's box cannot shrink it. The margin covers the rounding of Offer's radius many times
    // over. Unbounded discs (which also take a vertex straight below) are always offered.
    bool Misses(const TDisc* disc) const {
        if (!Judged || disc->Unbounded) return false;
        const double r = disc->R;
        const double m = 1e-3 * r + 1e-6;
        return MaxX < disc->X - r - m || MinX > disc->X + r + m || MaxY < disc->Y - r - m ||
               MinY > disc->Y + r + m;
    }

    double MinX, MaxX, MinY, MaxY;
    bool Judged = true;
};

bool OfferCannotShrink(const Element* site, const TDisc* disc) {
    return SiteBox(site).Misses(disc);
}

// ---- Blocks of disc records ----
//
// Why deferred offers change nothing. A walk files an offer of a vertex site P on a block only
// when P lies on the sweep line (P.X = SweepX), every disc of the block whose
// vertex V has V.X = P.X is certainly left as it is by P (it is touched already, or lies below
// P), and every vertex V of the block lies strictly above or below P. A disc with V.X > P.X that
// P shrinks gets radius r = (dY^2 / dX + dX) / 2 (dX = V.X - P.X, dY = V.Y - P.Y != 0), so its
// event moves to V.X - 2r = P.X - dY^2 / dX < SweepX: no deferred offer can make a disc event
// due at SweepX. The queue gives out the events at SweepX first; before it gives out one left of
// SweepX, TakeNextEvent settles every block. Until then the discs of a block with deferred offers
// are read by nothing: every walk or offer that reaches such a disc record record by record, and
// every change of the block, settles the block first, and the disc events the queue gives out
// meanwhile (at SweepX) are not the block's discs' unless the deferred offers leave them as they
// are. Settling makes the offers in the order they were made, each disc's in the walk's order,
// and every move takes the filing number the walk gave it: the walk took one number and numbers
// its discs in the low bits in walk order (whether it reaches them one by one or files the
// offer on their block), so the filing numbers of the moves are ordered as the moves would have
// been made at once, and the queue breaks ties as it would have.
//
// Stepping over a block changes nothing either: its bounds show, whatever the deferred offers
// have made of its discs (they only shrink discs and touch untouched ones, so the box around the
// bounded discs, the counts of unbounded and untouched discs and the heights and X of the
// vertices still bound them), that the offer leaves every disc as it is.
//
// Two deferred offers of vertices on one vertical line (the sweep line): the disc of V with
// V.X > P.X takes the smaller |V.Y - P.Y| (dX is the same). When the new one is as far as or
// farther than the last one filed from every vertex of the block, it shrinks no disc after that
// one (it is dropped); when it is strictly nearer to every vertex, it shrinks every disc that the
// last one shrank, to a smaller radius, so the last one's moves are all made again (it is
// replaced).
//
// Groups of blocks. A group is kGroupBlocks consecutive blocks of one run, nothing between them,
// with the same bounds over all their discs (its counts are the sums of theirs, its box holds
// theirs: every change of a block's counts or box is made on its group too) and its own
// deferred offers; a walk that meets a group at its end judges it like a block, so the argument
// above holds for it word for word. The offers deferred on a group are newer than those on its
// blocks: a walk reaches a block of a group only after filing the group's offers on the blocks
// (Lower), and every change of a block that reads its discs makes or lowers its group's offers
// first. Lowering files each offer of the group on each block, after the block's own, with the
// filing number of the block's first disc in the offer's walk (the discs of the group before
// it in that walk added), so every disc sees the same offers in the same order with the same
// numbers; a block's vertices lie within its group's bounds, so dropping or replacing an offer
// against the block's last one is what the rule above allows. A record that comes between two
// discs of a group, a disc that joins one of its blocks, and a block that goes or merges break
// the group up (its blocks stay); walks gather groups again.
struct TDiscBlock {
    struct Deferred {
        Element* Site;
        std::uint64_t Filing;
        bool Up;
    };
    TDiscRecord* First = nullptr;  // lowest
    TDiscRecord* Last = nullptr;   // highest
    std::int32_t Count = 0;
    // Bounds of the discs' vertices (they may lie wider than the vertices since gone).
    double MinY = 0, MaxY = 0, MinVX = 0, MaxVX = 0;
    // Unbounded and untouched discs (at least as many as there are).
    std::int32_t Unbounded = 0;
    std::int32_t Untouched = 0;
    // A box around every bounded disc (when Unbounded is 0).
    double BoxMinX = 0, BoxMaxX = 0, BoxMinY = 0, BoxMaxY = 0;
    std::array<Deferred, 8> Offers;
    std::uint32_t Deferrals = 0;
    bool Listed = false;
    // A group: a block of blocks, whose discs are those of its blocks and whose bounds bound
    // theirs (First and Last are discs, Count is exact).
    bool Group = false;
    // The group of a block (nullptr for none, and for a group).
    TDiscBlock* Super = nullptr;

    void Add(const TDiscRecord* d) {
        const Point* v = CornerOf(d->Site);
        if (Count == 0) {
            MinY = MaxY = v->Y;
            MinVX = MaxVX = v->X;
            Unbounded = Untouched = 0;
            BoxMinX = BoxMinY = std::numeric_limits<double>::infinity();
            BoxMaxX = BoxMaxY = -std::numeric_limits<double>::infinity();
        }
        ++Count;
        MinY = std::min(MinY, v->Y);
        MaxY = std::max(MaxY, v->Y);
        MinVX = std::min(MinVX, v->X);
        MaxVX = std::max(MaxVX, v->X);
        Note(d);
    }
    // Offers site to d, keeping the counts and the box.
    void OfferTo(TDiscRecord* d, Element* site, std::uint64_t filing) {
        const bool wasUnbounded = d->Disc->Unbounded;
        const bool wasUntouched = d->Untouched();
        d->Offer(site, filing);
        if (wasUntouched && !d->Untouched()) {
            --Untouched;
            if (Super != nullptr) --Super->Untouched;
        }
        if (wasUnbounded && !d->Disc->Unbounded) {
            --Unbounded;
            Box(d->Disc);
            if (Super != nullptr) {
                --Super->Unbounded;
                Super->Box(d->Disc);
            }
        }
    }
    // No discs and bounds that anything absorbed widens.
    void Clear() {
        Count = Unbounded = Untouched = 0;
        MinY = MinVX = BoxMinX = BoxMinY = std::numeric_limits<double>::infinity();
        MaxY = MaxVX = BoxMaxX = BoxMaxY = -std::numeric_limits<double>::infinity();
    }
    void Box(const TDisc* c) {
        BoxMinX = std::min(BoxMinX, c->X - c->R);
        BoxMaxX = std::max(BoxMaxX, c->X + c->R);
        BoxMinY = std::min(BoxMinY, c->Y - c->R);
        BoxMaxY = std::max(BoxMaxY, c->Y + c->R);
    }
    // Takes in the bounds of the discs of other.
    void Absorb(const TDiscBlock& o) {
        Count += o.Count;
        MinY = std::min(MinY, o.MinY);
        MaxY = std::max(MaxY, o.MaxY);
        MinVX = std::min(MinVX, o.MinVX);
        MaxVX = std::max(MaxVX, o.MaxVX);
        Unbounded += o.Unbounded;
        Untouched += o.Untouched;
        BoxMinX = std::min(BoxMinX, o.BoxMinX);
        BoxMaxX = std::max(BoxMaxX, o.BoxMaxX);
        BoxMinY = std::min(BoxMinY, o.BoxMinY);
        BoxMaxY = std::max(BoxMaxY, o.BoxMaxY);
    }
    // Counts d's disc (once per pass over the block).
    void Note(const TDiscRecord* d) {
        const TDisc* c = d->Disc;
        if (c->Unbounded) {
            ++Unbounded;
            if (d->TouchedSite == nullptr) ++Untouched;
            return;
        }
        Box(c);
    }
};

namespace {

enum class BlockVerdict { Unchanged, Defer, EachDisc };

// Bounds of |V.Y - y| over the vertices of b.
double NearestDY(const TDiscBlock& b, double y) {
    if (y >= b.MinY && y <= b.MaxY) return 0.0;
    return std::min(std::abs(b.MinY - y), std::abs(b.MaxY - y));
}
double FarthestDY(const TDiscBlock& b, double y) {
    return std::max(std::abs(b.MinY - y), std::abs(b.MaxY - y));
}

// What an offer of site (box its SiteBox) does to the discs of b; Defer only when deferring and
// the site is the vertex of the event being handled.
// Inline at its two callers in Walk, as it was at its one.
[[gnu::always_inline]] inline BlockVerdict Judge(const Element* site, const SiteBox& box,
                                                 const TDiscBlock& b, bool defer) {
    // The box filter over the whole block (see SiteBox::Misses, with the block's box as the
    // disc's box).
    if (box.Judged && b.Unbounded == 0) {
        // At least SiteBox's margin for every disc of the block (2 R <= the box's sides).
        const double m = 1e-3 * std::max(b.BoxMaxX - b.BoxMinX, b.BoxMaxY - b.BoxMinY) + 1e-6;
        if (box.MaxX < b.BoxMinX - m || box.MinX > b.BoxMaxX + m || box.MaxY < b.BoxMinY - m ||
            box.MinY > b.BoxMaxY + m) {
            return BlockVerdict::Unchanged;
        }
    }
    if (IsVertexSite(site)) {
        const Point* p = CornerOf(site);
        // Offer leaves a disc with V.X < P.X as it is, and one with V.X = P.X unless it is
        // untouched and V lies above P.
        const bool levelUnchanged = b.Untouched == 0 || b.MaxY <= p->Y;
        if (!levelUnchanged) return BlockVerdict::EachDisc;
        if (b.MaxVX <= p->X) return BlockVerdict::Unchanged;
        if (defer && p->X == ActiveQueue->SweepX && (b.MaxY < p->Y || b.MinY > p->Y)) {
            return BlockVerdict::Defer;
        }
        return BlockVerdict::EachDisc;
    }
    const auto* e = static_cast<const Edge*>(site);
    const Point* a = e->StartPoint;
    const Point* c = e->EndPoint;
    if (a->X == c->X && a->Y != c->Y) {
        // A vertical edge touches a disc only at height V.Y, strictly between its ends.
        const double lo = std::min(a->Y, c->Y);
        const double hi = std::max(a->Y, c->Y);
        if (b.MaxY <= lo || b.MinY >= hi) return BlockVerdict::Unchanged;
    } else if (a->Y == c->Y && a->X != c->X) {
        // A horizontal edge touches the disc of radius |V.Y - Y| at X = V.X - |V.Y - Y|, which
        // must lie strictly between its ends.
        const double lo = std::min(a->X, c->X);
        const double hi = std::max(a->X, c->X);
        const double nearest = NearestDY(b, a->Y);
        const double farthest = FarthestDY(b, a->Y);
        const double m = 1e-9 * (1 + std::abs(lo) + std::abs(hi) + std::abs(b.MaxVX) +
                                 std::abs(b.MinVX) + farthest);
        if (b.MaxVX - nearest < lo - m || b.MinVX - farthest > hi + m) {
            return BlockVerdict::Unchanged;
        }
    }
    return BlockVerdict::EachDisc;
}

// Whether the vertex q is at least as far as p from every vertex height of b (then an offer of q
// after one of p shrinks nothing), and whether strictly nearer than p to every one.
bool NoNearer(const TDiscBlock& b, const Point* p, const Point* q) {
    return std::abs(b.MinY - q->Y) >= std::abs(b.MinY - p->Y) &&
           std::abs(b.MaxY - q->Y) >= std::abs(b.MaxY - p->Y);
}
bool Nearer(const TDiscBlock& b, const Point* p, const Point* q) {
    return std::abs(b.MinY - q->Y) < std::abs(b.MinY - p->Y) &&
           std::abs(b.MaxY - q->Y) < std::abs(b.MaxY - p->Y);
}

// Smaller blocks are offered disc by disc: judging them costs about as much.
constexpr std::int32_t kJudgedBlock = 4;

}  // namespace

TDiscBlock* TStatus::NewBlock() {
    if (!freeBlocks_.empty()) {
        TDiscBlock* b = freeBlocks_.back();
        freeBlocks_.pop_back();
        b->Group = false;
        b->Super = nullptr;
        return b;
    }
    blocks_.push_back(std::make_unique<TDiscBlock>());
    return blocks_.back().get();
}

void TStatus::FreeBlock(TDiscBlock* b) {
    b->First = b->Last = nullptr;
    b->Count = 0;
    b->Deferrals = 0;
    if (!b->Listed) freeBlocks_.push_back(b);
}

void TStatus::Rebuild(TDiscBlock* b) {
    TDiscRecord* d = b->First;
    b->Count = 0;
    for (;;) {
        b->Add(d);
        if (d == b->Last) break;
        d = AsDisc(Neighbour(Records, d, true));
        if (d == nullptr || d->Block != b) Fail("block of disc records broken");
    }
}

void TStatus::Materialize(TDiscBlock* b, const TSiteRecord* gap) {
    // The offers deferred on its group are newer than its own: they go after them.
    if (b->Super != nullptr) {
        if (b->Super->Deferrals != 0) Lower(b->Super, gap);
    } else if (b->Deferrals == 0) {
        return;
    }
    if (b->Deferrals == 0) return;
    if (b->Group) {
        MaterializeGroup(b, gap);
        return;
    }
    for (std::uint32_t k = 0; k < b->Deferrals; ++k) {
        const TDiscBlock::Deferred& o = b->Offers[k];
        const SiteBox box(o.Site);
        TDiscRecord* d = o.Up ? b->First : b->Last;
        for (std::uint64_t i = 0;; ++i) {
            if (!box.Misses(d->Disc)) b->OfferTo(d, o.Site, o.Filing + i);
            if (d == (o.Up ? b->Last : b->First)) break;
            TSiteRecord* next = Neighbour(Records, d, o.Up);
            if (next != nullptr && next == gap) next = Neighbour(Records, next, o.Up);
            d = AsDisc(next);
            if (d == nullptr || d->Block != b) Fail("block of disc records broken");
        }
    }
    b->Deferrals = 0;
}

void TStatus::MaterializeGroup(TDiscBlock* g, const TSiteRecord* gap) {
    const std::uint32_t n = g->Deferrals;
    g->Deferrals = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const TDiscBlock::Deferred& o = g->Offers[k];
        const SiteBox box(o.Site);
        TDiscRecord* d = o.Up ? g->First : g->Last;
        const TDiscRecord* end = o.Up ? g->Last : g->First;
        for (std::uint64_t i = 0;; ++i) {
            TDiscBlock* b = d->Block;
            if (b == nullptr || b->Super != g) Fail("group of blocks broken");
            if (b->Deferrals != 0) Materialize(b, gap);
            if (!box.Misses(d->Disc)) b->OfferTo(d, o.Site, o.Filing + i);
            if (d == end) break;
            TSiteRecord* next = Neighbour(Records, d, o.Up);
            if (next != nullptr && next == gap) next = Neighbour(Records, next, o.Up);
            d = AsDisc(next);
            if (d == nullptr) Fail("group of blocks broken");
        }
    }
}

// Inline in the walk, as it was before groups.
[[gnu::always_inline]] inline bool TStatus::File(TDiscBlock* b, Element* site, bool up,
                                                 std::uint64_t filing) {
    const Point* p = CornerOf(site);
    if (b->Deferrals > 0) {
        const Point* last = CornerOf(b->Offers[b->Deferrals - 1].Site);
        if (NoNearer(*b, last, p)) return true;
        if (Nearer(*b, last, p)) --b->Deferrals;
    }
    if (b->Deferrals == b->Offers.size()) return false;
    b->Offers[b->Deferrals++] = {site, filing, up};
    if (!b->Listed) {
        b->Listed = true;
        deferredBlocks_.push_back(b);
    }
    return true;
}

void TStatus::Lower(TDiscBlock* g, const TSiteRecord* gap) {
    const std::uint32_t n = g->Deferrals;
    if (n == 0) return;
    g->Deferrals = 0;
    // Discs of the group below block c.
    std::int32_t below = 0;
    for (TDiscRecord* d = g->First;;) {
        TDiscBlock* c = d != nullptr ? d->Block : nullptr;
        if (c == nullptr || c->Super != g) Fail("group of blocks broken");
        for (std::uint32_t k = 0; k < n; ++k) {
            const TDiscBlock::Deferred& o = g->Offers[k];
            const std::uint64_t filing =
                o.Filing + static_cast<std::uint64_t>(o.Up ? below : g->Count - below - c->Count);
            if (!File(c, o.Site, o.Up, filing)) {
                Materialize(c, gap);
                File(c, o.Site, o.Up, filing);
            }
        }
        below += c->Count;
        if (c->Last == g->Last) break;
        TSiteRecord* next = Neighbour(Records, c->Last, true);
        if (next != nullptr && next == gap) next = Neighbour(Records, next, true);
        d = AsDisc(next);
    }
}

void TStatus::Loosen(TDiscBlock* b, const TSiteRecord* gap) {
    TDiscBlock* g = b->Super;
    if (g == nullptr) return;
    Lower(g, gap);
    for (TDiscRecord* d = g->First;;) {
        TDiscBlock* c = d != nullptr ? d->Block : nullptr;
        if (c == nullptr || c->Super != g) Fail("group of blocks broken");
        c->Super = nullptr;
        if (c->Last == g->Last) break;
        TSiteRecord* next = Neighbour(Records, c->Last, true);
        if (next != nullptr && next == gap) next = Neighbour(Records, next, true);
        d = AsDisc(next);
    }
    FreeBlock(g);
}

TDiscBlock* TStatus::GatherGroup(TDiscBlock* b, bool up) {
    TDiscBlock* g = NewBlock();
    g->Group = true;
    g->Clear();
    const TDiscBlock* first = b;
    for (std::int32_t i = 0;; ++i) {
        b->Super = g;
        g->Absorb(*b);
        if (i == kGroupBlocks - 1) break;
        const TDiscRecord* next = AsDisc(Neighbour(Records, up ? b->Last : b->First, up));
        if (next == nullptr || next->Block == nullptr || next->Block->Super != nullptr) {
            Fail("row of blocks broken");
        }
        b = next->Block;
    }
    g->First = up ? first->First : b->First;
    g->Last = up ? b->Last : first->Last;
    const TDiscRecord* after = AsDisc(Neighbour(Records, up ? b->Last : b->First, up));
    return after != nullptr ? after->Block : nullptr;
}

void TStatus::Settle(TDiscRecord* d) {
    if (d != nullptr && d->Block != nullptr) Materialize(d->Block);
}

void TStatus::Settle() {
    for (TDiscBlock* b : deferredBlocks_) {
        b->Listed = false;
        if (b->Count == 0) {
            freeBlocks_.push_back(b);
        } else {
            Materialize(b);
        }
    }
    deferredBlocks_.clear();
}

void TStatus::Entered(TSiteRecord* r) {
    // (Called only while there are blocks: without them there is nothing to cut or join, and a
    // new disc record starts in none.)
    TDiscRecord* d = AsDisc(r);
    TDiscRecord* dBelow = AsDisc(Neighbour(Records, r, false));
    // A plain record with no block's disc below it is in no block's way.
    if (d == nullptr && (dBelow == nullptr || dBelow->Block == nullptr)) return;
    TDiscRecord* dAbove = AsDisc(Neighbour(Records, r, true));
    // A record between two discs of one group breaks it up (its blocks stay).
    if (dBelow != nullptr && dAbove != nullptr && dBelow->Block != nullptr &&
        dAbove->Block != nullptr && dBelow->Block->Super != nullptr &&
        dBelow->Block->Super == dAbove->Block->Super) {
        Loosen(dBelow->Block, r);
    }
    if (dBelow != nullptr && dAbove != nullptr && dBelow->Block != nullptr &&
        dBelow->Block == dAbove->Block) {
        // A record between two discs of one block cuts it in two.
        TDiscBlock* b = dBelow->Block;
        Materialize(b, r);
        TDiscBlock* upper = NewBlock();
        upper->First = dAbove;
        upper->Last = b->Last;
        for (TDiscRecord* e = dAbove;; e = AsDisc(Neighbour(Records, e, true))) {
            if (e == nullptr || e->Block != b) Fail("block of disc records broken");
            e->Block = upper;
            if (e == upper->Last) break;
        }
        b->Last = dBelow;
        Rebuild(b);
        Rebuild(upper);
    }
    if (d == nullptr) return;
    // A new disc joins a neighbouring block that has room (settled first: the offers deferred
    // on it are not the new disc's), or stays in none until a walk gathers it (see Walk).
    TDiscBlock* join = nullptr;
    if (dBelow != nullptr && dBelow->Block != nullptr && dBelow->Block->Count < kBlockDiscs) {
        join = dBelow->Block;
    }
    if (dAbove != nullptr && dAbove->Block != nullptr && dAbove->Block->Count < kBlockDiscs &&
        (join == nullptr || dAbove->Block->Count < join->Count)) {
        join = dAbove->Block;
    }
    if (join == nullptr) return;
    ++discs_;
    Loosen(join, d);
    Materialize(join, d);
    d->Block = join;
    if (dBelow != nullptr && join->Last == dBelow) join->Last = d;
    if (dAbove != nullptr && join->First == dAbove) join->First = d;
    join->Add(d);
    // It may join the blocks on either side.
    if (dBelow != nullptr && dAbove != nullptr) Merge(dBelow->Block, dAbove->Block);
}

void TStatus::Gather(TDiscRecord* end, bool up, std::int32_t count) {
    TDiscBlock* b = NewBlock();
    b->Count = 0;
    TDiscRecord* e = end;
    for (std::int32_t i = 0;; ++i) {
        if (e == nullptr || e->Block != nullptr) Fail("block of disc records broken");
        e->Block = b;
        b->Add(e);
        if (i == 0) (up ? b->Last : b->First) = e;
        if (i == count - 1) {
            (up ? b->First : b->Last) = e;
            break;
        }
        e = AsDisc(Neighbour(Records, e, !up));
    }
    discs_ += static_cast<std::size_t>(count);
}

void TStatus::Leaving(TSiteRecord* r) {
    if (walk_ == RunWalk::Plain) return;
    TDiscRecord* d = AsDisc(r);
    if (d == nullptr || d->Block == nullptr) return;
    const TreeAVL::TKnot* k = d->Knot;
    if (k == nullptr || k->Data != d) return;
    TDiscBlock* b = d->Block;
    Materialize(b);
    if (b->Count == 1) Loosen(b);
    d->Block = nullptr;
    --discs_;
    if (b->Count == 1) {
        FreeBlock(b);
        return;
    }
    TDiscBlock* g = b->Super;
    if (b->First == d) b->First = AsDisc(Neighbour(Records, d, true));
    if (b->Last == d) b->Last = AsDisc(Neighbour(Records, d, false));
    if (b->First == nullptr || b->Last == nullptr) Fail("block of disc records broken");
    // The other bounds still hold for the discs left.
    --b->Count;
    if (d->Disc->Unbounded) --b->Unbounded;
    if (d->Untouched()) --b->Untouched;
    if (g != nullptr) {
        if (g->First == d) g->First = b->First;
        if (g->Last == d) g->Last = b->Last;
        --g->Count;
        if (d->Disc->Unbounded) --g->Unbounded;
        if (d->Untouched()) --g->Untouched;
    }
}

void TStatus::Merge(TDiscBlock* lower, TDiscBlock* upper) {
    if (lower == nullptr || upper == nullptr || lower == upper ||
        lower->Count + upper->Count > kBlockDiscs) {
        return;
    }
    Loosen(lower);
    Loosen(upper);
    Materialize(lower);
    Materialize(upper);
    for (TDiscRecord* e = upper->First;; e = AsDisc(Neighbour(Records, e, true))) {
        if (e == nullptr || e->Block != upper) Fail("block of disc records broken");
        e->Block = lower;
        if (e == upper->Last) break;
    }
    lower->Last = upper->Last;
    lower->Absorb(*upper);
    FreeBlock(upper);
}

std::uint64_t TStatus::OfferEach(TDiscBlock* b, TDiscRecord* d, bool up, Element* site,
                                 const SiteBox& box, std::uint64_t filing) {
    Materialize(b);
    const TDiscRecord* end = up ? b->Last : b->First;
    std::uint64_t i = 0;
    for (;; ++i) {
        if (!box.Misses(d->Disc)) b->OfferTo(d, site, filing + i);
        if (d == end) break;
        d = AsDisc(Neighbour(Records, d, up));
        if (d == nullptr || d->Block != b) Fail("block of disc records broken");
    }
    return i + 1;
}

void TStatus::Walk(TDiscRecord* d, Element* site, bool up) {
    const std::uint64_t filing = ActiveQueue->NewFiling();
    std::uint64_t at = 0;
    const SiteBox box(site);
    // Disc records in no block just walked, one after the other (every record, walking plainly).
    std::int32_t loose = 0;
    // Blocks in no group just judged whole, one after the other, from rowStart on: two groups'
    // worth make two groups (a run of fewer blocks is not worth keeping groups on as it is cut
    // and joined).
    TDiscBlock* rowStart = nullptr;
    std::int32_t inRow = 0;
    const bool gather = walk_ == RunWalk::Blocks;
    TDiscRecord* lastLoose = nullptr;
    while (d != nullptr) {
        TDiscBlock* b = d->Block;
        if (b == nullptr) {
            lastLoose = d;
            if (!box.Misses(d->Disc)) d->Offer(site, filing + at);
            ++at;
            inRow = 0;
            // A run that grows long is cut into blocks as it is walked.
            if (++loose == kBlockDiscs && gather) {
                Gather(d, up, kBlockDiscs);
                loose = 0;
            }
            // d is in the status: its knot is its own.
            const TreeAVL::TKnot* k = d->Knot;
            d = AsDisc(RecordOf(up ? Records.Next(k) : Records.Prev(k)));
            continue;
        }
        // A shorter stretch between blocks is one too.
        if (loose >= kLooseStretch && gather) Gather(lastLoose, up, loose);
        loose = 0;
        if (TDiscBlock* g = b->Super) {
            inRow = 0;
            if (d == (up ? g->First : g->Last)) {
                // A group met at its end is judged whole like a block; when that is not enough
                // its blocks are.
                const BlockVerdict verdict = Judge(site, box, *g, defer_);
                if (verdict == BlockVerdict::Unchanged ||
                    (verdict == BlockVerdict::Defer && File(g, site, up, filing + at))) {
                    at += static_cast<std::uint64_t>(g->Count);
                    d = AsDisc(Neighbour(Records, up ? g->Last : g->First, up));
                    continue;
                }
            }
            if (g->Deferrals != 0) Lower(g);
        }
        TDiscRecord* exit = up ? b->Last : b->First;
        bool whole = false;
        if (d != (up ? b->First : b->Last)) {
            // The walk starts inside the block (at a disc record's neighbour).
            at += OfferEach(b, d, up, site, box, filing + at);
        } else if (b->Count < kJudgedBlock) {
            at += OfferEach(b, d, up, site, box, filing + at);
        } else {
            whole = true;
            switch (Judge(site, box, *b, defer_)) {
                case BlockVerdict::Unchanged:
                    break;
                case BlockVerdict::Defer:
                    if (!File(b, site, up, filing + at))
                        OfferEach(b, d, up, site, box, filing + at);
                    break;
                case BlockVerdict::EachDisc:
                    OfferEach(b, d, up, site, box, filing + at);
                    break;
            }
            at += static_cast<std::uint64_t>(b->Count);
        }
        if (whole && gather && b->Super == nullptr) {
            // A long row of whole blocks becomes a group.
            if (inRow++ == 0) rowStart = b;
            if (inRow == 2 * kGroupBlocks) {
                TDiscBlock* second = GatherGroup(rowStart, up);
                if (second == nullptr) Fail("row of blocks broken");
                GatherGroup(second, up);
                inRow = 0;
            }
        } else {
            inRow = 0;
        }
        d = AsDisc(Neighbour(Records, exit, up));
    }
}

void TStatus::NotifyUp(TSiteRecord* r) {
    if (r == nullptr) return;
    if (TDiscRecord* d = AsDisc(Above(r))) Walk(d, r->Site, true);
}

void TStatus::NotifyDown(TSiteRecord* r) {
    if (r == nullptr) return;
    if (TDiscRecord* d = AsDisc(Below(r))) Walk(d, r->Site, false);
}

void TStatus::OfferNow(TDiscRecord* d, Element* site) {
    if (d->Block == nullptr) {
        d->Offer(site);
        return;
    }
    Materialize(d->Block);
    d->Block->OfferTo(d, site, ActiveQueue->NewFiling());
}

void TStatus::OfferAcross(TSiteRecord* a, TSiteRecord* b) {
    if (a == nullptr || b == nullptr) return;
    if (a->IsDiscRecord() && b->IsDiscRecord()) return;
    if (TDiscRecord* d = AsDisc(a)) {
        OfferNow(d, b->Site);
    } else if (TDiscRecord* e = AsDisc(b)) {
        OfferNow(e, a->Site);
    }
}

// ---- Events handling ----

namespace {

void HandleOpen(TStatus* status, TEventPoint* ev) {
    auto* rV = status->NewRecord(ev->Site);
    status->Insert(rV);
    status->NotifyUp(rV);
    status->NotifyDown(rV);
    // The lower edge mostly sorts where the vertex stood.
    TSiteRecord* rA = status->ReplaceSite(rV, ev->EdgeA);
    auto* rB = status->NewRecord(ev->EdgeB);
    status->Insert(rB);
    status->NotifyUp(rB);
    status->NotifyDown(rA);
    status->NotifyDown(rB);
    status->NotifyUp(rA);
}

void HandleClose(TStatus* status, TEventPoint* ev) {
    TSiteRecord* r0 = status->NeedSite(ev->EdgeA);
    TSiteRecord* r1 = OtherEdgeRecord(status, r0, ev->EdgeB);
    status->Delete(r1);
    status->Recycle(r1);
    TSiteRecord* rV = status->ReplaceSite(r0, ev->Site);
    status->NotifyUp(rV);
    status->NotifyDown(rV);
    TSiteRecord* up = status->Above(rV);
    TSiteRecord* down = status->Below(rV);
    status->Delete(rV);
    status->Recycle(rV);
    status->NotifyUp(down);
    status->NotifyDown(up);
}

void HandlePass(TStatus* status, TEventPoint* ev) { status->Pass(ev->EdgeA, ev->Site, ev->EdgeB); }

void HandleHoleClose(TStatus* status, TEventPoint* ev) {
    TSiteRecord* r0 = status->NeedSite(ev->EdgeA);
    TSiteRecord* r1 = OtherEdgeRecord(status, r0, ev->EdgeB);
    if (r1 != nullptr) {
        status->Delete(r1);
        status->Recycle(r1);
    }
    TSiteRecord* rV = status->ReplaceSite(r0, ev->Site);
    status->NotifyUp(rV);
    status->NotifyDown(rV);
    auto* rD = new TDiscRecord(ev->Site);
    TDiscEvent* discEvent = rD->Event;
    try {
        status->Replace(rV, rD);
    } catch (const SweepFailure&) {
        delete discEvent;
        throw;
    }
    status->Recycle(rV);
    ActiveQueue->AddDiscEvent(discEvent);
    TSiteRecord* up = status->Above(rD);
    TSiteRecord* down = status->Below(rD);
    if (up != nullptr) status->OfferNow(rD, up->Site);
    if (down != nullptr) status->OfferNow(rD, down->Site);
}

void HandleDiscClose(TStatus* status, TEventPoint* ev) {
    TDiscRecord* r = AsDisc(status->NeedSite(ev->Site));
    if (r == nullptr) Fail("disc record expected");
    status->Settle(r);
    TContour* hole = r->Site->Contour;
    hole->AdjacentSite = r->TouchedSite;
    if (r->TouchedSite != nullptr) hole->Adjacent = r->TouchedSite->Contour;
    TSiteRecord* up = status->Above(r);
    TSiteRecord* down = status->Below(r);
    status->Delete(r);
    delete r;
    status->OfferAcross(up, down);
}

// Holes that the sweep left without Adjacent (only after a failed event) join the innermost
// outer contour around them, so that every hole has a component.
void AdoptOrphanHoles(Domain* figure) {
    const StructureTD::OuterContours outers(figure->Contours);
    for (auto* h = SIMSET::FirstOf<TContour>(&figure->Contours); h != nullptr;
         h = SIMSET::SucOf<TContour>(h)) {
        if (h->Hole && h->Adjacent == nullptr) h->Adjacent = outers.Around(*h);
    }
}

}  // namespace

bool HandleEvent(TStatus* status, TEventPoint* event) {
    try {
        switch (event->Kind) {
            case EventKind::Open:
                HandleOpen(status, event);
                break;
            case EventKind::Close:
                HandleClose(status, event);
                break;
            case EventKind::Pass:
                HandlePass(status, event);
                break;
            case EventKind::HoleClose:
                HandleHoleClose(status, event);
                break;
            case EventKind::DiscClose:
                HandleDiscClose(status, event);
                break;
        }
    } catch (const SweepFailure&) {
        return false;
    }
    return true;
}

namespace {

// The vertex events run through the contours in the order of the sweep, so each one first reaches
// its sites and their points in memory that nothing touched for long. The sweep asks for them a
// few events ahead: the sites kAhead events ahead, and the points and index entries of the sites
// half as far ahead, whose sites are then at hand.
constexpr std::size_t kAhead = 8;

// The sweep reads a site's kind, number and contour and its points (or corner), the fields from
// Number to the last: a block of the pools need not start a cache line, so the fields may lie in
// the line after the one the object starts in, or across two.
void PrefetchFields(const void* first, const void* last) {
    __builtin_prefetch(first);
    __builtin_prefetch(last);
}

void PrefetchSites(const TEventPoint* e) {
    PrefetchFields(&e->Site->Number, &e->Site->Corner);
    PrefetchFields(&e->EdgeA->Number, &e->EdgeA->EndPoint);
    PrefetchFields(&e->EdgeB->Number, &e->EdgeB->EndPoint);
    __builtin_prefetch(&e->Position->X);
}

void PrefetchPoints(const TEventPoint* e, const TStatus* status) {
    for (const Edge* edge : {e->EdgeA, e->EdgeB}) {
        __builtin_prefetch(&edge->StartPoint->X);
        __builtin_prefetch(&edge->EndPoint->X);
        status->Prefetch(edge);
    }
}

// Prefetches for the vertex events ahead of the sweep: call once per vertex event given out.
void PrefetchAhead(const TPriorLine* queue, const TStatus* status) {
    const std::size_t left = queue->VertexEventsLeft();
    if (2 * kAhead < left) PrefetchSites(queue->VertexEventAt(2 * kAhead));
    if (kAhead < left) PrefetchPoints(queue->VertexEventAt(kAhead), status);
}

}  // namespace

TEventPoint* TakeNextEvent(TPriorLine* queue, TStatus* status) {
    if (status->HasDeferred() && queue->NextX() < queue->SweepX) status->Settle();
    return queue->NextEvent();
}

void BuildSpanTree(Domain* figure, RunWalk walk, const QueueHelpers& helpers) {
    ActiveQueue = new TPriorLine(figure, helpers);
    ActiveStatus = new TStatus(walk);
    ActiveStatus->AdoptIndex(ActiveQueue->TakeSiteIndex(), ActiveQueue->SiteCount());
    // The first events' sites and points.
    for (std::size_t i = 0; i < 2 * kAhead && i < ActiveQueue->VertexEventsLeft(); ++i) {
        PrefetchSites(ActiveQueue->VertexEventAt(i));
    }
    for (std::size_t i = 0; i < kAhead && i < ActiveQueue->VertexEventsLeft(); ++i) {
        PrefetchPoints(ActiveQueue->VertexEventAt(i), ActiveStatus);
    }
    bool failed = false;
    ActiveStatus->DeferOffers(true);
    while (!ActiveQueue->Done()) {
        TEventPoint* ev = nullptr;
        try {
            ev = TakeNextEvent(ActiveQueue, ActiveStatus);
        } catch (const SweepFailure&) {
            failed = true;
            break;
        }
        if (ev->Kind != EventKind::DiscClose) PrefetchAhead(ActiveQueue, ActiveStatus);
        ActiveQueue->SweepX = ev->Position->X;
        if (!HandleEvent(ActiveStatus, ev)) {
            ShowMessage(MessageKind::Information,
                        "Ошибка на сайте " + std::to_string(ev->Site->Number));
            ActiveQueue->Dispose(ev);
            failed = true;
            break;
        }
        ActiveQueue->Dispose(ev);
    }
    delete ActiveStatus;
    ActiveStatus = nullptr;
    delete ActiveQueue;
    ActiveQueue = nullptr;
    LinkContours(figure);
    if (failed) AdoptOrphanHoles(figure);
}

void LinkContours(Domain* figure) {
    for (auto* c = SIMSET::FirstOf<TContour>(&figure->Contours); c != nullptr;) {
        auto* next = SIMSET::SucOf<TContour>(c);
        // A contour never hangs from itself (its disc lies left of all its sites).
        if (c->AdjacentSite != nullptr && c->AdjacentSite->Contour != c) {
            TContour* parent = c->AdjacentSite->Contour;
            c->Adjacent = parent;
            if (parent->sons == nullptr) parent->sons = new SIMSET::Head;
            c->Into(parent->sons);
        }
        c = next;
    }
    for (auto* c = SIMSET::FirstOf<TContour>(&figure->Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        if (c->sons == nullptr) continue;
        while (auto* d = SIMSET::FirstOf<TContour>(c->sons)) {
            d->Adjacent = d->Hole == c->Hole ? c->Adjacent : c;
            d->Into(&figure->Contours);
        }
        delete c->sons;
        c->sons = nullptr;
    }
}

}  // namespace SpanTree
