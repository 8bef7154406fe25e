/*
 * Writes a figure as JSON text piece by piece into a sink, without building a document in memory
 * first. Contours are written once in a list and numbered on the way; components then refer to
 * them by number, and bones refer to the nodes of their own component in the same manner. This is
 * why contours must come before components, and nodes before bones. The string and document
 * variants run the same writer, so all three give the same content. A failed write is remembered
 * and reported once at the end.
 */
#include "cli/json_export.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "skeleton/pol_figure.h"

namespace Cli {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;

namespace {

// Numbers as the JSON library writes them (shortest text that reads back exactly).
template <typename Number>
std::string Text(Number value) {
    // Serves integers, bools and doubles alike. The library writes a NaN or infinite double as
    // null, so the text stays valid JSON.
    return nlohmann::json(value).dump();
}

std::string Pair(double x, double y) { return "[" + Text(x) + "," + Text(y) + "]"; }

// Writes keys and values with the separators between them; a failed write sticks.
class Writer {
  public:
    // Keeps a reference to the sink and no copy, so the sink must outlive the writer.
    explicit Writer(const JsonSink& out) : out_(out) {}
    // After the first failure the sink is not called again, so callers need not test each write.
    void Raw(std::string_view text) { ok_ = ok_ && out_(text); }
    // "key": at the start of a member; first tells whether a comma goes before.
    void Key(const char* key, bool& first) {
        // The flag belongs to the caller, one for each open object, so a nested object keeps its
        // own commas. With first true, "hole" comes out as "hole": and the next key gets a comma
        // in front.
        if (!first) Raw(",");
        first = false;
        Raw("\"");
        Raw(key);
        Raw("\":");
    }
    // Meant for numbers and bools; the value passes through Text, so true becomes the bare word.
    template <typename Number>
    void Member(const char* key, Number value, bool& first) {
        Key(key, first);
        Raw(Text(value));
    }
    // A time in milliseconds with three decimals ("12.345").
    void Milliseconds(const char* key, double value, bool& first) {
        char text[64];
        // Negative times are written as zero: -0.2 gives 0.000, and 12.3456 gives 12.346.
        std::snprintf(text, sizeof text, "%.3f", value < 0.0 ? 0.0 : value);
        Key(key, first);
        Raw(text);
    }
    bool Ok() const { return ok_; }

  private:
    const JsonSink& out_;
    bool ok_ = true;
};

// Each point is written once and the first is not repeated at the end, so a reader has to close
// the outline itself, unlike the rings of the GeoJSON export.
void WriteContour(Writer& w, const TContour& contour) {
    bool first = true;
    w.Raw("{");
    w.Key("hole", first);
    w.Raw(contour.Hole ? "true" : "false");
    w.Key("frame", first);
    w.Raw(contour.Frame ? "true" : "false");
    w.Key("points", first);
    w.Raw("[");
    for (const Point* p = FirstOf<Point>(&contour.Points); p != nullptr; p = SucOf<Point>(p)) {
        // Comparing with the head of the list puts a comma before each point but the first.
        if (p != FirstOf<Point>(&contour.Points)) w.Raw(",");
        w.Raw(Pair(p->X, p->Y));
    }
    w.Raw("]}");
}

// contourIndex must already hold the figure's contours, since the component stores only pointers
// to them and the output needs their numbers.
void WriteComponent(Writer& w, const TConnected& component,
                    const std::unordered_map<const TContour*, int>& contourIndex) {
    bool first = true;
    w.Raw("{");
    w.Key("outer", first);
    // A null outer contour, or one that is not in the figure's list, is not found in the map and
    // is written as null.
    const auto outer = contourIndex.find(component.Outer);
    w.Raw(outer != contourIndex.end() ? Text(outer->second) : std::string("null"));
    w.Key("holes", first);
    w.Raw("[");
    bool firstHole = true;
    for (const TContour* hole : component.Holes) {
        // A hole without a number is left out. The flag changes only when a hole is written, so
        // skipping the first of two holes, with the second numbered 4, gives [4] without a stray
        // comma.
        if (const auto found = contourIndex.find(hole); found != contourIndex.end()) {
            if (!firstHole) w.Raw(",");
            firstHole = false;
            w.Raw(Text(found->second));
        }
    }
    w.Raw("]");

    std::unordered_map<const TNode*, int> nodeIndex;
    w.Key("nodes", first);
    w.Raw("[");
    for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        // The map doubles as the comma flag, so this test must come before the insertion.
        if (!nodeIndex.empty()) w.Raw(",");
        nodeIndex.emplace(n, static_cast<int>(nodeIndex.size()));
        if (n->HasDisc) {
            w.Raw("{\"x\":" + Text(n->X()) + ",\"y\":" + Text(n->Y()) + ",\"r\":" + Text(n->R()) +
                  "}");
        } else {
            // A node without a disc still takes its place in the array; dropping it would make the
            // numbers in "bones" point at the wrong nodes.
            w.Raw("{\"x\":null,\"y\":null,\"r\":null}");
        }
    }
    w.Raw("]");

