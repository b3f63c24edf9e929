/*
 * Replaces global operator new and delete with versions that count calls made on marked threads.
 * The operators defined here all end in allocate or release, which rest on the C heap, so plain,
 * array, sized and aligned forms share one pair of counters. The mark belongs to one thread while
 * the totals are shared by all threads, and RealtimeThreadScope sets the mark for its lifetime.
 */
#include "TestSupport/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace testsupport {
namespace {
std::atomic<std::uint64_t> g_allocations { 0 };
std::atomic<std::uint64_t> g_frees { 0 };
// A plain bool with a constant start value can be read inside operator new without allocating
// anything itself.
thread_local bool t_marked = false;

void* allocate(std::size_t size, std::size_t alignment)
{
    // Counted before the attempt, so a request that fails counts too.
    if (t_marked)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer null for zero bytes, which would be mistaken for exhausted memory below.
    if (size == 0)
        size = 1;
    // The size is rounded up to a multiple of the alignment for aligned_alloc: 40 bytes at
    // alignment 32 become 64. The plain forms pass alignment 0 and take malloc.
    void* p = alignment > alignof(std::max_align_t)
        ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
        : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept
{
    // Deleting null releases nothing and is not counted.
    if (!p)
        return;
    if (t_marked)
        g_frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
} // namespace

RealtimeThreadScope::RealtimeThreadScope()
    : m_wasMarked(t_marked)
{
    t_marked = true;
}
// Restoring the earlier value, not false, keeps an outer scope marked when a nested one ends.
RealtimeThreadScope::~RealtimeThreadScope() { t_marked = m_wasMarked; }

std::uint64_t realtimeAllocationCount() { return g_allocations.load(); }
std::uint64_t realtimeFreeCount() { return g_frees.load(); }
void resetRealtimeCounts()
{
    g_allocations = 0;
    g_frees = 0;
}
bool isRealtimeThreadMarked() { return t_marked; }

} // namespace testsupport

void* operator new(std::size_t size) { return testsupport::allocate(size, 0); }
void* operator new[](std::size_t size) { return testsupport::allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a)
{
    return testsupport::allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return testsupport::allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // This form must answer null on failure; an exception leaving a noexcept function would end
    // the program.
    try {
        return testsupport::allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return testsupport::allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { testsupport::release(p); }
void operator delete[](void* p) noexcept { testsupport::release(p); }
void operator delete(void* p, std::size_t) noexcept { testsupport::release(p); }
void operator delete[](void* p, std::size_t) noexcept { testsupport::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { testsupport::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { testsupport::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { testsupport::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { testsupport::release(p); }
