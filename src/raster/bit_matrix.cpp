#include "raster/bit_matrix.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace BitMatrix {

namespace {

constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

std::int32_t RowBytes(std::int32_t width) { return (width + 7) / 8; }

// The set bits of a word, by adding neighbouring fields of 1, 2, 4 and 8 bits: inline, where
// std::popcount without a population count instruction in the target calls into the runtime
// library once a word.
int CountBits(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((word * 0x0101010101010101u) >> 56);
}

}  // namespace

TField::TField(const std::uint8_t* raster, std::int32_t height, std::int32_t width)
    : Width(std::max(0, width)), Height(std::max(0, height)), WordsPerRow(Width / 64 + 1) {
    Rows.resize(static_cast<std::size_t>(Height));
    for (std::int32_t y = 0; y < Height; ++y)
        Rows[static_cast<std::size_t>(y)] =
            raster == nullptr ? nullptr : raster + static_cast<std::size_t>(y) * Width;
    const std::size_t rowBytes = static_cast<std::size_t>(WordsPerRow) * 8;
    packed_.assign(rowBytes * static_cast<std::size_t>(Height), 0);
    bitRows_.resize(static_cast<std::size_t>(Height));
    for (std::int32_t y = 0; y < Height; ++y)
        bitRows_[static_cast<std::size_t>(y)] = packed_.data() + rowBytes * y;
    ResetScan();
}

TField::TField(std::vector<const std::uint8_t*> bitRows, std::int32_t height, std::int32_t width,
               bool figureBit)
    : Width(std::max(0, width)),
      Height(std::max(0, height)),
      WordsPerRow(Width / 64 + 1),
      bitRows_(std::move(bitRows)),
      flip_(figureBit ? 0x00 : 0xFF) {
    bitRows_.resize(static_cast<std::size_t>(Height), nullptr);
    ResetScan();
}

TField::TField(std::vector<std::uint8_t> packedRows, std::int32_t rowBytes, std::int32_t height,
               std::int32_t width)
    : Width(std::max(0, width)),
      Height(std::max(0, height)),
      WordsPerRow(Width / 64 + 1),
      packed_(std::move(packedRows)) {
    bitRows_.resize(static_cast<std::size_t>(Height));
    for (std::int32_t y = 0; y < Height; ++y)
        bitRows_[static_cast<std::size_t>(y)] =
            packed_.data() + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(y);
    ResetScan();
}

void TField::SetThreshold(std::int32_t value) {
    Threshold = value;
    if (Rows.empty()) return;
    PackRaster();
}

// Eight pixels a step (PackEight), the row's last partial byte pixel by pixel.
void TField::PackRaster() {
    if (Threshold <= 0 || Threshold > 255) {
        const std::uint8_t fill = Threshold > 255 ? 0xFF : 0x00;
        for (std::int32_t y = 0; y < Height; ++y) {
            std::uint8_t* target = packed_.data() + static_cast<std::size_t>(WordsPerRow) * 8 * y;
            std::memset(target, fill, static_cast<std::size_t>(RowBytes(Width)));
            // Pixels beyond Width stay background.
            if (fill != 0 && (Width & 7) != 0)
                target[Width >> 3] = static_cast<std::uint8_t>(0xFF00u >> (Width & 7));
        }
        return;
    }
    const std::int32_t full = Width / 8 * 8;
    for (std::int32_t y = 0; y < Height; ++y) {
        const std::uint8_t* source = Rows[static_cast<std::size_t>(y)];
        std::uint8_t* target = packed_.data() + static_cast<std::size_t>(WordsPerRow) * 8 * y;
        if (source == nullptr) continue;
        std::int32_t x = 0;
        for (; x < full; x += 8) target[x >> 3] = PackEight(source + x, Threshold, true);
        if (x < Width) {
            unsigned byte = 0;
            for (std::int32_t j = 0; j < 8; ++j)
                byte = (byte << 1) |
                       (x + j < Width && static_cast<std::int32_t>(source[x + j]) < Threshold ? 1u
                                                                                          : 0u);
            target[x >> 3] = static_cast<std::uint8_t>(byte);
        }
    }
}

void TField::ResetScan() {
    ScanX = -1;
    ScanY = 0;
}

bool TField::NextTransition(std::int32_t& x, std::int32_t& y, std::int32_t step) {
    if (ScanX == -1 && ScanY == 0) {
        visited_.assign(static_cast<std::size_t>(WordsPerRow) * Height, 0);
        // Columns Width and beyond count as visited, so that the word scan needs no bound.
        const std::uint64_t beyond = kAllBits >> (Width & 63);
        for (std::int32_t row = 0; row < Height; ++row)
            visited_[static_cast<std::size_t>(row + 1) * WordsPerRow - 1] |= beyond;
    }
    if (step == 1) {
        NextTransitionByWords();
    } else {
        // The previous state is that of the pixel at previousX in the current row. Its visited
        // flag only matters when the figure flags differ, so it is read then. At the start of a
        // row the previous pixel is the outside position left of column 0: background, visited.
        bool previousFigure = IsFigure(ScanX, ScanY);
        std::int32_t previousX = ScanX;
        while (ScanY < Height) {
            previousX = ScanX;
            ScanX += step;
            if (ScanX > Width) {
                ScanX = 0;
                ScanY += step;
                previousX = -1;
                previousFigure = false;
            }
            const bool figure = IsFigure(ScanX, ScanY);
            if (figure != previousFigure &&
                !(IsVisited(ScanX, ScanY) && IsVisited(previousX, ScanY)))
                break;
            previousFigure = figure;
        }
    }
    if (ScanY >= Height) {
        visited_.clear();
        visited_.shrink_to_fit();
    }
    x = ScanX;
    y = ScanY;
    return ScanY < Height;
}

