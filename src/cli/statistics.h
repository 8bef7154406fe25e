#pragma once
// The statistics of a figure in the statistics window's order, labelled with their units for the
// tool's --stats, and the same values as a JSON object.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/pipeline.h"

class TPolFigure;

namespace Cli {

// The eleven rows (label with its unit, value) for --stats: "Bitmap size (pixels)" as "WxH",
// the counts in decimal, the times ("Tracing time (ms)", ...) in milliseconds with three
// decimals, then "Freeing time (ms)", the time of destroying the figure (not in the total). The
// window keeps its own captions; these name the values plainly.
std::vector<std::pair<std::string, std::string>> StatisticsRows(
    const Pipeline::Statistics& statistics);

// One "label (unit): value" line per row.
std::string StatisticsText(const Pipeline::Statistics& statistics);

// {"BitmapWidth", "BitmapHeight", "Outlines", "PolygonVertices", "ConnectedComponents",
//  "SkeletonNodes", "SkeletonEdges", "TracingTime", "SpanTreeTime", "SkeletonTime",
//  "PruningTime", "TotalTime"} in this order.
nlohmann::ordered_json StatisticsJson(const TPolFigure& figure);

}  // namespace Cli
