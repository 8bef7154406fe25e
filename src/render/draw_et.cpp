/*
 * Paints a figure's contours, circles and bones on a canvas, scaling source coordinates to the
 * target size and turning them upside down, since source Y grows upward and canvas rows grow
 * downward. The view (canvas, both sizes and a shift derived from them) is kept per thread and has
 * to be set before anything is drawn. The drawing routines pass every position through the same
 * mapping, so the layers line up. Without a figure, a canvas or a nonzero source size they draw
 * nothing.
 */
#include "render/draw_et.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace DrawEt {

using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;

thread_local Canvas* TargetCanvas = nullptr;
thread_local std::int32_t SourceHeight = 0;
thread_local std::int32_t SourceWidth = 0;
thread_local std::int32_t TargetWidth = 0;
thread_local std::int32_t TargetHeight = 0;
// One more than the offset MapPoint adds, so 1 means no offset.
thread_local std::int32_t ShiftX = 0;
thread_local std::int32_t ShiftY = 0;

namespace {

// The argument is a sum formed in 64 bits, so it is clamped here instead of overflowing in 32.
std::int32_t Saturate(std::int64_t v) {
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < kLow ? kLow : (v > kHigh ? kHigh : v));
}

// The source sizes are divisors in MapPoint, hence the test for zero.
bool ViewReady() { return TargetCanvas != nullptr && SourceWidth != 0 && SourceHeight != 0; }

void SetPen(const std::uint8_t (&color)[3]) {
    TargetCanvas->SetPenColor(color[0], color[1], color[2]);
}

CanvasPoint Map(double x, double y) {
    CanvasPoint p;
    MapPoint(x, y, p.X, p.Y);
    return p;
}

}  // namespace

// Halves go to the even neighbour: 2.5 rounds to 3 first, then becomes 2 * round(1.25) = 2, while
// 3.5 gives 4. NaN gives 0, and infinities and values beyond the range give the nearest 32-bit
// limit.
std::int32_t Nearest(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    double r = std::round(v);
    // std::round sends halves away from zero; an exact half goes to the even neighbour instead.
    if (std::fabs(v - std::trunc(v)) == 0.5) {
        r = 2.0 * std::round(v / 2.0);
    }
    // The limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(r);
}

void SetView(Canvas* canvas, std::int32_t sourceHeight, std::int32_t sourceWidth,
             std::int32_t targetHeight, std::int32_t targetWidth) {
    TargetCanvas = canvas;
    SourceHeight = sourceHeight;
    SourceWidth = sourceWidth;
    TargetHeight = targetHeight;
    TargetWidth = targetWidth;
    // With a zero source size the shifts keep their former values; the drawing routines then stop
    // at ViewReady.
    if (SourceWidth != 0 && SourceHeight != 0) {
        // Moves a mapped position to the middle of its enlarged pixel: from 100 to 300 columns the
        // shift is 3 / 2 + 0.5 = 2, so x = 0 lands on column 1 of 0..2. At equal sizes it is 1,
        // which moves nothing.
        ShiftX = Nearest(static_cast<double>(TargetWidth) / SourceWidth / 2.0 + 0.5);
        ShiftY = Nearest(static_cast<double>(TargetHeight) / SourceHeight / 2.0 + 0.5);
    }
}

void MapPoint(double x, double y, std::int32_t& column, std::int32_t& row) {
    const double c = static_cast<double>(TargetWidth) * x / SourceWidth;
    // Source row 0 is the bottom one: with height 100 drawn on 300 rows, y = 0 gives 297 and, with
    // a shift of 2, row 298.
    const double r = (static_cast<double>(SourceHeight) - 1.0 - y) * TargetHeight / SourceHeight;
    column = Saturate(std::int64_t{Nearest(c)} + ShiftX - 1);
    row = Saturate(std::int64_t{Nearest(r)} + ShiftY - 1);
}

