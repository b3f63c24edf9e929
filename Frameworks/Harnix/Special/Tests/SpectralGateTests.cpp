// The spectral gate's shell: its argument order, the editor's graph and its
// redraw requests, and the shell through the shared effect suite (its kernel's
// tests are SpectralGateKernelTests').
#include "Harnix/Special/Tests/SpectralTestSupport.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Special/CSpectralGate.h"
#include "Harnix/Special/Shells/CSpectralGateShell.h"
#include "Strennic/Graphs/GGraphSG.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <cmath>

// The spectral gate's shell is driven from three sides. The shared effect suite builds and probes
// it from the table below; one test sets controllers, runs audio and reads the resulting band back
// from the kernel in FFT bins; another opens the editor in an offscreen window and follows values
// from the controllers to the graph. Each path needs Setup first, and then a step that carries
// values on: a processed block before the kernel is read, an idle event before the graph is.
INSTANTIATE_TEST_SUITE_P(SpectralGate, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "SpectralGate",
        .description = &CSpectralGateShell::Description(),
        .create = [] { return std::make_unique<CSpectralGateShell>(); },
        .editor = &CSpectralGateShell::Editor(),
        .probes
        = { { CSpectralGateShell::kSubEnergy, 40, "-20.0" }, { CSpectralGateShell::kCFModulation, 50, "10.0" } },
        // All four gains at 0 dB: the input one frame late.
        .latencySettings = { { CSpectralGateShell::kSubEnergy, 0.0f }, { CSpectralGateShell::kLowLevel, 0.0f },
            { CSpectralGateShell::kHighLevel, 0.0f } },
    }),
    EffectSuiteName);

namespace {

using namespace spectraltest;

} // namespace

TEST(SpectralGateEffect, HandsCentreAndBandwidthOverAsPercentagesOfTheRate)
{
    // The unique_ptr is there for the failing case: a plug-in returned against expectation is
    // still deleted.
    EXPECT_EQ(std::unique_ptr<CPROCFXPlugIn>(CDuskoLoader::CreateHarnixPlugin(168)), nullptr)
        << "168 is not among the IDs the registry creates";
    // Two rates, because the same frequency falls on a different bin at each: 1000 Hz is bin 23.2
    // at 44100 and 10.7 at 96000. A shell that ignored the rate could pass at one of them only.
    for (float rate : { 44100.0f, 96000.0f }) {
        EffectRunner runner(std::make_unique<CSpectralGateShell>(), 2, rate);
        ASSERT_EQ(runner.Setup(), 0);
        auto& shell = static_cast<CSpectralGateShell&>(runner.Effect());
        EXPECT_EQ(shell.GetProcessDelay(), 1024);
        EXPECT_EQ(shell.GetRegionGate(), 2048);
        EXPECT_EQ(shell.Reset(0), 1);
        ASSERT_EQ(shell.CtrlSetValue(CSpectralGateShell::kCenterFrequency, 1000.0f), 1);
        ASSERT_EQ(shell.CtrlSetValue(CSpectralGateShell::kBandwidth, 500.0f), 1);
        ASSERT_EQ(shell.CtrlSetValue(CSpectralGateShell::kCFModulation, 40.0f), 1);
        ASSERT_EQ(shell.CtrlSetValue(CSpectralGateShell::kEnvTracking, 1.0f), 1);
        // The kernel is read only after a block has run, so that values handed over at the start
        // of processing have arrived too.
        runner.Run(64);
        CSpectralGate& kernel = *shell.GetKernel();
        float centre = 0.0f, width = 0.0f;
        // The expectations use what the controllers hold, not the numbers set above, so a
        // controller that rounds to its own steps does not upset the comparison.
        shell.GetController(CSpectralGateShell::kCenterFrequency)->GetValue(centre);
        shell.GetController(CSpectralGateShell::kBandwidth)->GetValue(width);
        // Bandwidth counts to each side of the centre, so the band is twice as wide as its value.
        // 1000 and 500 Hz at 44100 give 500 * 1024 / 44100 = 11.61 and 1500 * 1024 / 44100 =
        // 34.83.
        EXPECT_NEAR(kernel.LowerEdgeBase(), (centre - width) * 1024.0f / rate, 0.01f) << rate;
        EXPECT_NEAR(kernel.UpperEdgeBase(), (centre + width) * 1024.0f / rate, 0.01f) << rate;
        long lo = 0, hi = 0;
        kernel.BandEdges(1.0f, lo, hi);
        float sweep = 0.0f;
        shell.GetController(CSpectralGateShell::kCFModulation)->GetValue(sweep);
        // The sum is truncated to a whole bin: 40 percent gives 204.8, and with a lower edge of
        // 11.61 the result 216.41 becomes 216.
        EXPECT_EQ(lo, long(sweep * 5.12f + kernel.LowerEdgeBase())) << "CF-Modulation in percent of 512 bins";
        EXPECT_TRUE(kernel.Tracking()) << "set by the host though the editor has no control for it";
    }
    // Env-Tracking is a switch hidden from the host's list.
    CSpectralGateShell shell;
    // No runner prepares this second shell, so the test sets its channel counts itself before
    // Setup.
    shell.SetIO(1, 1);
    ASSERT_EQ(shell.Setup(), 0);
    EXPECT_EQ(shell.GetController(CSpectralGateShell::kEnvTracking)->GetFlags() & 0x40u, 0x40u);
    EXPECT_EQ(shell.GetController(CSpectralGateShell::kEnvTracking)->GetRange(), 1);
}

