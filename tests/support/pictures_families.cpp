/*
 * Generates whole test pictures from a seed. Small painters (disc, stroke, ring, wavy blob, glyph)
 * set or clear pixels in a Raster and clip to its bounds, so shapes may hang over the edge; the
 * generators combine them or set pixels directly. Later paint replaces earlier paint, so the order
 * of calls decides which holes survive. Most generators return a blank raster at once when a side
 * is zero, and all take their random choices from a Draw built on the seed, so adding, removing or
 * reordering a draw changes every later choice. Generate picks free parameters for a family and
 * calls its generator.
 */
#include "support/pictures_families.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "support/pictures_random.h"

namespace TestPictures::Families {

namespace {

constexpr double kPi = std::numbers::pi;

// Sets every pixel whose centre lies within radius of (cx, cy).
void PaintDisc(Raster& raster, double cx, double cy, double radius, bool figure) {
    // The box is rounded outwards and then clipped in the loops, and the distance test decides
    // each pixel. Pixel centres lie at whole coordinates and the rim counts: radius 0.5 at (3.5,
    // 2) sets both x = 3 and x = 4.
    const int x0 = static_cast<int>(std::floor(cx - radius));
    const int x1 = static_cast<int>(std::ceil(cx + radius));
    const int y0 = static_cast<int>(std::floor(cy - radius));
    const int y1 = static_cast<int>(std::ceil(cy + radius));
    const double r2 = radius * radius;
    for (int y = std::max(0, y0); y <= std::min(raster.Height - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(raster.Width - 1, x1); ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            if (dx * dx + dy * dy <= r2) raster.Set(x, y, figure);
        }
    }
}

// A stroke with round ends: discs every half pixel along the segment.
void PaintStroke(Raster& raster, double x0, double y0, double x1, double y1, double width,
                 bool figure = true) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    // At least one step, so a segment of zero length does not divide by zero and still paints its
    // disc. A length of 3.2 gives 7 steps and 8 discs, both ends included.
    const int steps = std::max(1, static_cast<int>(std::ceil(length * 2.0)));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        PaintDisc(raster, x0 + t * (x1 - x0), y0 + t * (y1 - y0), width / 2.0, figure);
    }
}

// An elliptic ring: pixels whose centre lies within width / 2 of the ellipse, measured along
// the ellipse's normalised radius.
void PaintRing(Raster& raster, double cx, double cy, double rx, double ry, double width,
               bool figure = true) {
    const double reach = width / 2.0 + 1.0;
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - rx - reach)));
    const int x1 = std::min(raster.Width - 1, static_cast<int>(std::ceil(cx + rx + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - ry - reach)));
    const int y1 = std::min(raster.Height - 1, static_cast<int>(std::ceil(cy + ry + reach)));
    // The normalised radius is 1 on the ellipse, and the smaller half-axis turns its deviation
    // into pixels. With rx = 10, ry = 5 and width 2 the band covers about 4 to 6 along y but 8 to
    // 12 along x, so it has the asked width only across the shorter axis.
    const double scale = std::min(rx, ry);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot((x - cx) / rx, (y - cy) / ry);
            if (std::fabs(d - 1.0) * scale <= width / 2.0) raster.Set(x, y, figure);
        }
    }
}

// A blob whose radius waves with the angle: r * (1 + a2 sin(2t + p2) + a3 sin(3t + p3)).
void PaintWavyBlob(Raster& raster, Draw& draw, double cx, double cy, double r, bool figure) {
    // All four shape values are drawn before any pixel is looked at, so a blob uses the same
    // number of draws wherever it lies. The waves add at most 0.35 r, and the limit stays at 0.65
    // r or more.
    const double a2 = draw.Real(0.0, 0.2);
    const double a3 = draw.Real(0.0, 0.15);
    const double p2 = draw.Real(0.0, 2.0 * kPi);
    const double p3 = draw.Real(0.0, 2.0 * kPi);
    // Both sines are at most 1, so this bounds the blob in every direction; the extra pixel is
    // slack for rounding.
    const double reach = r * (1.0 + a2 + a3) + 1.0;
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - reach)));
    const int x1 = std::min(raster.Width - 1, static_cast<int>(std::ceil(cx + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - reach)));
    const int y1 = std::min(raster.Height - 1, static_cast<int>(std::ceil(cy + reach)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double t = std::atan2(y - cy, x - cx);
            const double limit =
                r * (1.0 + a2 * std::sin(2.0 * t + p2) + a3 * std::sin(3.0 * t + p3));
            if (std::hypot(x - cx, y - cy) <= limit) raster.Set(x, y, figure);
        }
    }
}

