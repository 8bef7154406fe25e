// Bitmaps the loader must refuse, each built here from a sound file with one thing wrong, and
// the compressed and bit-field bitmaps it must read. A refusal is one line that names the file
// and says what is wrong; Qt prints nothing of its own meanwhile.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt_diagnostics.h"
#include "platform/qt_picture.h"
#include "raster/bit_map.h"
#include "support/pictures.h"
#include "support/pictures_bmp.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TestPictures::Raster;

// Low byte first, as the format requires. Bits above the sixteenth are dropped.
void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
// A colour 0x00RRGGBB thus lands in the file as blue, green, red, zero, the order of a palette
// entry.
void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFFu);
    Put16(out, value >> 16);
}
// Overwrites four bytes in place without a bounds check, so at + 3 must lie inside the buffer. The
// tests patch byte 10, the pixel data offset, and byte 14, the header size.
void Set32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The parts of a bitmap with a 40-byte header, assembled by Build; tests spoil one part.
struct Bitmap {
    std::int32_t Width = 8;
    // A negative height stands for rows stored from the top down.
    std::int32_t Height = 4;
    std::uint32_t Bits = 8;
    std::uint32_t Compression = 0;
    // 0: as many as Palette holds.
    std::uint32_t ColoursUsed = 0;
    // Written straight after the header and before the palette; only the bit-field pictures fill
    // it.
    std::vector<std::uint32_t> Masks;
    // 0x00RRGGBB entries.
    std::vector<std::uint32_t> Palette = {0x000000, 0xFFFFFF};
    // Taken as it is: row padding and the right length are up to whoever fills it.
    Bytes Data;
    // 0: right after the palette.
    std::uint32_t DataOffset = 0;

    // Writes the fields without checking that they fit together, so a test can spoil one and keep
    // the rest sound.
    Bytes Build() const {
        // With the two default colours this is 14 + 40 + 8 = 62. A DataOffset given by a test
        // replaces only the number in the file and does not cut anything already written.
        const std::uint32_t offset =
            DataOffset != 0 ? DataOffset
                            : static_cast<std::uint32_t>(14 + 40 + 4 * Masks.size() +
                                                         4 * Palette.size());
        Bytes out = {'B', 'M'};
        // The order of these calls is the layout of the file: size at byte 2, data offset at 10,
        // header size at 14. The fixed positions given to Set32 depend on it.
        Put32(out, static_cast<std::uint32_t>(offset + Data.size()));
        Put32(out, 0);
        Put32(out, offset);
        Put32(out, 40);
        Put32(out, static_cast<std::uint32_t>(Width));
        Put32(out, static_cast<std::uint32_t>(Height));
        Put16(out, 1);
        Put16(out, Bits);
        Put32(out, Compression);
        Put32(out, static_cast<std::uint32_t>(Data.size()));
        Put32(out, 2835);
        Put32(out, 2835);
        // Declares a count that may differ from the entries written below, which is how a palette
        // can be cut off.
        Put32(out, ColoursUsed != 0 ? ColoursUsed : static_cast<std::uint32_t>(Palette.size()));
        Put32(out, 0);
        for (const std::uint32_t mask : Masks) Put32(out, mask);
        for (const std::uint32_t colour : Palette) Put32(out, colour);
        while (out.size() < offset && DataOffset != 0 && offset < 4096) out.push_back(0);
        // Follows whatever has been written so far, even when the declared offset points further
        // back.
        out.insert(out.end(), Data.begin(), Data.end());
        return out;
    }
};

// An 8 x 4 RLE8 picture: row by row from the bottom, index 1 (white) with a black run of 3.
Bitmap Rle8() {
    Bitmap b;
    b.Compression = 1;
    // Pairs of count and index: 2 white, 3 black and 3 white make the 8 pixels, 0, 0 ends the row
    // and 0, 1 the picture. That is 4 * 8 + 2 = 34 bytes, and the tests below spoil them by
    // position.
    b.Data = {2, 1, 3, 0, 3, 1, 0, 0, 2, 1, 3, 0, 3, 1, 0, 0,
              2, 1, 3, 0, 3, 1, 0, 0, 2, 1, 3, 0, 3, 1, 0, 0, 0, 1};
    return b;
}

