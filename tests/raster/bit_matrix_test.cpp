// The bit matrix: figure test by threshold, visited plane, and the row scanner's transitions.

#include "raster/bit_matrix.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/pictures.h"

namespace {

using TestPictures::Raster;

struct Transition {
    int X;
    int Y;
    bool operator==(const Transition&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Transition& t) {
    return out << "(" << t.X << ", " << t.Y << ")";
}

Transition At(int x, int y) { return Transition{x, y}; }

// Every transition the scanner reports when nothing is ever marked visited, in order.
std::vector<Transition> AllTransitions(BitMatrix::TField& matrix) {
    std::vector<Transition> found;
    int x = 0;
    int y = 0;
    while (matrix.NextTransition(x, y, 1)) found.push_back({x, y});
    return found;
}

TEST(BitMatrixTest, ConstructorComputesSizesAndResetsScan) {
    const Raster raster{"..#", "#.."};
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    EXPECT_EQ(matrix.Width, 3);
    EXPECT_EQ(matrix.Height, 2);
    EXPECT_EQ(matrix.ScanX, -1);
    EXPECT_EQ(matrix.ScanY, 0);
    EXPECT_EQ(matrix.Threshold, 0);
    ASSERT_EQ(matrix.Rows.size(), 2u);
    EXPECT_EQ(matrix.Rows[1], raster.Data() + 3);
}

TEST(BitMatrixTest, WordsPerRowHoldsOneBitPerColumn) {
    // Column Width is part of the row: a width of 64 needs a second word.
    const std::vector<std::pair<int, int>> cases = {{0, 1},  {1, 1},   {63, 1}, {64, 2},
                                                    {65, 2}, {127, 2}, {128, 3}};
    for (const auto& [width, words] : cases) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Raster raster(width, 1);
        const BitMatrix::TField matrix(raster.Data(), 1, width);
        EXPECT_EQ(matrix.WordsPerRow, words);
    }
}

TEST(BitMatrixTest, ThresholdDecidesOnTheStoredByte) {
    const std::vector<std::uint8_t> bytes = {0, 127, 128, 255};
    BitMatrix::TField matrix(bytes.data(), 1, 4);
    EXPECT_FALSE(matrix.IsFigure(0, 0)) << "threshold 0 after construction: nothing is figure";
    matrix.SetThreshold(128);
    EXPECT_TRUE(matrix.IsFigure(0, 0));
    EXPECT_TRUE(matrix.IsFigure(1, 0));
    EXPECT_FALSE(matrix.IsFigure(2, 0));
    EXPECT_FALSE(matrix.IsFigure(3, 0));
    matrix.SetThreshold(256);
    EXPECT_TRUE(matrix.IsFigure(3, 0));
}

// Every byte value against thresholds at and around the byte range's ends and middle, in rows
// whose width is not a multiple of 8.
TEST(BitMatrixTest, EveryThresholdSplitsEveryByteValue) {
    const int width = 259;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i < 256 ? i : 255 - (i % 256));
    BitMatrix::TField matrix(bytes.data(), 2, width);
    for (const int threshold : {-5, 0, 1, 2, 64, 127, 128, 129, 200, 254, 255, 256, 300}) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        matrix.SetThreshold(threshold);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(matrix.IsFigure(x, y),
                          static_cast<int>(bytes[static_cast<std::size_t>(y) * width + x]) <
                              threshold)
                    << x << ", " << y;
        EXPECT_FALSE(matrix.IsFigure(width, 0));
    }
}

