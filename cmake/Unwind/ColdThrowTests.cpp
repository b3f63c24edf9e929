// Exceptions thrown from and through code that follows an empty unwind entry in a shared library
// reach the caller's handler: with a linker that builds the unwinder's search table wrongly, the
// first test ends the program ("terminate called after throwing") instead of failing.
#include "ColdThrow.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int throwingCallback(int value)
{
    if (value > 0)
        throw std::invalid_argument("callback");
    return value;
}

} // namespace

TEST(UnwindTables, AnExceptionFromAColdPathInALibraryIsCaught)
{
    try {
        unwindcheck::throwFromColdPath("cold path");
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cold path");
    }
}

TEST(UnwindTables, AnExceptionPassesThroughALibraryFrameAndRunsItsCleanup)
{
    int cleanups = 0;
    EXPECT_THROW(unwindcheck::callThrough(&throwingCallback, 1, &cleanups), std::invalid_argument);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(unwindcheck::callThrough(&throwingCallback, 0, &cleanups), 1);
    EXPECT_EQ(cleanups, 2);
}
