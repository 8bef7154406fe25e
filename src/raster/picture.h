#pragma once
// What the sampler reads of a loaded picture. The platform layer implements it over its own image
// type; tests implement it in memory.

#include <cstdint>

// The pictures the system takes, checked where pictures come in (the picture loader, the
// pipeline): at most kMaxPictureSide pixels on a side and kMaxPicturePixels in all, which bounds
// the byte raster at 256 MiB.
//
// The coordinate range every later stage assumes follows from it: traced coordinates are integers
// in [0, kMaxPictureSide], and the frame of an inverted figure lies 100 beyond them, so every
// contour coordinate is an integer of magnitude at most kMaxPictureSide + 101 < 2^17. Products of
// two coordinate differences (< 2^36) and the cross products of three points are then exact in a
// double.
inline constexpr std::int32_t kMaxPictureSide = 65535;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 28;
inline constexpr double kMaxFigureCoordinate = kMaxPictureSide + 101.0;

struct RgbColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
};

class Picture {
public:
    virtual ~Picture() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // True when the picture stores one bit per pixel.
    virtual bool IsMonochrome() const = 0;
    // Row y of a monochrome picture: (Width + 7) / 8 bytes, the leftmost pixel in the most
    // significant bit, row 0 at the top. Only called on monochrome pictures, 0 <= y < Height.
    virtual const std::uint8_t* ScanLine(int y) const = 0;
    // Colour of pixel (x, y), 0 <= x < Width, 0 <= y < Height.
    virtual RgbColor PixelColor(int x, int y) const = 0;
};
