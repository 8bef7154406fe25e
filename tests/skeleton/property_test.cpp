// The whole pipeline over generated pictures: tracing, adjacency sweep, grouping, triangulation,
// skeleton and pruning, for every picture and for its inversion inside a frame, each checked by
// SkeletonInvariants::CheckPipeline. A failing picture is reported with its generator, seed,
// size and thresholds, and with the smallest picture found that still fails, as ASCII art.
//
// Pictures run in child processes, a batch at a time, so that a crash of the pipeline is a
// failure of one picture rather than the end of the run: a batch whose child dies is run again
// one picture per child to find the pictures at fault.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "adjacency/span_tree.h"
#include "skeleton/pol_figure.h"
#include "support/invariants.h"
#include "support/invariants_child.h"
#include "support/pictures.h"

namespace {

using TestPictures::Kind;
using TestPictures::Raster;

// Hole thresholds the pictures are traced with: 0 keeps every path of three points or more (the
// hardest contours), 20 is the window's default.
constexpr double kHoleThresholds[] = {0.0, 4.0, 20.0};
// Hair thresholds for the pruning step: the window's default 2 and one that strips every branch.
constexpr double kHairThresholds[] = {2.0, 1000.0};
// Pictures per child process.
constexpr std::size_t kBatch = 40;
// A child still running after this many seconds is stopped by its alarm: a pipeline that hangs
// fails its picture like one that crashes.
constexpr unsigned kChildSeconds = 300;

struct Sample {
    std::uint32_t Seed = 0;
    int Width = 0;
    int Height = 0;
    double HoleThreshold = 0.0;
    double Hair = 0.0;
    Raster Picture;
};

struct Outcome {
    bool Crashed = false;
    // One entry per sample: "" when it passed.
    std::vector<std::string> Failures;
};

// Runs the check of every sample in a child process (see SkeletonInvariants::RunInChild).
Outcome RunInChild(const std::vector<const Sample*>& samples, bool quiet) {
    const SkeletonInvariants::ChildOutcome child = SkeletonInvariants::RunInChild(
        samples.size(),
        [&samples](std::size_t i) {
            const Sample* s = samples[i];
            return SkeletonInvariants::CheckPipeline(s->Picture, s->HoleThreshold, s->Hair);
        },
        quiet, kChildSeconds);
    return {child.Crashed, child.Results};
}

// The failure of one picture, a crash included; "" when it passes.
std::string FailureOf(const Sample& sample, bool quiet) {
    const Outcome outcome = RunInChild({&sample}, quiet);
    if (outcome.Crashed) {
        return "crashed or hung" +
               (outcome.Failures.empty() ? "" : " after: " + outcome.Failures[0]);
    }
    return outcome.Failures.empty() ? "no result" : outcome.Failures[0];
}

struct SizeClass {
    const char* Name;
    int MinSide;
    int MaxSide;
    int Pictures;
};

struct PropertyCase {
    Kind Generator;
    SizeClass Size;
    // For NestedRings: how many figures deep (0: the generator's default of three).
    int RingLevels = 0;
};

// The generator's name, with the nesting depth when it is not the default.
std::string GeneratorName(const PropertyCase& c) {
    std::string name = TestPictures::KindName(c.Generator);
    if (c.RingLevels > 0) name += std::to_string(c.RingLevels) + "Deep";
    return name;
}

// Readable parameters in the test listing.
void PrintTo(const PropertyCase& c, std::ostream* out) {
    *out << GeneratorName(c) << " " << c.Size.MinSide << ".." << c.Size.MaxSide << " x"
         << c.Size.Pictures;
}

std::string CaseName(const ::testing::TestParamInfo<PropertyCase>& info) {
    return GeneratorName(info.param) + "_" + info.param.Size.Name;
}

class PipelineProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PipelineProperty, EveryPictureAndItsInversionKeepTheInvariants) {
    const PropertyCase& c = GetParam();
    // The seeds of a (generator, size class) run on from one base; a picture's size and
    // thresholds come from its own seed.
    const std::uint32_t base = TestPictures::kDefaultSeed +
                               1000u * static_cast<std::uint32_t>(c.Generator) +
                               10000u * static_cast<std::uint32_t>(c.RingLevels) +
                               100000u * static_cast<std::uint32_t>(c.Size.MinSide);
    std::vector<Sample> samples(static_cast<std::size_t>(c.Size.Pictures));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        Sample& s = samples[i];
        s.Seed = base + static_cast<std::uint32_t>(i);
        std::mt19937 draw(s.Seed);
        const auto span = static_cast<unsigned>(c.Size.MaxSide - c.Size.MinSide + 1);
        s.Width = c.Size.MinSide + static_cast<int>(draw() % span);
        s.Height = c.Size.MinSide + static_cast<int>(draw() % span);
        s.HoleThreshold = kHoleThresholds[draw() % std::size(kHoleThresholds)];
        s.Hair = kHairThresholds[draw() % std::size(kHairThresholds)];
        s.Picture = c.RingLevels > 0
                        ? TestPictures::NestedRings(s.Width, s.Height, c.RingLevels, s.Seed)
                        : TestPictures::Generate(c.Generator, s.Width, s.Height, s.Seed);
    }

    std::vector<std::string> failures(samples.size());
    for (std::size_t first = 0; first < samples.size(); first += kBatch) {
        std::vector<const Sample*> batch;
        for (std::size_t i = first; i < std::min(samples.size(), first + kBatch); ++i) {
            batch.push_back(&samples[i]);
        }
        const Outcome outcome = RunInChild(batch, true);
        if (outcome.Crashed) {
            for (std::size_t k = 0; k < batch.size(); ++k) {
                failures[first + k] = FailureOf(*batch[k], true);
            }
        } else {
            for (std::size_t k = 0; k < batch.size(); ++k) {
                failures[first + k] = outcome.Failures[k];
            }
        }
    }

    int reported = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (failures[i].empty()) continue;
        const Sample& s = samples[i];
        std::ostringstream report;
        report << GeneratorName(c) << " seed " << s.Seed << " size " << s.Width << "x" << s.Height
               << " hole threshold " << s.HoleThreshold << " hair " << s.Hair << ": "
               << failures[i];
        // Shrinking costs a child per step: only the first few failures of a case.
        if (++reported <= 3) {
            Sample candidate = s;
            const Raster smallest = SkeletonInvariants::Shrink(s.Picture, [&](const Raster& r) {
                candidate.Picture = r;
                return !FailureOf(candidate, true).empty();
            });
            candidate.Picture = smallest;
            report << "\nsmallest failing picture (" << smallest.Width << "x" << smallest.Height
                   << "): " << FailureOf(candidate, false) << "\n"
                   << smallest.ToArt();
        }
        ADD_FAILURE() << report.str();
    }
}

