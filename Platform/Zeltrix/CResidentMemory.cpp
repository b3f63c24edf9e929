#include "Zeltrix/CResidentMemory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace zeltrix {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels answer EINVAL and nothing changes
#endif

std::uintptr_t pageSize()
{
    static const auto size = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void CResidentMemory::populate(void* begin, std::size_t byteCount) noexcept
{
    if (!begin || byteCount == 0)
        return;
    // Whole pages around the bytes: they lie in the mapping that holds the bytes, so nothing outside it is asked for.
    const std::uintptr_t page = pageSize();
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + byteCount + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

} // namespace zeltrix
