// The direction mixer's kernel: the glide of a direction change in whole
// blocks and the clamps and refusals of a direct call. It links the effects'
// core alone.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/Special/CDirectionMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using utilitytest::kRate;

TEST(DirMixerKernel, GlidesADirectionChangeInWholeBlocks)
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

TEST(DirMixerKernel, ClampsADirectCallAndRefusesMono)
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
}
