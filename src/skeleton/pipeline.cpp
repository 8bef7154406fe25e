/*
 * Takes a picture, raster or bit matrix to a traced figure and on to its skeleton, either step by
 * step through Trace, BuildSkeleton and Prune, or in one call of Run. Each Run overload checks
 * settings and size before any work and hands RunPhases a callback that makes the figure;
 * RunPhases then works on that one figure in place, reporting progress and reading the cancel flag
 * between phases. Bad input comes back as text in Result::Error, a cancelled run as a Result
 * without a figure. Thread counts are settled here and passed down, the sweep's queue and the
 * tracing getting their jobs run through Parallel::ForEach.
 */
#include "skeleton/pipeline.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

#include "adjacency/span_tree.h"
#include "raster/bit_map.h"
#include "raster/kontur_trace.h"
#include "skeleton/parallel.h"

namespace Pipeline {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Shortest decimal text that reads back as the same double, for limits and values in messages.
std::string Number(double value) {
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the text is cut at the end pointer it returns. 64
    // characters are more than the shortest form of any double needs.
    return std::string(text, written.ptr);
}

std::string Fixed(double value, int decimals) {
    char text[64];
    // printf takes a negative precision as none given and would write six decimals; here it means
    // 0 decimals instead.
    std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals, value);
    return text;
}

// The limits belong to the range. Whole numbers come out without a decimal point: value 7 with
// limits 0 and 5 gives "... 7 is not within 0 to 5".
std::string OutOfRange(const char* what, double value, double low, double high) {
    return std::string(what) + " " + Number(value) + " is not within " + Number(low) + " to " +
           Number(high);
}

// Jobs run by Parallel::ForEach in their order on threads threads.
void RunInOrder(int threads, std::size_t count, const std::function<void(std::size_t)>& job) {
    // ForEach wants a permutation of the indices; the plain order 0, 1, 2 ... keeps the caller's
    // order, with job 0 on the calling thread. No cancel flag is passed, so the call returns with
    // every job done or rethrows a job's exception, and its bool result tells nothing more.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    Parallel::ForEach(order, threads, job);
}

// The complement of the figure inside its frame, with the sweep and the grouping again, its
// queue built on threads threads; the whole of it counts as span tree time, as the first sweep
// does.
void Externalize(TPolFigure& figure, int threads) {
    // Both clocks start before Invert, so that the inversion is counted too. The steady clock
    // gives the time with fractions, MillisecondsOfDay the whole milliseconds, and AddSpanTreeTime
    // takes both.
    const Clock::time_point start = Clock::now();
    const std::uint32_t t = MillisecondsOfDay();
    figure.Invert();
    SpanTree::QueueHelpers helpers;
    helpers.Threads = threads;
    helpers.Run = [threads](std::size_t count, const std::function<void(std::size_t)>& job) {
        RunInOrder(threads, count, job);
    };
    // The order matters: the sweep has to see the inverted outlines, and the components are
    // grouped anew from what it leaves. The helpers are a local object, alive until the sweep has
    // returned.
    SpanTree::BuildSpanTree(&figure, SpanTree::RunWalk::Blocks, helpers);
    figure.GroupComponents();
    figure.AddSpanTreeTime(MillisecondsOfDay() - t, MillisecondsSince(start));
}

// Settings::Threads made a count: 0 is the machine's cores.
int ThreadCount(int threads) { return threads <= 0 ? Parallel::MachineCores() : threads; }

}  // namespace

