// The polygonal figure: tracing into contours, grouping into components, inversion inside a
// frame, and the grouping of holes that the adjacency sweep left without an outer contour.

#include "skeleton/pol_figure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "adjacency/span_tree.h"
#include "figure/messages.h"
#include "support/invariants.h"
#include "support/pictures.h"

namespace {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TConnected;
using StructureTD::Point;
using StructureTD::TContour;
using TestPictures::Raster;

// Exercises TPolFigure on ASCII rasters and on rectangles added by hand, comparing contours and
// components by pointer, order and count. Rasters go through Traced, whose constructor traces and
// groups them, while small list walkers turn the figure's linked lists into vectors that can be
// indexed. Hand-built figures skip tracing, so they call PrepareSites, set SitesBuilt and then
// call GroupComponents themselves. After Invert or ClearComponents the components are gone, and
// GroupComponents has to run again, after BuildSpanTree where the sweep's links are wanted.
// StructureSkel::ComponentCount is shared by all figures, so tests compare it only with a value
// read just before.
constexpr double kDefaultHoleThreshold = 20.0;

// Keeps list order, which several tests assert. The pointers still refer to the figure's own
// contours, so the vector must not outlive them, and it does not follow later reordering: call it
// again after Invert or GroupComponents.
std::vector<const TContour*> ContoursOf(const TPolFigure& f) {
    std::vector<const TContour*> out;
    for (const TContour* c = FirstOf<TContour>(&f.Contours); c != nullptr; c = SucOf<TContour>(c)) {
        out.push_back(c);
    }
    return out;
}

std::vector<const TConnected*> ComponentsOf(const TPolFigure& f) {
    std::vector<const TConnected*> out;
    for (const TConnected* c = FirstOf<TConnected>(&f.Components); c != nullptr;
         c = SucOf<TConnected>(c)) {
        out.push_back(c);
    }
    return out;
}

// Copies the coordinates, so the result stays valid when the contour's point list is later
// reversed.
std::vector<std::pair<double, double>> PointsOf(const TContour* c) {
    std::vector<std::pair<double, double>> out;
    for (const Point* p = FirstOf<Point>(&c->Points); p != nullptr; p = SucOf<Point>(p)) {
        out.emplace_back(p->X, p->Y);
    }
    return out;
}

// Traces a raster with messages captured; the test fails on any message.
struct Traced {
    // The figure takes height before width, whereas Raster's own constructor takes width first.
    // The handler's lambda holds this, so the object has to stay where it was built.
    explicit Traced(const Raster& r, double holeThreshold = kDefaultHoleThreshold)
        : capture([this](MessageKind, const std::string& text) { messages.push_back(text); }),
          figure(r.Data(), r.Height, r.Width, holeThreshold) {}
    // The body runs before the members are destroyed, so it judges what arrived during
    // construction and the test, not what the figure's own destruction might report. The streamed
    // front() is evaluated only when the expectation fails, that is, when there is a first
    // message.
    ~Traced() { EXPECT_TRUE(messages.empty()) << messages.front(); }
    // Declaration order matters here: messages must exist before the handler that appends to it,
    // and the handler must be installed before the figure is traced, or messages from tracing
    // would be missed. Destruction runs the other way round, so the handler never outlives its
    // vector.
    std::vector<std::string> messages;
    ScopedMessageHandler capture;
    TPolFigure figure;
};

// clang-format off
const Raster kDisc = {
    "............",
    "....####....",
    "..########..",
    "..########..",
    ".##########.",
    ".##########.",
    ".##########.",
    "..########..",
    "..########..",
    "....####....",
    "............",
};
// clang-format on

// clang-format off
const Raster kRing = {
    "..............",
    "....######....",
    "..##########..",
    "..##########..",
    ".####....####.",
    ".###......###.",
    ".###......###.",
    ".###......###.",
    ".###......###.",
    ".####....####.",
    "..##########..",
    "..##########..",
    "....######....",
    "..............",
};
// clang-format on

TEST(TPolFigureTest, EmptyConstructorHasNothing) {
    TPolFigure f;
    EXPECT_TRUE(f.Contours.Empty());
    EXPECT_TRUE(f.Components.Empty());
    EXPECT_FALSE(f.HasSkeleton);
    EXPECT_FALSE(f.SitesBuilt);
    EXPECT_EQ(f.Matrix, nullptr);
    EXPECT_EQ(f.Outlines + f.PolygonVertices + f.ConnectedComponents + f.SkeletonNodes +
                  f.SkeletonEdges + f.BitmapHeight + f.BitmapWidth,
              0);
    EXPECT_EQ(f.TotalTime, 0u);
}

TEST(TPolFigureTest, OneDiscGivesOneComponentWithoutHoles) {
    Traced t(kDisc);
    const TPolFigure& f = t.figure;
    EXPECT_EQ(f.Outlines, 1);
    EXPECT_EQ(f.ConnectedComponents, 1);
    // An ASSERT, because the lines below index element 0 and would read past the end of an empty
    // vector.
    ASSERT_EQ(ComponentsOf(f).size(), 1u);
    EXPECT_TRUE(ComponentsOf(f)[0]->Holes.empty());
    EXPECT_EQ(ComponentsOf(f)[0]->Outer, ContoursOf(f)[0]);
    EXPECT_EQ(f.PolygonVertices, ContoursOf(f)[0]->Points.Cardinal());
    // The picture is 12 columns by 11 rows; the unequal sides make a swap of width and height show
    // up.
    EXPECT_EQ(f.BitmapWidth, 12);
    EXPECT_EQ(f.BitmapHeight, 11);
    EXPECT_TRUE(f.SitesBuilt);
    EXPECT_EQ(f.Matrix, nullptr);
    EXPECT_FALSE(f.HasSkeleton);
    // Construction stops before the skeleton, so these two times are still zero and the total is
    // just tracing plus span tree.
    EXPECT_EQ(f.SkeletonTime + f.PruningTime, 0u);
    EXPECT_EQ(f.TotalTime, f.TracingTime + f.SpanTreeTime);
    EXPECT_EQ(SkeletonInvariants::CheckGrouping(f), "");
}

TEST(TPolFigureTest, RingGivesOneComponentWithItsHole) {
    Traced t(kRing);
    const TPolFigure& f = t.figure;
    EXPECT_EQ(f.Outlines, 2);
    EXPECT_EQ(f.ConnectedComponents, 1);
    const auto contours = ContoursOf(f);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_FALSE(contours[0]->Hole);
    EXPECT_TRUE(contours[1]->Hole);
    const auto components = ComponentsOf(f);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0]->Outer, contours[0]);
    ASSERT_EQ(components[0]->Holes.size(), 1u);
    EXPECT_EQ(components[0]->Holes[0], contours[1]);
    // Adjacent leads from a hole to the outer contour that owns it; grouping relies on this link
    // to place the hole.
    EXPECT_EQ(contours[1]->Adjacent, contours[0]);
    // Outer counter-clockwise, hole clockwise.
    EXPECT_TRUE(contours[0]->IsCounterClockwise());
    EXPECT_FALSE(contours[1]->IsCounterClockwise());
    EXPECT_EQ(f.PolygonVertices, contours[0]->Points.Cardinal() + contours[1]->Points.Cardinal());
    EXPECT_EQ(SkeletonInvariants::CheckHoleAdjacency(f), "");
}

