// The skeleton checker's speed (nodes per second) on skeletons of 10^5 nodes and more: the
// boundary-distance check alone and the whole CheckSkeleton, internal and external.

#include <benchmark/benchmark.h>

#include <memory>

#include "adjacency/span_tree.h"
#include "skeleton/pol_figure.h"
#include "support/invariants.h"
#include "support/pictures_families.h"

namespace {

using TestPictures::Families::Family;

// A skeleton built once per (scene, side); the benchmarks only check it.
std::unique_ptr<TPolFigure> Built(Family scene, int side, bool external) {
    const TestPictures::Raster picture = TestPictures::Families::Generate(scene, side, side, 5);
    auto f = std::make_unique<TPolFigure>(picture.Data(), picture.Height, picture.Width, 0.0);
    if (external) {
        // The inversion comes first so that the span tree and the component grouping are built
        // from the inverted figure, which ComputeSkeleton below then works on.
        f->Invert();
        SpanTree::BuildSpanTree(f.get());
        f->GroupComponents();
    }
    f->ComputeSkeleton();
    return f;
}

void BoundaryCheck(benchmark::State& state, Family scene, bool external) {
    // The library may call this function several times while it settles the iteration count; each
    // call builds the figure again, but outside the timed loop.
    const auto f = Built(scene, static_cast<int>(state.range(0)), external);
    // The tolerance is relative to the figure's scale: a scale of 1000 would give 0.001.
    const double tolerance = 1e-6 * SkeletonInvariants::Scale(*f);
    for (auto _ : state) {
        // The result is only kept from being optimized away, not examined, so a failed check does
        // not stop the run.
        benchmark::DoNotOptimize(SkeletonInvariants::CheckBoundaryDistances(*f, tolerance));
    }
    state.counters["nodes"] = f->SkeletonNodes;
    // The node count is multiplied by the iterations and divided by the measured time: 100,000
    // nodes checked 10 times in 2 s give 500,000.
    state.counters["nodes_per_s"] =
        benchmark::Counter(f->SkeletonNodes, benchmark::Counter::kIsIterationInvariantRate);
}

void WholeCheck(benchmark::State& state, Family scene, bool external) {
    const auto f = Built(scene, static_cast<int>(state.range(0)), external);
    for (auto _ : state) benchmark::DoNotOptimize(SkeletonInvariants::CheckSkeleton(*f));
    state.counters["nodes"] = f->SkeletonNodes;
    state.counters["nodes_per_s"] =
        benchmark::Counter(f->SkeletonNodes, benchmark::Counter::kIsIterationInvariantRate);
}

// The argument is the side in pixels, here a 1024 x 1024 picture.
BENCHMARK_CAPTURE(BoundaryCheck, TextPageInternal, Family::TextPage, false)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BoundaryCheck, MazeExternal, Family::Maze, true)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeCheck, TextPageInternal, Family::TextPage, false)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeCheck, MazeExternal, Family::Maze, true)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace
