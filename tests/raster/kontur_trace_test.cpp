// Boundary tracing: the walk, the simplified polygons, their areas and the hole threshold, on
// ASCII-art fixtures and on generated pictures checked against an independent labelling.

#include "raster/kontur_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "raster/bit_matrix.h"
#include "support/pictures.h"
#include "support/pictures_families.h"

namespace {

using KonturTrace::BinaryImage;
using KonturTrace::ClosedPath;
using KonturTrace::Grip;
using KonturTrace::PointBMP;
using TestPictures::Raster;

// A pixel in raster coordinates (column, row from the top) with its figure flag.
struct Pixel {
    int X;
    int Y;
    bool Inside;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.X << "," << p.Y << (p.Inside ? "#" : ".") << ")";
}

struct Path {
    bool IsHole = false;
    double Area = 0.0;
    // Vertices in path order, rows counted from the top again.
    std::vector<Pixel> Vertices;
};

std::string Describe(const std::vector<Path>& paths) {
    std::ostringstream out;
    for (const Path& p : paths) {
        out << (p.IsHole ? "hole" : "outer") << " area " << p.Area << ":";
        for (const Pixel& v : p.Vertices) out << " " << v;
        out << "\n";
    }
    return out.str();
}

// The matrix of a raster with the figure's threshold.
struct Matrix {
    explicit Matrix(const Raster& raster) : Field(raster.Data(), raster.Height, raster.Width) {
        Field.SetThreshold(128);
    }
    BitMatrix::TField Field;
};

std::vector<Path> Trace(const Raster& raster, double holeThreshold) {
    Matrix matrix(raster);
    const BinaryImage image(&matrix.Field, holeThreshold);
    std::vector<Path> paths;
    for (const ClosedPath* c = image.FirstPath(); c != nullptr; c = SIMSET::SucOf<ClosedPath>(c)) {
        EXPECT_EQ(c->FirstPoint(), nullptr) << "the image's paths are flat";
        Path path{c->IsHole, c->Area, {}};
        for (const KonturTrace::WalkPixel& p : c->Vertices)
            path.Vertices.push_back({p.X, raster.Height - 1 - p.Y, p.Inside});
        paths.push_back(std::move(path));
    }
    return paths;
}

// Signed area of the vertices as they are stored (Y upwards): negative for a clockwise path.
double SignedArea(const std::vector<Pixel>& vertices, int height) {
    double sum = 0.0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Pixel& a = vertices[i];
        const Pixel& b = vertices[(i + 1) % vertices.size()];
        sum += static_cast<double>(a.X) * (height - 1 - b.Y) -
               static_cast<double>(b.X) * (height - 1 - a.Y);
    }
    return sum / 2.0;
}

Pixel F(int x, int y) { return {x, y, true}; }
Pixel B(int x, int y) { return {x, y, false}; }

struct FixtureCase {
    const char* Name;
    std::vector<std::string> Art;
    double HoleThreshold;
    std::vector<Path> Expected;
};

class FixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, GivesTheExpectedPaths) {
    const FixtureCase& c = GetParam();
    const Raster raster(c.Art);
    const std::vector<Path> paths = Trace(raster, c.HoleThreshold);
    SCOPED_TRACE("picture:\n" + raster.ToArt() + "paths:\n" + Describe(paths));
    ASSERT_EQ(paths.size(), c.Expected.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE("path " + std::to_string(i));
        EXPECT_EQ(paths[i].IsHole, c.Expected[i].IsHole);
        EXPECT_DOUBLE_EQ(paths[i].Area, c.Expected[i].Area);
        EXPECT_EQ(paths[i].Vertices, c.Expected[i].Vertices);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Pictures, FixtureTest,
    testing::Values(
        FixtureCase{"Rectangle6x4",
                    {"........",
                     ".######.",
                     ".######.",
                     ".######.",
                     ".######.",
                     "........"},
                    15.0,
                    {{false, 15.0, {F(1, 1), F(6, 1), F(6, 4), F(1, 4)}}}},
        // The hole is walked counter-clockwise as shown; its corners are background pixels.
        FixtureCase{"Hole4x3",
                    {"..........",
                     ".########.",
                     ".########.",
                     ".##....##.",
                     ".##....##.",
                     ".##....##.",
                     ".########.",
                     ".########.",
                     ".........."},
                    0.0,
                    {{false, 42.0, {F(1, 1), F(8, 1), F(8, 7), F(1, 7)}},
                     {true, 6.0, {B(3, 3), B(3, 5), B(6, 5), B(6, 3)}}}},
        // The inner corner of an L is cut by the background pixel diagonal to it.
        FixtureCase{"LShapedFigure",
                    {".......",
                     ".##....",
                     ".##....",
                     ".#####.",
                     ".#####.",
                     "......."},
                    0.0,
                    {{false, 8.5, {F(1, 1), F(2, 1), B(3, 2), F(5, 3), F(5, 4), F(1, 4)}}}},
        // An L-shaped hole gets a figure pixel as the vertex at its inner corner.
        FixtureCase{"LShapedHole",
                    {"#######",
                     "#..####",
                     "#..####",
                     "#.....#",
                     "#.....#",
                     "#######"},
                    0.0,
                    {{false, 30.0, {F(0, 0), F(6, 0), F(6, 5), F(0, 5)}},
                     {true, 8.5, {B(1, 1), B(1, 4), B(5, 4), B(5, 3), F(3, 2), B(2, 1)}}}},
        // Figures touching only at a corner are one 8-connected group; the background pixels
        // beside the touching corner are the concave vertices.
        FixtureCase{"FiguresTouchingAtACorner",
                    {".......",
                     ".###...",
                     ".###...",
                     ".###...",
                     "....###",
                     "....###",
                     "....###"},
                    0.0,
                    {{false, 13.0,
                      {F(1, 1), F(3, 1), B(4, 3), F(6, 4), F(6, 6), F(4, 6), B(3, 4), F(1, 3)}}}},
        // Holes touching only at a corner are two 4-connected holes.
        FixtureCase{"HolesTouchingAtACorner",
                    {"########",
                     "#...####",
                     "#...####",
                     "#...####",
                     "####...#",
                     "####...#",
                     "####...#",
                     "########"},
                    0.0,
                    {{false, 49.0, {F(0, 0), F(7, 0), F(7, 7), F(0, 7)}},
                     {true, 4.0, {B(1, 1), B(1, 3), B(3, 3), B(3, 1)}},
                     {true, 4.0, {B(4, 4), B(4, 6), B(6, 6), B(6, 4)}}}},
        // The figure inside the hole is started after the hole's path.
        FixtureCase{"FigureInsideAHole",
                    {"#######",
                     "#.....#",
                     "#.###.#",
                     "#.#.#.#",
                     "#.###.#",
                     "#.....#",
                     "#######"},
                    0.0,
                    {{false, 36.0, {F(0, 0), F(6, 0), F(6, 6), F(0, 6)}},
                     {true, 16.0, {B(1, 1), B(1, 5), B(5, 5), B(5, 1)}},
                     {false, 4.0, {F(2, 2), F(4, 2), F(4, 4), F(2, 4)}},
                     {true, 0.0, {B(3, 3)}}}},
        // The outline of a completely filled raster has the raster's corner pixels as vertices.
        FixtureCase{"FilledRaster",
                    {"#####",
                     "#####",
                     "#####",
                     "#####"},
                    0.0,
                    {{false, 12.0, {F(0, 0), F(4, 0), F(4, 3), F(0, 3)}}}},
        FixtureCase{"FigureOnTheBorders",
                    {"##...",
                     "##...",
                     "....#",
                     "....#"},
                    0.0,
                    {{false, 1.0, {F(0, 0), F(1, 0), F(1, 1), F(0, 1)}},
                     {false, 0.0, {F(4, 2), F(4, 3)}}}},
        FixtureCase{"SinglePixel", {"...", ".#.", "..."}, 0.0, {{false, 0.0, {F(1, 1)}}}},
        FixtureCase{"OnePixelLine", {"......", ".####.", "......"}, 0.0,
                    {{false, 0.0, {F(1, 1), F(4, 1)}}}},
        FixtureCase{"DiagonalLine", {".....", ".#...", "..#..", "...#.", "....."}, 0.0,
                    {{false, 0.0, {F(1, 1), F(3, 3)}}}},
        FixtureCase{"AllBackground", {"....", "....", "...."}, 0.0, {}},
        FixtureCase{"Empty", {}, 0.0, {}}),
    [](const testing::TestParamInfo<FixtureCase>& param) { return std::string(param.param.Name); });
// clang-format on

// A filled square of n x n figure pixels, or a square hole of n x n in a figure, with a margin.
Raster Square(int n, bool hole) {
    Raster raster(n + 6, n + 6);
    for (int y = 1; y < n + 5; ++y)
        for (int x = 1; x < n + 5; ++x) {
            const bool inSquare = x >= 3 && x < n + 3 && y >= 3 && y < n + 3;
            raster.Set(x, y, hole ? !inSquare : inSquare);
        }
    return raster;
}

struct ThresholdCase {
    int Side;
    bool Hole;
    double Threshold;
    // Whether the square's own path stays (the hole's path, or the square's outline).
    bool Kept;
};

TEST(KonturTraceTest, HoleThresholdKeepsPathsWhoseAreaReachesIt) {
    const std::vector<ThresholdCase> cases = {
        {5, false, 20.0, false}, {6, false, 20.0, true},      {5, true, 20.0, false},
        {6, true, 20.0, true},   {5, false, 16.0, true},      {5, false, 16.000001, false},
        {5, true, 16.0, true},   {5, true, 16.000001, false}, {1, false, 0.0, true},
        {1, false, 1e-9, false},
    };
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE("side " + std::to_string(c.Side) + (c.Hole ? " hole" : " figure") +
                     " threshold " + std::to_string(c.Threshold));
        const Raster raster = Square(c.Side, c.Hole);
        const std::vector<Path> paths = Trace(raster, c.Threshold);
        const double area = (c.Side - 1.0) * (c.Side - 1.0);
        // The hole's surrounding figure is large enough to stay at every threshold here.
        const std::size_t expected = (c.Hole ? 1u : 0u) + (c.Kept ? 1u : 0u);
        ASSERT_EQ(paths.size(), expected) << Describe(paths);
        if (c.Kept) {
            EXPECT_EQ(paths.back().IsHole, c.Hole);
            EXPECT_DOUBLE_EQ(paths.back().Area, area);
        }
    }
}

