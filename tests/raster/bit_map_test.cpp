// The picture sampler: which pixels of a one-bit or colour picture are figure, and the byte
// raster built from them.

#include "raster/bit_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/pictures.h"

namespace {

using TestPictures::ColorPicture;
using TestPictures::kBlack;
using TestPictures::kWhite;
using TestPictures::MonochromePicture;
using TestPictures::Raster;

// The raster a picture should give, read back as ASCII art.
std::string RasterArt(const Picture& picture, int grayThreshold = 128) {
    const std::vector<std::uint8_t> bytes = BitMap::BuildRaster(picture, grayThreshold);
    Raster raster(picture.Width(), picture.Height());
    // Checked before the copy, because the loop below is bounded by the sampler's byte count and
    // writes into a raster sized from the picture.
    EXPECT_EQ(bytes.size(), raster.Bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The raster has two values only, 0 for figure and 255 for background; a gray level passed
        // through would fail here.
        EXPECT_TRUE(bytes[i] == 0 || bytes[i] == 255) << "byte " << i << " is " << int(bytes[i]);
        raster.Bytes[i] = bytes[i];
    }
    return raster.ToArt();
}

// Ten columns, so that a row spans two bytes of its scan line.
const Raster kShape{"..........", ".###....#.", ".#.#...##.", ".###......"};
// Differs from kShape in the top-left pixel alone, so a changed result can only come from that
// corner.
const Raster kShapeWithBlackCorner{"#.........", ".###....#.", ".#.#...##.", ".###......"};

// One one-bit picture and the figure expected from it. Pixels drawn as # in the art get palette
// index FigureBit and the rest get the other index, so the colours and the bits can be varied
// separately.
struct PaletteCase {
    const char* Name;
    RgbColor Colour0;
    RgbColor Colour1;
    // Palette index whose pixels are the figure.
    int FigureBit;
    // Points at one of the file-level rasters, which outlive the test cases.
    const Raster* Picture;
    // The expected figure pixels are those of Picture (true) or its complement (false).
    bool FigureIsArt;
};

class PaletteTest : public testing::TestWithParam<PaletteCase> {};

// Draws the art with the case's palette, samples it, and compares it with the art or with its
// complement when the sampler should choose the other colour.
TEST_P(PaletteTest, FigureFollowsTheColoursNotThePaletteOrder) {
    const PaletteCase& c = GetParam();
    const MonochromePicture picture =
        MonochromePicture::FromRaster(*c.Picture, c.Colour0, c.Colour1, c.FigureBit);
    Raster expected = *c.Picture;
    // Where the colour of the dots is the figure, each pixel of the expected art is flipped.
    if (!c.FigureIsArt)
        for (int y = 0; y < expected.Height; ++y)
            for (int x = 0; x < expected.Width; ++x) expected.Set(x, y, !c.Picture->IsFigure(x, y));
    EXPECT_EQ(RasterArt(picture), expected.ToArt());
}

const RgbColor kRed{200, 0, 0};
const RgbColor kBlue{0, 0, 90};
// One step short of pure white in the blue channel, which is enough for the pure white rule not to
// apply.
const RgbColor kNearWhite{255, 255, 254};

// In RedAndBlue the # pixels are blue but the top-left pixel is a red dot, so red is the figure
// and the complement is expected. In RedAndBlueCorner the top-left pixel is itself a red #, so the
// art is expected as drawn. The case names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    OneBit, PaletteTest,
    testing::Values(
        // Black-and-white: the black pixels, whatever the palette order.
        PaletteCase{"BlackFirst", kBlack, kWhite, 0, &kShape, true},
        PaletteCase{"WhiteFirst", kWhite, kBlack, 1, &kShape, true},
        // A black top-left pixel is a figure pixel too.
        PaletteCase{"BlackCornerBlackFirst", kBlack, kWhite, 0, &kShapeWithBlackCorner, true},
        PaletteCase{"BlackCornerWhiteFirst", kWhite, kBlack, 1, &kShapeWithBlackCorner, true},
        // One colour pure white: the figure is the other colour.
        PaletteCase{"RedOnWhite", kWhite, kRed, 1, &kShape, true},
        PaletteCase{"RedOnWhiteCorner", kRed, kWhite, 0, &kShapeWithBlackCorner, true},
        // Neither colour pure white: the figure is the colour of the top-left pixel.
        PaletteCase{"RedAndBlue", kRed, kBlue, 1, &kShape, false},
        PaletteCase{"NearWhiteAndBlack", kNearWhite, kBlack, 1, &kShape, false},
        PaletteCase{"RedAndBlueCorner", kBlue, kRed, 1, &kShapeWithBlackCorner, true}),
    [](const testing::TestParamInfo<PaletteCase>& param) { return std::string(param.param.Name); });

