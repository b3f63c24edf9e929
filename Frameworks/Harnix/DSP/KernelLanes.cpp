#include "Harnix/DSP/KernelLanes.h"

#include <atomic>

namespace {

bool ProcessorHasWideKernels()
{
#if defined(__x86_64__) || defined(__i386__)
    // This runs among the library's initialisers, which may come before the compiler's own one.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Asked once at load, so that the render thread reads a flag only.
std::atomic<bool> s_wide { ProcessorHasWideKernels() };

} // namespace

bool harnix::lanes::WideKernels() { return s_wide.load(std::memory_order_relaxed); }

void harnix::lanes::SetWideKernels(bool allowed)
{
    s_wide.store(allowed && ProcessorHasWideKernels(), std::memory_order_relaxed);
}
