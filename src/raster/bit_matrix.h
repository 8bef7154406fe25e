#pragma once
// The bit matrix of a tracing run: the figure plane (one bit per pixel), the visited plane and
// the row scanner that finds where the next untraced boundary starts.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace BitMatrix {

// Eight pixel bytes as one byte of the packed plane, the first pixel in the most significant bit:
// a bit is set when its byte reaches atLeast (1 to 255), or, with below, when it does not. With
// 256 - atLeast added to every byte, a byte's carry is set exactly when the byte reaches
// atLeast; the low seven bits are added apart so that no carry crosses bytes, and the eight
// flags are gathered into one byte by a multiplication whose partial products never overlap.
inline std::uint8_t PackEight(const std::uint8_t* pixels, int atLeast, bool below) {
    constexpr std::uint64_t kLanes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = kLanes * 0x80;
    constexpr std::uint64_t kLow = ~kHigh;
    constexpr std::uint64_t kGather = 0x8040201008040201u;
    const std::uint64_t addend = kLanes * static_cast<std::uint64_t>(256 - atLeast);
    std::uint64_t bytes;
    std::memcpy(&bytes, pixels, sizeof bytes);
    // Byte j of the pixels in byte j of the word, counted from the least significant.
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    const std::uint64_t low = (bytes & kLow) + (addend & kLow);
    const std::uint64_t reached = ((bytes & addend) | ((bytes | addend) & low)) & kHigh;
    const std::uint64_t flags = ((below ? ~reached : reached) & kHigh) >> 7;
    return static_cast<std::uint8_t>((flags * kGather) >> 56);
}

// Pixel positions: x is the column (0 at the left), y the row (0 at the top). Every query accepts
// positions outside the raster and answers them as background pixels that are already visited.
//
// The figure plane is read as rows of bytes holding eight pixels each, the leftmost pixel in the
// most significant bit: either the one-bit rows of a picture, read where they are, or a plane
// packed here from a byte raster. The scanner reads it 64 pixels at a time.
//
// Scan states: reset (ScanX, ScanY) = (-1, 0) with no visited plane -> scanning (the plane exists
// from the first NextTransition on) -> exhausted (NextTransition returned false, plane released).
// Another scan needs ResetScan first.
class TField {
  public:
    // raster: Width * Height bytes, row-major, the top row first; not owned and never freed, it
    // must outlive the matrix. Height comes before width. The figure plane is packed from it by
    // SetThreshold (an eighth of the raster's size); nothing is figure before.
    TField(const std::uint8_t* raster, std::int32_t height, std::int32_t width);
    // bitRows: Height rows of (Width + 7) / 8 bytes each, the leftmost pixel in the most
    // significant bit; a pixel is figure when its bit equals figureBit. The rows are not owned
    // and must outlive the matrix; they are never copied. Threshold does not apply.
    TField(std::vector<const std::uint8_t*> bitRows, std::int32_t height, std::int32_t width,
           bool figureBit);
    // packedRows: Height rows of rowBytes >= (Width + 7) / 8 bytes each, the leftmost pixel in
    // the most significant bit, a set bit for a figure pixel; kept by the matrix. Threshold does
    // not apply.
    TField(std::vector<std::uint8_t> packedRows, std::int32_t rowBytes, std::int32_t height,
           std::int32_t width);
    ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // Matrices over a byte raster: a byte below value is a figure pixel from now on (the plane is
    // packed again). Ignored by matrices over one-bit rows.
    void SetThreshold(std::int32_t value);
    void ResetScan();

    // False outside the raster; otherwise the pixel's bit in the figure plane.
    bool IsFigure(std::int32_t x, std::int32_t y) const {
        if (!Inside(x, y)) return false;
        const std::uint8_t byte = bitRows_[static_cast<std::size_t>(y)][x >> 3] ^ flip_;
        return ((byte >> (7 - (x & 7))) & 1u) != 0;
    }
    // True outside the raster; otherwise the pixel's visited bit. Without a visited plane (no scan
    // running) nothing inside the raster counts as visited.
    bool IsVisited(std::int32_t x, std::int32_t y) const {
        if (!Inside(x, y)) return true;
        if (visited_.empty()) return false;
        return (visited_[VisitedWord(x, y)] & VisitedBit(x)) != 0;
    }
    // Sets the pixel's visited bit; ignored outside the raster or when no scan is running.
    void MarkVisited(std::int32_t x, std::int32_t y) {
        if (!Inside(x, y) || visited_.empty()) return;
        visited_[VisitedWord(x, y)] |= VisitedBit(x);
    }

