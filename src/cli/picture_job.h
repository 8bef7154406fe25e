#pragma once
// One picture through the whole tool: load, trace, skeleton, prune, then every asked-for output.

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "skeleton/pipeline.h"

namespace Cli {

struct JobResult {
    // False when the picture could not be loaded or an output could not be written; each such
    // failure has been reported on standard error.
    bool Ok = true;
    // The statistics lines, when --stats asked for them.
    std::string Stats;
    // The pipeline's counts and times (milliseconds at the clock's resolution).
    Pipeline::Statistics Statistics;
    // The files written, for the notice of the default SVG.
    std::vector<std::string> Written;
};

// What the options ask the pipeline to compute.
Pipeline::Settings PipelineSettings(const Options& options);

// Runs on any thread: the figure, its unit-level state and the message handler belong to the
// calling thread. Messages of the core go to standard error, prefixed with the picture's name.
JobResult ProcessPicture(const Options& options, const std::string& image);

// Writes one line to standard error, "skeleton: " first; whole lines even from several threads.
// A progress line standing on the terminal is cleared first and drawn again after.
void ReportLine(const std::string& line);

// The progress line on standard error ("12/240 pictures, 3.1 s left"), rewritten in place;
// empty text takes it away. Only for a terminal: the caller decides.
void ShowProgress(const std::string& text);

}  // namespace Cli
