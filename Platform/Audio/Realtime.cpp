#include "Audio/Realtime.h"

#include <cstdio>
#include <cstdlib>

void RealtimeCheckFailed(const char* function, bool needsRealtime) noexcept
{
    if (needsRealtime)
        std::fprintf(stderr,
            "real-time check: %s is a render-thread entry point, called on a thread not marked real-time\n", function);
    else
        std::fprintf(stderr, "real-time check: %s is control-side, called on a real-time thread\n", function);
    std::fflush(stderr);
    std::abort();
}
