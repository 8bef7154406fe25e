#pragma once
// Boundary tracing: turns the bit matrix into closed polygonal paths, one for the outer boundary
// of every 8-connected group of figure pixels and one for every 4-connected hole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "containers/pool.h"
#include "containers/simset.h"
#include "raster/bit_matrix.h"

namespace KonturTrace {

// The bit matrix of the tracing run in progress on this thread; the BinaryImage constructor sets
// it and its destructor clears it. PointBMP::UpdateInside and the visited marks read it. With none
// set every position is a background pixel.
extern thread_local BitMatrix::TField* CurrentMatrix;

// One pixel met by the walk. Positions outside the raster are legal (background). Y is the raster
// row (0 at the top) while a path is traced and simplified, the row counted from the bottom after
// ClosedPath::FlipRows. Taken from the pools: a traced picture makes one for every vertex.
class PointBMP : public SIMSET::Link, public Pool::Pooled {
  public:
    PointBMP() = default;
    // A pixel at (x, y) with Inside already taken from the current matrix.
    PointBMP(std::int32_t x, std::int32_t y);

    // Inside := IsFigure(X, Y) of the current matrix.
    void UpdateInside();

    std::int32_t X = 0;
    std::int32_t Y = 0;
    // The pixel is a figure pixel.
    bool Inside = false;
    // The pixel is a vertex of the simplified path.
    bool Keep = false;
};

// One vertex of a path in a flat array (or a pixel of a walk outside the walk's own array): what a
// PointBMP holds, without an object per pixel.
struct WalkPixel {
    std::int32_t X;
    std::int32_t Y;
    bool Inside;
    bool Keep;
};

// One pixel of a walk as the walk's array holds it: 8 bytes instead of WalkPixel's 12.
struct WalkStep {
    // 2 X + Inside.
    std::int32_t Column;
    std::int32_t Y;

    static WalkStep Of(std::int32_t x, std::int32_t y, bool inside) {
        return WalkStep{2 * x + (inside ? 1 : 0), y};
    }
    std::int32_t X() const { return Column >> 1; }
    bool Inside() const { return (Column & 1) != 0; }
};

// The pixels of one walk, in a flat array grown by realloc: a large block is moved by its pages
// instead of being copied, so a walk around a picture-sized boundary touches its memory about once
// (a vector's doubling copies it and touches as much again). Reused from walk to walk.
class WalkBuffer {
  public:
    WalkBuffer() = default;
    ~WalkBuffer();
    WalkBuffer(const WalkBuffer&) = delete;
    WalkBuffer& operator=(const WalkBuffer&) = delete;

    void Clear() { end_ = data_; }
    // Room for `count` pixels in all without a further allocation. Throws std::bad_alloc.
    void Reserve(std::size_t count);
    // Holds `count` pixels; those beyond the former size are not set. Throws std::bad_alloc.
    void Resize(std::size_t count) {
        Reserve(count);
        end_ = data_ + count;
    }
    // Throws std::bad_alloc when memory is exhausted.
    void PushBack(const WalkStep& pixel) {
        if (end_ == limit_) Grow();
        *end_++ = pixel;
    }
    // Appends without a check for room: for a walk that asked Full first.
    void Append(const WalkStep& pixel) { *end_++ = pixel; }
    bool Full() const { return end_ == limit_; }
    std::size_t Size() const { return static_cast<std::size_t>(end_ - data_); }
    std::size_t Capacity() const { return static_cast<std::size_t>(limit_ - data_); }
    WalkStep* Data() { return data_; }
    WalkStep* begin() { return data_; }
    WalkStep* end() { return end_; }

