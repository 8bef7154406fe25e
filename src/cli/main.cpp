// The command-line tool: parses the options, processes every picture (on -j threads), prints
// the statistics in the order of the pictures and leaves with the exit status.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/picture_job.h"
#include "platform/qt_diagnostics.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The progress of a batch on a terminal: pictures finished out of all, and the time left at the
// pace so far.
class Progress {
  public:
    Progress(std::size_t total, bool shown) : total_(total), shown_(shown), start_(Clock::now()) {
        Show();
    }
    ~Progress() {
        if (shown_) {
            Cli::ShowProgress("");
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Finished() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        Show();
    }

  private:
    void Show() {
        if (!shown_) {
            return;
        }
        std::string text = std::to_string(done_) + "/" + std::to_string(total_) + " pictures";
        if (done_ > 0 && done_ < total_) {
            const double elapsed = SecondsSince(start_);
            text += ", " +
                    Seconds(elapsed / static_cast<double>(done_) *
                            static_cast<double>(total_ - done_)) +
                    " left";
        }
        Cli::ShowProgress(text);
    }

    std::mutex mutex_;
    std::size_t done_ = 0;
    std::size_t total_;
    bool shown_;
    Clock::time_point start_;
};

// Every picture, processed by up to jobs threads that take the next picture in turn.
std::vector<Cli::JobResult> ProcessAll(const Cli::Options& options, Progress& progress) {
    const std::size_t count = options.Images.size();
    std::vector<Cli::JobResult> results(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                results[i] = Cli::ProcessPicture(options, options.Images[i]);
            } catch (const std::bad_alloc&) {
                Cli::ReportLine(Cli::DisplayName(options.Images[i]) + ": out of memory");
                results[i].Ok = false;
            } catch (const std::exception& e) {
                Cli::ReportLine(Cli::DisplayName(options.Images[i]) + ": " + e.what());
                results[i].Ok = false;
            }
            if (!options.Quiet && options.DefaultSvg) {
                for (const std::string& path : results[i].Written) {
                    Cli::ReportLine("wrote " + path);
                }
            }
            progress.Finished();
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
    // pictures and painting on images need no windowing platform, so the tool runs without a
    // display.
    int appArgc = 1;
    QCoreApplication application(appArgc, argv);
    // Qt's own warnings (and libpng's, which Qt passes on) never reach the terminal raw.
    QtDiagnostics::Install([](const QString& message) {
        Cli::ReportLine("Qt: " + message.simplified().toStdString());
    });

    if (!options.OutDir.empty() && !QDir().mkpath(QString::fromStdString(options.OutDir))) {
        Cli::ReportLine(options.OutDir + ": cannot create the folder");
        return Cli::kExitPictureFailed;
    }

    const bool batch = options.Images.size() > 1;
    const Clock::time_point start = Clock::now();
    std::vector<Cli::JobResult> results;
    {
        Progress progress(options.Images.size(),
                          batch && !options.Quiet && isatty(STDERR_FILENO) == 1);
        results = ProcessAll(options, progress);
    }
    int status = Cli::kExitSuccess;
    std::size_t failed = 0;
    bool first = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].Ok) {
            status = Cli::kExitPictureFailed;
            ++failed;
        }
        if (!options.Stats || results[i].Stats.empty()) {
            continue;
        }
        if (batch) {
            std::printf("%sPicture: %s\n", first ? "" : "\n",
                        Cli::DisplayName(options.Images[i]).c_str());
        }
        std::fputs(results[i].Stats.c_str(), stdout);
        first = false;
    }
    std::fflush(stdout);
    if (batch && !options.Quiet) {
        Cli::ReportLine(std::to_string(results.size() - failed) + " pictures done, " +
                        std::to_string(failed) + " failed, " + Seconds(SecondsSince(start)));
    }
    return status;
}
