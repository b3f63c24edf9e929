// The gate's look-ahead as the shells report it, and what the Noise Gate and
// Varnet Gate shells add to their kernel (whose tests are NoiseGateKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/Shells/CNoisegateShell.h"
#include "Harnix/Dynamics/Shells/CVarnetgateShell.h"

#include <vector>

using namespace dynamicstest;

TEST(NoiseGateShell, ReportsItsLookaheadAsItsDelayOnceAControllerChanges)
{
    EffectRunner shell(std::make_unique<CNoisegateShell>(), 2);
    EXPECT_EQ(shell.Effect().GetProcessDelay(), 0) << "no latency before the first controller change";
    ASSERT_EQ(shell.Setup(), 0);
    shell.Effect().CtrlSetValue(CNoisegateShell::kLookahead, 10.0f);
    shell.Run(64);
    EXPECT_EQ(shell.Effect().GetProcessDelay(), 441);
    EXPECT_EQ(shell.Effect().GetRegionGate(), 882);
}

TEST(VarnetGateShell, DelaysByItsLookaheadAndReportsIt)
{
    // The fixed gate: hysteresis -3 dB, reduction -100 dB, no side-chain filters, no monitor.
    EffectRunner runner(std::make_unique<CVarnetgateShell>(), 1);
    ASSERT_EQ(runner.Setup(), 0);
    CPROCFXPlugIn& shell = runner.Effect();
    shell.CtrlSetValue(CVarnetgateShell::kLookahead, 20.0f);
    shell.CtrlSetValue(CVarnetgateShell::kAttack, 0.0f);
    std::vector<float> step(4000, 0.0f);
    std::fill(step.begin() + 1000, step.end(), 0.5f);
    const std::vector<float> out = runner.RunSignal(step, 512);
    // The output lags by 882 frames, and a host is told so: the gate delays as it reports.
    EXPECT_EQ(shell.GetProcessDelay(), 882);
    EXPECT_EQ(shell.GetRegionGate(), 1764);
    EXPECT_NEAR(out[1881], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out[1882], 0.5f + 1e-10f);
    // Keyed on itself without a key, the gate is shut on silence: 10^(-100/20).
    EXPECT_NEAR(runner.RunSignal(std::vector<float>(44100, 0.001f), 512).back(), 0.001f * 1e-5f, 1e-9f);
}
