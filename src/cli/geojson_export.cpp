/*
 * Turns a figure into one flat list of GeoJSON features, component by component, the outlines of
 * each before its bones. Contours become closed rings and are gathered into one polygon per
 * component where the outer contour allows it; bones become line strings, with curved ones sampled
 * into chords. The component and node numbers are positions in the figure's lists, which ties the
 * features to the JSON export. The whole document is built in memory and the figure is only read.
 */
#include "cli/geojson_export.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "skeleton/pol_figure.h"

namespace Cli {

using nlohmann::ordered_json;
using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;

namespace {

ordered_json Position(double x, double y) { return ordered_json::array({x, y}); }

// Takes both parts by value so that callers can move large coordinate arrays in. The ordered JSON
// type keeps the keys in the order they are set here.
ordered_json Feature(ordered_json geometry, ordered_json properties) {
    ordered_json feature = ordered_json::object();
    feature["type"] = "Feature";
    feature["geometry"] = std::move(geometry);
    feature["properties"] = std::move(properties);
    return feature;
}

ordered_json Geometry(const char* type, ordered_json coordinates) {
    ordered_json geometry = ordered_json::object();
    geometry["type"] = type;
    geometry["coordinates"] = std::move(coordinates);
    return geometry;
}

// The contour's points; a closed ring (first point repeated) when it has three or more.
ordered_json Ring(const TContour& contour) {
    ordered_json ring = ordered_json::array();
    for (const Point* p = FirstOf<Point>(&contour.Points); p != nullptr; p = SucOf<Point>(p)) {
        ring.push_back(Position(p->X, p->Y));
    }
    // Three points become four positions, while one or two stay as they are. A size of 4 or more
    // therefore tells the callers that the ring is closed.
    if (ring.size() >= 3) {
        ring.push_back(ring.front());
    }
    return ring;
}

// A contour too small for a ring, as a Point or a LineString.
ordered_json SmallOutline(ordered_json points, int component, const TContour& contour) {
    ordered_json properties = ordered_json::object();
    properties["kind"] = "outline";
    properties["component"] = component;
    properties["hole"] = contour.Hole;
    properties["frame"] = contour.Frame;
    // A Point takes a bare position, so the single entry is unwrapped. Callers pass no empty list
    // and send longer rings elsewhere, so what remains has exactly two points.
    if (points.size() == 1) {
        return Feature(Geometry("Point", points[0]), std::move(properties));
    }
    return Feature(Geometry("LineString", std::move(points)), std::move(properties));
}

// Closed rings collect in a local array for the polygon, while outlines that are too small go
// straight to the features. Small outlines of a component thus come before its polygon. A
// component without an outer contour adds nothing, not even its holes.
void AddOutlines(ordered_json& features, const TConnected& component, int index) {
    if (component.Outer == nullptr) {
        return;
    }
    ordered_json rings = ordered_json::array();
    auto add = [&](const TContour& contour) {
        ordered_json ring = Ring(contour);
        if (ring.size() >= 4) {
            rings.push_back(std::move(ring));
        } else if (!ring.empty()) {
            features.push_back(SmallOutline(std::move(ring), index, contour));
        }
    };
    add(*component.Outer);
    // Still empty here means that the outer contour had fewer than three points.
    if (rings.empty()) {
        // Without an outer ring the holes cannot form a polygon; each stands alone.
        for (const TContour* hole : component.Holes) {
            ordered_json ring = Ring(*hole);
            if (ring.size() >= 4) {
                // The coordinates of a Polygon are a list of rings, so even a single ring is
                // wrapped in an array.
                ordered_json one = ordered_json::array({std::move(ring)});
                ordered_json properties = ordered_json::object();
                properties["kind"] = "outline";
                properties["component"] = index;
                properties["hole"] = true;
                properties["frame"] = false;
                features.push_back(Feature(Geometry("Polygon", std::move(one)), properties));
            } else if (!ring.empty()) {
                features.push_back(SmallOutline(std::move(ring), index, *hole));
            }
        }
        return;
    }
    // The holes must be added after the outer contour, because GeoJSON takes the first ring of a
    // Polygon as its outside.
    for (const TContour* hole : component.Holes) {
        add(*hole);
    }
    ordered_json properties = ordered_json::object();
    properties["kind"] = "outline";
    properties["component"] = index;
    properties["frame"] = component.Outer->Frame;
    features.push_back(Feature(Geometry("Polygon", std::move(rings)), std::move(properties)));
}

// The bone's line: its ends, with points along the quadratic arc through its control point in
// between. Uniform steps h of the parameter keep every chord within |a - 2c + b| h^2 / 4 of the
// arc.
ordered_json BoneLine(const TBone& bone, double& length) {
    const double x1 = bone.Node1->X();
    const double y1 = bone.Node1->Y();
    const double x2 = bone.Node2->X();
    const double y2 = bone.Node2->Y();
    int steps = 1;
    double cx = 0.0;
    double cy = 0.0;
    if (bone.HasControl) {
        cx = bone.Control.X;
        cy = bone.Control.Y;
        // The number of steps solves bend * h^2 / 4 <= kBoneSampling for h = 1 / steps. For ends
        // (0, 0) and (10, 0) with control (5, 4) the bend is 8; the root of 8 / 0.4 is about 4.47,
        // so 5 steps are taken and the error is at most 0.08.
        const double bend = std::hypot(x1 - 2.0 * cx + x2, y1 - 2.0 * cy + y2);
        const double wanted = std::ceil(std::sqrt(bend / (4.0 * kBoneSampling)));
        // A bend beyond any picture's size would be a broken control point; cap the points.
        steps = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 1.0, 100000.0)) : 1;
    }
    ordered_json line = ordered_json::array();
    line.push_back(Position(x1, y1));
    double px = x1;
    double py = y1;
    length = 0.0;
    for (int i = 1; i <= steps; ++i) {
        double x = x2;
        double y = y2;
        // The last step takes the end node itself and not the formula, so rounding cannot pull the
        // line off its node. A straight bone has just this step and never uses the control values.
        if (i < steps) {
            const double t = static_cast<double>(i) / steps;
            const double s = 1.0 - t;
            x = s * s * x1 + 2.0 * s * t * cx + t * t * x2;
            y = s * s * y1 + 2.0 * s * t * cy + t * t * y2;
        }
        // Sums the chords, so for a parabolic bone this is slightly less than the length of the
        // arc.
        length += std::hypot(x - px, y - py);
        line.push_back(Position(x, y));
        px = x;
        py = y;
    }
    return line;
}

