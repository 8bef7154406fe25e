/*
 * Draws the seeded test pictures. Each generator but Disc makes one Dice from the caller's seed,
 * takes its numbers from it one after another and sets or clears pixels of a fresh Raster, through
 * Stroke and Ellipse or, for the maze, cell by cell. The engine's state is shared by the whole
 * picture, so an added, dropped or moved draw changes what follows it for the same seed. Stroke
 * and Ellipse clip to the raster, which lets callers pass shapes that cross its border.
 * GenerateScene picks a generator from the enumeration, and SceneByName finds the enumerator
 * through the strings of SceneName.
 */
#include "support/pictures_scenes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace TestPictures {

namespace {

// Numbers straight from the engine (the standard distributions differ between libraries).
class Dice {
  public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    // The 32-bit engine value divided by 2^32 is a fraction in [0, 1), which is then stretched
    // over the range: the value 2^31 gives 0.5, so Real(13, 20) returns 16.5. Each call takes one
    // step of the engine.
    double Real(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(engine_()) / 4294967296.0);
    }
    // Keeps the upper half of the 64-bit product, which is value * n / 2^32 rounded down and so
    // stays below n: for n = 6 the value 2^31 gives 3. The widening has to come before the
    // product, or the upper half would be lost. n must be positive.
    int Below(int n) {
        return static_cast<int>(
            static_cast<std::uint64_t>(engine_()) * static_cast<std::uint64_t>(n) >> 32);
    }
    // The comparison is strict, so p = 0 never succeeds and p = 1 always does. One number is drawn
    // whatever p is.
    bool Chance(double p) { return Real(0.0, 1.0) < p; }

  private:
    std::mt19937 engine_;
};

// Pixels whose centres lie within width / 2 of the segment (a stroke with round caps).
void Stroke(Raster& r, double x0, double y0, double x1, double y1, double width, bool figure) {
    const double h = width / 2.0;
    // The stroke's bounding box, rounded outwards and cut to the raster. A stroke wholly outside
    // leaves an empty range, and the loops do nothing.
    const int left = std::max(0, static_cast<int>(std::floor(std::min(x0, x1) - h)));
    const int right = std::min(r.Width - 1, static_cast<int>(std::ceil(std::max(x0, x1) + h)));
    const int top = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - h)));
    const int bottom = std::min(r.Height - 1, static_cast<int>(std::ceil(std::max(y0, y1) + h)));
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const double px = x + 0.5 - x0;
            const double py = y + 0.5 - y0;
            // t is the place of the nearest point along the segment, and clamping it to the ends
            // makes the round caps. With the segment (0, 0) to (10, 0) the pixel centre (12.5,
            // 0.5) has t = 1.25, clamped to 1, and is measured from the end point. A segment of no
            // length takes t = 0, which avoids a division by zero and draws a dot.
            const double t = len2 > 0.0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
            const double ex = px - t * dx;
            const double ey = py - t * dy;
            // Squares are compared, so no root is needed for a pixel.
            if (ex * ex + ey * ey <= h * h) r.Set(x, y, figure);
        }
    }
}

// Pixels whose centres lie within width / 2 of the ellipse with half-axes (ax, ay); a filled
// ellipse when width is negative.
void Ellipse(Raster& r, double cx, double cy, double ax, double ay, double width, bool figure) {
    // A filled ellipse has no pen to add to its bounding box.
    const double h = width < 0.0 ? 0.0 : width / 2.0;
    const int left = std::max(0, static_cast<int>(std::floor(cx - ax - h)));
    const int right = std::min(r.Width - 1, static_cast<int>(std::ceil(cx + ax + h)));
    const int top = std::max(0, static_cast<int>(std::floor(cy - ay - h)));
    const int bottom = std::min(r.Height - 1, static_cast<int>(std::ceil(cy + ay + h)));
    // The value d below is exact for a circle and along the shorter axis, and reads low along the
    // longer one: with ax = 8 and ay = 12 a point 1.5 pixels beyond the tip gives (13.5 / 12 - 1)
    // * 8 = 1.0.
    const double scale = std::min(ax, ay);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            // Dividing by the half-axes turns the ellipse into the unit circle, so both must be
            // positive.
            const double u = (x + 0.5 - cx) / ax;
            const double v = (y + 0.5 - cy) / ay;
            // Distance to the curve, to first order, in pixels of the shorter half-axis.
            const double d = (std::sqrt(u * u + v * v) - 1.0) * scale;
            if (width < 0.0 ? d <= 0.0 : std::abs(d) <= h) r.Set(x, y, figure);
        }
    }
}

