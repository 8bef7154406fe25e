// The same picture through the whole pipeline several times in one process, as the window, the
// Python module and batch runs do: a later run should be as fast as the first, and the memory of
// a run should serve the next one.
//   skeleton_repeat SCENE WIDTH HEIGHT RUNS [THREADS]
// SCENE is a generated scene ("text", "maze", "lines", "blobs", "disc"); pruning with the
// window's hair threshold. Prints one line per run: the phase times and the freeing time in
// milliseconds, the pools' slab bytes and the peak resident memory, and the skeleton's checksum
// (that of the recorded skeleton checksums), which must be the same on every run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "containers/pool.h"
#include "skeleton/pipeline.h"
#include "support/pictures_scenes.h"
#include "support/skeleton_checksum.h"

namespace {

using Clock = std::chrono::steady_clock;

// VmHWM of /proc/self/status in bytes; 0 when it cannot be read.
std::int64_t PeakBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    TestPictures::Scene scene{};
    if ((argc != 5 && argc != 6) || !TestPictures::SceneByName(argv[1], scene)) {
        std::fprintf(stderr, "usage: skeleton_repeat SCENE WIDTH HEIGHT RUNS [THREADS]\n");
        return 2;
    }
    const TestPictures::Raster raster = TestPictures::GenerateScene(
        scene, std::atoi(argv[2]), std::atoi(argv[3]), TestPictures::kDefaultSeed);
    const int runs = std::atoi(argv[4]);
    Pipeline::Settings settings;
    settings.Prune = Pipeline::Settings::kHairDefault;
    settings.Threads = argc == 6 ? std::atoi(argv[5]) : 0;
    std::printf("run  trace  sweep  skeleton  prune  total  free  slabMB  peakMB  checksum\n");
    for (int run = 1; run <= runs; ++run) {
        Pipeline::Result result = Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
        if (result.Figure == nullptr) {
            std::fprintf(stderr, "%s\n", result.Error.c_str());
            return 1;
        }
        const std::uint64_t sum = SkeletonChecksum::Summarize(*result.Figure).Hash;
        const Clock::time_point start = Clock::now();
        result.Figure.reset();
        const double freeMs =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const Pipeline::Statistics& s = result.Stats;
        std::printf("%3d %6.1f %6.1f %9.1f %6.1f %6.1f %5.1f %7.1f %7.1f  %016llx\n", run,
                    s.TracingMs, s.SpanTreeMs, s.SkeletonMs, s.PruningMs, s.TotalMs, freeMs,
                    double(Pool::SlabBytes()) / 1e6, double(PeakBytes()) / 1e6,
                    static_cast<unsigned long long>(sum));
    }
    return 0;
}
