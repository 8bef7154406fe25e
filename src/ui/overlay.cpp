/*
 * Copies a figure's outline segments, node discs and bones into arrays once, then draws or
 * searches them without going back to the figure. Build() fills each array together with a list of
 * bounding boxes in the same order, and each list becomes a grid. Paint() turns the exposed canvas
 * rectangle into figure coordinates and asks each shown layer's grid which items meet it; NodeAt()
 * does the same with a small box around a point. The grids answer with indices, so an item and its
 * box must keep the same position in their lists.
 */
#include "ui/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "containers/simset.h"
#include "skeleton/pol_figure.h"
#include "skeleton/structure_skel.h"

namespace {

using SIMSET::FirstOf;
using SIMSET::LastOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;

// Canvas pixels added around the asked-for part before it is turned into figure coordinates:
// the mapping rounds to whole pixels and the shift moves points by up to half a displayed pixel.
constexpr double kCanvasSlack = 2.0;

FigureBox BoxOf(std::initializer_list<std::pair<double, double>> points) {
    FigureBox box;
    for (const auto& [x, y] : points) {
        box.Add(x, y);
    }
    return box;
}

CanvasPoint Map(double x, double y) {
    CanvasPoint p;
    DrawEt::MapPoint(x, y, p.X, p.Y);
    return p;
}

}  // namespace

// The first point replaces the inverted default values instead of being merged with them;
// otherwise the defaults 1 and 0 would stretch the box towards the origin. A box of one point has
// Left equal to Right and is not empty.
void FigureBox::Add(double x, double y) {
    if (Empty()) {
        Left = Right = x;
        Bottom = Top = y;
        return;
    }
    Left = std::min(Left, x);
    Right = std::max(Right, x);
    Bottom = std::min(Bottom, y);
    Top = std::max(Top, y);
}

// Two opposite corners are enough to take in the whole box. An empty box is skipped, since its
// default corners would be taken for real points.
void FigureBox::Add(const FigureBox& other) {
    if (!other.Empty()) {
        Add(other.Left, other.Bottom);
        Add(other.Right, other.Top);
    }
}

// Boxes that only touch also meet. This matters for a horizontal or vertical segment, whose box
// has no height or width but must still be found.
bool FigureBox::Meets(const FigureBox& other) const {
    return !Empty() && !other.Empty() && Left <= other.Right && other.Left <= Right &&
           Bottom <= other.Top && other.Bottom <= Top;
}

