// The branch table: rows of a rectangle, an L, a square ring (whole and pruned to its cycle) and a
// ring with three bars, against rows derived by hand; bone lengths against the closed form of the
// parabola and against a fine polyline; the summary and the CSV.

#include "skeleton/branches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/pipeline.h"
#include "support/pictures.h"

namespace {

using Branches::Branch;
using Branches::BranchType;
using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;

const double kRoot2 = std::sqrt(2.0);

// Length of the parabola x = y^2 / (2p) with p = 10 (focus 5 from the vertex, as in every
// figure here: a corner 10 from the opposite side) from the vertex to |y| = 10 U:
// 10 * integral_0^U sqrt(1 + u^2) du.
double ParabolaArc(double u) { return 5.0 * (u * std::sqrt(1.0 + u * u) + std::asinh(u)); }

void AddPolygon(TPolFigure& f, std::initializer_list<std::pair<double, double>> points, bool hole) {
    StructureTD::TContour* c = f.NewContour();
    c->Hole = hole;
    for (auto [x, y] : points) c->AddPoint(x, y);
    c->StartAtLowest();
    if (c->IsCounterClockwise() == c->Hole) c->Reverse();
}

// The skeleton of hand-made contours, as traced contours of a picture `height` rows high.
void Skeletonize(TPolFigure& f, int height, double hair = -1.0) {
    f.BitmapHeight = height;
    f.PrepareSites();
    f.SitesBuilt = true;
    f.GroupComponents();
    Pipeline::BuildSkeleton(f, false);
    if (hair >= 0.0) Pipeline::Prune(f, hair);
}

// One expected row; radiusMean < 0 is not checked.
struct Row {
    BranchType type;
    double src[2];  // row, column
    double dst[2];
    double distance;
    double euclidean;
    double radiusSrc, radiusDst, radiusMin, radiusMax;
    double radiusMean;
};

// Compares rows regardless of order and of which end is named first.
void ExpectRows(const std::vector<Branch>& actual, const std::vector<Row>& expected) {
    constexpr double kTolerance = 1e-9;
    ASSERT_EQ(actual.size(), expected.size());
    std::vector<bool> matched(actual.size(), false);
    auto near = [](double a, double b) { return std::fabs(a - b) <= kTolerance; };
    for (const Row& e : expected) {
        bool found = false;
        for (std::size_t i = 0; i < actual.size() && !found; ++i) {
            const Branch& a = actual[i];
            if (matched[i] || a.Type != e.type) continue;
            const bool forward = near(a.SrcRow, e.src[0]) && near(a.SrcColumn, e.src[1]) &&
                                 near(a.DstRow, e.dst[0]) && near(a.DstColumn, e.dst[1]) &&
                                 near(a.RadiusSrc, e.radiusSrc) && near(a.RadiusDst, e.radiusDst);
            const bool backward = near(a.SrcRow, e.dst[0]) && near(a.SrcColumn, e.dst[1]) &&
                                  near(a.DstRow, e.src[0]) && near(a.DstColumn, e.src[1]) &&
                                  near(a.RadiusSrc, e.radiusDst) && near(a.RadiusDst, e.radiusSrc);
            if (!forward && !backward) continue;
            if (!near(a.Distance, e.distance) || !near(a.Euclidean, e.euclidean) ||
                !near(a.RadiusMin, e.radiusMin) || !near(a.RadiusMax, e.radiusMax) ||
                (e.radiusMean >= 0.0 && !near(a.RadiusMean, e.radiusMean))) {
                continue;
            }
            matched[i] = true;
            found = true;
        }
        EXPECT_TRUE(found) << "no row of type " << static_cast<int>(e.type) << " from (" << e.src[0]
                           << ", " << e.src[1] << ") to (" << e.dst[0] << ", " << e.dst[1]
                           << ") of length " << e.distance << "\n"
                           << Branches::ToCsv(actual);
    }
}

// Every bone by a polyline of `pieces` pieces along the quadratic Bezier (N1, C, N2), summed per
// component: an estimate that shares nothing with BoneLength's quadrature.
std::vector<double> PolylineLengths(const TPolFigure& f, int pieces) {
    std::vector<double> sums;
    for (const TConnected* c = FirstOf<TConnected>(&f.Components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        double sum = 0.0;
        for (const TBone* b = FirstOf<TBone>(&c->Bones); b != nullptr; b = SucOf<TBone>(b)) {
            const double x0 = b->Node1->X(), y0 = b->Node1->Y();
            const double x2 = b->Node2->X(), y2 = b->Node2->Y();
            const double x1 = b->HasControl ? b->Control.X : (x0 + x2) / 2.0;
            const double y1 = b->HasControl ? b->Control.Y : (y0 + y2) / 2.0;
            double px = x0, py = y0;
            for (int i = 1; i <= pieces; ++i) {
                const double t = static_cast<double>(i) / pieces;
                const double s = 1.0 - t;
                const double x = s * s * x0 + 2.0 * s * t * x1 + t * t * x2;
                const double y = s * s * y0 + 2.0 * s * t * y1 + t * t * y2;
                sum += std::hypot(x - px, y - py);
                px = x;
                py = y;
            }
        }
        sums.push_back(sum);
    }
    return sums;
}

// The bones of the branches add up to the bones of the components, each bone once.
void ExpectLengthsAddUp(const TPolFigure& f, int pieces = 20000) {
    const std::vector<double> polyline = PolylineLengths(f, pieces);
    std::vector<double> byBranches(polyline.size(), 0.0);
    for (const Branch& b : Branches::BranchTable(f)) {
        byBranches[static_cast<std::size_t>(b.SkeletonId)] += b.Distance;
    }
    const std::vector<Branches::ComponentSummary> summaries = Branches::Summarize(f);
    ASSERT_EQ(summaries.size(), polyline.size());
    for (std::size_t i = 0; i < polyline.size(); ++i) {
        SCOPED_TRACE(i);
        // A polyline is short of an arc by about (turn of the arc / pieces)^2 / 24 of its length,
        // and no bone turns by more than a half turn: below 1e-6 from 1000 pieces on.
        EXPECT_NEAR(byBranches[i], polyline[i], 1e-6 * (1.0 + polyline[i]));
        EXPECT_DOUBLE_EQ(summaries[i].TotalLength, byBranches[i]);
    }
}

TEST(BoneLengthTest, ArcMatchesTheClosedFormOfItsParabola) {
    // The L's arc around its reflex corner (10, 10): from (5, 10) on the parabola
    // x = 5 + (y - 10)^2 / 20 to where it meets the diagonal, y = 20 - 10 sqrt 2.
    TPolFigure f;
    AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, false);
    Skeletonize(f, 21);
    int arcs = 0;
    for (const TBone* b = FirstOf<TBone>(&FirstOf<TConnected>(&f.Components)->Bones); b != nullptr;
         b = SucOf<TBone>(b)) {
        if (!b->HasControl) {
            EXPECT_DOUBLE_EQ(Branches::BoneLength(*b), std::hypot(b->Node1->X() - b->Node2->X(),
                                                                  b->Node1->Y() - b->Node2->Y()));
            continue;
        }
        ++arcs;
        EXPECT_NEAR(Branches::BoneLength(*b), ParabolaArc(kRoot2 - 1.0), 1e-12);
    }
    EXPECT_EQ(arcs, 2);
}

TEST(BranchTableTest, RectangleTwentyByTen) {
    // 21 x 11 pixels: the contour runs through the centres of the corner pixels, (0, 0) to
    // (20, 10). Two junctions at (5, 5) and (15, 5) with radius 5, four corner branches of
    // length 5 sqrt 2 and the middle branch of length 10.
    const TestPictures::Raster raster = [] {
        TestPictures::Raster r(21, 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 21; ++x) r.Set(x, y, true);
        return r;
    }();
    const Pipeline::Result run =
        Pipeline::Run(raster.Data(), raster.Height, raster.Width, Pipeline::Settings{});
    ASSERT_NE(run.Figure, nullptr);
    const double hair = 5.0 * kRoot2;
    // Rows counted from the top: y = 5 is row 5, y = 10 row 0.
    ExpectRows(Branches::BranchTable(*run.Figure),
               {
                   {BranchType::JunctionToJunction, {5, 5}, {5, 15}, 10, 10, 5, 5, 5, 5, 5},
                   {BranchType::JunctionToEndpoint, {5, 5}, {10, 0}, hair, hair, 5, 0, 0, 5, 2.5},
                   {BranchType::JunctionToEndpoint, {5, 5}, {0, 0}, hair, hair, 5, 0, 0, 5, 2.5},
                   {BranchType::JunctionToEndpoint, {5, 15}, {10, 20}, hair, hair, 5, 0, 0, 5, 2.5},
                   {BranchType::JunctionToEndpoint, {5, 15}, {0, 20}, hair, hair, 5, 0, 0, 5, 2.5},
               });
    const std::vector<Branches::ComponentSummary> summary = Branches::Summarize(*run.Figure);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].Branches, 5);
    EXPECT_EQ(summary[0].Junctions, 2);
    EXPECT_EQ(summary[0].Endpoints, 4);
    EXPECT_EQ(summary[0].Cycles, 0);
    EXPECT_NEAR(summary[0].TotalLength, 10.0 + 4.0 * hair, 1e-12);
    ExpectLengthsAddUp(*run.Figure);
    for (const Branch& b : Branches::BranchTable(*run.Figure)) {
        EXPECT_FALSE(b.External);
        EXPECT_LE(b.NodeSrc, b.NodeDst);
    }
}

