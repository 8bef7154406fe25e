// Figures without holes that are thin or nearly straight for long runs, and tiny holes for the
// adjacency sweep: the pictures that showed each fault, then generated families of strokes 1 to
// 3 pixels wide at every angle and of long bands of slope 1/k. Every picture and its inversion
// must keep every invariant with no message shown.
//
// The long runs (bands up to 16,000 pixels, every k up to 10,000, many more strokes) are soak
// tests: they run only when SKELETON_SOAK is set, e.g.
//     SKELETON_SOAK=1 build/tests/skeleton_tests --gtest_filter='*Soak*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/invariants.h"
#include "support/pictures.h"
#include "support/pictures_bmp.h"

namespace {

using TestPictures::Raster;

bool SoakRequested() { return std::getenv("SKELETON_SOAK") != nullptr; }

struct CaseFile {
    const char* Name;
    double HoleThreshold;
};

class ThinFigureCase : public ::testing::TestWithParam<CaseFile> {};

// thin-stroke-*: a zipper across a gap between two strokes made a disc that the far side of the
// other stroke entered, and the repair that removes such triplets walked off into triplets an
// earlier merge had left marked; the graph fell apart. near-collinear-band: the three-line disc
// at a corner turning by 1e-5 rad was taken for singular. sweep-message: a disc record that
// ended on the sweep line stopped the walk that offers a corner to the discs beyond it.
// thin-stroke-diagonal: a one-pixel diagonal whose 11 corners all turn left by hairs, its sides
// up to 750 pixels long; the disc of the two sides at a corner and the side across was solved
// through two bisectors that meet at the corner's turn, and its rounding put the corner inside
// it: the zipper's repair removed the triplet and the graph fell into 8 pieces.
TEST_P(ThinFigureCase, PictureAndItsInversionKeepTheInvariants) {
    const Raster picture = TestPictures::DecodeBmp(TestPictures::ReadBytes(std::string(SKELETON_TEST_DATA_DIR) + "/cases/" + GetParam().Name));
    ASSERT_GT(picture.Width, 0) << GetParam().Name;
    EXPECT_EQ(SkeletonInvariants::CheckPipeline(picture, GetParam().HoleThreshold, 2.0), "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, ThinFigureCase,
                         ::testing::Values(CaseFile{"thin-stroke-15x23.bmp", 20.0},
                                           CaseFile{"thin-stroke-34x32.bmp", 20.0},
                                           CaseFile{"thin-stroke-diagonal-822x774.bmp", 0.0},
                                           CaseFile{"near-collinear-band-2020x25.bmp", 20.0},
                                           CaseFile{"sweep-message-11x8.bmp", 1.0},
                                           CaseFile{"sweep-message-11x8.bmp", 0.0}),
                         [](const ::testing::TestParamInfo<CaseFile>& param) {
                             std::string name;
                             for (const char* c = param.param.Name; *c != '.'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name + "Holes" + std::to_string(int(param.param.HoleThreshold));
                         });

// The external skeleton of a comb's tooth tips (shrunk from a generated comb, hole threshold 1):
// four sites of the frame's component lie on one circle, the contact of an edge within 2e-4
// pixels of its reflex corner. The zone test refused the disc through the corner, the conflict
// test kept the disc through the edge, and no triplet closed the pocket between two teeth.
TEST(ThinFigures, FourSitesOnOneCircleAtAReflexCorner) {
    const Raster picture({".###...", "#...#..", "#...#..", "#...#..", ".#...#.", ".#...#.",
                          ".#...#.", "..#...#", "..#...#", "..#...#", "..#....", "...#...",
                          "...#...", "...#...", "....#..", "....#..", "....#..", ".....#.",
                          ".....#.", ".....#.", "......#"});
    EXPECT_EQ(SkeletonInvariants::CheckPipeline(picture, 1.0, 2.0), "") << picture.ToArt();
}

// Three small blobs, external skeleton at hole threshold 0 (shrunk from a generated field of
// blobs with holes): the bridge from one blob's edge to a reflex corner of another had two
// candidates whose circles both pass through that corner. The disc through a third blob's
// corner was kept although the corner's leaving edge runs 7e-4 pixels into it (beyond the
// corner's zone, inside the edge by f^2 / 2R = 7e-8 pixels); the zipper went on from it to a
// disc the first edge enters by 1e-3 pixels. Noise, line drawings and fields of blobs show the
// same quadruple, internal and external.
TEST(ThinFigures, AnEdgeLeavingACornerOnTheCircleEntersTheDisc) {
    const Raster picture({"##.....", "#......", ".......", ".....#.", ".....##", ".......",
                          ".......", "#......", ".#.....", "..###.."});
    EXPECT_EQ(SkeletonInvariants::CheckPipeline(picture, 0.0, 2.0), "") << picture.ToArt();
}

// ---- Generated families ------------------------------------------------------------------

// Pixel centres within width / 2 of the segment (a capsule).
void PaintStroke(Raster& r, double x0, double y0, double x1, double y1, double width) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    const int xa = std::max(0, int(std::floor(std::min(x0, x1) - width)));
    const int xb = std::min(r.Width - 1, int(std::ceil(std::max(x0, x1) + width)));
    const int ya = std::max(0, int(std::floor(std::min(y0, y1) - width)));
    const int yb = std::min(r.Height - 1, int(std::ceil(std::max(y0, y1) + width)));
    for (int y = ya; y <= yb; ++y) {
        for (int x = xa; x <= xb; ++x) {
            double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = x0 + t * dx - x;
            const double ey = y0 + t * dy - y;
            if (ex * ex + ey * ey <= width * width / 4) r.Set(x, y, true);
        }
    }
}

// A one-pixel line whose pixels touch at their corners (one pixel per step of the major axis).
void PaintLine(Raster& r, double x0, double y0, double x1, double y1) {
    const int steps = int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))));
    for (int i = 0; i <= steps; ++i) {
        const double t = steps > 0 ? double(i) / steps : 0.0;
        r.Set(int(std::lround(x0 + t * (x1 - x0))), int(std::lround(y0 + t * (y1 - y0))), true);
    }
}

