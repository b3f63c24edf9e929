#pragma once
// Runs the numpy/scipy reference script beside these tests and reads its
// numbers; empty when the system's Python or its packages are missing.
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<double> RunReference(const std::string& arguments)
{
    const std::string command
        = "/usr/bin/python3 " HARNIX_TEST_DIR "/reference_responses.py " + arguments + " 2>/dev/null";
    std::vector<double> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return values;
    std::string output;
    std::array<char, 4096> chunk;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
        output.append(chunk.data(), n);
    std::istringstream in(output);
    for (double v; in >> v;)
        values.push_back(v);
    if (pclose(pipe) != 0)
        values.clear();
    return values;
}
