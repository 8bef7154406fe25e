#pragma once
// The polygonal figure: traced contours with their sites, the adjacency tree, the connected
// components with their skeletons, and the counts and phase times the statistics show.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "figure/structure_td.h"
#include "raster/bit_matrix.h"
#include "raster/kontur_trace.h"
#include "skeleton/structure_skel.h"

// Milliseconds on a monotonic clock; phase times are differences of two readings (unsigned, so
// they never go negative).
std::uint32_t MillisecondsOfDay();

class TPolFigure : public StructureTD::Domain {
public:
    // An empty figure: no contours, no components, every count and time 0.
    TPolFigure();
    // Traces the raster (row-major, 0 figure, 255 background; height before width), builds the
    // contours and their sites, runs the adjacency sweep and groups the components.
    TPolFigure(const std::uint8_t* raster, std::int32_t height, std::int32_t width,
               double holeThreshold);
    // The same on a bit matrix (its figure plane as it stands; its scan is reset and used up).
    TPolFigure(BitMatrix::TField& matrix, double holeThreshold);
    ~TPolFigure() override;

    void ClearComponents();
    void MakeContours(KonturTrace::BinaryImage& image);
    void GroupComponents();
    // The complement of the figure inside a frame 100 units beyond its bounding box.
    void Invert();

    // Triangulates every component and turns the triplets into nodes and bones. With more than
    // one thread the components are built on that many threads at once, with the same result;
    // cancel is then read before each component, and false means it stopped the run (the
    // figure is then only fit to be freed). One thread runs on the calling thread.
    bool ComputeSkeleton(int threads = 1, const std::atomic<bool>* cancel = nullptr);
    // The nodes and bones of every triangulated component, one after the other; a large one on
    // that many threads, with the same result.
    void BuildSkeleton(int threads = 1);
    // Prunes every component, on that many threads as ComputeSkeleton builds them; false when
    // cancel stopped it (some components pruned, some not).
    bool PruneSkeleton(double hair, int threads = 1, const std::atomic<bool>* cancel = nullptr);

    SIMSET::Head Components;
    // The matrix being traced, while the constructor runs.
    BitMatrix::TField* Matrix = nullptr;
    bool HasSkeleton = false;
    std::int32_t BitmapHeight = 0;
    std::int32_t BitmapWidth = 0;
    std::int32_t Outlines = 0;
    std::int32_t ConnectedComponents = 0;
    std::int32_t PolygonVertices = 0;
    std::int32_t SkeletonNodes = 0;
    std::int32_t SkeletonEdges = 0;
    // Holes that the skeleton phase could not stitch into their component's triangulation (never
    // on a sound figure): the skeletons of their components are incomplete, and ComputeSkeleton
    // has said so through ShowMessage.
    std::int32_t UnstitchedHoles = 0;
    std::uint32_t TracingTime = 0;
    std::uint32_t SpanTreeTime = 0;
    std::uint32_t SkeletonTime = 0;
    std::uint32_t PruningTime = 0;
    std::uint32_t TotalTime = 0;
    // The phase times again, in milliseconds at the monotonic clock's own resolution, for
    // callers that report more than whole milliseconds. TotalMs is the sum of the four.
    double TracingMs = 0.0;
    double SpanTreeMs = 0.0;
    double SkeletonMs = 0.0;
    double PruningMs = 0.0;
    double TotalMs = 0.0;
    // Adds a sweep run again on the figure (after Invert) to the span tree time.
    void AddSpanTreeTime(std::uint32_t milliseconds, double exactMilliseconds);

private:
    // The constructors' work from tracing to grouping; start and t0: when tracing began.
    void TraceMatrix(BitMatrix::TField& matrix, double holeThreshold,
                     std::chrono::steady_clock::time_point start, std::uint32_t t0);
    bool BuildSkeletonApart(int threads, const std::atomic<bool>* cancel);
    // BuildSkeleton, given for each component (in Components order) its triplets as
    // NumberTriplets lists them, or nothing (an empty list, or no list at all) to be listed here.
    void BuildNumberedSkeleton(int threads,
                               std::vector<std::vector<StructureTD::Triplet*>>& numbered);
    // Within a ThreadedTracing scope of kFewestThreads threads or more, on a picture of enough
    // vertices in enough outlines or in outlines long enough to be built in stretches:
    // MakeContours and PrepareSites on the scope's threads, with the same result, and true;
    // otherwise nothing, and false.
    bool MakeContoursWithSites(KonturTrace::BinaryImage& image);
};
