#pragma once
// The JSON document of a figure: picture size, contours, components with their skeletons, the
// statistics' counts and, unless left out, the times of the phases.
//
// Coordinates are the figure's own: pixel units of the picture, X to the right, Y upwards from
// the bottom row. Keys in this order:
//   { "width", "height", "external",
//     "contours":   [ { "hole", "frame", "points": [[x, y], ...] } ],
//     "components": [ { "outer", "holes": [i, ...],
//                       "nodes": [ { "x", "y", "r" } ],
//                       "bones": [ { "a", "b", "control": [x, y] or null } ] } ],
//     "stats": { "BitmapWidth", "BitmapHeight", "Outlines", "PolygonVertices",
//                "ConnectedComponents", "SkeletonNodes", "SkeletonEdges" },
//     "times": { "TracingTime", "SpanTreeTime", "SkeletonTime", "PruningTime", "TotalTime" } }
// Contours in Contours order; "outer" and "holes" index "contours"; "a" and "b" index the
// component's "nodes", which are in Nodes order. Numbers are written so that a double reads back
// exactly. "stats" holds only what the picture and the options decide, so two runs give the same
// bytes; the times (whole milliseconds) differ from run to run and go to "times", which
// withTimes = false leaves out.
//
// The document is written as it is made, never held whole: its memory is that of two indexes
// (contours, and the nodes of one component).

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

class TPolFigure;

namespace Cli {

// The counts of the figure's own outlines, their vertices and its components. After External
// they are those of the complement inside its frame, the frame among the outlines, while the
// figure's Outlines, PolygonVertices and ConnectedComponents still give the traced figure's (as
// the window's statistics show them): "stats" and the tool's --stats give these instead.
struct OutlineCounts {
    std::int32_t Outlines = 0;
    std::int32_t PolygonVertices = 0;
    std::int32_t ConnectedComponents = 0;
};
OutlineCounts CountOutlines(const TPolFigure& figure);

// Takes the next piece of the document; false when it could not be written.
using JsonSink = std::function<bool(std::string_view text)>;

// width and height are the picture's; external tells whether the skeleton is the external one.
// False once a write to out has failed (nothing more is written then).
bool WriteFigureJson(const JsonSink& out, const TPolFigure& figure, int width, int height,
                     bool external, bool withTimes);

// The whole document as text, for callers that want it in memory.
std::string FigureJsonText(const TPolFigure& figure, int width, int height, bool external,
                           bool withTimes);

// The whole document, times included, as a JSON value (the text read back).
nlohmann::ordered_json FigureToJson(const TPolFigure& figure, int width, int height,
                                    bool external);

}  // namespace Cli
