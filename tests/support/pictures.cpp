/*
 * Builds test pictures from a seed and converts them into the two picture types below: one packs a
 * palette index into each bit, the other keeps a colour per pixel. Blobs and BorderTouching sum
 * smooth bumps in a Field and threshold it once, while the other generators write pixels straight
 * into a Raster, where later shapes overwrite earlier ones. Random numbers come from a Draw built
 * from the seed, so adding or moving a draw changes whatever is drawn after it. Set, SetBit and
 * SetColor ignore positions outside the picture, which lets shapes run over its edges.
 */
#include "support/pictures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "support/pictures_random.h"

namespace TestPictures {

namespace {

// A scalar field over the picture; figure where it exceeds one half.
class Field {
  public:
    // Sizes must not be negative, as they would turn into huge unsigned counts; callers pass the
    // clamped Width and Height of a Raster. The sums start at zero.
    Field(int width, int height)
        : width_(width), height_(height), values_(static_cast<std::size_t>(width) * height) {}

    // Adds weight * (1 - d^2 / r^2)^2 inside the disc of radius r around (cx, cy).
    void AddBump(double cx, double cy, double r, double weight) {
        // The disc's bounding box is cut to the picture: cx = 1 and r = 3 in a picture 10 wide
        // give columns 0 to 4. A disc wholly outside leaves an empty range.
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - r)));
        const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(cx + r)));
        const int y0 = std::max(0, static_cast<int>(std::floor(cy - r)));
        const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(cy + r)));
        const double inv = 1.0 / (r * r);
        for (int y = y0; y <= y1; ++y) {
            const double dy = y - cy;
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cx;
                const double t = 1.0 - (dx * dx + dy * dy) * inv;
                // Without the test, the square would turn negative t into a positive amount in the
                // corners of the box. A lone bump of weight 1 passes one half where t > 0.707, so
                // it paints a disc of about 0.54 r.
                if (t > 0.0) values_[static_cast<std::size_t>(y) * width_ + x] += weight * t * t;
            }
        }
    }

    // Sets figure pixels and leaves the rest as they were, so the raster should start as
    // background and have the field's size.
    void PaintInto(Raster& raster) const {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (values_[static_cast<std::size_t>(y) * width_ + x] > 0.5) raster.Set(x, y, true);
    }

  private:
    int width_;
    int height_;
    std::vector<double> values_;
};

// A sixth of the shorter side, held between 3 and 48: 60 by 200 gives 10, 12 by 12 gives 3 and 600
// by 600 gives 48.
double BumpRadius(int width, int height) {
    return std::clamp(std::min(width, height) / 6.0, 3.0, 48.0);
}

// A positive bump and, often, a negative one near its centre that cuts a hole.
void AddBlob(Field& field, Draw& draw, double cx, double cy, double r) {
    field.AddBump(cx, cy, r, 1.0);
    if (draw.Chance(0.6)) {
        const double hx = cx + draw.Real(-0.3, 0.3) * r;
        const double hy = cy + draw.Real(-0.3, 0.3) * r;
        // The hole's centre is at most 0.42 r from the blob's, where the positive bump is still
        // worth 0.67 to 1, so -1.6 takes the sum well below one half. Neighbouring blobs that
        // overlap can still fill the hole.
        field.AddBump(hx, hy, draw.Real(0.25, 0.45) * r, -1.6);
    }
}

// Bresenham's algorithm for every direction, with both end points included. From (0, 0) to (3, 1)
// the error starts at 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1). Equal end points set a
// single pixel.
void DrawLine(Raster& raster, int x0, int y0, int x1, int y1, bool figure) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        raster.Set(x0, y0, figure);
        if (x0 == x1 && y0 == y1) break;
        // Taken once, before either step, so both tests judge the same error; when both pass, the
        // line moves diagonally.
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// Any character but '#' writes background, so a stamp replaces what lies under it instead of
// adding to it.
void Stamp(Raster& raster, int left, int top, std::initializer_list<std::string_view> art) {
    int y = top;
    for (std::string_view line : art) {
        for (int i = 0; i < static_cast<int>(line.size()); ++i)
            raster.Set(left + i, y, line[static_cast<std::size_t>(i)] == '#');
        ++y;
    }
}

// Background is copied too, so the target rectangle is overwritten completely.
void CopyInto(Raster& target, const Raster& source, int left, int top) {
    for (int y = 0; y < source.Height; ++y)
        for (int x = 0; x < source.Width; ++x) target.Set(left + x, top + y, source.IsFigure(x, y));
}

}  // namespace

