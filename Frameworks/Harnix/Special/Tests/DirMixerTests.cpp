// The direction mixer's shell: its rotation, width and mid/side decoding by
// their formulas through its controllers, stereo only, and the shell through
// the shared effect suite.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Special/Shells/CDirectionMixerShell.h"

#include <cmath>

INSTANTIATE_TEST_SUITE_P(Mixer, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "DirMixer",
        .description = &CDirectionMixerShell::Description(),
        .create = [] { return std::make_unique<CDirectionMixerShell>(); },
        .probes = { { 1, 0, "LR" }, { 1, 1, "MS" }, { 2, 0, "-180" }, { 2, 120, "+180" }, { 3, 20, "2.0" } },
        // A direction change glides in whole blocks.
        .blockInvariant = false,
    }),
    EffectSuiteName);

namespace {

using utilitytest::kRate;
constexpr float kLeft = 0.6f;
constexpr float kRight = -0.2f;

// The effect at settled settings with a constant left and right input; answers one output frame.
std::pair<float, float> Settled(float input, float direction, float basis, float left = kLeft, float right = kRight)
{
    EffectRunner runner(std::make_unique<CDirectionMixerShell>(), 2, kRate);
    EXPECT_EQ(runner.Setup(), 0);
    CPROCFXPlugIn& effect = runner.Effect();
    effect.CtrlSetValue(CDirectionMixerShell::kInput, input);
    effect.CtrlSetValue(CDirectionMixerShell::kDirection, direction);
    effect.CtrlSetValue(CDirectionMixerShell::kBasis, basis);
    runner.Run(1);
    runner.Rewind(); // Reset ends the glide.
    std::fill_n(runner.Input(0).begin(), 64, left);
    std::fill_n(runner.Input(1).begin(), 64, right);
    runner.Run(64);
    return { runner.Output(0)[63], runner.Output(1)[63] };
}

} // namespace

TEST(DirMixer, TurnsScalesAndDecodesByItsFormulas)
{
    const float a = kLeft + 1e-10f;
    const float c = kRight + 1e-10f;
    const float m = a + c;
    const float s = a - c;
    struct Case {
        const char* what;
        float input, direction, basis;
        float left, right;
    };
    const Case cases[] = {
        { "LR, direction 0, basis 1 passes left and right", 0.0f, 0.0f, 1.0f, kLeft, kRight },
        { "+90 sends the mid to the right and silences the left", 0.0f, 90.0f, 1.0f, 0.0f, m },
        { "-90 sends the mid to the left", 0.0f, -90.0f, 1.0f, m, 0.0f },
        { "180 swaps left and right", 0.0f, 180.0f, 1.0f, kRight, kLeft },
        { "basis 0 removes the side", 0.0f, 0.0f, 0.0f, 0.5f * m, 0.5f * m },
        { "basis 0.5 halves the side", 0.0f, 0.0f, 0.5f, 0.5f * (m + 0.5f * s), 0.5f * (m - 0.5f * s) },
        { "basis 1.5 lowers the mid to 0.65", 0.0f, 0.0f, 1.5f, 0.5f * (0.65f * m + s), 0.5f * (0.65f * m - s) },
        { "basis 2 lowers the mid to 0.3", 0.0f, 0.0f, 2.0f, 0.5f * (0.3f * m + s), 0.5f * (0.3f * m - s) },
        { "an MS input with S = 0 gives M/2 on both sides", 1.0f, 0.0f, 1.0f, 0.5f * kLeft, 0.5f * kLeft },
    };
    for (const Case& k : cases) {
        const bool ms = k.input == 1.0f;
        const auto [left, right] = Settled(k.input, k.direction, k.basis, kLeft, ms ? 0.0f : kRight);
        EXPECT_NEAR(left, k.left, 1e-6f) << k.what;
        EXPECT_NEAR(right, k.right, 1e-6f) << k.what;
    }
    // Settled at 0 degrees the effect copies (plus the guard) exactly.
    const auto [left, right] = Settled(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(left, 0.5f * (m + s));
    EXPECT_EQ(right, 0.5f * (m - s));
}

TEST(DirMixer, RefusesMono)
{
    CDirectionMixerShell shell;
    EXPECT_EQ(shell.SupportsIOConfig(1, 1), 0);
    EXPECT_EQ(shell.SupportsIOConfig(2, 2), 1);
}
