#pragma once
#include <filesystem>

namespace testsupport {

// The build folder the running test program belongs to: TESSARYN_BINARY_DIR when the test runner
// sets it, else the nearest folder above the program that holds CMakeCache.txt, else the system's
// temporary folder. Never the folder the program was started from, so that a test run by hand from
// the checkout leaves nothing in the source tree.
std::filesystem::path buildFolder();

// The build folder's screenshots/, made when missing: where tests write the pictures people look at.
std::filesystem::path screenshotFolder();

} // namespace testsupport