TEST(BitMatrixTest, PositionsOutsideAreUnvisitedBackground) {
    const Raster raster{"##", "##"};
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(matrix.NextTransition(x, y, 1));
    const std::vector<std::pair<int, int>> outside = {{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {-5, 9}};
    for (const auto& [px, py] : outside) {
        SCOPED_TRACE(testing::Message() << "(" << px << ", " << py << ")");
        EXPECT_FALSE(matrix.IsFigure(px, py));
        EXPECT_TRUE(matrix.IsVisited(px, py));
        matrix.MarkVisited(px, py);
    }
    EXPECT_FALSE(matrix.IsVisited(0, 0));
    EXPECT_FALSE(matrix.IsVisited(1, 1));
}

TEST(BitMatrixTest, MarkVisitedSetsOnlyThatPixel) {
    Raster raster(70, 3);
    raster.Set(69, 2, true);  // keeps the scan running after the first call
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(matrix.NextTransition(x, y, 1));
    const std::vector<std::pair<int, int>> marks = {{0, 0},  {7, 0},  {8, 0},
                                                    {31, 1}, {32, 1}, {69, 2}};
    for (const auto& [mx, my] : marks) matrix.MarkVisited(mx, my);
    int count = 0;
    for (int py = 0; py < raster.Height; ++py)
        for (int px = 0; px < raster.Width; ++px) count += matrix.IsVisited(px, py) ? 1 : 0;
    EXPECT_EQ(count, static_cast<int>(marks.size()));
    for (const auto& [mx, my] : marks) EXPECT_TRUE(matrix.IsVisited(mx, my));
}

struct ScanCase {
    const char* Name;
    std::vector<std::string> Art;
    std::vector<Transition> Expected;
};

class ScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, ReportsEveryChangeLeftToRightTopToBottom) {
    const Raster raster(GetParam().Art);
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    EXPECT_EQ(AllTransitions(matrix), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScanTest,
    testing::Values(
        ScanCase{"InnerRun", {".##."}, {{1, 0}, {3, 0}}},
        // A figure pixel in column 0 is found against the outside position to its left.
        ScanCase{"FigureInColumnZero", {"#..", "..."}, {{0, 0}, {1, 0}}},
        // The pair (Width - 1, Width) is a transition: x = Width lies outside the raster.
        ScanCase{"FigureAtRightBorder", {"..#"}, {{2, 0}, {3, 0}}},
        ScanCase{"FullRaster", {"##", "##"}, {{0, 0}, {2, 0}, {0, 1}, {2, 1}}},
        ScanCase{"AllBackground", {"....", "...."}, {}},
        ScanCase{"SeveralRows",
                 {"#.#", "...", ".#."},
                 {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 2}, {2, 2}}}),
    [](const testing::TestParamInfo<ScanCase>& param) { return std::string(param.param.Name); });

TEST(BitMatrixTest, PassesOverPairsWhoseTwoPixelsAreVisited) {
    const Raster raster{".##.", ".##."};
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(matrix.NextTransition(x, y, 1));
    EXPECT_EQ(At(x, y), At(1, 0));
    // Marking one pixel of a pair still reports it; marking both hides it.
    matrix.MarkVisited(2, 0);
    matrix.MarkVisited(3, 0);
    matrix.MarkVisited(0, 1);
    ASSERT_TRUE(matrix.NextTransition(x, y, 1));
    EXPECT_EQ(At(x, y), At(1, 1));
    matrix.MarkVisited(1, 1);
    matrix.MarkVisited(2, 1);
    ASSERT_TRUE(matrix.NextTransition(x, y, 1));
    EXPECT_EQ(At(x, y), At(3, 1));
    EXPECT_FALSE(matrix.NextTransition(x, y, 1));
}

TEST(BitMatrixTest, ExhaustedScanReleasesTheVisitedPlane) {
    const Raster raster{"#."};
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(matrix.NextTransition(x, y, 1));
    matrix.MarkVisited(0, 0);
    matrix.MarkVisited(1, 0);
    EXPECT_TRUE(matrix.IsVisited(0, 0));
    EXPECT_FALSE(matrix.NextTransition(x, y, 1));
    EXPECT_EQ(y, 1);
    EXPECT_FALSE(matrix.IsVisited(0, 0)) << "no plane after the scan: nothing inside is visited";
    matrix.MarkVisited(0, 0);
    EXPECT_FALSE(matrix.IsVisited(0, 0));
    // A new scan starts with a cleared plane.
    matrix.ResetScan();
    ASSERT_TRUE(matrix.NextTransition(x, y, 1));
    EXPECT_EQ(At(x, y), At(0, 0));
    EXPECT_FALSE(matrix.IsVisited(0, 0));
}

TEST(BitMatrixTest, DegenerateRastersAreExhaustedAtOnce) {
    const std::vector<std::pair<int, int>> sizes = {{0, 0}, {0, 5}, {5, 0}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height, 0);
        BitMatrix::TField matrix(bytes.empty() ? nullptr : bytes.data(), height, width);
        matrix.SetThreshold(128);
        int x = 0;
        int y = 0;
        EXPECT_FALSE(matrix.NextTransition(x, y, 1));
        EXPECT_FALSE(matrix.IsFigure(0, 0));
        EXPECT_TRUE(matrix.IsVisited(0, 0));
    }
}

