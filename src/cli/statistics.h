#pragma once
// The statistics of a figure as the statistics window shows them: labels and texts in the
// window's order, and the same values as a JSON object.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

class TPolFigure;

namespace Cli {

// The eleven rows (label, value): bitmap size "WxH", the counts as signed decimals, the times as
// unsigned decimals in milliseconds.
std::vector<std::pair<std::string, std::string>> StatisticsRows(const TPolFigure& figure);

// One "label: value" line per row.
std::string StatisticsText(const TPolFigure& figure);

// {"BitmapWidth", "BitmapHeight", "Outlines", "PolygonVertices", "ConnectedComponents",
//  "SkeletonNodes", "SkeletonEdges", "TracingTime", "SpanTreeTime", "SkeletonTime",
//  "PruningTime", "TotalTime"} in this order.
nlohmann::ordered_json StatisticsJson(const TPolFigure& figure);

}  // namespace Cli
