#pragma once
// The figure and its skeleton as a GeoJSON document (RFC 7946) in picture pixels, X to the right
// and Y upwards from the bottom row, as in the JSON export.

#include <nlohmann/json.hpp>

class TPolFigure;

namespace Cli {

// The largest distance, in pixels, between a parabolic bone and the line string that stands for
// it.
inline constexpr double kBoneSampling = 0.1;

// A FeatureCollection: per bone, a LineString Feature (straight: its two ends; parabolic: points
// along the arc, uniform in its parameter, within kBoneSampling of it) with the properties
// "kind": "bone", "component" (index in the JSON's "components"), "a" and "b" (node indices),
// "radius-a" and "radius-b" (the radii of the end nodes' discs) and "length" (of the line
// string); per component, a Polygon Feature of its outer contour and its holes ("kind":
// "outline", "component", "frame"), rings closed, counter-clockwise outside and clockwise around
// holes. An outline of fewer than three points becomes a Point or LineString Feature of its own.
nlohmann::ordered_json FigureToGeoJson(const TPolFigure& figure);

}  // namespace Cli
