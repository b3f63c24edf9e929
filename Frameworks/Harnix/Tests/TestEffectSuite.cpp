/*
 * Runs the shared EffectSuite on the gain-and-delay effect, then follows one delay change sample
 * by sample through its fade. The second test depends on block order: settle, move, fade out and
 * apply, fade in, steady.
 */
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestGainDelayShell.h"

#include <cmath>

// Each probe gives a controller, a fader position and the text expected there: position 54 of the
// gain is -24 + 54 * 0.5 = +3.0 dB.
INSTANTIATE_TEST_SUITE_P(Framework, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "TestGainDelay",
        .description = &TestGainDelayShell::Description(),
        .create = [] { return std::make_unique<TestGainDelayShell>(); },
        .probes = { { 1, 0, "-24.0" }, { 1, 54, "+3.0" }, { 1, 48, "0.0" }, { 2, 8, "8" }, { 3, 1, "Invert" } },
    }),
    EffectSuiteName);

TEST(TestGainDelay, DelayChangeFadesOutAppliesAndFadesBackIn)
{
    EffectRunner runner(std::make_unique<TestGainDelayShell>(), 1);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<TestGainDelayShell&>(runner.Effect());
    std::fill(runner.Input(0).begin(), runner.Input(0).end(), 1.0f);
    // Four blocks of ones flush the 8-sample delay and any start-up, leaving the plain -6 dB gain
    // of about 0.501.
    for (int i = 0; i < 4; ++i)
        runner.Run(64);
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_NEAR(runner.Output(0)[0], gain, 1e-6f);
    EXPECT_EQ(shell.GetProcessDelay(), 8);

    shell.CtrlSetFaderPosition(TestGainDelayShell::kDelay, 20, 1);
    EXPECT_EQ(shell.GetProcessDelay(), 8) << "the kernel changes only at the next block";
    runner.Run(64);
    EXPECT_NEAR(runner.Output(0)[0], gain * 63.0f / 64.0f, 1e-5f);
    // The fade must reach 0 before the delay changes from 8 to 20.
    EXPECT_EQ(runner.Output(0)[63], 0.0f);
    EXPECT_EQ(shell.GetProcessDelay(), 20);

    runner.Run(64);
    EXPECT_NEAR(runner.Output(0)[0], gain / 64.0f, 1e-5f);
    EXPECT_NEAR(runner.Output(0)[63], gain, 1e-6f);
    runner.Run(64);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(runner.Output(0)[static_cast<std::size_t>(i)], gain, 1e-6f);

    // Moves that need no muting reach the kernel at the next block without a fade.
    shell.CtrlSetFaderPosition(TestGainDelayShell::kPolarity, 1, 1);
    runner.Run(64);
    EXPECT_NEAR(runner.Output(0)[0], -gain, 1e-6f);
}
