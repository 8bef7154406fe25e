#include "cli/statistics.h"

#include "skeleton/pol_figure.h"

namespace Cli {

std::vector<std::pair<std::string, std::string>> StatisticsRows(const TPolFigure& figure) {
    return {
        {"Bitmap Size",
         std::to_string(figure.BitmapWidth) + "x" + std::to_string(figure.BitmapHeight)},
        {"Outlines", std::to_string(figure.Outlines)},
        {"Polygon's vertex", std::to_string(figure.PolygonVertices)},
        {"Connected components", std::to_string(figure.ConnectedComponents)},
        {"Skeleton's nodes", std::to_string(figure.SkeletonNodes)},
        {"Skeleton's edges", std::to_string(figure.SkeletonEdges)},
        {"Tracing time", std::to_string(figure.TracingTime)},
        {"Span tree time", std::to_string(figure.SpanTreeTime)},
        {"Skeleton time", std::to_string(figure.SkeletonTime)},
        {"Prunning time", std::to_string(figure.PruningTime)},
        {"Total time", std::to_string(figure.TotalTime)},
    };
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
