/*
 * Lists mapped paths from /proc/self/maps, searching only from the first slash so addresses and
 * permissions cannot match; a file mapped in several segments appears repeatedly.
 */
#include "TestSupport/MappedFiles.h"

#include <fstream>

namespace testsupport {

std::vector<std::string> mappedFiles(const std::string& text)
{
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find(text, slash) != std::string::npos)
            found.push_back(line.substr(slash));
    }
    return found;
}

} // namespace testsupport
