#pragma once
// Checks run in a child process, so that a crash or a hang of the pipeline fails one picture
// instead of ending the run.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace SkeletonInvariants {

struct ChildOutcome {
    // The child died, hung past its alarm, or did not exit with 0.
    bool Crashed = false;
    // check(i) of each index the child finished, in order: a crashed child's list stops short.
    std::vector<std::string> Results;
};

// Runs check(0) .. check(count - 1) in a forked child and hands their results back through a
// pipe (each text followed by a NUL byte, so texts must hold none). The child is stopped by an
// alarm after `seconds`; a quiet child sends its standard error (a sanitizer's report) nowhere.
// Nothing escapes the child: an exception ends it as a crash. When no pipe can be made, the
// checks run in this process.
ChildOutcome RunInChild(std::size_t count, const std::function<std::string(std::size_t)>& check,
                        bool quiet, unsigned seconds);

}  // namespace SkeletonInvariants
