/*
 * Renders one picture's figure and skeleton to PNG bytes or SVG text. Both ways start from
 * DisplayScale, which turns the zoom into one factor per side, so the two drawings share their
 * geometry. The PNG way asks for the drawn area first, refuses it if it is too large, then paints
 * the picture and the figure into an image of that size and encodes it. The SVG way only fills in
 * a description and leaves the writing to DrawingToSvg. Nothing is kept between calls.
 */
#include "cli/drawing_output.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "cli/stroke_canvas.h"
#include "platform/qt_picture.h"
#include "render/svg_drawing.h"
#include "skeleton/pol_figure.h"

namespace Cli {

namespace {

// The canvas takes whole coordinates; the PNG is painted through it at this many canvas units a
// drawn pixel and scaled down, so every point lands within 1/32 drawn pixel of its place and the
// antialiased PNG agrees with the SVG's exact geometry.
constexpr int kCanvasUnitsPerPixel = 16;

// The factors can differ because each side is rounded down by itself: 5 x 10 at zoom 1.5 is shown
// as 7 x 15, so X is 1.4 and Y is 1.5.
struct Scale {
    double X = 1.0;
    double Y = 1.0;
};

Scale DisplayScale(const QtPicture& picture, double zoom) {
    // The sides are divisors below, so an empty picture takes the plain zoom.
    if (picture.Width() <= 0 || picture.Height() <= 0) {
        return {zoom, zoom};
    }
    return {static_cast<double>(ZoomedSide(picture.Width(), zoom)) / picture.Width(),
            static_cast<double>(ZoomedSide(picture.Height(), zoom)) / picture.Height()};
}

// Encodes the image to a PNG in memory first. A null image or a failed encoding gives an empty
// string, not an error.
QString PictureUri(const QtPicture& picture) {
    if (picture.image().isNull()) {
        return QString();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.image().save(&buffer, "PNG")) {
        return QString();
    }
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace

int ZoomedSide(int side, double zoom) {
    if (side <= 0) {
        return 0;
    }
    // 3 pixels at zoom 0.25 give 0.75, which rounds down to 0 and is raised to 1.
    const double zoomed = std::floor(static_cast<double>(side) * zoom);
    return zoomed < 1.0 ? 1 : static_cast<int>(zoomed);
}

// Multiplies in double so that huge sides cannot overflow. 9.0e18 lies just below INT64_MAX, so a
// product that passes the test fits the cast and a larger one saturates.
std::int64_t DisplayedPixels(std::int64_t width, std::int64_t height, double zoom) {
    const double pixels = std::floor(static_cast<double>(width) * zoom) *
                          std::floor(static_cast<double>(height) * zoom);
    return pixels > 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(pixels);
}

bool RenderPng(const QtPicture& picture, const TPolFigure& figure, const DrawingOptions& options,
               QByteArray& data, QString& error) {
    const Scale scale = DisplayScale(picture, options.Zoom);
    const DrawEt::DrawnRect area = DrawEt::DrawnArea(&figure, options.View, picture.Width(),
                                                     picture.Height(), scale.X, scale.Y);
    if (area.Width() <= 0 || area.Height() <= 0) {
        error = QStringLiteral("the picture has no pixels to draw a PNG of");
        return false;
    }
    // Counted in double for the comparison. The limit on each side keeps the casts to int below in
    // range even when MaxPixels is set very high.
    const double pixels = static_cast<double>(area.Width()) * static_cast<double>(area.Height());
    if (pixels > static_cast<double>(options.MaxPixels) || area.Width() > INT32_MAX / 2 ||
        area.Height() > INT32_MAX / 2) {
        error = QStringLiteral(
                    "the drawing would be %1 x %2 pixels, more than the %3 allowed "
                    "(--max-pixels); lower --zoom")
                    .arg(area.Width())
                    .arg(area.Height())
                    .arg(options.MaxPixels);
        return false;
    }
    QImage image(static_cast<int>(area.Width()), static_cast<int>(area.Height()),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        error = QStringLiteral("no memory for a %1 x %2 PNG").arg(area.Width()).arg(area.Height());
        return false;
    }
    const int targetWidth = ZoomedSide(picture.Width(), options.Zoom);
    const int targetHeight = ZoomedSide(picture.Height(), options.Zoom);
    // A new QImage holds uninitialised pixels, so it must be filled before anything is painted.
    image.fill(options.WithPicture ? Qt::white : Qt::transparent);
    {
        // The painter has its own block because it must be finished before the image is encoded.
        QPainter painter(&image);
        // Puts the corner of the drawn area on pixel (0, 0): with Left at -5 everything moves 5
        // pixels to the right.
        painter.translate(static_cast<double>(-area.Left), static_cast<double>(-area.Top));
        if (options.WithPicture && !picture.image().isNull()) {
            painter.drawImage(QRect(0, 0, targetWidth, targetHeight), picture.image());
        }
        painter.setRenderHint(QPainter::Antialiasing);
        const int k = kCanvasUnitsPerPixel;
        StrokeCanvas canvas(painter, static_cast<double>(k));
        // The canvas puts figure x at Nearest(k * scale * x) + ShiftX - 1; the translation moves
        // that onto the centre of x's pixel, k * scale * (x + 0.5), as in the SVG.
        DrawEt::SetView(&canvas, picture.Height(), picture.Width(), k * targetHeight,
                        k * targetWidth);
        // At scale 2, figure x = 3 lands on 16 * 2 * 3 = 96 canvas units and the shift adds 16.
        // That makes 112 units or 7 drawn pixels, the middle of the pixel that spans 6 to 8.
        const double shiftX = k * scale.X / 2.0 - (DrawEt::ShiftX - 1);
        const double shiftY = k * scale.Y / 2.0 - (DrawEt::ShiftY - 1);
        // The scaling is set before the shift, so the shift counts in canvas units, the unit it
        // was computed in.
        painter.scale(1.0 / k, 1.0 / k);
        painter.translate(shiftX, shiftY);
        DrawEt::PaintFigure(canvas, &figure, options.View, picture.Height(), picture.Width(),
                            k * targetHeight, k * targetWidth);
        canvas.Finish();
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error = QStringLiteral("the PNG could not be encoded");
        return false;
    }
    return true;
}

QByteArray RenderSvg(const QtPicture& picture, const TPolFigure& figure,
                     const DrawingOptions& options, const QString& title) {
    const Scale scale = DisplayScale(picture, options.Zoom);
    DrawEt::SvgDrawing drawing;
    drawing.Width = picture.Width();
    drawing.Height = picture.Height();
    drawing.ScaleX = scale.X;
    drawing.ScaleY = scale.Y;
    drawing.View = options.View;
    drawing.Title = title.toStdString();
    if (options.WithPicture) {
        drawing.PictureUri = PictureUri(picture).toStdString();
    }
    return QByteArray::fromStdString(DrawEt::DrawingToSvg(&figure, drawing));
}

}  // namespace Cli
