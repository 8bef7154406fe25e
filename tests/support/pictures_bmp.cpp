/*
 * Builds Windows bitmaps in memory and turns such bytes back into a Raster. The encoders share one
 * header builder: it writes the fields that precede the pixel data, then the encoder appends the
 * palette, if there is one, and the rows from the bottom one up. Decoding goes the other way: it
 * reads the fields at their fixed offsets, rejects sizes and depths it does not handle, classes
 * palette entries as dark or light, then walks the rows. Encoder and decoder use the same row size
 * calculation, so their padding agrees. File reading and writing are separate from both and deal
 * only in plain byte vectors.
 */
#include "support/pictures_bmp.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace TestPictures {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// 2835 pixels per metre is 72 dots per inch.
constexpr std::int32_t kPixelsPerMetre = 2835;

// Appends the low 16 bits, least significant byte first, as BMP fields require; Put32 builds on it
// by sending its low half first. 0x1234 becomes 0x34, 0x12 whatever the byte order of the host.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFFu));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFFu);
    Put16(out, value >> 16);
}

// Rounds a row up to whole 32-bit words and returns bytes. For 33 pixels at 1 bit, (33 + 31) / 32
// = 2 words, so 8 bytes; for 10 pixels at 24 bits, 271 / 32 = 8 words, so 32 bytes, 2 of them
// padding.
std::uint32_t RowBytes(int width, int bitsPerPixel) {
    return ((static_cast<std::uint32_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

// File header and info header; `colours` palette entries follow, then the rows.
std::vector<std::uint8_t> Headers(int width, int height, int bitsPerPixel, std::uint32_t colours) {
    const std::uint32_t imageSize =
        RowBytes(width, bitsPerPixel) * static_cast<std::uint32_t>(height);
    // Pixel data starts after both headers and a palette of four bytes per entry. With two colours
    // that is 14 + 40 + 8 = 62, so callers must append exactly `colours` entries before the first
    // row.
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize + colours * 4;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as bottom-up, which is why the encoders loop from h - 1
    // down to 0.
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bitsPerPixel));
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    Put32(out, colours);
    Put32(out, 0);
    return out;
}

// Writes three bytes in blue, green, red order. Palette entries need a fourth, reserved byte,
// which the caller adds; 24-bit pixels do not.
void PutColour(std::vector<std::uint8_t>& out, RgbColor c) {
    out.push_back(c.Blue);
    out.push_back(c.Green);
    out.push_back(c.Red);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp1(const MonochromePicture& picture) {
    const int w = picture.Width();
    const int h = picture.Height();
    std::vector<std::uint8_t> out = Headers(w, h, 1, 2);
    for (int index = 0; index < 2; ++index) {
        PutColour(out, picture.PaletteColour(index));
        out.push_back(0);
    }
    const std::uint32_t rowBytes = RowBytes(w, 1);
    for (int y = h - 1; y >= 0; --y) {
        const std::uint8_t* line = picture.ScanLine(y);
        // Only the bytes that hold pixels are copied from the scan line; the rest of the row is
        // zero fill. At a width of 10, 2 bytes are used and 2 are added. The picture already keeps
        // its leftmost pixel in the top bit, as the format does, so no bits are moved.
        const auto used = static_cast<std::uint32_t>((w + 7) / 8);
        out.insert(out.end(), line, line + used);
        out.insert(out.end(), rowBytes - used, 0);
    }
    return out;
}

std::vector<std::uint8_t> EncodeBmp24(const ColorPicture& picture) {
    const int w = picture.Width();
    const int h = picture.Height();
    std::vector<std::uint8_t> out = Headers(w, h, 24, 0);
    const std::uint32_t rowBytes = RowBytes(w, 24);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) PutColour(out, picture.PixelColor(x, y));
        out.insert(out.end(), rowBytes - static_cast<std::uint32_t>(w) * 3, 0);
    }
    return out;
}

