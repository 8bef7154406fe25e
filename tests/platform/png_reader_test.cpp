// PNG files of every colour type, bit depth and interlace, written here with libpng: the loader's
// own decoding must read every pixel as Qt's reader does, and damaged files must be refused
// with a one-line reason and nothing printed by libpng.

#include <gtest/gtest.h>
#include <png.h>

#include <QBuffer>
#include <QImageReader>
#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/qt_diagnostics.h"
#include "platform/qt_picture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Describes one PNG for WritePng to produce. The entries are initialised by position, so the field
// order matters: {"palette 4 of 11 colours", PNG_COLOR_TYPE_PALETTE, 4, false, false, 11} sets
// PaletteSize to 11.
struct Format {
    const char* Name;
    int ColourType;
    int Depth;
    bool Interlaced = false;
    // A transparent grey or colour (tRNS).
    bool Transparency = false;
    // Palette entries; 0 means 2^Depth.
    int PaletteSize = 0;
    // Pixels use every index the depth allows, also those beyond a short palette.
    bool IndicesBeyondPalette = false;
};

// Neither side is a multiple of 8, so 1-bit rows end in a partly used byte (13 pixels take 2
// bytes, the second holding 5) and the 8 by 8 interlace pattern is cut off at the edges.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

// The default covers grey and palette images, which store one sample per pixel.
int Channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// Sample (x, y, channel) of a pattern that uses every value range of the depth.
unsigned Sample(const Format& f, int x, int y, int channel) {
    const unsigned most = (1u << f.Depth) - 1;
    const bool shortPalette = f.ColourType == PNG_COLOR_TYPE_PALETTE && f.PaletteSize > 0;
    // A short palette limits the samples to its own indices: 11 colours at depth 4 give 0 to 10.
    // With IndicesBeyondPalette the full depth counts, so 3 colours at depth 2 still give 0 to 3,
    // and index 3 has no colour.
    const unsigned values =
        shortPalette && !f.IndicesBeyondPalette ? static_cast<unsigned>(f.PaletteSize) : most + 1;
    return static_cast<unsigned>(x * 37 + y * 101 + channel * 59 + x * y * 7) % values;
}

// libpng hands back the pointer that WritePng registered with png_set_write_fn, so the cast must
// match the type of its out variable.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// A vector needs no flushing, but a null callback would select libpng's default, which treats the
// registered pointer as a FILE.
void NoFlush(png_structp) {}

