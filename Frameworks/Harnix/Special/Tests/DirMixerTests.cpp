// The direction mixer: its rotation, width and mid/side decoding by their
// formulas, the glide of a direction change in whole blocks, the clamps of a
// direct call, and the shell through the shared effect suite.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Special/CDirectionMixer.h"
#include "Harnix/Special/CDirectionMixerShell.h"

#include <cmath>
#include <limits>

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

TEST(DirMixer, GlidesADirectionChangeInWholeBlocks)
{
    CDirectionMixer mixer;
    ASSERT_EQ(mixer.Setup(2, 2), 0);
    EXPECT_EQ(mixer.GlideCounter(), 8820) << "a fifth of a second at 44.1 kHz";
    EXPECT_EQ(mixer.GlideSine(), 0.0f) << "set up, not reset: the first blocks glide from zero";
    mixer.Coefficients(0.0f, 0.0f, 1.0f, kRate);
    mixer.Reset();
    EXPECT_EQ(mixer.GlideCounter(), 0);
    EXPECT_EQ(mixer.GlideCosine(), 1.0f);

    // Direction 0 to 90 (the kernel's -90): the left output fades to silence, e^(-115/fs) per sample.
    mixer.Coefficients(0.0f, -90.0f, 1.0f, kRate);
    EXPECT_EQ(mixer.GlideCounter(), 9600);
    EXPECT_NEAR(mixer.GlideCoefficient(), 1.0 - std::exp(-115.0 / kRate), 1e-7);
    const long kBlock = 9599;
    std::vector<float> left(kBlock, 0.5f), right(kBlock, 0.5f), outL(kBlock), outR(kBlock);
    auto run = [&](long frames) {
        SDXfer in[2]
            = { EffectRunner::Descriptor(left.data(), frames), EffectRunner::Descriptor(right.data(), frames) };
        SDXfer out[2]
            = { EffectRunner::Descriptor(outL.data(), frames), EffectRunner::Descriptor(outR.data(), frames) };
        mixer.Process(in, out, 0);
    };
    run(kBlock);
    const float m = 2.0f * (0.5f + 1e-10f);
    for (long n : { 0L, 100L, 1000L, 4800L, 9598L }) {
        // Mid only (S = 0): left = 0.5 (M + M sin), with sin gliding from 0 to -1.
        const double sine = -(1.0 - std::pow(1.0 - double(mixer.GlideCoefficient()), double(n)));
        EXPECT_NEAR(outL[std::size_t(n)], 0.5 * m * (1.0 + sine), 2e-4) << "sample " << n;
    }
    EXPECT_LT(outL[kBlock - 1], 1e-4f);
    // The counter stood at 1: this block still glides for its whole length, the next one is exact.
    EXPECT_EQ(mixer.GlideCounter(), 1);
    run(100);
    EXPECT_EQ(mixer.GlideCounter(), -99);
    EXPECT_NE(mixer.GlideSine(), mixer.TargetSine()) << "the glide only comes close";
    run(100);
    EXPECT_EQ(outL[0], 0.5f * (m + m * mixer.TargetSine() + 0.0f * mixer.TargetCosine()));
}

TEST(DirMixer, ClampsADirectCallAndRefusesMono)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float mode, angle, basis, rate;
        long status;
    };
    const Case cases[] = {
        { 0.0f, 45.0f, 1.0f, kRate, 0 },
        { 2.0f, 45.0f, 1.0f, kRate, CDirectionMixer::kModeClamped },
        { 0.0f, 200.0f, 1.0f, kRate, CDirectionMixer::kAngleClamped },
        { 0.0f, nan, 1.0f, kRate, CDirectionMixer::kAngleClamped },
        { 0.0f, 0.0f, 3.0f, kRate, CDirectionMixer::kBasisClamped },
        { 0.0f, 0.0f, 1.0f, 5000.0f, CDirectionMixer::kBasisClamped },
        // Several clamped: the last test wins.
        { 2.0f, 200.0f, 1.0f, kRate, CDirectionMixer::kAngleClamped },
        { nan, nan, nan, nan, CDirectionMixer::kBasisClamped },
    };
    for (const Case& c : cases) {
        CDirectionMixer mixer;
        EXPECT_EQ(mixer.Coefficients(c.mode, c.angle, c.basis, c.rate), c.status) << c.mode << ' ' << c.angle;
        EXPECT_TRUE(std::isfinite(mixer.TargetSine()) && std::isfinite(mixer.GlideCoefficient()));
    }
    CDirectionMixer mixer;
    EXPECT_EQ(mixer.Setup(1, 1), CDirectionMixer::kErrInputs);
    EXPECT_EQ(mixer.Setup(2, 1), CDirectionMixer::kErrOutputs);
    CDirectionMixerShell shell;
    EXPECT_EQ(shell.SupportsIOConfig(1, 1), 0);
    EXPECT_EQ(shell.SupportsIOConfig(2, 2), 1);
}