TEST(BranchTableTest, LShape) {
    // The L of the square 0..20 without its quarter 10..20 x 10..20, 21 rows high. Junctions at
    // (5, 15) and (15, 5) with radius 5 and at the diagonal point (s, s), s = 20 - 10 sqrt 2,
    // with radius s. Between (5, 15) and (s, s): 5 straight, then the arc around the reflex
    // corner (10, 10).
    TPolFigure f;
    AddPolygon(f, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, false);
    Skeletonize(f, 21);
    const double s = 20.0 - 10.0 * kRoot2;
    const double arc = ParabolaArc(kRoot2 - 1.0);
    const double hair = 5.0 * kRoot2;
    const double toDiagonal = 5.0 + arc;
    const double chord = std::hypot(5.0 - s, 15.0 - s);
    const double meanToDiagonal = (5.0 * 5.0 + arc * (5.0 + s) / 2.0) / toDiagonal;
    const double rowS = 20.0 - s;
    ExpectRows(
        Branches::BranchTable(f),
        {
            {BranchType::JunctionToEndpoint, {5, 5}, {0, 0}, hair, hair, 5, 0, 0, 5, 2.5},
            {BranchType::JunctionToEndpoint, {5, 5}, {0, 10}, hair, hair, 5, 0, 0, 5, 2.5},
            {BranchType::JunctionToEndpoint, {15, 15}, {10, 20}, hair, hair, 5, 0, 0, 5, 2.5},
            {BranchType::JunctionToEndpoint, {15, 15}, {20, 20}, hair, hair, 5, 0, 0, 5, 2.5},
            {BranchType::JunctionToEndpoint,
             {rowS, s},
             {20, 0},
             s * kRoot2,
             s * kRoot2,
             s,
             0,
             0,
             s,
             s / 2.0},
            {BranchType::JunctionToJunction,
             {5, 5},
             {rowS, s},
             toDiagonal,
             chord,
             5,
             s,
             5,
             s,
             meanToDiagonal},
            {BranchType::JunctionToJunction,
             {15, 15},
             {rowS, s},
             toDiagonal,
             chord,
             5,
             s,
             5,
             s,
             meanToDiagonal},
        });
    const Branches::ComponentSummary summary = Branches::Summarize(f).at(0);
    EXPECT_EQ(summary.Junctions, 3);
    EXPECT_EQ(summary.Endpoints, 5);
    EXPECT_EQ(summary.Cycles, 0);
    ExpectLengthsAddUp(f);
}

