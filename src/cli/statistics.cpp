#include "cli/statistics.h"

#include <utility>

#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"

namespace Cli {

std::vector<std::pair<std::string, std::string>> StatisticsRows(const TPolFigure& figure) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (Pipeline::StatisticsRow& row :
         Pipeline::StatisticsRows(Pipeline::FigureStatistics(figure), 0)) {
        rows.emplace_back(std::move(row.Label), std::move(row.Value));
    }
    return rows;
}

std::string StatisticsText(const TPolFigure& figure) {
    std::string text;
    for (const auto& [label, value] : StatisticsRows(figure)) {
        text += label + ": " + value + "\n";
    }
    return text;
}

nlohmann::ordered_json StatisticsJson(const TPolFigure& figure) {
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
