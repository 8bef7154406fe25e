#pragma once
// Deterministic test pictures: byte rasters (0 figure, 255 background) from ASCII art and from
// seeded generators, and in-memory Picture implementations for the sampler.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "raster/picture.h"

namespace TestPictures {

inline constexpr std::uint8_t kFigureByte = 0;
inline constexpr std::uint8_t kBackgroundByte = 255;

// A byte raster in the layout the figure takes: Width * Height bytes, row-major from the top row,
// 0 for figure and 255 for background.
struct Raster {
    Raster() = default;
    // Every pixel background.
    Raster(int width, int height);
    // ASCII art, the top row first: '#' is a figure pixel, '.' a background pixel. Every line
    // has the same length (checked; a mismatch throws std::invalid_argument).
    Raster(std::initializer_list<std::string_view> lines);
    explicit Raster(const std::vector<std::string>& lines);

    // False outside the raster.
    bool IsFigure(int x, int y) const;
    // Ignored outside the raster.
    void Set(int x, int y, bool figure);
    const std::uint8_t* Data() const { return Bytes.data(); }
    int FigureCount() const;
    // The ASCII art of the raster, one line per row ending in '\n'; for failure messages.
    std::string ToArt() const;

    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bytes;
};

// The seed every generated picture uses unless a test asks for others; failures print theirs.
inline constexpr std::uint32_t kDefaultSeed = 20240611u;

// Smooth blobs: a sum of compact bumps thresholded at one half, some bumps negative so that most
// blobs get holes; blobs merge and some touch. Bump radius follows the picture's smaller side
// (capped at 48 pixels), their number its area, so large pictures hold many blobs.
Raster Blobs(int width, int height, std::uint32_t seed);

// Concentric rings around a few centres: a disc inside a ring hole inside a ring ..., `levels`
// figures deep; circles or ellipses with bands 1 to 4 pixels wide (wider in pictures larger than
// 64 * levels pixels), chosen by the seed. Later centres paint over earlier ones.
Raster NestedRings(int width, int height, int levels, std::uint32_t seed);

// One-pixel lines at random angles (crossing each other), isolated pixels, and pairs of pixels
// or of holes touching only at a corner.
Raster ThinLines(int width, int height, std::uint32_t seed);

// Blobs centred on the border and full border rows and columns, so that figures touch every
// side of the raster and the walk leaves it.
Raster BorderTouching(int width, int height, std::uint32_t seed);

// Independent random pixels with the given figure probability (0..1): many tiny groups, corner
// touches of figures and of holes.
Raster Noise(int width, int height, double density, std::uint32_t seed);

// The four kinds above (blobs, rings, lines, border) side by side in the four quadrants.
Raster Mixed(int width, int height, std::uint32_t seed);

enum class Kind { Blobs, NestedRings, ThinLines, BorderTouching, Noise, Mixed };
inline constexpr std::array<Kind, 6> kAllKinds = {Kind::Blobs,     Kind::NestedRings,
                                                  Kind::ThinLines, Kind::BorderTouching,
                                                  Kind::Noise,     Kind::Mixed};
const char* KindName(Kind kind);
// One generated picture of the kind (rings 3 levels deep, noise of density 0.45).
Raster Generate(Kind kind, int width, int height, std::uint32_t seed);

// A one-bit picture held in memory: rows of (Width + 7) / 8 bytes, leftmost pixel in the most
// significant bit, and a two-colour palette indexed by the bit.
class MonochromePicture : public Picture {
  public:
    MonochromePicture(int width, int height, RgbColor colour0, RgbColor colour1);
    // figureBit is the bit written for figure pixels of the raster, the other bit elsewhere.
    static MonochromePicture FromRaster(const Raster& raster, RgbColor colour0, RgbColor colour1,
                                        int figureBit);

    void SetBit(int x, int y, int bit);
    int Bit(int x, int y) const;
    // Palette entry 0 or 1.
    RgbColor PaletteColour(int index) const { return palette_[index != 0 ? 1 : 0]; }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool IsMonochrome() const override { return true; }
    const std::uint8_t* ScanLine(int y) const override;
    RgbColor PixelColor(int x, int y) const override;

  private:
    int width_;
    int height_;
    int bytesPerRow_;
    std::array<RgbColor, 2> palette_;
    std::vector<std::uint8_t> bits_;
};

// A colour picture held in memory, one RgbColor per pixel.
class ColorPicture : public Picture {
  public:
    ColorPicture(int width, int height, RgbColor fill);
    static ColorPicture FromRaster(const Raster& raster, RgbColor figure, RgbColor background);

    void SetColor(int x, int y, RgbColor colour);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool IsMonochrome() const override { return false; }
    // Never called on a colour picture; returns nullptr.
    const std::uint8_t* ScanLine(int y) const override;
    RgbColor PixelColor(int x, int y) const override;

  private:
    int width_;
    int height_;
    std::vector<RgbColor> pixels_;
};

inline constexpr RgbColor kBlack{0, 0, 0};
inline constexpr RgbColor kWhite{255, 255, 255};

}  // namespace TestPictures
