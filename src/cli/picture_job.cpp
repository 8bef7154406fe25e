#include "cli/picture_job.h"

#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/drawing_output.h"
#include "cli/geojson_export.h"
#include "cli/json_export.h"
#include "cli/output_file.h"
#include "cli/picture_input.h"
#include "cli/statistics.h"
#include "figure/messages.h"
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

}  // namespace

Pipeline::Settings PipelineSettings(const Options& options) {
    Pipeline::Settings settings;
    settings.External = options.External;
    settings.Prune = options.Prune;
    settings.Holes = options.Holes;
    settings.Gray = options.Threshold;
    settings.NoSkeleton = options.NoSkeleton;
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

    QString error;
    if (!CheckDeclaredSize(options, image, error)) {
        ReportLine(error.toStdString());
        result.Ok = false;
        return result;
    }
    const std::unique_ptr<QtPicture> picture = LoadPicture(image, error);
    if (!picture) {
        ReportLine(error.toStdString());
        result.Ok = false;
        return result;
    }

    Pipeline::Result run;
    {
        const std::vector<std::uint8_t> raster = FigureRaster(*picture, options);
        run = Pipeline::Run(raster.data(), picture->Height(), picture->Width(),
                            PipelineSettings(options));
    }
    if (!run.Figure) {
        ReportLine(name + ": " + run.Error);
        result.Ok = false;
        return result;
    }
    const TPolFigure* figure = run.Figure.get();
    result.Statistics = run.Stats;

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
            case Format::Svg:
                write(path, RenderSvg(*picture, *figure, drawing, title));
                break;
            case Format::Png: {
                QByteArray data;
                QString renderError;
                if (RenderPng(*picture, *figure, drawing, data, renderError)) {
                    write(path, data);
                } else {
                    ReportLine(name + ": " + renderError.toStdString());
                    result.Ok = false;
                }
                break;
            }
            case Format::Json:
                write(path,
                      QByteArray::fromStdString(FigureToJson(*figure, picture->Width(),
                                                             picture->Height(), options.External)
                                                    .dump() +
                                                "\n"));
                break;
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
        result.Stats = StatisticsText(run.Stats);
    }
    return result;
}

}  // namespace Cli
