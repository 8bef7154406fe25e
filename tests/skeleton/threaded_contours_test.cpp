// The contours and sites built on the tracing threads (the pipeline's trace from three threads
// on, and a trace on all the threads however small its picture; long outlines in stretches)
// against those of the figure traced on one thread: the same contours in the same order, the
// same points, the same sites with the same numbers, the same sweep links.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "raster/kontur_trace.h"
#include "skeleton/parallel.h"
#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"
#include "support/pictures.h"
#include "support/pictures_families.h"

namespace {

using StructureTD::Edge;
using StructureTD::Element;
using StructureTD::Point;
using StructureTD::TContour;
using StructureTD::Vertex;
using TestPictures::Raster;
namespace Families = TestPictures::Families;

// Everything of the figure's contours and sites, pointers written as positions.
std::string Describe(const TPolFigure& f) {
    std::unordered_map<const void*, std::string> where;
    int ci = 0;
    for (const TContour* c = SIMSET::FirstOf<TContour>(&f.Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c), ++ci) {
        where[c] = "c" + std::to_string(ci);
        int pi = 0;
        for (const Point* p = SIMSET::FirstOf<Point>(&c->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p), ++pi) {
            where[p] = where[c] + "p" + std::to_string(pi);
        }
        for (std::size_t i = 0; i < c->Elements.size(); ++i) {
            where[c->Elements[i]] = where[c] + "e" + std::to_string(i);
        }
    }
    const auto name = [&where](const void* p) -> std::string {
        if (p == nullptr) return "-";
        const auto at = where.find(p);
        return at == where.end() ? "?" : at->second;
    };
    std::ostringstream out;
    out << f.Outlines << ' ' << f.PolygonVertices << ' ' << f.SitesBuilt << ' '
        << f.ConnectedComponents << '\n';
    for (const TContour* c = SIMSET::FirstOf<TContour>(&f.Contours); c != nullptr;
         c = SIMSET::SucOf<TContour>(c)) {
        out << name(c) << " hole " << c->Hole << " frame " << c->Frame << " adjacent "
            << name(c->Adjacent) << " at " << name(c->AdjacentSite) << " first "
            << name(c->FirstElement) << " numbers " << c->FirstNumber << '+' << c->NumberedSites
            << " sites " << c->ElementCount << '\n';
        for (const Point* p = SIMSET::FirstOf<Point>(&c->Points); p != nullptr;
             p = SIMSET::SucOf<Point>(p)) {
            out << ' ' << p->X << ',' << p->Y;
        }
        out << '\n';
        const Element* listed = SIMSET::FirstOf<Element>(&c->ListElements);
        for (const Element* e : c->Elements) {
            out << ' ' << e->Number << (e == listed ? "" : "!") << name(e->Contour);
            if (e->IsVertexSite()) {
                out << 'v' << e->Reflex << name(static_cast<const Vertex*>(e)->Corner);
            } else {
                const auto* edge = static_cast<const Edge*>(e);
                out << 'e' << name(edge->StartPoint) << name(edge->EndPoint);
            }
            if (listed != nullptr) listed = SIMSET::SucOf<Element>(listed);
        }
        out << (listed == nullptr ? "" : " more listed") << '\n';
    }
    return out.str();
}

TEST(ThreadedContoursTest, SameContoursSitesAndNumbersAsOnOneThread) {
    struct Case {
        Families::Family family;
        int size;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {Families::Family::TextPage, 512, 1},     {Families::Family::TextPage, 300, 7},
        {Families::Family::LineDrawing, 512, 2},  {Families::Family::BlobsWithHoles, 400, 3},
        {Families::Family::Blobs, 256, 4},        {Families::Family::Maze, 256, 5},
        // Few outlines of thousands of vertices each, built in stretches.
        {Families::Family::Maze, 512, 6},         {Families::Family::Maze, 1024, 8},
        {Families::Family::Band, 1500, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Families::FamilyName(c.family) << ' ' << c.size << ' '
                                        << c.seed);
        const Raster raster = Families::Generate(c.family, c.size, c.size, c.seed);
        Pipeline::Settings settings;
        const TPolFigure plain(raster.Data(), raster.Height, raster.Width,
                               static_cast<double>(settings.Holes));
        if (c.family == Families::Family::TextPage && c.size == 512) {
            // Enough outlines and vertices that three threads and more build them apart.
            ASSERT_GE(plain.Outlines, 16);
            ASSERT_GE(plain.PolygonVertices, 4096);
        }
        if (c.family == Families::Family::Maze && c.size == 1024) {
            // Few outlines, one of more vertices than a job's share (512) at fifteen threads.
            ASSERT_LT(plain.Outlines, 16);
            ASSERT_GE(plain.PolygonVertices, 4096);
        }
        const std::string expected = Describe(plain);
        for (const int threads : {1, 2, 3, 4, 15}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            settings.Threads = threads;
            const auto threaded = Pipeline::Trace(raster.Data(), raster.Height, raster.Width,
                                                  settings);
            ASSERT_EQ(Describe(*threaded), expected);
            // Every pass on all the threads, not only on those the picture pays for.
            const KonturTrace::ThreadedTracing everyThread(
                threads,
                [threads](std::size_t count, const std::function<void(std::size_t)>& job) {
                    std::vector<std::size_t> order(count);
                    for (std::size_t i = 0; i < count; ++i) order[i] = i;
                    Parallel::ForEach(order, threads, job);
                },
                KonturTrace::ThreadedTracing::kLargeCycle, false);
            const TPolFigure forced(raster.Data(), raster.Height, raster.Width,
                                    static_cast<double>(settings.Holes));
            ASSERT_EQ(Describe(forced), expected);
        }
    }
}

}  // namespace