// The same picture in RLE4: 16 palette entries, index 15 white.
Bitmap Rle4() {
    Bitmap b;
    b.Bits = 4;
    b.Compression = 2;
    b.Palette.assign(16, 0x000000);
    b.Palette[15] = 0xFFFFFF;
    // The count is in pixels while the byte holds two indices used in turn, so 3, 0xFF is three
    // pixels of index 15.
    b.Data = {2, 0xFF, 3, 0, 3, 0xFF, 0, 0, 2, 0xFF, 3, 0, 3, 0xFF, 0, 0,
              2, 0xFF, 3, 0, 3, 0xFF, 0, 0, 2, 0xFF, 3, 0, 3, 0xFF, 0, 0, 0, 1};
    return b;
}

// A 4 x 2 picture of 16 or 32 bits with bit fields, figure on the left half.
Bitmap Fields(std::uint32_t bits, std::vector<std::uint32_t> masks) {
    Bitmap b;
    b.Width = 4;
    b.Height = 2;
    b.Bits = bits;
    b.Compression = 3;
    b.Palette.clear();
    b.Masks = std::move(masks);
    // All bits clear is black and all bits set is white under any masks, so the same pixels serve
    // every layout. Rows take 8 or 16 bytes and need no padding.
    const std::size_t bytes = bits / 8;
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x) b.Data.insert(b.Data.end(), bytes, x < 2 ? 0x00 : 0xFF);
    }
    return b;
}

// Make builds the file when called. Says is only a part of the expected message, since the path
// and other details surround it.
struct Malformed {
    const char* Name;
    std::function<Bytes()> Make;
    const char* Says;
};