// A point on the picture's border, the sides taken in turn by `side` (0..3).
std::pair<double, double> BorderPoint(Draw& draw, int side, int width, int height) {
    switch (side % 4) {
        case 0:
            return {draw.Real(0.0, width), 0.0};
        case 1:
            return {width - 1.0, draw.Real(0.0, height)};
        case 2:
            return {draw.Real(0.0, width), height - 1.0};
        default:
            return {0.0, draw.Real(0.0, height)};
    }
}

// One glyph in the box (left, top, width w, height h) drawn with strokes of width t.
void PaintGlyph(Raster& raster, Draw& draw, double left, double top, double w, double h, double t) {
    const double right = left + w;
    const double bottom = top + h;
    const double midX = left + w / 2.0;
    // The lower part of the box, where bowls sit (x-height).
    const double bowlTop = top + h * 0.4;
    // The half-axes are measured to the middle of the stroke, so half its thickness is taken off
    // to keep the bowl's outer edge on the box.
    const double bowlRy = (bottom - bowlTop) / 2.0 - t / 2.0;
    const double bowlRx = w / 2.0 - t / 2.0;
    const double bowlY = bowlTop + (bottom - bowlTop) / 2.0;
    switch (draw.Below(10)) {
        case 0:  // o
            PaintRing(raster, midX, bowlY, bowlRx, bowlRy, t);
            break;
        case 1:  // b
            PaintRing(raster, midX, bowlY, bowlRx, bowlRy, t);
            PaintStroke(raster, left + t / 2.0, top, left + t / 2.0, bottom, t);
            break;
        case 2:  // d
            PaintRing(raster, midX, bowlY, bowlRx, bowlRy, t);
            PaintStroke(raster, right - t / 2.0, top, right - t / 2.0, bottom, t);
            break;
        case 3:  // l
            PaintStroke(raster, midX, top, midX, bottom, t);
            break;
        case 4:  // n: an arch on two stems
            PaintStroke(raster, left + t / 2.0, bowlTop, left + t / 2.0, bottom, t);
            PaintStroke(raster, right - t / 2.0, bowlY, right - t / 2.0, bottom, t);
            PaintRing(raster, midX, bowlY, bowlRx, bowlRy, t);
            // Must come after the ring: it clears the lower part of the bowl and leaves the arch.
            // Painted earlier, it would be covered again.
            PaintDisc(raster, midX, bowlY + bowlRy, bowlRx * 0.8, false);
            break;
        case 5:  // e: a bowl with a bar across
            PaintRing(raster, midX, bowlY, bowlRx, bowlRy, t);
            PaintStroke(raster, left, bowlY, right, bowlY, t);
            break;
        case 6:  // x
            PaintStroke(raster, left, bowlTop, right, bottom, t);
            PaintStroke(raster, right, bowlTop, left, bottom, t);
            break;
        case 7: {  // 8: two rings, one on the other
            // Each ring fills half the height. With h = 16 and t = 2, ry is 3 and the centres are
            // 4 and 12 below the top, so the outer edges run from 0 to 8 and from 8 to 16 and meet
            // in the middle.
            const double ry = h / 4.0 - t / 2.0;
            PaintRing(raster, midX, top + h / 4.0, bowlRx * 0.85, ry, t);
            PaintRing(raster, midX, top + 3.0 * h / 4.0, bowlRx, ry, t);
            break;
        }
        case 8:  // A: two legs and a bar
            PaintStroke(raster, left, bottom, midX, top, t);
            PaintStroke(raster, midX, top, right, bottom, t);
            PaintStroke(raster, left + w / 4.0, top + h * 0.6, right - w / 4.0, top + h * 0.6, t);
            break;
        default:  // a dot and a short stem
            PaintStroke(raster, midX, bowlTop, midX, bottom, t);
            PaintDisc(raster, midX, top + h * 0.15, t * 0.8, true);
            break;
    }
}

}  // namespace

