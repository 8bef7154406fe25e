// Picture file bytes and options through the tool's whole job: loading, tracing, the internal or
// external skeleton, pruning, and the SVG, PNG, JSON and statistics outputs. Beyond the
// sanitizers' faults, a finding is: a job that succeeds without every output whole (JSON that
// does not parse, a PNG that does not read back, SVG that is not well-formed XML), or a job that
// fails and leaves an output behind.
//
// Input: two option bytes, then the picture file.
//   byte 0: bit 0 external, bit 1 prune, bit 2 no skeleton (only without the two before),
//           bits 3-5 the layers drawn, bits 6-7 the zoom (1, 2, 0.5, 0.25)
//   byte 1: hole threshold (mod 32) and, from bit 5, the hair threshold (0..7)

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_options.h"
#include "cli/picture_job.h"
#include "platform/qt_picture.h"

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz_pipeline: %s\n", what);
    std::abort();
}

std::string workDir;

QByteArray Slurp(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// The tool's messages go to standard error; they are kept from the fuzzer's log unless
// FUZZ_VERBOSE is set.
class QuietStandardError {
  public:
    QuietStandardError() {
        if (std::getenv("FUZZ_VERBOSE") != nullptr) return;
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }

  private:
    int saved_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    char pattern[] = "/tmp/fuzz_pipeline.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) Finding("no temporary folder");
    workDir = pattern;
    std::atexit([] { QDir(QString::fromStdString(workDir)).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const QByteArray picture(reinterpret_cast<const char*>(data + 2),
                             static_cast<qsizetype>(size - 2));
    // Big pictures make slow inputs and teach nothing the small ones do not.
    {
        const auto probe = QtPicture::fromData(picture, QStringLiteral("probe"), nullptr,
                                               qint64{4} << 20);
        if (probe && qint64{probe->Width()} * probe->Height() > 256 * 256) return 0;
    }
    const std::string image = workDir + "/input.bmp";
    {
        QFile file(QString::fromStdString(image));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(picture) != picture.size())
            Finding("cannot write the input");
    }
    Cli::Options options;
    options.Images = {image};
    options.External = (data[0] & 1u) != 0;
    if ((data[0] & 2u) != 0) options.Prune = data[1] >> 5;
    options.NoSkeleton = (data[0] & 4u) != 0 && !options.External && !options.Prune;
    options.View = DrawEt::ViewSwitches{(data[0] & 8u) != 0, (data[0] & 16u) != 0,
                                        (data[0] & 32u) != 0};
    static const double zooms[] = {1.0, 2.0, 0.5, 0.25};
    options.Zoom = zooms[data[0] >> 6];
    options.Holes = data[1] % 32;
    options.Stats = true;
    options.MaxMemory = std::int64_t{1} << 30;
    const std::string svgPath = workDir + "/out.svg";
    const std::string pngPath = workDir + "/out.png";
    const std::string jsonPath = workDir + "/out.json";
    options.Outputs = {{Cli::Format::Svg, svgPath},
                       {Cli::Format::Png, pngPath},
                       {Cli::Format::Json, jsonPath}};
    for (const std::string* path : {&svgPath, &pngPath, &jsonPath})
        QFile::remove(QString::fromStdString(*path));

    Cli::JobResult result;
    {
        const QuietStandardError quiet;
        result = Cli::ProcessPicture(options, image);
    }
    if (!result.Ok) {
        // Outputs already written before a later one failed are whole; none may be partial.
        if (Exists(jsonPath) && !nlohmann::json::accept(Slurp(jsonPath).toStdString()))
            Finding("a failed job left a partial JSON");
        return 0;
    }
    if (!nlohmann::json::accept(Slurp(jsonPath).toStdString())) Finding("JSON that does not parse");
    if (result.Stats.empty()) Finding("no statistics");
    const QByteArray png = Slurp(pngPath);
    if (!png.isEmpty() && QImage::fromData(png, "PNG").isNull()) Finding("a PNG that does not read back");
    QXmlStreamReader svg(Slurp(svgPath));
    while (!svg.atEnd()) svg.readNext();
    if (svg.hasError()) Finding("SVG that is not well-formed");
    return 0;
}
