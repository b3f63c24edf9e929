/*
 * Checks the building blocks under the effects: the rate and block context, the buffers shared by
 * all unit generators, and the state variable filter. Units are built on a CProcData, which gives
 * them the sample rate and the frame count, so tests that process set m_lFrames first, then
 * connect input and output and call Process. The filter tests go from clamped parameters through
 * buffer handling to a measured limit on resonance.
 */
#include "Harnix/DSP/CGen.h"
#include "Harnix/DSP/CStateVarFilter.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

TEST(UnitGenerators, RateContextDefaultsAndTimeResolution)
{
    CProcData data(512);
    EXPECT_EQ(data.m_fSampleRate, 44100.0f);
    EXPECT_EQ(data.m_lControlPeriod, 16);
    EXPECT_EQ(data.m_lFrames, 0);
    // At 44.1 kHz 0.01 s is 441 samples and gives a period of 256. The 0.00001 s below is 0.441 of
    // a sample and gives 1, as a period of 0 would have no inverse.
    data.SetTimeResolution(0.01f);
    EXPECT_EQ(data.m_lControlPeriod, 256);
    EXPECT_EQ(data.m_fInvControlPeriod, 1.0f / 256.0f);
    data.SetTimeResolution(0.00001f);
    EXPECT_EQ(data.m_lControlPeriod, 1);
    data.SetFs(48000.0f);
    EXPECT_EQ(data.m_fInvSampleRate, 1.0f / 48000.0f);
    EXPECT_EQ(data.m_lSampleRateSet, 1);
}