// Bytes is sized from the clamped members, not the parameters, so a negative side gives an empty
// picture. This needs Width and Height to be declared before Bytes.
Raster::Raster(int width, int height)
    : Width(std::max(0, width)),
      Height(std::max(0, height)),
      Bytes(static_cast<std::size_t>(Width) * Height, kBackgroundByte) {}

Raster::Raster(std::initializer_list<std::string_view> lines)
    : Raster(std::vector<std::string>(lines.begin(), lines.end())) {}

Raster::Raster(const std::vector<std::string>& lines) {
    Height = static_cast<int>(lines.size());
    // The first line sets the width that the others must match; no lines at all make a 0 by 0
    // picture.
    Width = lines.empty() ? 0 : static_cast<int>(lines.front().size());
    Bytes.assign(static_cast<std::size_t>(Width) * Height, kBackgroundByte);
    for (int y = 0; y < Height; ++y) {
        const std::string& line = lines[static_cast<std::size_t>(y)];
        if (static_cast<int>(line.size()) != Width)
            throw std::invalid_argument("raster art: rows of different lengths");
        for (int x = 0; x < Width; ++x) {
            const char c = line[static_cast<std::size_t>(x)];
            if (c != '#' && c != '.') throw std::invalid_argument("raster art: use '#' and '.'");
            Set(x, y, c == '#');
        }
    }
}

// Outside the picture counts as background, so neighbours of border pixels can be asked for
// without a check.
bool Raster::IsFigure(int x, int y) const {
    if (x < 0 || x >= Width || y < 0 || y >= Height) return false;
    return Bytes[static_cast<std::size_t>(y) * Width + x] == kFigureByte;
}

void Raster::Set(int x, int y, bool figure) {
    if (x < 0 || x >= Width || y < 0 || y >= Height) return;
    Bytes[static_cast<std::size_t>(y) * Width + x] = figure ? kFigureByte : kBackgroundByte;
}

int Raster::FigureCount() const {
    return static_cast<int>(std::count(Bytes.begin(), Bytes.end(), kFigureByte));
}

// Each row ends with a newline, hence Width + 1 in the reservation. Split at the newlines, the
// text can be passed back to the constructor that takes lines.
std::string Raster::ToArt() const {
    std::string art;
    art.reserve(static_cast<std::size_t>(Width + 1) * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) art += IsFigure(x, y) ? '#' : '.';
        art += '\n';
    }
    return art;
}

Raster Blobs(int width, int height, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    Field field(raster.Width, raster.Height);
    const double r0 = BumpRadius(raster.Width, raster.Height);
    // One blob per 6 * r0 * r0 pixels, and at least two: 120 by 120 has r0 = 20 and gets 14400 /
    // 2400 = 6.
    const int count = std::max(
        2, static_cast<int>(static_cast<double>(raster.Width) * raster.Height / (r0 * r0 * 6.0)));
    for (int i = 0; i < count; ++i) {
        const double cx = draw.Real(0.0, raster.Width);
        const double cy = draw.Real(0.0, raster.Height);
        AddBlob(field, draw, cx, cy, draw.Real(0.7, 1.3) * r0);
    }
    field.PaintInto(raster);
    return raster;
}

Raster NestedRings(int width, int height, int levels, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    levels = std::max(1, levels);
    Draw draw(seed);
    // Bands up to 4 pixels wide in small pictures, wider in large ones so rings stay visible.
    const int bandMax = std::max(4, std::min(raster.Width, raster.Height) / (16 * levels));
    // The mean band width, (1 + bandMax) / 2, times the 2 * levels bands. For 256 by 256 with 3
    // levels, bandMax is 5 and the mean radius 18, so the area term below gives 65536 / 2592, cut
    // to 25 centres.
    const double meanRadius = 2.0 * levels * (1.0 + bandMax) / 2.0;
    const int centres =
        std::clamp(static_cast<int>(static_cast<double>(raster.Width) * raster.Height /
                                    (8.0 * meanRadius * meanRadius)),
                   1, 256) +
        draw.Below(2);
    for (int c = 0; c < centres; ++c) {
        const int band = 1 + draw.Below(bandMax);
        const double cx = draw.Real(0.0, raster.Width);
        const double cy = draw.Real(0.0, raster.Height);
        const double ax = draw.Chance(0.5) ? 1.0 : draw.Real(0.7, 1.3);
        const double ay = draw.Chance(0.5) ? 1.0 : draw.Real(0.7, 1.3);
        // Bands 0, 2, ..., 2 * levels - 2 are figure; band 2 * levels - 1 is a clear margin.
        const int bands = 2 * levels;
        // The factor 1.4 exceeds the largest axis stretch of 1.3, so the box holds the whole
        // ellipse even after the casts cut off fractions.
        const double reach = bands * band * 1.4 + 1.0;
        const int x0 = std::max(0, static_cast<int>(cx - reach));
        const int x1 = std::min(raster.Width - 1, static_cast<int>(cx + reach));
        const int y0 = std::max(0, static_cast<int>(cy - reach));
        const int y1 = std::min(raster.Height - 1, static_cast<int>(cy + reach));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double dx = (x - cx) / ax;
                const double dy = (y - cy) / ay;
                // With 3 levels and band 4, distance 9 falls in band 2 and is figure, 22 falls in
                // band 5 and is cleared, and 24 gives 6 and is left alone. Clearing the odd bands
                // cuts this centre's rings out of earlier ones.
                const int k = static_cast<int>(std::sqrt(dx * dx + dy * dy) / band);
                if (k < bands) raster.Set(x, y, k % 2 == 0);
            }
        }
    }
    return raster;
}

