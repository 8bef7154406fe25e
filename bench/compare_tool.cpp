// The C++ side of `make compare` (scripts/compare.py drives it, one process per measurement so
// that each peak memory is its own):
//   skeleton_compare picture SCENE WIDTH HEIGHT FILE.pbm   writes a generated scene (binary PBM)
//   skeleton_compare ours FILE.pbm                         our phases on the picture
//   skeleton_compare voronoi FILE.pbm                      Boost.Polygon's segment Voronoi medial
//                                                          axis of the same traced polygons
// The measuring modes print one JSON object on one line: times in milliseconds (in-process,
// steady clock, the reading of the file excluded), the polygon vertices, the peak resident memory
// and the resident memory before the work began, in bytes.

#include <boost/polygon/voronoi.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "raster/bit_matrix.h"
#include "skeleton/pipeline.h"
#include "support/pictures_scenes.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when it cannot be read.
std::int64_t StatusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    }
    return 0;
}

bool WritePbm(const TestPictures::Raster& r, const std::string& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "P4\n" << r.Width << ' ' << r.Height << '\n';
    const int rowBytes = (r.Width + 7) / 8;
    std::vector<char> row(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < r.Height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < r.Width; ++x)
            if (r.IsFigure(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out.write(row.data(), rowBytes);
    }
    return static_cast<bool>(out);
}

// The picture's rows as the file holds them: one bit a pixel, the leftmost in the top bit, a
// set bit for a figure (black) pixel.
struct PackedPicture {
    std::vector<std::uint8_t> Rows;
    int RowBytes = 0;
    int Width = 0;
    int Height = 0;
};

bool ReadPbm(const std::string& file, PackedPicture& picture) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    in >> magic >> picture.Width >> picture.Height;
    in.get();
    if (!in || magic != "P4" || picture.Width <= 0 || picture.Height <= 0) return false;
    picture.RowBytes = (picture.Width + 7) / 8;
    picture.Rows.resize(static_cast<std::size_t>(picture.RowBytes) * picture.Height);
    in.read(reinterpret_cast<char*>(picture.Rows.data()),
            static_cast<std::streamsize>(picture.Rows.size()));
    return static_cast<bool>(in);
}

// The byte raster of the pipeline's other entry (0 figure, 255 background).
std::vector<std::uint8_t> ByteRaster(const PackedPicture& picture) {
    std::vector<std::uint8_t> raster(static_cast<std::size_t>(picture.Width) * picture.Height, 255);
    for (int y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = picture.Rows.data() + static_cast<std::size_t>(y) * picture.RowBytes;
        for (int x = 0; x < picture.Width; ++x)
            if (row[x / 8] & (0x80 >> (x % 8)))
                raster[static_cast<std::size_t>(y) * picture.Width + x] = 0;
    }
    return raster;
}

// Traced on the one-bit rows, as the tool traces a one-bit picture file (no byte raster).
int Ours(PackedPicture picture) {
    const std::int64_t before = StatusBytes("VmRSS");
    Pipeline::Settings settings;
    settings.Prune = Pipeline::Settings::kHairDefault;
    BitMatrix::TField matrix(std::move(picture.Rows), picture.RowBytes, picture.Height,
                             picture.Width);
    Pipeline::Result result = Pipeline::Run(matrix, settings);
    if (result.Figure == nullptr) {
        std::cerr << result.Error << '\n';
        return 1;
    }
    const Clock::time_point freeStart = Clock::now();
    result.Figure.reset();
    const double freeMs = MsSince(freeStart);
    const Pipeline::Statistics& s = result.Stats;
    std::printf(
        "{\"vertices\": %d, \"outlines\": %d, \"nodes\": %d, \"bones\": %d, \"tracing\": %.3f, "
        "\"sweep\": %.3f, \"skeleton\": %.3f, \"pruning\": %.3f, \"total\": %.3f, \"free\": %.3f, "
        "\"peak\": %lld, \"before\": %lld}\n",
        s.PolygonVertices, s.Outlines, s.SkeletonNodes, s.SkeletonEdges, s.TracingMs, s.SpanTreeMs,
        s.SkeletonMs, s.PruningMs, s.TotalMs, freeMs, static_cast<long long>(StatusBytes("VmHWM")),
        static_cast<long long>(before));
    return 0;
}

struct Segment {
    boost::polygon::point_data<std::int64_t> A, B;
};

}  // namespace

template <>
struct boost::polygon::geometry_concept<Segment> {
    using type = segment_concept;
};

template <>
struct boost::polygon::segment_traits<Segment> {
    using coordinate_type = std::int64_t;
    using point_type = point_data<std::int64_t>;
    static point_type get(const Segment& s, direction_1d dir) { return dir.to_int() ? s.B : s.A; }
};