    // The vertices the simplification of the walk keeps, collected before they are copied into
    // their path; reused like the walk.
    std::vector<WalkPixel> Corners;
    // ClosedPath::TraceSimplified holds a walk only from its current vertex on, in an array of
    // WindowPixels pixels (grown only when the walk since that vertex fills half of it), and its
    // first HeadPixels pixels, in Head, which the last vertex's search reads again after the
    // walk's end; a search that reads further walks the boundary again, whole. The same
    // vertices for any values.
    std::size_t WindowPixels = kWindowPixels;
    std::size_t HeadPixels = kHeadPixels;
    std::vector<WalkStep> Head;
    // Some 16 KiB of walk and 8 KiB of head: a few pages, touched once for all the boundaries of
    // a trace, where a whole walk of the largest would touch one page every 512 pixels. A head of
    // 1024 pixels holds the straight runs after the start of all but picture-sized boundaries.
    static constexpr std::size_t kWindowPixels = 2048 + 2;
    static constexpr std::size_t kHeadPixels = 1024;

  private:
    void Grow();

    // Pointers rather than counts: the walk's stores to the visited plane (64-bit words) can then
    // not be taken for stores to them.
    WalkStep* data_ = nullptr;
    WalkStep* end_ = nullptr;
    WalkStep* limit_ = nullptr;
};

// The walking pair: a figure pixel and a background pixel, edge-adjacent or diagonal neighbours.
// The grip does not own them; they belong to the path being traced.
class Grip {
  public:
    // One step of the walk, which keeps the figure on its right-hand side as the raster is shown
    // (rows downward): clockwise around a group of figure pixels, counter-clockwise around a hole.
    // Makes the next pixel q, moves Outer or Inner to it and returns q (owned by the caller).
    PointBMP* Advance();

    PointBMP* Inner = nullptr;
    PointBMP* Outer = nullptr;
};

// sign((b.Y - a.Y) * (c.X - a.X) - (b.X - a.X) * (c.Y - a.Y)): -1, 0 or +1, exact in 64-bit
// integers for any 32-bit coordinates the raster can produce.
int Orient(const PointBMP& a, const PointBMP& b, const PointBMP& c);
// Not Inside.
bool IsOutside(const PointBMP& p);

class ClosedPath : public SIMSET::Link {
  public:
    ClosedPath() = default;
    // Destroys every pixel, then leaves its list.
    ~ClosedPath() override;

    // Walks the boundary from the start pair that BinaryImage::FindStart placed in the grip. On
    // completion Pixels holds the walk, starting with the right-hand pixel of the start pair and
    // the left-hand one after it, every pixel marked visited; the grip's last pixel (the one that
    // closed the walk) is destroyed and its place in the grip cleared. Returns the number of
    // pixels whose Inside equals that of the first pixel. One Grip::Advance and one PointBMP per
    // pixel: the plain form of the walk, which TraceSimplified must match.
    std::int32_t Trace(Grip& grip);
    // Reduces the walk to the polygon's vertices (see the source for the wedge rule), destroying
    // every other pixel; count is Trace's result. Returns the number of vertices.
    std::int32_t Simplify(std::int32_t count);
    // Trace then Simplify with the same vertices in the same order, into Vertices instead of
    // Pixels, the walk held in the flat array `walk` (any contents; reused by the caller from path
    // to path), in part (its WindowPixels and HeadPixels) when the grip's pair is a neighbouring
    // one: no object is made for any pixel. The grip's two start pixels are destroyed and both
    // its places cleared. Returns the number of vertices.
    std::int32_t TraceSimplified(Grip& grip, WalkBuffer& walk);
    // Y := height - 1 - Y for every pixel of Pixels and of Vertices: an outer path then runs
    // clockwise (negative signed area) and a hole path counter-clockwise.
    void FlipRows(std::int32_t height);
    // Area := the polygon's area (absolute value), 0 for fewer than three vertices; of Pixels,
    // or of Vertices when Pixels is empty.
    void ComputeArea();
    PointBMP* FirstPoint() const;