// Starts the walk at the first transition of the raster and returns the walk before it is
// simplified, in raster coordinates.
struct Walk {
    std::vector<Pixel> Pixels;
    int Count = 0;
};

Walk WalkFirstBoundary(const Raster& raster) {
    Matrix matrix(raster);
    Walk walk;
    // The image traces everything on construction; start a second scan for the walk alone.
    BinaryImage image(&matrix.Field, 0.0);
    matrix.Field.ResetScan();
    Grip grip;
    if (!image.FindStart(1, grip)) return walk;
    ClosedPath path;
    walk.Count = path.Trace(grip);
    EXPECT_TRUE(grip.Inner == nullptr || grip.Outer == nullptr)
        << "the pixel that closed the walk is destroyed and let go by the grip";
    for (const PointBMP* p = path.FirstPoint(); p != nullptr; p = SIMSET::SucOf<PointBMP>(p)) {
        walk.Pixels.push_back({p->X, p->Y, p->Inside});
        EXPECT_TRUE(matrix.Field.IsVisited(p->X, p->Y)) << Pixel{p->X, p->Y, p->Inside};
    }
    return walk;
}

TEST(KonturTraceTest, WalkAroundALineVisitsItsPixelsTwice) {
    const Raster raster{"......", ".####.", "......"};
    const Walk walk = WalkFirstBoundary(raster);
    std::map<int, int> visits;
    for (const Pixel& p : walk.Pixels)
        if (p.Inside) ++visits[p.X];
    // Along the top and back along the bottom; the far end is turned around once, and the start
    // pixel is met again just before the walk closes.
    EXPECT_EQ(visits, (std::map<int, int>{{1, 2}, {2, 2}, {3, 2}, {4, 1}}));
    EXPECT_EQ(walk.Count, 7);
}

TEST(KonturTraceTest, WalkStartsWithTheRightHandPixelOfTheStartPair) {
    const std::vector<std::pair<Raster, std::vector<Pixel>>> cases = {
        {Raster{"....", ".#..", "...."}, {F(1, 1), B(0, 1)}},
        {Raster{"####", "#.##", "####"}, {F(0, 0), B(-1, 0)}},
    };
    for (const auto& [raster, start] : cases) {
        SCOPED_TRACE(raster.ToArt());
        const Walk walk = WalkFirstBoundary(raster);
        ASSERT_GE(walk.Pixels.size(), 2u);
        EXPECT_EQ(walk.Pixels[0], start[0]);
        EXPECT_EQ(walk.Pixels[1], start[1]);
    }
}

TEST(KonturTraceTest, WalkAroundAFigureOnTheBorderLeavesTheRaster) {
    const Raster raster{"##.", "##.", "..."};
    const Walk walk = WalkFirstBoundary(raster);
    bool leftOutside = false;
    bool topOutside = false;
    for (const Pixel& p : walk.Pixels) {
        EXPECT_GE(p.X, -1);
        EXPECT_GE(p.Y, -1);
        if (p.X == -1) leftOutside = true;
        if (p.Y == -1) topOutside = true;
        if (p.X < 0 || p.Y < 0) {
            EXPECT_FALSE(p.Inside);
        }
    }
    EXPECT_TRUE(leftOutside);
    EXPECT_TRUE(topOutside);
}

