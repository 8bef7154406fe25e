// The painter canvas drawing onto a raster image and into an SVG document.

#include "platform/painter_canvas.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSvgGenerator>
#include <QXmlStreamReader>

#include <set>
#include <string>

#include "render/draw_et.h"

namespace {

using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::TDisc;

// Pixels are compared with these colours exactly, so a blended edge shade counts as none of them.
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kGray(128, 128, 128);

// A new QImage holds undefined pixels, so the fill is what gives the tests a known background.
QImage WhiteImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
}

// QColor built from a pixel value ignores its alpha and is opaque, so it compares equal to the
// three-argument constants above.
QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Pixels of the colour in the square of side 2 * radius + 1 around (x, y).
int CountNear(const QImage& image, int x, int y, int radius, const QColor& colour) {
    int count = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // Positions outside the image are skipped before At reads them, so a square that
            // overlaps the border counts only its inner part.
            if (image.rect().contains(x + dx, y + dy) && At(image, x + dx, y + dy) == colour) {
                ++count;
            }
        }
    }
    return count;
}

TEST(PainterCanvas, LinesFollowThePenPosition) {
    QImage image = WhiteImage(40, 30);
    {
        // The painter lives in an inner block, so painting has ended before the pixels are read.
        QPainter painter(&image);
        PainterCanvas canvas(painter);
        canvas.SetPenColor(255, 0, 0);
        canvas.MoveTo(2, 5);
        canvas.LineTo(30, 5);
        canvas.LineTo(30, 20);
        EXPECT_EQ(canvas.penPosition(), QPoint(30, 20));
    }
    for (const int x : {2, 15, 29}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(At(image, x, 5), kRed);
        // One pixel wide.
        EXPECT_EQ(At(image, x, 4), kWhite);
        EXPECT_EQ(At(image, x, 6), kWhite);
    }
    // Red here proves that the second line starts at (30, 5), where the first ended. Had the pen
    // stayed at (2, 5), the line to (30, 20) would miss this pixel.
    EXPECT_EQ(At(image, 30, 12), kRed);
    EXPECT_EQ(At(image, 31, 12), kWhite);
    EXPECT_EQ(At(image, 1, 5), kWhite);
    EXPECT_EQ(At(image, 15, 15), kWhite);
}

TEST(PainterCanvas, EllipseWithClearedBrushIsNotFilled) {
    QImage image = WhiteImage(40, 30);
    {
        QPainter painter(&image);
        // The blue brush gives ClearBrush something to clear. A new QPainter has no brush, so
        // without this line the centre would stay white even if ClearBrush did nothing.
        painter.setBrush(Qt::blue);
        PainterCanvas canvas(painter);
        canvas.SetPenColor(128, 128, 128);
        canvas.ClearBrush();
        // Corners in the order the renderer gives them: bottom-left, then top-right.
        canvas.Ellipse(10, 25, 30, 5);
        // No MoveTo came before, so (0, 0) is the initial pen position, which Ellipse must leave
        // alone.
        EXPECT_EQ(canvas.penPosition(), QPoint(0, 0));
    }
    // The box spans x 10 to 30 and y 5 to 25, so (20, 15) is the centre and the four extremes lie
    // 10 pixels from it. The checks on the extremes allow one pixel of rounding.
    EXPECT_EQ(At(image, 20, 15), kWhite);
    EXPECT_GT(CountNear(image, 10, 15, 1, kGray), 0);
    EXPECT_GT(CountNear(image, 30, 15, 1, kGray), 0);
    EXPECT_GT(CountNear(image, 20, 5, 1, kGray), 0);
    EXPECT_GT(CountNear(image, 20, 25, 1, kGray), 0);
    EXPECT_EQ(At(image, 5, 15), kWhite);
    EXPECT_EQ(At(image, 35, 15), kWhite);
}

TEST(PainterCanvas, BezierIsStrokedNeverFilled) {
    QImage image = WhiteImage(40, 30);
    {
        QPainter painter(&image);
        // This brush is deliberately not cleared: PolyBezier itself must keep it from filling the
        // curve.
        painter.setBrush(Qt::blue);
        PainterCanvas canvas(painter);
        canvas.SetPenColor(255, 0, 0);
        // A start point, two control points and an end point. At t = 1/2 their weights are 1, 3,
        // 3, 1 over 8: x = (5 + 15 + 105 + 35) / 8 = 20 and y = (25 + 15 + 15 + 25) / 8 = 10.
        canvas.PolyBezier({CanvasPoint{5, 25}, CanvasPoint{5, 5}, CanvasPoint{35, 5},
                           CanvasPoint{35, 25}});
    }
    // The curve at t = 1/2 passes through (20, 10); the region under the arch stays empty.
    EXPECT_GT(CountNear(image, 20, 10, 1, kRed), 0);
    EXPECT_GT(CountNear(image, 5, 25, 1, kRed), 0);
    EXPECT_GT(CountNear(image, 35, 25, 1, kRed), 0);
    EXPECT_EQ(At(image, 20, 18), kWhite);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_NE(At(image, x, y), QColor(Qt::blue)) << x << ", " << y;
        }
    }
}

