// The AutoFilter's shell: tempo-synced rates, recomputing on change, the
// editor's read-out and picture, the LFO's restart, and the shell through the
// shared effect suite (its kernel's tests are AutoFilterKernelTests').
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/DSP/CLfoSync.h"
#include "Harnix/DSP/KernelLanes.h"
#include "Harnix/Modulation/CAutoFilter.h"
#include "Harnix/Modulation/Shells/CAutoFilterShell.h"
#include "Harnix/PlugIn/CHost.h"
#include "Harnix/Tests/RecordingShell.h"
#include "Strennic/Controls/GControl.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <sstream>
#include <vector>

INSTANTIATE_TEST_SUITE_P(AutoFilter, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "AutoFilter",
        .description = &CAutoFilterShell::Description(),
        .create = [] { return std::make_unique<CAutoFilterShell>(); },
        .editor = &CAutoFilterShell::Editor(),
        .probes = { { 6, 3, "24dB" }, { 11, 3, "PW" }, { 14, 1, "ON" }, { 24, 0, "ON" }, { 24, 1, "OFF" },
            { 3, 50, "50" }, { 16, 80, "-20" } },
        // The dry path passes an impulse at once; the low-pass alone rises over several samples.
        .latencySettings = { { CAutoFilterShell::kDrySignal, 100.0f } },
        .zeroLatency = true,
    }),
    EffectSuiteName);

namespace {

using modtest::kRate;

struct Transport : CHost {
    TimeInfo info { 120000, 4, 4, 0, 0, 480 };
    long AutomationEvent(long, long) override { return 0; }
    long GetTimeInfo(long, long, TimeInfo& out) override
    {
        out = info;
        return 0;
    }
};

} // namespace

TEST(AutoFilterEffect, TempoSyncedRatesFollowTheHostTempo)
{
    for (double bpm : { 90.0, 120.0, 174.0 }) {
        Transport host;
        host.info.tempo = long(bpm * 1000.0);
        EffectRunner runner(std::make_unique<CAutoFilterShell>(), 2);
        runner.Effect().SetHost(&host);
        ASSERT_EQ(runner.Setup(), 0);
        auto& shell = static_cast<CAutoFilterShell&>(runner.Effect());
        runner.Effect().CtrlSetValue(CAutoFilterShell::kModulation, 100.0f);
        runner.Effect().CtrlSetValue(CAutoFilterShell::kBeatSync, 1.0f);
        // Rate −14 is note index 14, a quarter note: one whole LFO cycle per beat.
        runner.Effect().CtrlSetValue(CAutoFilterShell::kRate, -14.0f);
        runner.Run(512);
        const CAutoFilter* kernel = shell.GetKernel();
        const double cycle = 2.0 * kernel->Depth();
        EXPECT_NEAR(kernel->SyncLfo()->GetBpmLfoRate(), cycle * bpm / 60.0 / kRate, 1e-6) << bpm;
        EXPECT_NEAR(kernel->SyncLfo()->GetCycleDuration(), 60000.0 / bpm, 1e-2) << bpm;
    }
}

