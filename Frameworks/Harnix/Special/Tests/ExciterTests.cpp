// The exciter's shell: the editor's graph, its output while its settings jump
// and the shell through the shared effect suite (its kernel's tests are
// ExciterKernelTests').
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Harnix/Tests/TestSignals.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "TestSupport/AllocationCounter.h"

#include "Harnix/Special/CExciter.h"
#include "Harnix/Special/Shells/CExciterShell.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "TestSupport/PythonReference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

INSTANTIATE_TEST_SUITE_P(Exciter, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "Exciter",
        .description = &CExciterShell::Description(),
        .create = [] { return std::make_unique<CExciterShell>(); },
        .editor = &CExciterShell::Editor(),
        .probes = { { 2, 0, "Color1" }, { 2, 1, "Color2" }, { 4, 0, "OFF" }, { 4, 1, "ON" } },
    }),
    EffectSuiteName);

namespace {

using utilitytest::kRate;

using utilitytest::Level;

// The exciter's four controllers, in their order.
struct ExciterSetting {
    float frequency;
    float color;
    float harmonics;
    float input;
};

void ApplyExciterSetting(CPROCFXPlugIn& shell, const ExciterSetting& setting)
{
    shell.CtrlSetValue(CExciterShell::kFrequency, setting.frequency);
    shell.CtrlSetValue(CExciterShell::kColor, setting.color);
    shell.CtrlSetValue(CExciterShell::kHarmonics, setting.harmonics);
    shell.CtrlSetValue(CExciterShell::kInput, setting.input);
}

} // namespace

TEST(Exciter, StaysNearItsSettingsLevelsWhileTheyJump)
{
    // Full-scale white noise through settings that jump while the exciter runs. A split that falls from near the
    // Nyquist frequency once handed its filters' swing on as it stood, for some 50 ms: up to 12 dB over either
    // setting, past +24 dBFS at 44.1 kHz.
    constexpr float kCeiling = 15.85f; // +24 dBFS
    constexpr float kOverEither = 2.0f; // 6 dB over the louder setting entered from rest
    constexpr float kHold = 0.25f;
    constexpr int kRoundTrips = 2;
    struct Jump {
        const char* label;
        ExciterSetting from;
        ExciterSetting to;
    };
    const Jump jumps[] = {
        { "Frequency top to bottom, Color and Input on", { 20000, 1, 200, 1 }, { 20, 1, 200, 1 } },
        // Less harmonics after the jump: what the split held of the louder ones is all that stands out.
        { "Frequency top to bottom, Harmonics 200 to 50 %", { 20000, 0, 200, 0 }, { 20, 0, 50, 0 } },
        { "Frequency top to bottom, Harmonics 200 to 20 %, Input on", { 20000, 1, 200, 1 }, { 20, 1, 20, 1 } },
        { "Frequency bottom to top", { 20, 1, 200, 1 }, { 20000, 1, 200, 1 } },
        // More harmonics after the jump: a split on its way up would give them the band of a lower one.
        { "Frequency bottom to top, Harmonics 0 to 200 %", { 20, 1, 0, 0 }, { 20000, 1, 200, 0 } },
        { "Color at the top frequency", { 20000, 0, 200, 1 }, { 20000, 1, 200, 1 } },
        { "Input on at the bottom frequency", { 20, 1, 200, 0 }, { 20, 1, 200, 1 } },
        { "Frequency, Color and Input at once", { 20000, 0, 200, 0 }, { 20, 1, 50, 1 } },
    };
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        const auto hold = static_cast<std::size_t>(kHold * rate);
        const std::vector<float> noise = harnixtest::FullScaleNoise(2 * kRoundTrips * hold, false);
        for (const Jump& jump : jumps) {
            SCOPED_TRACE(testing::Message() << jump.label << " at " << rate << " Hz");
            EffectRunner runner(std::make_unique<CExciterShell>(), 2, rate);
            ASSERT_EQ(runner.Setup(), 0);
            CPROCFXPlugIn& shell = runner.Effect();
            // Each setting entered from rest, on the noise the first jump meets.
            float rest = 0.0f;
            for (const ExciterSetting& setting : { jump.from, jump.to }) {
                ApplyExciterSetting(shell, setting);
                runner.Rewind();
                std::size_t at = hold;
                rest = std::max(rest, runner.RunPeak(noise, at, hold).peak);
            }
            ASSERT_LE(rest, kCeiling);
            runner.Rewind();
            std::size_t at = 0;
            testsupport::resetRealtimeCounts();
            for (int trip = 0; trip < kRoundTrips; ++trip) {
                ApplyExciterSetting(shell, jump.from);
                runner.RunPeak(noise, at, hold);
                ApplyExciterSetting(shell, jump.to);
                const EffectRunner::Peak jumped = runner.RunPeak(noise, at, hold);
                const double dB = 20.0 * std::log10(jumped.peak);
                EXPECT_LE(jumped.peak, kCeiling) << dB << " dBFS after jump " << trip;
                EXPECT_LE(jumped.peak, kOverEither * rest)
                    << dB << " dBFS after jump " << trip << ", " << 20.0 * std::log10(rest) << " from rest";
                EXPECT_TRUE(jumped.channelsAgree) << "the channels glide apart, jump " << trip;
            }
            EXPECT_EQ(testsupport::realtimeAllocationCount() + testsupport::realtimeFreeCount(), 0u);
        }
    }
}

TEST(ExciterEditor, DrawsTheSplitResponseAtTwoPixelsPerDecibel)
{
    constexpr long kWidth = 147;
    constexpr long kHeight = 95;
    std::vector<long> points(kWidth);
    CExciterShell::ResponseCurve(1000.0f, kRate, kWidth, kHeight, points.data());
    // 20 kHz is 0.05 dB or so down: (nearly) 5 pixels under the top of the plot; 20 Hz is on the bottom line.
    EXPECT_EQ(points[kWidth - 1], 5 - kHeight + 1);
    EXPECT_EQ(points[0], 0);
    for (long i = 1; i < kWidth; ++i)
        EXPECT_LE(points[i], points[i - 1]) << "rising with the frequency, column " << i;

    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CExciterShell>(), 2, kRate);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CExciterShell&>(runner.Effect());
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GView* found = nullptr;
    ASSERT_TRUE(shell.GetRootView()->FindChild(CExciterShell::kSlotGraph, &found));
    auto* graph = dynamic_cast<GFXGraphLine*>(found);
    ASSERT_NE(graph, nullptr);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    float frequency = 0.0f;
    shell.CtrlGetValue(CExciterShell::kFrequency, frequency);
    CExciterShell::ResponseCurve(frequency, kRate, kWidth, kHeight, points.data());
    EXPECT_EQ(graph->GetPoints(), points) << "the preset's split frequency";
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "Exciter-1kHz");

    shell.CtrlSetValue(CExciterShell::kFrequency, 5000.0f);
    shell.CtrlSetValue(CExciterShell::kColor, 1.0f);
    runner.Run(16);
    shell.Event(&idle);
    EXPECT_NE(graph->GetPoints(), points);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "Exciter-5kHz-color2");
    shell.CloseEditor();
}