Bytes WritePng(const Format& f) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back to this point. The failure recorded is not fatal, so the caller
    // carries on with an empty result.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write " << f.Name;
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    // Switches off libpng's own check of palette indices, since such a file breaks that rule on
    // purpose.
    if (f.IndicesBeyondPalette) png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, kWidth, kHeight, f.Depth, f.ColourType,
                 f.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (f.ColourType == PNG_COLOR_TYPE_PALETTE) {
        const int count = f.PaletteSize > 0 ? f.PaletteSize : 1 << f.Depth;
        for (int i = 0; i < count; ++i) {
            // Entry 1 is (53, 97, 224). As 53 is odd, i * 53 % 256 differs for all of up to 256
            // entries, so reading a wrong index always changes the red value.
            palette.push_back({static_cast<png_byte>(i * 53 % 256), static_cast<png_byte>(i * 97 % 256),
                               static_cast<png_byte>(255 - i * 31 % 256)});
            // Entry 0 is fully transparent. The others range from 95 to 255: entry 1 has 215, and
            // entry 5 is opaque again because 200 % 200 is 0.
            alphas.push_back(static_cast<png_byte>(i == 0 ? 0 : 255 - i * 40 % 200));
        }
        png_set_PLTE(png, info, palette.data(), count);
        if (f.Transparency) png_set_tRNS(png, info, alphas.data(), count, nullptr);
    } else if (f.Transparency) {
        png_color_16 key{};
        // The key is the colour of pixel (1, 0), so at least that pixel is transparent. For 8-bit
        // RGB it is (37, 96, 155).
        key.gray = static_cast<png_uint_16>(Sample(f, 1, 0, 0));
        key.red = static_cast<png_uint_16>(Sample(f, 1, 0, 0));
        key.green = static_cast<png_uint_16>(Sample(f, 1, 0, 1));
        key.blue = static_cast<png_uint_16>(Sample(f, 1, 0, 2));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int channels = Channels(f.ColourType);
    // Two bytes per sample suffice for the deepest format. The rows start out zeroed, which the |=
    // packing of small depths relies on, and all are built before writing because interlacing goes
    // over them repeatedly.
    std::vector<Bytes> rows(kHeight, Bytes(static_cast<std::size_t>(kWidth * channels * 2 + 8)));
    for (int y = 0; y < kHeight; ++y) {
        Bytes& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = Sample(f, x, y, c);
                const int index = x * channels + c;
                if (f.Depth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    row[static_cast<std::size_t>(2 * index)] = static_cast<std::uint8_t>(v >> 8);
                    row[static_cast<std::size_t>(2 * index + 1)] = static_cast<std::uint8_t>(v);
                } else if (f.Depth == 8) {
                    row[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(v);
                } else {
                    // Small samples are packed from the high bits down. At depth 2, pixel 5 starts
                    // at bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
                    const int bit = index * f.Depth;
                    row[static_cast<std::size_t>(bit / 8)] |=
                        static_cast<std::uint8_t>(v << (8 - f.Depth - bit % 8));
                }
            }
        }
    }
    // Gives 7 passes for Adam7 and 1 otherwise. Each pass is handed every full row, and libpng
    // picks out the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (Bytes& row : rows) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

QImage ReadWithQt(const Bytes& bytes) {
    QBuffer buffer;
    // The data must be set before the buffer is opened, since QBuffer refuses setData while open.
    buffer.setData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// The name passed here is what the tests expect at the start of each error message.
std::unique_ptr<QtPicture> Load(const Bytes& bytes, QString* error) {
    return QtPicture::fromData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        QStringLiteral("test.png"), error);
}