TEST(TPolFigureTest, TwoDiscsComeInTheOrderTheScanMeetsThem) {
    // The right disc starts higher, so it comes first although it lies further right.
    // clang-format off
    const Raster r = {
        "...............#######",
        "..............########",
        "..............########",
        ".######.......########",
        ".#######......########",
        ".#######......########",
        ".#######.......######.",
        ".#######..............",
        ".#######..............",
        "..#####...............",
    };
    // clang-format on
    Traced t(r);
    const auto components = ComponentsOf(t.figure);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(t.figure.ConnectedComponents, 2);
    // The right disc covers columns 14 to 21 and the left one columns 1 to 7, so the X of a first
    // vertex is enough to tell which disc a component came from.
    EXPECT_GE(FirstOf<Point>(&components[0]->Outer->Points)->X, 14.0);
    EXPECT_LE(FirstOf<Point>(&components[1]->Outer->Points)->X, 1.0);
}

TEST(TPolFigureTest, FigureInsideAHoleIsAComponentOfItsOwn) {
    // clang-format off
    const Raster r = {
        "................",
        ".##############.",
        ".##############.",
        ".##..........##.",
        ".##..........##.",
        ".##...####...##.",
        ".##...####...##.",
        ".##...####...##.",
        ".##...####...##.",
        ".##..........##.",
        ".##..........##.",
        ".##############.",
        ".##############.",
        "................",
    };
    // clang-format on
    Traced t(r, 0.0);
    // Three outlines are expected: the outside of the band, its inner edge, and the 4 by 4 block
    // in the middle. Threshold 0 keeps that small block from being filtered out by size.
    const TPolFigure& f = t.figure;
    EXPECT_EQ(f.Outlines, 3);
    const auto components = ComponentsOf(f);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(f.ConnectedComponents, 2);
    ASSERT_EQ(components[0]->Holes.size(), 1u);
    EXPECT_TRUE(components[0]->Holes[0]->Hole);
    EXPECT_TRUE(components[1]->Holes.empty());
    EXPECT_FALSE(components[1]->Outer->Hole);
    // Contours: the two outer contours, then the hole.
    const auto contours = ContoursOf(f);
    ASSERT_EQ(contours.size(), 3u);
    EXPECT_EQ(contours[0], components[0]->Outer);
    EXPECT_EQ(contours[1], components[1]->Outer);
    EXPECT_EQ(contours[2], components[0]->Holes[0]);
    EXPECT_EQ(SkeletonInvariants::CheckGrouping(f), "");
    EXPECT_EQ(SkeletonInvariants::CheckHoleAdjacency(f), "");
}