TEST(KonturTraceTest, FilledRasterIsTracedOnceAndItsScanEnds) {
    const Raster raster{"###", "###", "###", "###"};
    Matrix matrix(raster);
    BinaryImage image(&matrix.Field, 0.0);
    EXPECT_EQ(image.Paths.Cardinal(), 1);
    const Walk walk = WalkFirstBoundary(raster);
    std::vector<std::pair<int, int>> figurePixels;
    for (const Pixel& p : walk.Pixels)
        if (p.Inside) figurePixels.emplace_back(p.X, p.Y);
    // Both border columns are walked, so the transitions at x = 0 and x = Width of every row have
    // both pixels visited.
    for (int y = 0; y < raster.Height; ++y) {
        EXPECT_NE(std::find(figurePixels.begin(), figurePixels.end(), std::pair{0, y}),
                  figurePixels.end());
        EXPECT_NE(std::find(figurePixels.begin(), figurePixels.end(), std::pair{2, y}),
                  figurePixels.end());
    }
}

struct AdvanceCase {
    Pixel Inner;
    Pixel Outer;
    Pixel Made;
    // Which member of the grip moved to the new pixel.
    bool InnerMoved;
};

TEST(KonturTraceTest, AdvanceTurnsClockwiseAsDisplayed) {
    const Raster raster{"....", ".##.", ".#..", "...."};
    Matrix matrix(raster);
    KonturTrace::CurrentMatrix = &matrix.Field;
    const std::vector<AdvanceCase> cases = {
        // Edge-adjacent pairs: the background pixel steps along the pair's direction turned a
        // quarter turn clockwise.
        {F(1, 1), B(0, 1), B(0, 0), false},  // outer to the left: step up
        {F(1, 1), B(1, 0), B(2, 0), false},  // outer above: step right
        {F(2, 1), B(3, 1), B(3, 2), false},  // outer to the right: step down
        {F(1, 2), B(1, 3), B(0, 3), false},  // outer below: step left
        {F(2, 1), B(2, 2), F(1, 2), true},   // the new pixel is figure: inner moves diagonally
        // Diagonal pairs: the fourth pixel of the 2 x 2 square they span.
        {F(1, 1), B(0, 0), B(1, 0), false},
        {F(2, 1), B(3, 2), B(2, 2), false},
        {F(1, 2), B(0, 3), B(0, 2), false},
        {F(2, 1), B(3, 0), B(3, 1), false},
        {F(1, 1), B(2, 2), F(1, 2), true},
    };
    for (const AdvanceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner " << c.Inner << " outer " << c.Outer);
        PointBMP inner(c.Inner.X, c.Inner.Y);
        PointBMP outer(c.Outer.X, c.Outer.Y);
        ASSERT_EQ(inner.Inside, c.Inner.Inside);
        ASSERT_EQ(outer.Inside, c.Outer.Inside);
        Grip grip{&inner, &outer};
        const PointBMP* q = grip.Advance();
        EXPECT_EQ((Pixel{q->X, q->Y, q->Inside}), c.Made);
        EXPECT_EQ(grip.Inner == q, c.InnerMoved);
        EXPECT_EQ(grip.Outer == q, !c.InnerMoved);
        EXPECT_FALSE(q->Keep);
        delete q;
    }
    KonturTrace::CurrentMatrix = nullptr;
}

TEST(KonturTraceTest, OrientIsTheSignOfTheIntegerCrossProduct) {
    struct Case {
        int Ax, Ay, Bx, By, Cx, Cy, Sign;
    };
    const std::vector<Case> cases = {
        {0, 0, 1, 0, 0, 1, -1},
        {0, 0, 0, 1, 1, 0, 1},
        {0, 0, 1, 1, 2, 2, 0},
        {5, 5, 5, 5, 9, 1, 0},
        // Beyond 32-bit products: differences of 65536 multiply to 2^32.
        {-1, -1, 65535, -1, -1, 65535, -1},
    };
    for (const Case& c : cases) {
        PointBMP a;
        a.X = c.Ax;
        a.Y = c.Ay;
        PointBMP b;
        b.X = c.Bx;
        b.Y = c.By;
        PointBMP p;
        p.X = c.Cx;
        p.Y = c.Cy;
        EXPECT_EQ(KonturTrace::Orient(a, b, p), c.Sign);
        EXPECT_EQ(KonturTrace::Orient(a, p, b), -c.Sign);
    }
}

TEST(KonturTraceTest, PixelsAfterTheImageIsGoneAreBackground) {
    const Raster raster{"#"};
    {
        Matrix matrix(raster);
        const BinaryImage image(&matrix.Field, 0.0);
        EXPECT_EQ(KonturTrace::CurrentMatrix, &matrix.Field);
        const PointBMP inside(0, 0);
        EXPECT_TRUE(inside.Inside);
        EXPECT_FALSE(KonturTrace::IsOutside(inside));
    }
    EXPECT_EQ(KonturTrace::CurrentMatrix, nullptr);
    const PointBMP p(0, 0);
    EXPECT_FALSE(p.Inside);
    EXPECT_TRUE(KonturTrace::IsOutside(p));
}

