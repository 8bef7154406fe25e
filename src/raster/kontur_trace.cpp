#include "raster/kontur_trace.h"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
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

// The walk of Trace past the start pair already in walk (pair direction `direction`), into the
// flat array: every pixel met is appended and marked visited. Returns the number of pixels whose
// Inside equals that of walk's first one. Each step depends on the previous one only through
// Inner's position and the direction: two table lookups and one bit read.
std::int32_t WalkOn(const BitMatrix::TField::Walker& plane, const WalkPixel& inner0,
                    int direction, WalkBuffer& walk) {
    const bool side = walk.Data()[0].Inside();
    std::int32_t count = 1;
    std::int32_t innerX = inner0.X;
    std::int32_t innerY = inner0.Y;
    std::uint32_t k = static_cast<std::uint32_t>(direction);
    // Twice the midpoint of the start pair: the walk is closed when the pair is back there.
    const std::int32_t startX = 2 * innerX + kDirectionX[k];
    const std::int32_t startY = 2 * innerY + kDirectionY[k];
    for (;;) {
        const std::uint32_t made = (k + 1) & 7;
        const std::int32_t qx = innerX + kDirectionX[made];
        const std::int32_t qy = innerY + kDirectionY[made];
        const bool figure = plane.IsFigure(qx, qy);
        if (figure) {
            innerX = qx;
            innerY = qy;
            k = kAfterFigure[k];
        } else {
            k = made;
        }
        // Back at the start pair: q is a second copy of a start pixel and is not kept.
        if (2 * innerX + kDirectionX[k] == startX && 2 * innerY + kDirectionY[k] == startY) break;
        walk.PushBack(WalkStep::Of(qx, qy, figure));
        plane.MarkVisited(qx, qy);
        count += figure == side ? 1 : 0;
    }
    return count;
}

// A pixel's position relative to an anchor.
struct Offset {
    std::int32_t X;
    std::int32_t Y;
};

// b.Y * c.X - b.X * c.Y, exact: offsets stay below 2^18 in magnitude.
std::int64_t Cross(const Offset& b, const Offset& c) {
    return static_cast<std::int64_t>(b.Y) * c.X - static_cast<std::int64_t>(b.X) * c.Y;
}

// Sets Keep on the vertices of the polygon of the ring and appends them to vertices, in ring
// order (every anchor lies beyond the previous one, so the anchors come in that order); count as
// Trace returns it. The same rule as ClosedPath::Simplify, on the flat array.
//
// The ring is walked by unwrapped positions (position p is ring[p mod n]). Every new anchor lies
// ahead of the previous one, so the anchors close the polygon when one of them stands on F's
// coordinates; should an anchor ever pass F's place in the ring without meeting those
// coordinates, or a wedge stay open for a whole lap, the polygon closes there instead of going
// round the ring again. Anchors lie in the first lap and a search never runs past two laps beyond
// its anchor, so every position is below 3n and is reduced by subtraction; the scan itself
// follows a pointer that wraps at the ring's end.
void MarkVertices(WalkBuffer& ring, std::int32_t count, std::vector<WalkPixel>& vertices) {
    if (ring.Size() == 0) return;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(ring.Size());
    const WalkStep* const data = ring.Data();
    const WalkStep* const end = data + n;
    auto at = [data, n](std::ptrdiff_t position) -> const WalkStep& {
        if (position >= n) position -= position >= 2 * n ? 2 * n : n;
        return data[position];
    };
    auto keep = [&vertices](const WalkStep& p) {
        vertices.push_back(WalkPixel{p.X(), p.Y, p.Inside(), true});
    };
    const WalkStep& first = data[0];

    if (count <= 3) {
        keep(first);
        // Same Inside, so the same X exactly when the same Column.
        for (const WalkStep& p : ring)
            if (p.Inside() == first.Inside() && (p.Column != first.Column || p.Y != first.Y)) keep(p);
        return;
    }
    std::ptrdiff_t a = 0;
    for (;;) {
        const WalkStep& anchor = at(a);
        keep(anchor);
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
        // Orient(anchor, b, c) is the sign of Cross(b - anchor, c - anchor); the offsets of
        // I and O are kept while they stay.
        const std::int32_t anchorX = anchor.X();
        const std::int32_t anchorY = anchor.Y;
        Offset towardI{at(i).X() - anchorX, at(i).Y - anchorY};
        Offset towardO{at(o).X() - anchorX, at(o).Y - anchorY};
        std::ptrdiff_t next = -1;
        const WalkStep* candidate = &at(i);
        for (std::ptrdiff_t p = i; p < lapEnd + n; ++p) {
            const Offset c{candidate->X() - anchorX, candidate->Y - anchorY};
            if (!candidate->Inside()) {
                if (Cross(towardI, c) < 0) {
                    next = i;
                    break;
                }
                if (Cross(towardO, c) <= 0) {
                    o = p;
                    towardO = c;
                }
            } else {
                if (Cross(towardO, c) > 0) {
                    next = o;
                    break;
                }
                if (Cross(towardI, c) >= 0) {
                    i = p;
                    towardI = c;
                }
            }
            if (++candidate == end) candidate = data;
        }
        if (next < 0 || next >= n) break;
        a = next;
        if (at(a).X() == first.X() && at(a).Y == first.Y) break;
    }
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
    std::int32_t count = 0;
    if (CurrentMatrix == nullptr || direction < 0) {
        // No matrix, or a start pair of a scan with a longer step: the walk pixel by pixel.
        count = Trace(grip);
        // The grip's pixels are in the list now.
        grip.Inner = nullptr;
        grip.Outer = nullptr;
        for (PointBMP* p = FirstPoint(); p != nullptr; p = FirstPoint()) {
            walk.PushBack(WalkStep::Of(p->X, p->Y, p->Inside));
            delete p;
        }
    } else {
        const WalkStep innerStep = WalkStep::Of(inner.X, inner.Y, inner.Inside);
        const WalkStep outerStep = WalkStep::Of(outer.X, outer.Y, outer.Inside);
        if (outer.X > inner.X) {
            walk.PushBack(outerStep);
            walk.PushBack(innerStep);
        } else {
            walk.PushBack(innerStep);
            walk.PushBack(outerStep);
        }
        count = WalkOn(BitMatrix::TField::Walker(*CurrentMatrix), inner, direction, walk);
    }
    delete grip.Inner;
    delete grip.Outer;
    grip.Inner = nullptr;
    grip.Outer = nullptr;
    std::vector<WalkPixel>& corners = walk.Corners;
    corners.clear();
    MarkVertices(walk, count, corners);
    Walked = static_cast<std::int64_t>(walk.Size());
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
    } else if (!Vertices.empty()) {
        const WalkPixel& last = Vertices.back();
        const WalkPixel* q = &Vertices.front();
        for (std::size_t k = 0; k + 1 < Vertices.size(); ++k) {
            const WalkPixel& p = Vertices[k];
            sum += static_cast<double>(q->X - p.X) * (last.Y - p.Y) -
                   static_cast<double>(q->Y - p.Y) * (last.X - p.X);
            q = &p;
        }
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
    CurrentMatrix = Matrix;
    Grip grip;
    // One array for every walk: the pixels of a boundary are held only until it is simplified.
    WalkBuffer walk;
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

ClosedPath* BinaryImage::FirstPath() const { return SIMSET::FirstOf<ClosedPath>(&Paths); }

void BinaryImage::Clear() { SIMSET::DestroyElements(&Paths); }

}  // namespace KonturTrace