// Width 1 is the corner-touching line; others are capsules.
void Paint(Raster& r, double x0, double y0, double x1, double y1, double width) {
    if (width == 1.0) {
        PaintLine(r, x0, y0, x1, y1);
    } else {
        PaintStroke(r, x0, y0, x1, y1, width);
    }
}

constexpr double kStrokeWidths[] = {1.0, 1.5, 2.0, 2.5, 3.0};

// A stroke through the middle of the picture at the angle, and beside it a parallel stroke one
// to three pixels away, joined to the first at one end half the time: thin figures whose sides
// face each other across thin gaps.
Raster StrokePair(double degrees, double width, int gap, bool joined, int side) {
    Raster r(side, side);
    const double a = degrees * M_PI / 180.0;
    const double ux = std::cos(a);
    const double uy = std::sin(a);
    const double c = side / 2.0 + 0.25;
    const double half = side / 2.0 - 4;
    Paint(r, c - half * ux, c - half * uy, c + half * ux, c + half * uy, width);
    const double off = width + gap;
    const double ox = -uy * off;
    const double oy = ux * off;
    Paint(r, c - half * ux + ox, c - half * uy + oy, c + 0.6 * half * ux + ox,
          c + 0.6 * half * uy + oy, width);
    if (joined)
        Paint(r, c - half * ux, c - half * uy, c - half * ux + ox, c - half * uy + oy, width);
    return r;
}

// The strokes at `count` angles over the half turn, every width, through the pipeline.
void CheckStrokes(int count, int side, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(0.0, 180.0 / count);
    for (int i = 0; i < count; ++i) {
        const double degrees = i * 180.0 / count + jitter(random);
        for (double width : kStrokeWidths) {
            const int gap = 1 + i % 3;
            const bool joined = (i / 3) % 2 == 0;
            SCOPED_TRACE(testing::Message() << "angle " << degrees << " width " << width << " gap "
                                            << gap << (joined ? " joined" : ""));
            const Raster picture = StrokePair(degrees, width, gap, joined, side);
            const double holes = i % 2 == 0 ? 20.0 : 1.0;
            ASSERT_EQ(SkeletonInvariants::CheckPipeline(picture, holes, 2.0), "")
                << picture.ToArt();
        }
    }
}