// Independent reference: 8-connected figure groups and the 4-connected background groups that
// do not reach the raster's border, each named by its first pixel in row-major order.
struct Region {
    int FirstX;
    int FirstY;
    bool IsHole;
    int MinX, MinY, MaxX, MaxY;
};

struct Labelling {
    std::vector<int> Label;
    std::vector<Region> Regions;
};

Labelling LabelRegions(const Raster& raster) {
    const int w = raster.Width;
    const int h = raster.Height;
    Labelling result;
    result.Label.assign(static_cast<std::size_t>(w) * h, -1);
    std::vector<bool> reachesBorder;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (result.Label[static_cast<std::size_t>(y) * w + x] >= 0) continue;
            const bool figure = raster.IsFigure(x, y);
            const int id = static_cast<int>(result.Regions.size());
            Region region{x, y, !figure, x, y, x, y};
            bool border = false;
            std::vector<std::pair<int, int>> stack = {{x, y}};
            result.Label[static_cast<std::size_t>(y) * w + x] = id;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                region.MinX = std::min(region.MinX, px);
                region.MaxX = std::max(region.MaxX, px);
                region.MinY = std::min(region.MinY, py);
                region.MaxY = std::max(region.MaxY, py);
                if (px == 0 || py == 0 || px == w - 1 || py == h - 1) border = true;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0) continue;
                        if (!figure && dx != 0 && dy != 0) continue;
                        const int nx = px + dx;
                        const int ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
                        if (result.Label[n] >= 0 || raster.IsFigure(nx, ny) != figure) continue;
                        result.Label[n] = id;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            result.Regions.push_back(region);
            reachesBorder.push_back(border);
        }
    }
    // Background reaching the border belongs to the outside; it bounds no path of its own.
    std::vector<Region> kept;
    for (std::size_t i = 0; i < result.Regions.size(); ++i)
        if (!(result.Regions[i].IsHole && reachesBorder[i])) kept.push_back(result.Regions[i]);
    result.Regions = kept;
    return result;
}

TEST(KonturTraceTest, GeneratedPicturesGiveOnePathPerGroupAndHole) {
    const std::vector<std::pair<int, int>> sizes = {{8, 8}, {13, 9}, {40, 40}, {97, 61}};
    for (const TestPictures::Kind kind : TestPictures::kAllKinds) {
        for (const auto& [width, height] : sizes) {
            for (std::uint32_t seed = 100; seed < 112; ++seed) {
                const Raster raster = TestPictures::Generate(kind, width, height, seed);
                SCOPED_TRACE(testing::Message() << TestPictures::KindName(kind) << " " << width
                                                << "x" << height << " seed " << seed);
                const Labelling labelling = LabelRegions(raster);
                const std::vector<Path> paths = Trace(raster, 0.0);
                ASSERT_EQ(paths.size(), labelling.Regions.size()) << raster.ToArt();
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    const Path& path = paths[i];
                    const Region& region = labelling.Regions[i];
                    SCOPED_TRACE(testing::Message() << "path " << i << " from (" << region.FirstX
                                                    << "," << region.FirstY << ")");
                    ASSERT_EQ(path.IsHole, region.IsHole);
                    ASSERT_FALSE(path.Vertices.empty());
                    EXPECT_EQ(path.Vertices.front(),
                              (Pixel{region.FirstX, region.FirstY, !region.IsHole}));
                    const int id =
                        labelling.Label[static_cast<std::size_t>(region.FirstY) * raster.Width +
                                        region.FirstX];
                    for (const Pixel& v : path.Vertices) {
                        // Every vertex lies in the bounding box of its group or hole, and those
                        // on the group's own side belong to it.
                        EXPECT_GE(v.X, region.MinX);
                        EXPECT_LE(v.X, region.MaxX);
                        EXPECT_GE(v.Y, region.MinY);
                        EXPECT_LE(v.Y, region.MaxY);
                        if (v.Inside != region.IsHole) {
                            EXPECT_EQ(
                                labelling.Label[static_cast<std::size_t>(v.Y) * raster.Width + v.X],
                                id);
                        }
                    }
                    const double signedArea = SignedArea(path.Vertices, raster.Height);
                    EXPECT_DOUBLE_EQ(std::abs(signedArea), path.Area);
                    EXPECT_LE(path.Area, static_cast<double>(region.MaxX - region.MinX) *
                                             (region.MaxY - region.MinY));
                    // Y upwards: outer paths clockwise, holes counter-clockwise.
                    if (path.Area > 0.0) {
                        EXPECT_EQ(signedArea > 0.0, path.IsHole);
                    }
                }
            }
        }
    }
}