constexpr SizeClass kSmall{"small", 8, 40, 400};
constexpr SizeClass kMedium{"medium", 40, 120, 60};
constexpr SizeClass kLarge{"large", 120, 300, 6};
constexpr SizeClass kDeep{"deep", 60, 200, 40};

std::vector<PropertyCase> AllCases() {
    std::vector<PropertyCase> cases;
    for (Kind kind : TestPictures::kAllKinds) {
        for (const SizeClass& size : {kSmall, kMedium, kLarge}) cases.push_back({kind, size});
    }
    // Figures in holes of figures in holes, six levels down.
    cases.push_back({Kind::NestedRings, kDeep, 6});
    return cases;
}

// Holes without the sweep's links (as after a sweep that stopped early, or in a figure rebuilt
// from its packed form): regrouped, every hole joins the innermost outer contour around it, and
// the skeleton is as sound as with the sweep's links.
std::string CheckWithoutSweepLinks(const Raster& picture, double holeThreshold, bool external) {
    TPolFigure f(picture.Data(), picture.Height, picture.Width, holeThreshold);
    if (external) {
        f.Invert();
        SpanTree::BuildSpanTree(&f);
        f.GroupComponents();
    }
    const int components = f.Components.Cardinal();
    f.ClearComponents();
    for (auto* c = SIMSET::FirstOf<StructureTD::TContour>(&f.Contours); c != nullptr;
         c = SIMSET::SucOf<StructureTD::TContour>(c)) {
        c->Adjacent = nullptr;
        c->AdjacentSite = nullptr;
    }
    f.GroupComponents();
    if (f.Components.Cardinal() != components) return "another number of components";
    f.ComputeSkeleton();
    return SkeletonInvariants::CheckSkeleton(f);
}

TEST(PipelineWithoutSweepLinks, ThinWallsAroundTwoHoles) {
    // Stitched in Contours order straight into the outer contour, the small hole went in before
    // the large hole to its left and the skeleton lost a cycle; left to right it is sound.
    // clang-format off
    const Raster picture = {
        "...#..........",
        "..#.#.........",
        ".#...######...",
        ".#.........#..",
        "..#....#....#.",
        "...#..#.#..#.#",
        "..#...#..##..#",
        ".#....#..#...#",
        "#......##...#.",
        ".#...........#",
        "..#..........#",
        "...#........#.",
        "....#........#",
        ".....#......#.",
        "......#....#..",
        ".......##.#...",
        ".........#....",
    };
    // clang-format on
    EXPECT_EQ(CheckWithoutSweepLinks(picture, 0.0, false), "");
}

TEST(PipelineWithoutSweepLinks, HolesFindTheirOuterContourByThemselves) {
    for (Kind kind : TestPictures::kAllKinds) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint32_t seed = TestPictures::kDefaultSeed + 7000u + i;
            const int width = 12 + static_cast<int>(i) * 5;
            const int height = 60 - static_cast<int>(i) * 3;
            const double holeThreshold = kHoleThresholds[i % std::size(kHoleThresholds)];
            const Raster picture = TestPictures::Generate(kind, width, height, seed);
            for (bool external : {false, true}) {
                EXPECT_EQ(CheckWithoutSweepLinks(picture, holeThreshold, external), "")
                    << TestPictures::KindName(kind) << " seed " << seed << " size " << width << "x"
                    << height << " hole threshold " << holeThreshold
                    << (external ? " external" : " internal") << "\n"
                    << picture.ToArt();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, PipelineProperty, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