TEST(TPolFigureTest, PathsOfFewerThanThreePointsAreDroppedUncounted) {
    // A two-pixel bar traces to a path of two vertices; with threshold 0 it is kept by the
    // tracing and dropped by the figure.
    // clang-format off
    const Raster r = {
        "......",
        ".##...",
        "......",
        "......",
    };
    // clang-format on
    Traced t(r, 0.0);
    EXPECT_TRUE(t.figure.Contours.Empty());
    // The drop must also be silent, since Traced fails the test on any message.
    EXPECT_EQ(t.figure.Outlines, 0);
    EXPECT_EQ(t.figure.PolygonVertices, 0);
    EXPECT_EQ(t.figure.ConnectedComponents, 0);
}

TEST(TPolFigureTest, RasterWithoutFigurePixelsGivesAnEmptyFigure) {
    Traced t(Raster(9, 7));
    EXPECT_TRUE(t.figure.Contours.Empty());
    EXPECT_TRUE(t.figure.Components.Empty());
    EXPECT_EQ(t.figure.Outlines + t.figure.PolygonVertices + t.figure.ConnectedComponents, 0);
    // The dimensions are recorded even though nothing was traced.
    EXPECT_EQ(t.figure.BitmapWidth, 9);
    EXPECT_EQ(t.figure.BitmapHeight, 7);
}

TEST(TPolFigureTest, EmptyRasterGivesAnEmptyFigure) {
    const Raster empty(0, 0);
    TPolFigure f(empty.Data(), 0, 0, kDefaultHoleThreshold);
    EXPECT_TRUE(f.Contours.Empty());
    EXPECT_EQ(f.BitmapWidth + f.BitmapHeight + f.Outlines, 0);
    // With no contours to work on, the call must return normally and leave HasSkeleton false.
    f.ComputeSkeleton();
    EXPECT_FALSE(f.HasSkeleton);
}

TEST(TPolFigureTest, InvertFlipsEveryContourAndAddsTheFrameLast) {
    Traced t(kRing);
    TPolFigure& f = t.figure;
    struct Before {
        bool hole;
        std::vector<std::pair<double, double>> points;
    };
    std::vector<Before> before;
    // Starting values far outside a 14 by 14 picture, so the first vertex replaces all of them.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const TContour* c : ContoursOf(f)) {
        // Saved by value before the inversion, because Invert reverses the point lists in place.
        before.push_back({c->Hole, PointsOf(c)});
        for (auto [x, y] : PointsOf(c)) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // Other live figures may count here too, so only the difference is checked: the ring has one
    // component, and Invert must release it.
    const std::int32_t components = StructureSkel::ComponentCount;
    f.Invert();
    EXPECT_TRUE(f.Components.Empty());
    EXPECT_EQ(StructureSkel::ComponentCount, components - 1);
    EXPECT_TRUE(f.SitesBuilt);

    const auto contours = ContoursOf(f);
    ASSERT_EQ(contours.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(contours[i]->Hole, !before[i].hole);
        EXPECT_EQ(contours[i]->Adjacent, nullptr);
        EXPECT_EQ(contours[i]->AdjacentSite, nullptr);
        EXPECT_FALSE(contours[i]->Frame);
        // p0 p1 .. pn-1 became p0 pn-1 .. p1.
        auto reversed = before[i].points;
        // Starting at begin() + 1 leaves the first vertex in place: p0 p1 p2 p3 turns into p0 p3
        // p2 p1. The final check of this test finds a contour again by that unchanged vertex.
        std::reverse(reversed.begin() + 1, reversed.end());
        EXPECT_EQ(PointsOf(contours[i]), reversed);
    }
    const TContour* frame = contours.back();
    EXPECT_TRUE(frame->Frame);
    EXPECT_FALSE(frame->Hole);
    EXPECT_TRUE(frame->IsCounterClockwise());
    // The bounding box of all the old vertices, widened by 100 on each side and listed
    // counter-clockwise from the corner with the smallest coordinates. A box from 1 to 13 would
    // give a frame from -99 to 113.
    const std::vector<std::pair<double, double>> corners = {{minX - 100, minY - 100},
                                                            {maxX + 100, minY - 100},
                                                            {maxX + 100, maxY + 100},
                                                            {minX - 100, maxY + 100}};
    EXPECT_EQ(PointsOf(frame), corners);
    // Twice the number of corners. The count is already set here, with no call to PrepareSites
    // after Invert.
    EXPECT_EQ(frame->ElementCount, 8);
    // The list now holds three contours, but the frame is not counted as an outline.
    // ConnectedComponents likewise keeps its old value although Components is empty until the
    // regrouping below.
    EXPECT_EQ(f.Outlines, 2);
    EXPECT_EQ(f.ConnectedComponents, 1);

    // Invert reset every Adjacent link, so the sweep has to run first to supply new ones;
    // GroupComponents then builds the components from them.
    SpanTree::BuildSpanTree(&f);
    f.GroupComponents();
    // The frame with the former outer contour as its hole; the former hole is now a figure.
    const auto regrouped = ComponentsOf(f);
    ASSERT_EQ(regrouped.size(), 2u);
    EXPECT_EQ(SkeletonInvariants::CheckGrouping(f), "");
    EXPECT_EQ(SkeletonInvariants::CheckHoleAdjacency(f), "");
    // The order of the two components is not assumed. If neither has the frame as its outer
    // contour, the ASSERT below stops the test.
    const TConnected* framed = regrouped[0]->Outer == frame ? regrouped[0] : regrouped[1];
    ASSERT_EQ(framed->Outer, frame);
    ASSERT_EQ(framed->Holes.size(), 1u);
    EXPECT_EQ(PointsOf(framed->Holes[0]).front(), before[0].points.front());
}