// The paths of the image's own trace (flat arrays) and those of the plain form: the same scan,
// each boundary walked pixel by pixel into PointBMPs and simplified along the list.
std::vector<Path> PathsOf(const BinaryImage& image, int height) {
    std::vector<Path> paths;
    for (const ClosedPath* c = image.FirstPath(); c != nullptr; c = SIMSET::SucOf<ClosedPath>(c)) {
        Path path{c->IsHole, c->Area, {}};
        for (const KonturTrace::WalkPixel& p : c->Vertices)
            path.Vertices.push_back({p.X, height - 1 - p.Y, p.Inside});
        paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<Path> PlainPaths(BinaryImage& image, BitMatrix::TField& matrix) {
    matrix.ResetScan();
    std::vector<Path> paths;
    Grip grip;
    while (image.FindStart(1, grip)) {
        ClosedPath path;
        path.IsHole = grip.Inner->X < grip.Outer->X;
        const std::int32_t count = path.Trace(grip);
        path.Simplify(count);
        path.FlipRows(matrix.Height);
        path.ComputeArea();
        Path traced{path.IsHole, path.Area, {}};
        for (const PointBMP* p = path.FirstPoint(); p != nullptr; p = SIMSET::SucOf<PointBMP>(p))
            traced.Vertices.push_back({p->X, matrix.Height - 1 - p->Y, p->Inside});
        paths.push_back(std::move(traced));
    }
    return paths;
}

TEST(KonturTraceTest, FlatWalkGivesThePathsOfThePixelByPixelWalk) {
    // Widths below, at and above multiples of 64, and pictures one pixel high or wide.
    const std::vector<std::pair<int, int>> sizes = {{63, 17}, {64, 20}, {65, 33}, {128, 9},
                                                    {130, 70}, {1, 40}, {70, 1}, {200, 64}};
    for (const TestPictures::Kind kind : TestPictures::kAllKinds) {
        for (const auto& [width, height] : sizes) {
            for (std::uint32_t seed = 300; seed < 306; ++seed) {
                Raster raster = TestPictures::Generate(kind, width, height, seed);
                // The last seed's picture also gets a figure frame on every border.
                if (seed == 305) {
                    for (int x = 0; x < width; ++x) {
                        raster.Set(x, 0, true);
                        raster.Set(x, height - 1, true);
                    }
                    for (int y = 0; y < height; ++y) {
                        raster.Set(0, y, true);
                        raster.Set(width - 1, y, true);
                    }
                }
                SCOPED_TRACE(testing::Message() << TestPictures::KindName(kind) << " " << width
                                                << "x" << height << " seed " << seed);
                Matrix matrix(raster);
                BinaryImage image(&matrix.Field, 0.0);
                const std::vector<Path> flat = PathsOf(image, raster.Height);
                const std::vector<Path> plain = PlainPaths(image, matrix.Field);
                ASSERT_EQ(Describe(flat), Describe(plain)) << raster.ToArt();
                for (std::size_t i = 0; i < flat.size(); ++i) {
                    EXPECT_EQ(flat[i].Vertices, plain[i].Vertices);
                    EXPECT_EQ(flat[i].Area, plain[i].Area);
                }
            }
        }
    }
}

// Runs the jobs on `threads` threads that take them in turn, the calling thread one of them.
KonturTrace::JobRunner ThreadsRunner(int threads) {
    return [threads](std::size_t count, const std::function<void(std::size_t)>& job) {
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) job(k);
        };
        std::vector<std::thread> helpers;
        for (int i = 1; i < threads && static_cast<std::size_t>(i) < count; ++i)
            helpers.emplace_back(work);
        work();
        for (std::thread& helper : helpers) helper.join();
    };
}

// Everything a trace leaves: per path its side, area, walk length and vertices with their flags,
// then the pixels walked in all and where the scan ended.
std::string Everything(const BinaryImage& image, const BitMatrix::TField& matrix) {
    std::ostringstream out;
    for (const ClosedPath* c = image.FirstPath(); c != nullptr; c = SIMSET::SucOf<ClosedPath>(c)) {
        out << (c->IsHole ? "hole" : "outer") << " area " << c->Area << " walked " << c->Walked
            << ":";
        for (const KonturTrace::WalkPixel& p : c->Vertices)
            out << " " << p.X << "," << p.Y << (p.Inside ? "#" : ".") << (p.Keep ? "k" : "");
        out << "\n";
    }
    out << "walked " << image.WalkedPixels << " scan " << matrix.ScanX << "," << matrix.ScanY
        << " visited " << matrix.IsVisited(0, 0) << "\n";
    return out.str();
}

