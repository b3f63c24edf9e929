#pragma once
// Which files this process has mapped, for tests of what a program loads.
#include <string>
#include <vector>

namespace testsupport {

// The paths of the files mapped into this process that contain the given text.
std::vector<std::string> mappedFiles(const std::string& text);

} // namespace testsupport
