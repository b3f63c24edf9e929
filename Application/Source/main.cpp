// Tessaryn Loop Utility: tags AIFF and WAV loop files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/resource.h>

#include "Dravune/NSDrvApplicationMain.h"
#include "ZTMainController.h"

namespace {

constexpr rlim_t kOpenFileLimit = 10240;

// Every loop file shown keeps its file open; 10240 leaves room for large folders. A hard limit
// below that cannot be raised without privilege, so the program then runs with what it has.
int raiseOpenFileLimit()
{
    rlimit limit { kOpenFileLimit, kOpenFileLimit };
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
        return 0;
    const int error = errno;
    rlimit current {};
    if (getrlimit(RLIMIT_NOFILE, &current) != 0)
        return error;
    current.rlim_cur = current.rlim_max == RLIM_INFINITY ? kOpenFileLimit : std::min(kOpenFileLimit, current.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &current) != 0)
        return errno;
    std::fprintf(stderr, "The open-file limit stays at %llu: %s\n", static_cast<unsigned long long>(current.rlim_cur),
        std::strerror(error));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int error = raiseOpenFileLimit())
        return error;
    return NSDrvApplicationMain(argc, argv, []() -> std::unique_ptr<ui::ApplicationDelegate> {
        auto controller = std::make_unique<ZTMainController>();
        controller->awakeFromNib();
        return controller;
    });
}