Raster LineDrawing(int width, int height, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    // The number of strokes grows with the sides and the number of circles with the area: 512 by
    // 512 gives 1024 / 24 = 42 strokes and 262144 / 30000 = 8 circles.
    const int strokes = std::max(3, (raster.Width + raster.Height) / 24);
    for (int i = 0; i < strokes; ++i) {
        // Mostly from one side to another, so that strokes cross and close cells.
        const auto [x0, y0] = BorderPoint(draw, draw.Below(4), raster.Width, raster.Height);
        const auto [x1, y1] = BorderPoint(draw, draw.Below(4), raster.Width, raster.Height);
        if (draw.Chance(0.8)) {
            PaintStroke(raster, x0, y0, x1, y1, draw.Between(2, 6));
        } else {
            PaintStroke(raster, draw.Real(0.0, raster.Width), draw.Real(0.0, raster.Height), x1, y1,
                        draw.Between(2, 6));
        }
    }
    const double side = std::min(raster.Width, raster.Height);
    const int circles = std::max(1, raster.Width * raster.Height / 30000);
    for (int i = 0; i < circles; ++i) {
        const double r = draw.Real(0.02, 0.15) * side + 4.0;
        PaintRing(raster, draw.Real(0.0, raster.Width), draw.Real(0.0, raster.Height), r, r,
                  draw.Between(2, 6));
    }
    return raster;
}

Raster BlobField(int width, int height, int count, bool holes, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    count = std::max(1, count);
    // The side of the square each blob would have to itself. For 100 blobs on 400 by 400 it is 40,
    // giving radii of 6 to 16 before the waves. Raising count to at least 1 beforehand keeps the
    // division valid.
    const double spacing = std::sqrt(static_cast<double>(raster.Width) * raster.Height / count);
    for (int i = 0; i < count; ++i) {
        const double cx = draw.Real(0.0, raster.Width);
        const double cy = draw.Real(0.0, raster.Height);
        const double r = std::max(1.5, spacing * draw.Real(0.15, 0.4));
        PaintWavyBlob(raster, draw, cx, cy, r, true);
        // Holes are cut right after their own blob, so a blob painted later may fill them again.
        // Blobs with a radius under 5 stay solid and use no draws for holes.
        if (!holes || r < 5.0) continue;
        const int cut = draw.Between(1, 3);
        for (int k = 0; k < cut; ++k) {
            const double hr = r * draw.Real(0.12, 0.28);
            PaintDisc(raster, cx + draw.Real(-0.4, 0.4) * r, cy + draw.Real(-0.4, 0.4) * r,
                      std::max(1.0, hr), false);
        }
    }
    return raster;
}

Raster TextPage(int width, int height, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    // A glyph is at most a third of the picture's height, but the upper bound never falls below 4,
    // because std::clamp needs its low bound not to exceed the high one. At a height of 30 the cap
    // is 10.
    const int glyph = std::clamp(draw.Between(8, 24), 4, std::max(4, raster.Height / 3));
    const double thickness = std::clamp(std::round(glyph / 9.0) + draw.Below(2), 1.0, 3.0);
    const double margin = glyph / 2.0;
    for (double top = margin; top + glyph <= raster.Height - margin / 2.0; top += glyph * 1.6) {
        double left = margin;
        // Only the left edge of a glyph is tested, so the last one in a line may cross the margin
        // or be clipped by the raster. After each run of letters a wider gap separates the words.
        while (left < raster.Width - margin) {
            const int letters = draw.Between(1, 8);
            for (int i = 0; i < letters && left < raster.Width - margin; ++i) {
                const double w = glyph * draw.Real(0.5, 0.8);
                PaintGlyph(raster, draw, left, top, w, glyph, thickness);
                left += w + std::max(1.0, glyph * 0.15);
            }
            left += glyph * 0.6;
        }
    }
    return raster;
}

