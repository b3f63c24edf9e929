#pragma once
// Runs a reference script (numpy, scipy) with the system's interpreter and
// reads the numbers it prints; empty when that interpreter or its packages are
// missing, or the script fails.
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<double> RunPythonReference(const std::string& script, const std::string& arguments)
{
    const std::string command = "/usr/bin/python3 " + script + " " + arguments + " 2>/dev/null";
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

} // namespace testsupport