TEST(BitMapTest, PolarityFollowsTheTopLeftPixel) {
    const MonochromePicture whiteZero = MonochromePicture::FromRaster(kShape, kWhite, kBlack, 1);
    const BitMap::TField first(&whiteZero);
    EXPECT_TRUE(first.Monochrome);
    // Polarity belongs to BitMap and not to one sampler: constructing a TField sets it for all to
    // see. It has to be checked before the second sampler below is built, which turns it to false.
    EXPECT_TRUE(BitMap::Polarity);
    // The same image with swapped bits: the figure is now made of 0 bits and the top-left
    // background pixel is a 1 bit.
    const MonochromePicture blackZero = MonochromePicture::FromRaster(kShape, kBlack, kWhite, 0);
    const BitMap::TField second(&blackZero);
    EXPECT_FALSE(BitMap::Polarity);
    EXPECT_EQ(second.Rows.size(), 4u);
    // Rows holds the picture's scan lines in order from the top, so index 2 is the third line.
    EXPECT_EQ(second.Rows[2], blackZero.ScanLine(2));
}

TEST(BitMapTest, GrayLevelIsTheMeanOfTheChannels) {
    ColorPicture picture(3, 1, kWhite);
    picture.SetColor(0, 0, RgbColor{10, 20, 31});
    picture.SetColor(1, 0, RgbColor{255, 255, 254});
    const BitMap::TField sampler(&picture);
    EXPECT_FALSE(sampler.Monochrome);
    // Scan lines are collected for one-bit pictures only; a colour picture is read pixel by pixel.
    EXPECT_TRUE(sampler.Rows.empty());
    // The mean is rounded down: 61 / 3 gives 20, and 764 / 3 below gives 254 although the exact
    // value is 254.67.
    EXPECT_EQ(sampler.GrayLevel(0, 0), 20);
    EXPECT_EQ(sampler.GrayLevel(1, 0), 254);
    EXPECT_EQ(sampler.GrayLevel(2, 0), 255);
    // Outside the picture the level is -1, which no real pixel can have. It is also below a
    // threshold such as 128, so it must not be taken for a dark pixel.
    EXPECT_EQ(sampler.GrayLevel(-1, 0), -1);
    EXPECT_EQ(sampler.GrayLevel(3, 0), -1);
    EXPECT_EQ(sampler.GrayLevel(0, 1), -1);
}

TEST(BitMapTest, ColourPicturesUseTheGrayThreshold) {
    ColorPicture picture(4, 1, kWhite);
    picture.SetColor(0, 0, RgbColor{127, 127, 127});
    picture.SetColor(1, 0, RgbColor{128, 128, 128});
    picture.SetColor(2, 0, RgbColor{0, 0, 0});
    picture.SetColor(3, 0, RgbColor{255, 0, 128});  // gray 127
    // Figure means strictly below the threshold: 127 is figure and 128 is not, and (255 + 0 + 128)
    // / 3 rounds down to 127.
    EXPECT_EQ(RasterArt(picture), "#.##\n");
    EXPECT_EQ(BitMap::TField(&picture).Threshold, 128);
    // The ends of the range: 1 admits pure black alone, 0 admits nothing, and 256 admits even
    // white at 255.
    EXPECT_EQ(RasterArt(picture, 1), "..#.\n");
    EXPECT_EQ(RasterArt(picture, 0), "....\n");
    EXPECT_EQ(RasterArt(picture, 256), "####\n");
}

TEST(BitMapTest, OutsideThePictureIsNeverFigure) {
    // The whole picture is figure, so a position clamped or wrapped back into it would wrongly
    // answer true. Column 2 even shares a byte with the real pixels, so only the width rules it
    // out.
    const MonochromePicture picture =
        MonochromePicture::FromRaster(Raster{"##", "##"}, kBlack, kWhite, 0);
    const BitMap::TField sampler(&picture);
    EXPECT_TRUE(sampler.IsFigure(0, 0));
    EXPECT_FALSE(sampler.IsFigure(-1, 0));
    EXPECT_FALSE(sampler.IsFigure(2, 1));
    EXPECT_FALSE(sampler.IsFigure(0, 2));
}

TEST(BitMapTest, RasterIsRowMajorFromTheTop) {
    const Raster art{"#..", "..#"};
    const ColorPicture picture = ColorPicture::FromRaster(art, kBlack, kWhite);
    // The byte for (x, y) sits at y * width + x: the figure pixel at (2, 1) is byte 1 * 3 + 2 = 5.
    EXPECT_EQ(BitMap::BuildRaster(picture), (std::vector<std::uint8_t>{0, 255, 255, 255, 255, 0}));
}

TEST(BitMapTest, EmptyPictureGivesEmptyRaster) {
    // With no pixels there is no top-left pixel to consult, and sampling must still succeed.
    const MonochromePicture mono(0, 0, kBlack, kWhite);
    EXPECT_TRUE(BitMap::BuildRaster(mono).empty());
    const ColorPicture colour(0, 0, kWhite);
    EXPECT_TRUE(BitMap::BuildRaster(colour).empty());
}

