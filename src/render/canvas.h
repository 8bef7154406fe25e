#pragma once
// The drawing surface the renderer paints on: a pen with a colour, a brush that can be cleared,
// a current position, lines, ellipses and cubic Bezier curves, all in integer canvas pixels.

#include <array>
#include <cstdint>

// A position on the canvas: column from the left, row from the top.
struct CanvasPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;

    friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

// The pen is one pixel wide and solid unless an implementation documents otherwise; nothing here
// changes width or style. The current position starts at (0, 0).
class Canvas {
  public:
    virtual ~Canvas() = default;

    // Colour of everything drawn from now on; each component 0..255.
    virtual void SetPenColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) = 0;
    // Closed shapes drawn from now on are not filled; stays so until the canvas is replaced.
    virtual void ClearBrush() = 0;
    // Sets the current position without drawing.
    virtual void MoveTo(std::int32_t x, std::int32_t y) = 0;
    // Draws a line from the current position to (x, y), which becomes the current position.
    virtual void LineTo(std::int32_t x, std::int32_t y) = 0;
    // Draws the ellipse inscribed in the rectangle with opposite corners (x1, y1) and (x2, y2),
    // given in either order. The current position is not changed.
    virtual void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) = 0;
    // Draws the cubic Bezier curve from points[0] to points[3] with the inner control points
    // points[1] and points[2]. The current position is not changed; the curve is never filled.
    virtual void PolyBezier(const std::array<CanvasPoint, 4>& points) = 0;

  protected:
    Canvas() = default;
    Canvas(const Canvas&) = default;
    Canvas& operator=(const Canvas&) = default;
};