    // What a boundary walk reads and writes, copied out of the matrix: held in the walk's own
    // variables, it need not be read again after every store the walk makes. IsFigure and
    // MarkVisited answer as the matrix's own do; valid until the visited plane is made or
    // released (NextTransition) or the figure plane packed again (SetThreshold).
    class Walker {
      public:
        explicit Walker(TField& matrix)
            : rows_(matrix.bitRows_.data()),
              visited_(matrix.visited_.empty() ? nullptr : matrix.visited_.data()),
              wordsPerRow_(static_cast<std::size_t>(matrix.WordsPerRow)),
              width_(static_cast<std::uint32_t>(matrix.Width)),
              height_(static_cast<std::uint32_t>(matrix.Height)),
              flip_(matrix.flip_) {}
        bool IsFigure(std::int32_t x, std::int32_t y) const {
            if (!Inside(x, y)) return false;
            const std::uint8_t byte = rows_[y][x >> 3] ^ flip_;
            return ((byte >> (7 - (x & 7))) & 1u) != 0;
        }
        void MarkVisited(std::int32_t x, std::int32_t y) const {
            if (!Inside(x, y) || visited_ == nullptr) return;
            visited_[static_cast<std::size_t>(y) * wordsPerRow_ + static_cast<std::size_t>(x >> 6)] |=
                VisitedBit(x);
        }

      private:
        bool Inside(std::int32_t x, std::int32_t y) const {
            return static_cast<std::uint32_t>(x) < width_ && static_cast<std::uint32_t>(y) < height_;
        }
        const std::uint8_t* const* rows_;
        std::uint64_t* visited_;
        std::size_t wordsPerRow_;
        std::uint32_t width_;
        std::uint32_t height_;
        std::uint8_t flip_;
    };

    // Advances the scanner by step columns at a time to the next horizontal pair (x - step, y),
    // (x, y) whose figure flags differ and whose two pixels are not both visited. Column Width is
    // examined as an outside position, so x may equal Width. Returns false (and releases the
    // visited plane) when the raster is exhausted; x and y get the scanner's position either way.
    bool NextTransition(std::int32_t& x, std::int32_t& y, std::int32_t step);

    // Pixels 64k .. 64k + 63 of row y (0 <= y < Height, 0 <= k < WordsPerRow), pixel 64k in the
    // most significant bit, a set bit for a figure pixel; columns Width and beyond read as
    // background. Safe to call from several threads at once.
    std::uint64_t FigureBits(std::int32_t y, std::int32_t k) const {
        return FigureWord(bitRows_[static_cast<std::size_t>(y)], k);
    }
    // visit(p) for every position p of row y (0 <= y < Height) whose pair (p - 1, p) differs,
    // 0 <= p <= Width (column -1 and columns from Width on are background), in increasing order:
    // the row is read once, its uniform runs passed over four words of 64 pixels at a time.
    // visit must not change the figure plane.
    template <typename Visit>
    void ForEachChange(std::int32_t y, const Visit& visit) const {
        const std::uint8_t* row = bitRows_[static_cast<std::size_t>(y)];
        // Words before this one hold 64 pixels of the row each, read where they are.
        const std::int32_t wholeWords = Width >> 6;
        const std::uint64_t flip = flip_ == 0 ? 0 : ~std::uint64_t{0};
        const auto raw = [row](std::int32_t word) {
            std::uint64_t bits;
            std::memcpy(&bits, row + 8 * static_cast<std::size_t>(word), sizeof bits);
            return bits;
        };
        const auto visitChanges = [&visit](std::int32_t k, std::uint64_t changes) {
            // The leftmost pixel first: the highest bit.
            while (changes != 0) {
                const int column = std::countl_zero(changes);
                visit(64 * k + column);
                changes ^= (std::uint64_t{1} << 63) >> column;
            }
        };
        std::uint64_t previous = 0;
        std::int32_t k = 0;
        for (;;) {
            // Words of 64 pixels all like the one before them hold no change, in any byte
            // order.
            const std::uint64_t uniform = (previous != 0 ? ~std::uint64_t{0} : 0) ^ flip;
            for (; k + 4 <= wholeWords; k += 4) {
                if (((raw(k) ^ uniform) | (raw(k + 1) ^ uniform) | (raw(k + 2) ^ uniform) |
                     (raw(k + 3) ^ uniform)) != 0)
                    break;
            }
            while (k < wholeWords && raw(k) == uniform) ++k;
            if (k == wholeWords) break;
            const std::uint64_t f = FigureWord(row, k);
            visitChanges(k, f ^ ((f >> 1) | (previous << 63)));
            previous = f & 1;
            ++k;
        }
        const std::uint64_t f = FigureWord(row, k);
        visitChanges(k, f ^ ((f >> 1) | (previous << 63)));
    }
    // The scan is running (a visited plane exists) or exhausted: no longer in its reset state.
    bool ScanStarted() const { return !(ScanX == -1 && ScanY == 0); }
    // Puts the scan in the state NextTransition leaves when it returns false (the position after
    // the last row, no visited plane): for a trace that found every start without the scanner.
    void EndScan();

