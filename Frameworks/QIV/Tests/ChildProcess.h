#pragma once

#include <string>
#include <vector>

// Runs a program without a shell and collects its standard output and exit status.
struct ChildProcess {
    int exitStatus = -1;
    std::string output;

    static ChildProcess run(const std::vector<std::string>& arguments);
};