TEST(AutoFilterEffect, RecomputesOnlyOnChangeAndTheRegionGateFollows)
{
    EffectRunner runner(std::make_unique<CAutoFilterShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CAutoFilterShell&>(runner.Effect());
    runner.Run(64);
    const long updates = shell.CoefficientUpdates();
    shell.ControllerChanged();
    runner.Run(64);
    shell.ControllerChanged();
    runner.Run(64);
    EXPECT_EQ(shell.CoefficientUpdates(), updates) << "no value changed";
    EXPECT_EQ(shell.GetRegionGate(), 22050) << "the preset: gate OFF, resonance 50 %";
    shell.CtrlSetValue(CAutoFilterShell::kResonance, 60.0f);
    runner.Run(64);
    EXPECT_EQ(shell.GetRegionGate(), CAutoFilter::kEndlessTail);
    shell.CtrlSetValue(CAutoFilterShell::kRegionGate, 0.0f);
    runner.Run(64);
    EXPECT_EQ(shell.GetRegionGate(), 0);
    EXPECT_EQ(shell.CoefficientUpdates(), updates + 2);
    // The tables follow the rate the effect runs at.
    runner.ChangeRate(96000.0f);
    runner.Run(64);
    EXPECT_EQ(shell.GetKernel()->TableRate(), 96000.0f);
    EXPECT_EQ(shell.GetNumQuarnelControls(), 23);
}

TEST(AutoFilterEffect, EditorReadOutAndMonoPicture)
{
    for (int channels : { 1, 2 }) {
        EffectRunner runner(std::make_unique<CAutoFilterShell>(), channels);
        ASSERT_EQ(runner.Setup(), 0);
        auto& shell = static_cast<CAutoFilterShell&>(runner.Effect());
        ASSERT_EQ(shell.OpenEditor(nullptr, 0), 1);
        EXPECT_EQ(shell.GetControl(CAutoFilterShell::kSlotStereoPhase) != nullptr, channels == 2);
        // The preset's 1 Hz is the nearest coarse position, shown × Fine 100 %.
        EXPECT_NEAR(shell.ShownLfoFrequency(), 1.0f, 0.06f);
        GControl* readOut = shell.GetControl(CAutoFilterShell::kSlotReadOut);
        ASSERT_NE(readOut, nullptr);
        char shown[32];
        std::snprintf(shown, sizeof shown, "%5.3f", double(shell.ShownLfoFrequency()));
        EXPECT_STREQ(readOut->GetControlValueText(0), shown);
        // An unchanged product leaves the read-out alone; a new one rewrites it.
        readOut->SetControlValueText("kept", 0);
        shell.CtrlSetValue(CAutoFilterShell::kLfoFine, 100.0f);
        shell.OnSync(CAutoFilterShell::kLfoFine, 0);
        EXPECT_STREQ(readOut->GetControlValueText(0), "kept");
        const float before = shell.ShownLfoFrequency();
        shell.CtrlSetValue(CAutoFilterShell::kLfoFine, 113.0f);
        shell.OnSync(CAutoFilterShell::kLfoFine, 0);
        EXPECT_NEAR(shell.ShownLfoFrequency(), before * 1.13f, 0.01f);
        EXPECT_STRNE(readOut->GetControlValueText(0), "kept");
        shell.CloseEditor();
    }
}

TEST(AutoFilterEffect, TheLfoRestartsAtTheMeetingPointInsideTheBlock)
{
    Transport host;
    // Ten ticks before the bar line: the meeting point lies about 460 frames into the block.
    host.info.position = 1920 - 10;
    EffectRunner runner(std::make_unique<CAutoFilterShell>(), 2);
    runner.Effect().SetHost(&host);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CAutoFilterShell&>(runner.Effect());
    shell.CtrlSetValue(CAutoFilterShell::kModulation, 100.0f);
    shell.CtrlSetValue(CAutoFilterShell::kBeatSync, 1.0f);
    shell.CtrlSetValue(CAutoFilterShell::kRate, -14.0f);
    shell.CtrlSetValue(CAutoFilterShell::kSyncPhase, 0.0f);
    runner.Run(512);

    RecordingShell clock { 0 };
    clock.SetHost(&host);
    CLfoSync lfo(&clock);
    lfo.SetSampleRate(kRate);
    lfo.SetLfoRate(14, shell.GetKernel()->Depth());
    const long meeting = lfo.GetSyncPosition(0, 512);
    ASSERT_TRUE(lfo.MustSync());
    ASSERT_GT(meeting, 400);
    // Reset to the sync start (0) at that frame, then one increment per remaining frame.
    EXPECT_NEAR(shell.GetKernel()->State(0)->lfoPosition, float(511 - meeting) * lfo.GetBpmLfoRate(), 0.05f);
}
