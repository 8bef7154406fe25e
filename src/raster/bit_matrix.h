#pragma once
// The bit matrix over a byte raster: the figure test by threshold, the visited plane of a tracing
// run and the row scanner that finds where the next untraced boundary starts.

#include <cstdint>
#include <vector>

namespace BitMatrix {

// Pixel positions: x is the column (0 at the left), y the row (0 at the top). Every query accepts
// positions outside the raster and answers them as background pixels that are already visited.
//
// Scan states: reset (ScanX, ScanY) = (-1, 0) with no visited plane -> scanning (the plane exists
// from the first NextTransition on) -> exhausted (NextTransition returned false, plane released).
// Another scan needs ResetScan first.
class TField {
  public:
    // raster: Width * Height bytes, row-major, the top row first; not owned and never freed, it
    // must outlive the matrix. Height comes before width.
    TField(const std::uint8_t* raster, std::int32_t height, std::int32_t width);
    ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    void SetThreshold(std::int32_t value);
    void ResetScan();

    // False outside the raster; otherwise the pixel's byte (0-255) is below Threshold.
    bool IsFigure(std::int32_t x, std::int32_t y) const;
    // True outside the raster; otherwise the pixel's visited bit. Without a visited plane (no scan
    // running) nothing inside the raster counts as visited.
    bool IsVisited(std::int32_t x, std::int32_t y) const;
    // Sets the pixel's visited bit; ignored outside the raster or when no scan is running.
    void MarkVisited(std::int32_t x, std::int32_t y);

    // Advances the scanner by step columns at a time to the next horizontal pair (x - step, y),
    // (x, y) whose figure flags differ and whose two pixels are not both visited. Column Width is
    // examined as an outside position, so x may equal Width. Returns false (and releases the
    // visited plane) when the raster is exhausted; x and y get the scanner's position either way.
    bool NextTransition(std::int32_t& x, std::int32_t& y, std::int32_t step);

    // A byte below it is a figure pixel; 0 after construction, so nothing is figure until set.
    std::int32_t Threshold = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Number of 32-bit words holding one row of visited bits: (Width - 1) div 32 + 1.
    std::int32_t WordsPerRow = 0;
    std::int32_t ScanX = -1;
    std::int32_t ScanY = 0;
    // Row y points at byte y * Width of the raster.
    std::vector<const std::uint8_t*> Rows;

  private:
    bool Inside(std::int32_t x, std::int32_t y) const {
        return x >= 0 && x < Width && y >= 0 && y < Height;
    }

    // Visited bits, WordsPerRow * 4 bytes a row; bit 7 - x mod 8 of byte x div 8 holds column x.
    // Empty while no scan is running.
    std::vector<std::uint8_t> visited_;
};

}  // namespace BitMatrix