// Must run while nothing else changes the figure, as it walks the figure's lists directly. The
// result holds only copied numbers, so it stays usable after the figure changes or is destroyed.
std::shared_ptr<const Overlay> Overlay::Build(const TPolFigure* figure) {
    auto overlay = std::make_shared<Overlay>();
    if (figure == nullptr) {
        return overlay;
    }
    std::vector<FigureBox> segmentBoxes;
    for (const TContour* contour = FirstOf<TContour>(&figure->Contours); contour != nullptr;
         contour = SucOf<TContour>(contour)) {
        if (contour->Points.Empty()) {
            continue;
        }
        // Starting from the last point closes the contour: points A, B, C give the segments C-A,
        // A-B and B-C. A contour of one point gives a segment of no length.
        const Point* previous = LastOf<Point>(&contour->Points);
        for (const Point* p = FirstOf<Point>(&contour->Points); p != nullptr; p = SucOf<Point>(p)) {
            if (!contour->Frame) {
                overlay->segments_.push_back({previous->X, previous->Y, p->X, p->Y});
                segmentBoxes.push_back(BoxOf({{previous->X, previous->Y}, {p->X, p->Y}}));
            }
            previous = p;
        }
    }
    std::vector<FigureBox> nodeBoxes;
    std::vector<FigureBox> boneBoxes;
    for (const TConnected* component = FirstOf<TConnected>(&figure->Components);
         component != nullptr; component = SucOf<TConnected>(component)) {
        for (const TNode* node = FirstOf<TNode>(&component->Nodes); node != nullptr;
             node = SucOf<TNode>(node)) {
            if (!node->HasDisc) {
                continue;
            }
            const double x = node->X();
            const double y = node->Y();
            const double r = node->R();
            overlay->nodes_.push_back({x, y, r});
            nodeBoxes.push_back(BoxOf({{x - r, y - r}, {x + r, y + r}}));
        }
        for (const TBone* bone = FirstOf<TBone>(&component->Bones); bone != nullptr;
             bone = SucOf<TBone>(bone)) {
            // A bone is copied only when both ends exist and have discs, because its end points
            // are read from the nodes.
            if (bone->Node1 == nullptr || bone->Node2 == nullptr || !bone->Node1->HasDisc ||
                !bone->Node2->HasDisc) {
                continue;
            }
            Bone b{bone->Node1->X(),
                   bone->Node1->Y(),
                   bone->Node2->X(),
                   bone->Node2->Y(),
                   bone->HasControl,
                   0.0,
                   0.0,
                   0.0,
                   0.0};
            FigureBox box = BoxOf({{b.X1, b.Y1}, {b.X2, b.Y2}});
            // For a straight bone the inner points stay 0 and must not enter the box, or it would
            // reach to the origin and be found by queries far from the bone.
            if (b.Curved) {
                bone->CurvePoints(b.Px, b.Py, b.Qx, b.Qy);
                // A cubic Bezier curve lies inside the hull of its four points.
                box.Add(b.Px, b.Py);
                box.Add(b.Qx, b.Qy);
            }
            overlay->bones_.push_back(b);
            boneBoxes.push_back(box);
        }
    }
    overlay->bounds_ = DrawEt::DrawingBounds(figure, DrawEt::ViewSwitches{true, true, true},
                                             figure->BitmapWidth, figure->BitmapHeight, 0.0);
    overlay->segmentGrid_.Build(std::move(segmentBoxes));
    overlay->nodeGrid_.Build(std::move(nodeBoxes));
    overlay->boneGrid_.Build(std::move(boneBoxes));
    return overlay;
}

