// Pictures read from real files by Qt's readers, and the rasters the sampler makes of them.

#include "platform/qt_picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "raster/bit_map.h"
#include "support/pictures.h"
#include "support/pictures_bmp.h"

namespace {

using TestPictures::ColorPicture;
using TestPictures::kBlack;
using TestPictures::kWhite;
using TestPictures::MonochromePicture;
using TestPictures::Raster;

// Writes small pictures to disk, loads them through QtPicture::load and compares what the sampler
// makes of them with ASCII art. A typical test encodes art with a TestPictures encoder, stores it
// with Write, passes the path to Load, and turns the result into art again with ArtOf. Files that
// must not load go through Refusal, whose returned text the test searches for the expected reason.
// Googletest builds a fresh fixture for each test, so files are shared only within one test.
class QtPictureTest : public testing::Test {
  protected:
    // A fatal failure here makes googletest skip the test body, so no test runs without a usable
    // directory.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Write(const char* name, const std::vector<std::uint8_t>& bytes) {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(TestPictures::WriteBytes(path.toStdString(), bytes));
        return path;
    }

    // Loads the file, failing the test with the loader's message when it is refused.
    std::unique_ptr<QtPicture> Load(const QString& path) {
        QString error;
        // The checks below are non-fatal because ASSERT macros need a function returning void. A
        // refused file therefore still returns null, and callers must assert the pointer before
        // using it.
        std::unique_ptr<QtPicture> picture = QtPicture::load(path, &error);
        EXPECT_NE(picture, nullptr) << error.toStdString();
        // A successful load must leave the message empty; the null case passes here because the
        // check above has already failed.
        EXPECT_TRUE(picture == nullptr || error.isEmpty());
        return picture;
    }

    // The loader's message for a file it must refuse.
    std::string Refusal(const QString& path) {
        QString error;
        EXPECT_EQ(QtPicture::load(path, &error), nullptr);
        // Whatever the reason for the refusal, the message has to name the file.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        return error.toStdString();
    }

    static std::string ArtOf(const Picture& picture, int grayThreshold = 128) {
        Raster raster(picture.Width(), picture.Height());
        // The sampler's bytes replace those of the blank raster, so they must be row by row and of
        // the same width and height for ToArt to read them.
        raster.Bytes = BitMap::BuildRaster(picture, grayThreshold);
        return raster.ToArt();
    }

    // Removes the directory and the files in it when the fixture is destroyed.
    QTemporaryDir dir_;
};

// Eleven columns: two bytes of every scan line carry pixels, and rows are padded.
const Raster kShape{"...........", ".####...#..", ".#..#..###.", ".####...#.#"};
// Unlike kShape, this has a figure pixel at the top left, the corner that can sway which colour is
// taken for the figure.
const Raster kBlackCorner{"#..........", ".####...#..", ".#..#..###.", ".####...#.."};

TEST_F(QtPictureTest, PaletteOrderDoesNotChangeTheRaster) {
    // The two files hold opposite bits for the same image: here black is index 0 and figure pixels
    // are 0 bits, below black is index 1 and figure pixels are 1 bits.
    const QString blackFirst =
        Write("black_first.bmp",
              TestPictures::EncodeBmp1(MonochromePicture::FromRaster(kShape, kBlack, kWhite, 0)));
    const QString whiteFirst =
        Write("white_first.bmp",
              TestPictures::EncodeBmp1(MonochromePicture::FromRaster(kShape, kWhite, kBlack, 1)));
    const auto a = Load(blackFirst);
    const auto b = Load(whiteFirst);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->IsMonochrome());
    EXPECT_TRUE(b->IsMonochrome());
    EXPECT_EQ(a->Width(), 11);
    EXPECT_EQ(a->Height(), 4);
    EXPECT_EQ(ArtOf(*a), kShape.ToArt());
    EXPECT_EQ(ArtOf(*b), kShape.ToArt());
}

