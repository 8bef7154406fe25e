#pragma once
// The extent of a drawing: the picture and everything the view draws over it (outlines, circles,
// bones) and the frame of an inverted figure, so that an output or a scroll area can hold it all.

#include <cstdint>

#include "render/draw_et.h"
#include "skeleton/pol_figure.h"

namespace DrawEt {

// A box in the picture frame: X to the right and Y downwards in picture pixels, pixel edges on
// integers, so the picture covers [0, width] x [0, height] and the pixel of column c and row r is
// [c, c + 1] x [r, r + 1]. A figure point (X, Y) (Y up, one unit a pixel) is the centre of its
// pixel: (X + 0.5, height - 0.5 - Y), see PictureX and PictureY.
struct PictureBox {
    double Left = 0.0;
    double Top = 0.0;
    double Right = 0.0;
    double Bottom = 0.0;

    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
};

// Figure coordinates to the picture frame.
inline double PictureX(double x) { return x + 0.5; }
inline double PictureY(double y, std::int32_t height) { return height - 0.5 - y; }

// The smallest box holding the picture (width x height pixels), the frame contour of an inverted
// figure (drawn or not: the external skeleton reaches towards it), and every outline point,
// circle (centre +- radius) and bone (the exact extent of a parabolic arc, not only its ends)
// that view draws, each widened by penMargin picture pixels on every side for the pen. figure
// may be nullptr: the picture's box.
PictureBox DrawingBounds(const TPolFigure* figure, const ViewSwitches& view, std::int32_t width,
                         std::int32_t height, double penMargin);

// A rectangle of whole drawn pixels, relative to the top-left corner of the displayed picture.
struct DrawnRect {
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    std::int64_t Right = 0;
    std::int64_t Bottom = 0;

    std::int64_t Width() const { return Right - Left; }
    std::int64_t Height() const { return Bottom - Top; }
};

// The drawn pixels that cover box when one picture pixel is shown as scaleX x scaleY drawn
// pixels (the displayed size over the picture's size): the box scaled, widened outwards to whole
// pixels. Values beyond +-2^52 are clamped there, so any scale gives a finite rectangle.
DrawnRect ToDrawnPixels(const PictureBox& box, double scaleX, double scaleY);

}  // namespace DrawEt