TEST(ThinFigures, StrokesAtEveryAngle) { CheckStrokes(72, 36, 1); }

TEST(ThinFiguresSoak, StrokesAtEveryAngle) {
    if (!SoakRequested()) GTEST_SKIP() << "soak only (SKELETON_SOAK)";
    for (int side : {24, 48, 96, 160}) CheckStrokes(720, side, std::uint32_t(side));
}

// A band of slope 1/k, `length` pixels long and `thickness` thick, with a margin of 3 pixels.
// Its traced outline has long sides whose vertices turn by hairs.
Raster Band(double k, int length, double thickness, double offset) {
    const int height = int(length / k + thickness + 8);
    Raster r(length + 6, height);
    const double y0 = 3 + thickness / 2 + offset;
    for (int x = 0; x < length; ++x) {
        const double mid = y0 + x / k;
        const int ya = std::max(0, int(std::floor(mid - thickness / 2)));
        const int yb = std::min(height - 1, int(std::ceil(mid + thickness / 2)));
        for (int y = ya; y <= yb; ++y) {
            if (std::fabs(y - mid) <= thickness / 2) r.Set(x + 3, y, true);
        }
    }
    return r;
}

// Every slope and length (up to maxPixels pixels in the picture), each with `variants` random
// thicknesses (1.5 to 6 pixels) and positions.
void CheckBands(const std::vector<double>& slopes, const std::vector<int>& lengths,
                double maxPixels, int variants, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> thickness(1.5, 6.0);
    std::uniform_real_distribution<double> offset(0.0, 1.0);
    for (double k : slopes) {
        for (int length : lengths) {
            if (double(length) * (length / k) > maxPixels) continue;
            for (int v = 0; v < variants; ++v) {
                const double t = thickness(random);
                const double o = offset(random);
                SCOPED_TRACE(testing::Message() << "slope 1/" << k << " length " << length
                                                << " thickness " << t << " offset " << o);
                const Raster picture = Band(k, length, t, o);
                ASSERT_EQ(SkeletonInvariants::CheckPipeline(picture, 20.0, 2.0), "");
            }
        }
    }
}

// k from 1 to 10,000 in `count` geometric steps. Round slopes trace into regular staircases;
// the steps are irrational so that the traced sides turn by irregular hairs.
std::vector<double> Slopes(int count) {
    std::vector<double> slopes;
    for (int i = 0; i < count; ++i) slopes.push_back(std::pow(10000.0, (i + 0.5) / count) * 0.98);
    return slopes;
}

TEST(ThinFigures, BandsOfSlopeOneOverK) { CheckBands(Slopes(24), {300, 1200, 2800}, 4e6, 3, 2); }

// Bands of slope 1/251.9 (a slope of the soak family), 16,000 pixels long and about 1.6 thick:
// the long traced sides turn by about 10^-8 at convex corners, where a slack on unnormalised dot
// products let discs of positive radius touch the corner from inside (15 nodes in 6 pieces
// instead of 22 in one).
TEST(ThinFigures, LongBandsTurningByHairs) {
    struct Case {
        double Thickness;
        double Offset;
    };
    for (const Case c : {Case{1.59, 0.57}, Case{1.59, 0.73}, Case{1.58, 0.73}, Case{1.6, 0.15}}) {
        SCOPED_TRACE(testing::Message() << "thickness " << c.Thickness << " offset " << c.Offset);
        const Raster picture = Band(251.89878671134872, 16000, c.Thickness, c.Offset);
        ASSERT_EQ(SkeletonInvariants::CheckPipeline(picture, 20.0, 2.0), "");
    }
}

TEST(ThinFiguresSoak, BandsOfSlopeOneOverK) {
    if (!SoakRequested()) GTEST_SKIP() << "soak only (SKELETON_SOAK)";
    CheckBands(Slopes(200), {500, 2000, 4000, 8000, 16000}, 4e7, 10, 3);
}

}  // namespace
