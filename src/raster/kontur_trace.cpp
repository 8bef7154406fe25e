#include "raster/kontur_trace.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace KonturTrace {

static_assert(std::is_trivially_copyable_v<WalkStep>, "WalkBuffer moves pixels with realloc");

thread_local BitMatrix::TField* CurrentMatrix = nullptr;

PointBMP::PointBMP(std::int32_t x, std::int32_t y) : X(x), Y(y) { UpdateInside(); }

void PointBMP::UpdateInside() {
    Inside = CurrentMatrix != nullptr && CurrentMatrix->IsFigure(X, Y);
}

namespace {

int OrientOf(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by, std::int32_t cx,
             std::int32_t cy) {
    const std::int64_t value = static_cast<std::int64_t>(by - ay) * (cx - ax) -
                               static_cast<std::int64_t>(bx - ax) * (cy - ay);
    return (value > 0) - (value < 0);
}

// The next pixel of the walk from the pair (inner, outer), its Inside read by isFigure: see
// Grip::Advance.
template <typename IsFigure>
void Step(const IsFigure& isFigure, const WalkPixel& inner, const WalkPixel& outer, WalkPixel& q) {
    const std::int32_t dx = outer.X - inner.X;
    const std::int32_t dy = outer.Y - inner.Y;
    if (dx == 0 || dy == 0) {
        q.X = outer.X - dy;
        q.Y = outer.Y + dx;
    } else {
        q.X = inner.X + (dx - dy) / 2;
        q.Y = inner.Y + (dx + dy) / 2;
    }
    q.Inside = isFigure(q.X, q.Y);
    q.Keep = false;
}

// The eight directions of Outer seen from Inner, a quarter of a quarter turn clockwise apart as
// the raster is displayed (rows downward), east first. Even directions are edge-adjacent pairs,
// odd ones diagonal pairs.
//
// Advance's two rules are one in these terms: from direction k the new pixel q is always
// Inner + direction k + 1 (for an edge pair Outer plus the quarter turn of k, that is k + 2; for a
// diagonal pair the fourth pixel of its square). When q is background Outer moves to it and the
// pair's direction becomes k + 1; when q is figure Inner moves to it and the direction from q to
// the unmoved Outer is k - 2 for an edge pair and k - 1 for a diagonal one.
constexpr std::int32_t kDirectionX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int32_t kDirectionY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::uint32_t kAfterFigure[8] = {6, 0, 0, 2, 2, 4, 4, 6};

// Direction of outer seen from inner, or -1 when the two are no neighbours.
int DirectionOf(const WalkPixel& inner, const WalkPixel& outer) {
    for (int k = 0; k < 8; ++k)
        if (outer.X - inner.X == kDirectionX[k] && outer.Y - inner.Y == kDirectionY[k]) return k;
    return -1;
}

// The start pair as the walk begins, the pixel further right first.
void PushStartPair(WalkBuffer& walk, const WalkPixel& inner, const WalkPixel& outer) {
    const WalkStep innerStep = WalkStep::Of(inner.X, inner.Y, inner.Inside);
    const WalkStep outerStep = WalkStep::Of(outer.X, outer.Y, outer.Inside);
    if (outer.X > inner.X) {
        walk.PushBack(outerStep);
        walk.PushBack(innerStep);
    } else {
        walk.PushBack(innerStep);
        walk.PushBack(outerStep);
    }
}

// One step of a walk (the scanner's and the threaded trace's): q (qx, qy), the pixel that the
// pair's next direction reaches from its inner pixel, and whether it is figure; the pair turns
// on q (figure: q becomes its inner pixel) or past it.
[[gnu::always_inline]] inline bool Step(const BitMatrix::TField::Walker& plane,
                                        std::int32_t& innerX, std::int32_t& innerY,
                                        std::uint32_t& k, std::int32_t& qx, std::int32_t& qy) {
    const std::uint32_t made = (k + 1) & 7;
    qx = innerX + kDirectionX[made];
    qy = innerY + kDirectionY[made];
    const bool figure = plane.IsFigure(qx, qy);
    if (figure) {
        innerX = qx;
        innerY = qy;
        k = kAfterFigure[k];
    } else {
        k = made;
    }
    return figure;
}

// The walk of Trace past the start pair already in walk (pair direction `direction`), into the
// flat array: every pixel met is appended and marked visited. Returns the number of pixels whose
// Inside equals that of walk's first one. Each step depends on the previous one only through
// Inner's position and the direction: two table lookups and one bit read.
// Inline at its callers (the scanner's traces and the threaded one), as it was at its one.
// mark(qx, qy, innerX, innerY, k) is told of every pixel appended, with the pair it leaves.
template <typename Mark>
[[gnu::always_inline]] inline std::int32_t WalkOn(const BitMatrix::TField::Walker& plane,
                                                  const WalkPixel& inner0, int direction,
                                                  WalkBuffer& walk, const Mark& mark) {
    const bool side = walk.Data()[0].Inside();
    std::int32_t count = 1;
    std::int32_t innerX = inner0.X;
    std::int32_t innerY = inner0.Y;
    std::uint32_t k = static_cast<std::uint32_t>(direction);
    // Twice the midpoint of the start pair: the walk is closed when the pair is back there.
    const std::int32_t startX = 2 * innerX + kDirectionX[k];
    const std::int32_t startY = 2 * innerY + kDirectionY[k];
    for (;;) {
        std::int32_t qx;
        std::int32_t qy;
        const bool figure = Step(plane, innerX, innerY, k, qx, qy);
        // Back at the start pair: q is a second copy of a start pixel and is not kept.
        if (2 * innerX + kDirectionX[k] == startX && 2 * innerY + kDirectionY[k] == startY) break;
        walk.PushBack(WalkStep::Of(qx, qy, figure));
        mark(qx, qy, innerX, innerY, k);
        count += figure == side ? 1 : 0;
    }
    return count;
}

// WalkOn in parts: the walk's state between them, and the walk continued until it closes
// (true) or walk is full (false, nothing lost: the next call goes on from there).
struct WalkState {
    std::int32_t InnerX = 0;
    std::int32_t InnerY = 0;
    std::uint32_t K = 0;
    std::int32_t StartX = 0;
    std::int32_t StartY = 0;
    // WalkOn's count so far.
    std::int32_t Count = 1;
    bool Side = false;

    // The state of WalkOn's walk from the start pair (first the walk's first pixel).
    WalkState(const WalkStep& first, const WalkPixel& inner0, int direction)
        : InnerX(inner0.X),
          InnerY(inner0.Y),
          K(static_cast<std::uint32_t>(direction)),
          StartX(2 * inner0.X + kDirectionX[direction]),
          StartY(2 * inner0.Y + kDirectionY[direction]),
          Side(first.Inside()) {}
};

template <typename Mark>
[[gnu::always_inline]] inline bool WalkUntilFull(const BitMatrix::TField::Walker& plane,
                                                 WalkState& state, WalkBuffer& walk,
                                                 const Mark& mark) {
    std::int32_t count = state.Count;
    std::int32_t innerX = state.InnerX;
    std::int32_t innerY = state.InnerY;
    std::uint32_t k = state.K;
    bool closed = false;
    while (!walk.Full()) {
        std::int32_t qx;
        std::int32_t qy;
        const bool figure = Step(plane, innerX, innerY, k, qx, qy);
        if (2 * innerX + kDirectionX[k] == state.StartX &&
            2 * innerY + kDirectionY[k] == state.StartY) {
            closed = true;
            break;
        }
        walk.Append(WalkStep::Of(qx, qy, figure));
        mark(qx, qy, innerX, innerY, k);
        count += figure == state.Side ? 1 : 0;
    }
    state.Count = count;
    state.InnerX = innerX;
    state.InnerY = innerY;
    state.K = k;
    return closed;
}

// WalkOn marking every pixel met visited in the plane.
[[gnu::always_inline]] inline std::int32_t WalkOn(const BitMatrix::TField::Walker& plane,
                                                  const WalkPixel& inner0, int direction,
                                                  WalkBuffer& walk) {
    return WalkOn(plane, inner0, direction, walk,
                  [&plane](std::int32_t qx, std::int32_t qy, std::int32_t, std::int32_t,
                           std::uint32_t) { plane.MarkVisited(qx, qy); });
}

// The horizontal pairs of the walks so far, each as (row, position) with position p standing
// for the pair (p - 1, p), 0 <= p <= width: an open-addressed set of 32-bit keys
// y (width + 1) + p, doubled at three quarters load (so that the pairs of a picture whose
// expected count was right, as it is for few and large boundaries, need no doubling).
class PairSet {
  public:
    // Every key of a width x height picture is below kEmpty (so for every picture of at most
    // 2^28 pixels and 65535 a side).
    static bool Holds(std::int32_t width, std::int32_t height) {
        return (std::int64_t{width} + 1) * height < std::int64_t{kEmpty};
    }
    // Room for about `expected` pairs without growing.
    PairSet(std::size_t expected, std::int32_t width)
        : slots_(std::bit_ceil(std::max(2 * expected, kFirstSlots)), kEmpty),
          columns_(static_cast<std::uint32_t>(width) + 1) {}

