// The compiled half of the Python package: runs the pipeline on a numpy array or a picture file
// with the GIL released, and hands back the skeleton as numpy arrays, the JSON document of the
// command-line tool and the branch table's columns. skeleton/__init__.py wraps it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QFileInfo>
#include <QString>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/drawing_output.h"
#include "cli/geojson_export.h"
#include "cli/json_export.h"
#include "cli/picture_input.h"
#include "figure/messages.h"
#include "platform/qt_picture.h"
#include "raster/bit_matrix.h"
#include "skeleton/branches.h"
#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"

namespace py = pybind11;

namespace {

using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A finished run: the figure with what the arrays are made of, kept for to_json and the branch
// table. Immutable once made.
class Run {
  public:
    Run(Pipeline::Result result, int width, int height, bool external,
        std::unique_ptr<QtPicture> picture = nullptr, QString title = {})
        : result_(std::move(result)), width_(width), height_(height), external_(external),
          picture_(std::move(picture)), title_(std::move(title)) {}

    const TPolFigure& Figure() const { return *result_.Figure; }
    // The picture read from a file, for drawings over it; nullptr for an array.
    const QtPicture* Picture() const { return picture_.get(); }
    const QString& Title() const { return title_; }
    const Pipeline::Statistics& Stats() const { return result_.Stats; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool External() const { return external_; }

  private:
    Pipeline::Result result_;
    int width_;
    int height_;
    bool external_;
    std::unique_ptr<QtPicture> picture_;
    QString title_;
};

// Nodes of every component in Components then Nodes order, as the JSON and the branch table
// number them; bones with both ends among their component's nodes, in Bones order.
struct Graph {
    std::vector<double> Nodes;  // x, y, r per node
    std::vector<std::int64_t> NodeComponent;
    std::vector<std::int64_t> Bones;  // a, b per bone
    std::vector<double> Controls;     // x, y per bone, NaN for a straight one
    std::vector<std::int64_t> BoneComponent;
};

Graph GraphOf(const TPolFigure& figure) {
    Graph g;
    std::int64_t component = 0;
    for (const TConnected* c = FirstOf<TConnected>(&figure.Components); c != nullptr;
         c = SucOf<TConnected>(c), ++component) {
        std::unordered_map<const TNode*, std::int64_t> index;
        for (const TNode* n = FirstOf<TNode>(&c->Nodes); n != nullptr; n = SucOf<TNode>(n)) {
            index.emplace(n, static_cast<std::int64_t>(g.NodeComponent.size()));
            const bool disc = n->HasDisc;
            g.Nodes.insert(g.Nodes.end(),
                           {disc ? n->X() : kNaN, disc ? n->Y() : kNaN, disc ? n->R() : kNaN});
            g.NodeComponent.push_back(component);
        }
        for (const TBone* b = FirstOf<TBone>(&c->Bones); b != nullptr; b = SucOf<TBone>(b)) {
            const auto a = index.find(b->Node1);
            const auto z = index.find(b->Node2);
            if (a == index.end() || z == index.end()) continue;
            g.Bones.insert(g.Bones.end(), {a->second, z->second});
            if (b->HasControl) {
                g.Controls.insert(g.Controls.end(), {b->Control.X, b->Control.Y});
            } else {
                g.Controls.insert(g.Controls.end(), {kNaN, kNaN});
            }
            g.BoneComponent.push_back(component);
        }
    }
    return g;
}

template <typename T>
py::array_t<T> Array(const std::vector<T>& values, std::size_t columns) {
    const std::size_t rows = columns == 0 ? values.size() : values.size() / columns;
    std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(rows)};
    if (columns != 0) shape.push_back(static_cast<py::ssize_t>(columns));
    py::array_t<T> array(shape);
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

py::dict StatsOf(const Run& run) {
    const Pipeline::Statistics& s = run.Stats();
    py::dict stats;
    stats["BitmapWidth"] = s.BitmapWidth;
    stats["BitmapHeight"] = s.BitmapHeight;
    stats["Outlines"] = s.Outlines;
    stats["PolygonVertices"] = s.PolygonVertices;
    stats["ConnectedComponents"] = s.ConnectedComponents;
    stats["SkeletonNodes"] = s.SkeletonNodes;
    stats["SkeletonEdges"] = s.SkeletonEdges;
    stats["TracingTime"] = s.TracingMs;
    stats["SpanTreeTime"] = s.SpanTreeMs;
    stats["SkeletonTime"] = s.SkeletonMs;
    stats["PruningTime"] = s.PruningMs;
    stats["TotalTime"] = s.TotalMs;
    return stats;
}

py::list ContoursOf(const TPolFigure& figure) {
    py::list contours;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        std::vector<double> points;
        for (const Point* p = FirstOf<Point>(&c->Points); p != nullptr; p = SucOf<Point>(p)) {
            points.insert(points.end(), {p->X, p->Y});
        }
        py::dict contour;
        contour["hole"] = c->Hole;
        contour["frame"] = c->Frame;
        contour["points"] = Array(points, 2);
        contours.append(contour);
    }
    return contours;
}

// The components as the JSON lists them: the index of the outer contour and of the holes in
// `contours`.
py::list ComponentsOf(const TPolFigure& figure) {
    std::unordered_map<const TContour*, int> index;
    for (const TContour* c = FirstOf<TContour>(&figure.Contours); c != nullptr;
         c = SucOf<TContour>(c)) {
        index.emplace(c, static_cast<int>(index.size()));
    }
    py::list components;
    for (const TConnected* k = FirstOf<TConnected>(&figure.Components); k != nullptr;
         k = SucOf<TConnected>(k)) {
        py::dict component;
        const auto outer = index.find(k->Outer);
        component["outer"] =
            outer != index.end() ? py::object(py::int_(outer->second)) : py::none();
        py::list holes;
        for (const TContour* h : k->Holes) {
            if (const auto found = index.find(h); found != index.end()) holes.append(found->second);
        }
        component["holes"] = holes;
        components.append(component);
    }
    return components;
}

py::dict BranchColumns(const TPolFigure& figure) {
    const std::vector<Branches::Branch> rows = Branches::BranchTable(figure);
    const std::vector<std::string>& names = Branches::Columns();
    std::vector<std::vector<double>> real(names.size());
    std::vector<std::vector<std::int64_t>> whole(names.size());
    for (const Branches::Branch& b : rows) {
        whole[0].push_back(b.SkeletonId);
        whole[1].push_back(b.NodeSrc);
        whole[2].push_back(b.NodeDst);
        real[3].push_back(b.Distance);
        whole[4].push_back(static_cast<std::int64_t>(b.Type));
        real[5].push_back(b.SrcRow);
        real[6].push_back(b.SrcColumn);
        real[7].push_back(b.DstRow);
        real[8].push_back(b.DstColumn);
        real[9].push_back(b.Euclidean);
        real[10].push_back(b.RadiusSrc);
        real[11].push_back(b.RadiusDst);
        real[12].push_back(b.RadiusMin);
        real[13].push_back(b.RadiusMax);
        real[14].push_back(b.RadiusMean);
        whole[15].push_back(b.External ? 1 : 0);
    }
    py::dict columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool integral = i == 0 || i == 1 || i == 2 || i == 4 || i == 15;
        columns[py::str(names[i])] =
            integral ? py::object(Array(whole[i], 0)) : py::object(Array(real[i], 0));
    }
    return columns;
}