TEST_F(QtPictureTest, BlackTopLeftPixelIsFigure) {
    for (int figureBit = 0; figureBit < 2; ++figureBit) {
        SCOPED_TRACE("figure bit " + std::to_string(figureBit));
        // The palette turns together with figureBit, so the figure is black in both rounds and the
        // expected art stays the same.
        const RgbColor c0 = figureBit == 0 ? kBlack : kWhite;
        const RgbColor c1 = figureBit == 0 ? kWhite : kBlack;
        const QString path =
            Write("corner.bmp", TestPictures::EncodeBmp1(MonochromePicture::FromRaster(
                                    kBlackCorner, c0, c1, figureBit)));
        const auto picture = Load(path);
        ASSERT_TRUE(picture);
        EXPECT_EQ(ArtOf(*picture), kBlackCorner.ToArt());
    }
}

TEST_F(QtPictureTest, ColourPictureIsThresholdedByGrayLevel) {
    ColorPicture colours(4, 2, kWhite);
    colours.SetColor(0, 0, RgbColor{127, 127, 127});
    colours.SetColor(1, 0, RgbColor{128, 128, 128});
    // (255 + 0 + 129) / 3 is exactly 128, which is not below the threshold, so this pixel is
    // background despite its dark green channel.
    colours.SetColor(2, 0, RgbColor{255, 0, 129});  // gray 128
    colours.SetColor(3, 0, RgbColor{0, 0, 200});
    colours.SetColor(0, 1, RgbColor{10, 250, 20});  // gray 93
    const auto picture = Load(Write("colour.bmp", TestPictures::EncodeBmp24(colours)));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->IsMonochrome());
    EXPECT_EQ(ArtOf(*picture), "#..#\n#...\n");
    // Lowering the threshold to 94 drops the 127 pixel but keeps gray 66, from (0, 0, 200), and
    // gray 93, just below the limit.
    EXPECT_EQ(ArtOf(*picture, 94), "...#\n#...\n");
}

TEST_F(QtPictureTest, TransparentPixelsAreBackground) {
    QImage image(3, 1, QImage::Format_ARGB32);
    // Black with zero alpha: a reader that ignored alpha would make this pixel figure.
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(0, 0, 0, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 128));
    const QString path = dir_.filePath(QStringLiteral("alpha.png"));
    ASSERT_TRUE(image.save(path, "PNG"));
    const auto picture = Load(path);
    ASSERT_TRUE(picture);
    const RgbColor half = picture->PixelColor(2, 0);
    // Black at alpha 128 blended over white gives 255 - 128 = 127, one below the default
    // threshold, so the pixel still counts as figure.
    EXPECT_EQ(half.Red, 127);
    EXPECT_EQ(ArtOf(*picture), ".##\n");
}

TEST_F(QtPictureTest, LeastSignificantBitFirstImagesAreReadMostSignificantFirst) {
    QImage lsb(10, 1, QImage::Format_MonoLSB);
    lsb.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // A new QImage has uninitialised pixels, so it is cleared before the two end pixels are set.
    lsb.fill(0);
    lsb.setPixel(0, 0, 1);
    lsb.setPixel(9, 0, 1);
    const QtPicture picture(lsb);
    ASSERT_TRUE(picture.IsMonochrome());
    EXPECT_EQ(picture.ScanLine(0)[0], 0x80);
    // Column 9 is the second pixel of the second byte, hence 0x40. The mask keeps columns 8 and 9
    // only, since the other six bits are padding with no promised value.
    EXPECT_EQ(picture.ScanLine(0)[1] & 0xC0, 0x40);
    EXPECT_EQ(ArtOf(picture), "#........#\n");
}

TEST_F(QtPictureTest, MissingFileIsReported) {
    const std::string message = Refusal(dir_.filePath(QStringLiteral("nothing.bmp")));
    EXPECT_NE(message.find("no such file"), std::string::npos) << message;
}

TEST_F(QtPictureTest, FileThatIsNotAPictureIsRefused) {
    const std::string text = "this is not a picture\n";
    // The name ends in .bmp, so the refusal has to come from the content and not from the
    // extension.
    const QString path = Write("notes.bmp", std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string message = Refusal(path);
    EXPECT_NE(message.find("not a picture"), std::string::npos) << message;
}

TEST_F(QtPictureTest, TruncatedBitmapIsRefused) {
    const std::vector<std::uint8_t> whole = TestPictures::EncodeBmp24(
        ColorPicture::FromRaster(TestPictures::Blobs(40, 30, 7), kBlack, kWhite));
    // With the common 14-byte file header and 40-byte info header, 20 bytes end inside the
    // headers, 54 end just before the pixels, and half the file ends among the scan lines.
    for (const std::size_t keep : {std::size_t{20}, std::size_t{54}, whole.size() / 2}) {
        SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(whole.size()));
        const QString path =
            Write("cut.bmp", std::vector<std::uint8_t>(whole.begin(), whole.begin() + keep));
        Refusal(path);
    }
}