    void Insert(std::int32_t y, std::int32_t p) {
        const std::uint32_t key = Key(y, p);
        std::size_t at = Home(key);
        while (slots_[at] != kEmpty) {
            if (slots_[at] == key) return;
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at] = key;
        if (4 * ++size_ > 3 * slots_.size()) Grow();
    }
    bool Contains(std::int32_t y, std::int32_t p) const {
        const std::uint32_t key = Key(y, p);
        for (std::size_t at = Home(key); slots_[at] != kEmpty; at = (at + 1) & (slots_.size() - 1))
            if (slots_[at] == key) return true;
        return false;
    }

  private:
    static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
    static constexpr std::size_t kFirstSlots = 1024;
    std::uint32_t Key(std::int32_t y, std::int32_t p) const {
        return static_cast<std::uint32_t>(y) * columns_ + static_cast<std::uint32_t>(p);
    }
    std::size_t Home(std::uint32_t key) const {
        return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> 32) &
               (slots_.size() - 1);
    }
    void Grow() {
        std::vector<std::uint32_t> old(2 * slots_.size(), kEmpty);
        old.swap(slots_);
        for (const std::uint32_t key : old) {
            if (key == kEmpty) continue;
            std::size_t at = Home(key);
            while (slots_[at] != kEmpty) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = key;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::uint32_t columns_;
    std::size_t size_ = 0;
};

// A pixel's position relative to an anchor.
// A WalkStep in 4 bytes, for the rings of the threaded trace of a raster of fewer than
// kColumns columns and kRows rows (its walks reach column -1 .. Width and row -1 .. Height):
// half the memory of a picture-sized boundary's ring, half its first touches of fresh pages.
struct RingStep {
    // 2 X + Inside.
    std::int16_t Column;
    std::int16_t Y;

    static constexpr std::int32_t kColumns = 16000;
    static constexpr std::int32_t kRows = 32000;
    static bool Holds(std::int32_t width, std::int32_t height) {
        return width < kColumns && height < kRows;
    }
    static RingStep Of(std::int32_t x, std::int32_t y, bool inside) {
        return RingStep{static_cast<std::int16_t>(2 * x + (inside ? 1 : 0)),
                        static_cast<std::int16_t>(y)};
    }
    std::int32_t X() const { return Column >> 1; }
    bool Inside() const { return (Column & 1) != 0; }
};

struct Offset {
    std::int32_t X;
    std::int32_t Y;
};

// b.Y * c.X - b.X * c.Y, exact: offsets stay below 2^18 in magnitude.
std::int64_t Cross(const Offset& b, const Offset& c) {
    return static_cast<std::int64_t>(b.Y) * c.X - static_cast<std::int64_t>(b.X) * c.Y;
}

// The first position of stretch s of `stretches` of a ring of n pixels.
inline std::ptrdiff_t StretchStart(std::ptrdiff_t n, std::size_t s, std::size_t stretches) {
    return static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * s / stretches);
}

// The wedge rule's scan, the same for a whole ring and for a window of a walk: from the pixel
// at position i (I, the first inside pixel past the anchor; O the outside one) on, each pixel
// narrows the wedge from the anchor between I and O or leaves it; the answer is the side it
// leaves by, or -1 when position last comes first. step moves candidate to the next position's
// pixel. Orient(anchor, b, c) is the sign of Cross(b - anchor, c - anchor); the offsets of I and
// O are kept while they stay.
template <typename S, typename Step>
[[gnu::always_inline]] inline std::ptrdiff_t NarrowWedge(const S& anchor, std::ptrdiff_t i,
                                                         std::ptrdiff_t o, const S& atO,
                                                         const S* candidate,
                                                         std::ptrdiff_t last, const Step& step) {
    const std::int32_t anchorX = anchor.X();
    const std::int32_t anchorY = anchor.Y;
    Offset towardI{candidate->X() - anchorX, candidate->Y - anchorY};
    Offset towardO{atO.X() - anchorX, atO.Y - anchorY};
    for (std::ptrdiff_t p = i; p < last; ++p, step(candidate)) {
        const Offset c{candidate->X() - anchorX, candidate->Y - anchorY};
        if (!candidate->Inside()) {
            if (Cross(towardI, c) < 0) return i;
            if (Cross(towardO, c) <= 0) {
                o = p;
                towardO = c;
            }
        } else {
            if (Cross(towardO, c) > 0) return o;
            if (Cross(towardI, c) >= 0) {
                i = p;
                towardI = c;
            }
        }
    }
    return -1;
}

// The vertex of the polygon of the ring (ring[0 .. n - 1]) that follows the vertex at position a
// (0 <= a < n; see MarkVertices), as a position beyond a (n or beyond when the search passed F's
// place), or -1 when the wedge stays open for a whole lap: what the wedge rule decides from the
// ring and a alone.
template <typename S>
[[gnu::always_inline]] inline std::ptrdiff_t NextAnchor(const S* ring, std::ptrdiff_t n,
                                                        std::ptrdiff_t a) {
    const S* const data = ring;
    const S* const end = data + n;
    auto at = [data, n](std::ptrdiff_t position) -> const S& {
        if (position >= n) position -= position >= 2 * n ? 2 * n : n;
        return data[position];
    };
    const S& anchor = data[a];
    const std::ptrdiff_t lapEnd = a + n;
    std::ptrdiff_t i = a + 1;
    while (i < lapEnd && !at(i).Inside()) ++i;
    std::ptrdiff_t o = a + 1;
    while (o < lapEnd && at(o).Inside()) ++o;
    if (!anchor.Inside()) {
        while (i + 1 < lapEnd && at(i + 1).Inside()) ++i;
    } else {
        while (o + 1 < lapEnd && !at(o + 1).Inside()) ++o;
    }
    return NarrowWedge(anchor, i, o, at(o), &at(i), lapEnd + n, [data, end](const S*& c) {
        if (++c == end) c = data;
    });
}

// Sets Keep on the vertices of the polygon of the ring (ring[0 .. size - 1]) and appends them to
// vertices, in ring order (every anchor lies beyond the previous one, so the anchors come in that
// order); count as Trace returns it. The same rule as ClosedPath::Simplify, on the flat array.
//
// The ring is walked by unwrapped positions (position p is ring[p mod n]). Every new anchor lies
// ahead of the previous one, so the anchors close the polygon when one of them stands on F's
// coordinates; should an anchor ever pass F's place in the ring without meeting those
// coordinates, or a wedge stay open for a whole lap, the polygon closes there instead of going
// round the ring again. Anchors lie in the first lap and a search never runs past two laps beyond
// its anchor, so every position is below 3n and is reduced by subtraction; the scan itself
// follows a pointer that wraps at the ring's end.
//
// Each anchor follows from the one before by NextAnchor alone (which JoinChains relies on).
template <typename S>
[[gnu::always_inline]] inline void MarkVertices(const S* ring, std::size_t size,
                                                std::int32_t count,
                                                std::vector<WalkPixel>& vertices) {
    if (size == 0) return;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(size);
    const S* const data = ring;
    const S* const end = data + n;
    auto keep = [&vertices](const S& p) {
        vertices.push_back(WalkPixel{p.X(), p.Y, p.Inside(), true});
    };
    const S& first = data[0];

    if (count <= 3) {
        keep(first);
        // Same Inside, so the same X exactly when the same Column.
        for (const S* p = data; p != end; ++p)
            if (p->Inside() == first.Inside() && (p->Column != first.Column || p->Y != first.Y))
                keep(*p);
        return;
    }
    std::ptrdiff_t a = 0;
    for (;;) {
        keep(data[a]);
        const std::ptrdiff_t next = NextAnchor(data, n, a);
        if (next < 0 || next >= n) break;
        a = next;
        if (data[a].X() == first.X() && data[a].Y == first.Y) break;
    }
}

// NextAnchor's answer for the ring of n pixels (kOpenRing while its walk goes on, longer than any
// ring) whose positions base .. end - 1 lie at window[0 ..], base <= a < end, or kNeedMore when
// the search would read position end or beyond. While the walk is open its n is at least end,
// so that a search that stays below end reads no position twice over (no wrap) and every lap
// bound holds: the answer NextAnchor gives once n is known.
constexpr std::ptrdiff_t kOpenRing = std::numeric_limits<std::ptrdiff_t>::max() / 4;
constexpr std::ptrdiff_t kNeedMore = -2;

[[gnu::always_inline]] inline std::ptrdiff_t NextAnchorWithin(const WalkStep* window,
                                                              std::ptrdiff_t base,
                                                              std::ptrdiff_t end, std::ptrdiff_t n,
                                                              std::ptrdiff_t a) {
    auto at = [window, base](std::ptrdiff_t position) -> const WalkStep& {
        return window[position - base];
    };
    const WalkStep& anchor = at(a);
    const std::ptrdiff_t lapEnd = a + n;
    std::ptrdiff_t i = a + 1;
    for (; i < lapEnd; ++i) {
        if (i >= end) return kNeedMore;
        if (at(i).Inside()) break;
    }
    std::ptrdiff_t o = a + 1;
    for (; o < lapEnd; ++o) {
        if (o >= end) return kNeedMore;
        if (!at(o).Inside()) break;
    }
    if (!anchor.Inside()) {
        for (; i + 1 < lapEnd; ++i) {
            if (i + 1 >= end) return kNeedMore;
            if (!at(i + 1).Inside()) break;
        }
    } else {
        for (; o + 1 < lapEnd; ++o) {
            if (o + 1 >= end) return kNeedMore;
            if (at(o + 1).Inside()) break;
        }
    }
    if (i >= end || o >= end) return kNeedMore;
    const std::ptrdiff_t last = std::min(lapEnd + n, end);
    const std::ptrdiff_t next =
        NarrowWedge(anchor, i, o, at(o), &at(i), last, [](const WalkStep*& c) { ++c; });
    return next < 0 && last < lapEnd + n ? kNeedMore : next;
}

// WalkOn then MarkVertices, with the walk held only from the current anchor on (and its first
// head pixels, which the last searches read again after the ring's end): a boundary of any
// length walks through the same few pages of walk, where the whole walk would touch fresh
// memory, a page fault every 512 pixels. The anchors are searched while the walk goes on, each
// by NextAnchorWithin on the pixels walked so far, the walk continued where a search needs
// more; once it has closed, the head is appended after the ring's end, so that the last
// searches read the ring's start there. Should one read beyond the head (a wedge open over more
// than `head` pixels past the ring's start), the walk is done again whole and MarkVertices
// runs on it. The same vertices as WalkOn and MarkVertices; returns the pixels walked, marked
// by mark as WalkOn marks them (twice for a walk done again: marks are idempotent). head and
// window are walk's HeadPixels and WindowPixels (at least 2 head + 2 are held).
template <typename Mark>
std::size_t WalkMarkingVertices(const BitMatrix::TField::Walker& plane, const WalkPixel& inner,
                                const WalkPixel& outer, WalkBuffer& walk, const Mark& mark,
                                std::vector<WalkPixel>& vertices) {
    const int direction = DirectionOf(inner, outer);
    const std::size_t head = walk.HeadPixels;
    const std::size_t window = std::max(walk.WindowPixels, 2 * head + 2);
    walk.Clear();
    walk.Reserve(window);
    PushStartPair(walk, inner, outer);
    const WalkStep first = walk.Data()[0];
    WalkState state(first, inner, direction);
    std::vector<WalkStep>& saved = walk.Head;
    saved.clear();
    bool headSaved = false;
    // Position of walk.Data()[0].
    std::ptrdiff_t base = 0;
    // The current anchor (kept), once the anchors are searched.
    bool anchoring = false;
    bool polygonClosed = false;
    std::ptrdiff_t a = 0;
    auto keep = [&vertices](const WalkStep& p) {
        vertices.push_back(WalkPixel{p.X(), p.Y, p.Inside(), true});
    };
    // The anchors after a whose searches end below end (n the ring's length or kOpenRing);
    // false when one needs more pixels than there are.
    const auto advance = [&](std::ptrdiff_t end, std::ptrdiff_t n) {
        for (;;) {
            const std::ptrdiff_t next = NextAnchorWithin(walk.Data(), base, end, n, a);
            if (next == kNeedMore) return false;
            if (next < 0 || next >= n) {
                polygonClosed = true;
                return true;
            }
            a = next;
            const WalkStep& p = walk.Data()[a - base];
            if (p.X() == first.X() && p.Y == first.Y) {
                polygonClosed = true;
                return true;
            }
            keep(p);
        }
    };
    vertices.clear();
    bool closed = false;
    for (;;) {
        closed = WalkUntilFull(plane, state, walk, mark);
        const std::ptrdiff_t walked = base + static_cast<std::ptrdiff_t>(walk.Size());
        if (!headSaved && (closed || walked >= static_cast<std::ptrdiff_t>(head))) {
            const auto kept =
                static_cast<std::size_t>(walked) < head ? static_cast<std::size_t>(walked) : head;
            saved.assign(walk.Data(), walk.Data() + kept);
            headSaved = true;
        }
        if (closed) break;
        if (!anchoring && state.Count > 3) {
            anchoring = true;
            keep(first);
        }
        if (anchoring && !polygonClosed) advance(walked, kOpenRing);
        // Room: the pixels before the anchor go (all of them once the polygon is closed);
        // the array grows when that frees less than half of it.
        if (anchoring) {
            const std::ptrdiff_t from = polygonClosed ? walked : a;
            const std::size_t drop = static_cast<std::size_t>(from - base);
            if (drop > 0 && headSaved) {
                const std::size_t rest = walk.Size() - drop;
                std::memmove(static_cast<void*>(walk.Data()), walk.Data() + drop,
                             rest * sizeof(WalkStep));
                walk.Resize(rest);
                base = from;
            }
        }
        if (2 * walk.Size() > walk.Capacity()) walk.Reserve(2 * walk.Capacity());
    }
    const std::ptrdiff_t n = base + static_cast<std::ptrdiff_t>(walk.Size());
    if (!anchoring) {
        // Never anchored, so never shortened: the whole walk is in the array.
        MarkVertices(walk.Data(), walk.Size(), state.Count, vertices);
        return static_cast<std::size_t>(n);
    }
    if (polygonClosed) return static_cast<std::size_t>(n);
    // The ring's start again after its end: positions n .. n + head - 1.
    const std::size_t size = walk.Size();
    walk.Resize(size + saved.size());
    std::copy(saved.begin(), saved.end(), walk.Data() + size);
    if (advance(n + static_cast<std::ptrdiff_t>(saved.size()), n))
        return static_cast<std::size_t>(n);
    // A search beyond the head: the whole walk again.
    walk.Clear();
    PushStartPair(walk, inner, outer);
    const std::int32_t count = WalkOn(plane, inner, direction, walk, mark);
    vertices.clear();
    MarkVertices(walk.Data(), walk.Size(), count, vertices);
    return walk.Size();
}

// The anchors NextAnchor gives on a ring from the first position of one of its stretches on:
// that position first, up to and with the first one that lies in a later stretch, beyond the
// ring or is -1. Whether that first position is a vertex of the polygon or not, the polygon's
// chain of vertices meets this chain soon after entering the stretch (both follow the figure's
// corners), and from there on the two are one.
struct AnchorChain {
    // Increasing but for the last. Every position but the last is one of MarkVertices's
    // vertices, the ring's pixel there (read from the ring when the chains are joined).
    std::vector<std::ptrdiff_t> Positions;

