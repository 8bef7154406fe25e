/*
 * Turns the measurements of one picture into labelled text and into JSON. The text path takes the
 * pipeline's rows, renames and adds units, appends the freeing time, then joins them into lines.
 * The JSON path reads the figure itself, so it needs a living figure, while the text path needs
 * only the statistics.
 */
#include "cli/statistics.h"

#include <cstdio>
#include <map>
#include <utility>

#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"

namespace Cli {

namespace {

// The tool's names of the rows whose window captions are not plain words.
std::string ToolLabel(const Pipeline::StatisticsRow& row) {
    // Built once, on the first call; a key not listed here keeps the pipeline's own label.
    static const std::map<std::string, std::string> kLabels = {
        {"BitmapSize", "Bitmap size"},
        {"PolygonVertices", "Polygon vertices"},
        {"SkeletonNodes", "Skeleton nodes"},
        {"SkeletonEdges", "Skeleton bones"},
        {"PruningTime", "Pruning time"}};
    const auto found = kLabels.find(row.Key);
    return found != kLabels.end() ? found->second : row.Label;
}

std::string UnitName(const std::string& unit) { return unit == "px" ? "pixels" : unit; }

}  // namespace

std::vector<std::pair<std::string, std::string>> StatisticsRows(
    const Pipeline::Statistics& statistics) {
    constexpr int kTimeDecimals = 3;
    std::vector<std::pair<std::string, std::string>> rows;
    for (Pipeline::StatisticsRow& row : Pipeline::StatisticsRows(statistics, kTimeDecimals)) {
        std::string label = ToolLabel(row);
        // A row keyed BitmapSize with unit "px" becomes "Bitmap size (pixels)"; a row without a
        // unit gets no parentheses.
        if (!row.Unit.empty()) {
            label += " (" + UnitName(row.Unit) + ")";
        }
        rows.emplace_back(std::move(label), std::move(row.Value));
    }
    // The tool's own row: destroying the figure once its outputs are written, outside the
    // phases and their total.
    char freeing[64];
    // The precision comes from the argument, so 1.25 prints as "1.250".
    std::snprintf(freeing, sizeof freeing, "%.*f", kTimeDecimals, statistics.FreeingMs);
    rows.emplace_back("Freeing time (ms)", freeing);
    return rows;
}

std::string StatisticsText(const Pipeline::Statistics& statistics) {
    std::string text;
    // Qualified because the argument's type also brings Pipeline::StatisticsRows into the lookup.
    for (const auto& [label, value] : Cli::StatisticsRows(statistics)) {
        text += label + ": " + value + "\n";
    }
    return text;
}

nlohmann::ordered_json StatisticsJson(const TPolFigure& figure) {
    // Keys keep their insertion order, so reordering these assignments reorders the output.
    nlohmann::ordered_json stats = nlohmann::ordered_json::object();
    stats["BitmapWidth"] = figure.BitmapWidth;
    stats["BitmapHeight"] = figure.BitmapHeight;
    stats["Outlines"] = figure.Outlines;
    stats["PolygonVertices"] = figure.PolygonVertices;
    stats["ConnectedComponents"] = figure.ConnectedComponents;
    stats["SkeletonNodes"] = figure.SkeletonNodes;
    stats["SkeletonEdges"] = figure.SkeletonEdges;
    stats["TracingTime"] = figure.TracingTime;
    stats["SpanTreeTime"] = figure.SpanTreeTime;
    stats["SkeletonTime"] = figure.SkeletonTime;
    stats["PruningTime"] = figure.PruningTime;
    stats["TotalTime"] = figure.TotalTime;
    return stats;
}

}  // namespace Cli
