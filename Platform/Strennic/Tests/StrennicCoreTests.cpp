/*
 * Checks basic promises of the memory block, the memory exception and the tick count.
 */
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GMemBlock.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(GMemBlock, AllocatesZeroedAlignedMemoryAndRefusesImpossibleSizes)
{
    GMemBlock block;
    // 1001 is no multiple of 16, so neither alignment nor clearing can lean on a round size.
    ASSERT_NE(block.Allocate(1001, true), 0);
    ASSERT_NE(block.Get(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Get()) % 16, 0u);
    EXPECT_EQ(block.GetSize(), 1001u);
    const auto* bytes = static_cast<const unsigned char*>(block.Get());
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // The block held memory until here, so a refused size must also drop the old pointer.
    EXPECT_EQ(block.Allocate(0, true), 0);
    EXPECT_EQ(block.Get(), nullptr);
    EXPECT_EQ(block.Allocate(~0ul, false), 0);
    EXPECT_EQ(block.Get(), nullptr);
}

TEST(GSysMemoryException, IsCaughtAsBadAlloc) { EXPECT_THROW(throw GSysMemoryException(), std::bad_alloc); }

TEST(GTickCount, AdvancesMonotonically)
{
    const auto a = GTickCount();
    const auto b = GTickCount();
    // Equal readings pass, as both calls may fall within one tick.
    EXPECT_LE(a, b);
}