    // A path holds its pixels in one of two forms: as PointBMPs in Pixels (Trace, Simplify) or
    // flat in Vertices (TraceSimplified, and so every path of a BinaryImage).
    SIMSET::Head Pixels;
    std::vector<WalkPixel> Vertices;
    double Area = 0.0;
    // Pixels of the walk TraceSimplified reduced to Pixels (0 before).
    std::int64_t Walked = 0;
    // The start transition went from a figure pixel on the left to a background pixel on the
    // right: the path bounds a hole.
    bool IsHole = false;
};

// Runs job(0) .. job(count - 1), each exactly once, on any threads (several at once), and
// returns once every one has ended, rethrowing an exception a job threw: how the tracer uses the
// threads of the layer that calls it.
using JobRunner =
    std::function<void(std::size_t count, const std::function<void(std::size_t job)>& job)>;

// While one lives, the BinaryImage traces made on its thread run on up to `threads` threads
// through run, with the same paths in the same order as on one thread (see TraceAllThreaded);
// with fewer than kFewestThreads threads or no runner they run as before. With byWork a trace
// uses only the threads its picture pays for (WorthyThreads), and each of its passes only as
// many jobs as hold enough work; without, every picture is traced on all of them (the threaded
// trace on small pictures, for the tests). The innermost of nested scopes applies.
class ThreadedTracing {
  public:
    ThreadedTracing(int threads, JobRunner run, std::size_t largeCycle = kLargeCycle,
                    bool byWork = true);
    ~ThreadedTracing();
    ThreadedTracing(const ThreadedTracing&) = delete;
    ThreadedTracing& operator=(const ThreadedTracing&) = delete;

    // The innermost scope alive on this thread, or nullptr.
    static const ThreadedTracing* Current();

    // Cycles of at least this many pixels, of several pieces, are walked piece by piece on
    // several threads into one array; smaller ones whole on one thread, in an array reused from
    // cycle to cycle (in the cache, as the scanner's trace has it). A quarter of a megabyte of
    // pixels: large enough that few cycles pay for a fresh array's first touch.
    static constexpr std::size_t kLargeCycle = 32768;
    // The threaded trace walks every boundary about twice (once to find the pieces, once to
    // simplify it) and finds its starts by a pass of its own: about 1.4 times the work of the
    // scanner's trace, so that on two threads it gains little and loses on a picture of one
    // large boundary (a maze's). From three threads on it is faster on every picture measured.
    static constexpr int kFewestThreads = 3;

    // The threads, at most `threads`, that a trace of matrix pays for: the scanner's work
    // estimated (kNanosecondsPerWord for every word of the plane, kNanosecondsPerEdge for every
    // boundary edge, counted on sampled rows) and divided by kNanosecondsPerThread, the least
    // work that pays for waking a thread and warming its caches; 1 below kLeastThreadedWork
    // nanoseconds in all. At least 1. sampledEdges: the sampled rows' count when known, else
    // -1; set when this counts them.
    static int WorthyThreads(const BitMatrix::TField& matrix, int threads,
                             std::int64_t& sampledEdges);
    // Measured on one thread (a disc, blobs, a maze, a text page): about 5 ns a word warm and
    // 8 with the first touch of the visited plane in a fresh process, 20 ns a boundary edge
    // (two pixels walked); a helper costs some 0.1 ms to wake on a busy machine, more to start.
    static constexpr std::int64_t kNanosecondsPerWord = 8;
    static constexpr std::int64_t kNanosecondsPerEdge = 20;
    static constexpr std::int64_t kNanosecondsPerThread = 300000;
    // In a fresh process the threaded trace (its 1.4 times the work, the helpers' start and
    // their first touch of memory) was slower than the scanner on any thread count below some
    // 1.5 ms of estimated work (blobs 2048^2 1.25 ms, lines 800^2 1.1, maze 400^2 0.8) and
    // faster above (text 1000 x 1400, 2 ms).
    static constexpr std::int64_t kLeastThreadedWork = 1500000;
    static constexpr std::int32_t kSampledRows = 128;
    // The least work of one job of the threaded trace by work: words of plane in a band of rows,
    // candidates in a chunk of pieces, pixels of cycles simplified by one job.
    static constexpr std::size_t kBandWords = 512;
    static constexpr std::size_t kChunkCandidates = 16;
    static constexpr std::size_t kJobPixels = 4096;