// The image's trace undone and done again by trace.
template <typename Trace>
void Retrace(BinaryImage& image, BitMatrix::TField& matrix, const Trace& trace) {
    image.Clear();
    image.WalkedPixels = 0;
    matrix.ResetScan();
    trace(image);
}

// The scanner's trace without the visited plane, both with their walks held in small parts,
// and the threaded trace (which holds whole walks) against the scanner's with the plane on one
// picture, the threaded one for every thread count.
void ExpectThreadedTraceMatches(const Raster& raster, double holeThreshold) {
    Matrix plainMatrix(raster);
    BinaryImage plain(&plainMatrix.Field, holeThreshold);
    Retrace(plain, plainMatrix.Field,
            [holeThreshold](BinaryImage& image) { image.TraceAllByPlane(holeThreshold); });
    const std::string expected = Everything(plain, plainMatrix.Field);
    // The scanner's traces with their walks held in small parts: the part moved, grown, and a
    // head too short for the last search (the walk done again), on every picture.
    for (const auto& [window, head] :
         {std::pair<std::size_t, std::size_t>{6, 2}, std::pair<std::size_t, std::size_t>{40, 16}}) {
        SCOPED_TRACE(testing::Message() << "walks held " << window << " and " << head);
        Matrix matrix(raster);
        BinaryImage image(&matrix.Field, holeThreshold);
        image.WindowPixels = window;
        image.HeadPixels = head;
        Retrace(image, matrix.Field,
                [holeThreshold](BinaryImage& traced) { traced.TraceAllByPlane(holeThreshold); });
        ASSERT_EQ(Everything(image, matrix.Field), expected) << "plane\n" << raster.ToArt();
        Retrace(image, matrix.Field,
                [holeThreshold](BinaryImage& traced) { traced.TraceAllSparse(holeThreshold); });
        ASSERT_EQ(Everything(image, matrix.Field), expected) << "sparse\n" << raster.ToArt();
    }
    {
        Matrix matrix(raster);
        BinaryImage sparse(&matrix.Field, holeThreshold);
        Retrace(sparse, matrix.Field,
                [holeThreshold](BinaryImage& image) { image.TraceAllSparse(holeThreshold); });
        ASSERT_EQ(Everything(sparse, matrix.Field), expected) << "sparse\n" << raster.ToArt();
    }
    for (const int threads : {2, 3, 4, 15}) {
        // Every cycle of several pieces walked piece by piece into one array, and the default.
        for (const std::size_t largeCycle :
             {std::size_t{0}, KonturTrace::ThreadedTracing::kLargeCycle}) {
            SCOPED_TRACE(testing::Message()
                         << threads << " threads, large cycles from " << largeCycle);
            Matrix matrix(raster);
            if (threads < KonturTrace::ThreadedTracing::kFewestThreads) {
                // Fewer threads than the scope would use it with: the threaded trace called
                // itself, on an image whose own trace is undone.
                BinaryImage image(&matrix.Field, holeThreshold);
                Retrace(image, matrix.Field, [&](BinaryImage& traced) {
                    traced.TraceAllThreaded(holeThreshold, threads, ThreadsRunner(threads),
                                            largeCycle);
                });
                ASSERT_EQ(Everything(image, matrix.Field), expected) << raster.ToArt();
                continue;
            }
            // Not by work: the threaded trace on every picture, however small.
            const KonturTrace::ThreadedTracing scope(threads, ThreadsRunner(threads), largeCycle,
                                                     false);
            const BinaryImage image(&matrix.Field, holeThreshold);
            ASSERT_EQ(Everything(image, matrix.Field), expected) << raster.ToArt();
        }
    }
}