void DrawOutlines(const TPolFigure* figure) {
    if (figure == nullptr || !ViewReady()) {
        return;
    }
    SetPen(kOutlineColor);
    for (auto* contour = SIMSET::FirstOf<TContour>(&figure->Contours); contour != nullptr;
         contour = SIMSET::SucOf<TContour>(contour)) {
        if (contour->Frame || contour->Points.Empty()) {
            continue;
        }
        // Starting at the last point makes the first LineTo draw the closing edge, so n points
        // give n lines.
        const auto* last = SIMSET::LastOf<Point>(&contour->Points);
        const CanvasPoint start = Map(last->X, last->Y);
        TargetCanvas->MoveTo(start.X, start.Y);
        for (auto* p = SIMSET::FirstOf<Point>(&contour->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p)) {
            const CanvasPoint q = Map(p->X, p->Y);
            TargetCanvas->LineTo(q.X, q.Y);
        }
    }
}

void DrawSkeleton(const TPolFigure* figure, bool withCircles, bool withBones) {
    if (figure == nullptr || !ViewReady()) {
        return;
    }
    // Circles come before bones, so that bones are painted over them.
    if (withCircles) {
        SetPen(kCircleColor);
        TargetCanvas->ClearBrush();
        for (auto* component = SIMSET::FirstOf<TConnected>(&figure->Components);
             component != nullptr; component = SIMSET::SucOf<TConnected>(component)) {
            for (auto* node = SIMSET::FirstOf<TNode>(&component->Nodes); node != nullptr;
                 node = SIMSET::SucOf<TNode>(node)) {
                if (!node->HasDisc) {
                    continue;
                }
                const double x = node->X();
                const double y = node->Y();
                const double r = node->R();
                // The flip puts a below b on the canvas; Ellipse takes opposite corners in either
                // order.
                const CanvasPoint a = Map(x - r, y - r);
                const CanvasPoint b = Map(x + r, y + r);
                TargetCanvas->Ellipse(a.X, a.Y, b.X, b.Y);
            }
        }
    }
    if (withBones) {
        SetPen(kBoneColor);
        for (auto* component = SIMSET::FirstOf<TConnected>(&figure->Components);
             component != nullptr; component = SIMSET::SucOf<TConnected>(component)) {
            for (auto* bone = SIMSET::FirstOf<TBone>(&component->Bones); bone != nullptr;
                 bone = SIMSET::SucOf<TBone>(bone)) {
                if (bone->Node1 == nullptr || bone->Node2 == nullptr ||
                    !bone->Node1->HasDisc || !bone->Node2->HasDisc) {
                    continue;
                }
                const CanvasPoint a = Map(bone->Node1->X(), bone->Node1->Y());
                const CanvasPoint b = Map(bone->Node2->X(), bone->Node2->Y());
                // Distance in canvas pixels, columns plus rows: (10, 20) to (13, 18) gives 5.
                // Widened first, as saturated coordinates can differ by more than 32 bits hold.
                // Bones shorter than kMinCurveSpan become straight lines even when they have a
                // control point.
                const std::int64_t span =
                    std::llabs(std::int64_t{a.X} - b.X) + std::llabs(std::int64_t{a.Y} - b.Y);
                TargetCanvas->MoveTo(a.X, a.Y);
                if (bone->HasControl && span >= kMinCurveSpan) {
                    double x1 = 0.0;
                    double y1 = 0.0;
                    double x2 = 0.0;
                    double y2 = 0.0;
                    bone->CurvePoints(x1, y1, x2, y2);
                    TargetCanvas->PolyBezier({a, Map(x1, y1), Map(x2, y2), b});
                } else {
                    TargetCanvas->LineTo(b.X, b.Y);
                }
            }
        }
    }
}

// The view stays set after the return, so a later drawing call on this thread uses the same
// canvas, which must still exist then. Heights precede widths in the arguments.
void PaintFigure(Canvas& canvas, const TPolFigure* figure, const ViewSwitches& view,
                 std::int32_t sourceHeight, std::int32_t sourceWidth, std::int32_t targetHeight,
                 std::int32_t targetWidth) {
    SetView(&canvas, sourceHeight, sourceWidth, targetHeight, targetWidth);
    if (view.ShowPolyline) {
        DrawOutlines(figure);
    }
    if (figure != nullptr && (view.ShowSkeleton || view.ShowCircles)) {
        DrawSkeleton(figure, view.ShowCircles, view.ShowSkeleton);
    }
}

}  // namespace DrawEt
