/*
 * Works out how far a drawing reaches and rounds that extent to whole drawn pixels. DrawingBounds
 * seeds a BoxBuilder with the picture's rectangle, then walks contours and components and feeds it
 * what the view turns on; the builder converts to the picture frame and only grows the box.
 * ToDrawnPixels is a separate second step that scales a finished box and rounds its edges
 * outwards. The choice of layers and bones has to stay in step with the code that draws them, or a
 * drawn part could fall outside the box.
 */
#include "render/drawing_bounds.h"

#include <algorithm>
#include <cmath>

namespace DrawEt {

using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;

namespace {

// The running box. It begins as the single point (0, 0), so StartWith has to come before the first
// point is added; a later call would discard what was gathered.
class BoxBuilder {
  public:
    BoxBuilder(std::int32_t height, double penMargin) : height_(height), margin_(penMargin) {}

    // A figure point, widened by the pen.
    void AddFigurePoint(double x, double y, double radius = 0.0) {
        // With height 10, margin 0.5 and radius 2, the figure point (3, 4) maps to (3.5, 5.5) with
        // a reach of 2.5, so the box grows to take in [1, 6] x [3, 8].
        const double px = PictureX(x);
        const double py = PictureY(y, height_);
        const double reach = radius + margin_;
        Add(px - reach, py - reach);
        Add(px + reach, py + reach);
    }

    void Add(double px, double py) {
        // An infinite coordinate would stretch the box without limit, so a corner with one bad
        // coordinate is dropped whole.
        if (!std::isfinite(px) || !std::isfinite(py)) {
            return;
        }
        box_.Left = std::min(box_.Left, px);
        box_.Right = std::max(box_.Right, px);
        box_.Top = std::min(box_.Top, py);
        box_.Bottom = std::max(box_.Bottom, py);
    }

    void StartWith(const PictureBox& box) { box_ = box; }
    const PictureBox& Box() const { return box_; }

  private:
    std::int32_t height_;
    double margin_;
    PictureBox box_;
};

// The parameter in (0, 1) where one coordinate of the quadratic arc a -> (control c) -> b turns
// back, or a negative value when it is monotonic.
double TurningParameter(double a, double c, double b) {
    // The arc's derivative is zero at t = (a - c) / (a - 2c + b); a zero denominator means a
    // constant derivative, hence no turn. For a = 0, c = 4, b = 2 this gives t = 2/3, where the
    // arc reaches 2.667, beyond both ends.
    const double denominator = a - 2.0 * c + b;
    if (denominator == 0.0) {
        return -1.0;
    }
    const double t = (a - c) / denominator;
    return t > 0.0 && t < 1.0 ? t : -1.0;
}

double Quadratic(double a, double c, double b, double t) {
    const double s = 1.0 - t;
    return s * s * a + 2.0 * s * t * c + t * t * b;
}

// Each coordinate of an arc is extreme at an end or at its turning point, so two ends and at most
// two turning points give the exact box. The control point is not added, as the curve need not
// reach it. Both nodes are dereferenced, so Drawable must hold first.
void AddBone(BoxBuilder& builder, const TBone& bone) {
    const double x1 = bone.Node1->X();
    const double y1 = bone.Node1->Y();
    const double x2 = bone.Node2->X();
    const double y2 = bone.Node2->Y();
    builder.AddFigurePoint(x1, y1);
    builder.AddFigurePoint(x2, y2);
    if (!bone.HasControl) {
        return;
    }
    const double cx = bone.Control.X;
    const double cy = bone.Control.Y;
    for (const double t : {TurningParameter(x1, cx, x2), TurningParameter(y1, cy, y2)}) {
        if (t > 0.0) {
            builder.AddFigurePoint(Quadratic(x1, cx, x2, t), Quadratic(y1, cy, y2, t));
        }
    }
}

bool Drawable(const TBone& bone) {
    return bone.Node1 != nullptr && bone.Node2 != nullptr && bone.Node1->HasDisc &&
           bone.Node2->HasDisc;
}

// A scaled edge within this many drawn pixels of a whole pixel is taken as lying on it: the
// picture's width times (displayed width / width) may miss the displayed width by a rounding.
constexpr double kWholePixelSlack = 1e-6;

std::int64_t Outwards(double v, bool down) {
    constexpr double kLimit = 4503599627370496.0;  // 2^52: every integer up to it is exact
    if (std::isnan(v)) {
        return 0;
    }
    // Clamping keeps the conversion to int64 defined, infinities included. NaN would pass through
    // the clamp, which is why it is handled before.
    v = std::clamp(v, -kLimit, kLimit);
    const double whole = std::round(v);
    // 10.0000000003 gives 10 in either direction, while 10.2 gives 10 downwards and 11 upwards.
    if (std::fabs(v - whole) < kWholePixelSlack) {
        return static_cast<std::int64_t>(whole);
    }
    return static_cast<std::int64_t>(down ? std::floor(v) : std::ceil(v));
}

}  // namespace

PictureBox DrawingBounds(const TPolFigure* figure, const ViewSwitches& view, std::int32_t width,
                         std::int32_t height, double penMargin) {
    BoxBuilder builder(height, penMargin);
    builder.StartWith({0.0, 0.0, static_cast<double>(std::max(width, 0)),
                       static_cast<double>(std::max(height, 0))});
    if (figure == nullptr) {
        return builder.Box();
    }
    for (auto* contour = SIMSET::FirstOf<TContour>(&figure->Contours); contour != nullptr;
         contour = SIMSET::SucOf<TContour>(contour)) {
        if (!contour->Frame && !view.ShowPolyline) {
            continue;
        }
        for (auto* p = SIMSET::FirstOf<Point>(&contour->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p)) {
            builder.AddFigurePoint(p->X, p->Y);
        }
    }
    for (auto* component = SIMSET::FirstOf<TConnected>(&figure->Components); component != nullptr;
         component = SIMSET::SucOf<TConnected>(component)) {
        if (view.ShowCircles) {
            for (auto* node = SIMSET::FirstOf<TNode>(&component->Nodes); node != nullptr;
                 node = SIMSET::SucOf<TNode>(node)) {
                if (node->HasDisc) {
                    // The absolute value keeps a negative radius from shrinking the reach;
                    // WriteCircles draws with the same absolute value.
                    builder.AddFigurePoint(node->X(), node->Y(), std::fabs(node->R()));
                }
            }
        }
        if (view.ShowSkeleton) {
            for (auto* bone = SIMSET::FirstOf<TBone>(&component->Bones); bone != nullptr;
                 bone = SIMSET::SucOf<TBone>(bone)) {
                if (Drawable(*bone)) {
                    AddBone(builder, *bone);
                }
            }
        }
    }
    return builder.Box();
}

DrawnRect ToDrawnPixels(const PictureBox& box, double scaleX, double scaleY) {
    return {Outwards(box.Left * scaleX, true), Outwards(box.Top * scaleY, true),
            Outwards(box.Right * scaleX, false), Outwards(box.Bottom * scaleY, false)};
}

}  // namespace DrawEt
