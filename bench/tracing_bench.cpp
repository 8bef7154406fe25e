// Cost of tracing (bit matrix scan, boundary walks, simplification) on generated blob pictures
// of growing size; the time per pixel should stay flat.

#include <benchmark/benchmark.h>

#include <map>
#include <utility>

#include "raster/bit_matrix.h"
#include "raster/kontur_trace.h"
#include "support/pictures.h"

namespace {

// The figure's hole threshold by default.
constexpr double kHoleThreshold = 20.0;

const TestPictures::Raster& Picture(TestPictures::Kind kind, int side) {
    static std::map<std::pair<TestPictures::Kind, int>, TestPictures::Raster> cache;
    auto [it, inserted] = cache.try_emplace({kind, side});
    if (inserted) it->second = TestPictures::Generate(kind, side, side, TestPictures::kDefaultSeed);
    return it->second;
}

void Trace(benchmark::State& state, TestPictures::Kind kind) {
    const int side = static_cast<int>(state.range(0));
    const TestPictures::Raster& raster = Picture(kind, side);
    int paths = 0;
    for (auto _ : state) {
        BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
        matrix.SetThreshold(128);
        const KonturTrace::BinaryImage image(&matrix, kHoleThreshold);
        paths = image.Paths.Cardinal();
        benchmark::DoNotOptimize(paths);
    }
    const double pixels = static_cast<double>(raster.Width) * raster.Height;
    // Inverted rate: seconds per pixel, printed with an SI prefix (e.g. 2.1ns).
    state.counters["time_per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["paths"] = paths;
}

void BM_TraceBlobs(benchmark::State& state) { Trace(state, TestPictures::Kind::Blobs); }
void BM_TraceNoise(benchmark::State& state) { Trace(state, TestPictures::Kind::Noise); }

BENCHMARK(BM_TraceBlobs)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceNoise)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
