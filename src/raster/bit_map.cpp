/*
 * Turns a picture into figure and background pixels, as a byte raster or as a bit matrix for
 * tracing. Both builders make a local sampler and ask its IsFigure about each pixel, except that
 * one-bit pictures reach the matrix as row pointers. The sampler's constructor sets the
 * thread-wide Polarity, so building another one-bit sampler can change an earlier one's answers.
 */
#include "raster/bit_map.h"

#include <algorithm>
#include <utility>

namespace BitMap {

thread_local bool Polarity = false;

TField::TField(const Picture* bitmap, std::int32_t threshold)
    : Bitmap(bitmap),
      Monochrome(bitmap->IsMonochrome()),
      Threshold(threshold),
      Width(std::max(0, bitmap->Width())),
      Height(std::max(0, bitmap->Height())) {
    if (!Monochrome) return;
    Rows.resize(static_cast<std::size_t>(Height));
    for (std::int32_t y = 0; y < Height; ++y)
        Rows[static_cast<std::size_t>(y)] = Bitmap->ScanLine(y);
    // IsFigure reads Polarity, so a value left by an earlier picture must be cleared before pixel
    // (0, 0) is tested.
    Polarity = false;
    if (Width == 0 || Height == 0) return;
    const RgbColor c0 = Bitmap->PixelColor(0, 0);
    const bool white = c0.Red == 255 && c0.Green == 255 && c0.Blue == 255;
    const bool f0 = IsFigure(0, 0);
    // A white corner with a clear bit gives true, making set bits figure; a white corner with a
    // set bit gives false, keeping clear bits figure.
    Polarity = (f0 == white);
}

std::int32_t TField::GrayLevel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || x >= Width || y < 0 || y >= Height) return -1;
    const RgbColor c = Bitmap->PixelColor(x, y);
    return (static_cast<std::int32_t>(c.Red) + c.Green + c.Blue) / 3;
}

bool TField::IsFigure(std::int32_t x, std::int32_t y) const {
    // Gray pictures need this too: GrayLevel's -1 would count as below a threshold of 0 or more.
    if (x < 0 || x >= Width || y < 0 || y >= Height) return false;
    if (Monochrome) {
        const std::uint8_t byte = Rows[static_cast<std::size_t>(y)][x / 8];
        const bool bitClear = ((byte >> (7 - x % 8)) & 1u) == 0;
        return bitClear != Polarity;
    }
    return GrayLevel(x, y) < Threshold;
}

std::vector<std::uint8_t> BuildRaster(const Picture& picture, std::int32_t grayThreshold) {
    const TField sampler(&picture, grayThreshold);
    std::vector<std::uint8_t> raster(static_cast<std::size_t>(sampler.Width) * sampler.Height);
    for (std::int32_t y = 0; y < sampler.Height; ++y) {
        std::uint8_t* row = raster.data() + static_cast<std::size_t>(y) * sampler.Width;
        for (std::int32_t x = 0; x < sampler.Width; ++x) row[x] = sampler.IsFigure(x, y) ? 0 : 255;
    }
    return raster;
}

std::unique_ptr<BitMatrix::TField> FigureMatrix(const Picture& picture, std::int32_t grayThreshold,
                                                bool invert) {
    const TField sampler(&picture, grayThreshold);
    // Polarity is read once here, so later samplers cannot alter the finished matrix.
    if (sampler.Monochrome) {
        // IsFigure: the bit is clear, unless Polarity; so the figure's bit value is Polarity.
        return std::make_unique<BitMatrix::TField>(sampler.Rows, sampler.Height, sampler.Width,
                                                   Polarity != invert);
    }
    // Rounded up: width 10 takes 2 bytes a row, the last 6 bits staying 0.
    const std::size_t rowBytes = (static_cast<std::size_t>(sampler.Width) + 7) / 8;
    std::vector<std::uint8_t> bits(rowBytes * static_cast<std::size_t>(sampler.Height), 0);
    for (std::int32_t y = 0; y < sampler.Height; ++y) {
        std::uint8_t* row = bits.data() + rowBytes * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < sampler.Width; ++x)
            if (sampler.IsFigure(x, y) != invert)
                row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
    }
    return std::make_unique<BitMatrix::TField>(std::move(bits), static_cast<std::int32_t>(rowBytes),
                                               sampler.Height, sampler.Width);
}

}  // namespace BitMap