// A glyph as strokes in a box of width 1 and x-height 1 (y down from the x-height line to the
// baseline at 1); ascenders reach -0.6, descenders 1.5.
struct GlyphStroke {
    // For a bowl, X0 and Y0 are the centre of the ellipse, and DrawGlyph does not read X1 and Y1.
    bool Bowl;
    double X0, Y0, X1, Y1;
};
using Glyph = std::vector<GlyphStroke>;

// Picks one of six families of shapes and varies it with further draws. How many numbers a glyph
// takes depends on its family.
Glyph RandomGlyph(Dice& dice) {
    Glyph g;
    // Three glyphs in ten get an ascender. The draw is made before the family is known, and the
    // families without a tall stem ignore it.
    const double top = dice.Chance(0.3) ? -0.6 : 0.0;
    switch (dice.Below(6)) {
        case 0:  // a bowl with a stem: a, b, d, p, q
            g.push_back({true, 0.5, 0.5, 0.5, 0.5});
            g.push_back(
                {false, dice.Chance(0.5) ? 0.0 : 1.0, top, 0.0, dice.Chance(0.3) ? 1.5 : 1.0});
            // The side of the stem was drawn while the stroke was being built, so the 0.0 in X1
            // only held the place. Copying X0 makes the stem vertical.
            g.back().X1 = g.back().X0;
            break;
        case 1:  // a bowl alone or with a bar: o, e, c
            g.push_back({true, 0.5, 0.5, 0.5, 0.5});
            if (dice.Chance(0.5)) g.push_back({false, 0.0, 0.5, 1.0, 0.5});
            break;
        case 2:  // two stems and a bar: n, h, u, H
            g.push_back({false, 0.0, top, 0.0, 1.0});
            g.push_back({false, 1.0, 0.0, 1.0, 1.0});
            g.push_back({false, 0.0, dice.Chance(0.5) ? 0.0 : 0.5, 1.0, 0.0});
            // Copying the drawn height levels the bar, as X1 does for the stem above.
            g.back().Y1 = g.back().Y0;
            break;
        case 3:  // diagonals: v, x, w, k
            g.push_back({false, 0.0, 0.0, 0.5, 1.0});
            g.push_back({false, 0.5, 1.0, 1.0, 0.0});
            if (dice.Chance(0.4)) g.push_back({false, 0.0, 1.0, 1.0, 0.0});
            break;
        case 4:  // a stem with bars: t, f, l, i, E
            g.push_back({false, 0.4, top, 0.4, 1.0});
            g.push_back({false, 0.0, 0.0, 0.9, 0.0});
            if (dice.Chance(0.5)) g.push_back({false, 0.4, 1.0, 1.0, 1.0});
            break;
        default:  // a zigzag: z, s, r
            g.push_back({false, 0.0, 0.0, 1.0, 0.0});
            g.push_back({false, 1.0, 0.0, 0.0, 1.0});
            g.push_back({false, 0.0, 1.0, 1.0, 1.0});
            break;
    }
    return g;
}

// Maps the unit box to the page: x is scaled by w from left, y by xh from the x-height line. The
// strokes' centre lines lie on the box, so the ink goes half a pen beyond it.
void DrawGlyph(Raster& r, const Glyph& g, double left, double xLine, double w, double xh,
               double pen) {
    for (const GlyphStroke& s : g) {
        if (s.Bowl) {
            Ellipse(r, left + w * s.X0, xLine + xh * s.Y0, w / 2.0, xh / 2.0, pen, true);
        } else {
            Stroke(r, left + w * s.X0, xLine + xh * s.Y0, left + w * s.X1, xLine + xh * s.Y1, pen,
                   true);
        }
    }
}

}  // namespace