py::dict SummaryColumns(const TPolFigure& figure) {
    std::vector<std::int64_t> id, branches, junctions, endpoints, cycles;
    std::vector<double> length;
    for (const Branches::ComponentSummary& s : Branches::Summarize(figure)) {
        id.push_back(s.SkeletonId);
        branches.push_back(s.Branches);
        junctions.push_back(s.Junctions);
        endpoints.push_back(s.Endpoints);
        cycles.push_back(s.Cycles);
        length.push_back(s.TotalLength);
    }
    py::dict columns;
    columns["skeleton-id"] = Array(id, 0);
    columns["branches"] = Array(branches, 0);
    columns["junctions"] = Array(junctions, 0);
    columns["endpoints"] = Array(endpoints, 0);
    columns["cycles"] = Array(cycles, 0);
    columns["total-length"] = Array(length, 0);
    return columns;
}

// The messages the core shows during a run (a failed sweep event), as Python warnings once the
// GIL is held again.
void Warn(const std::vector<std::string>& messages) {
    for (const std::string& text : messages) {
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw py::error_already_set();
    }
}

Pipeline::Settings SettingsOf(bool external, std::optional<double> prune, int holes,
                              int threshold, int threads) {
    Pipeline::Settings settings;
    settings.Threads = threads;
    settings.External = external;
    settings.Prune = prune;
    settings.Holes = holes;
    settings.Gray = threshold;
    const std::string error = Pipeline::CheckSettings(settings);
    if (!error.empty()) throw py::value_error(error);
    return settings;
}

