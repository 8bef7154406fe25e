// The soak runner: generated pictures of every kind and size (64 to 4096 pixels a side, bands up
// to 16,000 pixels long, large round figures up to 8192), each through the whole pipeline internal and external and checked by
// SkeletonInvariants::CheckPipeline, for as long as asked. Worker processes take the pictures in
// turn; a worker that crashes or hangs fails its picture and is replaced. Every failing picture
// is saved as a one-bit bitmap (black figure) with its parameters in failures.txt.
//
//   skeleton_soak [--minutes M] [--jobs J] [--seed S] [--out DIR] [--max-saved N]
//
// Picture i is fully determined by S + i, so a run with the same seed repeats the same pictures.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/invariants.h"
#include "support/pictures.h"
#include "support/pictures_bmp.h"
#include "support/pictures_families.h"
#include "support/pictures_random.h"
#include "support/pictures_scenes.h"

namespace {

using Clock = std::chrono::steady_clock;
using TestPictures::Raster;

// A picture still running after this many seconds stops its worker: it fails as hung.
constexpr unsigned kPictureSeconds = 900;
// After the deadline, workers get this long to finish the picture they are on.
constexpr int kGraceSeconds = 300;

// Where a family's pictures come from: the families of real pictures, the fixed scenes of the
// skeleton checksums, or the small generators' kinds.
enum class Source { Families, Scenes, Kinds, LargeDiscs };

struct Family {
    const char* Name;
    Source From;
    // The enumerator's value in its source.
    int Index;
    int Weight;
    // Largest side the family is drawn at (noise at 4096 pixels is millions of specks).
    int MaxSide;
};

namespace F = TestPictures::Families;
constexpr Family kFamilies[] = {
    {"LineDrawing", Source::Families, static_cast<int>(F::Family::LineDrawing), 3, 4096},
    {"Blobs", Source::Families, static_cast<int>(F::Family::Blobs), 3, 4096},
    {"BlobsWithHoles", Source::Families, static_cast<int>(F::Family::BlobsWithHoles), 3, 4096},
    {"TextPage", Source::Families, static_cast<int>(F::Family::TextPage), 3, 4096},
    {"Maze", Source::Families, static_cast<int>(F::Family::Maze), 3, 4096},
    {"ThinStroke", Source::Families, static_cast<int>(F::Family::ThinStroke), 3, 4096},
    {"Band", Source::Families, static_cast<int>(F::Family::Band), 3, 16000},
    {"ScanText", Source::Scenes, static_cast<int>(TestPictures::Scene::TextPage), 1, 4096},
    {"ScanMaze", Source::Scenes, static_cast<int>(TestPictures::Scene::Maze), 1, 4096},
    {"ScanLines", Source::Scenes, static_cast<int>(TestPictures::Scene::LineDrawing), 1, 4096},
    {"ScanBlobs", Source::Scenes, static_cast<int>(TestPictures::Scene::BlobField), 1, 4096},
    {"NestedRings", Source::Kinds, static_cast<int>(TestPictures::Kind::NestedRings), 1, 2048},
    {"ThinLines", Source::Kinds, static_cast<int>(TestPictures::Kind::ThinLines), 1, 2048},
    {"BorderTouching", Source::Kinds, static_cast<int>(TestPictures::Kind::BorderTouching), 1,
     2048},
    {"Noise", Source::Kinds, static_cast<int>(TestPictures::Kind::Noise), 1, 512},
    {"Mixed", Source::Kinds, static_cast<int>(TestPictures::Kind::Mixed), 1, 2048},
    {"LargeDiscs", Source::LargeDiscs, 0, 1, 8192}};

constexpr double kHoleThresholds[] = {0.0, 1.0, 4.0, 20.0};
constexpr double kHairThresholds[] = {2.0, 1000.0};

struct Plan {
    std::uint32_t Seed = 0;
    int Family = 0;
    int Width = 0;
    int Height = 0;
    double HoleThreshold = 0.0;
    double Hair = 0.0;
};

// Most pictures small, a tenth above 512 pixels a side, one in two hundred at 4096.
int DrawSide(TestPictures::Draw& draw, int maxSide) {
    const double u = draw.Real(0.0, 1.0);
    int side = 0;
    if (u < 0.6) {
        side = draw.Between(64, 200);
    } else if (u < 0.9) {
        side = draw.Between(200, 512);
    } else if (u < 0.98) {
        side = draw.Between(512, 1024);
    } else if (u < 0.995) {
        side = draw.Between(1024, 2048);
    } else {
        side = draw.Chance(0.5) ? 4096 : draw.Between(2048, 4096);
    }
    return std::min(side, maxSide);
}

Plan PlanOf(std::uint32_t seed) {
    TestPictures::Draw draw(seed);
    Plan plan;
    plan.Seed = seed;
    int total = 0;
    for (const Family& f : kFamilies) total += f.Weight;
    int pick = draw.Below(total);
    for (plan.Family = 0; pick >= kFamilies[plan.Family].Weight; ++plan.Family) {
        pick -= kFamilies[plan.Family].Weight;
    }
    const Family& family = kFamilies[plan.Family];
    if (std::string(family.Name) == "Band") {
        // Long and low: up to 16,000 pixels long, up to 64 tall.
        plan.Width = draw.Chance(0.2) ? draw.Between(2000, 16000) : draw.Between(64, 2000);
        plan.Height = draw.Between(12, 64);
    } else if (family.From == Source::LargeDiscs) {
        // Where the empty discs reach radii in the thousands: a quarter up to 8192 a side.
        const int most = draw.Chance(0.25) ? family.MaxSide : 4600;
        plan.Width = draw.Between(3072, most);
        plan.Height = draw.Chance(0.5) ? plan.Width : draw.Between(3072, most);
    } else {
        plan.Width = DrawSide(draw, family.MaxSide);
        plan.Height = draw.Chance(0.5) ? plan.Width : DrawSide(draw, family.MaxSide);
    }
    plan.HoleThreshold = kHoleThresholds[draw.Below(static_cast<int>(std::size(kHoleThresholds)))];
    plan.Hair = kHairThresholds[draw.Below(static_cast<int>(std::size(kHairThresholds)))];
    return plan;
}

// Figure pixels of the ellipse with centre (cx, cy) and half-axes (rx, ry), or background ones.
void PaintEllipse(Raster& r, double cx, double cy, double rx, double ry, bool figure) {
    const int top = std::max(0, static_cast<int>(cy - ry));
    const int bottom = std::min(r.Height - 1, static_cast<int>(cy + ry) + 1);
    for (int y = top; y <= bottom; ++y) {
        const double v = (y + 0.5 - cy) / ry;
        if (v * v > 1.0) continue;
        const double half = rx * std::sqrt(1.0 - v * v);
        const int left = std::max(0, static_cast<int>(std::ceil(cx - half - 0.5)));
        const int right = std::min(r.Width - 1, static_cast<int>(std::floor(cx + half - 0.5)));
        for (int x = left; x <= right; ++x) r.Set(x, y, figure);
    }
}

// One to three large round figures with up to two hundred small holes each, and up to fifty
// specks around them: internal and external skeletons with discs of radius up to thousands of
// pixels, whose conflict tests sit where a fixed tolerance on squared distances breaks.
Raster LargeDiscs(int width, int height, std::uint32_t seed) {
    TestPictures::Draw draw(seed ^ 0x5eed1a7eu);
    Raster r(width, height);
    const double side = std::min(width, height);
    const int figures = draw.Between(1, 3);
    for (int f = 0; f < figures; ++f) {
        const double rx = side * draw.Real(0.12, 0.45);
        const double ry = draw.Chance(0.5) ? rx : side * draw.Real(0.12, 0.45);
        const double cx = draw.Real(rx * 0.5, width - rx * 0.5);
        const double cy = draw.Real(ry * 0.5, height - ry * 0.5);
        PaintEllipse(r, cx, cy, rx, ry, true);
        const int holes = draw.Below(201);
        for (int h = 0; h < holes; ++h) {
            const double a = draw.Real(0.0, 6.283185307179586);
            const double d = std::sqrt(draw.Real(0.0, 0.8));
            const double hr = draw.Real(1.0, 12.0);
            PaintEllipse(r, cx + d * rx * std::cos(a), cy + d * ry * std::sin(a), hr,
                         draw.Chance(0.5) ? hr : draw.Real(1.0, 12.0), false);
        }
    }
    const int specks = draw.Below(51);
    for (int k = 0; k < specks; ++k) {
        const double sr = draw.Real(0.8, 6.0);
        PaintEllipse(r, draw.Real(0.0, width), draw.Real(0.0, height), sr, sr, true);
    }
    return r;
}

Raster PictureOf(const Plan& plan) {
    const Family& family = kFamilies[plan.Family];
    switch (family.From) {
        case Source::Families:
            return F::Generate(static_cast<F::Family>(family.Index), plan.Width, plan.Height,
                               plan.Seed);
        case Source::Scenes:
            return TestPictures::GenerateScene(static_cast<TestPictures::Scene>(family.Index),
                                               plan.Width, plan.Height, plan.Seed);
        case Source::LargeDiscs:
            // Round figures, fields of up to 10^4 blobs (one frame component with a hole per
            // blob when external) and line drawings with thousands of cells, all with empty
            // discs of radius in the thousands while the holes are stitched.
            // (The line drawings, the dearest, one in six and at most 4600 a side.)
            switch (plan.Seed % 6) {
                case 0:
                case 1:
                case 2:
                    return LargeDiscs(plan.Width, plan.Height, plan.Seed);
                case 3:
                case 4:
                    return F::Generate(F::Family::Blobs, plan.Width, plan.Height, plan.Seed);
                default:
                    return TestPictures::GenerateScene(TestPictures::Scene::LineDrawing,
                                                       std::min(plan.Width, 4600),
                                                       std::min(plan.Height, 4600), plan.Seed);
            }
        case Source::Kinds:
            break;
    }
    return TestPictures::Generate(static_cast<TestPictures::Kind>(family.Index), plan.Width,
                                  plan.Height, plan.Seed);
}

std::string Describe(const Plan& plan) {
    std::ostringstream out;
    out << kFamilies[plan.Family].Name << " seed " << plan.Seed << " size " << plan.Width << "x"
        << plan.Height << " hole threshold " << plan.HoleThreshold << " hair " << plan.Hair;
    return out.str();
}

// ---- Workers: each takes pictures first, first + stride, ... until the deadline ----

// Records on the pipe, each ended by a NUL byte: "S <index>" before a picture,
// "R <index> <nodes> <check microseconds> <failure>" after it (the failure empty on a pass).
void WriteRecord(int fd, const std::string& record) {
    std::string bytes = record;
    bytes.push_back('\0');
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(2);
}

[[noreturn]] void Work(int fd, std::uint32_t seed, long first, long stride,
                       Clock::time_point deadline) {
    try {
        for (long i = first; Clock::now() < deadline; i += stride) {
            WriteRecord(fd, "S " + std::to_string(i));
            alarm(kPictureSeconds);
            const Plan plan = PlanOf(seed + static_cast<std::uint32_t>(i));
            const Raster picture = PictureOf(plan);
            SkeletonInvariants::Tally tally;
            std::string failure =
                SkeletonInvariants::CheckPipeline(picture, plan.HoleThreshold, plan.Hair, &tally);
            std::replace(failure.begin(), failure.end(), '\0', ' ');
            alarm(0);
            std::ostringstream record;
            record << "R " << i << " " << tally.Nodes << " "
                   << static_cast<long>(tally.CheckSeconds * 1e6) << " " << failure;
            WriteRecord(fd, record.str());
        }
    } catch (...) {
        _exit(3);
    }
    _exit(0);
}

struct Worker {
    pid_t Pid = -1;
    int Fd = -1;
    // The index a replacement starts from, and the picture started and not yet reported.
    long Next = 0;
    long Running = -1;
    std::string Buffer;
};

struct Totals {
    long Pictures = 0;
    long Nodes = 0;
    double CheckSeconds = 0.0;
    long Failures = 0;
    long Crashes = 0;
    long Saved = 0;
    // Pictures with both sides at most 512, and with a side of 4096 or more.
    long Small = 0;
    long Largest = 0;
    // Pictures and failures per family.
    std::map<std::string, std::pair<long, long>> ByFamily;
};

Worker Start(std::uint32_t seed, long first, long stride, Clock::time_point deadline) {
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        Work(channel[1], seed, first, stride, deadline);
    }
    close(channel[1]);
    Worker w;
    w.Pid = pid;
    w.Fd = channel[0];
    w.Next = first;
    return w;
}

