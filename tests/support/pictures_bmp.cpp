#include "support/pictures_bmp.h"

#include <fstream>

namespace TestPictures {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// 2835 pixels per metre is 72 dots per inch.
constexpr std::int32_t kPixelsPerMetre = 2835;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFFu));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFFu);
    Put16(out, value >> 16);
}

std::uint32_t RowBytes(int width, int bitsPerPixel) {
    return ((static_cast<std::uint32_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

// File header and info header; `colours` palette entries follow, then the rows.
std::vector<std::uint8_t> Headers(int width, int height, int bitsPerPixel, std::uint32_t colours) {
    const std::uint32_t imageSize =
        RowBytes(width, bitsPerPixel) * static_cast<std::uint32_t>(height);
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize + colours * 4;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(width));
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

std::vector<std::uint8_t> EncodeBmp1Header(int width, int height) {
    std::vector<std::uint8_t> out = Headers(width, height, 1, 2);
    PutColour(out, RgbColor{0, 0, 0});
    out.push_back(0);
    PutColour(out, RgbColor{255, 255, 255});
    out.push_back(0);
    return out;
}

bool WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace TestPictures
