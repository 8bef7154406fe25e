#pragma once
// The renderer's canvas over a QPainter, so one drawing code paints the window, a QImage (PNG)
// and a QSvgGenerator (SVG).

#include <QPainter>
#include <QPoint>

#include "render/canvas.h"

// Draws through a painter that the caller has begun and keeps alive while the canvas is used.
// The pen is solid and cosmetic, one pixel wide whatever the painter's transformation; the
// constructor sets it, keeping the painter's pen colour. Drawing is aliased unless the caller
// turned antialiasing on.
class PainterCanvas : public Canvas {
  public:
    explicit PainterCanvas(QPainter& painter);

    void SetPenColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override;
    void ClearBrush() override;
    void MoveTo(std::int32_t x, std::int32_t y) override;
    void LineTo(std::int32_t x, std::int32_t y) override;
    void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) override;
    void PolyBezier(const std::array<CanvasPoint, 4>& points) override;

    // The current position of MoveTo and LineTo.
    QPoint penPosition() const { return position_; }

  private:
    QPainter& painter_;
    QPoint position_;
};
