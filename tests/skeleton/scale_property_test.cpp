// The whole pipeline over pictures of the kinds users feed (line drawings, fields of blobs with
// and without holes, text-like pages, mazes, thin strokes, long bands) from 64 to 1024 pixels a
// side, each internal and external, checked by SkeletonInvariants::CheckPipeline. Pictures run
// in child processes a batch at a time, as in the property test of the small generators; a
// failure names the scene, seed and size, which GenerateScene turns back into the picture.
// Larger pictures and long runs are the soak runner's (tests/soak).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/invariants.h"
#include "support/invariants_child.h"
#include "support/pictures_families.h"

namespace {

using TestPictures::Raster;
using TestPictures::Families::Family;

// 0 keeps every contour; 20 is the window's default.
constexpr double kHoleThresholds[] = {0.0, 20.0};
constexpr double kHair = 2.0;
// Pictures per child process, and the alarm that stops a child that hangs.
constexpr std::size_t kBatch = 10;
constexpr unsigned kChildSeconds = 300;

struct SizeClass {
    const char* Name;
    int MinSide;
    int MaxSide;
    int Pictures;
};

struct ScaleCase {
    Family Kind;
    SizeClass Size;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << TestPictures::Families::FamilyName(c.Kind) << " " << c.Size.MinSide << ".."
         << c.Size.MaxSide << " x" << c.Size.Pictures;
}

std::string CaseName(const ::testing::TestParamInfo<ScaleCase>& info) {
    return std::string(TestPictures::Families::FamilyName(info.param.Kind)) + "_" +
           info.param.Size.Name;
}

class ScaleProperty : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleProperty, EveryPictureAndItsInversionKeepTheInvariants) {
    const ScaleCase& c = GetParam();
    const std::uint32_t base = TestPictures::kDefaultSeed + 500000u +
                               1000u * static_cast<std::uint32_t>(c.Kind) +
                               100000u * static_cast<std::uint32_t>(c.Size.MinSide);
    struct Sample {
        std::uint32_t Seed;
        int Width;
        int Height;
        double HoleThreshold;
    };
    std::vector<Sample> samples;
    for (int i = 0; i < c.Size.Pictures; ++i) {
        const std::uint32_t seed = base + static_cast<std::uint32_t>(i);
        std::mt19937 draw(seed);
        const auto span = static_cast<unsigned>(c.Size.MaxSide - c.Size.MinSide + 1);
        const int width = c.Size.MinSide + static_cast<int>(draw() % span);
        const int height = c.Size.MinSide + static_cast<int>(draw() % span);
        samples.push_back(
            {seed, width, height, kHoleThresholds[draw() % std::size(kHoleThresholds)]});
    }
    auto check = [&](std::size_t i) {
        const Sample& s = samples[i];
        const Raster picture = TestPictures::Families::Generate(c.Kind, s.Width, s.Height, s.Seed);
        return SkeletonInvariants::CheckPipeline(picture, s.HoleThreshold, kHair);
    };
    for (std::size_t first = 0; first < samples.size(); first += kBatch) {
        const std::size_t count = std::min(kBatch, samples.size() - first);
        const SkeletonInvariants::ChildOutcome outcome = SkeletonInvariants::RunInChild(
            count, [&](std::size_t k) { return check(first + k); }, true, kChildSeconds);
        for (std::size_t k = 0; k < count; ++k) {
            const Sample& s = samples[first + k];
            std::string failure;
            if (k < outcome.Results.size()) {
                failure = outcome.Results[k];
            } else if (k == outcome.Results.size() && outcome.Crashed) {
                failure = "crashed or hung";
            } else {
                // After a crash: the rest of the batch one child each.
                const auto alone = SkeletonInvariants::RunInChild(
                    1, [&](std::size_t) { return check(first + k); }, true, kChildSeconds);
                failure = alone.Crashed ? "crashed or hung"
                                        : (alone.Results.empty() ? "no result" : alone.Results[0]);
            }
            if (!failure.empty()) {
                ADD_FAILURE() << TestPictures::Families::FamilyName(c.Kind) << " seed " << s.Seed
                              << " size " << s.Width << "x" << s.Height << " hole threshold "
                              << s.HoleThreshold << ": " << failure;
            }
        }
    }
}

// Sanitizer builds run a few pictures of each class: they are ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr SizeClass kSmall{"small", 64, 160, 6};
constexpr SizeClass kMedium{"medium", 160, 512, 1};
constexpr SizeClass kLarge{"large", 900, 1024, 0};
#else
constexpr SizeClass kSmall{"small", 64, 160, 24};
constexpr SizeClass kMedium{"medium", 160, 512, 8};
constexpr SizeClass kLarge{"large", 900, 1024, 1};
#endif

std::vector<ScaleCase> Cases() {
    std::vector<ScaleCase> cases;
    for (Family family : TestPictures::Families::kAllFamilies) {
        for (const SizeClass& size : {kSmall, kMedium, kLarge}) {
            if (size.Pictures > 0) cases.push_back({family, size});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScaleProperty, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