std::shared_ptr<Run> Finish(Pipeline::Result result, const std::vector<std::string>& messages,
                            int width, int height, bool external,
                            std::unique_ptr<QtPicture> picture = nullptr, QString title = {}) {
    Warn(messages);
    if (!result.Figure) throw py::value_error(result.Error);
    return std::make_shared<Run>(std::move(result), width, height, external, std::move(picture),
                                 std::move(title));
}

// The figure plane of a 2-D bool or uint8 array (True, or gray below threshold, is figure) as
// the tracing reads it: rows of whole 64-bit words, the leftmost pixel in the most significant
// bit. The array is read through its strides, so a view (sliced, transposed, reversed) is packed
// where it lies, never copied; the plane takes one bit a pixel.
std::unique_ptr<BitMatrix::TField> PackFigure(const py::array& image, bool isBool, int threshold) {
    const auto rows = static_cast<std::int32_t>(image.shape(0));
    const auto columns = static_cast<std::int32_t>(image.shape(1));
    const std::size_t rowBytes = (static_cast<std::size_t>(columns) / 64 + 1) * 8;
    std::vector<std::uint8_t> plane(rowBytes * static_cast<std::size_t>(rows), 0);
    // A byte is figure when (byte >= atLeast) differs from below: bool arrays take every nonzero
    // byte (atLeast 1, below false), gray arrays the bytes under the threshold (below true; a
    // threshold of 0 takes none, 256 every one).
    const int atLeast = isBool ? 1 : threshold;
    const bool below = !isBool;
    const auto* first = static_cast<const std::uint8_t*>(image.data());
    const py::ssize_t rowStride = image.strides(0);
    const py::ssize_t columnStride = image.strides(1);
    const bool bytewise = columnStride == 1 && atLeast >= 1 && atLeast <= 255;
    const auto pixel = [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t value = first[static_cast<py::ssize_t>(y) * rowStride +
                                         static_cast<py::ssize_t>(x) * columnStride];
        if ((value >= atLeast) != below) {
            std::uint8_t& byte = plane[rowBytes * static_cast<std::size_t>(y) + (x >> 3)];
            byte = static_cast<std::uint8_t>(byte | (0x80u >> (x & 7)));
        }
    };
    if (!bytewise && std::abs(rowStride) < std::abs(columnStride)) {
        // Column-major arrays (Fortran order, transposed views) are read along their columns.
        for (std::int32_t x = 0; x < columns; ++x)
            for (std::int32_t y = 0; y < rows; ++y) pixel(x, y);
    } else {
        const std::int32_t whole = bytewise ? columns / 8 * 8 : 0;
        for (std::int32_t y = 0; y < rows; ++y) {
            const std::uint8_t* source = first + static_cast<py::ssize_t>(y) * rowStride;
            std::uint8_t* target = plane.data() + rowBytes * static_cast<std::size_t>(y);
            std::int32_t x = 0;
            // Eight contiguous bytes a step, as the plane packs a byte raster.
            for (; x < whole; x += 8)
                target[x >> 3] = BitMatrix::PackEight(source + x, atLeast, below);
            for (; x < columns; ++x) pixel(x, y);
        }
    }
    return std::make_unique<BitMatrix::TField>(std::move(plane),
                                               static_cast<std::int32_t>(rowBytes), rows, columns);
}