    int Threads = 1;
    JobRunner Run;
    std::size_t LargeCycle = kLargeCycle;
    bool ByWork = true;

  private:
    const ThreadedTracing* outer_ = nullptr;
};

class BinaryImage {
  public:
    // Makes the current matrix of this thread `matrix` (not owned; its threshold set), resets its
    // scan and traces everything: Paths then holds every path whose area reaches holeThreshold.
    BinaryImage(BitMatrix::TField* matrix, double holeThreshold);
    // Clear, and the current matrix is cleared when it is this image's.
    ~BinaryImage();
    BinaryImage(const BinaryImage&) = delete;
    BinaryImage& operator=(const BinaryImage&) = delete;

    // Traces every boundary the row scanner finds; keeps a path when Area >= holeThreshold, for
    // outer and hole paths alike. Within a ThreadedTracing scope of kFewestThreads threads or
    // more (of as many as the picture pays for, when the scope goes by work), and with the
    // matrix's scan not started, TraceAllThreaded does it; otherwise TraceAllSparse for a
    // picture of few boundary edges (at most one for every two words of the plane, counted on
    // sampled rows) with the scan not started, else TraceAllByPlane.
    void TraceAll(double holeThreshold);
    // TraceAll's scanner with the visited plane: FindStart, then TraceSimplified from the pair.
    void TraceAllByPlane(double holeThreshold);
    // What TraceAll gives with the scanner, without it: the starts are decided by a local rule
    // and the boundaries walked and simplified on `threads` threads through run (see the
    // source for why the paths, their vertices and their order are the same). The matrix's scan
    // must be in its reset state and is left exhausted, as TraceAll leaves it. largeCycle: see
    // ThreadedTracing::LargeCycle. byWork: no job of less work than ThreadedTracing's least
    // (kBandWords and the others); without, `threads` times a few jobs in every pass.
    void TraceAllThreaded(double holeThreshold, int threads, const JobRunner& run,
                          std::size_t largeCycle = ThreadedTracing::kLargeCycle,
                          bool byWork = false);
    // TraceAll's scanner without the visited plane (for a picture of little boundary, whose
    // plane would cost more to clear and to touch than its walks): the walked pairs are kept
    // in a hash set (room made for expectedPairs) and the scan looks them up. The same paths;
    // the matrix's scan must be in its reset state and is left exhausted. Pictures of more
    // than 2^32 - 2 pairs (larger than the pipeline takes) are traced by TraceAllByPlane.
    void TraceAllSparse(double holeThreshold, std::size_t expectedPairs = 0);
    // Places the next start pair in the grip (Inner the figure pixel, both marked visited) and
    // returns true, or returns false when the scan is exhausted. The two pixels are made here
    // and handed over to the next ClosedPath::Trace.
    bool FindStart(std::int32_t step, Grip& grip);
    ClosedPath* FirstPath() const;
    // Destroys every path.
    void Clear();

    // Kept paths, owned, in the scan order of their first transition (top to bottom, left to
    // right).
    SIMSET::Head Paths;
    BitMatrix::TField* Matrix = nullptr;
    // Boundary pixels walked by TraceAll, over every path traced (kept or not).
    std::int64_t WalkedPixels = 0;
    // The walk arrays' WindowPixels and HeadPixels in the scanner's traces (TraceAllByPlane,
    // TraceAllSparse): the same paths for any values; small ones, for the tests, have every case
    // of the walk held in part happen.
    std::size_t WindowPixels = WalkBuffer::kWindowPixels;
    std::size_t HeadPixels = WalkBuffer::kHeadPixels;
};

}  // namespace KonturTrace
