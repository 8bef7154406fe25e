#pragma once
// The renderer's canvas for the tool's PNG: every shape stroked as one path with a round pen, as
// an SVG viewer strokes the tool's SVG, so the two outputs agree within antialiasing.

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include "render/canvas.h"

// Draws through a painter that the caller has begun and keeps alive while the canvas is used.
// A run of MoveTo and LineTo calls is one open path, stroked when the next shape starts or at
// Finish (the destructor finishes too); an ellipse and a Bezier curve are each a path of their
// own. The pen is penWidth canvas units wide with round caps and joins, scaled with the painter.
class StrokeCanvas : public Canvas {
  public:
    StrokeCanvas(QPainter& painter, double penWidth);
    ~StrokeCanvas() override;
    StrokeCanvas(const StrokeCanvas&) = delete;
    StrokeCanvas& operator=(const StrokeCanvas&) = delete;

    void SetPenColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override;
    void ClearBrush() override;
    void MoveTo(std::int32_t x, std::int32_t y) override;
    void LineTo(std::int32_t x, std::int32_t y) override;
    void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override;
    void PolyBezier(const std::array<CanvasPoint, 4>& points) override;

    // Strokes the open path, if any.
    void Finish();

  private:
    void Stroke(const QPainterPath& path);

    QPainter& painter_;
    QPen pen_;
    QPointF position_;
    QPainterPath open_;
};