// A 2-D array: bool (True is figure) or uint8 gray (below threshold is figure).
std::shared_ptr<Run> SkeletonizeArray(const py::array& image, bool external,
                                      std::optional<double> prune, int holes, int threshold,
                                      int threads) {
    const Pipeline::Settings settings = SettingsOf(external, prune, holes, threshold, threads);
    if (image.ndim() != 2) {
        throw py::value_error("image must be a 2-D array (rows, columns), not " +
                              std::to_string(image.ndim()) + "-D");
    }
    const bool isBool = image.dtype().is(py::dtype::of<bool>());
    const bool isGray = image.dtype().is(py::dtype::of<std::uint8_t>());
    if (!isBool && !isGray) {
        throw py::type_error("image must be a bool or uint8 array, not " +
                             py::str(image.dtype()).cast<std::string>());
    }
    const py::ssize_t rows = image.shape(0);
    const py::ssize_t columns = image.shape(1);
    const std::string size = Pipeline::CheckPictureSize(columns, rows);
    if (!size.empty()) throw py::value_error(size);

    // Packed while the GIL is held: the array may change afterwards.
    const std::unique_ptr<BitMatrix::TField> matrix = PackFigure(image, isBool, threshold);

    std::vector<std::string> messages;
    Pipeline::Result result;
    {
        const py::gil_scoped_release unlocked;
        const ScopedMessageHandler handler(
            [&messages](MessageKind, const std::string& text) { messages.push_back(text); });
        result = Pipeline::Run(*matrix, settings);
    }
    return Finish(std::move(result), messages, static_cast<int>(columns), static_cast<int>(rows),
                  external);
}

// A picture file in any format Qt reads, read and thresholded as the command-line tool does
// (one-bit pictures take their dark pixels, others gray below threshold or below Otsu's
// threshold when otsu; invert swaps figure and background afterwards). The picture is kept for
// the drawings.
std::shared_ptr<Run> SkeletonizeFile(const std::string& path, bool external,
                                     std::optional<double> prune, int holes, int threshold,
                                     bool otsu, bool invert, int threads) {
    const Pipeline::Settings settings = SettingsOf(external, prune, holes, threshold, threads);
    Cli::Options options;
    options.Threshold = threshold;
    options.Otsu = otsu;
    options.Invert = invert;
    std::vector<std::string> messages;
    Pipeline::Result result;
    QString error;
    std::unique_ptr<QtPicture> picture;
    {
        const py::gil_scoped_release unlocked;
        picture = Cli::LoadPicture(path, error);
        if (picture) {
            const ScopedMessageHandler handler(
                [&messages](MessageKind, const std::string& text) { messages.push_back(text); });
            // Traced on the picture's own one-bit rows when it has them, as the tool does.
            const std::unique_ptr<BitMatrix::TField> matrix = Cli::FigureMatrix(*picture, options);
            result = Pipeline::Run(*matrix, settings);
        }
    }
    if (!picture) throw py::value_error(error.toStdString());
    const int width = picture->Width();
    const int height = picture->Height();
    return Finish(std::move(result), messages, width, height, external, std::move(picture),
                  QFileInfo(QString::fromStdString(path)).fileName());
}

// The drawing options of the tool's --view, --zoom and --with-picture.
Cli::DrawingOptions DrawingOf(const std::string& view, double zoom, bool withPicture) {
    Cli::DrawingOptions drawing;
    drawing.View = DrawEt::ViewSwitches{false, false, false};
    std::size_t start = 0;
    while (start <= view.size()) {
        const std::size_t end = std::min(view.find(',', start), view.size());
        const std::string layer = view.substr(start, end - start);
        if (layer == "polyline") {
            drawing.View.ShowPolyline = true;
        } else if (layer == "skeleton") {
            drawing.View.ShowSkeleton = true;
        } else if (layer == "circles") {
            drawing.View.ShowCircles = true;
        } else if (!layer.empty()) {
            throw py::value_error("unknown layer '" + layer + "' (polyline, skeleton, circles)");
        }
        start = end + 1;
    }
    if (!std::isfinite(zoom) || zoom <= 0.0) throw py::value_error("zoom must be positive");
    drawing.Zoom = zoom;
    drawing.WithPicture = withPicture;
    return drawing;
}