TEST_F(QtPictureTest, BitmapWithoutPixelsGivesAnEmptyPicture) {
    const std::vector<std::pair<int, int>> sizes = {{0, 0}, {0, 5}, {7, 0}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const auto picture =
            Load(Write("empty.bmp", TestPictures::EncodeBmp1Header(width, height)));
        ASSERT_TRUE(picture);
        // A zero side must not wipe out the other one: 0 x 5 still reports height 5, though its
        // raster has no bytes.
        EXPECT_EQ(picture->Width(), width);
        EXPECT_EQ(picture->Height(), height);
        EXPECT_TRUE(BitMap::BuildRaster(*picture).empty());
    }
}

TEST_F(QtPictureTest, HugePictureIsRefusedFromItsHeader) {
    // The first two have just 70000 pixels but one very long side; the third has shorter sides but
    // 400 million pixels. Both kinds must be refused.
    const std::vector<std::pair<int, int>> sizes = {{70000, 1}, {1, 70000}, {20000, 20000}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const QString path = Write("huge.bmp", TestPictures::EncodeBmp1Header(width, height));
        const std::string message = Refusal(path);
        // Checking the reason matters, because a file with only a header could also be refused for
        // its missing pixels.
        EXPECT_NE(message.find("too large"), std::string::npos) << message;
    }
}

TEST_F(QtPictureTest, GeneratedPicturesSurviveTheFileRoundTrip) {
    for (const TestPictures::Kind kind : TestPictures::kAllKinds) {
        // A width of 45 leaves three unused bits in the last byte of a one-bit row, and BMP pads
        // rows to four bytes, so stray padding would show up in the comparison.
        const Raster raster = TestPictures::Generate(kind, 45, 31, TestPictures::kDefaultSeed);
        SCOPED_TRACE(TestPictures::KindName(kind));
        const auto mono =
            Load(Write("mono.bmp", TestPictures::EncodeBmp1(
                                       MonochromePicture::FromRaster(raster, kWhite, kBlack, 1))));
        const auto colour = Load(
            Write("colour.bmp",
                  TestPictures::EncodeBmp24(ColorPicture::FromRaster(raster, kBlack, kWhite))));
        ASSERT_TRUE(mono && colour);
        EXPECT_EQ(BitMap::BuildRaster(*mono), raster.Bytes);
        EXPECT_EQ(BitMap::BuildRaster(*colour), raster.Bytes);
    }
}

// libtiff prints its own errors unless given handlers; the loader routes them into its message.
TEST_F(QtPictureTest, DamagedTiffIsRefusedWithoutPrinting) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    // The varied colours give the compressed data some substance; a plain white image would shrink
    // to very little.
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 30; ++x) image.setPixel(x, y, qRgb((x * 7) % 256, y * 8, 0));
    QByteArray bytes;
    {
        // The inner scope destroys the writer and the buffer before the bytes they wrote are
        // copied.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1);
        if (!writer.write(image)) GTEST_SKIP() << "no TIFF writer: " << writer.errorString().toStdString();
    }
    std::vector<std::uint8_t> damaged(bytes.begin(), bytes.end());
    // Damage starts a quarter of the way in, so the TIFF signature at the front survives and the
    // file is still recognised. For 1000 bytes, 250 to 289 are overwritten.
    for (std::size_t i = damaged.size() / 4; i < damaged.size() / 4 + 40; ++i) damaged[i] = 0x37;
    // Capturing has to start before the load. The checks in Refusal are non-fatal, so the matching
    // call that ends the capture is reached even when they fail.
    testing::internal::CaptureStderr();
    const std::string message = Refusal(Write("damaged.tif", damaged));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(message.find("damaged or truncated"), std::string::npos) << message;
}

}  // namespace
