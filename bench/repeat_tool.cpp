// The same picture through the whole pipeline several times in one process, as the window, the
// Python module and batch runs do: a later run should be as fast as the first, and the memory of
// a run should serve the next one.
//   skeleton_repeat SCENE WIDTH HEIGHT RUNS [THREADS]
// SCENE is a generated scene ("text", "maze", "lines", "blobs", "disc"); pruning with the
// window's hair threshold. Prints one line per run: the phase times and the freeing time in
// milliseconds, the pools' slab bytes and the peak resident memory, and a checksum of the
// skeleton (nodes and bones in their order), which must be the same on every run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>

#include "containers/pool.h"
#include "skeleton/pipeline.h"
#include "support/pictures_scenes.h"

namespace {

using Clock = std::chrono::steady_clock;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;

// VmHWM of /proc/self/status in bytes; 0 when it cannot be read.
std::int64_t PeakBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

// 64-bit FNV-1a over every node's centre and radius and every bone's two node indices and control point.
class Fnv {
  public:
    template <class T>
    void Add(const T& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        for (std::size_t i = 0; i < sizeof v; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ull;
        }
    }
    std::uint64_t Value() const { return hash_; }

  private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

std::uint64_t Checksum(const TPolFigure& figure) {
    Fnv fnv;
    for (auto* c = SIMSET::FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SIMSET::SucOf<TConnected>(c)) {
        std::unordered_map<const TNode*, std::int64_t> index;
        std::int64_t n = 0;
        for (auto* node = SIMSET::FirstOf<TNode>(&c->Nodes); node != nullptr;
             node = SIMSET::SucOf<TNode>(node)) {
            index.emplace(node, n++);
            fnv.Add(node->X());
            fnv.Add(node->Y());
            fnv.Add(node->R());
        }
        for (auto* bone = SIMSET::FirstOf<TBone>(&c->Bones); bone != nullptr;
             bone = SIMSET::SucOf<TBone>(bone)) {
            const auto end = [&index](const TNode* node) {
                const auto it = index.find(node);
                return it == index.end() ? std::int64_t{-2} : it->second;
            };
            fnv.Add(end(bone->Node1));
            fnv.Add(end(bone->Node2));
            if (bone->ControlPoint != nullptr) {
                fnv.Add(bone->ControlPoint->X);
                fnv.Add(bone->ControlPoint->Y);
            }
        }
    }
    return fnv.Value();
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
        const std::uint64_t sum = Checksum(*result.Figure);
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