// The picture's one-bit rows: (Width + 7) / 8 bytes a row, leftmost pixel in the most
// significant bit, figureBit for figure pixels; the padding bits of a row are the other value
// and must never count.
std::vector<std::uint8_t> OneBitRows(const Raster& raster, bool figureBit) {
    const std::size_t rowBytes = static_cast<std::size_t>(raster.Width + 7) / 8;
    std::vector<std::uint8_t> bytes(rowBytes * raster.Height, figureBit ? 0x00 : 0xFF);
    for (int y = 0; y < raster.Height; ++y)
        for (int x = 0; x < raster.Width; ++x)
            if (raster.IsFigure(x, y) == figureBit)
                bytes[rowBytes * y + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            else
                bytes[rowBytes * y + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
    return bytes;
}

std::vector<const std::uint8_t*> RowPointers(const std::vector<std::uint8_t>& bytes, int width,
                                             int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width + 7) / 8;
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < height; ++y) rows.push_back(bytes.data() + rowBytes * y);
    return rows;
}

// The scanner's contract read pixel by pixel: the first position p >= from of row y, then of the
// rows below from 0, whose pair (p - 1, p) differs in figure flags and is not visited twice.
bool ReferenceTransition(const BitMatrix::TField& matrix, int from, int& x, int& y) {
    for (; y < matrix.Height; ++y, from = 0) {
        for (int p = from; p <= matrix.Width; ++p) {
            if (matrix.IsFigure(p - 1, y) != matrix.IsFigure(p, y) &&
                !(matrix.IsVisited(p - 1, y) && matrix.IsVisited(p, y))) {
                x = p;
                return true;
            }
        }
    }
    return false;
}

// Widths on both sides of the 64-pixel words, noise dense enough for runs of every length.
TEST(BitMatrixTest, WordScanMatchesThePixelContractWithVisitedPixels) {
    for (const int width : {1, 7, 8, 63, 64, 65, 127, 128, 130, 200}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Raster raster = TestPictures::Noise(width, 9, 0.5, TestPictures::kDefaultSeed + width);
        BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
        matrix.SetThreshold(128);
        std::mt19937 random(static_cast<std::uint32_t>(width));
        int x = 0;
        int y = 0;
        int expectedX = 0;
        int expectedY = 0;
        bool expected = true;
        int found = 0;
        while (matrix.NextTransition(x, y, 1)) {
            ASSERT_TRUE(expected);
            if (found == 0) {
                expected = ReferenceTransition(matrix, 0, expectedX, expectedY);
                ASSERT_TRUE(expected);
            }
            ASSERT_EQ(At(x, y), At(expectedX, expectedY));
            ++found;
            // Visit pixels around and ahead of the scanner, as walks do.
            for (int k = 0; k < 6; ++k) {
                const int mx = x + static_cast<int>(random() % 140) - 20;
                const int my = y + static_cast<int>(random() % 3);
                matrix.MarkVisited(mx, my);
            }
            expected = ReferenceTransition(matrix, x + 1, expectedX, expectedY);
        }
        EXPECT_FALSE(expected);
        EXPECT_GT(found, 0);
    }
}

// Every side of a figure pixel whose neighbour across it is not figure, pixel by pixel.
std::int64_t PixelSides(const Raster& raster) {
    std::int64_t sides = 0;
    for (int y = 0; y < raster.Height; ++y)
        for (int x = 0; x < raster.Width; ++x)
            if (raster.IsFigure(x, y))
                sides += !raster.IsFigure(x - 1, y) + !raster.IsFigure(x + 1, y) +
                         !raster.IsFigure(x, y - 1) + !raster.IsFigure(x, y + 1);
    return sides;
}