// The result covers at least the whole picture and grows where the drawing sticks out. With a
// width of 100 and a drawing from -5 to 90, it runs from -5 to 100.
DrawEt::PictureBox Overlay::Bounds(std::int32_t width, std::int32_t height) const {
    DrawEt::PictureBox box{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
    if (bounds_) {
        box.Left = std::min(box.Left, bounds_->Left);
        box.Top = std::min(box.Top, bounds_->Top);
        box.Right = std::max(box.Right, bounds_->Right);
        box.Bottom = std::max(box.Bottom, bounds_->Bottom);
    }
    return box;
}

void Overlay::Paint(Canvas& canvas, const DrawEt::ViewSwitches& view, std::int32_t sourceHeight,
                    std::int32_t sourceWidth, std::int32_t targetHeight, std::int32_t targetWidth,
                    const CanvasPoint& visibleTopLeft,
                    const CanvasPoint& visibleBottomRight) const {
    DrawEt::SetView(&canvas, sourceHeight, sourceWidth, targetHeight, targetWidth);
    // The view is set even when a size is zero, but nothing is drawn: the scales below would
    // divide by zero, either here or in the inverse mapping.
    if (sourceHeight == 0 || sourceWidth == 0 || targetHeight == 0 || targetWidth == 0) {
        return;
    }
    // The canvas rectangle in figure coordinates, by the inverse of DrawEt::MapPoint.
    const double scaleX = static_cast<double>(targetWidth) / sourceWidth;
    const double scaleY = static_cast<double>(targetHeight) / sourceHeight;
    const double columnOffset = DrawEt::ShiftX - 1.0;
    const double rowOffset = DrawEt::ShiftY - 1.0;
    // Y runs up in the figure and down on the canvas, so the top canvas row gives the larger
    // figure Y; Add() sorts the corners either way. For example, at scale 2 with zero offsets and
    // a source height of 100, canvas rows 50 to 150 give Y = 99 - 48 / 2 = 75 down to 99 - 152 / 2
    // = 23.
    FigureBox visible;
    visible.Add((visibleTopLeft.X - kCanvasSlack - columnOffset) / scaleX,
                sourceHeight - 1.0 - (visibleTopLeft.Y - kCanvasSlack - rowOffset) / scaleY);
    visible.Add((visibleBottomRight.X + kCanvasSlack - columnOffset) / scaleX,
                sourceHeight - 1.0 - (visibleBottomRight.Y + kCanvasSlack - rowOffset) / scaleY);

    // Shared by the three layers; Query() empties it before filling it.
    std::vector<std::uint32_t> found;
    if (view.ShowPolyline && !segments_.empty()) {
        canvas.SetPenColor(DrawEt::kOutlineColor[0], DrawEt::kOutlineColor[1],
                           DrawEt::kOutlineColor[2]);
        segmentGrid_.Query(visible, found);
        for (const std::uint32_t i : found) {
            const Segment& s = segments_[i];
            const CanvasPoint a = Map(s.X1, s.Y1);
            const CanvasPoint b = Map(s.X2, s.Y2);
            canvas.MoveTo(a.X, a.Y);
            canvas.LineTo(b.X, b.Y);
        }
    }
    if (view.ShowCircles) {
        canvas.SetPenColor(DrawEt::kCircleColor[0], DrawEt::kCircleColor[1],
                           DrawEt::kCircleColor[2]);
        canvas.ClearBrush();
        nodeGrid_.Query(visible, found);
        for (const std::uint32_t i : found) {
            const Node& n = nodes_[i];
            const CanvasPoint a = Map(n.X - n.R, n.Y - n.R);
            const CanvasPoint b = Map(n.X + n.R, n.Y + n.R);
            canvas.Ellipse(a.X, a.Y, b.X, b.Y);
        }
    }
    if (view.ShowSkeleton) {
        canvas.SetPenColor(DrawEt::kBoneColor[0], DrawEt::kBoneColor[1], DrawEt::kBoneColor[2]);
        boneGrid_.Query(visible, found);
        for (const std::uint32_t i : found) {
            const Bone& bone = bones_[i];
            const CanvasPoint a = Map(bone.X1, bone.Y1);
            const CanvasPoint b = Map(bone.X2, bone.Y2);
            // The distance between the ends in canvas pixels, columns plus rows: (10, 10) to (13,
            // 14) gives 3 + 4 = 7. A curved bone whose span is below kMinCurveSpan is drawn as a
            // straight line. The subtraction is done in 64 bits so that far-off coordinates cannot
            // overflow.
            const std::int64_t span =
                std::llabs(std::int64_t{a.X} - b.X) + std::llabs(std::int64_t{a.Y} - b.Y);
            canvas.MoveTo(a.X, a.Y);
            if (bone.Curved && span >= DrawEt::kMinCurveSpan) {
                canvas.PolyBezier({a, Map(bone.Px, bone.Py), Map(bone.Qx, bone.Qy), b});
            } else {
                canvas.LineTo(b.X, b.Y);
            }
        }
    }
}

// The grid only compares boxes, so the exact distance is checked afterwards. For a disc of radius
// 5 at (0, 0), the point (5.9, 5.9) passes the box test, but its distance of about 8.3 exceeds 5 +
// 1 and it is rejected. Of two equally near nodes the earlier one in the list wins.
std::optional<Overlay::Node> Overlay::NodeAt(double x, double y) const {
    FigureBox at;
    at.Add(x - kNodeReach, y - kNodeReach);
    at.Add(x + kNodeReach, y + kNodeReach);
    std::vector<std::uint32_t> found;
    nodeGrid_.Query(at, found);
    std::optional<Node> best;
    double bestDistance = 0.0;
    for (const std::uint32_t i : found) {
        const Node& n = nodes_[i];
        const double d = std::hypot(n.X - x, n.Y - y);
        if (d <= n.R + kNodeReach && (!best || d < bestDistance)) {
            best = n;
            bestDistance = d;
        }
    }
    return best;
}

// Meant to be called once on a fresh grid, since large_ is only appended to. Without boxes
// columns_ stays 0, which makes CellRange() refuse every query before start_ is read.
void Overlay::Grid::Build(std::vector<FigureBox> boxes) {
    boxes_ = std::move(boxes);
    FigureBox all;
    for (const FigureBox& box : boxes_) {
        all.Add(box);
    }
    if (all.Empty()) {
        return;
    }
    originX_ = all.Left;
    originY_ = all.Bottom;
    // The added 1 gives the far edge a cell of its own: a width of 100 makes floor(3.125) + 1 = 4
    // columns, a width of 64 makes 3, and a width of 0 still makes 1.
    columns_ = static_cast<int>(std::floor((all.Right - all.Left) / kCellSide)) + 1;
    rows_ = static_cast<int>(std::floor((all.Top - all.Bottom) / kCellSide)) + 1;
    // Two passes: count per cell, then fill (a compressed list, no vector per cell).
    const auto cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    std::vector<std::uint32_t> count(cells + 1, 0);
    auto forEachCell = [this](const FigureBox& box, auto&& visit) {
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        if (!CellRange(box, x0, y0, x1, y1)) {
            return false;
        }
        // A box from column 0 to 7 is still listed in its cells; one from 0 to 8 goes to large_.
        // Returning before the first visit keeps both passes in step, so the second never writes
        // an item the first did not count.
        if (x1 - x0 >= kLargeCells || y1 - y0 >= kLargeCells) {
            return false;
        }
        for (int cy = y0; cy <= y1; ++cy) {
            for (int cx = x0; cx <= x1; ++cx) {
                visit(static_cast<std::size_t>(cy) * static_cast<std::size_t>(columns_) +
                      static_cast<std::size_t>(cx));
            }
        }
        return true;
    };
    for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
        if (!forEachCell(boxes_[i], [&count](std::size_t cell) { ++count[cell + 1]; })) {
            large_.push_back(i);
        }
    }
    // Counts were stored one place further on, so the running sum leaves in count[c] the offset of
    // cell c's first item. Cells with 2, 0 and 3 items turn 0, 2, 0, 3 into 0, 2, 2, 5.
    for (std::size_t c = 1; c <= cells; ++c) {
        count[c] += count[c - 1];
    }
    // Copied before the second pass, which uses count as write positions and moves each one to the
    // end of its cell.
    start_ = count;
    items_.resize(start_[cells]);
    for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
        forEachCell(boxes_[i], [this, &count, i](std::size_t cell) { items_[count[cell]++] = i; });
    }
}