TEST(SpectralGateEditor, TheLevelGraphShowsTheBandAndRedrawsOnlyForItsValues)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CSpectralGateShell>(), 2, kRate);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CSpectralGateShell&>(runner.Effect());
    EXPECT_EQ(shell.GetGraph(), nullptr);
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GGraphSG* graph = shell.GetGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(shell.GetStatus() & 1u, 1u) << "opening asks for a redraw";
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    // Bit 0 of the status is the pending redraw: the idle event has to use it up, or the checks
    // below could not tell a new request from an old one.
    EXPECT_EQ(shell.GetStatus() & 1u, 0u);
    // "Glass Noise": Low and High Level −100, Super 0, Sub −20, Threshold −30 dB, lifted by 100.
    const long values[] = { 0, 0, 100, 80, 70 };
    const long maxima[] = { 120, 120, 120, 120, 100 };
    // Keys count from 1 and the arrays from 0. With the lift of 100, a maximum of 120 stands for
    // +20 dB and Threshold's 100 for 0 dB.
    for (long key = 1; key <= 5; ++key) {
        EXPECT_EQ(graph->GetControlPos(key), values[key - 1]) << "key " << key;
        EXPECT_EQ(graph->GetControlMaxPos(key), maxima[key - 1]) << "key " << key;
    }
    // Keys 6 and 7 carry fader positions instead of lifted decibels, so they are compared with the
    // controllers directly.
    EXPECT_EQ(graph->GetControlPos(6), shell.CtrlGetFaderPosition(CSpectralGateShell::kBandwidth));
    EXPECT_EQ(graph->GetControlPos(7), shell.CtrlGetFaderPosition(CSpectralGateShell::kCenterFrequency));
    EXPECT_EQ(graph->GetControlMaxPos(7), 119);
    // Redraws for the seven values the graph shows and for nothing else.
    for (int slot = 0; slot <= 13; ++slot) {
        // Cleared for each slot, since a request left by a shown slot would make the next hidden
        // one look shown.
        shell.ClearStatusBits(1u);
        shell.OnSync(slot, 0);
        const bool shown = slot == 1 || slot == 3 || slot == 4 || slot == 6 || slot == 7 || slot == 10 || slot == 11;
        EXPECT_EQ((shell.GetStatus() & 1u) != 0, shown) << "slot " << slot;
    }
    shell.ClearStatusBits(1u);
    // A host move reaches the graph at the next idle call.
    shell.CtrlSetValue(CSpectralGateShell::kLowLevel, -20.0f);
    shell.CtrlSetValue(CSpectralGateShell::kBandwidth, 2000.0f);
    shell.Event(&idle);
    // -20 dB lifted by 100.
    EXPECT_EQ(graph->GetControlPos(1), 80);
    EXPECT_EQ(graph->GetControlPos(6), shell.CtrlGetFaderPosition(CSpectralGateShell::kBandwidth));
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "SpectralGate-editor");
    shell.CloseEditor();
    EXPECT_EQ(shell.GetGraph(), nullptr);
}
