#pragma once
#include <string>
#include <vector>

namespace testsupport {

// Runs a program of fixed words (no shell) to its end, with its output and errors discarded, and times it:
// for peers that benchmarks set beside their own code.
class ChildProcess {
public:
    struct Times {
        double wall = -1.0; // seconds from start to end; negative when it could not run or failed
        double cpu = -1.0; // user and system time of the child
        bool succeeded() const { return wall >= 0.0; }
    };

    static Times run(std::vector<std::string> words);
};

} // namespace testsupport