    // A bone whose ends are not both nodes of this component has no place in the index space
    // of "nodes"; the drawing passes such bones over too.
    w.Key("bones", first);
    w.Raw("[");
    bool firstBone = true;
    for (const TBone* b = FirstOf<TBone>(&component.Bones); b != nullptr; b = SucOf<TBone>(b)) {
        const auto a = nodeIndex.find(b->Node1);
        const auto z = nodeIndex.find(b->Node2);
        if (a == nodeIndex.end() || z == nodeIndex.end()) {
            continue;
        }
        // Tested only after the skip above, so a bone that is passed over leaves no comma behind.
        if (!firstBone) w.Raw(",");
        firstBone = false;
        w.Raw("{\"a\":" + Text(a->second) + ",\"b\":" + Text(z->second) + ",\"control\":" +
              (b->HasControl ? Pair(b->Control.X, b->Control.Y)
                                          : std::string("null")) +
              "}");
    }
    w.Raw("]}");
}

}  // namespace

// Counts afresh by walking the contour list and does not read the counters stored in the figure.
// PolygonVertices is the sum over the contours, holes included: contours of 4 and 6 points give 2
// outlines and 10 vertices.
OutlineCounts CountOutlines(const TPolFigure& figure) {
    OutlineCounts counts;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        ++counts.Outlines;
        counts.PolygonVertices += c->Points.Cardinal();
    }
    counts.ConnectedComponents = figure.Components.Cardinal();
    return counts;
}

// Returns false as soon as one piece was refused by the sink. The walk over the figure still runs
// to its end in that case, and the text already passed on stays incomplete.
bool WriteFigureJson(const JsonSink& out, const TPolFigure& figure, int width, int height,
                     bool external, bool withTimes) {
    Writer w(out);
    bool first = true;
    w.Raw("{");
    w.Member("width", width, first);
    w.Member("height", height, first);
    w.Member("external", external, first);

    std::unordered_map<const TContour*, int> contourIndex;
    w.Key("contours", first);
    w.Raw("[");
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        if (!contourIndex.empty()) w.Raw(",");
        // Numbers follow the order of writing, so a contour's number is its position in the
        // "contours" array.
        contourIndex.emplace(c, static_cast<int>(contourIndex.size()));
        WriteContour(w, *c);
    }
    w.Raw("]");

    w.Key("components", first);
    w.Raw("[");
    for (const TConnected* k = FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SucOf<TConnected>(k)) {
        if (k != FirstOf<TConnected>(&figure.Components)) w.Raw(",");
        WriteComponent(w, *k, contourIndex);
    }
    w.Raw("]");

    w.Key("stats", first);
    // The nested object needs its own flag; sharing the outer one would put a comma right after
    // the opening brace.
    bool firstCount = true;
    w.Raw("{");
    w.Member("BitmapWidth", figure.BitmapWidth, firstCount);
    w.Member("BitmapHeight", figure.BitmapHeight, firstCount);
    OutlineCounts counts{figure.Outlines, figure.PolygonVertices, figure.ConnectedComponents};
    // For an external skeleton the stored outline counts are replaced by a fresh count; the node
    // and edge counts below still come from the figure.
    if (external) counts = CountOutlines(figure);
    w.Member("Outlines", counts.Outlines, firstCount);
    w.Member("PolygonVertices", counts.PolygonVertices, firstCount);
    w.Member("ConnectedComponents", counts.ConnectedComponents, firstCount);
    w.Member("SkeletonNodes", figure.SkeletonNodes, firstCount);
    w.Member("SkeletonEdges", figure.SkeletonEdges, firstCount);
    w.Raw("}");
    if (withTimes) {
        w.Key("times", first);
        bool firstTime = true;
        w.Raw("{");
        w.Milliseconds("TracingTime", figure.TracingMs, firstTime);
        w.Milliseconds("SpanTreeTime", figure.SpanTreeMs, firstTime);
        w.Milliseconds("SkeletonTime", figure.SkeletonMs, firstTime);
        w.Milliseconds("PruningTime", figure.PruningMs, firstTime);
        w.Milliseconds("TotalTime", figure.TotalMs, firstTime);
        w.Raw("}");
    }
    w.Raw("}\n");
    return w.Ok();
}

// Parses the finished text back, so text and document cannot drift apart. The times are included,
// and text and document are both in memory for a while.
nlohmann::ordered_json FigureToJson(const TPolFigure& figure, int width, int height,
                                    bool external) {
    return nlohmann::ordered_json::parse(FigureJsonText(figure, width, height, external, true));
}

std::string FigureJsonText(const TPolFigure& figure, int width, int height, bool external,
                           bool withTimes) {
    std::string text;
    WriteFigureJson(
        [&text](std::string_view piece) {
            // Appending to the string reports success each time, so the result of WriteFigureJson
            // carries no news here and is dropped.
            text += piece;
            return true;
        },
        figure, width, height, external, withTimes);
    return text;
}

}  // namespace Cli
