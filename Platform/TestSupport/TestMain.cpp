// The test programs' main: gtest's, with a last line for ctest when tests were skipped. A program whose
// tests passed but for some it skipped (only ever for what the machine lacks) is then shown as skipped,
// not as passed; one with a failure is shown as failed all the same.
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class SkippedTestsReport : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        if (unit.Passed() && unit.skipped_test_count() > 0)
            std::printf("%d of %d tests were skipped for what this machine lacks\n", unit.skipped_test_count(),
                unit.test_to_run_count());
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SkippedTestsReport);
    return RUN_ALL_TESTS();
}
