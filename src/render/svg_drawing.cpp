/*
 * Writes a figure as SVG text by appending to one string. DrawingToSvg first gets the drawn area
 * and the stroke width, then emits the header, the optional picture and one group per layer turned
 * on; WriteOutlines, WriteCircles and WriteBones fill the groups. Positions go through PictureX
 * and PictureY, the conversions the bounds also use, so geometry and viewBox agree. Scales enter
 * only the area, the viewBox and the stroke, while the geometry stays in picture pixels.
 */
#include "render/svg_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace DrawEt {

using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;

namespace {

// The pen: one drawn pixel wide, so half a drawn pixel on each side of the geometry.
constexpr double kPenWidth = 1.0;

// Works one character at a time, so the ampersand of an entity just written is not escaped again.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Bytes of multi-byte UTF-8 characters pass unchanged: the cast to unsigned makes them
            // 0x80 or more, where a signed char would be negative and be dropped as a control
            // character.
            default:
                // Control characters are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
    return out;
}

std::string Color(const std::uint8_t (&color)[3]) {
    // Eight bytes hold the hash sign, six hex digits and the terminating zero; {0, 255, 0} gives
    // #00ff00.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color[0], color[1], color[2]);
    return text;
}

// Appends path data to the caller's string, which it holds by reference, so that string has to
// outlive the writer. Text added to the string directly and through the writer interleaves in call
// order.
class PathWriter {
  public:
    PathWriter(std::string& out, std::int32_t height) : out_(out), height_(height) {}

    // With height 10, command M at the figure point (3, 4) appends "M3.5 5.5".
    void Command(char command, double x, double y) {
        out_ += command;
        Pair(x, y);
    }
    // A further point of the last command, after a space.
    void Next(double x, double y) {
        // Without the space, the last digits of the previous pair would run into this one and be
        // read as one number.
        out_ += ' ';
        Pair(x, y);
    }

  private:
    void Pair(double x, double y) {
        out_ += SvgNumber(PictureX(x));
        out_ += ' ';
        out_ += SvgNumber(PictureY(y, height_));
    }

    std::string& out_;
    std::int32_t height_;
};

void WriteOutlines(std::string& out, const TPolFigure& figure, std::int32_t height) {
    PathWriter path(out, height);
    for (auto* contour = SIMSET::FirstOf<TContour>(&figure.Contours); contour != nullptr;
         contour = SIMSET::SucOf<TContour>(contour)) {
        // An empty contour would leave path data holding nothing but the closing Z, with no
        // starting point.
        if (contour->Frame || contour->Points.Empty()) {
            continue;
        }
        out += "<path d=\"";
        // The first point moves the pen and the later ones draw lines. The Z after the loop draws
        // the edge back to the first point, so that point is not written twice.
        char command = 'M';
        for (auto* p = SIMSET::FirstOf<Point>(&contour->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p)) {
            path.Command(command, p->X, p->Y);
            command = 'L';
        }
        out += "Z\"/>\n";
    }
}

void WriteCircles(std::string& out, const TPolFigure& figure, std::int32_t height) {
    for (auto* component = SIMSET::FirstOf<TConnected>(&figure.Components); component != nullptr;
         component = SIMSET::SucOf<TConnected>(component)) {
        for (auto* node = SIMSET::FirstOf<TNode>(&component->Nodes); node != nullptr;
             node = SIMSET::SucOf<TNode>(node)) {
            if (!node->HasDisc) {
                continue;
            }
            // The centre is shifted and flipped like any point, but the radius is a length, and
            // one figure unit is one picture pixel, so it is written unchanged. SVG does not
            // accept a negative radius, hence the absolute value.
            out += "<circle cx=\"" + SvgNumber(PictureX(node->X())) + "\" cy=\"" +
                   SvgNumber(PictureY(node->Y(), height)) + "\" r=\"" +
                   SvgNumber(std::fabs(node->R())) + "\"/>\n";
        }
    }
}

void WriteBones(std::string& out, const TPolFigure& figure, std::int32_t height) {
    PathWriter path(out, height);
    for (auto* component = SIMSET::FirstOf<TConnected>(&figure.Components); component != nullptr;
         component = SIMSET::SucOf<TConnected>(component)) {
        for (auto* bone = SIMSET::FirstOf<TBone>(&component->Bones); bone != nullptr;
             bone = SIMSET::SucOf<TBone>(bone)) {
            // The same condition as Drawable in the bounds code; a change to one needs the same
            // change in the other to keep the drawn bones inside the area.
            if (bone->Node1 == nullptr || bone->Node2 == nullptr || !bone->Node1->HasDisc ||
                !bone->Node2->HasDisc) {
                continue;
            }
            out += "<path d=\"";
            path.Command('M', bone->Node1->X(), bone->Node1->Y());
            // Shifting and flipping the two ends and the control point moves the whole parabola
            // with them, so Q reproduces the arc exactly. It takes two pairs: the control point,
            // then the end.
            if (bone->HasControl) {
                path.Command('Q', bone->Control.X, bone->Control.Y);
                path.Next(bone->Node2->X(), bone->Node2->Y());
            } else {
                path.Command('L', bone->Node2->X(), bone->Node2->Y());
            }
            out += "\"/>\n";
        }
    }
}

}  // namespace