Raster ThinLines(int width, int height, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    const int w = raster.Width;
    const int h = raster.Height;
    const int lines = std::max(3, (w + h) / 16);
    for (int i = 0; i < lines; ++i)
        DrawLine(raster, draw.Below(w), draw.Below(h), draw.Below(w), draw.Below(h), true);
    const int specks = std::max(2, w * h / 400);
    for (int i = 0; i < specks; ++i) raster.Set(draw.Below(w), draw.Below(h), true);
    const int touches = std::max(2, w * h / 600);
    // Stamps come last so that no line or speck can fill their cleared pixels. The first art is
    // two figure pixels meeting only at a corner, the second is two background pixels doing the
    // same inside figure.
    for (int i = 0; i < touches; ++i) {
        const int left = draw.Below(w);
        const int top = draw.Below(h);
        if (draw.Chance(0.5)) {
            Stamp(raster, left, top, {"....", ".#..", "..#.", "...."});
        } else {
            Stamp(raster, left, top, {"####", "#.##", "##.#", "####"});
        }
    }
    return raster;
}

Raster BorderTouching(int width, int height, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    const int w = raster.Width;
    const int h = raster.Height;
    Field field(w, h);
    const double r0 = BumpRadius(w, h);
    // The radius is at least 3, so the divisor is at least 6. The minimum of four blobs gives each
    // border one.
    const int count = std::max(4, (w + h) / static_cast<int>(r0 * 2));
    for (int i = 0; i < count; ++i) {
        double cx = draw.Real(0.0, w);
        double cy = draw.Real(0.0, h);
        // Both coordinates are drawn before one is replaced, so every blob uses up the same draws
        // whichever border it is pinned to.
        switch (i % 4) {
            case 0:
                cx = 0.0;
                break;
            case 1:
                cx = w - 1.0;
                break;
            case 2:
                cy = 0.0;
                break;
            default:
                cy = h - 1.0;
                break;
        }
        AddBlob(field, draw, cx, cy, draw.Real(0.6, 1.2) * r0);
    }
    field.PaintInto(raster);
    // A stretch of each border row and column, so figures run along the border itself.
    const int span = std::max(1, std::min(w, h) / 3);
    const int startX = draw.Below(std::max(1, w - span));
    const int startY = draw.Below(std::max(1, h - span));
    // The bottom and right stretches mirror the top and left ones. With w = 30, span = 10 and
    // startX = 4, the top row gets columns 4 to 13 and the bottom row 25 down to 16.
    for (int i = 0; i < span; ++i) {
        raster.Set(startX + i, 0, true);
        raster.Set(w - 1 - startX - i, h - 1, true);
        raster.Set(0, startY + i, true);
        raster.Set(w - 1, h - 1 - startY - i, true);
    }
    raster.Set(0, 0, true);
    raster.Set(w - 1, h - 1, true);
    return raster;
}

Raster Noise(int width, int height, double density, std::uint32_t seed) {
    Raster raster(width, height);
    Draw draw(seed);
    for (int y = 0; y < raster.Height; ++y)
        for (int x = 0; x < raster.Width; ++x) raster.Set(x, y, draw.Chance(density));
    return raster;
}