// The square 0..30 with the hole 10..20, 31 rows high: four corner branches to the diagonal
// junctions at (s, s) (s = 20 - 10 sqrt 2), and four sides between them, each an arc around a
// corner of the hole, 10 straight and another arc. Pruned, only the cycle is left: one branch.
TEST(BranchTableTest, SquareRingWholeAndPrunedToItsCycle) {
    const double s = 20.0 - 10.0 * kRoot2;
    const double t = 30.0 - s;
    const double arc = ParabolaArc(kRoot2 - 1.0);
    const double side = 10.0 + 2.0 * arc;
    const double corner = s * kRoot2;
    const double gap = t - s;
    {
        TPolFigure f;
        AddPolygon(f, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
        AddPolygon(f, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
        Skeletonize(f, 31);
        const BranchType je = BranchType::JunctionToEndpoint;
        const BranchType jj = BranchType::JunctionToJunction;
        ExpectRows(Branches::BranchTable(f),
                   {
                       {je, {t, s}, {30, 0}, corner, corner, s, 0, 0, s, s / 2.0},
                       {je, {t, t}, {30, 30}, corner, corner, s, 0, 0, s, s / 2.0},
                       {je, {s, s}, {0, 0}, corner, corner, s, 0, 0, s, s / 2.0},
                       {je, {s, t}, {0, 30}, corner, corner, s, 0, 0, s, s / 2.0},
                       {jj, {t, s}, {t, t}, side, gap, s, s, 5, s, -1},
                       {jj, {t, s}, {s, s}, side, gap, s, s, 5, s, -1},
                       {jj, {s, t}, {t, t}, side, gap, s, s, 5, s, -1},
                       {jj, {s, t}, {s, s}, side, gap, s, s, 5, s, -1},
                   });
        const Branches::ComponentSummary summary = Branches::Summarize(f).at(0);
        EXPECT_EQ(summary.Branches, 8);
        EXPECT_EQ(summary.Junctions, 4);
        EXPECT_EQ(summary.Endpoints, 4);
        EXPECT_EQ(summary.Cycles, 1);
        ExpectLengthsAddUp(f);
    }
    {
        TPolFigure f;
        AddPolygon(f, {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, false);
        AddPolygon(f, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
        Skeletonize(f, 31, 1e6);
        const std::vector<Branch> rows = Branches::BranchTable(f);
        ASSERT_EQ(rows.size(), 1u);
        const Branch& cycle = rows[0];
        EXPECT_EQ(cycle.Type, BranchType::Cycle);
        EXPECT_EQ(cycle.NodeSrc, cycle.NodeDst);
        EXPECT_EQ(cycle.NodeSrc, 0);
        EXPECT_NEAR(cycle.Distance, 4.0 * side, 1e-9);
        EXPECT_EQ(cycle.Euclidean, 0.0);
        EXPECT_NEAR(cycle.RadiusMin, 5.0, 1e-9);
        EXPECT_NEAR(cycle.RadiusMax, s, 1e-9);
        const Branches::ComponentSummary summary = Branches::Summarize(f).at(0);
        EXPECT_EQ(summary.Branches, 1);
        EXPECT_EQ(summary.Junctions, 0);
        EXPECT_EQ(summary.Endpoints, 0);
        EXPECT_EQ(summary.Cycles, 1);
        ExpectLengthsAddUp(f);
    }
}

// A square ring (30..70 x 0..40, hole 40..60 x 10..30) with bars of width 10 to the left, the
// right and the top, 71 rows high, pruned at 5: the corner hairs go, the bars stay. Left: three
// junctions where a bar meets the ring, at distance 6.25 from the bar's corners and from the
// hole (x = 33.75 for the left bar), three end branches of length 28.75 to the bars' ends, and
// the cycle in three pieces. Each piece passes arcs of the parabolas with focus 5 from their
// vertex: at a junction, a quarter arc to |y| = 5 (U = 1/2); around a corner of the hole, two
// arcs to the diagonal (U = sqrt 2 - 1).
TEST(BranchTableTest, LoopWithThreeEndBranches) {
    TPolFigure f;
    AddPolygon(f,
               {{30, 0},
                {70, 0},
                {70, 15},
                {100, 15},
                {100, 25},
                {70, 25},
                {70, 40},
                {55, 40},
                {55, 70},
                {45, 70},
                {45, 40},
                {30, 40},
                {30, 25},
                {0, 25},
                {0, 15},
                {30, 15}},
               false);
    AddPolygon(f, {{40, 10}, {60, 10}, {60, 30}, {40, 30}}, true);
    Skeletonize(f, 71, 5.0);
    const double toJunction = ParabolaArc(0.5);
    const double aroundCorner = 2.0 * ParabolaArc(kRoot2 - 1.0);
    // Row of y: 70 - y.
    const double left[2] = {50, 33.75};
    const double right[2] = {50, 66.25};
    const double top[2] = {33.75, 50};
    const double bar = 28.75;
    // Junction to the square's centre of the bar's end: 3.75 from radius 6.25 to 5, then 25
    // at radius 5.
    const double barMean = (3.75 * (6.25 + 5.0) / 2.0 + 25.0 * 5.0) / bar;
    const double diagonal = 16.25 * kRoot2;
    const BranchType je = BranchType::JunctionToEndpoint;
    const BranchType jj = BranchType::JunctionToJunction;
    ExpectRows(Branches::BranchTable(f),
               {
                   {je, {left[0], left[1]}, {50, 5}, bar, bar, 6.25, 5, 5, 6.25, barMean},
                   {je, {right[0], right[1]}, {50, 95}, bar, bar, 6.25, 5, 5, 6.25, barMean},
                   {je, {top[0], top[1]}, {5, 50}, bar, bar, 6.25, 5, 5, 6.25, barMean},
                   {jj,
                    {left[0], left[1]},
                    {top[0], top[1]},
                    2 * toJunction + aroundCorner + 10,
                    diagonal,
                    6.25,
                    6.25,
                    5,
                    6.25,
                    -1},
                   {jj,
                    {top[0], top[1]},
                    {right[0], right[1]},
                    2 * toJunction + aroundCorner + 10,
                    diagonal,
                    6.25,
                    6.25,
                    5,
                    6.25,
                    -1},
                   {jj,
                    {left[0], left[1]},
                    {right[0], right[1]},
                    2 * toJunction + 2 * aroundCorner + 30,
                    32.5,
                    6.25,
                    6.25,
                    5,
                    6.25,
                    -1},
               });
    const Branches::ComponentSummary summary = Branches::Summarize(f).at(0);
    EXPECT_EQ(summary.Branches, 6);
    EXPECT_EQ(summary.Junctions, 3);
    EXPECT_EQ(summary.Endpoints, 3);
    EXPECT_EQ(summary.Cycles, 1);
    ExpectLengthsAddUp(f);
}

// Traced pictures of every kind: each bone in exactly one branch, lengths adding up; ends of
// degree other than 2 except for cycles.
TEST(BranchTableTest, GeneratedPicturesAddUp) {
    for (TestPictures::Kind kind : TestPictures::kAllKinds) {
        for (bool external : {false, true}) {
            SCOPED_TRACE(std::string(TestPictures::KindName(kind)) + (external ? " external" : ""));
            const TestPictures::Raster raster =
                TestPictures::Generate(kind, 60, 50, TestPictures::kDefaultSeed);
            Pipeline::Settings settings;
            settings.External = external;
            const Pipeline::Result run =
                Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
            ASSERT_NE(run.Figure, nullptr);
            ExpectLengthsAddUp(*run.Figure, 1000);
            int bones = 0;
            for (const TConnected* c = FirstOf<TConnected>(&run.Figure->Components); c != nullptr;
                 c = SucOf<TConnected>(c)) {
                bones += c->Bones.Cardinal();
            }
            int branches = 0;
            for (const Branch& b : Branches::BranchTable(*run.Figure)) {
                ++branches;
                EXPECT_EQ(b.External, external);
                EXPECT_GE(b.Distance, b.Euclidean - 1e-9);
                EXPECT_LE(b.RadiusMin, b.RadiusMean + 1e-9);
                EXPECT_GE(b.RadiusMax, b.RadiusMean - 1e-9);
            }
            EXPECT_LE(branches, bones);
        }
    }
}

TEST(BranchCsvTest, HeaderThenOneLinePerBranchReadingBackExactly) {
    Branch b;
    b.SkeletonId = 2;
    b.NodeSrc = 7;
    b.NodeDst = 9;
    b.Distance = 0.1;
    b.Type = BranchType::JunctionToEndpoint;
    b.SrcRow = 3;
    b.SrcColumn = 4.5;
    b.DstRow = -1;
    b.DstColumn = 1.0 / 3.0;
    b.Euclidean = std::sqrt(2.0);
    b.RadiusSrc = 1;
    b.RadiusDst = 0;
    b.RadiusMin = 0;
    b.RadiusMax = 1;
    b.RadiusMean = 0.5;
    b.External = true;
    const std::string csv = Branches::ToCsv({b});
    EXPECT_EQ(csv,
              "skeleton-id,node-id-src,node-id-dst,branch-distance,branch-type,coord-src-0,"
              "coord-src-1,coord-dst-0,coord-dst-1,euclidean-distance,radius-src,radius-dst,"
              "radius-min,radius-max,radius-mean,external\n"
              "2,7,9,0.1,1,3,4.5,-1,0.3333333333333333,1.4142135623730951,1,0,0,1,0.5,1\n");
    std::ostringstream out;
    Branches::WriteCsv(out, {});
    EXPECT_EQ(out.str(), csv.substr(0, csv.find('\n') + 1));
    EXPECT_EQ(Branches::Columns().size(), 16u);
}

}  // namespace