namespace {

// The traced contours (untimed), then the timed part: the segment Voronoi diagram of every
// polygon edge, and the finite primary edges inside the figure. Every contour runs with the
// figure on its left, so a point of a segment's cell is inside when it lies left of the segment,
// and a point of a vertex's cell (nearest to that corner) is inside when the corner is reflex.
int Voronoi(const std::vector<std::uint8_t>& raster, int width, int height) {
    const std::int64_t before = StatusBytes("VmRSS");
    Pipeline::Settings settings;
    settings.NoSkeleton = true;
    Pipeline::Result traced = Pipeline::Run(raster.data(), height, width, settings);
    if (traced.Figure == nullptr) {
        std::cerr << traced.Error << '\n';
        return 1;
    }
    std::vector<Segment> segments;
    std::vector<char> reflexAtStart;  // per segment: its start corner is reflex
    for (auto* c = SIMSET::FirstOf<StructureTD::TContour>(&traced.Figure->Contours); c != nullptr;
         c = SIMSET::SucOf<StructureTD::TContour>(c)) {
        std::vector<boost::polygon::point_data<std::int64_t>> points;
        for (auto* p = SIMSET::FirstOf<StructureTD::Point>(&c->Points); p != nullptr;
             p = SIMSET::SucOf<StructureTD::Point>(p)) {
            points.emplace_back(static_cast<std::int64_t>(p->X), static_cast<std::int64_t>(p->Y));
        }
        const std::size_t n = points.size();
        if (n < 3) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& prev = points[(i + n - 1) % n];
            const auto& p = points[i];
            const auto& next = points[(i + 1) % n];
            const std::int64_t turn =
                (p.x() - prev.x()) * (next.y() - p.y()) - (p.y() - prev.y()) * (next.x() - p.x());
            segments.push_back({p, next});
            reflexAtStart.push_back(turn < 0 ? 1 : 0);
        }
    }
    const std::int64_t vertices = static_cast<std::int64_t>(segments.size());
    traced.Figure.reset();

    const Clock::time_point start = Clock::now();
    boost::polygon::voronoi_diagram<double> diagram;
    boost::polygon::construct_voronoi(segments.begin(), segments.end(), &diagram);
    const std::size_t n = segments.size();
    auto inside = [&](const boost::polygon::voronoi_cell<double>& cell, double x, double y) {
        const std::size_t index = cell.source_index();
        const Segment& s = segments[index];
        if (cell.contains_segment()) {
            const double cross = static_cast<double>(s.B.x() - s.A.x()) * (y - s.A.y()) -
                                 static_cast<double>(s.B.y() - s.A.y()) * (x - s.A.x());
            return cross > 0.0;
        }
        const bool isStart =
            cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT;
        return reflexAtStart[isStart ? index : (index + 1) % n] != 0;
    };
    std::int64_t kept = 0;
    for (const auto& edge : diagram.edges()) {
        if (&edge > edge.twin() || !edge.is_primary() || !edge.is_finite()) continue;
        const double x = (edge.vertex0()->x() + edge.vertex1()->x()) / 2.0;
        const double y = (edge.vertex0()->y() + edge.vertex1()->y()) / 2.0;
        if (inside(*edge.cell(), x, y) && inside(*edge.twin()->cell(), x, y)) ++kept;
    }
    const double ms = MsSince(start);
    std::printf(
        "{\"vertices\": %lld, \"edges\": %lld, \"total\": %.3f, \"peak\": %lld, "
        "\"before\": %lld}\n",
        static_cast<long long>(vertices), static_cast<long long>(kept), ms,
        static_cast<long long>(StatusBytes("VmHWM")), static_cast<long long>(before));
    return 0;
}

int Usage() {
    std::cerr << "usage: skeleton_compare picture SCENE WIDTH HEIGHT FILE.pbm\n"
                 "       skeleton_compare ours|voronoi FILE.pbm\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "picture") == 0) {
        TestPictures::Scene scene;
        if (!TestPictures::SceneByName(argv[2], scene)) return Usage();
        const TestPictures::Raster r = TestPictures::GenerateScene(
            scene, std::atoi(argv[3]), std::atoi(argv[4]), TestPictures::kDefaultSeed);
        return WritePbm(r, argv[5]) ? 0 : 1;
    }
    if (argc != 3) return Usage();
    PackedPicture picture;
    if (!ReadPbm(argv[2], picture)) {
        std::cerr << "cannot read " << argv[2] << '\n';
        return 1;
    }
    if (std::strcmp(argv[1], "ours") == 0) return Ours(std::move(picture));
    if (std::strcmp(argv[1], "voronoi") == 0)
        return Voronoi(ByteRaster(picture), picture.Width, picture.Height);
    return Usage();
}