struct Options {
    double Minutes = 10.0;
    int Jobs = 4;
    std::uint32_t Seed = TestPictures::kDefaultSeed;
    std::string Out = "soak-failures";
    long MaxSaved = 200;
};

class Runner {
  public:
    explicit Runner(const Options& options) : options_(options) {
        mkdir(options_.Out.c_str(), 0755);
        log_.open(options_.Out + "/failures.txt", std::ios::app);
    }

    void Fail(long index, const std::string& failure) {
        const Plan plan = PlanOf(options_.Seed + static_cast<std::uint32_t>(index));
        ++totals_.Failures;
        ++totals_.ByFamily[kFamilies[plan.Family].Name].second;
        std::string file;
        if (totals_.Saved < options_.MaxSaved) {
            file = options_.Out + "/" + kFamilies[plan.Family].Name + "-" +
                   std::to_string(plan.Seed) + ".bmp";
            if (TestPictures::WriteBytes(file, TestPictures::EncodeRasterBmp(PictureOf(plan)))) {
                ++totals_.Saved;
            } else {
                file = "(not saved)";
            }
        }
        log_ << Describe(plan) << (file.empty() ? "" : " -> " + file) << "\n  " << failure << "\n";
        log_.flush();
        std::fprintf(stderr, "FAIL %s: %.300s\n", Describe(plan).c_str(), failure.c_str());
    }