void TField::EndScan() {
    if (Height > 0) {
        ScanX = 0;
        ScanY = Height;
    }
    visited_.clear();
    visited_.shrink_to_fit();
}

std::int64_t TField::RowSides(const std::uint8_t* row, const std::uint8_t* other) const {
    const std::int32_t lastWord = Width >> 6;
    const std::uint64_t flip = flip_ == 0 ? 0 : kAllBits;
    const auto raw = [](const std::uint8_t* bits, std::int32_t word) {
        std::uint64_t value;
        std::memcpy(&value, bits + 8 * static_cast<std::size_t>(word), sizeof value);
        return value;
    };
    std::int64_t edges = 0;
    std::uint64_t previous = 0;
    for (std::int32_t k = 0; k <= lastWord; ++k) {
        // Whole words (before lastWord) of pixels like the one before them, over the same
        // pixels in the other row, have no side: passed over as read, in any byte order.
        // Without the other row (background there) only runs of background pass.
        const std::uint64_t uniform = (previous != 0 ? kAllBits : 0) ^ flip;
        if (other != nullptr) {
            while (k < lastWord && raw(row, k) == uniform && raw(other, k) == uniform) ++k;
        } else if (previous == 0) {
            while (k < lastWord && raw(row, k) == uniform) ++k;
        }
        const std::uint64_t f = FigureWord(row, k);
        const std::uint64_t next = other != nullptr ? FigureWord(other, k) : 0;
        // Sides to the left of each pixel (column Width included, it is background) and those
        // shared with the other row.
        edges += CountBits(f ^ ((f >> 1) | (previous << 63)));
        edges += CountBits(f ^ next);
        previous = f & 1;
    }
    return edges;
}

std::int64_t TField::BoundaryEdges() const {
    if (Height <= 0) return 0;
    // Each row with the row above it (none above the first); then the sides below the last row.
    std::int64_t edges = 0;
    for (std::int32_t y = 0; y < Height; ++y)
        edges += RowSides(bitRows_[static_cast<std::size_t>(y)],
                          y > 0 ? bitRows_[static_cast<std::size_t>(y) - 1] : nullptr);
    const std::uint8_t* last = bitRows_[static_cast<std::size_t>(Height) - 1];
    for (std::int32_t k = 0; k <= (Width >> 6); ++k) edges += CountBits(FigureWord(last, k));
    return edges;
}

std::int64_t TField::SampledBoundaryEdges(std::int32_t rows) const {
    if (rows >= Height) return BoundaryEdges();
    if (rows <= 0 || Height <= 0) return 0;
    std::int64_t edges = 0;
    for (std::int32_t i = 0; i < rows; ++i) {
        const auto y = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * Height / rows);
        edges += RowSides(bitRows_[static_cast<std::size_t>(y)],
                          y + 1 < Height ? bitRows_[static_cast<std::size_t>(y) + 1] : nullptr);
    }
    return edges * Height / rows;
}

// Position p of a row stands for the pair (p - 1, p), 0 <= p <= Width, and is bit 63 - p mod 64
// of word p div 64. With f and v the figure and visited words, the pair's flags differ where
// f ^ (f >> 1 | previous figure bit) is set, and both its pixels are visited where
// v & (v >> 1 | previous visited bit) is set; column -1 is background and visited, columns Width
// and beyond read as background (FigureWord) and are visited (the plane's padding), so position
// Width needs no case of its own and no position beyond it is ever found.
bool TField::NextTransitionByWords() {
    const std::int32_t lastWord = Width >> 6;
    std::int32_t start = ScanX + 1;
    while (ScanY < Height) {
        if (start <= Width) {
            const std::uint8_t* row = bitRows_[static_cast<std::size_t>(ScanY)];
            const std::uint64_t* visited =
                visited_.data() + static_cast<std::size_t>(ScanY) * WordsPerRow;
            std::int32_t k = start >> 6;
            std::uint64_t previousFigure = 0;
            std::uint64_t previousVisited = 1;
            if (k > 0) {
                previousFigure = FigureWord(row, k - 1) & 1;
                previousVisited = visited[k - 1] & 1;
            }
            std::uint64_t from = kAllBits >> (start & 63);
            for (; k <= lastWord; ++k) {
                const std::uint64_t f = FigureWord(row, k);
                const std::uint64_t v = visited[k];
                const std::uint64_t changes = f ^ ((f >> 1) | (previousFigure << 63));
                const std::uint64_t bothVisited = v & ((v >> 1) | (previousVisited << 63));
                const std::uint64_t found = changes & ~bothVisited & from;
                if (found != 0) {
                    ScanX = (k << 6) + std::countl_zero(found);
                    return true;
                }
                previousFigure = f & 1;
                previousVisited = v & 1;
                from = kAllBits;
            }
        }
        ++ScanY;
        ScanX = 0;
        start = 0;
    }
    return false;
}

}  // namespace BitMatrix