bool Overlay::Grid::CellRange(const FigureBox& box, int& x0, int& y0, int& x1, int& y1) const {
    if (box.Empty() || columns_ == 0) {
        return false;
    }
    // Clamped while still a double, so a box reaching far beyond the grid cannot overflow the
    // conversion to int. A left edge 50 units before the origin gives floor(-1.56) = -2 and so
    // cell 0.
    auto clamp = [](double v, int limit) {
        return static_cast<int>(std::clamp(std::floor(v), 0.0, static_cast<double>(limit - 1)));
    };
    if (box.Right < originX_ || box.Top < originY_ || box.Left > originX_ + columns_ * kCellSide ||
        box.Bottom > originY_ + rows_ * kCellSide) {
        return false;
    }
    x0 = clamp((box.Left - originX_) / kCellSide, columns_);
    x1 = clamp((box.Right - originX_) / kCellSide, columns_);
    y0 = clamp((box.Bottom - originY_) / kCellSide, rows_);
    y1 = clamp((box.Top - originY_) / kCellSide, rows_);
    return true;
}

void Overlay::Grid::Query(const FigureBox& box, std::vector<std::uint32_t>& out) const {
    out.clear();
    for (const std::uint32_t i : large_) {
        if (boxes_[i].Meets(box)) {
            out.push_back(i);
        }
    }
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    if (CellRange(box, x0, y0, x1, y1)) {
        for (int cy = y0; cy <= y1; ++cy) {
            for (int cx = x0; cx <= x1; ++cx) {
                const auto cell =
                    static_cast<std::size_t>(cy) * static_cast<std::size_t>(columns_) +
                    static_cast<std::size_t>(cx);
                for (std::uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
                    // A shared cell does not mean the boxes meet, as a cell is 32 units wide; the
                    // boxes themselves decide.
                    if (boxes_[items_[k]].Meets(box)) {
                        out.push_back(items_[k]);
                    }
                }
            }
        }
    }
    // Items of several cells appear once per cell; list order keeps the drawing order of the
    // figure's lists.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}
