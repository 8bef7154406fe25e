/*
 * Passes each canvas call straight to the QPainter, which holds pen and brush; only the current
 * position is kept here, moved by MoveTo and LineTo but not by Ellipse or PolyBezier.
 */
#include "platform/painter_canvas.h"

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

PainterCanvas::PainterCanvas(QPainter& painter) : painter_(painter) {
    QPen pen(painter_.pen().color());
    pen.setStyle(Qt::SolidLine);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter_.setPen(pen);
}

void PainterCanvas::SetPenColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Starting from the current pen keeps its width, style and cosmetic flag through a colour
    // change.
    QPen pen = painter_.pen();
    pen.setColor(QColor(red, green, blue));
    painter_.setPen(pen);
}

void PainterCanvas::ClearBrush() { painter_.setBrush(Qt::NoBrush); }

void PainterCanvas::MoveTo(std::int32_t x, std::int32_t y) { position_ = QPoint(x, y); }

void PainterCanvas::LineTo(std::int32_t x, std::int32_t y) {
    const QPoint target(x, y);
    painter_.drawLine(position_, target);
    position_ = target;
}

void PainterCanvas::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // The corners may come in any order: (10, 20) and (4, 5) give a 6 by 15 rectangle at (4, 5).
    // The inside is filled unless the brush is cleared.
    painter_.drawEllipse(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
}

void PainterCanvas::PolyBezier(const std::array<CanvasPoint, 4>& points) {
    QPainterPath path(QPointF(points[0].X, points[0].Y));
    path.cubicTo(QPointF(points[1].X, points[1].Y), QPointF(points[2].X, points[2].Y),
                 QPointF(points[3].X, points[3].Y));
    // Stroked, not drawn: drawPath would fill the curve's chord with the current brush.
    painter_.strokePath(path, painter_.pen());
}