// Pixel by pixel: every side of a figure pixel whose neighbour across it is not figure.
TEST(BitMatrixTest, BoundaryEdgesCountEverySideBetweenFigureAndBackground) {
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{
             {0, 3}, {1, 1}, {5, 4}, {63, 6}, {64, 5}, {65, 7}, {130, 9}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        for (const double density : {0.0, 0.45, 1.0}) {
            const Raster raster = TestPictures::Noise(width, height, density, 5);
            BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
            matrix.SetThreshold(128);
            const std::int64_t expected = PixelSides(raster);
            EXPECT_EQ(matrix.BoundaryEdges(), expected) << "density " << density;
            EXPECT_EQ(matrix.SampledBoundaryEdges(height), expected) << "density " << density;
        }
    }
    // Sampled rows of a picture even in its rows: near the exact count.
    const Raster raster = TestPictures::Noise(300, 500, 0.3, 7);
    BitMatrix::TField matrix(raster.Data(), raster.Height, raster.Width);
    matrix.SetThreshold(128);
    const auto exact = static_cast<double>(matrix.BoundaryEdges());
    EXPECT_NEAR(static_cast<double>(matrix.SampledBoundaryEdges(100)), exact, 0.05 * exact);
    EXPECT_EQ(matrix.SampledBoundaryEdges(0), 0);
}

// Pictures of long uniform runs (blobs, borders, all figure, one figure column at the end),
// as byte rasters and as one-bit rows of either figure bit: the boundary counts and ForEachChange
// on every row, which pass over whole uniform words, against pixel-by-pixel answers.
TEST(BitMatrixTest, UniformWordsPassedOverMatchThePixels) {
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{64, 40}, {130, 50}, {200, 70}, {256, 64}, {333, 90}}) {
        Raster column(width, height);
        for (int y = 0; y < height; ++y) column.Set(width - 1, y, true);
        Raster full(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) full.Set(x, y, true);
        for (const Raster& raster :
             {TestPictures::Blobs(width, height, 3), TestPictures::BorderTouching(width, height, 4),
              column, full}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + "\n" +
                         raster.ToArt());
            const std::int64_t edges = PixelSides(raster);
            BitMatrix::TField bytes(raster.Data(), raster.Height, raster.Width);
            bytes.SetThreshold(128);
            const std::vector<std::uint8_t> zeros = OneBitRows(raster, false);
            const std::vector<std::uint8_t> ones = OneBitRows(raster, true);
            BitMatrix::TField zeroBits(RowPointers(zeros, width, height), height, width, false);
            BitMatrix::TField oneBits(RowPointers(ones, width, height), height, width, true);
            for (const BitMatrix::TField* matrix : {&bytes, &zeroBits, &oneBits}) {
                EXPECT_EQ(matrix->BoundaryEdges(), edges);
                EXPECT_EQ(matrix->SampledBoundaryEdges(height), edges);
                for (int y = 0; y < height; ++y) {
                    std::vector<int> changes;
                    for (int p = 0; p <= width; ++p)
                        if (raster.IsFigure(p - 1, y) != raster.IsFigure(p, y))
                            changes.push_back(p);
                    std::vector<int> found;
                    matrix->ForEachChange(y, [&found](std::int32_t p) { found.push_back(p); });
                    ASSERT_EQ(found, changes) << "row " << y;
                }
            }
        }
    }
}

// The same picture as one-bit rows (either bit for the figure) and as a byte raster: the same
// figure plane and the same transitions, whatever the padding bits hold.
TEST(BitMatrixTest, OneBitRowsReadLikeTheByteRaster) {
    for (const int width : {1, 9, 64, 65, 150}) {
        const Raster raster = TestPictures::Noise(width, 7, 0.45, TestPictures::kDefaultSeed);
        BitMatrix::TField bytes(raster.Data(), raster.Height, raster.Width);
        bytes.SetThreshold(128);
        const std::vector<Transition> expected = AllTransitions(bytes);
        for (const bool figureBit : {false, true}) {
            SCOPED_TRACE("width " + std::to_string(width) + " figure bit " +
                         std::to_string(figureBit));
            const std::vector<std::uint8_t> packed = OneBitRows(raster, figureBit);
            BitMatrix::TField bits(RowPointers(packed, width, raster.Height), raster.Height, width,
                                   figureBit);
            bits.SetThreshold(128);
            EXPECT_TRUE(bits.Rows.empty());
            for (int y = -1; y <= raster.Height; ++y)
                for (int x = -1; x <= width + 8; ++x)
                    ASSERT_EQ(bits.IsFigure(x, y), raster.IsFigure(x, y)) << x << ", " << y;
            EXPECT_EQ(AllTransitions(bits), expected);
        }
    }
}

}  // namespace