Raster TextPage(int width, int height, std::uint32_t seed) {
    Raster r(width, height);
    Dice dice(seed);
    std::vector<Glyph> alphabet;
    // The glyphs are made once and then reused, so letters repeat over the page like those of a
    // typeface.
    for (int i = 0; i < 40; ++i) alphabet.push_back(RandomGlyph(dice));
    constexpr double kXHeight = 24.0;
    // With an x-height of 24 a descender ends 36 below its x-height line and an ascender starts
    // 14.4 above the next one. A pitch of 62 leaves 11.6 between them, or 8.4 after the pen's
    // width.
    constexpr double kLinePitch = 62.0;
    constexpr double kPen = 3.2;
    const double margin = std::max(8.0, width * 0.08);
    // The 16 pixels above the first line hold an ascender of 14.4 and half a pen of 1.6. A picture
    // too low for one line gets no text.
    for (double xLine = margin + 16.0; xLine + 2.0 * kXHeight < height - margin;
         xLine += kLinePitch) {
        double x = margin;
        while (true) {
            // Words have 2 to 9 letters and are measured whole before one is drawn, because a word
            // must not be cut at the margin. The shortest is 2 * (13 + 6) = 38 wide, so x grows
            // with every word and the loop ends.
            const int letters = 2 + dice.Below(8);
            std::vector<std::pair<int, double>> word;
            double wordWidth = 0.0;
            for (int i = 0; i < letters; ++i) {
                const double w = dice.Real(13.0, 20.0);
                word.emplace_back(dice.Below(static_cast<int>(alphabet.size())), w);
                wordWidth += w + 6.0;
            }
            // The word that does not fit is dropped, not carried to the next line, though its
            // numbers have been drawn.
            if (x + wordWidth > width - margin) break;
            for (const auto& [glyph, w] : word) {
                DrawGlyph(r, alphabet[glyph], x, xLine, w, kXHeight, kPen);
                x += w + 6.0;
            }
            x += 16.0;
        }
    }
    return r;
}

Raster Maze(int width, int height, std::uint32_t seed) {
    constexpr int kPitch = 8;
    constexpr int kWall = 2;
    Raster r(width, height);
    Dice dice(seed);
    // The grid needs one wall more than it has cells, hence the subtraction: width 64 gives 62 / 8
    // = 7 cells that span 58 pixels, and the last 6 columns stay untouched. A picture with no room
    // for one cell is returned as created.
    const int cols = (width - kWall) / kPitch;
    const int rows = (height - kWall) / kPitch;
    if (cols < 1 || rows < 1) return r;
    // Every wall first, then the cells and the walls between cells the tree joins are cleared.
    for (int y = 0; y < rows * kPitch + kWall; ++y)
        for (int x = 0; x < cols * kPitch + kWall; ++x) r.Set(x, y, true);
    auto clear = [&r](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) r.Set(x, y, false);
    };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            clear(i * kPitch + kWall, j * kPitch + kWall, (i + 1) * kPitch, (j + 1) * kPitch);
    // Depth-first growth of the spanning tree with an explicit stack.
    std::vector<char> visited(static_cast<std::size_t>(cols) * rows, 0);
    // Cells are numbered row by row, j * cols + i, and growth starts from cell 0. The stack holds
    // the path back to it.
    std::vector<int> stack{0};
    visited[0] = 1;
    const int di[4] = {1, -1, 0, 0};
    const int dj[4] = {0, 0, 1, -1};
    while (!stack.empty()) {
        const int cell = stack.back();
        const int i = cell % cols;
        const int j = cell / cols;
        int options[4];
        int n = 0;
        for (int d = 0; d < 4; ++d) {
            const int ni = i + di[d];
            const int nj = j + dj[d];
            if (ni >= 0 && ni < cols && nj >= 0 && nj < rows &&
                !visited[static_cast<std::size_t>(nj) * cols + ni])
                options[n++] = d;
        }
        // A dead end steps back along the path. When the start cell is popped, no visited cell has
        // an unvisited neighbour left, so the whole grid has been reached.
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        const int d = options[dice.Below(n)];
        const int ni = i + di[d];
        const int nj = j + dj[d];
        // The wall between two cells belongs to the one with the smaller index: between columns 2
        // and 3 it starts at x = (2 + 1) * 8 = 24 and covers 24 and 25.
        const int lo_i = std::min(i, ni);
        const int lo_j = std::min(j, nj);
        if (di[d] != 0) {
            clear((lo_i + 1) * kPitch, j * kPitch + kWall, (lo_i + 1) * kPitch + kWall,
                  (j + 1) * kPitch);
        } else {
            clear(i * kPitch + kWall, (lo_j + 1) * kPitch, (i + 1) * kPitch,
                  (lo_j + 1) * kPitch + kWall);
        }
        // A cell is marked as it is pushed, so it is entered once and just one wall is opened
        // towards it. That keeps the passages free of loops.
        visited[static_cast<std::size_t>(nj) * cols + ni] = 1;
        stack.push_back(nj * cols + ni);
    }
    // An entrance at the top left and an exit at the bottom right.
    clear(kWall, 0, kPitch, kWall);
    clear((cols - 1) * kPitch + kWall, rows * kPitch, cols * kPitch, rows * kPitch + kWall);
    return r;
}

