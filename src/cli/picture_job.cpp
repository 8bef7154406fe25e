#include "cli/picture_job.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/json_export.h"
#include "cli/output_file.h"
#include "cli/statistics.h"
#include "figure/messages.h"
#include "platform/painter_canvas.h"
#include "platform/qt_picture.h"
#include "skeleton/branches.h"
#include "skeleton/pipeline.h"
#include "skeleton/pol_figure.h"

namespace Cli {

namespace {

std::mutex reportMutex;

// The displayed size of one side at the zoom: as the window's zoom commands make it (doubling
// exactly, halving with integer division), at least one pixel for a picture that has any.
int ZoomedSide(int side, double zoom) {
    if (side <= 0) {
        return 0;
    }
    const double zoomed = std::floor(static_cast<double>(side) * zoom);
    return zoomed < 1.0 ? 1 : static_cast<int>(zoomed);
}

// The picture stretched to the target size, then the drawing over it.
void DrawOver(QPainter& painter, const QtPicture& picture, const TPolFigure& figure,
              const DrawEt::ViewSwitches& view, const QSize& target) {
    if (!picture.image().isNull()) {
        painter.drawImage(QRect(QPoint(0, 0), target), picture.image());
    }
    PainterCanvas canvas(painter);
    DrawEt::PaintFigure(canvas, &figure, view, picture.Height(), picture.Width(), target.height(),
                        target.width());
}

bool RenderPng(const QtPicture& picture, const TPolFigure& figure, const DrawEt::ViewSwitches& view,
               const QSize& target, QByteArray& data, QString& error) {
    if (target.isEmpty()) {
        error = QStringLiteral("the picture has no pixels to draw a PNG of");
        return false;
    }
    QImage image(target, QImage::Format_ARGB32);
    if (image.isNull()) {
        error =
            QStringLiteral("no memory for a %1 x %2 PNG").arg(target.width()).arg(target.height());
        return false;
    }
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        DrawOver(painter, picture, figure, view, target);
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error = QStringLiteral("the PNG could not be encoded");
        return false;
    }
    return true;
}

QByteArray RenderSvg(const QtPicture& picture, const TPolFigure& figure,
                     const DrawEt::ViewSwitches& view, const QSize& target, const QString& title) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(target);
    generator.setViewBox(QRect(QPoint(0, 0), target));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Skeleton drawn over its picture"));
    {
        QPainter painter(&generator);
        DrawOver(painter, picture, figure, view, target);
    }
    return data;
}

}  // namespace

Pipeline::Settings PipelineSettings(const Options& options) {
    Pipeline::Settings settings;
    settings.External = options.External;
    if (options.Prune) settings.Prune = static_cast<double>(*options.Prune);
    settings.Holes = options.Holes;
    settings.Gray = options.Gray;
    settings.NoSkeleton = options.NoSkeleton;
    return settings;
}

void ReportLine(const std::string& line) {
    const std::lock_guard<std::mutex> lock(reportMutex);
    std::fprintf(stderr, "skeleton: %s\n", line.c_str());
    std::fflush(stderr);
}

JobResult ProcessPicture(const Options& options, const std::string& image) {
    JobResult result;
    const ScopedMessageHandler messages([&image](MessageKind /*kind*/, const std::string& text) {
        ReportLine(image + ": " + text);
    });
    const QString fileName = QString::fromStdString(image);

    QString error;
    const std::unique_ptr<QtPicture> picture = QtPicture::load(fileName, &error);
    if (!picture) {
        ReportLine(error.toStdString());
        result.Ok = false;
        return result;
    }

    const Pipeline::Result run = Pipeline::Run(*picture, PipelineSettings(options));
    if (!run.Figure) {
        ReportLine(image + ": " + run.Error);
        result.Ok = false;
        return result;
    }
    const TPolFigure* figure = run.Figure.get();
    result.Statistics = run.Stats;

    const QSize target(ZoomedSide(picture->Width(), options.Zoom),
                       ZoomedSide(picture->Height(), options.Zoom));
    auto write = [&](const std::string& value, const QByteArray& data) {
        const QString path = QString::fromStdString(OutputPath(options, image, value));
        QString writeError;
        if (!WriteOutput(path, data, writeError)) {
            ReportLine(image + ": " + writeError.toStdString());
            result.Ok = false;
        }
    };
    if (!options.Svg.empty()) {
        write(options.Svg,
              RenderSvg(*picture, *figure, options.View, target, QFileInfo(fileName).fileName()));
    }
    if (!options.Png.empty()) {
        QByteArray data;
        QString renderError;
        if (RenderPng(*picture, *figure, options.View, target, data, renderError)) {
            write(options.Png, data);
        } else {
            ReportLine(image + ": " + renderError.toStdString());
            result.Ok = false;
        }
    }
    if (!options.Json.empty()) {
        const nlohmann::ordered_json json =
            FigureToJson(*figure, picture->Width(), picture->Height(), options.External);
        write(options.Json, QByteArray::fromStdString(json.dump() + "\n"));
    }
    if (!options.Csv.empty()) {
        write(options.Csv,
              QByteArray::fromStdString(Branches::ToCsv(Branches::BranchTable(*figure))));
    }
    if (options.Stats) {
        result.Stats = StatisticsText(*figure);
    }
    return result;
}

}  // namespace Cli
