#include "raster/kontur_trace.h"

#include <cstddef>
#include <vector>

namespace KonturTrace {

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

struct WalkResult {
    // Pixels whose Inside equals that of the first one.
    std::int32_t Count = 0;
    // The start pair's outer pixel comes first in the walk.
    bool OuterFirst = false;
    // Positions in the walk of the pixels the grip held last; the one that closed the walk is -1.
    std::ptrdiff_t Inner = -1;
    std::ptrdiff_t Outer = -1;
};

// The walk without a matrix: every position is background.
struct NoMatrix {
    bool IsFigure(std::int32_t, std::int32_t) const { return false; }
    void MarkVisited(std::int32_t, std::int32_t) const {}
};

// The loop of Walk, past the start pair already in walk, over a matrix or NoMatrix.
template <typename Matrix>
void WalkOn(const Matrix& matrix, const WalkPixel& inner0, const WalkPixel& outer0,
            std::vector<WalkPixel>& walk, WalkResult& r) {
    const bool side = walk.front().Inside;
    WalkPixel inner = inner0;
    WalkPixel outer = outer0;
    const std::int32_t startX = outer0.X + inner0.X;
    const std::int32_t startY = outer0.Y + inner0.Y;
    const auto isFigure = [&matrix](std::int32_t x, std::int32_t y) {
        return matrix.IsFigure(x, y);
    };
    for (;;) {
        WalkPixel q;
        Step(isFigure, inner, outer, q);
        const bool movesOuter = q.Inside == outer.Inside;
        (movesOuter ? outer : inner) = q;
        if (outer.X + inner.X == startX && outer.Y + inner.Y == startY) {
            // Back at the start pair: q is a second copy of a start pixel.
            (movesOuter ? r.Outer : r.Inner) = -1;
            return;
        }
        (movesOuter ? r.Outer : r.Inner) = static_cast<std::ptrdiff_t>(walk.size());
        walk.push_back(q);
        matrix.MarkVisited(q.X, q.Y);
        if (q.Inside == side) ++r.Count;
    }
}

// The walk of ClosedPath::Trace into a flat array (cleared first): the start pair in the order
// Trace documents, then every pixel met, each marked visited.
WalkResult Walk(const PointBMP& startInner, const PointBMP& startOuter,
                std::vector<WalkPixel>& walk) {
    walk.clear();
    const WalkPixel inner0{startInner.X, startInner.Y, startInner.Inside, false};
    const WalkPixel outer0{startOuter.X, startOuter.Y, startOuter.Inside, false};
    WalkResult r;
    if (outer0.X > inner0.X) {
        walk.push_back(outer0);
        walk.push_back(inner0);
        r.OuterFirst = true;
        r.Outer = 0;
        r.Inner = 1;
    } else {
        walk.push_back(inner0);
        walk.push_back(outer0);
        r.Inner = 0;
        r.Outer = 1;
    }
    r.Count = 1;
    if (CurrentMatrix == nullptr) {
        WalkOn(NoMatrix{}, inner0, outer0, walk, r);
    } else {
        WalkOn(BitMatrix::TField::Walker(*CurrentMatrix), inner0, outer0, walk, r);
    }
    return r;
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

// Sets Keep on the vertices of the polygon of the ring; count as Trace returns it.
//
// The pixels form a ring. From an anchor A the wedge of directions that still pass between the
// figure pixels and the background pixels met since A is bounded by I (figure side) and O
// (background side). A background pixel beyond I makes I the next vertex; a figure pixel beyond O
// makes O the next vertex. So figure pixels become vertices at the figure's convex corners and
// background pixels at its concave ones.
//
// The ring is walked by unwrapped positions (position p is ring[p mod n]). Every new anchor lies
// ahead of the previous one, so the anchors close the polygon when one of them stands on F's
// coordinates; should an anchor ever pass F's place in the ring without meeting those
// coordinates, or a wedge stay open for a whole lap, the polygon closes there instead of going
// round the ring again. Anchors lie in the first lap and a search never runs past two laps beyond
// its anchor, so every position is below 3n and is reduced by subtraction.
void MarkVertices(std::vector<WalkPixel>& ring, std::int32_t count) {
    if (ring.empty()) return;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(ring.size());
    WalkPixel* const data = ring.data();
    auto at = [data, n](std::ptrdiff_t position) -> WalkPixel& {
        if (position >= n) position -= position >= 2 * n ? 2 * n : n;
        return data[position];
    };
    WalkPixel& first = ring.front();

    if (count <= 3) {
        first.Keep = true;
        for (WalkPixel& p : ring)
            if (p.Inside == first.Inside && (p.X != first.X || p.Y != first.Y)) p.Keep = true;
        return;
    }
    std::ptrdiff_t a = 0;
    for (;;) {
        WalkPixel& anchor = at(a);
        anchor.Keep = true;
        const std::ptrdiff_t lapEnd = a + n;
        std::ptrdiff_t i = a + 1;
        while (i < lapEnd && !at(i).Inside) ++i;
        std::ptrdiff_t o = a + 1;
        while (o < lapEnd && at(o).Inside) ++o;
        if (!anchor.Inside) {
            while (i + 1 < lapEnd && at(i + 1).Inside) ++i;
        } else {
            while (o + 1 < lapEnd && !at(o + 1).Inside) ++o;
        }
        // OrientOf(anchor, b, c) is the sign of Cross(b - anchor, c - anchor); the offsets of
        // I and O are kept while they stay.
        const auto offset = [&anchor](const WalkPixel& q) {
            return Offset{q.X - anchor.X, q.Y - anchor.Y};
        };
        Offset towardI = offset(at(i));
        Offset towardO = offset(at(o));
        std::ptrdiff_t next = -1;
        for (std::ptrdiff_t p = i; p < lapEnd + n && next < 0; ++p) {
            const WalkPixel& candidate = at(p);
            const Offset c = offset(candidate);
            if (!candidate.Inside) {
                if (Cross(towardI, c) < 0) {
                    next = i;
                } else if (Cross(towardO, c) <= 0) {
                    o = p;
                    towardO = c;
                }
            } else {
                if (Cross(towardO, c) > 0) {
                    next = o;
                } else if (Cross(towardI, c) >= 0) {
                    i = p;
                    towardI = c;
                }
            }
        }
        if (next < 0 || next >= n) break;
        a = next;
        if (at(a).X == first.X && at(a).Y == first.Y) break;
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
    std::vector<WalkPixel> walk;
    const WalkResult r = Walk(*grip.Inner, *grip.Outer, walk);
    // The start pair's own pixels open the list; every other pixel of the walk gets one.
    std::vector<PointBMP*> pixels(walk.size(), nullptr);
    pixels[0] = r.OuterFirst ? grip.Outer : grip.Inner;
    pixels[1] = r.OuterFirst ? grip.Inner : grip.Outer;
    for (std::size_t k = 0; k < walk.size(); ++k) {
        if (pixels[k] == nullptr) pixels[k] = MakePixel(walk[k]);
        pixels[k]->Into(&Pixels);
    }
    grip.Inner = r.Inner < 0 ? nullptr : pixels[static_cast<std::size_t>(r.Inner)];
    grip.Outer = r.Outer < 0 ? nullptr : pixels[static_cast<std::size_t>(r.Outer)];
    return r.Count;
}

std::int32_t ClosedPath::Simplify(std::int32_t count) {
    std::vector<WalkPixel> ring;
    for (PointBMP* p = FirstPoint(); p != nullptr; p = SIMSET::SucOf<PointBMP>(p))
        ring.push_back({p->X, p->Y, p->Inside, p->Keep});
    MarkVertices(ring, count);
    std::int32_t kept = 0;
    std::size_t k = 0;
    for (PointBMP* p = FirstPoint(); p != nullptr; ++k) {
        PointBMP* next = SIMSET::SucOf<PointBMP>(p);
        if (ring[k].Keep) {
            p->Keep = true;
            ++kept;
        } else {
            delete p;
        }
        p = next;
    }
    return kept;
}

std::int32_t ClosedPath::TraceSimplified(Grip& grip, std::vector<WalkPixel>& walk) {
    const WalkResult r = Walk(*grip.Inner, *grip.Outer, walk);
    delete grip.Inner;
    delete grip.Outer;
    grip.Inner = nullptr;
    grip.Outer = nullptr;
    MarkVertices(walk, r.Count);
    Walked = static_cast<std::int64_t>(walk.size());
    std::int32_t kept = 0;
    for (const WalkPixel& w : walk) {
        if (!w.Keep) continue;
        MakePixel(w)->Into(&Pixels);
        ++kept;
    }
    return kept;
}

void ClosedPath::FlipRows(std::int32_t height) {
    for (PointBMP* p = FirstPoint(); p != nullptr; p = SIMSET::SucOf<PointBMP>(p))
        p->Y = height - 1 - p->Y;
}

void ClosedPath::ComputeArea() {
    const PointBMP* first = FirstPoint();
    const PointBMP* last = SIMSET::LastOf<PointBMP>(&Pixels);
    double sum = 0.0;
    if (first != nullptr) {
        const PointBMP* q = first;
        for (const PointBMP* p = first; p != last; p = SIMSET::SucOf<PointBMP>(p)) {
            sum += static_cast<double>(q->X - p->X) * (last->Y - p->Y) -
                   static_cast<double>(q->Y - p->Y) * (last->X - p->X);
            q = p;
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
    std::vector<WalkPixel> walk;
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