// Returns the text for the first setting out of range, or an empty string when all pass; Run takes
// a non-empty text as the reason to stop. The hair threshold is looked at only when one is set.
std::string CheckSettings(const Settings& settings) {
    if (settings.Prune) {
        const double hair = *settings.Prune;
        // Written so that NaN fails too.
        if (!(hair >= Settings::kHairMin && hair <= Settings::kHairMax)) {
            return OutOfRange("hair threshold", hair, Settings::kHairMin, Settings::kHairMax);
        }
    }
    if (settings.Holes < Settings::kHolesMin || settings.Holes > Settings::kHolesMax) {
        return OutOfRange("hole threshold", settings.Holes, Settings::kHolesMin,
                          Settings::kHolesMax);
    }
    if (settings.Gray < Settings::kGrayMin || settings.Gray > Settings::kGrayMax) {
        return OutOfRange("gray threshold", settings.Gray, Settings::kGrayMin, Settings::kGrayMax);
    }
    if (settings.Threads < Settings::kThreadsMin || settings.Threads > Settings::kThreadsMax) {
        return OutOfRange("thread count", settings.Threads, Settings::kThreadsMin,
                          Settings::kThreadsMax);
    }
    return "";
}

// Shares the cores among pictures worked on side by side, rounding down but giving each at least
// one thread: 8 cores and 3 pictures make 2 threads each, 8 cores and 16 pictures make 1. A count
// below 1 is taken as one picture.
int DefaultThreads(int pictures) {
    const int cores = Parallel::MachineCores();
    const int sharing = pictures < 1 ? 1 : pictures;
    return cores / sharing < 1 ? 1 : cores / sharing;
}

std::string CheckPictureSize(std::int64_t width, std::int64_t height) {
    // Zero sides pass: an empty picture is allowed, and Run then accepts a null raster as well.
    if (width < 0 || height < 0) {
        return "picture size " + std::to_string(width) + " x " + std::to_string(height) +
               " is negative";
    }
    // The sides are compared first, so the product is formed only from two sides within the limit
    // and huge arguments cannot overflow it.
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
        return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; at most " + std::to_string(kMaxPictureSide) + " on a side and " +
               std::to_string(kMaxPicturePixels) + " pixels)";
    }
    return "";
}

std::string_view PhaseName(Phase phase) {
    switch (phase) {
        case Phase::Tracing:
            return "Tracing";
        case Phase::SpanTree:
            return "Span tree";
        case Phase::Skeleton:
            return "Skeleton";
        case Phase::Pruning:
            return "Prunning";
    }
    // Reached only by a value outside the enumeration. The cases have no default, so a compiler
    // can warn when a new phase is left out. The views returned point at literals and stay valid.
    return "";
}

// Copies plain values, so the statistics can be kept after the figure has gone. They show the
// figure as it is at the call; a later phase needs a new call.
Statistics FigureStatistics(const TPolFigure& figure) {
    Statistics s;
    s.BitmapWidth = figure.BitmapWidth;
    s.BitmapHeight = figure.BitmapHeight;
    s.Outlines = figure.Outlines;
    s.PolygonVertices = figure.PolygonVertices;
    s.ConnectedComponents = figure.ConnectedComponents;
    s.SkeletonNodes = figure.SkeletonNodes;
    s.SkeletonEdges = figure.SkeletonEdges;
    s.TracingMs = figure.TracingMs;
    s.SpanTreeMs = figure.SpanTreeMs;
    s.SkeletonMs = figure.SkeletonMs;
    s.PruningMs = figure.PruningMs;
    s.TotalMs = figure.TotalMs;
    return s;
}

std::vector<StatisticsRow> StatisticsRows(const Statistics& s, int timeDecimals) {
    auto count = [](const char* key, const char* label, std::int32_t value) {
        return StatisticsRow{key, label, "", std::to_string(value)};
    };
    auto time = [timeDecimals](const char* key, const char* label, double value) {
        // Times are rounded to timeDecimals places: 12.34 with 1 decimal is shown as "12.3".
        // Counts and the bitmap size are written whole, whatever timeDecimals is.
        return StatisticsRow{key, label, "ms", Fixed(value, timeDecimals)};
    };
    return {
        {"BitmapSize", "Bitmap Size", "px",
         std::to_string(s.BitmapWidth) + "x" + std::to_string(s.BitmapHeight)},
        count("Outlines", "Outlines", s.Outlines),
        count("PolygonVertices", "Polygon's vertex", s.PolygonVertices),
        count("ConnectedComponents", "Connected components", s.ConnectedComponents),
        count("SkeletonNodes", "Skeleton's nodes", s.SkeletonNodes),
        count("SkeletonEdges", "Skeleton's edges", s.SkeletonEdges),
        time("TracingTime", "Tracing time", s.TracingMs),
        time("SpanTreeTime", "Span tree time", s.SpanTreeMs),
        time("SkeletonTime", "Skeleton time", s.SkeletonMs),
        time("PruningTime", "Prunning time", s.PruningMs),
        time("TotalTime", "Total time", s.TotalMs),
    };
}