TEST(BitMapTest, GeneratedPicturesRoundTripThroughOneBitPictures) {
    for (const TestPictures::Kind kind : TestPictures::kAllKinds) {
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            // A width of 37 needs five bytes a row, with three padding bits that must not reach
            // the raster.
            const Raster raster = TestPictures::Generate(kind, 37, 23, seed);
            SCOPED_TRACE(std::string(TestPictures::KindName(kind)) + " seed " +
                         std::to_string(seed));
            for (int figureBit = 0; figureBit < 2; ++figureBit) {
                const RgbColor c0 = figureBit == 0 ? kBlack : kWhite;
                const RgbColor c1 = figureBit == 0 ? kWhite : kBlack;
                const MonochromePicture picture =
                    MonochromePicture::FromRaster(raster, c0, c1, figureBit);
                EXPECT_EQ(BitMap::BuildRaster(picture), raster.Bytes);
            }
        }
    }
}

// The matrix of a picture against its byte raster: a figure pixel exactly where the raster
// holds 0 (255 with invert), on one-bit pictures of both palettes and either figure bit, gray
// pictures (a colour near the threshold on either side) and widths on both sides of a byte.
TEST(BitMapTest, FigureMatrixReadsThePictureAsTheRasterDoes) {
    // The means are 125 and 129, on either side of 128. The dark colour has a channel of 130, so
    // comparing single channels with the threshold would give a different answer from comparing
    // the mean.
    const RgbColor darkGray{120, 127, 130};
    const RgbColor lightGray{130, 128, 129};
    for (const int width : {1, 8, 13, 64, 70}) {
        const Raster raster = TestPictures::Generate(TestPictures::Kind::Mixed, width, 11, 3);
        // Indexes 0 to 3 are one-bit pictures and 4 is the colour one, which identifies the
        // picture in the trace below.
        std::vector<std::unique_ptr<Picture>> pictures;
        for (int figureBit = 0; figureBit < 2; ++figureBit) {
            for (const bool blackZero : {false, true}) {
                // When figureBit and blackZero disagree on where black is, the art's # pixels come
                // out white. With figureBit 0 and blackZero false, for example, index 0 is white
                // and the sampler picks the dots instead.
                const RgbColor c0 = blackZero ? kBlack : kWhite;
                const RgbColor c1 = blackZero ? kWhite : kBlack;
                pictures.push_back(std::make_unique<MonochromePicture>(
                    MonochromePicture::FromRaster(raster, c0, c1, figureBit)));
            }
        }
        pictures.push_back(
            std::make_unique<ColorPicture>(ColorPicture::FromRaster(raster, darkGray, lightGray)));
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Picture& picture = *pictures[i];
            // The expectation comes from this raster and not from the generated art, since in two
            // of the one-bit pictures the figure is the art's complement.
            const std::vector<std::uint8_t> bytes = BitMap::BuildRaster(picture);
            for (const bool invert : {false, true}) {
                SCOPED_TRACE("width " + std::to_string(width) + " picture " + std::to_string(i) +
                             (invert ? " inverted" : ""));
                const std::unique_ptr<BitMatrix::TField> matrix =
                    BitMap::FigureMatrix(picture, BitMap::kDefaultGrayThreshold, invert);
                // The gray threshold was applied through FigureMatrix; setting the matrix's own
                // threshold afterwards, as is done for byte rasters, must leave the answers right.
                matrix->SetThreshold(128);
                EXPECT_EQ(matrix->Width, width);
                EXPECT_EQ(matrix->Height, raster.Height);
                EXPECT_TRUE(matrix->Rows.empty()) << "no byte raster behind the matrix";
                for (int y = 0; y < raster.Height; ++y)
                    for (int x = -1; x <= width; ++x) {
                        // x runs one column past each side, and this flag also keeps the byte
                        // lookup below within the row.
                        const bool inside = x >= 0 && x < width;
                        const bool zero =
                            inside && bytes[static_cast<std::size_t>(y) * width + x] == 0;
                        // Inverting swaps figure and background inside the picture only: a 0 byte
                        // is figure without invert and background with it, while the columns at -1
                        // and width stay background in both cases.
                        ASSERT_EQ(matrix->IsFigure(x, y), inside && zero != invert)
                            << x << ", " << y;
                    }
            }
        }
    }
}

TEST(BitMapTest, FigureMatrixOfAnEmptyPictureIsExhaustedAtOnce) {
    // One picture lacks columns and the other lacks rows, so each dimension is tried at zero while
    // the other is not.
    const MonochromePicture mono(0, 3, kBlack, kWhite);
    const ColorPicture colour(4, 0, kWhite);
    // The casts give the list a single element type, which the compiler could not deduce from two
    // different picture classes.
    for (const Picture* picture : {static_cast<const Picture*>(&mono),
                                   static_cast<const Picture*>(&colour)}) {
        const std::unique_ptr<BitMatrix::TField> matrix = BitMap::FigureMatrix(*picture);
        int x = 0;
        int y = 0;
        // The first call must already report the end, with no transition at the border of an empty
        // row.
        EXPECT_FALSE(matrix->NextTransition(x, y, 1));
    }
}

}  // namespace
