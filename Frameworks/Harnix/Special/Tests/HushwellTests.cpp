// The spectral noise reducer's shell: the editor with its gate graph, and the
// shell through the shared effect suite (its kernel's tests are
// HushwellKernelTests').
#include "Harnix/Special/Tests/SpectralTestSupport.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Special/CDenoise.h"
#include "Harnix/Special/Shells/CDenoiseShell.h"
#include "Strennic/Graphs/GFXGraphHushwell.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <cmath>

// Drives the noise reducer's shell by its controllers and reads the results elsewhere: in the
// kernel's derived coefficients after a short run, and in the graph's control positions after an
// idle event. Both tests build the shell inside an EffectRunner, which must be set up before the
// shell is used. The suite's latency case sets Reduce to 0, so that the output can be compared
// with a delayed input.
INSTANTIATE_TEST_SUITE_P(Hushwell, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "Hushwell",
        .description = &CDenoiseShell::Description(),
        .create = [] { return std::make_unique<CDenoiseShell>(); },
        .editor = &CDenoiseShell::Editor(),
        .probes = { { CDenoiseShell::kThreshold, 40, "-60" }, { CDenoiseShell::kSlope, 0, "0.10" } },
        // Every gain 1: the input one frame late.
        .latencySettings = { { CDenoiseShell::kReduce, 0.0f } },
    }),
    EffectSuiteName);

namespace {

using namespace spectraltest;

} // namespace

TEST(HushwellEffect, PassesItsControllersToTheKernelAndIsMadeOnlyDirectly)
{
    // 195 is not among the IDs the registry creates.
    std::unique_ptr<CPROCFXPlugIn> made(CDuskoLoader::CreateHarnixPlugin(195));
    EXPECT_EQ(made, nullptr);
    EffectRunner runner(std::make_unique<CDenoiseShell>(), 2, 48000.0f);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CDenoiseShell&>(runner.Effect());
    EXPECT_EQ(shell.GetProcessDelay(), 1024);
    // Twice the process delay: two frames of 1024 samples.
    EXPECT_EQ(shell.GetRegionGate(), 2048);
    // One channel to one and two to two are accepted; one to two is refused.
    EXPECT_EQ(shell.SupportsIOConfig(1, 1), 1);
    EXPECT_EQ(shell.SupportsIOConfig(1, 2), 0);
    EXPECT_EQ(shell.SupportsIOConfig(2, 2), 1);
    EXPECT_EQ(shell.Reset(0), 1);
    ASSERT_EQ(shell.CtrlSetValue(CDenoiseShell::kReduce, -40.0f), 1);
    ASSERT_EQ(shell.CtrlSetValue(CDenoiseShell::kFrequencySmoothing, 480.0f), 1);
    ASSERT_EQ(shell.CtrlSetValue(CDenoiseShell::kTimeSmoothing, 500.0f), 1);
    // The coefficients are read only after this run, so the check covers the path from controller
    // to kernel through processing.
    runner.Run(64);
    CDenoise& kernel = *shell.GetKernel();
    EXPECT_NEAR(kernel.FloorGain(), 0.01f, 1e-7f);
    // A bin is 48000 / 1024 = 46.875 Hz wide, so 480 Hz spans 10.24 bins and the step is about
    // 0.098 per bin.
    EXPECT_NEAR(kernel.FrequencyStep(), 48000.0f / (480.0f * 1024.0f), 1e-6f) << "at the plug-in's rate";
    // 500 ms holds about 23.4 frames and the exponent per frame is about 0.098, which adds up to
    // 2.3: a closing gain covers nine tenths of its way in that time. The coefficient is about
    // 0.094.
    EXPECT_NEAR(kernel.TimeCoefficient(), 1.0f - std::exp(-2300.0f / (48000.0f / 1024.0f * 500.0f)), 1e-6f);
}

TEST(HushwellEditor, TheGateGraphFollowsThresholdReduceSlopeAndNoiseType)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CDenoiseShell>(), 2, kRate);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CDenoiseShell&>(runner.Effect());
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    auto* graph = dynamic_cast<GFXGraphHushwell*>(shell.GetControl(CDenoiseShell::kSlotGraph));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetFrame().left, 197);
    EXPECT_EQ(graph->GetFrame().Width(), 128);
    const int inputs[]
        = { CDenoiseShell::kThreshold, CDenoiseShell::kReduce, CDenoiseShell::kSlope, CDenoiseShell::kNoiseType };
    // The array's order is the graph's key order; the position checks below rely on it, with key 0
    // for the threshold and key 3 for the noise type.
    for (long key = 0; key < 4; ++key) {
        long found = -1;
        ASSERT_TRUE(graph->HasControlUser(inputs[key], &found)) << key;
        EXPECT_EQ(found, key);
    }
    // A move of the host reaches the graph at the next idle call.
    shell.CtrlSetValue(CDenoiseShell::kThreshold, -30.0f);
    shell.CtrlSetValue(CDenoiseShell::kNoiseType, 0.6f);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    // Positions are compared with the shell's fader positions, not with the values set above,
    // which are in the controllers' own units.
    EXPECT_EQ(graph->GetControlPos(0), shell.CtrlGetFaderPosition(CDenoiseShell::kThreshold));
    EXPECT_EQ(graph->GetControlPos(3), shell.CtrlGetFaderPosition(CDenoiseShell::kNoiseType));
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "Hushwell-editor");
    // The window is declared after the runner and is destroyed before it, so the editor closes
    // while both still exist.
    shell.CloseEditor();
}