std::vector<std::uint8_t> SampleRaster(const Picture& picture, const Settings& settings) {
    return BitMap::BuildRaster(picture, settings.Gray);
}

namespace {

// The tracing of the figure's constructor on Settings::Threads threads, the jobs run by
// Parallel::ForEach in their order.
class TracingThreads {
  public:
    explicit TracingThreads(const Settings& settings)
        : threads_(ThreadCount(settings.Threads)),
          scope_(threads_, [threads = threads_](std::size_t count,
                                                const std::function<void(std::size_t)>& job) {
              RunInOrder(threads, count, job);
          }) {}

  private:
    // Must stay declared before scope_: members are initialized in this order, and scope_ is built
    // from threads_.
    int threads_;
    KonturTrace::ThreadedTracing scope_;
};

}  // namespace

std::unique_ptr<TPolFigure> Trace(const std::uint8_t* raster, std::int32_t height,
                                  std::int32_t width, const Settings& settings) {
    // Declared before the figure is made and kept until the return, because the tracing runs
    // inside the TPolFigure constructor.
    const TracingThreads threads(settings);
    return std::make_unique<TPolFigure>(raster, height, width, static_cast<double>(settings.Holes));
}

std::unique_ptr<TPolFigure> Trace(BitMatrix::TField& matrix, const Settings& settings) {
    const TracingThreads threads(settings);
    return std::make_unique<TPolFigure>(matrix, static_cast<double>(settings.Holes));
}

bool BuildSkeleton(TPolFigure& figure, bool external, int threads,
                   const std::atomic<bool>* cancel) {
    // Comes before Externalize, so that a figure whose skeleton is done is not inverted again. The
    // external argument has no effect on such a figure.
    if (figure.HasSkeleton) return true;
    if (external) Externalize(figure, ThreadCount(threads));
    // The cancel flag is read from here on; the inversion and second sweep above run to their end.
    // The result is false when the computation was stopped.
    return figure.ComputeSkeleton(ThreadCount(threads), cancel);
}

void Prune(TPolFigure& figure, double hair, int threads) {
    // The threshold is passed on as given; CheckSettings is where it is held against its limits.
    // Without a cancel flag there is no stop to report, so the result is dropped.
    figure.PruneSkeleton(hair, ThreadCount(threads));
}