// Without vertices there is no bounding box to put a frame around, so the contour list must stay
// empty.
TEST(TPolFigureTest, InvertOfAnEmptyFigureAddsNoFrame) {
    TPolFigure f;
    f.Invert();
    EXPECT_TRUE(f.Contours.Empty());
    EXPECT_TRUE(f.Components.Empty());
}

// ---- Holes without an outer contour from the sweep ----

TContour* AddRectangle(TPolFigure& f, double x0, double y0, double x1, double y1, bool hole) {
    TContour* c = f.NewContour();
    c->Hole = hole;
    c->AddPoint(x0, y0);
    c->AddPoint(x1, y0);
    c->AddPoint(x1, y1);
    c->AddPoint(x0, y1);
    c->StartAtLowest();
    // Outer contours must run counter-clockwise and holes clockwise, so equal flags mean the wrong
    // direction. The corners above are added counter-clockwise: for an outer contour the test is
    // true == false and nothing happens, for a hole it is true == true and the points are
    // reversed.
    if (c->IsCounterClockwise() == c->Hole) c->Reverse();
    return c;
}

TEST(GroupComponentsTest, HoleWithoutAdjacentJoinsTheInnermostOuterContourAroundIt) {
    TPolFigure f;
    // Four squares, each 10 further in than the one before. The hole hb lies inside both a and b,
    // so picking any enclosing contour is not enough: the innermost, b, is required. The hole ha
    // lies outside b and can only join a.
    TContour* a = AddRectangle(f, 0, 0, 100, 100, false);
    TContour* ha = AddRectangle(f, 10, 10, 90, 90, true);
    TContour* b = AddRectangle(f, 20, 20, 80, 80, false);
    TContour* hb = AddRectangle(f, 30, 30, 70, 70, true);
    // No tracing constructor ran, so the sites are prepared and flagged by hand. BuildSpanTree is
    // left out on purpose of the case: the holes reach GroupComponents with no Adjacent link and
    // must be placed by their geometry.
    f.PrepareSites();
    f.SitesBuilt = true;
    f.GroupComponents();
    EXPECT_EQ(ha->Adjacent, a);
    EXPECT_EQ(hb->Adjacent, b);
    const auto components = ComponentsOf(f);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0]->Outer, a);
    EXPECT_EQ(components[0]->Holes, std::vector<TContour*>{ha});
    EXPECT_EQ(components[1]->Outer, b);
    EXPECT_EQ(components[1]->Holes, std::vector<TContour*>{hb});
    // Created as a, ha, b, hb; grouping moves the outer contours to the front and puts the holes
    // after them in component order.
    EXPECT_EQ(ContoursOf(f), (std::vector<const TContour*>{a, b, ha, hb}));
    EXPECT_EQ(SkeletonInvariants::CheckGrouping(f), "");
    EXPECT_EQ(SkeletonInvariants::CheckHoleAdjacency(f), "");
}