const std::vector<Malformed>& MalformedFiles() {
    static const std::vector<Malformed> files = {
        {"rle8 with one byte of data (40 x 30)",
         [] {
             Bitmap b = Rle8();
             b.Width = 40;
             b.Height = 30;
             // A lone count without its index: the data runs out before the first pixel.
             b.Data = {5};
             return b.Build();
         },
         "ends at row 0 of 30"},
        {"rle8 that ends with a mark two rows early",
         [] {
             Bitmap b = Rle8();
             // Keeps the first two rows, 16 bytes, and the end mark, so the picture stops where
             // row 2 should begin.
             b.Data.erase(b.Data.begin() + 16, b.Data.end() - 2);
             return b.Build();
         },
         "ends at row 2 of 4"},
        {"rle4 cut inside its last row",
         [] {
             Bitmap b = Rle4();
             // 34 - 6 = 28 bytes: three whole rows of 8 and two pairs of the fourth, without an
             // end mark.
             b.Data.resize(b.Data.size() - 6);
             return b.Build();
         },
         "RLE data ends at row 3 of 4"},
        {"rle8 run past the end of its row",
         [] {
             Bitmap b = Rle8();
             // Byte 4 is the count of the last run in row 0, which now reaches 2 + 3 + 200 = 205
             // pixels in a row of 8.
             b.Data[4] = 200;
             return b.Build();
         },
         "run past the end of row 0"},
        {"rle8 absolute run past the end of its row",
         [] {
             Bitmap b = Rle8();
             // A zero followed by 3 or more announces that many literal indices, here 10 for a row
             // of 8.
             b.Data = {0, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
             return b.Build();
         },
         "run past the end of row 0"},
        {"rle8 move far outside",
         [] {
             Bitmap b = Rle8();
             // 0, 2 moves by the next two bytes. From the start at (0, 0) this leads to (200,
             // 200).
             b.Data.insert(b.Data.begin(), {0, 2, 200, 200});
             return b.Build();
         },
         "move to (200, 200) outside the picture"},
        {"rle8 rows beyond the last",
         [] {
             Bitmap b = Rle8();
             // Inserted before the end mark, after four finished rows, so these 8 pixels would
             // belong to a fifth.
             b.Data.insert(b.Data.end() - 2, {8, 1, 0, 0});
             return b.Build();
         },
         "beyond the last row"},
        {"rle8 index beyond the palette",
         [] {
             Bitmap b = Rle8();
             // Byte 3 is the index of the black run; the lengths stay right, so only the palette
             // check can object.
             b.Data[3] = 7;
             return b.Build();
         },
         "pixel index 7 beyond the palette of 2 colours"},
        {"8 bits uncompressed with an index beyond the palette",
         [] {
             Bitmap b;
             b.Data.assign(32, 1);
             // Rows take 8 bytes, so this is pixel 5 of row 1.
             b.Data[13] = 255;
             return b.Build();
         },
         "pixel index 255 beyond the palette of 2 colours"},
        {"1 bit with a one-colour palette and a set bit",
         [] {
             Bitmap b;
             b.Bits = 1;
             b.Palette = {0x000000};
             b.Data.assign(16, 0);
             // Rows of one byte are padded to four, so byte 8 opens row 2 and 0x10 is its pixel 3.
             // A bit in the padding would not be a pixel.
             b.Data[8] = 0x10;
             return b.Build();
         },
         "pixel index 1 beyond the palette of 1 colours"},
        {"rle8 declaring 16000 x 16000 in a kilobyte",
         [] {
             Bitmap b = Rle8();
             b.Width = 16000;
             b.Height = 16000;
             b.Data.clear();
             // The pairs never end the row: 62 runs make 15810 pixels and the 63rd would reach
             // 16065, past the width of 16000.
             for (int i = 0; i < 500; ++i) b.Data.insert(b.Data.end(), {255, 1});
             return b.Build();
         },
         "run past the end of row 0"},
        {"rle8 of 16000 x 16000 with only its end mark",
         [] {
             Bitmap b = Rle8();
             b.Width = 16000;
             b.Height = 16000;
             b.Data = {0, 1};
             return b.Build();
         },
         "ends at row 0 of 16000"},
        {"rle8 with rows top-down",
         [] {
             Bitmap b = Rle8();
             b.Height = -4;
             return b.Build();
         },
         "top-down rows with RLE compression"},
        {"rle8 with four bits per pixel",
         [] {
             Bitmap b = Rle8();
             // Two colours are a lawful palette for 4 bits as well, so the clash with the
             // compression is the only fault.
             b.Bits = 4;
             return b.Build();
         },
         "RLE8 compression with 4 bits per pixel"},
        {"bit fields with a zero green mask",
         [] { return Fields(32, {0xFF0000, 0, 0xFF}).Build(); }, "the green mask is zero"},
        {"bit fields with overlapping masks",
         [] { return Fields(16, {0xF800, 0x0FE0, 0x001F}).Build(); },
         "the red and green masks overlap"},
        {"bit fields with a mask in two runs",
         [] { return Fields(32, {0xFF00FF, 0xFF00, 0x0F}).Build(); },
         "the red mask 0x00ff00ff is not one run of bits"},
        {"bit fields with a mask beyond 16 bits",
         [] { return Fields(16, {0x1F0000, 0x07E0, 0x001F}).Build(); }, "bits beyond the 16"},
        {"bit fields cut before the masks",
         [] {
             Bytes bytes = Fields(32, {0xFF0000, 0xFF00, 0xFF}).Build();
             // The headers end at 54 and the three masks at 66; 58 leaves just the first mask.
             bytes.resize(58);
             return bytes;
         },
         "colour masks cut off"},
        {"pixel data offset beyond the file",
         [] {
             Bytes bytes = TestPictures::EncodeBmp1(TestPictures::MonochromePicture::FromRaster(
                 TestPictures::Blobs(16, 8, 3), TestPictures::kBlack, TestPictures::kWhite, 0));
             Set32(bytes, 10, 1u << 30);
             return bytes;
         },
         "pixel data offset 1073741824 beyond the end of the file"},
        {"pixel data offset inside the headers",
         [] {
             Bytes bytes = TestPictures::EncodeBmp1(TestPictures::MonochromePicture::FromRaster(
                 TestPictures::Blobs(16, 8, 3), TestPictures::kBlack, TestPictures::kWhite, 0));
             Set32(bytes, 10, 20);
             return bytes;
         },
         "pixel data offset 20 inside the headers"},
        {"pixel data offset inside the palette",
         [] {
             Bitmap b;
             b.Palette.assign(40, 0xFFFFFF);
             b.Palette[0] = 0x000000;
             b.Data.assign(32, 1);
             // This gives 62, two entries into a palette that runs from 54 to 54 + 4 * 40 = 214.
             b.DataOffset = 14 + 40 + 8;
             return b.Build();
         },
         "pixel data offset 62 inside the palette, which ends at 214"},
        {"one bit per pixel with 122 palette entries",
         [] {
             Bitmap b;
             b.Bits = 1;
             b.Palette.assign(122, 0x808080);
             b.Data.assign(16, 0x55);
             return b.Build();
         },
         "a palette of 122 colours for 1 bits per pixel (at most 2)"},
        {"palette cut off by the end of the file",
         [] {
             Bitmap b;
             // 200 entries would take 800 bytes, but only the two default ones, 8 bytes, follow.
             b.ColoursUsed = 200;
             return b.Build();
         },
         "palette cut off"},
        {"absurd size and depth in a 54-byte file",
         [] {
             Bitmap b;
             b.Width = 0x7FFFFFFF;
             // The lowest 32-bit value: its magnitude 2147483648 does not fit in 32 signed bits,
             // so a plain sign change would overflow. It is written as a subtraction because
             // 0x80000000 is an unsigned literal.
             b.Height = -0x7FFFFFFF - 1;
             // Size and depth are both absurd here, and the message expected is the one about
             // depth.
             b.Bits = 65535;
             b.Palette.clear();
             return b.Build();
         },
         "65535 bits per pixel"},
        {"absurd size in a 54-byte file",
         [] {
             Bitmap b;
             b.Width = 0x7FFFFFFF;
             b.Height = -0x7FFFFFFF - 1;
             // A valid depth, so that this time the size is what gets reported, with the height as
             // its full magnitude.
             b.Bits = 32;
             b.Palette.clear();
             return b.Build();
         },
         "picture too large (2147483647 x 2147483648 pixels"},
        {"unknown header size",
         [] {
             Bytes bytes = Rle8().Build();
             Set32(bytes, 14, 41);
             return bytes;
         },
         "unknown header size 41"},
        {"unsupported compression",
         [] {
             Bitmap b = Rle8();
             b.Compression = 4;
             return b.Build();
         },
         "unsupported compression 4"},
    };
    return files;
}

class MalformedBitmapTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Anything Qt says outside the loader's own capture lands here.
        QtDiagnostics::Install([this](const QString& message) { stray_ << message; });
    }
    // The handler holds a pointer to this fixture, so it is replaced before the fixture goes away.
    void TearDown() override { QtDiagnostics::Install([](const QString&) {}); }

    // The name is the same for all files, so each write replaces the one before; load a picture
    // before writing the next.
    QString Write(const Bytes& bytes) {
        const QString path = dir_.filePath(QStringLiteral("picture.bmp"));
        EXPECT_TRUE(TestPictures::WriteBytes(path.toStdString(), bytes));
        return path;
    }

    std::string ArtOf(const Bytes& bytes) {
        QString error;
        const auto picture = QtPicture::load(Write(bytes), &error);
        EXPECT_TRUE(picture) << error.toStdString();
        // The expectation above does not stop the helper, so this keeps the null picture from
        // being used. The empty result then fails the caller's comparison too.
        if (!picture) return {};
        Raster raster(picture->Width(), picture->Height());
        raster.Bytes = BitMap::BuildRaster(*picture);
        return raster.ToArt();
    }

    QTemporaryDir dir_;
    QStringList stray_;
};

