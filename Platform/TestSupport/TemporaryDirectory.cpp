/*
 * Gives tests a uniquely named directory that lasts as long as its object, and helpers that write
 * files and move modification times forward.
 */
#include "TestSupport/TemporaryDirectory.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaryn-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // The overload taking an error code reports a failed removal without throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeTextFile(const std::filesystem::path& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void markModifiedLater(const std::filesystem::path& file)
{
    static std::mutex mutex;
    static std::filesystem::file_time_type lastGiven;
    std::lock_guard lock(mutex);
    // With 12 s last given, a file at 11 s gets 14 s: later than both.
    lastGiven = std::max(lastGiven, std::filesystem::last_write_time(file)) + std::chrono::seconds(2);
    std::filesystem::last_write_time(file, lastGiven);
}

} // namespace testsupport
