#include "cli/stroke_canvas.h"

#include <QPainterPathStroker>
#include <QRectF>

StrokeCanvas::StrokeCanvas(QPainter& painter, double penWidth) : painter_(painter) {
    pen_.setColor(Qt::black);
    pen_.setWidthF(penWidth);
    pen_.setStyle(Qt::SolidLine);
    pen_.setCapStyle(Qt::RoundCap);
    pen_.setJoinStyle(Qt::RoundJoin);
    pen_.setCosmetic(false);
}

StrokeCanvas::~StrokeCanvas() { Finish(); }

void StrokeCanvas::SetPenColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    Finish();
    pen_.setColor(QColor(red, green, blue));
}

// Shapes are stroked, never filled: there is no brush to clear.
void StrokeCanvas::ClearBrush() {}

void StrokeCanvas::MoveTo(std::int32_t x, std::int32_t y) {
    Finish();
    position_ = QPointF(x, y);
}

void StrokeCanvas::LineTo(std::int32_t x, std::int32_t y) {
    if (open_.isEmpty()) {
        open_.moveTo(position_);
    }
    position_ = QPointF(x, y);
    open_.lineTo(position_);
}

void StrokeCanvas::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    Finish();
    QPainterPath path;
    path.addEllipse(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    Stroke(path);
}

void StrokeCanvas::PolyBezier(const std::array<CanvasPoint, 4>& points) {
    Finish();
    QPainterPath path(QPointF(points[0].X, points[0].Y));
    path.cubicTo(QPointF(points[1].X, points[1].Y), QPointF(points[2].X, points[2].Y),
                 QPointF(points[3].X, points[3].Y));
    Stroke(path);
}

void StrokeCanvas::Finish() {
    if (!open_.isEmpty()) {
        Stroke(open_);
        open_ = QPainterPath();
    }
}

// The outline of the stroke filled, rather than QPainter's stroking: for thin pens the raster
// engine strokes lines by its own approximation, up to a quarter pixel off the coverage an SVG
// renderer computes; filling the stroke's outline gives the exact area.
void StrokeCanvas::Stroke(const QPainterPath& path) {
    const QPainterPathStroker stroker(pen_);
    painter_.fillPath(stroker.createStroke(path), pen_.color());
}
