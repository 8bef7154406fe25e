#include "raster/bit_matrix.h"

#include <algorithm>

namespace BitMatrix {

TField::TField(const std::uint8_t* raster, std::int32_t height, std::int32_t width)
    : Width(std::max(0, width)), Height(std::max(0, height)), WordsPerRow((Width - 1) / 32 + 1) {
    Rows.resize(static_cast<std::size_t>(Height));
    for (std::int32_t y = 0; y < Height; ++y)
        Rows[static_cast<std::size_t>(y)] =
            raster == nullptr ? nullptr : raster + static_cast<std::size_t>(y) * Width;
    ResetScan();
}

void TField::SetThreshold(std::int32_t value) { Threshold = value; }

void TField::ResetScan() {
    ScanX = -1;
    ScanY = 0;
}

bool TField::IsFigure(std::int32_t x, std::int32_t y) const {
    if (!Inside(x, y)) return false;
    return static_cast<std::int32_t>(Rows[static_cast<std::size_t>(y)][x]) < Threshold;
}

bool TField::IsVisited(std::int32_t x, std::int32_t y) const {
    if (!Inside(x, y)) return true;
    if (visited_.empty()) return false;
    const std::size_t byte = static_cast<std::size_t>(y) * WordsPerRow * 4 + x / 8;
    return ((visited_[byte] >> (7 - x % 8)) & 1u) != 0;
}

void TField::MarkVisited(std::int32_t x, std::int32_t y) {
    if (!Inside(x, y) || visited_.empty()) return;
    const std::size_t byte = static_cast<std::size_t>(y) * WordsPerRow * 4 + x / 8;
    visited_[byte] = static_cast<std::uint8_t>(visited_[byte] | (0x80u >> (x % 8)));
}

bool TField::NextTransition(std::int32_t& x, std::int32_t& y, std::int32_t step) {
    if (ScanX == -1 && ScanY == 0)
        visited_.assign(static_cast<std::size_t>(WordsPerRow) * 4 * Height, 0);
    // The previous state is that of the pixel at previousX in the current row. Its visited flag
    // only matters when the figure flags differ, so it is read then, not at every step. At the
    // start of a row the previous pixel is the outside position left of column 0: background,
    // visited.
    bool previousFigure = IsFigure(ScanX, ScanY);
    std::int32_t previousX = ScanX;
    while (ScanY < Height) {
        if (step == 1) {
            // Run over the pixels whose figure flag equals the previous one: no transition can
            // lie between them. ScanX stops on the last of them, so the step below lands on the
            // first pixel that differs, or on column Width.
            const std::uint8_t* row = Rows[static_cast<std::size_t>(ScanY)];
            std::int32_t next = ScanX + 1;
            while (next < Width &&
                   (static_cast<std::int32_t>(row[next]) < Threshold) == previousFigure)
                ++next;
            if (next - 1 > ScanX) ScanX = next - 1;
        }
        previousX = ScanX;
        ScanX += step;
        if (ScanX > Width) {
            ScanX = 0;
            ScanY += step;
            previousX = -1;
            previousFigure = false;
        }
        const bool figure = IsFigure(ScanX, ScanY);
        if (figure != previousFigure && !(IsVisited(ScanX, ScanY) && IsVisited(previousX, ScanY)))
            break;
        previousFigure = figure;
    }
    if (ScanY >= Height) {
        visited_.clear();
        visited_.shrink_to_fit();
    }
    x = ScanX;
    y = ScanY;
    return ScanY < Height;
}

}  // namespace BitMatrix
