/*
 * Maps eight fresh private pages, populates a range inside them and asks mincore which became
 * resident, which shows both missed and needlessly touched pages.
 */
#include "Zeltrix/CResidentMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using zeltrix::CResidentMemory;

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

} // namespace

TEST(CResidentMemory, PopulatesEveryPageTheBytesTouchAndNoOther)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 8;
    auto* base = static_cast<unsigned char*>(
        mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    // This probe leaves the last page resident when it succeeds, so page 7 counts as touched
    // below.
    if (madvise(base + 7 * page, page, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
        munmap(base, kPages * page);
        GTEST_SKIP() << "this kernel cannot populate memory in bulk";
    }
    std::memset(base + 2 * page, 0x5A, page);

    // From inside page 1 to inside page 4, without a page boundary at either end; null and empty do nothing.
    CResidentMemory::populate(base + page + 100, 3 * page);
    CResidentMemory::populate(nullptr, page);
    CResidentMemory::populate(base + 6 * page, 0);

    unsigned char resident[kPages] = {};
    ASSERT_EQ(mincore(base, kPages * page, resident), 0);
    // Three pages of bytes from offset 100 in page 1 end at offset 100 in page 4, so four pages
    // are touched.
    const bool expected[kPages] = { false, true, true, true, true, false, false, true };
    for (std::size_t i = 0; i < kPages; ++i)
        EXPECT_EQ((resident[i] & 1) != 0, expected[i]) << "page " << i;
    // Populating must keep page 2's bytes. The reads come after mincore, since they could make
    // pages resident themselves.
    for (std::size_t i = 0; i < 5 * page; ++i)
        ASSERT_EQ(base[i], i / page == 2 ? 0x5A : 0) << "byte " << i;
    munmap(base, kPages * page);
}
