// Cost of tracing (bit matrix scan, boundary walks, simplification): on generated blob pictures
// of growing size (the time per pixel should stay flat) and on the comparison's scenes, next to a
// plain pass over the same picture's bytes, with the time per boundary pixel walked.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "raster/bit_matrix.h"
#include "raster/kontur_trace.h"
#include "support/pictures.h"
#include "support/pictures_scenes.h"

namespace {

// The figure's hole threshold by default.
constexpr double kHoleThreshold = 20.0;

const TestPictures::Raster& Picture(TestPictures::Kind kind, int side) {
    static std::map<std::pair<TestPictures::Kind, int>, TestPictures::Raster> cache;
    auto [it, inserted] = cache.try_emplace({kind, side});
    if (inserted) it->second = TestPictures::Generate(kind, side, side, TestPictures::kDefaultSeed);
    return it->second;
}

void SetPerPixel(benchmark::State& state, const TestPictures::Raster& raster) {
    const double pixels = static_cast<double>(raster.Width) * raster.Height;
    // Inverted rate: seconds per pixel, printed with an SI prefix (e.g. 2.1ns).
    state.counters["time_per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SetCounters(benchmark::State& state, const TestPictures::Raster& raster, int paths,
                 std::int64_t walked) {
    SetPerPixel(state, raster);
    state.counters["paths"] = paths;
    state.counters["boundary_pixels"] = static_cast<double>(walked);
    state.counters["time_per_boundary_pixel"] =
        benchmark::Counter(static_cast<double>(walked),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Tracing a byte raster: the figure plane is packed from it first.
void TraceRaster(benchmark::State& state, const TestPictures::Raster& raster) {
    int paths = 0;
    std::int64_t walked = 0;
    for (auto _ : state) {
        BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
        matrix.SetThreshold(128);
        const KonturTrace::BinaryImage image(&matrix, kHoleThreshold);
        paths = image.Paths.Cardinal();
        walked = image.WalkedPixels;
        benchmark::DoNotOptimize(paths);
    }
    SetCounters(state, raster, paths, walked);
}

void Trace(benchmark::State& state, TestPictures::Kind kind) {
    TraceRaster(state, Picture(kind, static_cast<int>(state.range(0))));
}

void BM_TraceBlobs(benchmark::State& state) { Trace(state, TestPictures::Kind::Blobs); }
void BM_TraceNoise(benchmark::State& state) { Trace(state, TestPictures::Kind::Noise); }

BENCHMARK(BM_TraceBlobs)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceNoise)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// The comparison's scenes at its sizes: text page, maze, line drawing, thick blobs.
struct SceneSize {
    TestPictures::Scene Scene;
    int Width;
    int Height;
};
constexpr SceneSize kScenes[] = {{TestPictures::Scene::TextPage, 2480, 3508},
                                 {TestPictures::Scene::Maze, 1034, 1034},
                                 {TestPictures::Scene::LineDrawing, 2048, 2048},
                                 {TestPictures::Scene::BlobField, 4096, 4096}};

const TestPictures::Raster& ScenePicture(int index) {
    static std::map<int, TestPictures::Raster> cache;
    auto [it, inserted] = cache.try_emplace(index);
    if (inserted) {
        const SceneSize& s = kScenes[index];
        it->second =
            TestPictures::GenerateScene(s.Scene, s.Width, s.Height, TestPictures::kDefaultSeed);
    }
    return it->second;
}

// The scene as a one-bit picture's rows: (Width + 7) / 8 bytes a row, the leftmost pixel in the
// most significant bit, a set bit for a figure pixel.
const std::vector<std::uint8_t>& ScenePackedRows(int index) {
    static std::map<int, std::vector<std::uint8_t>> cache;
    auto [it, inserted] = cache.try_emplace(index);
    if (inserted) {
        const TestPictures::Raster& raster = ScenePicture(index);
        const std::size_t rowBytes = static_cast<std::size_t>(raster.Width + 7) / 8;
        it->second.assign(rowBytes * raster.Height, 0);
        for (int y = 0; y < raster.Height; ++y)
            for (int x = 0; x < raster.Width; ++x)
                if (raster.IsFigure(x, y))
                    it->second[rowBytes * y + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
    return it->second;
}

void BM_TraceScene(benchmark::State& state) {
    TraceRaster(state, ScenePicture(static_cast<int>(state.range(0))));
}

// Tracing a one-bit picture's rows where they lie, as the tool does.
void BM_TraceSceneOneBit(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const TestPictures::Raster& raster = ScenePicture(index);
    const std::vector<std::uint8_t>& bytes = ScenePackedRows(index);
    const std::size_t rowBytes = static_cast<std::size_t>(raster.Width + 7) / 8;
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < raster.Height; ++y) rows.push_back(bytes.data() + rowBytes * y);
    int paths = 0;
    std::int64_t walked = 0;
    for (auto _ : state) {
        BitMatrix::TField matrix(rows, raster.Height, raster.Width, true);
        const KonturTrace::BinaryImage image(&matrix, kHoleThreshold);
        paths = image.Paths.Cardinal();
        walked = image.WalkedPixels;
        benchmark::DoNotOptimize(paths);
    }
    SetCounters(state, raster, paths, walked);
}

// The floor tracing is measured against: one pass reading every byte of the byte raster (one
// byte a pixel), summing them.
std::uint64_t SumOfBytes(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t sum = 0;
    for (const std::uint8_t byte : bytes) sum += byte;
    return sum;
}

void BM_PlainPassRaster(benchmark::State& state) {
    const TestPictures::Raster& raster = ScenePicture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SumOfBytes(raster.Bytes));
    SetPerPixel(state, raster);
}

// The same over the one-bit rows (an eighth of the bytes).
void BM_PlainPassBits(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t>& rows = ScenePackedRows(index);
    for (auto _ : state) benchmark::DoNotOptimize(SumOfBytes(rows));
    SetPerPixel(state, ScenePicture(index));
}

void SceneArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("scene")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PlainPassRaster)->Apply(SceneArgs);
BENCHMARK(BM_PlainPassBits)->Apply(SceneArgs);
BENCHMARK(BM_TraceScene)->Apply(SceneArgs);
BENCHMARK(BM_TraceSceneOneBit)->Apply(SceneArgs);

}  // namespace