// The size fields still describe the full image although no rows follow, so for sizes it accepts
// DecodeBmp gets as far as the first row and then throws "truncated".
std::vector<std::uint8_t> EncodeBmp1Header(int width, int height) {
    std::vector<std::uint8_t> out = Headers(width, height, 1, 2);
    PutColour(out, RgbColor{0, 0, 0});
    out.push_back(0);
    PutColour(out, RgbColor{255, 255, 255});
    out.push_back(0);
    return out;
}

namespace {

// Reads a little-endian value of `size` bytes, starting from the last byte so that each shift
// makes room for the next lower one. The bounds check comes first, so a palette running past the
// end throws.
std::uint32_t Get(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size()) {
        throw std::runtime_error("bitmap: truncated");
    }
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

bool Dark(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return blue + green + red < 384;
}

}  // namespace

Raster DecodeBmp(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') {
        throw std::runtime_error("bitmap: not a BMP file");
    }
    const std::uint32_t offset = Get(bytes, 10, 4);
    const std::uint32_t headerSize = Get(bytes, 14, 4);
    const auto width = static_cast<std::int32_t>(Get(bytes, 18, 4));
    const auto signedHeight = static_cast<std::int32_t>(Get(bytes, 22, 4));
    const int bits = static_cast<int>(Get(bytes, 28, 2));
    const std::uint32_t compression = Get(bytes, 30, 4);
    std::uint32_t colours = Get(bytes, 46, 4);
    const bool topDown = signedHeight < 0;
    const std::int32_t height = topDown ? -signedHeight : signedHeight;
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) {
        throw std::runtime_error("bitmap: bad size");
    }
    if (compression != 0 && !(compression == 3 && bits == 32)) {
        throw std::runtime_error("bitmap: compressed");
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        throw std::runtime_error("bitmap: unsupported depth");
    }
    // A colour count of zero means a full palette, so 4 bits give 16 entries.
    if (bits <= 8 && colours == 0) colours = 1u << bits;
    std::vector<bool> darkEntry(colours, false);
    // The palette is found through the stored header size, so info headers longer than 40 bytes
    // work too.
    const std::size_t palette = kFileHeaderSize + headerSize;
    for (std::uint32_t i = 0; bits <= 8 && i < colours; ++i) {
        const std::size_t at = palette + 4 * static_cast<std::size_t>(i);
        darkEntry[i] = Dark(static_cast<std::uint8_t>(Get(bytes, at, 1)),
                            static_cast<std::uint8_t>(Get(bytes, at + 1, 1)),
                            static_cast<std::uint8_t>(Get(bytes, at + 2, 1)));
    }
    const std::uint32_t rowBytes = RowBytes(width, bits);
    Raster raster(width, height);
    for (std::int32_t row = 0; row < height; ++row) {
        const std::int32_t y = topDown ? row : height - 1 - row;
        const std::size_t start = offset + static_cast<std::size_t>(row) * rowBytes;
        // Checks the whole padded row once, which lets the pixel loop below index the bytes
        // without further checks.
        if (start + rowBytes > bytes.size()) throw std::runtime_error("bitmap: truncated");
        for (std::int32_t x = 0; x < width; ++x) {
            bool figure = false;
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const std::uint8_t byte = bytes[start + bit / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte
                // 1, shift 8 - 4 - 4 = 0, mask 15, so the low half of that byte.
                const auto index = static_cast<std::uint32_t>((byte >> (8 - bits - bit % 8)) &
                                                              ((1u << bits) - 1u));
                if (index >= colours) throw std::runtime_error("bitmap: colour out of palette");
                figure = darkEntry[index];
            } else {
                const std::size_t at = start + static_cast<std::size_t>(x) * (bits / 8);
                figure = Dark(bytes[at], bytes[at + 1], bytes[at + 2]);
            }
            raster.Set(x, y, figure);
        }
    }
    return raster;
}

std::vector<std::uint8_t> ReadBytes(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + fileName);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Figure pixels get bit 0, which selects black; black sums to 0 and white to 765, so DecodeBmp
// gives back the same figure.
std::vector<std::uint8_t> EncodeRasterBmp(const Raster& raster) {
    return EncodeBmp1(MonochromePicture::FromRaster(raster, kBlack, kWhite, 0));
}

bool WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace TestPictures
