#pragma once
// The drawing of a figure as an SVG document in picture pixels: outlines, circles and bones with
// their exact geometry (parabolic bones as quadratic Bezier curves), optionally over the picture.

#include <cstdint>
#include <string>

#include "render/draw_et.h"
#include "render/drawing_bounds.h"
#include "skeleton/pol_figure.h"

namespace DrawEt {

struct SvgDrawing {
    // The picture's size in pixels.
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The displayed size of one picture pixel, in drawn pixels (CSS px) across and down.
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    ViewSwitches View;
    std::string Title;
    // A data: URI of the picture, drawn under everything over [0, Width] x [0, Height]; none
    // when empty.
    std::string PictureUri;
};

// The user units of the document are picture pixels in the picture frame of drawing_bounds.h
// (pixel edges on integers, Y downwards, a figure point at the centre of its pixel); the viewBox
// is the drawn area, ToDrawnPixels of DrawingBounds with a half drawn pixel of pen, and width and
// height are its size in px, so a viewer shows it at the size of the tool's PNG. Coordinates
// carry at most three decimals. Groups in drawing order, each present even when empty: "picture"
// (only with a PictureUri), "outlines" (lime, one closed path per contour that is not the frame),
// "circles" (gray, unfilled) and "skeleton" (red, one path per bone), the layers the view turns
// off left out. Strokes are one drawn pixel wide.
std::string DrawingToSvg(const TPolFigure* figure, const SvgDrawing& drawing);

// The drawn area of DrawingToSvg and of the tool's PNG: the drawing's bounds with half a drawn
// pixel of pen, in whole drawn pixels relative to the picture's top-left corner.
DrawnRect DrawnArea(const TPolFigure* figure, const ViewSwitches& view, std::int32_t width,
                    std::int32_t height, double scaleX, double scaleY);

// A number with at most three decimals, without trailing zeros ("12.5", "-3", "0.125").
std::string SvgNumber(double v);

}  // namespace DrawEt