Raster Maze(int width, int height, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    const int wall = draw.Between(1, 3);
    const int passage = draw.Between(2, 8);
    const int pitch = wall + passage;
    // Each cell takes one passage and one wall, plus one closing wall for the whole row. At width
    // 64 with wall 2 and passage 5 that is 62 / 7 = 8 columns and a maze 58 wide; the 6 columns
    // left over stay background.
    const int columns = (raster.Width - wall) / pitch;
    const int rows = (raster.Height - wall) / pitch;
    if (columns < 1 || rows < 1) return raster;
    const int mazeWidth = columns * pitch + wall;
    const int mazeHeight = rows * pitch + wall;
    for (int y = 0; y < mazeHeight; ++y)
        for (int x = 0; x < mazeWidth; ++x) raster.Set(x, y, true);

    auto carveCell = [&](int c, int r) {
        for (int y = 0; y < passage; ++y)
            for (int x = 0; x < passage; ++x)
                raster.Set(wall + c * pitch + x, wall + r * pitch + y, false);
    };
    // The wall between a cell and its right (dc = 1) or lower (dr = 1) neighbour.
    auto carveBetween = [&](int c, int r, int dc, int dr) {
        // With wall 2 and passage 5, cell 0 covers x = 2 to 6 and cell 1 covers 9 to 13; opening
        // rightwards from cell 0 clears 7 and 8. The caller must make sure the neighbour exists,
        // or the outer wall is cut.
        const int x0 = wall + c * pitch + (dc == 1 ? passage : 0);
        const int y0 = wall + r * pitch + (dr == 1 ? passage : 0);
        const int w = dc == 1 ? wall : passage;
        const int h = dr == 1 ? wall : passage;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) raster.Set(x0 + x, y0 + y, false);
    };

    std::vector<char> seen(static_cast<std::size_t>(columns) * rows, 0);
    std::vector<std::pair<int, int>> stack = {{draw.Below(columns), draw.Below(rows)}};
    seen[static_cast<std::size_t>(stack.back().second) * columns + stack.back().first] = 1;
    carveCell(stack.back().first, stack.back().second);
    constexpr int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    // Depth-first walk with its own stack, so large mazes do not deepen the call stack. A cell is
    // marked when pushed and popped once no unseen neighbour is left, so each is pushed once and
    // the loop ends with all cells joined by columns * rows - 1 openings and no loops.
    while (!stack.empty()) {
        const auto [c, r] = stack.back();
        int options[4];
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            const int nc = c + kSteps[k][0];
            const int nr = r + kSteps[k][1];
            if (nc >= 0 && nc < columns && nr >= 0 && nr < rows &&
                seen[static_cast<std::size_t>(nr) * columns + nc] == 0) {
                options[n++] = k;
            }
        }
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        const int k = options[draw.Below(n)];
        const int nc = c + kSteps[k][0];
        const int nr = r + kSteps[k][1];
        seen[static_cast<std::size_t>(nr) * columns + nc] = 1;
        carveCell(nc, nr);
        // carveBetween opens only to the right or downwards, so it needs the left or upper cell of
        // the pair. A step from (3, 2) to (2, 2) is carved from (2, 2) with dc = 1.
        carveBetween(std::min(c, nc), std::min(r, nr), kSteps[k][0] != 0 ? 1 : 0,
                     kSteps[k][1] != 0 ? 1 : 0);
        stack.emplace_back(nc, nr);
    }
    // A few extra openings make loops, so that some walls stand alone as islands.
    if (draw.Chance(0.3)) {
        const int extra = std::max(1, columns * rows / 50);
        for (int i = 0; i < extra; ++i) {
            // The last column and row are left out so that a right or lower neighbour exists; max
            // keeps the range from being empty in a maze one cell wide or high. Picking a wall
            // that is already open changes nothing.
            const int c = draw.Below(std::max(1, columns - 1));
            const int r = draw.Below(std::max(1, rows - 1));
            if (draw.Chance(0.5) && columns > 1) {
                carveBetween(c, r, 1, 0);
            } else if (rows > 1) {
                carveBetween(c, r, 0, 1);
            }
        }
    }
    // An entrance and an exit join the passages to the outside.
    if (draw.Chance(0.5)) {
        for (int y = 0; y < wall; ++y) {
            for (int x = 0; x < passage; ++x) {
                // The entrance cuts the top wall above the first cell, and the exit the bottom
                // wall below the last. In a maze 58 wide with wall 2 and passage 5 the exit covers
                // x = 51 to 55.
                raster.Set(wall + x, y, false);
                raster.Set(mazeWidth - wall - passage + x, mazeHeight - 1 - y, false);
            }
        }
    }
    return raster;
}

