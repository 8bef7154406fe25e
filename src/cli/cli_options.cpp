#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <set>

#include "cli/output_file.h"
#include "skeleton/pipeline.h"

namespace Cli {

namespace {

// The largest zoom factor: a picture of 500 pixels is then shown at 32000.
constexpr double kMaxZoom = 64.0;

const char* const kDescription =
    "skeleton: computes the skeleton (medial axis) of the figures in binary pictures.\n"
    "For each IMAGE: tracing, then the internal (or --external) skeleton, then pruning when\n"
    "--prune is given. Dark pixels are figure: the black ones of a one-bit picture, those with a\n"
    "gray level below --gray in other pictures.\n"
    "Outputs: --svg, --png (the picture at its size times --zoom with the drawing over it),\n"
    "--json (contours, components, nodes and bones in picture pixels, Y upwards, and the\n"
    "statistics), --stats (the statistics on standard output). \"-\" as an output file is\n"
    "standard output. With several pictures give --out-dir: each output is then named after its\n"
    "picture, DIR/<base name><value of the option>, e.g. --out-dir out --svg .svg.\n"
    "Exit status: 0 success, 1 when a picture could not be processed, 2 usage error.";

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

DrawEt::ViewSwitches ParseView(const std::vector<std::string>& layers) {
    DrawEt::ViewSwitches view{false, false, false};
    for (const std::string& layer : layers) {
        if (layer == "polyline") {
            view.ShowPolyline = true;
        } else if (layer == "skeleton") {
            view.ShowSkeleton = true;
        } else if (layer == "circles") {
            view.ShowCircles = true;
        } else if (layer != "none") {
            throw UsageError("--view: unknown layer '" + layer +
                             "' (polyline, skeleton, circles or none)");
        }
    }
    return view;
}

// What the options cannot express together, checked once they are all read.
void Validate(const Options& options) {
    const std::vector<std::pair<const char*, const std::string*>> outputs = {
        {"--svg", &options.Svg},
        {"--png", &options.Png},
        {"--json", &options.Json},
        {"--csv", &options.Csv}};
    int toStandardOutput = 0;
    bool anyOutput = false;
    for (const auto& [name, value] : outputs) {
        if (value->empty()) {
            continue;
        }
        anyOutput = true;
        if (*value == kStandardOutput) {
            ++toStandardOutput;
        } else if (!options.OutDir.empty() && value->find('/') != std::string::npos) {
            throw UsageError(std::string(name) +
                             ": with --out-dir the value is a file name suffix, without '/'");
        }
    }
    if (toStandardOutput > 1) {
        throw UsageError("only one output can go to standard output");
    }
    if (toStandardOutput == 1 && options.Stats) {
        throw UsageError("--stats and an output to standard output would mix");
    }
    if (toStandardOutput == 1 && (options.Images.size() > 1 || !options.OutDir.empty())) {
        throw UsageError("standard output takes the output of a single picture, without --out-dir");
    }
    if (anyOutput && options.Images.size() > 1 && options.OutDir.empty()) {
        throw UsageError("several pictures need --out-dir to name their outputs");
    }
    if (options.NoSkeleton && (options.Prune || options.External)) {
        throw UsageError("--no-skeleton excludes --prune and --external");
    }
    if (!options.OutDir.empty()) {
        std::set<std::string> names;
        for (const std::string& image : options.Images) {
            for (const auto& [name, value] : outputs) {
                if (value->empty()) {
                    continue;
                }
                const std::string path = OutputPath(options, image, *value);
                if (!names.insert(path).second) {
                    throw UsageError("two outputs would be written to " + path);
                }
            }
        }
    }
}

}  // namespace

std::string OutputPath(const Options& options, const std::string& image, const std::string& value) {
    if (options.OutDir.empty()) {
        return value;
    }
    const QString base = QFileInfo(QString::fromStdString(image)).completeBaseName();
    return QDir(QString::fromStdString(options.OutDir))
        .filePath(base + QString::fromStdString(value))
        .toStdString();
}

ParseResult ParseCommandLine(int argc, char** argv) {
    Options options;
    std::vector<std::string> view;
    CLI::App app(kDescription, "skeleton");
    app.set_version_flag("--version", std::string("skeleton ") + SKELETON_VERSION);
    app.add_option("IMAGE", options.Images, "Pictures to process (BMP, PNG, ...)")->required();
    app.add_flag("--external", options.External,
                 "The external skeleton (of the complement inside a frame)");
    app.add_option("--prune", options.Prune, "Prune with this hair threshold")
        ->check(CLI::Range(Pipeline::Settings::kHairMin, Pipeline::Settings::kHairMax));
    app.add_option("--holes", options.Holes, "Hole threshold: smallest area of a kept outline")
        ->check(CLI::Range(Pipeline::Settings::kHolesMin, Pipeline::Settings::kHolesMax))
        ->capture_default_str();
    app.add_option("--gray", options.Gray,
                   "Pictures that are not one bit per pixel: gray level below N is figure")
        ->check(CLI::Range(Pipeline::Settings::kGrayMin, Pipeline::Settings::kGrayMax))
        ->capture_default_str();
    app.add_flag("--no-skeleton", options.NoSkeleton, "Tracing only");
    app.add_option("--svg", options.Svg, "Write the drawing over the picture as SVG");
    app.add_option("--png", options.Png, "Write the drawing over the picture as PNG");
    app.add_option("--json", options.Json, "Write the figure and its skeleton as JSON");
    app.add_option("--csv", options.Csv, "Write the branch table of the skeleton as CSV");
    app.add_option("--view", view, "Layers drawn: polyline,skeleton,circles (or none)")
        ->delimiter(',')
        ->default_str("polyline,skeleton");
    app.add_option("--zoom", options.Zoom, "Drawn size: the picture's size times Z")
        ->check(CLI::PositiveNumber & CLI::Range(0.0, kMaxZoom))
        ->capture_default_str();
    app.add_flag("--stats", options.Stats, "Print the statistics, one 'label: value' a line");
    app.add_option("--out-dir", options.OutDir, "Folder for the outputs, named after each picture");
    app.add_option("-j", options.Jobs, "Pictures processed in parallel")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
        if (!view.empty()) {
            options.View = ParseView(view);
        }
        Validate(options);
    } catch (const CLI::CallForHelp& e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "skeleton: %s (see --help)\n", e.what());
        return {std::nullopt, kExitUsage};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "skeleton: %s (see --help)\n", e.what());
        return {std::nullopt, kExitUsage};
    }
    return {std::move(options), kExitSuccess};
}

}  // namespace Cli