Raster LineDrawing(int width, int height, std::uint32_t seed) {
    Raster r(width, height);
    Dice dice(seed);
    const double area = static_cast<double>(width) * height;
    // Counts grow with the area and never drop to zero: 1000 by 1000 pixels give 142 lines and 25
    // circles.
    const int lines = std::max(1, static_cast<int>(area / 7000.0));
    const int circles = std::max(1, static_cast<int>(area / 40000.0));
    for (int i = 0; i < lines; ++i) {
        const double x0 = dice.Real(0, width);
        const double y0 = dice.Real(0, height);
        // Half a turn covers every direction a line can have, since its two ends are
        // interchangeable.
        const double angle = dice.Real(0.0, 3.14159265358979);
        const double length = dice.Real(0.1, 0.6) * std::max(width, height);
        const double pen = 1.0 + dice.Below(4);
        Stroke(r, x0, y0, x0 + length * std::cos(angle), y0 + length * std::sin(angle), pen, true);
    }
    for (int i = 0; i < circles; ++i) {
        const double radius = dice.Real(10.0, 60.0);
        Ellipse(r, dice.Real(0, width), dice.Real(0, height), radius, radius, 2.0 + dice.Below(2),
                true);
    }
    return r;
}

Raster BlobField(int width, int height, std::uint32_t seed) {
    Raster r(width, height);
    Dice dice(seed);
    const double area = static_cast<double>(width) * height;
    // The density is 229 blobs on 4096 by 4096 pixels, so 1024 by 1024 gets 14.
    const int blobs = std::max(1, static_cast<int>(area * 229.0 / (4096.0 * 4096.0)));
    for (int b = 0; b < blobs; ++b) {
        const double cx = dice.Real(0, width);
        const double cy = dice.Real(0, height);
        const double radius = dice.Real(60.0, 150.0);
        const int lobes = 1 + dice.Below(4);
        for (int l = 0; l < lobes; ++l) {
            const double s = dice.Real(0.5, 1.0) * radius;
            Ellipse(r, cx + dice.Real(-0.6, 0.6) * radius, cy + dice.Real(-0.6, 0.6) * radius, s,
                    s * dice.Real(0.6, 1.0), -1.0, true);
        }
        // The hole is cleared after the blob's own lobes, or they would fill it again. It also
        // cuts into earlier blobs at that place, and a later blob may cover it.
        if (dice.Chance(0.5)) {
            const double s = dice.Real(0.2, 0.35) * radius;
            Ellipse(r, cx, cy, s, s, -1.0, false);
        }
    }
    return r;
}

Raster Disc(int width, int height) {
    Raster r(width, height);
    // The diameter is nine tenths of the shorter side: 64 by 48 pixels give a radius of 21.6.
    const double radius = 0.45 * std::min(width, height);
    Ellipse(r, width / 2.0, height / 2.0, radius, radius, -1.0, true);
    return r;
}

const char* SceneName(Scene scene) {
    switch (scene) {
        case Scene::TextPage:
            return "text";
        case Scene::Maze:
            return "maze";
        case Scene::LineDrawing:
            return "lines";
        case Scene::BlobField:
            return "blobs";
        case Scene::Disc:
            return "disc";
    }
    return "?";
}

// The match is exact, case included, and name must be a zero-terminated string. scene is left as
// it was when nothing matches. A new scene is found only once it is in both kAllScenes and
// SceneName.
bool SceneByName(const char* name, Scene& scene) {
    for (Scene s : kAllScenes) {
        if (std::strcmp(SceneName(s), name) == 0) {
            scene = s;
            return true;
        }
    }
    return false;
}

Raster GenerateScene(Scene scene, int width, int height, std::uint32_t seed) {
    switch (scene) {
        case Scene::TextPage:
            return TextPage(width, height, seed);
        case Scene::Maze:
            return Maze(width, height, seed);
        case Scene::LineDrawing:
            return LineDrawing(width, height, seed);
        case Scene::BlobField:
            return BlobField(width, height, seed);
        case Scene::Disc:
            return Disc(width, height);
    }
    // Reached only by a value outside the enumeration, which gets a raster with nothing drawn on
    // it.
    return Raster(width, height);
}

}  // namespace TestPictures
