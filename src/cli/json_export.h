#pragma once
// The JSON document of a figure: picture size, contours, components with their skeletons, and
// the statistics.
//
// Coordinates are the figure's own: pixel units of the picture, X to the right, Y upwards from
// the bottom row. Keys in this order:
//   { "width", "height", "external",
//     "contours":   [ { "hole", "frame", "points": [[x, y], ...] } ],
//     "components": [ { "outer", "holes": [i, ...],
//                       "nodes": [ { "x", "y", "r" } ],
//                       "bones": [ { "a", "b", "control": [x, y] or null } ] } ],
//     "stats": { ... } }
// Contours in Contours order; "outer" and "holes" index "contours"; "a" and "b" index the
// component's "nodes", which are in Nodes order. Numbers are written so that a double reads back
// exactly.

#include <nlohmann/json.hpp>

class TPolFigure;

namespace Cli {

// width and height are the picture's; external tells whether the skeleton is the external one.
nlohmann::ordered_json FigureToJson(const TPolFigure& figure, int width, int height, bool external);

}  // namespace Cli