    // The chain of stretch s of `stretches` of the ring (n pixels).
    template <typename S>
    void Make(const S* ring, std::ptrdiff_t n, std::size_t s, std::size_t stretches) {
        const std::ptrdiff_t last = StretchStart(n, s + 1, stretches);
        std::ptrdiff_t a = StretchStart(n, s, stretches);
        Positions.clear();
        while (a >= 0 && a < last) {
            Positions.push_back(a);
            a = NextAnchor(ring, n, a);
        }
        Positions.push_back(a);
    }
};

// MarkVertices on a ring of count > 3 (size pixels) from the chains of its stretches: the
// same vertices. MarkVertices's anchors are 0, NextAnchor(0), ..., each checked against the
// first pixel's coordinates before it is kept, 0 excepted. Where its anchor a is a position of
// the chain of a's stretch, its next anchors are the chain's next positions, and the vertices
// up to the chain's last position (or to where the polygon closes) are the chain's;
// elsewhere (before the two chains meet) the next anchor is searched here.
template <typename S>
void JoinChains(const S* ring, std::size_t size, const std::vector<AnchorChain>& chains,
                std::vector<WalkPixel>& vertices) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(size);
    const S& first = ring[0];
    const std::size_t stretches = chains.size();
    // Room for every vertex of the chains, more than the polygon's.
    std::size_t most = vertices.size();
    for (const AnchorChain& chain : chains) most += chain.Positions.size() - 1;
    vertices.reserve(most);
    std::size_t s = 0;
    std::ptrdiff_t a = 0;
    for (;;) {
        while (s + 1 < stretches && a >= StretchStart(n, s + 1, stretches)) ++s;
        const AnchorChain& chain = chains[s];
        const std::size_t last = chain.Positions.size() - 1;
        const auto known = chain.Positions.begin() + static_cast<std::ptrdiff_t>(last);
        const auto at = std::lower_bound(chain.Positions.begin(), known, a);
        std::ptrdiff_t next = -1;
        if (at != known && *at == a) {
            const auto e = at - chain.Positions.begin();
            // a itself was checked on becoming the anchor; the polygon closes at the first of the
            // chain's later positions on the first pixel's coordinates (the walk can pass a
            // pixel more than once, so one before e says nothing about those after it).
            auto end = static_cast<std::ptrdiff_t>(last);
            for (auto k = e + 1; k < end; ++k) {
                const S& v = ring[chain.Positions[static_cast<std::size_t>(k)]];
                if (v.X() == first.X() && v.Y == first.Y) end = k;
            }
            const bool closes = end < static_cast<std::ptrdiff_t>(last);
            for (auto k = e; k < end; ++k) {
                const S& p = ring[chain.Positions[static_cast<std::size_t>(k)]];
                vertices.push_back(WalkPixel{p.X(), p.Y, p.Inside(), true});
            }
            if (closes) return;
            next = chain.Positions[last];
        } else {
            const S& p = ring[a];
            vertices.push_back(WalkPixel{p.X(), p.Y, p.Inside(), true});
            next = NextAnchor(ring, n, a);
        }
        if (next < 0 || next >= n) return;
        a = next;
        if (ring[a].X() == first.X() && ring[a].Y == first.Y) return;
    }
}

