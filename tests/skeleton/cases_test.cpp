// Pictures of faults found in the field, kept as the bitmaps they came in (tests/data/cases):
// each must pass every check of SkeletonInvariants::CheckPipeline, internal and external, at
// the hole thresholds the window and the tool offer, with no message from the core.

#include <gtest/gtest.h>

#include <string>

#include "support/invariants.h"
#include "support/pictures_bmp.h"

namespace {

// 0 keeps every contour, 1 the smallest the tool takes (`--holes 1`), 20 the default.
constexpr double kHoleThresholds[] = {0.0, 1.0, 20.0};
constexpr double kDefaultHoleThreshold = 20.0;
// The window's default hair threshold.
constexpr double kHair = 2.0;

// "" when every side and threshold passes, otherwise what broke, one line per failing run.
// The large picture runs at the default threshold only: its cut-out runs at all of them.
std::string CheckCase(const std::string& file, int sides) {
    const TestPictures::Raster picture = TestPictures::DecodeBmp(
        TestPictures::ReadBytes(std::string(SKELETON_TEST_DATA_DIR) + "/cases/" + file));
    const bool large = picture.Width * picture.Height > 512 * 512;
    std::string failures;
    for (double holes : kHoleThresholds) {
        if (large && holes != kDefaultHoleThreshold) continue;
        const std::string failure =
            SkeletonInvariants::CheckPipeline(picture, holes, kHair, nullptr, sides);
        if (!failure.empty()) {
            failures += "holes " + std::to_string(static_cast<int>(holes)) + ": " + failure + "\n";
        }
    }
    return failures;
}

constexpr int kInternal = SkeletonInvariants::kInternalSide;
constexpr int kExternal = SkeletonInvariants::kExternalSide;

TEST(FieldCases, LineDrawingWithTwelveHolesInternal) {
    EXPECT_EQ(CheckCase("line-drawing-12-holes.bmp", kInternal), "");
}
TEST(FieldCases, LineDrawingWithTwelveHolesExternal) {
    EXPECT_EQ(CheckCase("line-drawing-12-holes.bmp", kExternal), "");
}
TEST(FieldCases, SevenBlobsInternal) { EXPECT_EQ(CheckCase("seven-blobs.bmp", kInternal), ""); }
TEST(FieldCases, SevenBlobsExternal) { EXPECT_EQ(CheckCase("seven-blobs.bmp", kExternal), ""); }
TEST(FieldCases, LineDrawing1024Internal) {
    EXPECT_EQ(CheckCase("line-drawing-1024.bmp", kInternal), "");
}
TEST(FieldCases, LineDrawing1024External) {
    EXPECT_EQ(CheckCase("line-drawing-1024.bmp", kExternal), "");
}
TEST(FieldCases, ThinStroke15x23Internal) {
    EXPECT_EQ(CheckCase("thin-stroke-15x23.bmp", kInternal), "");
}
TEST(FieldCases, ThinStroke15x23External) {
    EXPECT_EQ(CheckCase("thin-stroke-15x23.bmp", kExternal), "");
}
TEST(FieldCases, ThinStroke34x32Internal) {
    EXPECT_EQ(CheckCase("thin-stroke-34x32.bmp", kInternal), "");
}
TEST(FieldCases, ThinStroke34x32External) {
    EXPECT_EQ(CheckCase("thin-stroke-34x32.bmp", kExternal), "");
}
TEST(FieldCases, NearCollinearBandInternal) {
    EXPECT_EQ(CheckCase("near-collinear-band-2020x25.bmp", kInternal), "");
}
TEST(FieldCases, NearCollinearBandExternal) {
    EXPECT_EQ(CheckCase("near-collinear-band-2020x25.bmp", kExternal), "");
}
TEST(FieldCases, SweepMessageInternal) {
    EXPECT_EQ(CheckCase("sweep-message-11x8.bmp", kInternal), "");
}
TEST(FieldCases, SweepMessageExternal) {
    EXPECT_EQ(CheckCase("sweep-message-11x8.bmp", kExternal), "");
}

}  // namespace
