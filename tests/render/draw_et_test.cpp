// Drawing of outlines, circles and bones onto a canvas that records every call.

#include "render/draw_et.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adjacency/span_tree.h"
#include "figure/messages.h"
#include "support/pictures.h"

namespace {

using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;

// Every call as one line of text, so a failure shows the whole drawing.
class RecordingCanvas : public Canvas {
  public:
    // Red, green and blue arrive as 8-bit integers, and std::to_string promotes them to int, so
    // they print as digits. The pen constants below rely on this exact format.
    void SetPenColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override {
        Add("pen " + std::to_string(red) + " " + std::to_string(green) + " " +
            std::to_string(blue));
    }
    void ClearBrush() override { Add("brush clear"); }
    void MoveTo(std::int32_t x, std::int32_t y) override { Add("move", {x, y}); }
    void LineTo(std::int32_t x, std::int32_t y) override { Add("line", {x, y}); }
    void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override {
        Add("ellipse", {x1, y1, x2, y2});
    }
    // The four points are flattened in call order: start, first inner point, second inner point,
    // end. An expected "bezier" line therefore carries eight numbers.
    void PolyBezier(const std::array<CanvasPoint, 4>& p) override {
        Add("bezier", {p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y, p[3].X, p[3].Y});
    }

    // The calls whose text starts with the word.
    std::vector<std::string> Only(const std::string& word) const {
        std::vector<std::string> result;
        for (const auto& op : Ops) {
            // rfind with position 0 can only match at the very start, so this is a prefix test and
            // does not search the rest of the text. Matches keep their drawing order.
            if (op.rfind(word, 0) == 0) {
                result.push_back(op);
            }
        }
        return result;
    }

    // Public so that a test can compare the whole sequence, or clear it between two paints on the
    // same canvas.
    std::vector<std::string> Ops;

  private:
    // Arguments are appended with one space before each, so Add("move", {10, 79}) stores "move 10
    // 79". Expected strings must match that spacing exactly.
    void Add(std::string text, std::initializer_list<std::int32_t> args = {}) {
        for (const std::int32_t a : args) {
            text += ' ';
            text += std::to_string(a);
        }
        Ops.push_back(std::move(text));
    }
};

// One pen per layer: lime for outlines, gray for circles, red for bones. The text must equal what
// SetPenColor records, because the tests compare it as a string.
const std::string kLime = "pen 0 255 0";
const std::string kGray = "pen 128 128 128";
const std::string kRed = "pen 255 0 0";

// Builds figures by hand: contours, components, nodes with discs and bones.
class FigureBuilder {
  public:
    // Points are kept in the order given, which fixes the order of the expected line calls.
    // Setting frame marks the contour as one that the painter must skip.
    TContour* Contour(std::initializer_list<std::pair<double, double>> points, bool frame = false) {
        TContour* c = Figure.NewContour();
        for (const auto& [x, y] : points) {
            c->AddPoint(x, y);
        }
        c->Frame = frame;
        return c;
    }
    // The component is linked into the figure's own list, which is how painting the figure reaches
    // its nodes and bones. The outer contour must come from the same builder.
    TConnected* Component(TContour* outer) {
        auto* component = new TConnected();
        component->Outer = outer;
        component->Into(&Figure.Components);
        return component;
    }
    static TNode* Node(TConnected* component, double x, double y, double r) {
        auto* node = new TNode();
        node->SetDisc(TDisc(x, y, r));
        node->Into(&component->Nodes);
        return node;
    }
    // A null control leaves the bone without a control point, so it is drawn straight at any
    // length. The bone goes into the component's list and is also registered with both end nodes,
    // so both nodes must exist first.
    static TBone* Bone(TConnected* component, TNode* a, TNode* b, const Point* control) {
        auto* bone = new TBone();
        bone->Node1 = a;
        bone->Node2 = b;
        if (control != nullptr) {
            bone->SetControl(control->X, control->Y);
        }
        bone->Into(&component->Bones);
        a->AddBone(bone);
        b->AddBone(bone);
        return bone;
    }