// Every format here has to load, so none sets IndicesBeyondPalette; that case belongs to the
// damaged files.
const std::vector<Format> kFormats = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey 1 with a transparent grey", PNG_COLOR_TYPE_GRAY, 1, false, true},
    {"grey 2 interlaced", PNG_COLOR_TYPE_GRAY, 2, true},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
    {"grey 8 with a transparent grey", PNG_COLOR_TYPE_GRAY, 8, false, true},
    {"grey 16 interlaced", PNG_COLOR_TYPE_GRAY, 16, true},
    {"palette 1 interlaced", PNG_COLOR_TYPE_PALETTE, 1, true},
    {"palette 1 with transparency", PNG_COLOR_TYPE_PALETTE, 1, false, true},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette 4 of 11 colours", PNG_COLOR_TYPE_PALETTE, 4, false, false, 11},
    {"palette 8 of 200 colours with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true, 200},
    {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey and alpha 16 interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
    {"rgb 8 with a transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"rgb 16", PNG_COLOR_TYPE_RGB, 16},
    {"rgba 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
    {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

TEST(PngReaderTest, EveryFormatReadsAsQtReadsIt) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.Name);
        const Bytes bytes = WritePng(f);
        const QImage expected = ReadWithQt(bytes);
        ASSERT_FALSE(expected.isNull());
        // Qt's image is wrapped in a QtPicture as well, so both sides are compared through the
        // same accessors.
        const QtPicture qt(expected);
        QString error;
        const std::unique_ptr<QtPicture> ours = Load(bytes, &error);
        ASSERT_NE(ours, nullptr) << error.toStdString();
        ASSERT_EQ(ours->Width(), kWidth);
        ASSERT_EQ(ours->Height(), kHeight);
        ASSERT_EQ(ours->IsMonochrome(), qt.IsMonochrome());
        for (int y = 0; y < kHeight; ++y) {
            if (qt.IsMonochrome()) {
                for (int b = 0; b < (kWidth + 7) / 8; ++b) {
                    // Only the bits of pixels count; the padding of the last byte is free.
                    const int bits = std::min(8, kWidth - 8 * b);
                    // Keeps the leading bits. For the second byte of a row, bits is 13 - 8 = 5 and
                    // 0xFF00 >> 5 is 0x07F8, which the cast cuts to 0xF8.
                    const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00u >> bits);
                    ASSERT_EQ(ours->ScanLine(y)[b] & mask, qt.ScanLine(y)[b] & mask) << "row " << y;
                }
            }
            // Monochrome pictures go through this too, because equal bits could still stand for
            // different colours.
            for (int x = 0; x < kWidth; ++x) {
                const RgbColor a = ours->PixelColor(x, y);
                const RgbColor b = qt.PixelColor(x, y);
                ASSERT_TRUE(a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue)
                    << "pixel (" << x << ", " << y << "): ours " << int(a.Red) << "," << int(a.Green)
                    << "," << int(a.Blue) << " Qt's " << int(b.Red) << "," << int(b.Green) << ","
                    << int(b.Blue);
            }
        }
    }
}

TEST(PngReaderTest, DamagedFilesAreRefusedWithoutPrinting) {
    const Bytes sound = WritePng({"rgb 8", PNG_COLOR_TYPE_RGB, 8});
    // Finds the offset of the IDAT chunk's type. Zero means not found, as the file starts with the
    // signature. The bound adds 4 to i because subtracting it from the size would wrap for an
    // empty vector.
    const auto idat = [&] {
        for (std::size_t i = 0; i + 4 < sound.size(); ++i)
            if (sound[i] == 'I' && sound[i + 1] == 'D' && sound[i + 2] == 'A' && sound[i + 3] == 'T') return i;
        return std::size_t{0};
    }();
    ASSERT_GT(idat, 0u);
    struct Damage {
        const char* Name;
        Bytes File;
    };
    std::vector<Damage> damaged;
    {
        Bytes b = sound;
        // The chunk data starts at idat + 4 with the two-byte zlib header, which is left intact.
        // The first 0xFF after it announces a deflate block of the reserved type 3, so
        // decompression itself must fail.
        for (std::size_t i = idat + 6; i < idat + 16; ++i) b[i] = 0xFF;
        damaged.push_back({"compressed data overwritten", b});
    }
    // Keeps the chunk type and the first 8 bytes of its data.
    damaged.push_back({"cut in the middle of the data", Bytes(sound.begin(), sound.begin() + static_cast<long>(idat + 12))});
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13 and CRC 4.
    damaged.push_back({"only the signature and header", Bytes(sound.begin(), sound.begin() + 33)});
    {
        Bytes b = sound;
        b[idat + 5] ^= 0x01;  // a byte of the data: the chunk's CRC no longer matches
        damaged.push_back({"wrong CRC of the data", b});
    }
    // This entry must stay last, because the check after the loop takes damaged.back(). Index 3
    // does occur: the sample at x = 3, y = 0 is 111 % 4 = 3.
    damaged.push_back({"index beyond the palette",
                       WritePng({"palette 2 of 3", PNG_COLOR_TYPE_PALETTE, 2, false, false, 3, true})});
    for (const Damage& d : damaged) {
        SCOPED_TRACE(d.Name);
        // The capture works on the file descriptor, so it also catches what a C library prints to
        // stderr. It covers just the load and ends before the expectations run.
        testing::internal::CaptureStderr();
        QString error;
        const std::unique_ptr<QtPicture> picture = Load(d.File, &error);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "");
        EXPECT_EQ(picture, nullptr);
        EXPECT_TRUE(error.startsWith(QStringLiteral("test.png: the picture is damaged or truncated (")))
            << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1Char('\n')));
    }
    QString error;
    // Loaded once more to check the full reason, where the loop checks only the common beginning.
    Load(damaged.back().File, &error);
    EXPECT_TRUE(error.endsWith(QStringLiteral("(pixel index 3 beyond the palette of 3 colours)")))
        << error.toStdString();
}

}  // namespace

