#include "cli/json_export.h"

#include <unordered_map>

#include "cli/statistics.h"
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

nlohmann::ordered_json Pair(double x, double y) { return nlohmann::ordered_json::array({x, y}); }

nlohmann::ordered_json ContourJson(const TContour& contour) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (const Point* p = FirstOf<Point>(&contour.Points); p != nullptr; p = SucOf<Point>(p)) {
        points.push_back(Pair(p->X, p->Y));
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["hole"] = contour.Hole;
    json["frame"] = contour.Frame;
    json["points"] = std::move(points);
    return json;
}

nlohmann::ordered_json ComponentJson(const TConnected& component,
                                     const std::unordered_map<const TContour*, int>& contourIndex) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    const auto outer = contourIndex.find(component.Outer);
    json["outer"] = outer != contourIndex.end() ? nlohmann::ordered_json(outer->second)
                                                : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json holes = nlohmann::ordered_json::array();
    for (const TContour* hole : component.Holes) {
        if (const auto found = contourIndex.find(hole); found != contourIndex.end()) {
            holes.push_back(found->second);
        }
    }
    json["holes"] = std::move(holes);

    std::unordered_map<const TNode*, int> nodeIndex;
    nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
    for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        nodeIndex.emplace(n, static_cast<int>(nodeIndex.size()));
        nlohmann::ordered_json node = nlohmann::ordered_json::object();
        if (n->Disc != nullptr) {
            node["x"] = n->X();
            node["y"] = n->Y();
            node["r"] = n->R();
        } else {
            node["x"] = nullptr;
            node["y"] = nullptr;
            node["r"] = nullptr;
        }
        nodes.push_back(std::move(node));
    }
    json["nodes"] = std::move(nodes);

    // A bone whose ends are not both nodes of this component has no place in the index space
    // of "nodes"; the drawing passes such bones over too.
    nlohmann::ordered_json bones = nlohmann::ordered_json::array();
    for (const TBone* b = FirstOf<TBone>(&component.Bones); b != nullptr; b = SucOf<TBone>(b)) {
        const auto a = nodeIndex.find(b->Node1);
        const auto z = nodeIndex.find(b->Node2);
        if (a == nodeIndex.end() || z == nodeIndex.end()) {
            continue;
        }
        nlohmann::ordered_json bone = nlohmann::ordered_json::object();
        bone["a"] = a->second;
        bone["b"] = z->second;
        bone["control"] = b->ControlPoint != nullptr ? Pair(b->ControlPoint->X, b->ControlPoint->Y)
                                                     : nlohmann::ordered_json(nullptr);
        bones.push_back(std::move(bone));
    }
    json["bones"] = std::move(bones);
    return json;
}

}  // namespace

nlohmann::ordered_json FigureToJson(const TPolFigure& figure, int width, int height,
                                    bool external) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["width"] = width;
    json["height"] = height;
    json["external"] = external;

    std::unordered_map<const TContour*, int> contourIndex;
    nlohmann::ordered_json contours = nlohmann::ordered_json::array();
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        contourIndex.emplace(c, static_cast<int>(contourIndex.size()));
        contours.push_back(ContourJson(*c));
    }
    json["contours"] = std::move(contours);

    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (const TConnected* k = FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SucOf<TConnected>(k)) {
        components.push_back(ComponentJson(*k, contourIndex));
    }
    json["components"] = std::move(components);
    json["stats"] = StatisticsJson(figure);
    return json;
}

}  // namespace Cli