void AddBones(ordered_json& features, const TConnected& component, int index) {
    std::unordered_map<const TNode*, int> nodeIndex;
    for (const TNode* n = FirstOf<TNode>(&component.Nodes); n != nullptr; n = SucOf<TNode>(n)) {
        // The size is read before the insertion, which numbers the nodes 0, 1, 2 in list order.
        // Nodes without a disc are counted too; leaving them out would shift the later numbers
        // away from those in the JSON export.
        nodeIndex.emplace(n, static_cast<int>(nodeIndex.size()));
    }
    for (const TBone* b = FirstOf<TBone>(&component.Bones); b != nullptr; b = SucOf<TBone>(b)) {
        const auto a = nodeIndex.find(b->Node1);
        const auto z = nodeIndex.find(b->Node2);
        // The order of the tests matters: an end is dereferenced only once it was found among the
        // component's nodes. Ends without a disc are passed over because the line needs their
        // centres and radii.
        if (a == nodeIndex.end() || z == nodeIndex.end() || !b->Node1->HasDisc ||
            !b->Node2->HasDisc) {
            continue;
        }
        double length = 0.0;
        ordered_json line = BoneLine(*b, length);
        ordered_json properties = ordered_json::object();
        properties["kind"] = "bone";
        properties["component"] = index;
        properties["a"] = a->second;
        properties["b"] = z->second;
        properties["radius-a"] = b->Node1->R();
        properties["radius-b"] = b->Node2->R();
        properties["parabolic"] = b->HasControl;
        properties["length"] = length;
        features.push_back(Feature(Geometry("LineString", std::move(line)), std::move(properties)));
    }
}

}  // namespace

ordered_json FigureToGeoJson(const TPolFigure& figure) {
    ordered_json features = ordered_json::array();
    int index = 0;
    // The index advances with the list, even for a component that adds no features.
    for (const TConnected* k = FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SucOf<TConnected>(k), ++index) {
        AddOutlines(features, *k, index);
        AddBones(features, *k, index);
    }
    ordered_json document = ordered_json::object();
    document["type"] = "FeatureCollection";
    document["features"] = std::move(features);
    return document;
}

}  // namespace Cli