const QtPicture& PictureOf(const Run& run) {
    if (run.Picture() == nullptr) {
        throw py::value_error("drawings are made of skeletons of picture files, not of arrays");
    }
    return *run.Picture();
}

py::bytes Svg(const Run& run, const std::string& view, double zoom, bool withPicture) {
    const QByteArray data = Cli::RenderSvg(PictureOf(run), run.Figure(),
                                           DrawingOf(view, zoom, withPicture), run.Title());
    return py::bytes(data.constData(), static_cast<std::size_t>(data.size()));
}

py::bytes Png(const Run& run, const std::string& view, double zoom, bool withPicture) {
    QByteArray data;
    QString error;
    if (!Cli::RenderPng(PictureOf(run), run.Figure(), DrawingOf(view, zoom, withPicture), data,
                        error)) {
        throw py::value_error(error.toStdString());
    }
    return py::bytes(data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace

PYBIND11_MODULE(_skeleton, m) {
    m.doc() = "The skeleton (medial axis) of the figures of a binary picture.";

    py::class_<Run, std::shared_ptr<Run>>(m, "Run")
        .def_property_readonly("width", &Run::Width)
        .def_property_readonly("height", &Run::Height)
        .def_property_readonly("external", &Run::External)
        .def("graph",
             [](const Run& run) {
                 const Graph g = GraphOf(run.Figure());
                 return py::make_tuple(Array(g.Nodes, 3), Array(g.Bones, 2), Array(g.Controls, 2),
                                       Array(g.NodeComponent, 0), Array(g.BoneComponent, 0));
             })
        .def("contours", [](const Run& run) { return ContoursOf(run.Figure()); })
        .def("components", [](const Run& run) { return ComponentsOf(run.Figure()); })
        .def("stats", &StatsOf)
        .def(
            "to_json",
            [](const Run& run, bool times) {
                return Cli::FigureJsonText(run.Figure(), run.Width(), run.Height(),
                                           run.External(), times);
            },
            py::arg("times") = true)
        .def("branch_columns", [](const Run& run) { return BranchColumns(run.Figure()); })
        .def("summary_columns", [](const Run& run) { return SummaryColumns(run.Figure()); })
        .def("branch_csv",
             [](const Run& run) { return Branches::ToCsv(Branches::BranchTable(run.Figure())); })
        .def("to_geojson",
             [](const Run& run) { return Cli::FigureToGeoJson(run.Figure()).dump() + "\n"; })
        .def("to_svg", &Svg, py::arg("view"), py::arg("zoom"), py::arg("with_picture"))
        .def("to_png", &Png, py::arg("view"), py::arg("zoom"), py::arg("with_picture"));

    m.def("skeletonize_array", &SkeletonizeArray, py::arg("image"), py::arg("external"),
          py::arg("prune"), py::arg("holes"), py::arg("threshold"), py::arg("threads"));
    m.def("skeletonize_file", &SkeletonizeFile, py::arg("path"), py::arg("external"),
          py::arg("prune"), py::arg("holes"), py::arg("threshold"), py::arg("otsu"),
          py::arg("invert"), py::arg("threads"));

    m.attr("HAIR_MIN") = Pipeline::Settings::kHairMin;
    m.attr("HAIR_MAX") = Pipeline::Settings::kHairMax;
    m.attr("HOLES_MIN") = Pipeline::Settings::kHolesMin;
    m.attr("HOLES_MAX") = Pipeline::Settings::kHolesMax;
    m.attr("HOLES_DEFAULT") = Pipeline::Settings::kHolesDefault;
    m.attr("THRESHOLD_MIN") = Pipeline::Settings::kGrayMin;
    m.attr("THRESHOLD_MAX") = Pipeline::Settings::kGrayMax;
    m.attr("THRESHOLD_DEFAULT") = Pipeline::Settings::kGrayDefault;
    m.attr("THREADS_MAX") = Pipeline::Settings::kThreadsMax;
}
