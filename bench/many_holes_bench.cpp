// Cost of the sweep and of the skeleton of one component with many holes, per polygon vertex: a square with a grid
// of small square holes or of small round holes (internal skeleton), and a field of small blobs,
// whose external skeleton is one frame component with a hole per blob. From 10 to 10,000 holes
// the time per vertex should stay flat within 2x: each hole is stitched at the cost of its own
// sites and of the cavity it opens, whatever the size of the triangulation it goes into (what
// still grows is the cost of reaching memory once the figure no longer fits the caches).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "adjacency/span_tree.h"
#include "raster/bit_matrix.h"
#include "raster/kontur_trace.h"
#include "skeleton/pol_figure.h"
#include "support/pictures.h"
#include "triangulation/tri_del.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every traced outline is kept, however small.
constexpr double kHoleThreshold = 0.0;
// Pixels from one hole (or blob) to the next along a row or a column.
constexpr int kPitch = 8;
constexpr int kMargin = 6;

enum class Shape { Square, Round };

// Pixels of one small shape centred at (cx, cy): a 3 x 3 square, or a disc of radius 2.5.
void Paint(TestPictures::Raster& r, int cx, int cy, Shape shape, bool figure) {
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const bool inside = shape == Shape::Square ? (std::abs(dx) <= 1 && std::abs(dy) <= 1)
                                                       : (dx * dx + dy * dy <= 6);
            if (inside) r.Set(cx + dx, cy + dy, figure);
        }
    }
}

// n shapes on a grid of about sqrt(n) columns; with filled, a figure square holding them as holes,
// else the shapes alone as figures on a background. Odd rows are shifted by half a pitch so that
// the holes look at one another, not only along straight rows.
TestPictures::Raster Grid(int n, Shape shape, bool filled) {
    const int columns = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + columns - 1) / columns;
    const int width = 2 * kMargin + columns * kPitch + kPitch / 2;
    const int height = 2 * kMargin + rows * kPitch;
    TestPictures::Raster r(width, height);
    if (filled) {
        for (int y = 1; y < height - 1; ++y) {
            for (int x = 1; x < width - 1; ++x) r.Set(x, y, true);
        }
    }
    for (int i = 0; i < n; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        const int cx = kMargin + column * kPitch + kPitch / 2 + (row % 2) * (kPitch / 2);
        const int cy = kMargin + row * kPitch + kPitch / 2;
        Paint(r, cx, cy, shape, !filled);
    }
    return r;
}

// The control without holes: one comb of about n teeth (bars joined by a spine at the left, a
// 3 x 2 tooth every pitch on each bar), about as many polygon vertices as n square holes. What
// its time per vertex does from 10 to 10,000 teeth is what the size of the figure alone costs.
TestPictures::Raster Comb(int n) {
    const int columns = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + columns - 1) / columns;
    const int width = 2 * kMargin + columns * kPitch + kPitch;
    const int height = 2 * kMargin + rows * kPitch + kPitch;
    TestPictures::Raster r(width, height);
    for (int y = kMargin; y < height - kMargin; ++y) {
        for (int x = kMargin; x < kMargin + 3; ++x) r.Set(x, y, true);
    }
    for (int row = 0; row < rows; ++row) {
        const int top = kMargin + kPitch / 2 + row * kPitch + 2;
        for (int y = top; y < top + 3; ++y) {
            for (int x = kMargin; x < width - kMargin; ++x) r.Set(x, y, true);
        }
        for (int column = 0; column < columns && row * columns + column < n; ++column) {
            const int left = kMargin + 4 + column * kPitch;
            for (int y = top - 2; y < top; ++y) {
                for (int x = left; x < left + 3; ++x) r.Set(x, y, true);
            }
        }
    }
    return r;
}

// n holes in one square figure with about kFixedVertices polygon vertices in all, whatever n:
// each hole a bar with teeth (a 2 x 2 tooth every 4 pixels, 4 vertices a tooth), from 10 holes
// of a thousand teeth to 10,000 plain 3 x 3 holes. With the figure's size fixed, its time per
// vertex shows what the count of holes alone costs.
constexpr int kFixedVertices = 40000;

