#pragma once
// What the window draws over the picture, copied out of a figure into plain arrays with a grid
// index, so a repaint draws only what lies in the exposed part and never touches the figure
// (which may be worked on by the background thread meanwhile).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/canvas.h"
#include "render/draw_et.h"
#include "render/drawing_bounds.h"

class TPolFigure;

// A rectangle in figure coordinates (Y up); empty when Left > Right.
struct FigureBox {
    double Left = 1.0;
    double Bottom = 1.0;
    double Right = 0.0;
    double Top = 0.0;

    bool Empty() const { return Left > Right || Bottom > Top; }
    void Add(double x, double y);
    void Add(const FigureBox& other);
    bool Meets(const FigureBox& other) const;
};

// The drawing of one figure: the same pen calls as DrawEt::PaintFigure, layer by layer (outlines,
// circles, bones) and in the figure's list order within a layer, restricted to the items whose
// box meets the part of the canvas asked for. Immutable once built; shared between threads.
class Overlay {
  public:
    struct Node {
        double X;
        double Y;
        double R;
    };

    // Copies the figure's outlines (frames are not drawn but count for the bounds), node discs and
    // bones. figure may be nullptr: an empty overlay.
    static std::shared_ptr<const Overlay> Build(const TPolFigure* figure);

    // Draws what meets the canvas rectangle visible (canvas pixels, as DrawEt maps them) at the
    // view given as for DrawEt::PaintFigure; sets the view first, as PaintFigure does.
    void Paint(Canvas& canvas, const DrawEt::ViewSwitches& view, std::int32_t sourceHeight,
               std::int32_t sourceWidth, std::int32_t targetHeight, std::int32_t targetWidth,
               const CanvasPoint& visibleTopLeft, const CanvasPoint& visibleBottomRight) const;

    // Within this distance of its disc (figure units) a point counts as under a node: between two
    // nodes of a bone the discs need not cover the bone's middle.
    static constexpr double kNodeReach = 1.0;

    // The node with the nearest centre among those whose disc comes within kNodeReach of the
    // point (figure coordinates); none when no disc does.
    std::optional<Node> NodeAt(double x, double y) const;

    // Everything drawn with all three layers on, and the frame of an inverted figure, with the
    // picture of width x height pixels (DrawEt::DrawingBounds), in the picture frame.
    DrawEt::PictureBox Bounds(std::int32_t width, std::int32_t height) const;

    std::size_t OutlineSegments() const { return segments_.size(); }
    std::size_t Nodes() const { return nodes_.size(); }
    std::size_t Bones() const { return bones_.size(); }

  private:
    struct Segment {
        double X1, Y1, X2, Y2;
    };
    struct Bone {
        double X1, Y1, X2, Y2;
        // The inner points of the cubic form of a parabolic bone (TBone::CurvePoints).
        bool Curved;
        double Px, Py, Qx, Qy;
    };

    // A uniform grid over the items' boxes: each cell lists the items whose box meets it. Items
    // wider than kLargeCells cells in either direction are kept in one list that every query
    // sees, so a large disc does not fill thousands of cells.
    class Grid {
      public:
        void Build(std::vector<FigureBox> boxes);
        // Indices of the items whose box meets the query box, ascending, each once.
        void Query(const FigureBox& box, std::vector<std::uint32_t>& out) const;

      private:
        static constexpr double kCellSide = 32.0;  // figure units
        static constexpr int kLargeCells = 8;
        bool CellRange(const FigureBox& box, int& x0, int& y0, int& x1, int& y1) const;

        std::vector<FigureBox> boxes_;
        double originX_ = 0.0;
        double originY_ = 0.0;
        int columns_ = 0;
        int rows_ = 0;
        std::vector<std::uint32_t> start_;  // columns_ * rows_ + 1 offsets into items_
        std::vector<std::uint32_t> items_;
        std::vector<std::uint32_t> large_;
    };

    std::vector<Segment> segments_;
    Grid segmentGrid_;
    std::vector<Node> nodes_;
    Grid nodeGrid_;
    std::vector<Bone> bones_;
    Grid boneGrid_;
    // DrawEt::DrawingBounds of the figure at its own picture size; none without a figure.
    std::optional<DrawEt::PictureBox> bounds_;
};