// The sum of ClosedPath::ComputeArea over flat vertices (0 for none).
[[gnu::always_inline]] inline double FanSum(const std::vector<WalkPixel>& vertices) {
    double sum = 0.0;
    if (vertices.empty()) return sum;
    const WalkPixel& last = vertices.back();
    const WalkPixel* q = &vertices.front();
    for (std::size_t k = 0; k + 1 < vertices.size(); ++k) {
        const WalkPixel& p = vertices[k];
        sum += static_cast<double>(q->X - p.X) * (last.Y - p.Y) -
               static_cast<double>(q->Y - p.Y) * (last.X - p.X);
        q = &p;
    }
    return sum;
}

PointBMP* MakePixel(const WalkPixel& w) {
    auto* p = new PointBMP();
    p->X = w.X;
    p->Y = w.Y;
    p->Inside = w.Inside;
    p->Keep = w.Keep;
    return p;
}

}  // namespace

WalkBuffer::~WalkBuffer() { std::free(data_); }

void WalkBuffer::Grow() {
    const std::size_t size = Size();
    const std::size_t capacity = size < 256 ? 256 : 2 * size;
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(WalkStep))
        throw std::bad_alloc();
    // WalkStep is trivially copyable, so realloc may move the pixels.
    void* grown = std::realloc(data_, capacity * sizeof(WalkStep));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<WalkStep*>(grown);
    end_ = data_ + size;
    limit_ = data_ + capacity;
}

void WalkBuffer::Reserve(std::size_t count) {
    if (count <= static_cast<std::size_t>(limit_ - data_)) return;
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(WalkStep)) throw std::bad_alloc();
    const std::size_t size = Size();
    void* grown = std::realloc(data_, count * sizeof(WalkStep));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<WalkStep*>(grown);
    end_ = data_ + size;
    limit_ = data_ + count;
}

PointBMP* Grip::Advance() {
    const WalkPixel inner{Inner->X, Inner->Y, Inner->Inside, false};
    const WalkPixel outer{Outer->X, Outer->Y, Outer->Inside, false};
    WalkPixel w;
    Step(
        [](std::int32_t x, std::int32_t y) {
            return CurrentMatrix != nullptr && CurrentMatrix->IsFigure(x, y);
        },
        inner, outer, w);
    PointBMP* q = MakePixel(w);
    if (q->Inside == Outer->Inside) {
        Outer = q;
    } else {
        Inner = q;
    }
    return q;
}

int Orient(const PointBMP& a, const PointBMP& b, const PointBMP& c) {
    return OrientOf(a.X, a.Y, b.X, b.Y, c.X, c.Y);
}

bool IsOutside(const PointBMP& p) { return !p.Inside; }

namespace {

thread_local const ThreadedTracing* InnermostTracing = nullptr;

}  // namespace

ThreadedTracing::ThreadedTracing(int threads, JobRunner run, std::size_t largeCycle, bool byWork)
    : Threads(threads),
      Run(std::move(run)),
      LargeCycle(largeCycle),
      ByWork(byWork),
      outer_(InnermostTracing) {
    InnermostTracing = this;
}

int ThreadedTracing::WorthyThreads(const BitMatrix::TField& matrix, int threads,
                                   std::int64_t& sampledEdges) {
    if (threads <= 1) return 1;
    const std::int64_t words = std::int64_t{matrix.WordsPerRow} * matrix.Height;
    const std::int64_t most = std::int64_t{threads} * kNanosecondsPerThread;
    std::int64_t work = words * kNanosecondsPerWord;
    // The sampled rows only when the words alone do not fill every thread.
    if (work < most) {
        if (sampledEdges < 0) sampledEdges = matrix.SampledBoundaryEdges(kSampledRows);
        work += sampledEdges * kNanosecondsPerEdge;
    }
    if (work < kLeastThreadedWork) return 1;
    return static_cast<int>(std::clamp<std::int64_t>(work / kNanosecondsPerThread, 1, threads));
}

ThreadedTracing::~ThreadedTracing() { InnermostTracing = outer_; }

const ThreadedTracing* ThreadedTracing::Current() { return InnermostTracing; }

ClosedPath::~ClosedPath() { SIMSET::DestroyElements(&Pixels); }

std::int32_t ClosedPath::Trace(Grip& grip) {
    PointBMP* outer = grip.Outer;
    PointBMP* inner = grip.Inner;
    outer->Into(&Pixels);
    if (outer->X > inner->X) {
        inner->Into(&Pixels);
    } else {
        inner->Precede(outer);
    }
    const bool side = FirstPoint()->Inside;
    std::int32_t count = 1;
    const std::int32_t startX = outer->X + inner->X;
    const std::int32_t startY = outer->Y + inner->Y;
    for (;;) {
        PointBMP* q = grip.Advance();
        if (grip.Outer->X + grip.Inner->X == startX && grip.Outer->Y + grip.Inner->Y == startY) {
            (grip.Outer == q ? grip.Outer : grip.Inner) = nullptr;
            delete q;
            return count;
        }
        q->Into(&Pixels);
        if (CurrentMatrix != nullptr) CurrentMatrix->MarkVisited(q->X, q->Y);
        if (q->Inside == side) ++count;
    }
}