TEST(UnitGenerators, SharedBuffersLiveFromFirstToLastUnit)
{
    // The count is shared by the whole process, so a unit left alive elsewhere would spoil the
    // checks below.
    ASSERT_EQ(CGen::LiveInstances(), 0);
    CProcData data(256);
    {
        auto first = std::make_unique<CGen>(data);
        auto second = std::make_unique<CGen>(data);
        ASSERT_NE(CGen::NullBuffer(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(CGen::NullBuffer()) % 16, 0u);
        for (long i = 0; i < CGen::kBufferFloats; ++i)
            ASSERT_EQ(CGen::NullBuffer()[i], 0.0f);
        // Destroying the first unit must not free the buffers while the second still uses them;
        // they go with the last one, and a later unit brings them back.
        first.reset();
        EXPECT_NE(CGen::NullBuffer(), nullptr);
    }
    EXPECT_EQ(CGen::LiveInstances(), 0);
    EXPECT_EQ(CGen::NullBuffer(), nullptr);
    CGen again(data);
    EXPECT_NE(CGen::DummyBuffer(), nullptr);
}

TEST(UnitGenerators, BlocksAboveTheLimitAreRefused)
{
    CProcData data(8193);
    // The context itself accepts 8193 frames; it is the unit's constructor that throws.
    EXPECT_THROW(CStateVarFilter filter(data), GSysMemoryException);
}

TEST(StateVariableFilter, ParametersAreClamped)
{
    CProcData data(64);
    CStateVarFilter filter(data);
    // F is 2 sin(pi * 1000 / 44100), about 0.14236, and GetQ answers the reciprocal of the
    // quality: 1 / 0.707 = 1.4144.
    filter.SetParameter(1000.0f, 1.0f, 0.707f, CStateVarFilter::kLowPass);
    EXPECT_NEAR(filter.GetF(), 0.14236f, 1e-5f);
    EXPECT_NEAR(filter.GetQ(), 1.4144f, 1e-4f);

    // All three arguments are out of range. The reciprocal of 0.1 would be 10 and is held at 2,
    // mode 9 becomes 7, and the frequency is limited so that F stays under 0.828, the smaller of
    // the two bounds.
    filter.SetParameter(30000.0f, 1.0f, 0.1f, 9);
    // Held below the recursion's stability bound, and further where the resonance would pass twice the quality.
    EXPECT_LT(filter.GetF(), std::min(2.0 * std::sin(M_PI * 20000.0 / 44100.0), 2.0 - 2.0 + 0.207 * 4.0));
    EXPECT_EQ(filter.GetQ(), 2.0f);
    EXPECT_EQ(filter.GetMode(), 7);
    filter.SetParameter(100.0f, 1.0f, 1.0f, -1);
    EXPECT_EQ(filter.GetMode(), 0);
}

TEST(StateVariableFilter, NewFilterIsSilentAndAnUnusedOneLeavesItsOutput)
{
    CProcData data(32);
    data.m_lFrames = 32;
    CStateVarFilter filter(data);
    std::vector<float> in(32, 1.0f);
    // Starting from 5 tells a filter that writes silence from one that writes nothing.
    std::vector<float> out(32, 5.0f);
    filter.SetInput(0, in.data());
    filter.SetOutput(0, out.data());
    filter.Process();
    EXPECT_EQ(out[31], 0.0f);

    filter.SetUsed(false);
    std::fill(out.begin(), out.end(), 5.0f);
    filter.SetParameter(1000.0f, 1.0f, 1.0f, CStateVarFilter::kLowPass);
    filter.Process();
    EXPECT_EQ(out[0], 5.0f);
}

TEST(StateVariableFilter, AddingBandModeInPlaceChangesNothing)
{
    CProcData data(16);
    data.m_lFrames = 16;
    CStateVarFilter filter(data);
    // The adding mode sums into the output. With input and output in one buffer it must leave the
    // samples alone; with a separate output the ones already there grow.
    filter.SetParameter(1000.0f, 1.0f, 1.0f, CStateVarFilter::kAddBandPass);
    std::vector<float> buffer(16, 1.0f);
    filter.SetInput(0, buffer.data());
    filter.SetOutput(0, buffer.data());
    filter.Process();
    EXPECT_EQ(buffer, std::vector<float>(16, 1.0f));

    std::vector<float> out(16, 1.0f);
    filter.SetOutput(0, out.data());
    filter.Process();
    EXPECT_GT(out[15], 1.0f);
}

TEST(StateVariableFilter, RingsNoLouderThanTwiceItsQualityUpToNyquist)
{
    // Near its stability bound the recursion's poles close on -1 and a tone near Nyquist rings on far beyond
    // what the quality asks for; lower down the frequency is the one asked for.
    struct Case {
        float rate;
        float frequency;
        float quality;
    };
    for (const Case& c : {
             Case { 44100.0f, 20000.0f, 41.8f },
             Case { 44100.0f, 20000.0f, 100.0f },
             Case { 44100.0f, 15000.0f, 3.3f },
             Case { 44100.0f, 10000.0f, 0.714f },
             Case { 96000.0f, 20000.0f, 0.5f },
             Case { 44100.0f, 1000.0f, 100.0f },
         }) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, Q " << c.quality << " at " << c.rate << " Hz");
        constexpr long kFrames = 4096;
        CProcData data(kFrames);
        data.SetFs(c.rate);
        data.m_lFrames = kFrames;
        CStateVarFilter filter(data);
        filter.SetParameter(c.frequency, 1.0f, c.quality, CStateVarFilter::kLowPass);
        const float asked = static_cast<float>(2.0 * std::sin(M_PI * c.frequency / c.rate));
        // Only the 1000 Hz case lies below a tenth of its rate, so there the coefficient must be
        // the one asked for.
        if (c.frequency < 0.1f * c.rate) {
            EXPECT_FLOAT_EQ(filter.GetF(), asked);
        }
        // Tones over the top of the band up to Nyquist; the gain is the settled output's peak.
        std::vector<float> in(kFrames), out(kFrames);
        filter.SetInput(0, in.data());
        filter.SetOutput(0, out.data());
        float loudest = 0.0f;
        // 129 tones from 0.3 to 0.5 of the rate; step 64 at 44.1 kHz is 17640 Hz.
        for (int step = 0; step <= 128; ++step) {
            const double frequency = c.rate * (0.3 + 0.2 * step / 128.0);
            // Clears the ringing of the previous tone, which would otherwise count towards this
            // one.
            filter.Reset();
            for (int block = 0; block < 2; ++block) {
                // The phase runs on across both blocks. A cosine is needed because at Nyquist it
                // alternates between 1 and -1, where a sine would be close to 0 throughout.
                for (long i = 0; i < kFrames; ++i)
                    in[i] = static_cast<float>(std::cos(2.0 * M_PI * frequency * double(block * kFrames + i) / c.rate));
                filter.Process();
            }
            // Only the second half of the second block is measured, after 6144 frames of settling.
            for (long i = kFrames / 2; i < kFrames; ++i)
                loudest = std::max(loudest, std::fabs(out[i]));
        }
        // Qualities below 1 count as 1, so 0.714 allows a peak of 2.02 and 41.8 one of about 84.4,
        // each with 1 % of slack.
        EXPECT_LE(loudest, 2.0f * std::max(1.0f, c.quality) * 1.01f);
    }
}
