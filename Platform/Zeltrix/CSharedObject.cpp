/*
 * Keeps a process-wide tally of reported empty references and prints a line for each. The tally is
 * relaxed because it orders no other data.
 */
#include "Zeltrix/CSharedObject.h"

#include <cstdio>

namespace zeltrix {
namespace {
std::atomic<std::uint64_t> g_nullRefCount { 0 };
}

void CSharedObject::LogNullRef()
{
    g_nullRefCount.fetch_add(1, std::memory_order_relaxed);
    std::fputs("zeltrix: an empty shared reference was dereferenced\n", stderr);
}

std::uint64_t CSharedObject::NullRefCount() { return g_nullRefCount.load(std::memory_order_relaxed); }

} // namespace zeltrix