// The pixels form a ring. From an anchor A the wedge of directions that still pass between the
// figure pixels and the background pixels met since A is bounded by I (figure side) and O
// (background side). A background pixel beyond I makes I the next vertex; a figure pixel beyond O
// makes O the next vertex. So figure pixels become vertices at the figure's convex corners and
// background pixels at its concave ones.
//
// Here the rule runs pixel by pixel along the list, the ring's successor taken cyclically.
// Positions count the steps from the first pixel F, so that the guards of MarkVertices apply
// alike: the polygon closes when an anchor passes F's place or a wedge stays open for a whole lap.
std::int32_t ClosedPath::Simplify(std::int32_t count) {
    PointBMP* const first = FirstPoint();
    if (first == nullptr) return 0;
    const auto successor = [](const PointBMP* p) { return SIMSET::CyclicSucOf<PointBMP>(p); };
    if (count <= 3) {
        first->Keep = true;
        for (PointBMP* p = first; p != nullptr; p = SIMSET::SucOf<PointBMP>(p))
            if (p->Inside == first->Inside && (p->X != first->X || p->Y != first->Y))
                p->Keep = true;
    } else {
        const std::ptrdiff_t n = Pixels.Cardinal();
        PointBMP* anchor = first;
        std::ptrdiff_t a = 0;
        for (;;) {
            anchor->Keep = true;
            const std::ptrdiff_t lapEnd = a + n;
            PointBMP* inner = successor(anchor);
            std::ptrdiff_t i = a + 1;
            for (; i < lapEnd && IsOutside(*inner); ++i) inner = successor(inner);
            PointBMP* outer = successor(anchor);
            std::ptrdiff_t o = a + 1;
            for (; o < lapEnd && !IsOutside(*outer); ++o) outer = successor(outer);
            if (IsOutside(*anchor)) {
                for (; i + 1 < lapEnd && !IsOutside(*successor(inner)); ++i)
                    inner = successor(inner);
            } else {
                for (; o + 1 < lapEnd && IsOutside(*successor(outer)); ++o)
                    outer = successor(outer);
            }
            PointBMP* next = nullptr;
            std::ptrdiff_t nextPosition = -1;
            PointBMP* p = inner;
            for (std::ptrdiff_t position = i; position < lapEnd + n && next == nullptr;
                 ++position, p = successor(p)) {
                if (IsOutside(*p)) {
                    if (Orient(*anchor, *inner, *p) < 0) {
                        next = inner;
                        nextPosition = i;
                    } else if (Orient(*anchor, *outer, *p) <= 0) {
                        outer = p;
                        o = position;
                    }
                } else {
                    if (Orient(*anchor, *outer, *p) > 0) {
                        next = outer;
                        nextPosition = o;
                    } else if (Orient(*anchor, *inner, *p) >= 0) {
                        inner = p;
                        i = position;
                    }
                }
            }
            if (next == nullptr || nextPosition >= n) break;
            anchor = next;
            a = nextPosition;
            if (anchor->X == first->X && anchor->Y == first->Y) break;
        }
    }
    std::int32_t kept = 0;
    for (PointBMP* p = first; p != nullptr;) {
        PointBMP* next = SIMSET::SucOf<PointBMP>(p);
        if (p->Keep) {
            ++kept;
        } else {
            delete p;
        }
        p = next;
    }
    return kept;
}

std::int32_t ClosedPath::TraceSimplified(Grip& grip, WalkBuffer& walk) {
    const WalkPixel inner{grip.Inner->X, grip.Inner->Y, grip.Inner->Inside, false};
    const WalkPixel outer{grip.Outer->X, grip.Outer->Y, grip.Outer->Inside, false};
    const int direction = DirectionOf(inner, outer);
    walk.Clear();
    std::vector<WalkPixel>& corners = walk.Corners;
    corners.clear();
    if (CurrentMatrix == nullptr || direction < 0) {
        // No matrix, or a start pair of a scan with a longer step: the walk pixel by pixel.
        const std::int32_t count = Trace(grip);
        // The grip's pixels are in the list now.
        grip.Inner = nullptr;
        grip.Outer = nullptr;
        for (PointBMP* p = FirstPoint(); p != nullptr; p = FirstPoint()) {
            walk.PushBack(WalkStep::Of(p->X, p->Y, p->Inside));
            delete p;
        }
        MarkVertices(walk.Data(), walk.Size(), count, corners);
        Walked = static_cast<std::int64_t>(walk.Size());
    } else {
        const BitMatrix::TField::Walker plane(*CurrentMatrix);
        Walked = static_cast<std::int64_t>(WalkMarkingVertices(
            plane, inner, outer, walk,
            [&plane](std::int32_t qx, std::int32_t qy, std::int32_t, std::int32_t,
                     std::uint32_t) { plane.MarkVisited(qx, qy); },
            corners));
    }
    delete grip.Inner;
    delete grip.Outer;
    grip.Inner = nullptr;
    grip.Outer = nullptr;
    // Exactly as many as there are vertices.
    Vertices.assign(corners.begin(), corners.end());
    return static_cast<std::int32_t>(Vertices.size());
}

void ClosedPath::FlipRows(std::int32_t height) {
    for (PointBMP* p = FirstPoint(); p != nullptr; p = SIMSET::SucOf<PointBMP>(p))
        p->Y = height - 1 - p->Y;
    for (WalkPixel& v : Vertices) v.Y = height - 1 - v.Y;
}

// The fan of triangles from the last vertex L: with Q the predecessor of P (Q = F for P = F),
// the sum over P from F up to L of (Q.X - P.X) (L.Y - P.Y) - (Q.Y - P.Y) (L.X - P.X).
void ClosedPath::ComputeArea() {
    double sum = 0.0;
    if (const PointBMP* first = FirstPoint()) {
        const PointBMP* last = SIMSET::LastOf<PointBMP>(&Pixels);
        const PointBMP* q = first;
        for (const PointBMP* p = first; p != last; p = SIMSET::SucOf<PointBMP>(p)) {
            sum += static_cast<double>(q->X - p->X) * (last->Y - p->Y) -
                   static_cast<double>(q->Y - p->Y) * (last->X - p->X);
            q = p;
        }
    } else {
        sum = FanSum(Vertices);
    }
    Area = sum < 0.0 ? -sum / 2.0 : sum / 2.0;
}

PointBMP* ClosedPath::FirstPoint() const { return SIMSET::FirstOf<PointBMP>(&Pixels); }

BinaryImage::BinaryImage(BitMatrix::TField* matrix, double holeThreshold) : Matrix(matrix) {
    CurrentMatrix = Matrix;
    Matrix->ResetScan();
    TraceAll(holeThreshold);
}

BinaryImage::~BinaryImage() {
    Clear();
    // The matrix usually dies right after the image; leave no pointer to it behind.
    if (CurrentMatrix == Matrix) CurrentMatrix = nullptr;
}

void BinaryImage::TraceAll(double holeThreshold) {
    const ThreadedTracing* threading = ThreadedTracing::Current();
    // The boundary edges on sampled rows, counted once for both decisions (-1: not yet).
    std::int64_t edges = -1;
    if (threading != nullptr && threading->Threads >= ThreadedTracing::kFewestThreads &&
        threading->Run && !Matrix->ScanStarted() && Matrix->Width > 0 && Matrix->Height > 0) {
        const int threads = threading->ByWork
                                ? ThreadedTracing::WorthyThreads(*Matrix, threading->Threads,
                                                                 edges)
                                : threading->Threads;
        if (threads >= ThreadedTracing::kFewestThreads) {
            TraceAllThreaded(holeThreshold, threads, threading->Run, threading->LargeCycle,
                             threading->ByWork);
            return;
        }
    }
    CurrentMatrix = Matrix;
    if (Matrix->Width > 0 && Matrix->Height > 0 && !Matrix->ScanStarted()) {
        if (edges < 0) edges = Matrix->SampledBoundaryEdges(ThreadedTracing::kSampledRows);
        if (2 * edges <= std::int64_t{Matrix->WordsPerRow} * Matrix->Height) {
            // About one horizontal pair for every two edges.
            TraceAllSparse(holeThreshold, static_cast<std::size_t>(edges / 2));
            return;
        }
    }
    TraceAllByPlane(holeThreshold);
}

void BinaryImage::TraceAllByPlane(double holeThreshold) {
    CurrentMatrix = Matrix;
    Grip grip;
    // One array for every walk: the pixels of a boundary are held only until it is simplified.
    WalkBuffer walk;
    walk.WindowPixels = WindowPixels;
    walk.HeadPixels = HeadPixels;
    while (FindStart(1, grip)) {
        auto* path = new ClosedPath;
        path->IsHole = grip.Inner->X < grip.Outer->X;
        path->TraceSimplified(grip, walk);
        WalkedPixels += path->Walked;
        path->FlipRows(Matrix->Height);
        path->Into(&Paths);
        path->ComputeArea();
        if (!(path->Area >= holeThreshold)) delete path;
    }
}