TEST_F(MalformedBitmapTest, EachIsRefusedInOneLineNamingTheFileAndTheFault) {
    for (const Malformed& file : MalformedFiles()) {
        SCOPED_TRACE(file.Name);
        const QString path = Write(file.Make());
        QString error;
        EXPECT_EQ(QtPicture::load(path, &error), nullptr);
        const std::string message = error.toStdString();
        // Searching backwards from position 0 can match only at the start, so this says that the
        // message begins with the path.
        EXPECT_EQ(message.rfind(path.toStdString() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(file.Says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_TRUE(stray_.isEmpty()) << stray_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MalformedBitmapTest, RunLengthEncodedBitmapsAreRead) {
    const std::string expected = "..###...\n..###...\n..###...\n..###...\n";
    EXPECT_EQ(ArtOf(Rle8().Build()), expected);
    EXPECT_EQ(ArtOf(Rle4().Build()), expected);
    // Absolute runs (odd lengths padded to a word), and a move whose skipped pixels take
    // index 0, here black.
    Bitmap moved = Rle8();
    moved.Data = {0, 3, 1, 1, 0, 0, 5, 1, 0, 0,  // bottom row: absolute white, white, black
                  0, 2, 2, 1,                    // to (2, 2): row 1 and two pixels left black
                  6, 1, 0, 0, 8, 1, 0, 1};
    // The art begins with the top row while the data begins with the bottom one, so the first row
    // encoded is the last one here.
    EXPECT_EQ(ArtOf(moved.Build()), "........\n##......\n########\n..#.....\n");
    Bitmap four = Rle4();
    // The three literal indices F, 0, F fill one and a half bytes and the last half is ignored.
    // The run 5, 0x0F then goes on with 0, F, 0, F, 0, which completes the alternating bottom row.
    four.Data = {0, 3, 0xF0, 0xF0, 5, 0x0F, 0, 0, 8, 0xFF, 0, 0, 8, 0x00, 0, 0, 8, 0xF0, 0, 1};
    EXPECT_EQ(ArtOf(four.Build()), ".#.#.#.#\n########\n........\n.#.#.#.#\n");
    EXPECT_TRUE(stray_.isEmpty()) << stray_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MalformedBitmapTest, SoundBitFieldsAreRead) {
    EXPECT_EQ(ArtOf(Fields(32, {0xFF0000, 0xFF00, 0xFF}).Build()), "##..\n##..\n");
    EXPECT_EQ(ArtOf(Fields(16, {0xF800, 0x07E0, 0x001F}).Build()), "##..\n##..\n");
    // These masks leave the top bit of a pixel unused. It is set in the white pixels and must not
    // affect them.
    EXPECT_EQ(ArtOf(Fields(16, {0x7C00, 0x03E0, 0x001F}).Build()), "##..\n##..\n");
}

TEST_F(MalformedBitmapTest, PicturesOverTheMemoryLimitAreRefusedBeforeDecoding) {
    QString error;
    const QString path = Write(Rle8().Build());
    EXPECT_TRUE(QtPicture::load(path, &error, 1024));
    // The file is only 62 + 34 = 96 bytes long and still refused at 100, so the limit is not a
    // limit on the file's size.
    EXPECT_EQ(QtPicture::load(path, &error, 100), nullptr);
    EXPECT_NE(error.toStdString().find("more than the memory limit"), std::string::npos)
        << error.toStdString();
}

}  // namespace