    // The pixel sides between a figure pixel and a background pixel or the outside: a bound on
    // the boundary length of every traced path, counted 64 pixels at a time.
    std::int64_t BoundaryEdges() const;
    // BoundaryEdges estimated from at most `rows` rows spread evenly over the picture (each with
    // the row below it), scaled to the whole height: exact when rows >= Height. A few hundred
    // rows cost a small part of one pass over the plane.
    std::int64_t SampledBoundaryEdges(std::int32_t rows) const;

    // A byte below it is a figure pixel (byte rasters); 0 after construction, so nothing is
    // figure until SetThreshold.
    std::int32_t Threshold = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Number of 64-bit words holding one row of visited bits, column Width included:
    // Width div 64 + 1.
    std::int32_t WordsPerRow = 0;
    std::int32_t ScanX = -1;
    std::int32_t ScanY = 0;
    // Byte rasters: row y points at byte y * Width of the raster. Empty over one-bit rows.
    std::vector<const std::uint8_t*> Rows;

  private:
    bool Inside(std::int32_t x, std::int32_t y) const {
        return x >= 0 && x < Width && y >= 0 && y < Height;
    }
    std::size_t VisitedWord(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(WordsPerRow) +
               static_cast<std::size_t>(x >> 6);
    }
    static std::uint64_t VisitedBit(std::int32_t x) {
        return std::uint64_t{1} << (63 - (x & 63));
    }
    // The sides to the left of each pixel of row (column Width included) and those between row
    // and other, the row above or below it (nullptr: background there).
    std::int64_t RowSides(const std::uint8_t* row, const std::uint8_t* other) const;
    // Pixels 64k .. 64k + 63 of the figure row, pixel 64k in the most significant bit; pixels at
    // or beyond Width read as background. Here, so that the scanner's loop and FigureBits both
    // have it inline.
    std::uint64_t FigureWord(const std::uint8_t* row, std::int32_t k) const {
        constexpr std::uint64_t kAllBits = ~std::uint64_t{0};
        const std::int32_t first = k * 8;
        const std::int32_t rowBytes = (Width + 7) / 8;
        std::uint64_t word = 0;
        if (first + 8 <= rowBytes) {
            std::memcpy(&word, row + first, sizeof word);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
        } else {
            for (std::int32_t b = first; b < rowBytes; ++b)
                word |= std::uint64_t{row[b]} << (56 - 8 * (b - first));
        }
        word ^= flip_ == 0 ? 0 : kAllBits;
        const std::int32_t columns = Width - 64 * k;
        if (columns < 64) word &= columns <= 0 ? 0 : kAllBits << (64 - columns);
        return word;
    }
    // The step-1 scan by words; see NextTransition.
    bool NextTransitionByWords();
    void PackRaster();

    // Row pointers of the figure plane (one-bit rows or packed_).
    std::vector<const std::uint8_t*> bitRows_;
    // XORed into every byte of the figure plane: a set bit then means a figure pixel.
    std::uint8_t flip_ = 0;
    // The plane packed from a byte raster (WordsPerRow * 8 bytes a row) or handed over packed;
    // empty over a picture's one-bit rows.
    std::vector<std::uint8_t> packed_;
    // Visited bits, WordsPerRow words a row, column x in bit 63 - x mod 64 of word x div 64; the
    // bits of columns Width and beyond are set. Empty while no scan is running.
    std::vector<std::uint64_t> visited_;
};

}  // namespace BitMatrix