TEST(KonturTraceTest, SparseAndThreadedTracesGiveThePathsOfTheScannersTrace) {
    const std::vector<Raster> fixtures = {
        // One pixel, alone and in each corner.
        Raster{"#"},
        Raster{"#...#", ".....", "..#..", ".....", "#...#"},
        // Figures touching only by corners, and holes that do.
        Raster{"#.#.#", ".#.#.", "#.#.#", ".#.#."},
        Raster{"#####", "#.#.#", "##.##", "#.#.#", "#####"},
        // Nested rings: holes holding figures holding holes.
        Raster{"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#...#.#",
               "#.#####.#", "#.......#", "#########"},
        // A U, a W and an upside-down U: several tops of one group, one hole with several tops.
        Raster{"#..#..#..#", "#..#..#..#", "##########", "..........", "#.##.##.##", "#.#..#..##",
               "#..#.#.#.#", "##########"},
        // Everything figure; everything background.
        Raster{"###", "###"},
        Raster{"...", "..."},
    };
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "fixture " << i);
        ExpectThreadedTraceMatches(fixtures[i], 0.0);
    }
    // Widths below, at and above multiples of 64, pictures one pixel high or wide, frames on
    // the border, the hole threshold that drops paths, and a picture too wide for the threaded
    // trace's 4-byte ring pixels.
    const std::vector<std::pair<int, int>> sizes = {{63, 17}, {64, 20}, {65, 33},   {130, 70},
                                                    {1, 40},  {70, 1},  {200, 64}, {16010, 6}};
    for (const TestPictures::Kind kind : TestPictures::kAllKinds) {
        for (const auto& [width, height] : sizes) {
            for (std::uint32_t seed = 500; seed < 504; ++seed) {
                Raster raster = TestPictures::Generate(kind, width, height, seed);
                if (seed == 503) {
                    for (int x = 0; x < width; ++x) raster.Set(x, height - 1, true);
                    for (int y = 0; y < height; ++y) raster.Set(width - 1, y, true);
                }
                SCOPED_TRACE(testing::Message() << TestPictures::KindName(kind) << " " << width
                                                << "x" << height << " seed " << seed);
                ExpectThreadedTraceMatches(raster, seed == 501 ? 20.0 : 0.0);
            }
        }
    }
    for (const TestPictures::Families::Family family : TestPictures::Families::kAllFamilies) {
        for (std::uint32_t seed = 700; seed < 703; ++seed) {
            const int side = 64 + 96 * static_cast<int>(seed - 700);
            SCOPED_TRACE(testing::Message() << TestPictures::Families::FamilyName(family) << " "
                                            << side << " seed " << seed);
            ExpectThreadedTraceMatches(
                TestPictures::Families::Generate(family, side, side + 7, seed), 0.0);
        }
    }
    // Long outlines, each simplified in stretches by the threaded trace by work: mazes (one
    // boundary of hundreds of thousands of pixels at 1024 a side), a band, a net of thin strokes.
    namespace Families = TestPictures::Families;
    const struct {
        Families::Family Family;
        int Width;
        int Height;
        std::uint32_t Seed;
    } longOutlines[] = {{Families::Family::Maze, 1024, 1024, 8},
                        {Families::Family::Maze, 700, 500, 9},
                        {Families::Family::Band, 6000, 40, 10},
                        {Families::Family::LineDrawing, 600, 600, 11}};
    for (const auto& c : longOutlines) {
        SCOPED_TRACE(testing::Message() << Families::FamilyName(c.Family) << " " << c.Width << "x"
                                        << c.Height << " seed " << c.Seed);
        ExpectThreadedTraceMatches(Families::Generate(c.Family, c.Width, c.Height, c.Seed), 0.0);
    }
}

// Trees of one-pixel strokes: the walk passes most pixels twice and its junctions up to four
// times, its first pixel among them, so the threaded trace's stretches meet the ring's first
// pixel again in the middle of a chain.
TEST(KonturTraceTest, ThreadedTraceOfOnePixelTreesMatches) {
    for (std::uint32_t seed = 0; seed < 120; ++seed) {
        const int side = 24 + static_cast<int>(seed % 5) * 8;
        Raster raster(side, side);
        std::uint32_t state = seed * 2654435761u + 12345u;
        const auto next = [&state](int below) {
            state = state * 1664525u + 1013904223u;
            return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(below));
        };
        // Strokes from pixels already drawn, each a few steps in one of four directions.
        std::vector<std::pair<int, int>> drawn = {{side / 2, 1}};
        raster.Set(side / 2, 1, true);
        for (int stroke = 0; stroke < side; ++stroke) {
            auto [x, y] = drawn[static_cast<std::size_t>(next(static_cast<int>(drawn.size())))];
            const int dx[] = {1, -1, 0, 0};
            const int dy[] = {0, 0, 1, -1};
            const int d = next(4);
            for (int step = 2 + next(side / 3); step > 0; --step) {
                x += dx[d];
                y += dy[d];
                if (x < 1 || y < 1 || x >= side - 1 || y >= side - 1) break;
                raster.Set(x, y, true);
                drawn.emplace_back(x, y);
            }
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ExpectThreadedTraceMatches(raster, 0.0);
    }
}

TEST(KonturTraceTest, ClearDestroysEveryPath) {
    const Raster raster = TestPictures::Blobs(60, 60, TestPictures::kDefaultSeed);
    Matrix matrix(raster);
    BinaryImage image(&matrix.Field, 0.0);
    ASSERT_GT(image.Paths.Cardinal(), 0);
    image.Clear();
    EXPECT_TRUE(image.Paths.Empty());
    EXPECT_EQ(image.FirstPath(), nullptr);
}

}  // namespace