std::string SvgNumber(double v) {
    // SVG has no notation for NaN or infinity, so 0 stands in and the document stays readable.
    if (!std::isfinite(v)) {
        return "0";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    // 12.500 becomes 12.5. 100.000 becomes 100 followed by a bare point, which is then removed;
    // the zeros before the point survive because the search stops at it.
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    // A small negative value such as -0.0004 prints as -0.000 and is stripped to -0.
    if (s == "-0") {
        s = "0";
    }
    return s;
}

DrawnRect DrawnArea(const TPolFigure* figure, const ViewSwitches& view, std::int32_t width,
                    std::int32_t height, double scaleX, double scaleY) {
    // Half the pen converted from drawn to picture pixels. Dividing by the smaller scale gives the
    // larger margin, enough for both axes: scales 4 and 2 give 0.5 / 2 = 0.25. The lower limit
    // avoids a division by zero.
    const double pen = kPenWidth / 2.0 / std::max(std::min(scaleX, scaleY), 1e-9);
    return ToDrawnPixels(DrawingBounds(figure, view, width, height, pen), scaleX, scaleY);
}

std::string DrawingToSvg(const TPolFigure* figure, const SvgDrawing& drawing) {
    const DrawnRect area = DrawnArea(figure, drawing.View, drawing.Width, drawing.Height,
                                     drawing.ScaleX, drawing.ScaleY);
    // The stroke is one width for both axes, so it uses the mean scale: 0.25 at scales 4 and 4,
    // 0.333 at 4 and 2.
    const std::string stroke = SvgNumber(kPenWidth * 2.0 / (drawing.ScaleX + drawing.ScaleY));
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The size is in drawn pixels and the viewBox is the same area divided by the scales. At scale
    // 3, an area starting at -2 and 36 wide gives a viewBox starting at -0.667 and 12 wide.
    // Turning off aspect ratio preservation lets the two axes scale differently.
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "version=\"1.1\" width=\"" +
        std::to_string(area.Width()) + "px\" height=\"" + std::to_string(area.Height()) +
        "px\" viewBox=\"" + SvgNumber(area.Left / drawing.ScaleX) + " " +
        SvgNumber(area.Top / drawing.ScaleY) + " " + SvgNumber(area.Width() / drawing.ScaleX) +
        " " + SvgNumber(area.Height() / drawing.ScaleY) + "\" preserveAspectRatio=\"none\">\n";
    out += "<title>" + Escaped(drawing.Title) + "</title>\n";
    out += "<desc>Skeleton of the figures of a " + std::to_string(drawing.Width) + " x " +
           std::to_string(drawing.Height) +
           " pixel picture, in picture pixels: the picture covers 0 0 to " +
           std::to_string(drawing.Width) + " " + std::to_string(drawing.Height) +
           ", a figure point (X, Y) of the JSON document is drawn at (X + 0.5, " +
           std::to_string(drawing.Height) + " - 0.5 - Y).</desc>\n";
    if (!drawing.PictureUri.empty()) {
        out += "<g id=\"picture\">\n<image x=\"0\" y=\"0\" width=\"" +
               std::to_string(drawing.Width) + "\" height=\"" + std::to_string(drawing.Height) +
               "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" "
               "xlink:href=\"" +
               drawing.PictureUri + "\"/>\n</g>\n";
    }
    // Without a figure or with an empty picture, the groups are still written, just with nothing
    // in them.
    const bool hasFigure = figure != nullptr && drawing.Width > 0 && drawing.Height > 0;
    // Fill, stroke and width are set on the group and inherited by its shapes, so the writers emit
    // geometry only.
    auto group = [&](const char* id, const std::uint8_t(&color)[3], auto write) {
        out += std::string("<g id=\"") + id + "\" fill=\"none\" stroke=\"" + Color(color) +
               "\" stroke-width=\"" + stroke +
               "\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
        if (hasFigure) {
            write(out, *figure, drawing.Height);
        }
        out += "</g>\n";
    };
    // SVG paints in document order, so this sequence puts circles over outlines and bones over
    // both.
    if (drawing.View.ShowPolyline) {
        group("outlines", kOutlineColor, WriteOutlines);
    }
    if (drawing.View.ShowCircles) {
        group("circles", kCircleColor, WriteCircles);
    }
    if (drawing.View.ShowSkeleton) {
        group("skeleton", kBoneColor, WriteBones);
    }
    out += "</svg>\n";
    return out;
}

}  // namespace DrawEt
