#pragma once
// Drawing of a polygonal figure over its displayed picture: contour outlines, the inscribed
// circles of the skeleton nodes and the skeleton bones, scaled to the displayed size.

#include <cstdint>

#include "render/canvas.h"
#include "skeleton/pol_figure.h"

namespace DrawEt {

// View state of the current repaint, per thread; SetView rewrites it at every repaint and the
// drawing routines read it. TargetCanvas is not owned.
extern thread_local Canvas* TargetCanvas;
extern thread_local std::int32_t SourceHeight;
extern thread_local std::int32_t SourceWidth;
extern thread_local std::int32_t TargetWidth;
extern thread_local std::int32_t TargetHeight;
// Offsets added to every mapped column and row: half a displayed source pixel, so that a figure
// point lands in the middle of the block of canvas pixels its picture pixel is shown as.
extern thread_local std::int32_t ShiftX;
extern thread_local std::int32_t ShiftY;

// What the window's View menu turns on.
struct ViewSwitches {
    bool ShowPolyline = true;
    bool ShowSkeleton = true;
    bool ShowCircles = false;
};

// Outline, circle and bone colours.
inline constexpr std::uint8_t kOutlineColor[3] = {0, 255, 0};
inline constexpr std::uint8_t kCircleColor[3] = {128, 128, 128};
inline constexpr std::uint8_t kBoneColor[3] = {255, 0, 0};

// A curved bone whose mapped ends lie closer than this, in |dcolumn| + |drow| canvas pixels, is
// drawn as a straight line: a curve that short would not be seen as one.
inline constexpr std::int32_t kMinCurveSpan = 5;

// The integer nearest to v, a half going to the even neighbour (independent of the floating
// point rounding mode). Values beyond the int32 range saturate and NaN gives 0, so no input
// leads to an undefined conversion.
std::int32_t Nearest(double v);

// Stores the view (height before width in both pairs). When both source sizes are non-zero,
// ShiftX := Nearest(targetWidth / sourceWidth / 2 + 0.5) and likewise ShiftY; otherwise the
// shifts keep their previous values.
void SetView(Canvas* canvas, std::int32_t sourceHeight, std::int32_t sourceWidth,
             std::int32_t targetHeight, std::int32_t targetWidth);

// Figure coordinates (Y up) to canvas coordinates (row from the top):
//   column = Nearest(TargetWidth * x / SourceWidth) + ShiftX - 1,
//   row = Nearest((SourceHeight - 1 - y) * TargetHeight / SourceHeight) + ShiftY - 1.
// Both source sizes must be non-zero.
void MapPoint(double x, double y, std::int32_t& column, std::int32_t& row);

// Every contour that has points and is not the frame, closed, in lime; in Contours order.
// Nothing without a canvas, without a figure, or when a source size is 0.
void DrawOutlines(const TPolFigure* figure);

// With withCircles, the nodes' discs in gray (the brush is cleared first, so they are not
// filled); then with withBones, every bone in red: a cubic Bezier curve for a bone with a
// control point whose mapped ends are at least kMinCurveSpan apart, a straight line otherwise.
// Nodes without a disc and bones with a missing end or end disc are passed over. Nothing without
// a canvas, without a figure, or when a source size is 0 (the mapping divides by both).
void DrawSkeleton(const TPolFigure* figure, bool withCircles, bool withBones);

// The whole repaint: SetView, then the outlines (ShowPolyline), then circles (ShowCircles) and
// bones (ShowSkeleton), so later layers cover earlier ones. The canvas is not cleared. figure
// may be nullptr: only the view is stored then.
void PaintFigure(Canvas& canvas, const TPolFigure* figure, const ViewSwitches& view,
                 std::int32_t sourceHeight, std::int32_t sourceWidth, std::int32_t targetHeight,
                 std::int32_t targetWidth);

}  // namespace DrawEt
