// Cost of the adjacency sweep on one big outer square holding a grid of small square holes, from
// ten to a hundred thousand holes.
//
// Aligned grid: after a column of holes has closed, its discs stand next to each other in the
// status, each still reaching left of the sweep line, so every corner of the next column is
// offered along the whole run above and below it (the walk rule of NotifyUp and NotifyDown):
// about sqrt(n) offers per hole, most of which shrink the far discs. The walks go over blocks of
// the run and defer the offers of corners on the sweep line, so each costs about sqrt(n) / 16
// block steps. Staggered grid: every other row is shifted by half a cell, the
// edges of those holes separate the discs and the walks stay short, so the time per hole grows
// like log n.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "adjacency/span_tree.h"
#include "figure/structure_td.h"
#include "raster/bit_matrix.h"
#include "raster/kontur_trace.h"
#include "skeleton/pol_figure.h"
#include "support/pictures_scenes.h"

namespace {

using StructureTD::Domain;
using StructureTD::TContour;

// Holes are 2 x 2 squares in cells of 4 x 4, so each hole's disc ends on its left neighbour.
constexpr int kCell = 4;
constexpr int kHoleSide = 2;

void AddSquare(Domain& figure, bool hole, int x0, int y0, int x1, int y1) {
    TContour* c = figure.NewContour();
    c->Hole = hole;
    c->AddPoint(x0, y0);
    c->AddPoint(x1, y0);
    c->AddPoint(x1, y1);
    c->AddPoint(x0, y1);
    c->StartAtLowest();
    if (c->IsCounterClockwise() == c->Hole) c->Reverse();
}

// n holes in rows of about sqrt(n); staggered moves every other row by half a cell.
std::unique_ptr<Domain> GridOfHoles(int n, bool staggered) {
    auto figure = std::make_unique<Domain>();
    const int perRow = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const int rows = (n + perRow - 1) / perRow;
    AddSquare(*figure, false, 0, 0, perRow * kCell + 2 * kCell, rows * kCell + kCell);
    for (int i = 0; i < n; ++i) {
        const int row = i / perRow;
        const int x = kCell + (i % perRow) * kCell + (staggered && row % 2 == 1 ? kCell / 2 : 0);
        const int y = kCell + row * kCell;
        AddSquare(*figure, true, x, y, x + kHoleSide, y + kHoleSide);
    }
    figure->PrepareSites();
    return figure;
}

void Sweep(benchmark::State& state, bool staggered) {
    const int n = static_cast<int>(state.range(0));
    const std::unique_ptr<Domain> figure = GridOfHoles(n, staggered);
    for (auto _ : state) {
        // Repeated sweeps give the same links; the first one also settles the contour order.
        SpanTree::BuildSpanTree(figure.get());
        benchmark::ClobberMemory();
    }
    // Inverted rate: seconds per hole, printed with an SI prefix.
    state.counters["time_per_hole"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SpanTreeGrid(benchmark::State& state) { Sweep(state, false); }
void BM_SpanTreeStaggered(benchmark::State& state) { Sweep(state, true); }

BENCHMARK(BM_SpanTreeGrid)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpanTreeStaggered)
    ->RangeMultiplier(10)
    ->Range(10, 100000)
    ->Unit(benchmark::kMillisecond);

// The sweep alone on the traced benchmark pictures (text page, maze, line drawing), at the sizes
// of the comparison benchmark.
void Picture(benchmark::State& state, TestPictures::Scene scene, int width, int height) {
    const TestPictures::Raster raster =
        TestPictures::GenerateScene(scene, width, height, TestPictures::kDefaultSeed);
    auto figure = std::make_unique<TPolFigure>();
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    KonturTrace::BinaryImage image(&matrix, 20.0);
    figure->MakeContours(image);
    figure->PrepareSites();
    for (auto _ : state) {
        SpanTree::BuildSpanTree(figure.get());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = figure->PolygonVertices;
}

BENCHMARK_CAPTURE(Picture, TextPage, TestPictures::Scene::TextPage, 2480, 3508)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Picture, Maze, TestPictures::Scene::Maze, 1034, 1034)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Picture, LineDrawing, TestPictures::Scene::LineDrawing, 2048, 2048)
    ->Unit(benchmark::kMillisecond);

}  // namespace
