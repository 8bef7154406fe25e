#include "cli/picture_job.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/drawing_output.h"
#include "cli/geojson_export.h"
#include "cli/json_export.h"
#include "cli/output_file.h"
#include "cli/picture_input.h"
#include "cli/statistics.h"
#include "figure/messages.h"
#include "platform/qt_diagnostics.h"
#include "platform/qt_picture.h"
#include "skeleton/branches.h"
#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"

namespace Cli {

namespace {

std::mutex reportMutex;
// The progress line on the terminal, guarded by reportMutex.
std::string progressLine;

bool WantsPng(const Options& options) {
    for (const Output& output : options.Outputs) {
        if (output.Kind == Format::Png) {
            return true;
        }
    }
    return false;
}

// The first guard on a PNG's size: the picture's declared size times the zoom, read from its
// header before the picture is decoded. The drawn area of an external skeleton is larger still;
// RenderPng checks that one before it allocates the image.
bool CheckDeclaredSize(const Options& options, const std::string& image, QString& error) {
    if (image == kStandardInput || !WantsPng(options)) {
        return true;
    }
    QImageReader reader(QString::fromStdString(image));
    const QSize size = reader.size();
    if (!size.isValid()) {
        return true;
    }
    const std::int64_t pixels = DisplayedPixels(size.width(), size.height(), options.Zoom);
    if (pixels > options.MaxPixels) {
        error = QStringLiteral(
                    "%1: the PNG would be %2 x %3 pixels, more than the %4 allowed "
                    "(--max-pixels); lower --zoom")
                    .arg(QString::fromStdString(image))
                    .arg(ZoomedSide(size.width(), options.Zoom))
                    .arg(ZoomedSide(size.height(), options.Zoom))
                    .arg(options.MaxPixels);
        return false;
    }
    return true;
}

// Memory per traced boundary edge while tracing, and per vertex of the traced figure once it has
// its skeleton (measured on noise and checkerboard pictures: about 35-100 and 1300 bytes).
constexpr std::int64_t kTracingBytesPerEdge = 128;
constexpr std::int64_t kFigureBytesPerVertex = 1536;

// The pixel edges between figure and background, the picture's sides included: no traced
// contour has more vertices, and tracing needs memory in proportion to them.
std::int64_t TracingBytes(const BitMatrix::TField& matrix) {
    return matrix.BoundaryEdges() * kTracingBytesPerEdge;
}

// TracingBytes of a picture whose every pixel side is such an edge: the most any picture of the
// matrix's size can need, known without a pass over the plane.
std::int64_t MostTracingBytes(const BitMatrix::TField& matrix) {
    const std::int64_t width = matrix.Width;
    const std::int64_t height = matrix.Height;
    return ((width + 1) * height + width * (height + 1)) * kTracingBytesPerEdge;
}

std::int64_t FigureBytes(const TPolFigure& figure) {
    return std::int64_t{figure.PolygonVertices} * kFigureBytesPerVertex;
}

std::string MegaBytes(std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

// The memory one picture may use, and the refusal of a step that would need more.
struct MemoryBudget {
    std::int64_t Limit;
    // "" when need fits, otherwise the one-line reason.
    std::string Over(std::int64_t need, const char* what) const {
        if (need <= Limit) return {};
        return "out of memory: " + std::string(what) + " needs about " + MegaBytes(need) +
               " MB, more than the " + MegaBytes(Limit) + " MB a picture may use (--max-memory)";
    }
};

// What Qt says while this picture is drawn and encoded is reported under its name, once each.
class QtReport {
  public:
    explicit QtReport(const std::string& name) : name_(name) {}
    ~QtReport() {
        QStringList seen;
        for (const QString& message : messages_.Messages()) {
            if (seen.contains(message)) continue;
            seen.push_back(message);
            ReportLine(name_ + ": Qt: " + message.toStdString());
        }
    }

  private:
    const std::string& name_;
    QtDiagnostics::Capture messages_;
};

}  // namespace

Pipeline::Settings PipelineSettings(const Options& options) {
    Pipeline::Settings settings;
    settings.External = options.External;
    settings.Prune = options.Prune;
    settings.Holes = options.Holes;
    settings.Gray = options.Threshold;
    settings.NoSkeleton = options.NoSkeleton;
    settings.Threads = options.Threads;
    return settings;
}

void ReportLine(const std::string& line) {
    const std::lock_guard<std::mutex> lock(reportMutex);
    if (!progressLine.empty()) {
        std::fputs("\r\033[K", stderr);
    }
    std::fprintf(stderr, "skeleton: %s\n", line.c_str());
    if (!progressLine.empty()) {
        std::fputs(progressLine.c_str(), stderr);
    }
    std::fflush(stderr);
}

void ShowProgress(const std::string& text) {
    const std::lock_guard<std::mutex> lock(reportMutex);
    std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progressLine = text;
}

JobResult ProcessPicture(const Options& options, const std::string& image) {
    JobResult result;
    const std::string name = DisplayName(image);
    const ScopedMessageHandler messages(
        [&name](MessageKind /*kind*/, const std::string& text) { ReportLine(name + ": " + text); });
    const QtReport qtReport(name);
    const MemoryBudget budget{MemoryPerPicture(options)};
    const auto refuse = [&](const std::string& why) {
        ReportLine(name + ": " + why);
        result.Ok = false;
        return result;
    };

    QString error;
    if (!CheckDeclaredSize(options, image, error)) {
        ReportLine(error.toStdString());
        result.Ok = false;
        return result;
    }
    const std::unique_ptr<QtPicture> picture = LoadPicture(image, error, budget.Limit);
    if (!picture) {
        ReportLine(error.toStdString());
        result.Ok = false;
        return result;
    }

    const std::int64_t pictureBytes = picture->image().sizeInBytes();
    // The figure plane (when the picture has no one-bit rows of its own) and the visited plane
    // of tracing: one bit a pixel each.
    const std::int64_t pixels = std::int64_t{picture->Width()} * picture->Height() / 4;
    Pipeline::Result run;
    {
        if (const std::string over = budget.Over(pictureBytes + pixels, "its raster"); !over.empty())
            return refuse(over);
        const std::unique_ptr<BitMatrix::TField> matrix = FigureMatrix(*picture, options);
        // The edges are counted only when the most a picture of this size could need does not
        // fit: the same refusals, without a pass over the plane for every picture that fits.
        if (pictureBytes + pixels + MostTracingBytes(*matrix) > budget.Limit) {
            if (const std::string over = budget.Over(pictureBytes + pixels + TracingBytes(*matrix),
                                                     "tracing its figure");
                !over.empty())
                return refuse(over);
        }
        std::string overAfterTracing;
        Pipeline::Control control;
        control.AfterTracing = [&](const TPolFigure& traced) {
            overAfterTracing = budget.Over(pictureBytes + pixels + FigureBytes(traced),
                                           "the skeleton of its figure");
            return overAfterTracing.empty();
        };
        run = Pipeline::Run(*matrix, PipelineSettings(options), control);
        if (!overAfterTracing.empty()) return refuse(overAfterTracing);
    }
    if (!run.Figure) {
        return refuse(run.Error);
    }
    const TPolFigure* figure = run.Figure.get();
    // The skeleton phase has said what is missing; the outputs are still written.
    if (figure->UnstitchedHoles > 0) result.Ok = false;
    if (options.External) {
        const OutlineCounts counts = CountOutlines(*figure);
        run.Stats.Outlines = counts.Outlines;
        run.Stats.PolygonVertices = counts.PolygonVertices;
        run.Stats.ConnectedComponents = counts.ConnectedComponents;
    }
    result.Statistics = run.Stats;
    const std::int64_t held = pictureBytes + FigureBytes(*figure);

    auto write = [&](const std::string& path, const QByteArray& data) {
        QString writeError;
        if (!WriteOutput(QString::fromStdString(path), data, writeError)) {
            ReportLine(name + ": " + writeError.toStdString());
            result.Ok = false;
        } else if (path != kStandardOutput) {
            result.Written.push_back(path);
        }
    };
    const QString title = image == kStandardInput
                              ? QString::fromLatin1(kStandardInputName)
                              : QFileInfo(QString::fromStdString(image)).fileName();
    for (const auto& [output, path] : OutputsOf(options, image)) {
        DrawingOptions drawing;
        drawing.View = options.View;
        drawing.Zoom = options.Zoom;
        drawing.MaxPixels = options.MaxPixels;
        drawing.WithPicture = options.WithPicture.value_or(output.Kind == Format::Png);
        switch (output.Kind) {
            case Format::Svg: {
                // The picture goes in as a PNG in base64, made from a copy.
                const std::int64_t svgBytes = (drawing.WithPicture ? pictureBytes * 4 : 0) +
                                              std::int64_t{figure->PolygonVertices} * 256;
                if (const std::string over = budget.Over(held + svgBytes, "its SVG");
                    !over.empty()) {
                    refuse(over);
                } else {
                    write(path, RenderSvg(*picture, *figure, drawing, title));
                }
                break;
            }
            case Format::Png: {
                // The drawn image, the picture scaled to it, and the encoded PNG.
                const std::int64_t pngBytes =
                    DisplayedPixels(picture->Width(), picture->Height(), options.Zoom) * 4 * 3;
                QByteArray data;
                QString renderError;
                if (const std::string over = budget.Over(held + pngBytes, "its PNG");
                    !over.empty()) {
                    refuse(over);
                } else if (RenderPng(*picture, *figure, drawing, data, renderError)) {
                    write(path, data);
                } else {
                    ReportLine(name + ": " + renderError.toStdString());
                    result.Ok = false;
                }
                break;
            }
            case Format::Json: {
                // Streamed to the file: the document is never held whole.
                OutputFile out;
                QString writeError;
                bool written = out.Open(QString::fromStdString(path), writeError);
                if (written) {
                    // A failed write shows in Commit, with the system's reason.
                    WriteFigureJson(
                        [&out](std::string_view text) { return out.Write(text.data(), text.size()); },
                        *figure, picture->Width(), picture->Height(), options.External,
                        !options.NoTimes);
                    written = out.Commit(writeError);
                }
                if (!written) {
                    ReportLine(name + ": " + writeError.toStdString());
                    result.Ok = false;
                } else if (path != kStandardOutput) {
                    result.Written.push_back(path);
                }
                break;
            }
            case Format::Csv:
                write(path,
                      QByteArray::fromStdString(Branches::ToCsv(Branches::BranchTable(*figure))));
                break;
            case Format::GeoJson:
                write(path, QByteArray::fromStdString(FigureToGeoJson(*figure).dump() + "\n"));
                break;
        }
    }
    if (options.Stats) {
        // The figure goes now rather than on return, so that its freeing is timed.
        const auto start = std::chrono::steady_clock::now();
        run.Figure.reset();
        run.Stats.FreeingMs = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
        result.Stats = StatisticsText(run.Stats);
    }
    return result;
}

}  // namespace Cli