    void Count(long index, long nodes, double checkSeconds) {
        const Plan plan = PlanOf(options_.Seed + static_cast<std::uint32_t>(index));
        ++totals_.Pictures;
        totals_.Nodes += nodes;
        totals_.CheckSeconds += checkSeconds;
        ++totals_.ByFamily[kFamilies[plan.Family].Name].first;
        if (plan.Width <= 512 && plan.Height <= 512) ++totals_.Small;
        if (std::max(plan.Width, plan.Height) >= 4096) ++totals_.Largest;
    }

    void Take(Worker& w, const std::string& record) {
        if (record.rfind("S ", 0) == 0) {
            w.Running = std::atol(record.c_str() + 2);
            return;
        }
        std::istringstream in(record.substr(2));
        long index = 0;
        long nodes = 0;
        long micros = 0;
        in >> index >> nodes >> micros;
        std::string failure;
        std::getline(in, failure);
        if (!failure.empty() && failure.front() == ' ') failure.erase(0, 1);
        w.Running = -1;
        w.Next = index + options_.Jobs;
        Count(index, nodes, micros * 1e-6);
        if (!failure.empty()) Fail(index, failure);
    }

    int Run() {
        const Clock::time_point begin = Clock::now();
        const auto deadline =
            begin + std::chrono::milliseconds(static_cast<long>(options_.Minutes * 60000.0));
        std::vector<Worker> workers;
        for (int j = 0; j < options_.Jobs; ++j) {
            workers.push_back(Start(options_.Seed, j, options_.Jobs, deadline));
        }
        Clock::time_point lastReport = begin;
        while (!workers.empty()) {
            std::vector<pollfd> fds;
            for (const Worker& w : workers) fds.push_back({w.Fd, POLLIN, 0});
            poll(fds.data(), fds.size(), 1000);
            for (std::size_t k = 0; k < workers.size(); ++k) {
                Worker& w = workers[k];
                if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                char buffer[65536];
                const ssize_t n = read(w.Fd, buffer, sizeof buffer);
                if (n > 0) {
                    w.Buffer.append(buffer, static_cast<std::size_t>(n));
                    for (std::size_t end; (end = w.Buffer.find('\0')) != std::string::npos;) {
                        Take(w, w.Buffer.substr(0, end));
                        w.Buffer.erase(0, end + 1);
                    }
                    continue;
                }
                // The worker is done or dead.
                close(w.Fd);
                int status = 0;
                waitpid(w.Pid, &status, 0);
                const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                if (!clean) {
                    long next = w.Next;
                    if (w.Running >= 0) {
                        Count(w.Running, 0, 0.0);
                        ++totals_.Crashes;
                        std::string how =
                            WIFSIGNALED(status)
                                ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status));
                        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) how = "hung";
                        Fail(w.Running, "crashed (" + how + ")");
                        next = w.Running + options_.Jobs;
                    }
                    if (Clock::now() < deadline) {
                        w = Start(options_.Seed, next, options_.Jobs, deadline);
                        continue;
                    }
                }
                workers.erase(workers.begin() + static_cast<long>(k));
                break;
            }
            const auto now = Clock::now();
            if (now - lastReport > std::chrono::seconds(60)) {
                lastReport = now;
                Progress(begin);
            }
            if (now > deadline + std::chrono::seconds(kGraceSeconds)) {
                for (Worker& w : workers) {
                    kill(w.Pid, SIGKILL);
                    waitpid(w.Pid, nullptr, 0);
                    close(w.Fd);
                }
                std::fprintf(stderr, "%zu pictures still running at the end were not counted\n",
                             workers.size());
                workers.clear();
            }
        }
        Report(begin);
        return totals_.Failures == 0 ? 0 : 1;
    }

  private:
    void Progress(Clock::time_point begin) const {
        const double minutes = std::chrono::duration<double>(Clock::now() - begin).count() / 60.0;
        std::fprintf(stderr, "[%.1f min] %ld pictures, %ld nodes checked, %ld failures\n", minutes,
                     totals_.Pictures, totals_.Nodes, totals_.Failures);
    }

    void Report(Clock::time_point begin) const {
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        std::printf("soak: %.1f minutes, %d workers, seed %u\n", seconds / 60.0, options_.Jobs,
                    options_.Seed);
        std::printf(
            "pictures: %ld (internal and external each; %ld at most 512 a side, %ld with a "
            "side of 4096 or more)\n",
            totals_.Pictures, totals_.Small, totals_.Largest);
        std::printf("nodes checked: %ld (checker %.1f s, %.0f nodes/s)\n", totals_.Nodes,
                    totals_.CheckSeconds,
                    totals_.CheckSeconds > 0.0 ? totals_.Nodes / totals_.CheckSeconds : 0.0);
        std::printf("failures: %ld (%ld crashed or hung), %ld saved in %s\n", totals_.Failures,
                    totals_.Crashes, totals_.Saved, options_.Out.c_str());
        for (const auto& [name, counts] : totals_.ByFamily) {
            std::printf("  %-15s %8ld pictures %6ld failures\n", name.c_str(), counts.first,
                        counts.second);
        }
    }

    Options options_;
    Totals totals_;
    std::ofstream log_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--minutes" && hasValue) {
            options.Minutes = std::atof(argv[++i]);
        } else if (arg == "--jobs" && hasValue) {
            options.Jobs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--seed" && hasValue) {
            options.Seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--out" && hasValue) {
            options.Out = argv[++i];
        } else if (arg == "--max-saved" && hasValue) {
            options.MaxSaved = std::atol(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--minutes M] [--jobs J] [--seed S] [--out DIR] "
                         "[--max-saved N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!(options.Minutes > 0.0)) {
        std::fprintf(stderr, "--minutes must be positive\n");
        return 2;
    }
    // Workers' messages from the core are caught by CheckPipeline; their standard error is the
    // runner's, where sanitizer reports would go.
    return Runner(options).Run();
}