namespace {

// Every phase of Run once its checks have passed, the figure made by trace.
Result RunPhases(const std::function<std::unique_ptr<TPolFigure>()>& trace,
                 const Settings& settings, const Control& control) {
    Result result;
    const auto cancelled = [&control] {
        // Relaxed order is enough: the flag is only polled, and no other data is read on the
        // strength of it.
        return control.Cancel != nullptr && control.Cancel->load(std::memory_order_relaxed);
    };
    const auto report = [&control](Phase phase, double fraction) {
        if (control.Progress) control.Progress(phase, fraction);
    };
    // A cancelled run hands out no half-made figure or numbers. Error stays empty, so callers tell
    // a cancel from bad input by Cancelled. The figure reference below dangles after this, which
    // is why each call is followed by a return.
    const auto stop = [&result] {
        result.Figure.reset();
        result.Stats = Statistics{};
        result.Cancelled = true;
    };

    if (cancelled()) {
        stop();
        return result;
    }
    report(Phase::Tracing, 0.0);
    result.Figure = trace();
    TPolFigure& figure = *result.Figure;
    report(Phase::Tracing, 1.0);
    // A callback that returns false ends the run just as the cancel flag does, the traced figure
    // being dropped.
    if (control.AfterTracing && !control.AfterTracing(figure)) {
        stop();
        return result;
    }
    // The constructor runs the sweep right after tracing; it is reported as it ends.
    report(Phase::SpanTree, 0.0);
    report(Phase::SpanTree, 1.0);

    // NoSkeleton also passes over External and Prune, which are handled inside this block; the
    // statistics are still filled in below.
    if (!settings.NoSkeleton) {
        if (cancelled()) {
            stop();
            return result;
        }
        if (settings.External) {
            // The second sweep, over the inverted figure, counts as sweep time.
            report(Phase::SpanTree, 0.0);
            Externalize(figure, ThreadCount(settings.Threads));
            report(Phase::SpanTree, 1.0);
            // Externalize takes no cancel flag, so a cancel raised during the second sweep is
            // noticed here, before the skeleton is begun.
            if (cancelled()) {
                stop();
                return result;
            }
        }
        report(Phase::Skeleton, 0.0);
        const bool built = figure.ComputeSkeleton(ThreadCount(settings.Threads), control.Cancel);
        if (!built) {
            stop();
            return result;
        }
        report(Phase::Skeleton, 1.0);

        // Asks whether a threshold is set, not whether it is above zero.
        if (settings.Prune) {
            if (cancelled()) {
                stop();
                return result;
            }
            report(Phase::Pruning, 0.0);
            const bool pruned =
                figure.PruneSkeleton(*settings.Prune, ThreadCount(settings.Threads), control.Cancel);
            if (!pruned) {
                stop();
                return result;
            }
            report(Phase::Pruning, 1.0);
        }
    }

    // Taken last, so that the counts and times include the second sweep and the pruning.
    result.Stats = FigureStatistics(figure);
    return result;
}

}  // namespace

Result Run(const std::uint8_t* raster, std::int32_t height, std::int32_t width,
           const Settings& settings, const Control& control) {
    Result result;
    result.Error = CheckSettings(settings);
    if (result.Error.empty()) result.Error = CheckPictureSize(width, height);
    // The size has passed its check by now, so a side that is not above zero is exactly zero;
    // there are no pixels to read then, and a null raster is accepted.
    if (result.Error.empty() && raster == nullptr && width > 0 && height > 0) {
        result.Error = "no raster";
    }
    if (!result.Error.empty()) return result;
    // The lambda may capture by reference, since RunPhases calls it before returning and does not
    // keep it.
    return RunPhases([&] { return Trace(raster, height, width, settings); }, settings, control);
}

Result Run(BitMatrix::TField& matrix, const Settings& settings, const Control& control) {
    Result result;
    result.Error = CheckSettings(settings);
    if (result.Error.empty()) result.Error = CheckPictureSize(matrix.Width, matrix.Height);
    if (!result.Error.empty()) return result;
    return RunPhases([&] { return Trace(matrix, settings); }, settings, control);
}

Result Run(const Picture& picture, const Settings& settings, const Control& control) {
    Result result;
    result.Error = CheckSettings(settings);
    if (result.Error.empty()) result.Error = CheckPictureSize(picture.Width(), picture.Height());
    if (!result.Error.empty()) return result;
    // Made only after the checks, so that a picture over the size limit costs no matrix. The
    // sampling comes before the first progress report and the first look at the cancel flag; the
    // matrix lives until the inner Run, which repeats the checks on it, has returned.
    const std::unique_ptr<BitMatrix::TField> matrix = BitMap::FigureMatrix(picture, settings.Gray);
    return Run(*matrix, settings, control);
}

}  // namespace Pipeline
