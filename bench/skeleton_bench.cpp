// Cost of every phase of the figure: tracing (bit matrix, boundary walks, contours and sites),
// the adjacency sweep with the grouping, the skeleton (triangulation and graph) and pruning. On
// generated pictures from 256 x 256 to 4096 x 4096 pixels, and on synthetic comb figures from a
// thousand to a million polygon vertices. Each phase is timed alone: on pictures by the pipeline's
// own phase times, on combs around the phase; the time per polygon vertex should grow no faster
// than log n.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "adjacency/span_tree.h"
#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"
#include "support/pictures.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window's defaults.
constexpr int kHoleThreshold = Pipeline::Settings::kHolesDefault;
constexpr double kHair = Pipeline::Settings::kHairDefault;

const TestPictures::Raster& Picture(TestPictures::Kind kind, int side) {
    static std::map<std::pair<TestPictures::Kind, int>, TestPictures::Raster> cache;
    auto [it, inserted] = cache.try_emplace({kind, side});
    if (inserted) it->second = TestPictures::Generate(kind, side, side, TestPictures::kDefaultSeed);
    return it->second;
}

// A row of combs, each a base bar with teeth of width 2 and gaps of 2 standing on it, of about
// `vertices` polygon vertices in all; every comb has at most 2000 teeth, the rows are stacked.
std::unique_ptr<TPolFigure> Combs(int vertices) {
    constexpr int kTeethPerComb = 2000;
    constexpr int kRowHeight = 16;
    auto figure = std::make_unique<TPolFigure>();
    int teeth = vertices / 4;
    for (int row = 0; teeth > 0; ++row) {
        const int n = std::min(teeth, kTeethPerComb);
        teeth -= n;
        const double y0 = row * kRowHeight;
        StructureTD::TContour* c = figure->NewContour();
        c->AddPoint(0, y0);
        c->AddPoint(4.0 * n, y0);
        for (int i = n - 1; i >= 0; --i) {
            const double x = 4.0 * i;
            c->AddPoint(x + 3, y0 + 4);
            c->AddPoint(x + 3, y0 + 12);
            c->AddPoint(x + 1, y0 + 12);
            c->AddPoint(x + 1, y0 + 4);
        }
        c->StartAtLowest();
        if (!c->IsCounterClockwise()) c->Reverse();
        figure->PolygonVertices += c->Points.Cardinal();
    }
    figure->PrepareSites();
    figure->SitesBuilt = true;
    return figure;
}

using Pipeline::Phase;

void Report(benchmark::State& state, Phase phase, int vertices, int nodes) {
    state.counters["vertices"] = vertices;
    if (phase == Phase::Skeleton || phase == Phase::Pruning) state.counters["nodes"] = nodes;
    // Inverted rate: seconds per vertex, printed with an SI prefix (e.g. 850ns).
    state.counters["per_vertex"] = benchmark::Counter(
        vertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole pipeline on the picture, timed by the pipeline itself phase by phase.
void OnPicture(benchmark::State& state, Phase phase, TestPictures::Kind kind) {
    const TestPictures::Raster& raster = Picture(kind, static_cast<int>(state.range(0)));
    Pipeline::Settings settings;
    settings.Holes = kHoleThreshold;
    settings.NoSkeleton = phase == Phase::Tracing || phase == Phase::SpanTree;
    if (phase == Phase::Pruning) settings.Prune = kHair;
    int vertices = 0;
    int nodes = 0;
    for (auto _ : state) {
        const Pipeline::Result run =
            Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
        const Pipeline::Statistics& stats = run.Stats;
        const double ms = phase == Phase::Tracing    ? stats.TracingMs
                          : phase == Phase::SpanTree ? stats.SpanTreeMs
                          : phase == Phase::Skeleton ? stats.SkeletonMs
                                                     : stats.PruningMs;
        state.SetIterationTime(ms / 1000.0);
        vertices = stats.PolygonVertices;
        nodes = stats.SkeletonNodes;
    }
    Report(state, phase, vertices, nodes);
}

// Synthetic figures have no raster: the phases after tracing, each timed alone (the set-up of
// the phases before it is not counted).
void OnCombs(benchmark::State& state, Phase phase) {
    const int size = static_cast<int>(state.range(0));
    int vertices = 0;
    int nodes = 0;
    for (auto _ : state) {
        std::unique_ptr<TPolFigure> figure = Combs(size);
        Clock::time_point start = Clock::now();
        SpanTree::BuildSpanTree(figure.get());
        figure->GroupComponents();
        if (phase != Phase::SpanTree) {
            if (phase == Phase::Pruning) {
                Pipeline::BuildSkeleton(*figure, false);
                start = Clock::now();
                Pipeline::Prune(*figure, kHair);
            } else {
                start = Clock::now();
                Pipeline::BuildSkeleton(*figure, false);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        vertices = figure->PolygonVertices;
        nodes = figure->SkeletonNodes;
    }
    Report(state, phase, vertices, nodes);
}

void PictureSizes(benchmark::internal::Benchmark* b) {
    for (int side : {256, 512, 1024, 2048, 4096}) b->Arg(side);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void NoiseSizes(benchmark::internal::Benchmark* b) {
    for (int side : {256, 512, 1024, 2048}) b->Arg(side);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void CombSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000, 1000000}) b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

using TestPictures::Kind;
BENCHMARK_CAPTURE(OnPicture, BlobsTracing, Phase::Tracing, Kind::Blobs)->Apply(PictureSizes);
BENCHMARK_CAPTURE(OnPicture, BlobsSpanTree, Phase::SpanTree, Kind::Blobs)->Apply(PictureSizes);
BENCHMARK_CAPTURE(OnPicture, BlobsSkeleton, Phase::Skeleton, Kind::Blobs)->Apply(PictureSizes);
BENCHMARK_CAPTURE(OnPicture, BlobsPruning, Phase::Pruning, Kind::Blobs)->Apply(PictureSizes);
BENCHMARK_CAPTURE(OnPicture, NoiseTracing, Phase::Tracing, Kind::Noise)->Apply(NoiseSizes);
BENCHMARK_CAPTURE(OnPicture, NoiseSpanTree, Phase::SpanTree, Kind::Noise)->Apply(NoiseSizes);
BENCHMARK_CAPTURE(OnPicture, NoiseSkeleton, Phase::Skeleton, Kind::Noise)->Apply(NoiseSizes);
BENCHMARK_CAPTURE(OnPicture, NoisePruning, Phase::Pruning, Kind::Noise)->Apply(NoiseSizes);
BENCHMARK_CAPTURE(OnCombs, CombsSpanTree, Phase::SpanTree)->Apply(CombSizes);
BENCHMARK_CAPTURE(OnCombs, CombsSkeleton, Phase::Skeleton)->Apply(CombSizes);
BENCHMARK_CAPTURE(OnCombs, CombsPruning, Phase::Pruning)->Apply(CombSizes);

}  // namespace
