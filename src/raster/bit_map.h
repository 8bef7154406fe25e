#pragma once
// The picture sampler: decides for every pixel of a loaded picture whether it is a figure pixel,
// and the byte raster (0 figure, 255 background) built from those answers.

#include <cstdint>
#include <memory>
#include <vector>

#include "raster/bit_matrix.h"
#include "raster/picture.h"

namespace BitMap {

// Gray level bound for pictures that are not one bit per pixel: a gray level below it is figure.
inline constexpr std::int32_t kDefaultGrayThreshold = 128;

// Decided by the constructor of a sampler on a one-bit picture from its top-left pixel; read by
// IsFigure. Only one sampler per thread is in use at a time.
extern thread_local bool Polarity;

// Figure test of a one-bit picture: the pixel's bit is 0, inverted when Polarity is true. The net
// effect: when the top-left pixel is pure white the figure is every pixel whose bit differs from
// the top-left one, otherwise every pixel whose bit equals it. So a black-and-white picture gives
// its black pixels whatever the order of its palette.
// Other pictures: the gray level is below Threshold.
class TField {
  public:
    // The picture is not owned and must outlive the sampler.
    explicit TField(const Picture* bitmap, std::int32_t threshold = kDefaultGrayThreshold);
    ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // -1 outside the picture; otherwise (R + G + B) div 3 of the pixel's colour.
    std::int32_t GrayLevel(std::int32_t x, std::int32_t y) const;
    // False outside the picture.
    bool IsFigure(std::int32_t x, std::int32_t y) const;

    const Picture* Bitmap = nullptr;
    bool Monochrome = false;
    std::int32_t Threshold = kDefaultGrayThreshold;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Scan lines of a one-bit picture, row 0 first (they belong to the picture); empty otherwise.
    std::vector<const std::uint8_t*> Rows;
};

// The byte raster of a picture: Width * Height bytes, row-major from the top row, 0 for a figure
// pixel and 255 for a background pixel. grayThreshold applies to pictures that are not one bit
// per pixel.
std::vector<std::uint8_t> BuildRaster(const Picture& picture,
                                      std::int32_t grayThreshold = kDefaultGrayThreshold);

// The figure plane of a picture for tracing, each pixel a figure pixel exactly when the raster
// of BuildRaster has 0 there (the other way round with invert). Over a one-bit picture the
// matrix reads the picture's own rows, never copied: the picture must outlive it. Other pictures
// are sampled into a plane of one bit a pixel that the matrix keeps.
std::unique_ptr<BitMatrix::TField> FigureMatrix(const Picture& picture,
                                                std::int32_t grayThreshold = kDefaultGrayThreshold,
                                                bool invert = false);

}  // namespace BitMap