TestPictures::Raster CombHoles(int n) {
    const int teeth = std::max(0, (kFixedVertices / n - 4) / 4);
    const int length = std::max(3, 4 * teeth);
    const int cellWidth = length + 8;
    const int cellHeight = 12;
    const int columns =
        std::max(1, int(std::lround(std::sqrt(double(n) * cellHeight / cellWidth))));
    const int rows = (n + columns - 1) / columns;
    const int width = 2 * kMargin + columns * cellWidth;
    const int height = 2 * kMargin + rows * cellHeight;
    TestPictures::Raster r(width, height);
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) r.Set(x, y, true);
    }
    for (int i = 0; i < n; ++i) {
        const int left = kMargin + (i % columns) * cellWidth + 4;
        const int top = kMargin + (i / columns) * cellHeight + 4;
        for (int y = top; y < top + 3; ++y) {
            for (int x = left; x < left + length; ++x) r.Set(x, y, false);
        }
        for (int t = 0; t < teeth; ++t) {
            for (int y = top + 3; y < top + 5; ++y) {
                for (int x = left + 4 * t + 1; x < left + 4 * t + 3; ++x) r.Set(x, y, false);
            }
        }
    }
    return r;
}

std::unique_ptr<TPolFigure> TraceOnly(const TestPictures::Raster& raster) {
    auto figure = std::make_unique<TPolFigure>();
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    KonturTrace::BinaryImage image(&matrix, kHoleThreshold);
    figure->MakeContours(image);
    figure->PrepareSites();
    figure->SitesBuilt = true;
    return figure;
}

enum class Phase { Triangulation, Skeleton };

// Times the triangulation with the stitching of the holes alone (Triangulation), or the whole
// skeleton phase, ComputeSkeleton, which also builds the graph (Skeleton), on the figure or on
// its inversion.
enum class Layout { Grid, Comb, FixedSize };

void Run(benchmark::State& state, Shape shape, bool external, Phase phase,
         Layout layout = Layout::Grid) {
    const int holes = int(state.range(0));
    const bool comb = layout == Layout::Comb;
    const TestPictures::Raster raster = comb                         ? Comb(holes)
                                        : layout == Layout::FixedSize ? CombHoles(holes)
                                                                      : Grid(holes, shape, !external);
    int vertices = 0;
    int nodes = 0;
    for (auto _ : state) {
        std::unique_ptr<TPolFigure> figure = TraceOnly(raster);
        if (external) figure->Invert();
        SpanTree::BuildSpanTree(figure.get());
        figure->GroupComponents();
        const Clock::time_point start = Clock::now();
        if (phase == Phase::Triangulation) {
            TriDel::Triangulate(figure.get());
        } else {
            figure->ComputeSkeleton();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        vertices = figure->PolygonVertices;
        nodes = figure->SkeletonNodes;
    }
    state.counters[comb ? "teeth" : "holes"] = holes;
    state.counters["vertices"] = vertices;
    if (phase == Phase::Skeleton) state.counters["nodes"] = nodes;
    state.counters["per_vertex"] = benchmark::Counter(
        vertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The sweep alone (BuildSpanTree) on the traced square of n square holes, n from 10 to 100,000:
// its time per vertex should stay flat, as each event costs a few status steps whatever the
// number of holes.
void Sweep(benchmark::State& state) {
    const int holes = int(state.range(0));
    const TestPictures::Raster raster = Grid(holes, Shape::Square, true);
    int vertices = 0;
    for (auto _ : state) {
        std::unique_ptr<TPolFigure> figure = TraceOnly(raster);
        const Clock::time_point start = Clock::now();
        SpanTree::BuildSpanTree(figure.get());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        vertices = figure->PolygonVertices;
    }
    state.counters["holes"] = holes;
    state.counters["vertices"] = vertices;
    state.counters["per_vertex"] = benchmark::Counter(
        vertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(Sweep)
    ->Name("SquareHolesSweep")
    ->RangeMultiplier(10)
    ->Range(10, 100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void HoleCounts(benchmark::internal::Benchmark* b) {
    for (int n : {10, 100, 1000, 10000}) b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Run, SquareHolesTriangulation, Shape::Square, false, Phase::Triangulation)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, RoundHolesTriangulation, Shape::Round, false, Phase::Triangulation)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, BlobFieldExternalTriangulation, Shape::Round, true, Phase::Triangulation)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, NoHolesCombTriangulation, Shape::Square, false, Phase::Triangulation,
                  Layout::Comb)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, FixedSizeHolesTriangulation, Shape::Square, false, Phase::Triangulation,
                  Layout::FixedSize)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, SquareHolesSkeleton, Shape::Square, false, Phase::Skeleton)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, RoundHolesSkeleton, Shape::Round, false, Phase::Skeleton)->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, BlobFieldExternalSkeleton, Shape::Round, true, Phase::Skeleton)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, NoHolesCombSkeleton, Shape::Square, false, Phase::Skeleton, Layout::Comb)
    ->Apply(HoleCounts);
BENCHMARK_CAPTURE(Run, FixedSizeHolesSkeleton, Shape::Square, false, Phase::Skeleton,
                  Layout::FixedSize)
    ->Apply(HoleCounts);

}  // namespace