TEST(GroupComponentsTest, HoleOutsideEveryOuterContourJoinsNoComponentAndIsNotTriangulated) {
    TPolFigure f;
    TContour* outer = AddRectangle(f, 0, 0, 30, 30, false);
    // Spans x from 50 to 60, wholly to the right of the outer square that ends at 30. It is added
    // before the real hole, so finding it last shows that grouping moved it.
    TContour* stray = AddRectangle(f, 50, 0, 60, 10, true);
    TContour* hole = AddRectangle(f, 10, 10, 20, 20, true);
    f.PrepareSites();
    f.SitesBuilt = true;
    f.GroupComponents();
    EXPECT_EQ(stray->Adjacent, nullptr);
    EXPECT_EQ(hole->Adjacent, outer);
    // The stray hole goes to the very end, after the holes of the components.
    EXPECT_EQ(ContoursOf(f), (std::vector<const TContour*>{outer, hole, stray}));
    const auto components = ComponentsOf(f);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0]->Holes, std::vector<TContour*>{hole});

    f.ComputeSkeleton();
    EXPECT_TRUE(f.HasSkeleton);
    // Map stays null because the stray belongs to no component; the skeleton must still be
    // computed for the rest of the figure.
    EXPECT_EQ(stray->Map, nullptr);
    EXPECT_EQ(ContoursOf(f), (std::vector<const TContour*>{outer, hole, stray}));
    // 30 x 30 square with a 10 x 10 hole: 16 nodes, 16 bones around the hole.
    EXPECT_EQ(f.SkeletonNodes, 16);
    // The nodes are the 4 outer corners, 4 branch points on the diagonals, and 8 points where a
    // bone passes from facing a hole corner to facing a hole side. The bones are 4 from the outer
    // corners, 8 curved ones around the hole corners and 4 straight ones along the walls. One
    // connected graph with a single cycle has as many edges as nodes.
    EXPECT_EQ(f.SkeletonEdges, 16);
    SkeletonInvariants::Options options;
    for (const TConnected* c : ComponentsOf(f)) {
        EXPECT_EQ(SkeletonInvariants::CheckGraph(*c, true), "");
        EXPECT_EQ(SkeletonInvariants::CheckNodeCount(*c), "");
        // The tolerance scales with the figure's extent: 60 is its largest coordinate, giving
        // 6e-5.
        EXPECT_EQ(SkeletonInvariants::CheckDiscs(*c, 1e-6 * 60), "");
    }
}

TEST(GroupComponentsTest, ClearedAdjacentGivesTheSameSkeletonAsTheSweep) {
    std::vector<int> counts;
    // The first pass keeps the links found by the sweep; the second wipes them, so that grouping
    // has to find the ring's outer contour by geometry. Both must lead to the same number of
    // nodes.
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        Traced t(kRing);
        TPolFigure& f = t.figure;
        if (clear) {
            // The old components go first, so that the second GroupComponents starts from contours
            // alone. The sites built by the constructor are kept and need no new preparation.
            f.ClearComponents();
            for (const TContour* c : ContoursOf(f)) {
                // ContoursOf hands out const pointers, but the contours belong to a non-const
                // figure, so writing through the cast is well defined.
                const_cast<TContour*>(c)->Adjacent = nullptr;
                const_cast<TContour*>(c)->AdjacentSite = nullptr;
            }
            f.GroupComponents();
        }
        f.ComputeSkeleton();
        EXPECT_EQ(SkeletonInvariants::CheckSkeleton(f), "");
        counts.push_back(f.SkeletonNodes);
    }
    EXPECT_EQ(counts[0], counts[1]);
}

TEST(GroupComponentsTest, ClearComponentsKeepsTheContours) {
    Traced t(kRing);
    const std::int32_t components = StructureSkel::ComponentCount;
    t.figure.ClearComponents();
    EXPECT_TRUE(t.figure.Components.Empty());
    EXPECT_EQ(StructureSkel::ComponentCount, components - 1);
    // Both the outer contour and the hole survive, which is what lets the sweep and grouping below
    // rebuild the component without tracing again.
    EXPECT_EQ(ContoursOf(t.figure).size(), 2u);
    SpanTree::BuildSpanTree(&t.figure);
    t.figure.GroupComponents();
    EXPECT_EQ(ComponentsOf(t.figure).size(), 1u);
    EXPECT_EQ(SkeletonInvariants::CheckGrouping(t.figure), "");
}

}  // namespace
