#include "Harnix/DSP/KernelLanes.h"

#include <algorithm>
#include <atomic>

namespace {

using harnix::lanes::Width;

Width ProcessorWidth()
{
#if defined(__x86_64__) || defined(__i386__)
    // This runs among the library's initialisers, which may come before the compiler's own one.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return Width::Widest;
    if (__builtin_cpu_supports("avx2"))
        return Width::Wide;
#endif
    return Width::Plain;
}

// Asked once at load, so that the render thread reads a flag only.
std::atomic<Width> s_width { ProcessorWidth() };

} // namespace

Width harnix::lanes::KernelWidth() { return s_width.load(std::memory_order_relaxed); }

void harnix::lanes::SetKernelWidth(Width most)
{
    s_width.store(std::min(most, ProcessorWidth()), std::memory_order_relaxed);
}
