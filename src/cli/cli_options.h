#pragma once
// The command line of the tool: what to compute, what to write, how many pictures at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/draw_et.h"
#include "skeleton/pipeline.h"

namespace Cli {

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitPictureFailed = 1;
inline constexpr int kExitUsage = 2;

// The picture name that stands for standard input, and how messages call it.
inline constexpr const char* kStandardInput = "-";
inline constexpr const char* kStandardInputName = "standard input";

enum class Format { Svg, Png, Json, Csv, GeoJson };

// One asked-for output: a file name, "-" for standard output, or with --out-dir a suffix
// appended to each picture's output name.
struct Output {
    Format Kind = Format::Svg;
    std::string Value;
};

struct Options {
    std::vector<std::string> Images;
    // The External command instead of Internal.
    bool External = false;
    // The hair threshold of Prunning, in pixels; no pruning when absent.
    std::optional<double> Prune;
    int Holes = Pipeline::Settings::kHolesDefault;
    // Pictures that are not one bit per pixel: gray level below Threshold is figure, or below
    // Otsu's threshold of each picture.
    int Threshold = Pipeline::Settings::kGrayDefault;
    bool Otsu = false;
    // Figure and background swapped after thresholding (light figures on a dark ground).
    bool Invert = false;
    bool NoSkeleton = false;
    // In the order given. Empty without output options: then DefaultSvg, unless --stats.
    std::vector<Output> Outputs;
    // NAME.svg beside each picture (or in OutDir), standard output for standard input.
    bool DefaultSvg = false;
    DrawEt::ViewSwitches View{true, true, false};
    double Zoom = 1.0;
    // The picture under the drawing; when absent, in the PNG but not in the SVG.
    std::optional<bool> WithPicture;
    std::int64_t MaxPixels = std::int64_t{1} << 30;
    bool Stats = false;
    std::string OutDir;
    // The output name of a picture inside OutDir, before the output's suffix.
    std::string NameTemplate = "{name}";
    int Jobs = 1;
    // Threads inside one picture (its connected components at once). 0 until the command line
    // is read: then the machine's cores shared among the pictures that run at once.
    int Threads = 0;
    // No progress line, no notices of written files, no summary; errors are still reported.
    bool Quiet = false;
    // Leave the phase times out of the JSON, so that runs compare byte for byte.
    bool NoTimes = false;
    // Bytes all pictures in progress may use together (each of the workers gets an equal
    // share); a picture that would need more than its share is refused. Set to half the
    // machine's memory when not given.
    std::int64_t MaxMemory = 0;
};

// The result of reading the command line: options to run with, or an exit status to leave with
// at once (after --help or --version: 0, after a usage error: kExitUsage; the help, version or
// one-line error has been printed).
struct ParseResult {
    std::optional<Options> Run;
    int Exit = kExitSuccess;
};

ParseResult ParseCommandLine(int argc, char** argv);

// The file extension of a format, with its dot.
const char* Extension(Format format);

// Every output of one picture with the path it goes to ("-" for standard output): the asked-for
// outputs in order, or the default SVG. Without OutDir an output's value is its path; with it,
// OutDir / (NameTemplate filled for the picture + value).
std::vector<std::pair<Output, std::string>> OutputsOf(const Options& options,
                                                      const std::string& image);

// The template filled for a picture: {name} its file name without folder ("blob.png"), {stem}
// that name without its last extension ("blob"), {ext} the last extension with its dot (".png",
// or empty). Standard input is named "stdin".
std::string FillTemplate(const std::string& nameTemplate, const std::string& image);

// The memory one picture may use: MaxMemory shared equally by the workers that run at once.
std::int64_t MemoryPerPicture(const Options& options);

// How messages name a picture: its path, or "standard input".
std::string DisplayName(const std::string& image);

}  // namespace Cli
