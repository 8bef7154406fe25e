/*
 * Forks a child that runs the checks in order and sends each result through a pipe as soon as it
 * is ready. The parent reads to end of file, reaps the child and then splits the bytes into
 * results. A failed fork takes the same path: nothing is received and the outcome is marked as
 * crashed.
 */
#include "support/invariants_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SkeletonInvariants {

ChildOutcome RunInChild(std::size_t count, const std::function<std::string(std::size_t)>& check,
                        bool quiet, unsigned seconds) {
    ChildOutcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        for (std::size_t i = 0; i < count; ++i) outcome.Results.push_back(check(i));
        return outcome;
    }
    const pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        close(channel[0]);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
        }
        // An exception caught by the test framework would let the child go on with the
        // parent's loop and fork again.
        try {
            for (std::size_t i = 0; i < count; ++i) {
                std::string record = check(i);
                record.push_back('\0');
                if (write(channel[1], record.data(), record.size()) !=
                    static_cast<ssize_t>(record.size())) {
                    _exit(2);
                }
            }
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    // While the parent held its own write end, read would never report end of file.
    close(channel[1]);
    std::string received;
    char buffer[4096];
    // Draining comes before waitpid, because a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    outcome.Crashed = !waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    std::size_t start = 0;
    // Text without its closing NUL, left by a child that died mid-record, is dropped.
    for (std::size_t end; (end = received.find('\0', start)) != std::string::npos;
         start = end + 1) {
        outcome.Results.push_back(received.substr(start, end - start));
    }
    return outcome;
}

}  // namespace SkeletonInvariants
