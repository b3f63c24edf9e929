/*
 * Picks the folder for test output, the first hit among several candidates winning.
 */
#include "TestSupport/BuildFolder.h"

#include <cstdlib>
#include <system_error>

namespace testsupport {

std::filesystem::path buildFolder()
{
    if (const char* set = std::getenv("TESSARYN_BINARY_DIR"); set && *set)
        return set;
    // With an error code, an unreadable link falls through to the temporary folder instead of
    // throwing.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // The file system's root is not searched: for /b/x/test, the loop tries /b/x and then /b.
        for (std::filesystem::path folder = program.parent_path(); !folder.empty() && folder != folder.root_path();
             folder = folder.parent_path()) {
            if (std::filesystem::exists(folder / "CMakeCache.txt", error))
                return folder;
        }
    }
    return std::filesystem::temp_directory_path(error) / "tessaryn-tests";
}

std::filesystem::path screenshotFolder()
{
    const std::filesystem::path folder = buildFolder() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace testsupport