TEST(PainterCanvas, PenStaysOnePixelUnderScaling) {
    QImage image = WhiteImage(40, 30);
    {
        QPainter painter(&image);
        // The line maps to y = 9 from x = 3 to x = 30, so column 15 crosses it. A pen that scaled
        // with the painter would leave three red pixels there instead of one.
        painter.scale(3.0, 3.0);
        PainterCanvas canvas(painter);
        canvas.SetPenColor(255, 0, 0);
        canvas.MoveTo(1, 3);
        canvas.LineTo(10, 3);
    }
    int red = 0;
    // The whole column is counted, so the result does not depend on the row to which the line is
    // rounded.
    for (int y = 0; y < image.height(); ++y) {
        red += At(image, 15, y) == kRed ? 1 : 0;
    }
    EXPECT_EQ(red, 1);
}

// A small figure with a skeleton drawn by the renderer: one drawing code for both targets.
class PaintedFigure : public ::testing::Test {
protected:
    void SetUp() override {
        TContour* outer = figure.NewContour();
        for (const auto& [x, y] : {std::pair{5.0, 5.0}, {35.0, 5.0}, {35.0, 25.0}, {5.0, 25.0}}) {
            outer->AddPoint(x, y);
        }
        TContour* frame = figure.NewContour();
        for (const auto& [x, y] : {std::pair{1.0, 1.0}, {38.0, 1.0}, {38.0, 28.0}, {1.0, 28.0}}) {
            frame->AddPoint(x, y);
        }
        // This flag is the difference that matters between the two contours: LayersOnAnImage
        // expects the outer one drawn and this one left out.
        frame->Frame = true;
        auto* component = new TConnected();
        component->Outer = outer;
        component->Into(&figure.Components);
        auto* a = new TNode();
        a->SetDisc(TDisc(15.0, 15.0, 6.0));
        a->Into(&component->Nodes);
        auto* b = new TNode();
        b->SetDisc(TDisc(25.0, 15.0, 6.0));
        b->Into(&component->Nodes);
        // The bone is linked in both directions: it points to its two nodes, and each node is told
        // of the bone through AddBone.
        auto* bone = new TBone();
        bone->Node1 = a;
        bone->Node2 = b;
        bone->Into(&component->Bones);
        a->AddBone(bone);
        b->AddBone(bone);
    }

    void Paint(QPainter& painter, int zoom) {
        PainterCanvas canvas(painter);
        // Heights come before widths: 30 by 40 is the unscaled size, and zoom 2 makes it 60 by 80,
        // which matches the 80 by 60 image of LayersOnAnImage.
        DrawEt::PaintFigure(canvas, &figure, {true, true, true}, 30, 40, 30 * zoom, 40 * zoom);
    }

    TPolFigure figure;
};

TEST_F(PaintedFigure, LayersOnAnImage) {
    QImage image = WhiteImage(80, 60);
    {
        QPainter painter(&image);
        Paint(painter, 2);
    }
    // Zoom 2: (x, y) -> (2x + 1, 2 (29 - y) + 1).
    EXPECT_EQ(At(image, 41, 49), kLime);   // bottom side, y = 5
    EXPECT_EQ(At(image, 11, 30), kLime);   // left side, x = 5
    EXPECT_EQ(At(image, 3, 30), kWhite);   // the frame, x = 1, is not drawn
    EXPECT_EQ(At(image, 41, 29), kRed);    // the bone from (31, 29) to (51, 29)
    EXPECT_GT(CountNear(image, 19, 29, 1, kGray), 0);  // leftmost point of the first circle
    // This point is 6 left of and 6 below the circle's centre (31, 29), about 8.5 pixels away.
    // With a radius of 12 it lies inside the circle, clear of the bone.
    EXPECT_EQ(At(image, 25, 35), kWhite);  // circles are not filled
}

TEST_F(PaintedFigure, SvgDocumentParses) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(40, 30));
    generator.setViewBox(QRect(0, 0, 40, 30));
    {
        // The generator completes the document when painting ends, so this block must close before
        // bytes is examined.
        QPainter painter(&generator);
        Paint(painter, 1);
    }
    ASSERT_FALSE(bytes.isEmpty());

    QXmlStreamReader reader(bytes);
    std::set<std::string> colours;
    bool svgRoot = false;
    int shapes = 0;
    // atEnd also becomes true on a parse error, so the loop stops on malformed XML and hasError
    // tells the two cases apart afterwards.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QString name = reader.name().toString();
        svgRoot = svgRoot || name == QLatin1String("svg");
        if (name == QLatin1String("path") || name == QLatin1String("polyline") ||
            name == QLatin1String("line") || name == QLatin1String("ellipse") ||
            name == QLatin1String("circle")) {
            ++shapes;
        }
        // Strokes are collected from every element, not just the shapes, because a group around
        // the shapes can carry them.
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            if (attribute.name() == QLatin1String("stroke")) {
                colours.insert(attribute.value().toString().toLower().toStdString());
            }
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(svgRoot);
    // The least possible is one contour, two circles and one bone. A contour written as separate
    // sides only raises the count.
    EXPECT_GE(shapes, 4);
    EXPECT_TRUE(colours.count("#00ff00"));
    EXPECT_TRUE(colours.count("#808080"));
    EXPECT_TRUE(colours.count("#ff0000"));
}

}  // namespace
