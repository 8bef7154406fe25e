#pragma once
// What the sampler reads of a loaded picture. The platform layer implements it over its own image
// type; tests implement it in memory.

#include <cstdint>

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
