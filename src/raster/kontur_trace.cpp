#include "raster/kontur_trace.h"

#include <cstddef>
#include <vector>

namespace KonturTrace {

thread_local BitMatrix::TField* CurrentMatrix = nullptr;

namespace {

void MarkVisited(const PointBMP& p) {
    if (CurrentMatrix != nullptr) CurrentMatrix->MarkVisited(p.X, p.Y);
}

}  // namespace

PointBMP::PointBMP(std::int32_t x, std::int32_t y) : X(x), Y(y) { UpdateInside(); }

void PointBMP::UpdateInside() {
    Inside = CurrentMatrix != nullptr && CurrentMatrix->IsFigure(X, Y);
}

PointBMP* Grip::Advance() {
    const std::int32_t dx = Outer->X - Inner->X;
    const std::int32_t dy = Outer->Y - Inner->Y;
    PointBMP* q = nullptr;
    if (dx == 0 || dy == 0) {
        // Edge-adjacent: the background pixel moved one step along the pair's direction turned a
        // quarter turn clockwise (rows downward).
        q = new PointBMP(Outer->X - dy, Outer->Y + dx);
    } else {
        // Diagonal: the fourth pixel of the 2 x 2 square the pair spans; dx +- dy is even.
        q = new PointBMP(Inner->X + (dx - dy) / 2, Inner->Y + (dx + dy) / 2);
    }
    if (q->Inside == Outer->Inside) {
        Outer = q;
    } else {
        Inner = q;
    }
    return q;
}

int Orient(const PointBMP& a, const PointBMP& b, const PointBMP& c) {
    const std::int64_t value = static_cast<std::int64_t>(b.Y - a.Y) * (c.X - a.X) -
                               static_cast<std::int64_t>(b.X - a.X) * (c.Y - a.Y);
    return (value > 0) - (value < 0);
}

bool IsOutside(const PointBMP& p) { return !p.Inside; }

ClosedPath::~ClosedPath() { SIMSET::DestroyElements(&Pixels); }

std::int32_t ClosedPath::Trace(Grip& grip) {
    grip.Outer->Into(&Pixels);
    if (grip.Outer->X > grip.Inner->X) {
        grip.Inner->Follow(grip.Outer);
    } else {
        grip.Inner->Precede(grip.Outer);
    }
    const bool side = FirstPoint()->Inside;
    std::int32_t count = 1;
    const std::int32_t startX = grip.Outer->X + grip.Inner->X;
    const std::int32_t startY = grip.Outer->Y + grip.Inner->Y;
    for (;;) {
        PointBMP* q = grip.Advance();
        if (grip.Outer->X + grip.Inner->X == startX && grip.Outer->Y + grip.Inner->Y == startY) {
            // Back at the start pair: q is a second copy of a start pixel.
            (grip.Outer == q ? grip.Outer : grip.Inner) = nullptr;
            delete q;
            break;
        }
        q->Into(&Pixels);
        MarkVisited(*q);
        if (q->Inside == side) ++count;
    }
    return count;
}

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
// round the ring again.
std::int32_t ClosedPath::Simplify(std::int32_t count) {
    std::vector<PointBMP*> ring;
    for (PointBMP* p = FirstPoint(); p != nullptr; p = SIMSET::SucOf<PointBMP>(p))
        ring.push_back(p);
    if (ring.empty()) return 0;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(ring.size());
    auto at = [&](std::ptrdiff_t position) { return ring[static_cast<std::size_t>(position % n)]; };
    PointBMP* const first = ring.front();

    if (count <= 3) {
        first->Keep = true;
        for (PointBMP* p : ring)
            if (p->Inside == first->Inside && (p->X != first->X || p->Y != first->Y))
                p->Keep = true;
    } else {
        std::ptrdiff_t a = 0;
        for (;;) {
            PointBMP* anchor = at(a);
            anchor->Keep = true;
            const std::ptrdiff_t lapEnd = a + n;
            std::ptrdiff_t i = a + 1;
            while (i < lapEnd && !at(i)->Inside) ++i;
            std::ptrdiff_t o = a + 1;
            while (o < lapEnd && at(o)->Inside) ++o;
            if (!anchor->Inside) {
                while (i + 1 < lapEnd && at(i + 1)->Inside) ++i;
            } else {
                while (o + 1 < lapEnd && !at(o + 1)->Inside) ++o;
            }
            std::ptrdiff_t next = -1;
            for (std::ptrdiff_t p = i; p < lapEnd + n && next < 0; ++p) {
                const PointBMP& candidate = *at(p);
                if (!candidate.Inside) {
                    if (Orient(*anchor, *at(i), candidate) < 0) {
                        next = i;
                    } else if (Orient(*anchor, *at(o), candidate) <= 0) {
                        o = p;
                    }
                } else {
                    if (Orient(*anchor, *at(o), candidate) > 0) {
                        next = o;
                    } else if (Orient(*anchor, *at(i), candidate) >= 0) {
                        i = p;
                    }
                }
            }
            if (next < 0 || next >= n) break;
            a = next;
            if (at(a)->X == first->X && at(a)->Y == first->Y) break;
        }
    }

    std::int32_t kept = 0;
    for (PointBMP* p : ring) {
        if (p->Keep) {
            ++kept;
        } else {
            delete p;
        }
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
    while (FindStart(1, grip)) {
        auto* path = new ClosedPath;
        path->IsHole = grip.Inner->X < grip.Outer->X;
        const std::int32_t count = path->Trace(grip);
        path->Simplify(count);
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