// Four generators fill one quarter each, with consecutive seeds. An odd side gives its extra pixel
// to the right or bottom: width 5 splits into 2 and 3. A side of 1 leaves an empty half, which
// copies nothing.
Raster Mixed(int width, int height, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    const int halfW = raster.Width / 2;
    const int halfH = raster.Height / 2;
    CopyInto(raster, Blobs(halfW, halfH, seed), 0, 0);
    CopyInto(raster, NestedRings(raster.Width - halfW, halfH, 3, seed + 1), halfW, 0);
    CopyInto(raster, ThinLines(halfW, raster.Height - halfH, seed + 2), 0, halfH);
    CopyInto(raster, BorderTouching(raster.Width - halfW, raster.Height - halfH, seed + 3), halfW,
             halfH);
    return raster;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Blobs:
            return "Blobs";
        case Kind::NestedRings:
            return "NestedRings";
        case Kind::ThinLines:
            return "ThinLines";
        case Kind::BorderTouching:
            return "BorderTouching";
        case Kind::Noise:
            return "Noise";
        case Kind::Mixed:
            return "Mixed";
    }
    // Reached only by a value that matches no enumerator.
    return "?";
}

// Fixes the parameters a Kind does not carry: 3 levels for the rings and a density of 0.45 for the
// noise. An unmatched kind gives a blank raster of the requested size.
Raster Generate(Kind kind, int width, int height, std::uint32_t seed) {
    switch (kind) {
        case Kind::Blobs:
            return Blobs(width, height, seed);
        case Kind::NestedRings:
            return NestedRings(width, height, 3, seed);
        case Kind::ThinLines:
            return ThinLines(width, height, seed);
        case Kind::BorderTouching:
            return BorderTouching(width, height, seed);
        case Kind::Noise:
            return Noise(width, height, 0.45, seed);
        case Kind::Mixed:
            return Mixed(width, height, seed);
    }
    return Raster(width, height);
}

// Rows are padded to whole bytes, so a width of 10 takes 2 bytes per row. All bits start at 0,
// which shows colour0 everywhere.
MonochromePicture::MonochromePicture(int width, int height, RgbColor colour0, RgbColor colour1)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      bytesPerRow_((width_ + 7) / 8),
      palette_{colour0, colour1},
      bits_(static_cast<std::size_t>(bytesPerRow_) * height_, 0) {}

// figureBit must be 0 or 1, so that 1 - figureBit is the other one; a 2 would give -1 for
// background, which SetBit also stores as 1.
MonochromePicture MonochromePicture::FromRaster(const Raster& raster, RgbColor colour0,
                                                RgbColor colour1, int figureBit) {
    MonochromePicture picture(raster.Width, raster.Height, colour0, colour1);
    for (int y = 0; y < raster.Height; ++y)
        for (int x = 0; x < raster.Width; ++x)
            picture.SetBit(x, y, raster.IsFigure(x, y) ? figureBit : 1 - figureBit);
    return picture;
}

void MonochromePicture::SetBit(int x, int y, int bit) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
    std::uint8_t& byte = bits_[static_cast<std::size_t>(y) * bytesPerRow_ + x / 8];
    // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with mask 0x20.
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
    byte = static_cast<std::uint8_t>(bit != 0 ? byte | mask : byte & ~mask);
}

// Mirrors the bit order of SetBit, with a shift of 5 for x = 10, but has no range check: the
// position must lie inside the picture.
int MonochromePicture::Bit(int x, int y) const {
    const std::uint8_t byte = bits_[static_cast<std::size_t>(y) * bytesPerRow_ + x / 8];
    return (byte >> (7 - x % 8)) & 1;
}

// Points into the picture's own storage, bytesPerRow_ bytes for row y, so it must not outlive the
// picture.
const std::uint8_t* MonochromePicture::ScanLine(int y) const {
    return bits_.data() + static_cast<std::size_t>(y) * bytesPerRow_;
}

RgbColor MonochromePicture::PixelColor(int x, int y) const {
    return palette_[static_cast<std::size_t>(Bit(x, y))];
}

ColorPicture::ColorPicture(int width, int height, RgbColor fill)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * height_, fill) {}

// The picture starts filled with background, so only figure pixels need writing.
ColorPicture ColorPicture::FromRaster(const Raster& raster, RgbColor figure, RgbColor background) {
    ColorPicture picture(raster.Width, raster.Height, background);
    for (int y = 0; y < raster.Height; ++y)
        for (int x = 0; x < raster.Width; ++x)
            if (raster.IsFigure(x, y)) picture.SetColor(x, y, figure);
    return picture;
}

void ColorPicture::SetColor(int x, int y, RgbColor colour) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
}

// Gives no row bytes for any y; the colours are read through PixelColor.
const std::uint8_t* ColorPicture::ScanLine(int) const { return nullptr; }

RgbColor ColorPicture::PixelColor(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

}  // namespace TestPictures
