#include "raster/bit_map.h"

#include <algorithm>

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
    Polarity = false;
    if (Width == 0 || Height == 0) return;
    const RgbColor c0 = Bitmap->PixelColor(0, 0);
    const bool white = c0.Red == 255 && c0.Green == 255 && c0.Blue == 255;
    const bool f0 = IsFigure(0, 0);
    Polarity = (f0 == white);
}

std::int32_t TField::GrayLevel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || x >= Width || y < 0 || y >= Height) return -1;
    const RgbColor c = Bitmap->PixelColor(x, y);
    return (static_cast<std::int32_t>(c.Red) + c.Green + c.Blue) / 3;
}

bool TField::IsFigure(std::int32_t x, std::int32_t y) const {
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

}  // namespace BitMap