namespace {

// An ICO file of one entry holding the PNG, and an ICNS file of one 'ic07' entry holding it.
Bytes Ico(const Bytes& png) {
    // The file header takes 6 bytes and the single directory entry 16. The entry's width and
    // height bytes stay 0, which ICO reads as 256, so the 13 by 7 that the test expects can only
    // come from the PNG.
    Bytes out(22 + png.size(), 0);
    out[2] = 1;    // an icon
    out[4] = 1;    // of one entry
    out[10] = 1;   // planes
    out[12] = 32;  // bits per pixel
    for (int i = 0; i < 4; ++i) {
        // The PNG's size and its offset are stored low byte first: a size of 300 becomes 0x2C,
        // 0x01, 0, 0.
        out[14 + i] = static_cast<std::uint8_t>(png.size() >> (8 * i));
        out[18 + i] = static_cast<std::uint8_t>(22u >> (8 * i));
    }
    std::copy(png.begin(), png.end(), out.begin() + 22);
    return out;
}

// An 8-byte file header and an 8-byte entry header precede the PNG. Both lengths include their own
// header and are stored high byte first: a PNG of 100 bytes gives 116 for the file and 108 for the
// entry.
Bytes Icns(const Bytes& png) {
    Bytes out(16 + png.size(), 0);
    // The four spaces only hold the place of the file length, which the loop below writes over
    // them.
    const std::string types = "icns    ic07";
    std::copy(types.begin(), types.end(), out.begin());
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(out.size() >> (24 - 8 * i));
        out[12 + i] = static_cast<std::uint8_t>((png.size() + 8) >> (24 - 8 * i));
    }
    std::copy(png.begin(), png.end(), out.begin() + 16);
    return out;
}

TEST(PngReaderTest, IconsHoldingAPngReadAsThePngAndDamagedOnesPrintNothing) {
    for (const auto& wrap : {Ico, Icns}) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(f.Name);
            const Bytes png = WritePng(f);
            QString error;
            // The bare PNG serves as the reference, since EveryFormatReadsAsQtReadsIt already
            // compares that path with Qt.
            const std::unique_ptr<QtPicture> bare = Load(png, &error);
            const std::unique_ptr<QtPicture> icon = Load(wrap(png), &error);
            ASSERT_NE(icon, nullptr) << error.toStdString();
            ASSERT_EQ(icon->Width(), kWidth);
            ASSERT_EQ(icon->Height(), kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const RgbColor a = icon->PixelColor(x, y);
                    const RgbColor b = bare->PixelColor(x, y);
                    ASSERT_TRUE(a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue)
                        << "pixel (" << x << ", " << y << ")";
                }
            }
        }
        Bytes badType = WritePng(kFormats.front());
        badType[8 + 4 + 1] = '@';  // "I@DR": the header's chunk type broken
        Bytes huge = WritePng(kFormats.front());
        // Byte 16 is the top byte of the width, after the signature and the chunk's length and
        // type. The width 13 becomes 0x7F00000D, or 2130706445, still within the 31 bits that PNG
        // allows.
        huge[16] = 0x7F;  // the header declares a width of about two thousand million
        testing::internal::CaptureStderr();
        QString typeError;
        QString hugeError;
        EXPECT_EQ(Load(wrap(badType), &typeError), nullptr);
        EXPECT_EQ(Load(wrap(huge), &hugeError), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(typeError.startsWith(
            QStringLiteral("test.png: the picture is damaged or truncated (icon ")))
            << typeError.toStdString();
        // libpng shows a chunk type byte that is not a letter as hex in brackets, and '@' is 0x40.
        EXPECT_TRUE(typeError.endsWith(QStringLiteral(": I[40]DR: invalid chunk type)")))
            << typeError.toStdString();
        // For the huge width only a non-empty, one-line reason is required; its wording is left
        // open.
        EXPECT_FALSE(hugeError.isEmpty());
        EXPECT_FALSE(hugeError.contains(QLatin1Char('\n')));
    }
}

}  // namespace
