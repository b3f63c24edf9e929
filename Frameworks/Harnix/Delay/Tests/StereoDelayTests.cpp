// The Stereo Delay's shell: its phases and editor, and the shell through the
// shared effect suite (its kernel's tests are StereoDelayKernelTests').
#include "Harnix/Delay/Tests/DelayTestSupport.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Delay/Shells/CStereoDelayShell.h"
#include "Strennic/Controls/GControl.h"

#include <algorithm>
#include <cstdio>

namespace {

using delaytest::FirstNonZero;

} // namespace

// Puts the stereo delay shell through the shared effect suite, then renders impulses through it to
// time its echoes and check their sign. The test keeps one shell throughout, so each stage starts
// from the control values the stage before it left.
INSTANTIATE_TEST_SUITE_P(StereoDelay, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "StereoDelay",
        .description = &CStereoDelayShell::Description(),
        .create = [] { return std::make_unique<CStereoDelayShell>(); },
        .editor = &CStereoDelayShell::Editor(),
        .probes = { { 17, 1, " Left " }, { 18, 4, " L - R" }, { 19, 1, "inv" }, { 11, 1, "BPM" } },
    }),
    EffectSuiteName);

TEST(StereoDelayEffect, PhasesNotesAndTheEditor)
{
    EffectRunner runner(std::make_unique<CStereoDelayShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CStereoDelayShell&>(runner.Effect());
    for (auto [in, out] : { std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 2, 1 } })
        EXPECT_FALSE(shell.SupportsIOConfig(in, out));
    EXPECT_EQ(shell.GetNumQuarnelControls(), 17);

    // The preset: a beat on either side at 120 BPM.
    runner.Input(0).assign(runner.Input(0).size(), 0.0f);
    runner.Input(1).assign(runner.Input(1).size(), 0.0f);
    runner.Input(0)[0] = 1.0f;
    std::vector<float> left;
    // 50 blocks of 512 give 25600 samples, enough to reach the echo at 22050. The impulse is
    // cleared after the first block, or each block would feed another.
    for (int block = 0; block < 50; ++block) {
        runner.Run(512);
        left.insert(left.end(), runner.Output(0).begin(), runner.Output(0).begin() + 512);
        runner.Input(0)[0] = 0.0f;
    }
    // The search skips sample 0, where the impulse itself goes in, and the + 1 restores the index.
    // A beat at 120 BPM is 0.5 s, 22050 samples at 44100 Hz.
    EXPECT_EQ(FirstNonZero({ left.begin() + 1, left.end() }, 1e-4f) + 1, 22050);
    // An inverted left feedback makes the second echo negative.
    shell.CtrlSetValue(CStereoDelayShell::kPhaseLeft, -1.0f);
    runner.Rewind();
    runner.Input(0)[0] = 1.0f;
    left.clear();
    for (int block = 0; block < 90; ++block) {
        runner.Run(512);
        left.insert(left.end(), runner.Output(0).begin(), runner.Output(0).begin() + 512);
        runner.Input(0)[0] = 0.0f;
    }
    // The windows lie around 22050 and 44100, one and two beats in. A maximum and a minimum are
    // taken because the sign is what counts.
    const float first = *std::max_element(left.begin() + 22000, left.begin() + 22400);
    const float second = *std::min_element(left.begin() + 44050, left.begin() + 44500);
    EXPECT_GT(first, 0.02f);
    EXPECT_LT(second, -0.005f);

    ASSERT_EQ(shell.OpenEditor(nullptr, 0), 1);
    shell.OnIdleTime();
    char expected[32];
    // Width 4 pads the number, so the text is " 500 ms".
    std::snprintf(expected, sizeof expected, "%4.0f ms", 500.0);
    ASSERT_NE(shell.GetControl(CStereoDelayShell::kSlotLeftDisplay), nullptr);
    EXPECT_STREQ(shell.GetControl(CStereoDelayShell::kSlotLeftDisplay)->GetControlValueText(0), expected);
    EXPECT_STREQ(shell.GetControl(CStereoDelayShell::kSlotRightDisplay)->GetControlValueText(0), expected);
    shell.CloseEditor();
}