// The scanner's trace with the walked pairs in a PairSet instead of the visited plane: the same
// starts, so the same paths in the same order. A horizontal pair of differing pixels is a state
// of exactly one cycle of walks (see the comment before PairAt below); when the scanner reaches
// it, either it is the first such pair of its cycle in scan order, and the scanner's trace
// starts there (its figure pixel, of a group not walked around yet, is not visited), or the
// cycle was walked from an earlier pair, which both traces skip: a walk passes every pair of
// its cycle, so the plane has both pixels of it marked and the set holds the pair.
void BinaryImage::TraceAllSparse(double holeThreshold, std::size_t expectedPairs) {
    BitMatrix::TField& matrix = *Matrix;
    if (!PairSet::Holds(matrix.Width, matrix.Height)) {
        TraceAllByPlane(holeThreshold);
        return;
    }
    matrix.EndScan();
    const BitMatrix::TField::Walker plane(matrix);
    const std::int32_t height = matrix.Height;
    const std::int32_t width = matrix.Width;
    PairSet walked(expectedPairs, width);
    const auto mark = [&walked](std::int32_t, std::int32_t, std::int32_t innerX,
                                std::int32_t innerY, std::uint32_t k) {
        // Outer east of Inner: the pair (Inner, Inner + 1); west: (Inner - 1, Inner).
        if ((k & 3) == 0) walked.Insert(innerY, k == 0 ? innerX + 1 : innerX);
    };
    WalkBuffer walk;
    walk.WindowPixels = WindowPixels;
    walk.HeadPixels = HeadPixels;
    for (std::int32_t y = 0; y < height; ++y) {
        matrix.ForEachChange(y, [&](std::int32_t x) {
            if (walked.Contains(y, x)) return;
            // FindStart's pair and TraceSimplified's walk from it.
            const bool figureRight = plane.IsFigure(x, y);
            const WalkPixel inner{figureRight ? x : x - 1, y, true, false};
            const WalkPixel outer{figureRight ? x - 1 : x, y, false, false};
            auto* path = new ClosedPath;
            path->IsHole = !figureRight;
            std::vector<WalkPixel>& corners = walk.Corners;
            path->Walked = static_cast<std::int64_t>(
                WalkMarkingVertices(plane, inner, outer, walk, mark, corners));
            path->Vertices.assign(corners.begin(), corners.end());
            WalkedPixels += path->Walked;
            path->FlipRows(height);
            path->Into(&Paths);
            path->ComputeArea();
            if (!(path->Area >= holeThreshold)) delete path;
        });
    }
    matrix.EndScan();
}

bool BinaryImage::FindStart(std::int32_t step, Grip& grip) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (!Matrix->NextTransition(x, y, step)) return false;
    auto* a = new PointBMP(x, y);
    auto* b = new PointBMP(x - step, y);
    if (a->Inside) {
        grip.Inner = a;
        grip.Outer = b;
    } else {
        grip.Inner = b;
        grip.Outer = a;
    }
    Matrix->MarkVisited(a->X, a->Y);
    Matrix->MarkVisited(b->X, b->Y);
    return true;
}

// Which pairs start a walk, without the visited plane.
//
// The walk's state, the pair (Inner, Outer), moves Inner to an 8-neighbour that is figure and
// Outer to a 4-neighbour that is background, and the step can be undone (from the new pair and
// its direction the old one follows), so the states fall apart into disjoint cycles, each
// walking the border between one 8-connected group of figure pixels F and one 4-connected
// group of background pixels G (the outside of the raster counting as background, all of it
// one group with the background pixels it touches). Between a given F and G there is one such
// border, one cycle: the border of two adjacent groups is one closed curve. A walk marks
// visited exactly the pixels of its cycle's pairs, and the scanner stops at a horizontal pair
// (x - 1, y), (x, y) of differing pixels unless both are visited.
//
// Claim: the scanner starts every cycle at its first horizontal pair in scan order, and at no
// other pair. Let f0 be the first pixel of F in raster order. Its left, upper-left, upper and
// upper-right neighbours come before it, so none is figure (an 8-neighbour in F); the first
// three are 4-connected background: one group G_out(F). Every pair of a cycle of F holds a
// pixel of F, so the pair (f0 - 1, f0) is the first horizontal pair of the cycle (F, G_out(F)),
// and when the scanner reaches it no walk of F has run, none has visited f0: it starts there.
// For a group G that does not touch the outside, let g0 be its first pixel: its left and upper
// neighbours are figure (a background one would be in G and earlier), diagonal neighbours, so
// in one group F'; (g0 - 1, g0) is a pair of the cycle (F', G) and the first horizontal pair of
// every cycle of G, and no walk of G has run when the scanner reaches it: it starts there.
// A group F that touches G other than F' lies inside the border (F', G), so G_out(F) = G and
// the cycle (F, G) was started at f0. Every cycle is thus (F, G_out(F)) or (F', G) and is
// started at its first horizontal pair; a later pair of it has both pixels visited by then.
//
// So the starts can be told apart without any walk: a start is a pair that is the first of its
// cycle, and every such pair passes the local test of a candidate, with e the last column of
// the run of pixels like (x, y) that starts at x:
//   figure on the right, (x, y) figure, (x - 1, y) background and no figure pixel in row y - 1
//   from column x - 1 to e + 1 (it would be an 8-neighbour of the run, in F and before f0), or
//   figure on the left, (x, y) background, (x - 1, y) figure and row y - 1 figure from column x
//   to e (a background pixel there would be in G and before g0).
// A candidate that is no start (the top of the right arm of a U, say) lies on a cycle with an
// earlier one. The walk from each candidate stops at the next candidate of its cycle: the
// pieces cover every cycle once, the earliest candidate of a cycle is its start, and the walk
// from a start is its pieces in cycle order, the last pixel of the last one left out (the one
// that closes the walk). The pieces are walked in parallel for their lengths and ends; then
// every cycle is walked from its start (a large one piece by piece, in parallel, into its
// place) and simplified, in parallel, each exactly as TraceSimplified would from that start.
namespace {

// The pair (X - 1, Y), (X, Y).
struct PairAt {
    std::int32_t X;
    std::int32_t Y;
};

bool ScanOrder(const PairAt& a, const PairAt& b) { return a.Y < b.Y || (a.Y == b.Y && a.X < b.X); }

// The walk from one candidate to the next one of its cycle: the pixels met, the one completing
// the next candidate's pair last.
struct Piece {
    std::size_t Length = 0;
    // Pixels of the piece that are figure pixels.
    std::size_t Figures = 0;
    // Index of the candidate reached.
    std::size_t Next = 0;
};

// Sets, for every run of set bits of `run` in a row (runs[k] word k, pixel 64k in its most
// significant bit) that holds a set bit of `bad` (a subset of run), the bit of the pixel left of
// the run, in marks. Adding bad to run carries out of exactly those runs, into the clear bit to
// their left and no further: a run of L bits from bit a holds 2^a (2^L - 1), and adding a part of
// it that is not zero gives at least 2^(a + L) and less than 2^(a + L + 1). The words are added
// from the right end of the row, the carry moving one word left.
// Returns the carry out of the row's first word: the mark of the pixel left of column 0.
std::uint64_t MarkRunsHolding(const std::uint64_t* run, const std::uint64_t* bad,
                              std::int32_t words, std::uint64_t* marks) {
    std::uint64_t carry = 0;
    for (std::int32_t k = words - 1; k >= 0; --k) {
        const std::uint64_t partial = run[k] + bad[k];
        const std::uint64_t sum = partial + carry;
        const std::uint64_t out = (partial < run[k] || sum < partial) ? 1 : 0;
        marks[k] = sum & ~run[k];
        carry = out;
    }
    return carry;
}

// Candidates of rows first .. last - 1: their bits set in plane (pair position x of row y is
// bit 63 - x mod 64 of word y * wordsPerRow + x div 64) and appended in scan order to out.
// The tests of the comment above, on whole runs: a figure run that holds a pixel with a figure
// pixel among its three upper neighbours, and a background run that holds a pixel with a
// background pixel above it, start no candidate.
void FindCandidates(const BitMatrix::TField& matrix, std::int32_t first, std::int32_t last,
                    std::uint64_t* plane, std::vector<PairAt>& out) {
    const std::int32_t words = matrix.WordsPerRow;
    const std::size_t size = static_cast<std::size_t>(words);
    std::vector<std::uint64_t> row(size), above(size), touched(size), open(size), figureMarks(size),
        backgroundMarks(size), background(size);
    if (first > 0)
        for (std::int32_t k = 0; k < words; ++k) above[k] = matrix.FigureBits(first - 1, k);
    for (std::int32_t y = first; y < last; ++y) {
        for (std::int32_t k = 0; k < words; ++k) row[k] = matrix.FigureBits(y, k);
        for (std::int32_t k = 0; k < words; ++k) {
            const std::uint64_t up = above[k];
            const std::uint64_t upLeft = (up >> 1) | (k > 0 ? above[k - 1] << 63 : 0);
            const std::uint64_t upRight = (up << 1) | (k + 1 < words ? above[k + 1] >> 63 : 0);
            // Figure pixels with a figure pixel among the three above them; background pixels
            // with a background pixel above them (columns Width and beyond are background).
            touched[k] = row[k] & (upLeft | up | upRight);
            background[k] = ~row[k];
            open[k] = ~row[k] & ~up;
        }
        // The background run through column Width and beyond holds open pixels: it is marked.
        std::uint64_t previousFigureMark =
            MarkRunsHolding(row.data(), touched.data(), words, figureMarks.data());
        std::uint64_t previousBackgroundMark =
            MarkRunsHolding(background.data(), open.data(), words, backgroundMarks.data());
        std::uint64_t previous = 0;
        for (std::int32_t k = 0; k < words; ++k) {
            const std::uint64_t f = row[k];
            const std::uint64_t left = (f >> 1) | (previous << 63);
            // The mark of the pixel left of x, moved to x.
            const std::uint64_t figureRunMarked =
                (figureMarks[k] >> 1) | (previousFigureMark << 63);
            const std::uint64_t backgroundRunMarked =
                (backgroundMarks[k] >> 1) | (previousBackgroundMark << 63);
            const std::uint64_t found =
                (f & ~left & ~figureRunMarked) | (~f & left & ~backgroundRunMarked);
            plane[static_cast<std::size_t>(y) * size + static_cast<std::size_t>(k)] = found;
            // Leftmost first: the highest bit.
            for (std::uint64_t rest = found; rest != 0;) {
                const int column = std::countl_zero(rest);
                out.push_back(PairAt{64 * k + column, y});
                rest &= ~(std::uint64_t{1} << (63 - column));
            }
            previous = f & 1;
            previousFigureMark = figureMarks[k] & 1;
            previousBackgroundMark = backgroundMarks[k] & 1;
        }
        std::swap(row, above);
    }
}

// The walk of WalkOn from the candidate `start` to the next candidate (start itself when it is
// the only one of its cycle): every pixel met goes to emit, and the piece's length (pixels met)
// and figure pixels are set; returns the pair of the candidate reached.
template <typename Emit>
PairAt WalkPiece(const BitMatrix::TField::Walker& plane, const std::uint64_t* candidates,
                 std::size_t wordsPerRow, const PairAt& start, const Emit& emit,
                 std::size_t& length, std::size_t& figures) {
    const bool figureRight = plane.IsFigure(start.X, start.Y);
    std::int32_t innerX = figureRight ? start.X : start.X - 1;
    std::int32_t innerY = start.Y;
    std::uint32_t k = figureRight ? 4 : 0;
    std::size_t met = 0;
    std::size_t steps = 0;
    for (;;) {
        std::int32_t qx;
        std::int32_t qy;
        const bool figure = Step(plane, innerX, innerY, k, qx, qy);
        emit(steps, WalkStep::Of(qx, qy, figure));
        ++steps;
        met += figure ? 1 : 0;
        // The candidate bit of the pair's position when the pair is horizontal (Outer east or
        // west of Inner, a figure pixel inside the raster), read at every step so that the only
        // branch is the one that is almost never taken: x is then one of Inner's column and the
        // next, both in 0 .. Width.
        const std::int32_t x = innerX + (k == 0 ? 1 : 0);
        const std::uint64_t word = candidates[static_cast<std::size_t>(innerY) * wordsPerRow +
                                              static_cast<std::size_t>(x >> 6)];
        const std::uint64_t horizontal = (k & 3) == 0 ? 1 : 0;
        if ((word >> (63 - (x & 63))) & horizontal) {
            length = steps;
            figures = met;
            return PairAt{x, innerY};
        }
    }
}

}  // namespace

