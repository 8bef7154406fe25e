// The command-line tool: parses the options, processes every picture (on -j threads), prints
// the statistics in the order of the pictures and leaves with the exit status.

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/picture_job.h"

namespace {

// Every picture, processed by up to jobs threads that take the next picture in turn.
std::vector<Cli::JobResult> ProcessAll(const Cli::Options& options) {
    const std::size_t count = options.Images.size();
    std::vector<Cli::JobResult> results(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                results[i] = Cli::ProcessPicture(options, options.Images[i]);
            } catch (const std::exception& e) {
                Cli::ReportLine(options.Images[i] + ": " + e.what());
                results[i].Ok = false;
            }
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(options.Jobs), count);
    if (threads <= 1) {
        work();
        return results;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return results;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Read before the application object exists: it would take options such as -platform out
    // of argv.
    Cli::ParseResult parsed = Cli::ParseCommandLine(argc, argv);
    if (!parsed.Run) {
        return parsed.Exit;
    }
    const Cli::Options& options = *parsed.Run;

    // A core application object only: it lets Qt find its image format plugins, while reading
    // pictures and painting on images and SVG need no windowing platform, so the tool runs
    // without a display.
    int appArgc = 1;
    QCoreApplication application(appArgc, argv);

    if (!options.OutDir.empty() && !QDir().mkpath(QString::fromStdString(options.OutDir))) {
        Cli::ReportLine(options.OutDir + ": cannot create the folder");
        return Cli::kExitPictureFailed;
    }

    const std::vector<Cli::JobResult> results = ProcessAll(options);
    int status = Cli::kExitSuccess;
    bool first = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].Ok) {
            status = Cli::kExitPictureFailed;
        }
        if (!options.Stats || results[i].Stats.empty()) {
            continue;
        }
        if (options.Images.size() > 1) {
            std::printf("%sPicture: %s\n", first ? "" : "\n", options.Images[i].c_str());
        }
        std::fputs(results[i].Stats.c_str(), stdout);
        first = false;
    }
    std::fflush(stdout);
    return status;
}
