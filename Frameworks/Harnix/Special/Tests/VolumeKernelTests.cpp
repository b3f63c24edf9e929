// The Volume effect's gain stage: its glide, polarity and unity copy, and the
// clamps of a direct call. It links the effects' core alone.
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/Special/CVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

SDXfer Channel(std::vector<float>& samples) { return EffectRunner::Descriptor(samples.data(), long(samples.size())); }

std::vector<float> Ramp(std::size_t frames)
{
    std::vector<float> ramp(frames);
    for (std::size_t i = 0; i < frames; ++i)
        ramp[i] = 0.001f * static_cast<float>(i % 1000) - 0.5f;
    return ramp;
}

// Runs a stereo pair through the stage and answers both outputs.
std::pair<std::vector<float>, std::vector<float>> RunStereo(
    CVolume& volume, std::vector<float> left, std::vector<float> right)
{
    std::vector<float> outL(left.size()), outR(right.size());
    SDXfer in[2] = { Channel(left), Channel(right) };
    SDXfer out[2] = { Channel(outL), Channel(outR) };
    volume.Process(in, out, 0);
    return { outL, outR };
}

} // namespace

TEST(VolumeKernel, CopiesBitForBitAtUnityAndGlidesToANewGain)
{
    CVolume volume;
    ASSERT_EQ(volume.Setup(2, 2), 0);
    volume.Coefficients(0.0f, CVolume::kNormal);
    volume.Reset();
    const std::vector<float> ramp = Ramp(3000);
    auto [left, right] = RunStereo(volume, ramp, ramp);
    EXPECT_EQ(left, ramp);
    EXPECT_EQ(right, ramp);

    // 0 dB to -6 dB: sample n after the change has the gain 0.501 + 0.499 x 0.999^n.
    volume.Coefficients(-6.0f, CVolume::kNormal);
    const std::vector<float> ones(5000, 1.0f);
    const std::vector<float> out = RunStereo(volume, ones, ones).first;
    const double target = std::pow(10.0, -6.0 / 20.0);
    for (std::size_t n : { 0u, 1u, 100u, 999u, 4999u })
        EXPECT_NEAR(out[n], target + (1.0 - target) * std::pow(0.999, double(n + 1)), 1e-5) << "sample " << n;
}

TEST(VolumeKernel, AGlideThatHasSettledGivesTheSamplesOfTheRecursion)
{
    // Blocks of 512 through a change to -6 dB and long past its end: every sample is the one the
    // per-sample recursion gives, also once the gain stops moving and the stage takes its short cut.
    CVolume volume;
    ASSERT_EQ(volume.Setup(2, 2), 0);
    volume.Coefficients(0.0f, CVolume::kNormal);
    volume.Reset();
    const std::vector<float> ramp = Ramp(512);
    RunStereo(volume, ramp, ramp); // A stage that has run glides to a new gain.
    volume.Coefficients(-6.0f, CVolume::kNormal);
    const float target = static_cast<float>(std::pow(10.0, static_cast<double>(-6.0f / 20.0f)));
    float current = 1.0f;
    for (int block = 0; block < 60; ++block) {
        const std::vector<float> out = RunStereo(volume, ramp, ramp).first;
        std::vector<float> expected(ramp.size());
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            const float d = (target - current) + 1e-10f;
            current = current + d * 0.001f;
            expected[i] = (ramp[i] + 1e-10f) * current;
        }
        ASSERT_EQ(out, expected) << "block " << block;
    }
    EXPECT_EQ(current + ((target - current) + 1e-10f) * 0.001f, current) << "the glide has settled";
}

TEST(VolumeKernel, TurnsPolarityThroughZero)
{
    struct Case {
        long phase;
        float left, right;
    };
    const float g = std::pow(10.0f, 6.0f / 20.0f);
    for (const Case& c : { Case { CVolume::kNormal, g, g }, Case { CVolume::kInverted, -g, -g },
             Case { CVolume::kLeftInverted, -g, g }, Case { CVolume::kRightInverted, g, -g } }) {
        CVolume volume;
        ASSERT_EQ(volume.Setup(2, 2), 0);
        volume.Coefficients(6.0f, c.phase);
        EXPECT_FLOAT_EQ(volume.TargetGain(0), c.left);
        EXPECT_FLOAT_EQ(volume.TargetGain(1), c.right);
    }
    // "Norm" to "Inv": the output fades out and back in inverted, never jumping.
    CVolume volume;
    ASSERT_EQ(volume.Setup(1, 1), 0);
    volume.Coefficients(0.0f, CVolume::kNormal);
    std::vector<float> ones(20000, 1.0f), out(ones.size());
    SDXfer first[1] = { Channel(ones) };
    SDXfer firstOut[1] = { Channel(out) };
    volume.Process(first, firstOut, 0);
    volume.Coefficients(0.0f, CVolume::kInverted);
    SDXfer in[1] = { Channel(ones) };
    SDXfer result[1] = { Channel(out) };
    volume.Process(in, result, 4096);
    float step = 0.0f;
    for (std::size_t i = 1; i < out.size(); ++i)
        step = std::max(step, std::fabs(out[i] - out[i - 1]));
    EXPECT_LT(step, 0.0021f);
    EXPECT_LT(*std::min_element(out.begin(), out.end()), -0.99f);
    EXPECT_GT(out.front(), 0.99f);
}

TEST(VolumeKernel, ClampsADirectCallAndLeavesSilenceBarelyAboveZero)
{
    struct Case {
        float gain;
        long phase;
        long status;
        float left;
    };
    const Case cases[] = {
        { 30.0f, 5, CVolume::kClamped, std::pow(10.0f, CVolume::kGain.maximum / 20.0f) },
        { -120.0f, 0, CVolume::kClamped, std::pow(10.0f, CVolume::kGain.minimum / 20.0f) },
        { 0.0f, -2, CVolume::kClamped, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0, CVolume::kClamped, 1.0f },
        { -6.0f, 1, 0, -std::pow(10.0f, -6.0f / 20.0f) },
    };
    for (const Case& c : cases) {
        CVolume volume;
        EXPECT_EQ(volume.Coefficients(c.gain, c.phase), c.status) << c.gain << " dB, phase " << c.phase;
        EXPECT_FLOAT_EQ(volume.TargetGain(0), c.left) << c.gain << " dB, phase " << c.phase;
        EXPECT_EQ(volume.RegionGate(), 0);
    }
    // On the ramp path silence comes out as 1e-10 x the gain.
    CVolume volume;
    ASSERT_EQ(volume.Setup(1, 1), 0);
    volume.Coefficients(-6.0f, CVolume::kNormal);
    volume.Reset();
    std::vector<float> silence(8, 0.0f), out(8);
    SDXfer in[1] = { Channel(silence) };
    SDXfer result[1] = { Channel(out) };
    volume.Process(in, result, 0);
    EXPECT_NEAR(out[7], 1e-10f * std::pow(10.0f, -6.0f / 20.0f), 1e-14f);
    EXPECT_NE(out[7], 0.0f);
}
