#pragma once
// The drawn outputs of one picture: the PNG (the drawing painted through the renderer's canvas)
// and the SVG (the same drawing written as vector geometry), both covering everything drawn.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "render/draw_et.h"

class QtPicture;
class TPolFigure;

namespace Cli {

// The largest drawn size, in pixels, the tool paints at all: 2^30 pixels are 4 GiB of image.
inline constexpr std::int64_t kMaxDrawnPixels = std::int64_t{1} << 30;

struct DrawingOptions {
    DrawEt::ViewSwitches View;
    double Zoom = 1.0;
    bool WithPicture = false;
    // Larger drawings are refused before any image is allocated.
    std::int64_t MaxPixels = kMaxDrawnPixels;
};

// The displayed size of one side at the zoom, as the window's zoom commands make it: the side
// times the zoom rounded down, at least one pixel for a picture that has any.
int ZoomedSide(int side, double zoom);

// The number of pixels of the PNG for a picture of the given size before its figure is known
// (the picture times the zoom): the first guard, checked before the picture is read.
std::int64_t DisplayedPixels(std::int64_t width, std::int64_t height, double zoom);

// The PNG: the drawn area (the picture, the frame of an external skeleton and everything drawn)
// at the zoom, white under the picture or transparent without it, the drawing antialiased over
// it. False with a one-line reason when the drawing is too large or cannot be encoded.
bool RenderPng(const QtPicture& picture, const TPolFigure& figure, const DrawingOptions& options,
               QByteArray& data, QString& error);

// The SVG of DrawEt::DrawingToSvg over the same drawn area as the PNG; the picture is embedded
// as a PNG data URI when WithPicture is set.
QByteArray RenderSvg(const QtPicture& picture, const TPolFigure& figure,
                     const DrawingOptions& options, const QString& title);

}  // namespace Cli