    TPolFigure Figure;
};

// Uses whatever view the current thread stored last, so call it only after SetView or a paint has
// set the scales and shifts that the test means to check.
std::pair<std::int32_t, std::int32_t> Mapped(double x, double y) {
    std::int32_t column = 0;
    std::int32_t row = 0;
    DrawEt::MapPoint(x, y, column, row);
    return {column, row};
}

TEST(DrawEtNearest, HalvesGoToTheEvenNeighbour) {
    // Only exact halves go to the even neighbour: 2.5 gives 2, while 2.5000001 gives 3. Values
    // beyond the 32-bit range stop at its limits, and NaN gives 0, so a wild coordinate still
    // yields a defined integer.
    const struct {
        double Value;
        std::int32_t Expected;
    } cases[] = {{0.5, 0},
                 {1.5, 2},
                 {2.5, 2},
                 {3.5, 4},
                 {-0.5, 0},
                 {-1.5, -2},
                 {-2.5, -2},
                 {0.49, 0},
                 {0.75, 1},
                 {-0.75, -1},
                 {7.0, 7},
                 {2.5000001, 3},
                 {1e20, std::numeric_limits<std::int32_t>::max()},
                 {-1e20, std::numeric_limits<std::int32_t>::min()},
                 {std::nan(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(DrawEt::Nearest(c.Value), c.Expected);
    }
}

struct MappingCase {
    const char* Name;
    // Height comes before width in both pairs, the same order SetView takes. Swapping them would
    // go unnoticed in the square cases and show up only in the unequal one.
    std::int32_t SourceHeight, SourceWidth, TargetHeight, TargetWidth;
    // Expected shifts, each Nearest(scale / 2 + 0.5) for its own axis. At scale 1 that is
    // Nearest(1.0) = 1, and at scale 2 it is Nearest(1.5) = 2.
    std::int32_t ShiftX, ShiftY;
    // Figure point and the canvas point it maps to.
    std::vector<std::pair<std::pair<double, double>, std::pair<std::int32_t, std::int32_t>>> Points;
};

class DrawEtMapping : public ::testing::TestWithParam<MappingCase> {};

// Checks the stored view first and the mapping built on it second, so a wrong shift is reported on
// its own as well as through the points it moves.
TEST_P(DrawEtMapping, ShiftsAndPoints) {
    const MappingCase& c = GetParam();
    RecordingCanvas canvas;
    DrawEt::SetView(&canvas, c.SourceHeight, c.SourceWidth, c.TargetHeight, c.TargetWidth);
    EXPECT_EQ(DrawEt::TargetCanvas, &canvas);
    EXPECT_EQ(DrawEt::ShiftX, c.ShiftX);
    EXPECT_EQ(DrawEt::ShiftY, c.ShiftY);
    for (const auto& [in, out] : c.Points) {
        SCOPED_TRACE(std::to_string(in.first) + ", " + std::to_string(in.second));
        EXPECT_EQ(Mapped(in.first, in.second), out);
    }
    // The top picture row lands on canvas row ShiftY - 1.
    EXPECT_EQ(Mapped(0.0, c.SourceHeight - 1.0).second, c.ShiftY - 1);
    // Storing a view and mapping points must not touch the canvas; drawing starts only with a
    // paint.
    EXPECT_TRUE(canvas.Ops.empty());
}

// Expected points follow column = x * scaleX + ShiftX - 1 and row = (height - 1 - y) * scaleY +
// ShiftY - 1, rounded. In the unequal case, (10, 49) gives 10 * 3 + 1 = 31 and 0 * 2 + 1 = 1. The
// row is flipped because figure y grows upwards and canvas rows grow downwards.
INSTANTIATE_TEST_SUITE_P(
    Zooms, DrawEtMapping,
    ::testing::Values(
        // (x, y) -> (x, 99 - y)
        MappingCase{"Zoom1",
                    100,
                    100,
                    100,
                    100,
                    1,
                    1,
                    {{{0, 0}, {0, 99}},
                     {{37, 12}, {37, 87}},
                     {{99, 99}, {99, 0}},
                     {{10.4, 20.6}, {10, 78}}}},
        // (x, y) -> (2x + 1, 2 (99 - y) + 1)
        MappingCase{"Zoom2",
                    100,
                    100,
                    200,
                    200,
                    2,
                    2,
                    {{{0, 0}, {1, 199}}, {{37, 12}, {75, 175}}, {{99, 99}, {199, 1}}}},
        // the shift is Nearest(2.5) = 2: (x, y) -> (4x + 1, 4 (99 - y) + 1)
        MappingCase{"Zoom4",
                    100,
                    100,
                    400,
                    400,
                    2,
                    2,
                    {{{0, 0}, {1, 397}}, {{37, 12}, {149, 349}}, {{99, 99}, {397, 1}}}},
        // the shift is Nearest(0.75) = 1; halves of the scaled values go to even
        MappingCase{"ZoomHalf",
                    100,
                    100,
                    50,
                    50,
                    1,
                    1,
                    {{{1, 0}, {0, 50}}, {{3, 98}, {2, 0}}, {{5, 94}, {2, 2}}, {{7, 0}, {4, 50}}}},
        // unequal scales: width x3 (shift Nearest(2.0) = 2), height x2 (shift Nearest(1.5) = 2)
        MappingCase{"Unequal", 50, 100, 100, 300, 2, 2, {{{0, 0}, {1, 99}}, {{10, 49}, {31, 1}}}}),
    [](const ::testing::TestParamInfo<MappingCase>& p) { return p.param.Name; });

class DrawEtTest : public ::testing::Test {
  protected:
    // The view outlives a test, while each test's canvas dies with it, so the stored pointer is
    // dropped here. A zero source size leaves the shifts as they were, so a test that depends on
    // them must set a real view itself.
    void SetUp() override { DrawEt::SetView(nullptr, 0, 0, 0, 0); }

    // All three layers on.
    static constexpr DrawEt::ViewSwitches kAll{true, true, true};

    // The default sizes give scale 1 on both axes, so a figure point (x, y) lands on (x, 99 - y).
    // Most expected strings below can be worked out from that alone.
    void Paint(const TPolFigure* figure, const DrawEt::ViewSwitches& view,
               std::int32_t height = 100, std::int32_t width = 100, std::int32_t targetHeight = 100,
               std::int32_t targetWidth = 100) {
        DrawEt::PaintFigure(canvas, figure, view, height, width, targetHeight, targetWidth);
    }

    // Declared before the handler that writes to it. Members are destroyed in reverse order, so
    // the vector is still alive for as long as the handler can be called.
    std::vector<std::string> messages;
    ScopedMessageHandler handler{
        [this](MessageKind, const std::string& text) { messages.push_back(text); }};
    RecordingCanvas canvas;
    FigureBuilder builder;
};

// The pen moves to the last point, (10, 20) at canvas (10, 79), and then draws a line to every
// point in order. The first line thus closes the outline, and n points give n lines without a
// separate closing call.
TEST_F(DrawEtTest, OutlineIsClosedFromTheLastPoint) {
    builder.Contour({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    Paint(&builder.Figure, {true, false, false});
    const std::vector<std::string> expected = {kLime,        "move 10 79", "line 10 89",
                                               "line 20 89", "line 20 79", "line 10 79"};
    EXPECT_EQ(canvas.Ops, expected);
}

// Frames are placed both before and after the ordinary contour, so skipping one must not end the
// walk over the list. The empty contour has no last point to move to and must produce no call at
// all. The pen is set once for the layer, not once per contour.
TEST_F(DrawEtTest, FrameAndEmptyContoursAreNeverDrawn) {
    builder.Contour({{-100, -100}, {200, -100}, {200, 200}, {-100, 200}}, true);
    builder.Contour({});
    builder.Contour({{1, 1}, {3, 1}, {2, 2}});
    builder.Contour({{-50, -50}, {150, -50}, {150, 150}}, true);
    Paint(&builder.Figure, {true, false, false});
    const std::vector<std::string> expected = {kLime, "move 2 97", "line 1 98", "line 3 98",
                                               "line 2 97"};
    EXPECT_EQ(canvas.Ops, expected);
}

// The corners are (x - r, y - r) and (x + r, y + r), mapped separately: (40, 40) goes to (40, 59)
// and (60, 60) to (60, 39). Because of the flipped rows, the first corner has the larger row.
TEST_F(DrawEtTest, CircleIsTheEllipseOfTheMappedDiscCorners) {
    TContour* outer = builder.Contour({{0, 0}, {90, 0}, {90, 90}});
    TConnected* component = builder.Component(outer);
    FigureBuilder::Node(component, 50, 50, 10);
    Paint(&builder.Figure, {false, false, true});
    const std::vector<std::string> expected = {kGray, "brush clear", "ellipse 40 59 60 39"};
    EXPECT_EQ(canvas.Ops, expected);

    // Unequal scales turn the circle into an ellipse: width x2, height x1.
    canvas.Ops.clear();
    // Width scale 2 gives ShiftX = Nearest(1.5) = 2, so the columns are 40 * 2 + 1 = 81 and 60 * 2
    // + 1 = 121. The rows keep scale 1 and do not change.
    Paint(&builder.Figure, {false, false, true}, 100, 100, 100, 200);
    EXPECT_EQ(canvas.Only("ellipse"), std::vector<std::string>{"ellipse 81 59 121 39"});
}

// A bone with a control point is a quadratic arc, while the canvas takes cubic ones, so the two
// inner points have to be derived. The ends are 6 pixels apart, enough for the curve to be drawn
// instead of a line.
TEST_F(DrawEtTest, CurvedBoneIsTheBezierOfItsCurvePoints) {
    TContour* outer = builder.Contour({{0, 0}, {90, 0}, {90, 90}});
    TConnected* component = builder.Component(outer);
    TNode* a = FigureBuilder::Node(component, 10, 10, 1);
    TNode* b = FigureBuilder::Node(component, 16, 10, 1);
    const Point control(13, 13);
    FigureBuilder::Bone(component, a, b, &control);
    Paint(&builder.Figure, {false, true, false});
    // Inner points two thirds of the way to the control point: (12, 12) and (14, 12).
    const std::vector<std::string> expected = {kRed, "move 10 89",
                                               "bezier 10 89 12 87 14 87 16 89"};
    EXPECT_EQ(canvas.Ops, expected);
}

struct BoneCase {
    const char* Name;
    // Factor applied to both canvas sides, leaving the 100 x 100 source as it is.
    std::int32_t Zoom;
    double X1, Y1, X2, Y2;
    bool HasControl;
    // Whether a bezier is expected. It needs both a control point and a span of at least 5 canvas
    // pixels.
    bool Curve;
};

class DrawEtBones : public DrawEtTest, public ::testing::WithParamInterface<BoneCase> {};

// The span is the column difference plus the row difference, not the straight distance. Offsets of
// 1 and 3 add up to 4 and give a line; 2 and 3 add up to 5 and give a curve, although that
// distance is only about 3.6.
TEST_P(DrawEtBones, StraightBelowFiveCanvasPixels) {
    const BoneCase& c = GetParam();
    TContour* outer = builder.Contour({{0, 0}, {90, 0}, {90, 90}});
    TConnected* component = builder.Component(outer);
    TNode* a = FigureBuilder::Node(component, c.X1, c.Y1, 1);
    TNode* b = FigureBuilder::Node(component, c.X2, c.Y2, 1);
    // Set off from the midpoint by 3 in both directions, so the control point never coincides with
    // the middle of the bone. It is passed on only in the cases that ask for one.
    const Point control((c.X1 + c.X2) / 2 + 3, (c.Y1 + c.Y2) / 2 + 3);
    FigureBuilder::Bone(component, a, b, c.HasControl ? &control : nullptr);
    Paint(&builder.Figure, {false, true, false}, 100, 100, 100 * c.Zoom, 100 * c.Zoom);

    // Mapped reads the view that Paint has just stored, so these lines must stay after it. The
    // expected ends then follow the zoom of the case.
    const auto [c1, r1] = Mapped(c.X1, c.Y1);
    const auto [c2, r2] = Mapped(c.X2, c.Y2);
    const std::string start = "move " + std::to_string(c1) + " " + std::to_string(r1);
    // Stops the test before the indexing below could run past a shorter list. One bone gives
    // exactly a pen, a move and one line or curve.
    ASSERT_EQ(canvas.Ops.size(), 3U);
    EXPECT_EQ(canvas.Ops[0], kRed);
    EXPECT_EQ(canvas.Ops[1], start);
    if (c.Curve) {
        // substr(5) drops the word "move " and keeps the start coordinates, so the curve must
        // begin where the pen was moved to.
        EXPECT_EQ(canvas.Ops[2].rfind("bezier " + start.substr(5) + " ", 0), 0U);
        const std::string end = std::to_string(c2) + " " + std::to_string(r2);
        EXPECT_NE(canvas.Ops[2].find(std::string(" ") + end), std::string::npos);
    } else {
        EXPECT_EQ(canvas.Ops[2], "line " + std::to_string(c2) + " " + std::to_string(r2));
    }
}

// The cases sit on both sides of the limit along columns, along rows and mixed. In Zoom2Pixels5, x
// = 10 and 12.5 map to columns 21 and 26, exactly 5 apart. LongWithoutControl spans 120 pixels and
// stays a line because it has no control point.
INSTANTIATE_TEST_SUITE_P(
    Spans, DrawEtBones,
    ::testing::Values(BoneCase{"Columns4", 1, 10, 10, 14, 10, true, false},
                      BoneCase{"Columns5", 1, 10, 10, 15, 10, true, true},
                      BoneCase{"Rows4", 1, 10, 10, 10, 14, true, false},
                      BoneCase{"Mixed1Plus3", 1, 10, 10, 11, 13, true, false},
                      BoneCase{"Mixed2Plus3", 1, 10, 10, 12, 13, true, true},
                      // Measured on the canvas: 2 units at zoom 2 are 4 pixels, 2.5 are 5.
                      BoneCase{"Zoom2Pixels4", 2, 10, 10, 12, 10, true, false},
                      BoneCase{"Zoom2Pixels5", 2, 10, 10, 12.5, 10, true, true},
                      BoneCase{"LongWithoutControl", 1, 10, 10, 80, 60, false, false}),
    [](const ::testing::TestParamInfo<BoneCase>& p) { return p.param.Name; });

struct LayerCase {
    const char* Name;
    DrawEt::ViewSwitches View;
    // Expected pen calls in drawing order; a layer that is switched off must not even set its pen.
    std::vector<std::string> Pens;
};

class DrawEtLayers : public DrawEtTest, public ::testing::WithParamInterface<LayerCase> {};

// The bone has no control point, so it is recorded as "line", like the outline segments. That is
// why the line count below adds up two layers.
TEST_P(DrawEtLayers, OutlinesThenCirclesThenBones) {
    const LayerCase& c = GetParam();
    TContour* outer = builder.Contour({{0, 0}, {90, 0}, {90, 90}});
    TConnected* component = builder.Component(outer);
    TNode* a = FigureBuilder::Node(component, 60, 20, 5);
    TNode* b = FigureBuilder::Node(component, 70, 40, 8);
    FigureBuilder::Bone(component, a, b, nullptr);
    Paint(&builder.Figure, c.View);

    EXPECT_EQ(canvas.Only("pen"), c.Pens);
    // Every layer drawn completely: 3 outline lines, 2 circles, 1 straight bone.
    const std::size_t lines = canvas.Only("line").size();
    // The triangle adds 3 lines because closing it costs no extra call, and the bone adds 1. With
    // all layers on, 4 lines are expected.
    EXPECT_EQ(lines, (c.View.ShowPolyline ? 3U : 0U) + (c.View.ShowSkeleton ? 1U : 0U));
    EXPECT_EQ(canvas.Only("ellipse").size(), c.View.ShowCircles ? 2U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, DrawEtLayers,
    ::testing::Values(LayerCase{"All", {true, true, true}, {kLime, kGray, kRed}},
                      LayerCase{"Default", {true, true, false}, {kLime, kRed}},
                      LayerCase{"PolylineOnly", {true, false, false}, {kLime}},
                      LayerCase{"SkeletonOnly", {false, true, false}, {kRed}},
                      LayerCase{"CirclesOnly", {false, false, true}, {kGray}},
                      LayerCase{"PolylineAndCircles", {true, false, true}, {kLime, kGray}},
                      LayerCase{"None", {false, false, false}, {}}),
    [](const ::testing::TestParamInfo<LayerCase>& p) { return p.param.Name; });

// A null figure must still leave the canvas, sizes and shifts of this call in place, so that
// points can be mapped afterwards. Scale 2 gives the shift Nearest(1.5) = 2.
TEST_F(DrawEtTest, NoFigureStoresTheViewOnly) {
    Paint(nullptr, kAll, 100, 100, 200, 200);
    EXPECT_TRUE(canvas.Ops.empty());
    EXPECT_EQ(DrawEt::TargetCanvas, &canvas);
    EXPECT_EQ(DrawEt::SourceHeight, 100);
    EXPECT_EQ(DrawEt::TargetWidth, 200);
    EXPECT_EQ(DrawEt::ShiftX, 2);
}

// With a zero source side there is no scale to compute. The shifts must then stay as the previous
// view left them, while the target size is still stored.
TEST_F(DrawEtTest, ZeroSourceSizeDrawsNothingAndKeepsTheShifts) {
    TContour* outer = builder.Contour({{0, 0}, {90, 0}, {90, 90}});
    TConnected* component = builder.Component(outer);
    TNode* a = FigureBuilder::Node(component, 60, 20, 5);
    TNode* b = FigureBuilder::Node(component, 70, 40, 8);
    FigureBuilder::Bone(component, a, b, nullptr);
    // Either side alone being zero is enough to stop the drawing, so both single cases are tried
    // as well as the double one.
    const struct { std::int32_t Height, Width; } sizes[] = {{0, 100}, {100, 0}, {0, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.Height) + " x " + std::to_string(s.Width));
        // Sets known shifts before each case: width scale 1 gives 1, height scale 4 gives
        // Nearest(2.5) = 2. In the first case, a width of 100 drawn at 300 would make ShiftX 2 if
        // it were computed, so a value still at 1 shows that one zero side blocks both shifts.
        DrawEt::SetView(&canvas, 100, 100, 400, 100);
        ASSERT_EQ(DrawEt::ShiftX, 1);
        ASSERT_EQ(DrawEt::ShiftY, 2);
        Paint(&builder.Figure, kAll, s.Height, s.Width, 300, 300);
        EXPECT_TRUE(canvas.Ops.empty());
        EXPECT_EQ(DrawEt::ShiftX, 1);
        EXPECT_EQ(DrawEt::ShiftY, 2);
        EXPECT_EQ(DrawEt::TargetWidth, 300);
    }
}

// Pens depend on the switches, not on the content: gray and red are still set although the
// component holds no nodes or bones.
TEST_F(DrawEtTest, FigureWithoutSkeletonDrawsOutlinesOnly) {
    TContour* outer = builder.Contour({{0, 0}, {90, 0}, {90, 90}});
    builder.Component(outer);
    Paint(&builder.Figure, kAll);
    EXPECT_EQ(canvas.Only("pen"), (std::vector<std::string>{kLime, kGray, kRed}));
    EXPECT_EQ(canvas.Only("line").size(), 3U);
    EXPECT_TRUE(canvas.Only("ellipse").empty());
    EXPECT_TRUE(canvas.Only("bezier").empty());
}

// A new thread starts with a shift of 0 instead of the 2 set here, and the view it stores must not
// reach this thread. The join comes before the checks, so reading otherShift does not race with
// the write.
TEST_F(DrawEtTest, ViewStateBelongsToItsThread) {
    DrawEt::SetView(&canvas, 100, 100, 400, 400);
    std::int32_t otherShift = -1;
    std::thread([&otherShift] {
        otherShift = DrawEt::ShiftX;
        DrawEt::SetView(nullptr, 10, 10, 100, 100);
    }).join();
    EXPECT_EQ(otherShift, 0);
    EXPECT_EQ(DrawEt::ShiftX, 2);
    EXPECT_EQ(DrawEt::SourceWidth, 100);
}

// A traced ring: two closed outlines, every point of each mapped within the displayed picture.
TEST_F(DrawEtTest, TracedRingOutlinesStayOnThePicture) {
    // The ring is 10 x 8 with one hole, so tracing yields two contours, the outer border and the
    // hole's.
    const TestPictures::Raster raster({
        "..........",
        "..######..",
        ".########.",
        ".##....##.",
        ".##....##.",
        ".########.",
        "..######..",
        "..........",
    });
    TPolFigure figure(raster.Data(), raster.Height, raster.Width, 0.0);
    ASSERT_EQ(figure.Contours.Cardinal(), 2);
    for (const std::int32_t zoom : {1, 3}) {
        SCOPED_TRACE(zoom);
        // The same canvas serves both zooms; without clearing it, the second round would count the
        // calls of the first.
        canvas.Ops.clear();
        Paint(&figure, kAll, raster.Height, raster.Width, raster.Height * zoom,
              raster.Width * zoom);
        // One line per contour point is expected, summed over all contours. No skeleton is
        // computed here, so bones add no lines to the count.
        std::size_t expectedLines = 0;
        for (auto* c = SIMSET::FirstOf<TContour>(&figure.Contours); c != nullptr;
             c = SIMSET::SucOf<TContour>(c)) {
            expectedLines += static_cast<std::size_t>(c->Points.Cardinal());
        }
        EXPECT_EQ(canvas.Only("move").size(), 2U);
        ASSERT_EQ(canvas.Only("line").size(), expectedLines);
        // Checking the lines alone covers every point, since the point each move goes to is also
        // reached by the last line of its outline.
        for (const std::string& op : canvas.Only("line")) {
            int x = -1;
            int y = -1;
            ASSERT_EQ(std::sscanf(op.c_str(), "line %d %d", &x, &y), 2);
            EXPECT_GE(x, 0);
            EXPECT_LT(x, raster.Width * zoom);
            EXPECT_GE(y, 0);
            EXPECT_LT(y, raster.Height * zoom);
        }
    }
    EXPECT_TRUE(messages.empty());
}

// The external skeleton of a traced ring: the frame stays undrawn, every other contour is one
// closed outline, every node one circle and every bone one line or curve, layer by layer.
TEST_F(DrawEtTest, ExternalSkeletonOfATracedRing) {
    const TestPictures::Raster raster({
        "............",
        "...######...",
        "..########..",
        "..##....##..",
        "..##....##..",
        "..########..",
        "...######...",
        "............",
    });
    TPolFigure figure(raster.Data(), raster.Height, raster.Width, 0.0);
    // The steps run in this order: invert the traced figure, build the span tree over its
    // contours, group the contours into components, then compute each component's skeleton.
    // Painting comes last, because it only reads the finished lists.
    figure.Invert();
    SpanTree::BuildSpanTree(&figure);
    figure.GroupComponents();
    figure.ComputeSkeleton();

    std::size_t outlines = 0;
    std::size_t points = 0;
    std::size_t frames = 0;
    for (auto* c = SIMSET::FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        if (c->Frame) {
            ++frames;
        } else {
            // Points are summed for drawn contours only, because a frame's points must add no
            // lines to the outline layer.
            ++outlines;
            points += static_cast<std::size_t>(c->Points.Cardinal());
        }
    }
    std::size_t nodes = 0;
    std::size_t bones = 0;
    for (auto* k = SIMSET::FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SIMSET::SucOf<TConnected>(k)) {
        nodes += static_cast<std::size_t>(k->Nodes.Cardinal());
        bones += static_cast<std::size_t>(k->Bones.Cardinal());
    }
    // Without these two checks the counts below could pass on a figure that has no frame to skip
    // or no bones to draw.
    ASSERT_EQ(frames, 1U);
    ASSERT_GT(bones, 0U);

    Paint(&figure, kAll, raster.Height, raster.Width, raster.Height * 4, raster.Width * 4);
    // Split the calls into the layers each pen colour starts.
    std::map<std::string, std::vector<std::string>> layers;
    // Holds the latest pen line, which serves as the key for the calls that follow it. The pen
    // lines themselves are not stored in a layer.
    std::string pen;
    for (const std::string& op : canvas.Ops) {
        if (op.rfind("pen", 0) == 0) {
            pen = op;
        } else {
            layers[pen].push_back(op);
        }
    }
    // Counts by prefix within one layer, where Only would mix the layers: "move" and "line" occur
    // in both the outline and the bone layer.
    const auto count = [](const std::vector<std::string>& ops, const std::string& word) {
        return static_cast<std::size_t>(
            std::count_if(ops.begin(), ops.end(),
                          [&word](const std::string& op) { return op.rfind(word, 0) == 0; }));
    };
    EXPECT_EQ(canvas.Only("pen"), (std::vector<std::string>{kLime, kGray, kRed}));
    // One move per outline and one line per point, so a frame drawn by mistake would raise both
    // counts. Indexing a pen that was never set yields an empty list and counts as 0.
    EXPECT_EQ(count(layers[kLime], "move"), outlines);
    EXPECT_EQ(count(layers[kLime], "line"), points);
    EXPECT_EQ(count(layers[kGray], "ellipse"), nodes);
    EXPECT_EQ(count(layers[kRed], "move"), bones);
    // Which bones are curved depends on their length and control point, so only the sum is fixed:
    // each bone gives one line or one bezier, never both.
    EXPECT_EQ(count(layers[kRed], "line") + count(layers[kRed], "bezier"), bones);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
