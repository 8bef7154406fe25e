#pragma once
// The command line of the tool: what to compute, what to write, how many pictures at once.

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

struct Options {
    std::vector<std::string> Images;
    // The External command instead of Internal.
    bool External = false;
    // The hair threshold of Prunning; no pruning when absent.
    std::optional<int> Prune;
    int Holes = Pipeline::Settings::kHolesDefault;
    int Gray = Pipeline::Settings::kGrayDefault;
    bool NoSkeleton = false;
    // Output files; empty when not asked for. With OutDir they are suffixes appended to each
    // picture's base name inside OutDir.
    std::string Svg;
    std::string Png;
    std::string Json;
    std::string Csv;
    DrawEt::ViewSwitches View{true, true, false};
    double Zoom = 1.0;
    bool Stats = false;
    std::string OutDir;
    int Jobs = 1;
};

// The result of reading the command line: options to run with, or an exit status to leave with
// at once (after --help or --version: 0, after a usage error: kExitUsage; the help, version or
// one-line error has been printed).
struct ParseResult {
    std::optional<Options> Run;
    int Exit = kExitSuccess;
};

ParseResult ParseCommandLine(int argc, char** argv);

// The output file of one picture for an output option's value: the value itself, or with
// OutDir, OutDir / (the picture's base name without extension + value).
std::string OutputPath(const Options& options, const std::string& image, const std::string& value);

}  // namespace Cli