void BinaryImage::TraceAllThreaded(double holeThreshold, int threads, const JobRunner& run,
                                   std::size_t largeCycle, bool byWork) {
    BitMatrix::TField& matrix = *Matrix;
    // No visited plane (one left by an unfinished scan would be written by the walks at once).
    matrix.EndScan();
    const std::int32_t height = matrix.Height;
    const std::size_t wordsPerRow = static_cast<std::size_t>(matrix.WordsPerRow);
    const std::size_t jobsWanted = static_cast<std::size_t>(threads < 1 ? 1 : threads) * 8;
    // Jobs of at least `least` units out of `units` (by work), at most jobsWanted and one a unit.
    const auto jobsOf = [byWork, jobsWanted](std::size_t units, std::size_t least) {
        const std::size_t worthy = byWork ? std::max<std::size_t>(units / least, 1) : units;
        return std::min({units, jobsWanted, worthy});
    };

    // Candidates by bands of rows. The plane is not cleared: the bands write every word of it,
    // each its own rows, so that its pages are first touched on the bands' threads, all at once,
    // rather than here.
    std::unique_ptr<std::uint64_t[]> plane =
        std::make_unique_for_overwrite<std::uint64_t[]>(wordsPerRow *
                                                        static_cast<std::size_t>(height));
    const std::size_t bands = std::min(
        static_cast<std::size_t>(height),
        jobsOf(wordsPerRow * static_cast<std::size_t>(height), ThreadedTracing::kBandWords));
    std::vector<std::vector<PairAt>> found(bands);
    run(bands, [&](std::size_t band) {
        const auto first = static_cast<std::int32_t>(band * height / bands);
        const auto last = static_cast<std::int32_t>((band + 1) * height / bands);
        FindCandidates(matrix, first, last, plane.get(), found[band]);
    });
    std::vector<PairAt> candidates;
    {
        std::size_t total = 0;
        for (const std::vector<PairAt>& band : found) total += band.size();
        candidates.reserve(total);
        for (std::vector<PairAt>& band : found) {
            candidates.insert(candidates.end(), band.begin(), band.end());
            std::vector<PairAt>().swap(band);
        }
    }
    const std::size_t n = candidates.size();

    // The pieces, by chunks of consecutive candidates: only their lengths and ends, nothing
    // stored.
    std::vector<Piece> pieces(n);
    const std::size_t chunks = jobsOf(n, ThreadedTracing::kChunkCandidates);
    const BitMatrix::TField::Walker walker(matrix);
    const auto ignore = [](std::size_t, const WalkStep&) {};
    run(chunks, [&](std::size_t chunk) {
        for (std::size_t c = chunk * n / chunks; c < (chunk + 1) * n / chunks; ++c) {
            Piece& piece = pieces[c];
            const PairAt reached = WalkPiece(walker, plane.get(), wordsPerRow, candidates[c],
                                             ignore, piece.Length, piece.Figures);
            piece.Next = static_cast<std::size_t>(
                std::lower_bound(candidates.begin(), candidates.end(), reached, ScanOrder) -
                candidates.begin());
        }
    });

    // The cycles in the order of their starts, each start the earliest candidate of its cycle.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    struct Cycle {
        std::size_t Start;
        std::size_t Pieces;
        // Pixels of the walk from the start, the closing one left out.
        std::size_t Pixels;
        // Those that are figure pixels, the closing one included.
        std::size_t Figures;
    };
    // Room for a cycle a candidate, of which only the cycles' part is touched: the array is not
    // grown (nor copied) on the way.
    std::vector<Cycle> cycles;
    cycles.reserve(n);
    {
        // One bit a piece: fresh memory of a bit, not a word, a candidate.
        std::vector<bool> inCycle(n, false);
        for (std::size_t c = 0; c < n; ++c) {
            if (inCycle[c]) continue;
            Cycle cycle{c, 0, 2, 1};
            for (std::size_t d = c; !inCycle[d]; d = pieces[d].Next) {
                inCycle[d] = true;
                ++cycle.Pieces;
                cycle.Pixels += pieces[d].Length;
                cycle.Figures += pieces[d].Figures;
            }
            // The pixel that closes the walk is not kept.
            --cycle.Pixels;
            cycles.push_back(cycle);
        }
    }
    const std::size_t m = cycles.size();

    // Large cycles: each piece walked again straight into its place in the cycle's array (the
    // start's piece after the start pair), on all threads.
    constexpr std::size_t kSmall = kNone;
    std::vector<std::size_t> ringOf(m, kSmall);
    struct Placed {
        std::size_t Piece;
        std::size_t Ring;
        std::size_t Offset;
    };
    std::vector<Placed> placed;
    std::size_t ringCount = 0;
    for (std::size_t i = 0; i < m; ++i)
        if (cycles[i].Pieces > 1 && cycles[i].Pixels >= largeCycle) ringOf[i] = ringCount++;
    // The rings in RingSteps when the raster is small enough, else in WalkSteps; withRing(r, f)
    // calls f with ring r's array.
    const bool compact = RingStep::Holds(matrix.Width, height);
    std::vector<std::unique_ptr<RingStep[]>> compactRings(compact ? ringCount : 0);
    std::vector<WalkBuffer> rings(compact ? 0 : ringCount);
    const auto withRing = [&](std::size_t r, const auto& f) {
        if (compact)
            f(compactRings[r].get());
        else
            f(rings[r].Data());
    };
    for (std::size_t i = 0; i < m; ++i) {
        if (ringOf[i] == kSmall) continue;
        const Cycle& cycle = cycles[i];
        // With the closing pixel.
        if (compact)
            compactRings[ringOf[i]] = std::make_unique_for_overwrite<RingStep[]>(cycle.Pixels + 1);
        else
            rings[ringOf[i]].Resize(cycle.Pixels + 1);
        const PairAt& start = candidates[cycle.Start];
        const bool figureRight = walker.IsFigure(start.X, start.Y);
        withRing(ringOf[i], [&]<typename S>(S* ring) {
            ring[0] = S::Of(start.X, start.Y, figureRight);
            ring[1] = S::Of(start.X - 1, start.Y, !figureRight);
        });
        std::size_t offset = 2;
        std::size_t d = cycle.Start;
        for (std::size_t k = 0; k < cycle.Pieces; d = pieces[d].Next, ++k) {
            placed.push_back(Placed{d, ringOf[i], offset});
            offset += pieces[d].Length;
        }
    }
    const std::size_t placeJobs = std::min(placed.size(), jobsWanted);
    run(placeJobs, [&](std::size_t job) {
        for (std::size_t p = job * placed.size() / placeJobs;
             p < (job + 1) * placed.size() / placeJobs; ++p) {
            std::size_t length = 0;
            std::size_t figures = 0;
            withRing(placed[p].Ring, [&]<typename S>(S* ring) {
                S* const into = ring + placed[p].Offset;
                WalkPiece(
                    walker, plane.get(), wordsPerRow, candidates[placed[p].Piece],
                    [into](std::size_t k, const WalkStep& pixel) {
                        into[k] = S::Of(pixel.X(), pixel.Y, pixel.Inside());
                    },
                    length, figures);
            });
        }
    });
    std::vector<Placed>().swap(placed);
    plane.reset();

    // Each cycle simplified, the small ones walked from their start first as TraceSimplified
    // walks them. A job takes consecutive cycles in the order of their starts (neighbours in the
    // picture, whose rows stay in the cache from one to the next), about as many pixels in each.
    // A large cycle of more than two jobs' pixels is simplified in stretches of about a job's
    // pixels: each stretch's job makes its AnchorChain, and the job of the last one to end joins
    // the chains.
    std::size_t total = 0;
    for (const Cycle& cycle : cycles) total += cycle.Pixels;
    const std::size_t share =
        std::max<std::size_t>(byWork ? ThreadedTracing::kJobPixels : 1, total / jobsWanted);
    // The pixels of the walk whose Inside equals that of the first, as Trace counts them.
    const auto countOf = [&](std::size_t i, const auto* data, bool figureRight) {
        const Cycle& cycle = cycles[i];
        // The closing pixel left out.
        const std::size_t figures = cycle.Figures - (data[cycle.Pixels].Inside() ? 1 : 0);
        return static_cast<std::int32_t>(figureRight ? figures : cycle.Pixels - figures);
    };
    struct Stretched {
        std::size_t Cycle;
        bool FigureRight;
        std::vector<AnchorChain> Chains;
    };
    std::vector<Stretched> stretched;
    // Per stretch job: which of stretched, and which stretch of it.
    std::vector<std::pair<std::size_t, std::size_t>> stretchJobs;
    std::vector<bool> isStretched(m, false);
    for (std::size_t i = 0; i < m; ++i) {
        if (ringOf[i] == kSmall || cycles[i].Pixels <= 2 * share) continue;
        const PairAt& start = candidates[cycles[i].Start];
        const bool figureRight = walker.IsFigure(start.X, start.Y);
        // Three pixels or fewer on the first one's side: no anchors to chain.
        std::int32_t count = 0;
        withRing(ringOf[i], [&](const auto* ring) { count = countOf(i, ring, figureRight); });
        if (count <= 3) continue;
        const std::size_t stretches = (cycles[i].Pixels + share - 1) / share;
        for (std::size_t s = 0; s < stretches; ++s) stretchJobs.emplace_back(stretched.size(), s);
        stretched.push_back(Stretched{i, figureRight, std::vector<AnchorChain>(stretches)});
        isStretched[i] = true;
    }
    std::vector<std::size_t> firstOfJob;
    {
        std::size_t sum = 0;
        for (std::size_t i = 0; i < m; ++i) {
            if (isStretched[i]) continue;
            if (firstOfJob.empty() || sum >= share) {
                firstOfJob.push_back(i);
                sum = 0;
            }
            sum += cycles[i].Pixels;
        }
        firstOfJob.push_back(m);
    }
    std::vector<std::unique_ptr<ClosedPath>> paths(m);
    std::vector<std::int64_t> walked(m, 0);
    // The path of cycle i from the vertices of its walk.
    const auto finish = [&](std::size_t i, bool figureRight, std::vector<WalkPixel>&& vertices) {
        auto path = std::make_unique<ClosedPath>();
        path->IsHole = !figureRight;
        path->Walked = static_cast<std::int64_t>(cycles[i].Pixels);
        path->Vertices = std::move(vertices);
        path->FlipRows(height);
        // ComputeArea's, on the flat vertices (left to the scanner's trace to call).
        const double sum = FanSum(path->Vertices);
        path->Area = sum < 0.0 ? -sum / 2.0 : sum / 2.0;
        walked[i] = path->Walked;
        if (path->Area >= holeThreshold) paths[i] = std::move(path);
    };
    const std::size_t cycleJobs = firstOfJob.size() - 1;
    // The stretches of each stretched cycle still to be chained: the job that chains the last
    // one joins them.
    const std::unique_ptr<std::atomic<std::size_t>[]> unchained =
        std::make_unique<std::atomic<std::size_t>[]>(stretched.size());
    for (std::size_t k = 0; k < stretched.size(); ++k)
        unchained[k].store(stretched[k].Chains.size(), std::memory_order_relaxed);
    run(stretchJobs.size() + cycleJobs, [&](std::size_t job) {
        if (job < stretchJobs.size()) {
            Stretched& ring = stretched[stretchJobs[job].first];
            const Cycle& cycle = cycles[ring.Cycle];
            withRing(ringOf[ring.Cycle], [&](const auto* data) {
                ring.Chains[stretchJobs[job].second].Make(
                    data, static_cast<std::ptrdiff_t>(cycle.Pixels), stretchJobs[job].second,
                    ring.Chains.size());
                // Every other stretch's chain is seen once the count is down to zero.
                if (unchained[stretchJobs[job].first].fetch_sub(1, std::memory_order_acq_rel) !=
                    1)
                    return;
                std::vector<WalkPixel> vertices;
                JoinChains(data, cycle.Pixels, ring.Chains, vertices);
                finish(ring.Cycle, ring.FigureRight, std::move(vertices));
            });
            return;
        }
        job -= stretchJobs.size();
        WalkBuffer walk;
        std::vector<WalkPixel>& corners = walk.Corners;
        for (std::size_t i = firstOfJob[job]; i < firstOfJob[job + 1]; ++i) {
            if (isStretched[i]) continue;
            const Cycle& cycle = cycles[i];
            const PairAt& start = candidates[cycle.Start];
            const bool figureRight = walker.IsFigure(start.X, start.Y);
            corners.clear();
            if (ringOf[i] == kSmall) {
                // The right-hand pixel of the start pair first, as TraceSimplified has it.
                const WalkPixel inner{figureRight ? start.X : start.X - 1, start.Y, true, false};
                walk.Clear();
                walk.PushBack(WalkStep::Of(start.X, start.Y, figureRight));
                walk.PushBack(WalkStep::Of(start.X - 1, start.Y, !figureRight));
                const std::int32_t count = WalkOn(walker, inner, figureRight ? 4 : 0, walk);
                MarkVertices(walk.Data(), cycle.Pixels, count, corners);
            } else {
                withRing(ringOf[i], [&](const auto* data) {
                    MarkVertices(data, cycle.Pixels, countOf(i, data, figureRight), corners);
                });
            }
            // Exactly as many as there are vertices.
            finish(i, figureRight, std::vector<WalkPixel>(corners.begin(), corners.end()));
        }
    });

    for (std::size_t i = 0; i < m; ++i) {
        WalkedPixels += walked[i];
        if (paths[i]) paths[i].release()->Into(&Paths);
    }
    matrix.EndScan();
}

ClosedPath* BinaryImage::FirstPath() const { return SIMSET::FirstOf<ClosedPath>(&Paths); }

void BinaryImage::Clear() { SIMSET::DestroyElements(&Paths); }

}  // namespace KonturTrace
