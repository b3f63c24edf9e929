// The width and balance shell: stereo only, and its controllers make no automation calls.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/Shells/CWBPanShell.h"

using namespace dynamicstest;

TEST(WidthBalanceShell, ShellIsStereoOnlyAndItsControllersMakeNoAutomationCalls)
{
    CWBPanShell shell;
    EXPECT_EQ(shell.SupportsIOConfig(2, 2), 1);
    EXPECT_EQ(shell.SupportsIOConfig(1, 1), 0);
    EXPECT_EQ(shell.SupportsIOConfig(1, 2), 0);
    EffectRunner runner(std::make_unique<CWBPanShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    for (long i = 1; i < runner.Effect().GetNumControllers(); ++i)
        EXPECT_EQ(runner.Effect().GetController(static_cast<int>(i))->GetIndex(), -1) << "controller " << i;
    // The preset "Flat" passes the signal; width 0 % makes it mono at the next block.
    const std::vector<float> sine = Sine(512, 440.0f);
    EXPECT_EQ(runner.RunSignal(sine, 512), sine);
    runner.Effect().CtrlSetValue(CWBPanShell::kWidth, 0.0f);
    runner.Input(0) = sine;
    std::fill(runner.Input(1).begin(), runner.Input(1).end(), 0.0f);
    runner.Run(512);
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ(runner.Output(1)[i], sine[i] * 0.5f) << i;
}