Raster ThinStroke(int width, int height, double thickness, double angle, std::uint32_t seed) {
    Raster raster(width, height);
    if (raster.Width == 0 || raster.Height == 0) return raster;
    Draw draw(seed);
    const double cx = raster.Width * draw.Real(0.35, 0.65);
    const double cy = raster.Height * draw.Real(0.35, 0.65);
    const double half = std::hypot(raster.Width, raster.Height) * draw.Real(0.25, 0.5);
    const double ux = std::cos(angle);
    const double uy = std::sin(angle);
    for (int y = 0; y < raster.Height; ++y) {
        for (int x = 0; x < raster.Width; ++x) {
            // Rotates the offset from the centre into distances along and across the stroke, which
            // gives it square ends. The test across is strict: at angle 0 with cy = 10.5,
            // thickness 1 sets no pixel, since rows 10 and 11 are both exactly 0.5 away.
            const double along = (x - cx) * ux + (y - cy) * uy;
            const double across = -(x - cx) * uy + (y - cy) * ux;
            if (std::fabs(along) <= half && std::fabs(across) < thickness / 2.0) {
                raster.Set(x, y, true);
            }
        }
    }
    return raster;
}

Raster Band(int length, double k, int thickness, std::uint32_t seed) {
    length = std::max(1, length);
    k = std::max(1.0, k);
    thickness = std::max(1, thickness);
    Draw draw(seed);
    const double start = draw.Real(0.0, 1.0);
    const int rise = static_cast<int>(std::ceil(start + length / k));
    Raster raster(length + 4, rise + thickness + 4);
    for (int x = 0; x < length; ++x) {
        // With k = 2.5 and start 0.3 the bottoms are 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, so runs of 2
        // and 3 alternate. As k is at least 1, neighbouring columns differ by one row at most.
        const int bottom = static_cast<int>(std::floor(start + x / k));
        // Rows count downwards, so subtracting makes the band climb to the right; starting at
        // Height - 3 leaves two empty rows below.
        for (int y = 0; y < thickness; ++y) raster.Set(x + 2, raster.Height - 3 - bottom - y, true);
    }
    return raster;
}

const char* FamilyName(Family family) {
    switch (family) {
        case Family::LineDrawing:
            return "LineDrawing";
        case Family::Blobs:
            return "Blobs";
        case Family::BlobsWithHoles:
            return "BlobsWithHoles";
        case Family::TextPage:
            return "TextPage";
        case Family::Maze:
            return "Maze";
        case Family::ThinStroke:
            return "ThinStroke";
        case Family::Band:
            return "Band";
    }
    return "?";
}

Raster Generate(Family family, int width, int height, std::uint32_t seed) {
    // The parameters come from a second engine so that the picture's own draws stay those of
    // its generator for the seed.
    Draw parameters(seed ^ 0x9E3779B9u);
    switch (family) {
        case Family::LineDrawing:
            return LineDrawing(width, height, seed);
        case Family::Blobs:
        case Family::BlobsWithHoles: {
            const double most = std::clamp(static_cast<double>(width) * height / 40.0, 10.0, 1e4);
            // Drawn evenly on a log scale, so small counts come up as often as large ones: with a
            // limit of 1000, half the range lies below 100. A 64 by 64 picture allows at most 102
            // blobs.
            const int count =
                static_cast<int>(std::exp(parameters.Real(std::log(10.0), std::log(most))));
            return BlobField(width, height, count, family == Family::BlobsWithHoles, seed);
        }
        case Family::TextPage:
            return TextPage(width, height, seed);
        case Family::Maze:
            return Maze(width, height, seed);
        case Family::ThinStroke:
            return ThinStroke(width, height, parameters.Real(0.7, 3.0), parameters.Real(0.0, kPi),
                              seed);
        case Family::Band: {
            const int thickness = std::clamp(parameters.Between(1, 12), 1, std::max(1, height - 6));
            // The smallest k allowed, hence the steepest slope that still fits the height. For 100
            // by 50 and thickness 4 it is 100 / 40 = 2.5; the 96 columns then rise at most 40
            // rows, and the raster is at most 40 + 4 + 4 = 48 high. Band sets its own height, so
            // the result can be lower than asked.
            const double flattest =
                std::max(1.0, static_cast<double>(width) / std::max(1, height - thickness - 6));
            const double k = std::exp(parameters.Real(std::log(flattest), std::log(1e4)));
            return Band(std::max(1, width - 4), k, thickness, seed);
        }
    }
    // Reached only for a value that is not one of the enumerators; the result is a blank picture.
    return Raster(width, height);
}

}  // namespace TestPictures::Families
