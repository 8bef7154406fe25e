#pragma once
// The phases of one picture in their order (tracing, sweep, skeleton, pruning), the settings they
// take with their limits and defaults, and the statistics they leave: the one place that runs them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raster/picture.h"
#include "skeleton/pol_figure.h"

namespace Pipeline {

// What to compute. Every front end (window, tool, Python module, benchmarks) starts from these
// defaults and checks its values against these limits with CheckSettings.
struct Settings {
    // Hair threshold of pruning, in pixels (decimals allowed).
    static constexpr double kHairMin = 0.0;
    static constexpr double kHairMax = 100.0;
    // The value the window's options box starts with; the tool and the module prune only when
    // asked.
    static constexpr double kHairDefault = 2.0;
    // Hole threshold: the least area (square pixels) of a kept outline.
    static constexpr int kHolesMin = 0;
    static constexpr int kHolesMax = 10000;
    static constexpr int kHolesDefault = 20;
    // Pictures that are not one bit per pixel: a gray level below Gray is figure. 0 makes no pixel
    // figure, 256 every pixel.
    static constexpr int kGrayMin = 0;
    static constexpr int kGrayMax = 256;
    static constexpr int kGrayDefault = 128;

    // The skeleton of the complement of the figure inside a frame, instead of the figure's own.
    bool External = false;
    // Prune with this hair threshold after the skeleton; no pruning when absent.
    std::optional<double> Prune;
    int Holes = kHolesDefault;
    int Gray = kGrayDefault;
    // Tracing and sweep only.
    bool NoSkeleton = false;
    // Threads that triangulate, build and prune the connected components of one picture at
    // once; 0 takes the machine's cores (see DefaultThreads), 1 runs every phase on the calling
    // thread. The result is the same for every count.
    static constexpr int kThreadsMin = 0;
    static constexpr int kThreadsMax = 256;
    int Threads = 0;
};

// The threads of a picture when `pictures` pictures run at once and the front end was given
// no count: the machine's cores shared among them, at least 1.
int DefaultThreads(int pictures = 1);

// "" when every value lies within its limits, otherwise one sentence naming the first that does
// not (for example "hole threshold 20000 is not within 0 to 10000").
std::string CheckSettings(const Settings& settings);

// "" when a picture of this size can be traced (see kMaxPictureSide, kMaxPicturePixels in
// raster/picture.h), otherwise why not.
std::string CheckPictureSize(std::int64_t width, std::int64_t height);

enum class Phase { Tracing, SpanTree, Skeleton, Pruning };

// "Tracing", "Span tree", "Skeleton", "Prunning": the phase as the statistics name it.
std::string_view PhaseName(Phase phase);

// Called on the running thread when a phase starts (fraction 0) and ends (fraction 1).
using ProgressCallback = std::function<void(Phase phase, double fraction)>;

// Optional hooks of a run. Cancel is read between phases, and between components while the
// skeleton is built or pruned: once it is true no further phase (or component) starts and the
// run returns Cancelled with no figure. Progress is always called on the thread that called Run.
struct Control {
    ProgressCallback Progress;
    const std::atomic<bool>* Cancel = nullptr;
    // Called once the picture is traced, before any further phase: false stops the run as a
    // cancel does (for example when the figure would not fit in memory).
    std::function<bool(const TPolFigure& traced)> AfterTracing;
};

// The counts and times of one figure. Times are milliseconds of std::chrono::steady_clock with its
// own resolution; phases that did not run have 0. TotalMs is the sum of the four. The sweep of
// an external run's inverted figure is span tree time. FreeingMs, the time of destroying the
// figure, is known only once it is gone: 0 until a front end measures it.
struct Statistics {
    std::int32_t BitmapWidth = 0;
    std::int32_t BitmapHeight = 0;
    std::int32_t Outlines = 0;
    std::int32_t PolygonVertices = 0;
    std::int32_t ConnectedComponents = 0;
    std::int32_t SkeletonNodes = 0;
    std::int32_t SkeletonEdges = 0;
    double TracingMs = 0.0;
    double SpanTreeMs = 0.0;
    double SkeletonMs = 0.0;
    double PruningMs = 0.0;
    double TotalMs = 0.0;
    double FreeingMs = 0.0;
};

// The counts and the phase times of the figure.
Statistics FigureStatistics(const TPolFigure& figure);

// One row of the statistics as the statistics window lists them.
struct StatisticsRow {
    // Name in the JSON document's "stats" ("TracingTime"); "BitmapSize" for the size row, which
    // the JSON gives as "BitmapWidth" and "BitmapHeight".
    std::string Key;
    // The window's caption ("Tracing time").
    std::string Label;
    // "px" for the size, "" for counts, "ms" for times.
    std::string Unit;
    // The size as "WxH", counts in decimal, times in milliseconds with timeDecimals decimals.
    std::string Value;
};

// The eleven rows in the window's order: size, outlines, polygon vertices, components, nodes,
// edges, then the tracing, span tree, skeleton, pruning and total times.
std::vector<StatisticsRow> StatisticsRows(const Statistics& statistics, int timeDecimals = 3);

struct Result {
    // Null when the run was refused (Error) or cancelled.
    std::unique_ptr<TPolFigure> Figure;
    Statistics Stats;
    bool Cancelled = false;
    // Why the run was refused: settings out of their limits or a picture too large. The phases
    // never fail; a failed sweep event has shown its message and the figure is still complete.
    // A hole that could not be stitched (Figure->UnstitchedHoles) has been said through
    // ShowMessage as well; its component's skeleton is incomplete.
    std::string Error;
};

// Samples the picture into a byte raster (0 figure, 255 background) with settings.Gray.
std::vector<std::uint8_t> SampleRaster(const Picture& picture, const Settings& settings);

// Every phase the settings ask for on a byte raster (row-major, top row first, 0 figure, 255
// background, height * width bytes). Runs on any thread; the figure and its unit-level state
// belong to the calling thread.
Result Run(const std::uint8_t* raster, std::int32_t height, std::int32_t width,
           const Settings& settings, const Control& control = {});
// The same on the figure plane of a bit matrix (its scan is used up).
Result Run(BitMatrix::TField& matrix, const Settings& settings, const Control& control = {});
// The same on a picture, its figure as SampleRaster finds it, traced on the picture's own
// one-bit rows when it has them (BitMap::FigureMatrix): no byte raster is made.
Result Run(const Picture& picture, const Settings& settings, const Control& control = {});

// The single phases, for the window's commands, which run them one at a time. Run is made of them.

// Tracing: contours, sites, sweep and grouping (the figure's constructor). The size must pass
// CheckPictureSize.
std::unique_ptr<TPolFigure> Trace(const std::uint8_t* raster, std::int32_t height,
                                  std::int32_t width, const Settings& settings);
// The same on the figure plane of a bit matrix (its scan is used up; ResetScan traces it again).
std::unique_ptr<TPolFigure> Trace(BitMatrix::TField& matrix, const Settings& settings);
// The internal skeleton, or with external the skeleton of the complement inside a frame (invert,
// sweep and grouping again, then the skeleton). Nothing when the figure has a skeleton already.
// threads as Settings::Threads; a set cancel stops the skeleton between components, and
// BuildSkeleton then returns false with the figure only fit to be freed.
bool BuildSkeleton(TPolFigure& figure, bool external, int threads = 1,
                   const std::atomic<bool>* cancel = nullptr);
// Prunes every component with the hair threshold (pixels), on threads as Settings::Threads.
void Prune(TPolFigure& figure, double hair, int threads = 1);

}  // namespace Pipeline
