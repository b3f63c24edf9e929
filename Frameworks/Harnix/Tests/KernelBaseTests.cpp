/*
 * Checks how the base kernel hands buffers to its processing cores, and how the input guard judges
 * samples. Process reaches the cores through OnProcess and the dispatch functions, so the tests
 * use small kernels derived from CBasicFX: one notes the pointers it receives, another relies on
 * the inherited copying core. Buffers are plain arrays wrapped in SDXfer descriptors, and
 * comparing their addresses shows which one was chosen as a key.
 */
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/InputGuard.h"
#include "Harnix/Tests/EffectRunner.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {
// Records which buffers the dispatchers hand to the cores.
struct ProbeKernel : CBasicFX {
    // The key buffers follow the inputs in the descriptor array, so with two channels the keys are
    // at in[2] and in[3].
    explicit ProbeKernel(int channels)
    {
        m_lNumInputs = channels;
        m_lNumOutputs = channels;
    }
    struct KeyCall {
        float* in;
        float* key;
        long channel;
    };
    // One entry is added for each call of the mono core, in call order, so with both channels
    // dispatched the index equals the channel.
    std::vector<KeyCall> keyCalls;
    float* stereoKeys[2] = {};
    using CBasicFX::Core;
    // An overload of Core declared here hides those of the base class; the using declaration above
    // keeps them callable.
    void Core(float* in, long, float*, long, float* key, long, long, float, long channel) override
    {
        keyCalls.push_back({ in, key, channel });
    }
    void Core(float*, long, float*, long, float*, long, float*, long, float* keyL, long, float* keyR, long, long,
        float) override
    {
        stereoKeys[0] = keyL;
        stereoKeys[1] = keyR;
    }
};
} // namespace

TEST(KernelBase, BaseProcessesNothingButRecordsThePosition)
{
    CBasicFX kernel;
    float in[4] = { 1, 2, 3, 4 };
    float out[4] = {};
    SDXfer ins[1] = { EffectRunner::Descriptor(in, 4) };
    SDXfer outs[1] = { EffectRunner::Descriptor(out, 4) };
    // The base class reports 0 frames done and leaves the output alone, yet it stores the position
    // it was given.
    EXPECT_EQ(kernel.Process(ins, outs, 777), 0);
    EXPECT_EQ(kernel.GetProcessPosition(), 777);
    EXPECT_EQ(out[0], 0.0f);

    EXPECT_EQ(kernel.GetTempo(), 120.0f);
    kernel.SetTempo(90.0f);
    EXPECT_EQ(kernel.GetTempo(), 90.0f);
    // SetTempo moves the old value into the previous tempo, so the starting 120 is still readable
    // after the change to 90.
    EXPECT_EQ(kernel.GetPreviousTempo(), 120.0f);
    kernel.SetBypass(true);
    EXPECT_EQ(kernel.GetBypass(), 1);
    kernel.ClrBypass();
    EXPECT_EQ(kernel.GetBypass(), 0);
}

TEST(KernelBase, DefaultCoreCopiesWithStridesAndLeavesInPlaceAlone)
{
    CBasicFX kernel;
    float in[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
    float out[4] = {};
    // A source stride of 2 takes samples 0, 2, 4 and 6. Four frames then span seven of the eight
    // input values.
    kernel.Core(in, 2, out, 1, 4, 0.0f, 0);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float> { 0, 2, 4, 6 }));
    kernel.Core(in, 1, out, 1, 4, 0.0f, 0);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float> { 0, 1, 2, 3 }));
    kernel.Core(in, 1, in, 1, 8, 0.0f, 0);
    EXPECT_EQ(in[7], 7.0f);
}

TEST(KernelBase, KeyDispatchFallsBackToTheInputsOrTheFirstKey)
{
    float a[4] = {}, b[4] = {}, k0[4] = {}, k1[4] = {}, o[2][4] = {};
    // Builds a new probe for each combination of keys and runs both dispatchers on it, so the
    // recorded pointers belong to one combination. A null key still gets a descriptor of 4 frames.
    auto run = [&](float* key0, float* key1) {
        auto kernel = std::make_unique<ProbeKernel>(2);
        SDXfer in[4] = { EffectRunner::Descriptor(a, 4), EffectRunner::Descriptor(b, 4),
            EffectRunner::Descriptor(key0, 4), EffectRunner::Descriptor(key1, 4) };
        SDXfer out[2] = { EffectRunner::Descriptor(o[0], 4), EffectRunner::Descriptor(o[1], 4) };
        kernel->Independent_Key_Processing(in, out);
        kernel->True_Stereo_Key_Processing(in, out);
        return kernel;
    };
    // Without keys each channel is keyed by its own input, in both dispatchers.
    auto none = run(nullptr, nullptr);
    EXPECT_EQ(none->keyCalls[0].key, a);
    EXPECT_EQ(none->keyCalls[1].key, b);
    EXPECT_EQ(none->stereoKeys[0], a);
    EXPECT_EQ(none->stereoKeys[1], b);

    // A single first key serves both channels.
    auto first = run(k0, nullptr);
    EXPECT_EQ(first->keyCalls[0].key, k0);
    EXPECT_EQ(first->keyCalls[1].key, k0);
    EXPECT_EQ(first->stereoKeys[0], k0);
    EXPECT_EQ(first->stereoKeys[1], k0);

    auto both = run(k0, k1);
    EXPECT_EQ(both->keyCalls[1].key, k1);
    EXPECT_EQ(both->stereoKeys[1], k1);

    // Only a right key: both keys are the right key, never a missing buffer.
    auto right = run(nullptr, k1);
    // The two dispatchers differ here: with independent channels the missing first key sends
    // channel 1 back to its own input b, although k1 is present. The stereo one uses k1 for both
    // sides.
    EXPECT_EQ(right->keyCalls[1].key, b);
    EXPECT_EQ(right->stereoKeys[0], k1);
    EXPECT_EQ(right->stereoKeys[1], k1);
}

TEST(KernelBase, IndependentChannelsRunTheMonoCorePerChannel)
{
    // Overrides no Core, so the dispatcher ends up in the default one, which copies input to
    // output. The frame count returned here comes back from Process.
    struct CopyKernel : CBasicFX {
        CopyKernel() { m_lNumInputs = 2; }
        long OnProcess(SDXfer* in, SDXfer* out) override
        {
            Independent_Channel_Processing(in, out);
            return in[0].frames;
        }
    } kernel;
    float l[3] = { 1, 2, 3 }, r[3] = { 4, 5, 6 }, ol[3] = {}, or_[3] = {};
    SDXfer in[2] = { EffectRunner::Descriptor(l, 3), EffectRunner::Descriptor(r, 3) };
    SDXfer out[2] = { EffectRunner::Descriptor(ol, 3), EffectRunner::Descriptor(or_, 3) };
    EXPECT_EQ(kernel.Process(in, out, 0), 3);
    EXPECT_EQ(ol[2], 3.0f);
    EXPECT_EQ(or_[0], 4.0f);
}

// The guard's scan of a whole buffer finds one sample that reads other than it is wherever it lies, in the
// vector steps or the tail, and passes every bounded value.
TEST(InputGuardScan, FindsOneUnboundedSampleAtEveryPlace)
{
    // Not a number, infinity, magnitudes beyond the limit, and denormals, which lie below the
    // smallest normal value without being zero.
    const float unbounded[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -17.0f,
        16.5f, std::numeric_limits<float>::denorm_min(), -1e-40f };
    // Both limits belong to the accepted range, and so does zero of either sign, although it is
    // smaller than the smallest normal value.
    const float bounded[] = { 0.0f, -0.0f, InputGuard::kInputLimit, -InputGuard::kInputLimit,
        InputGuard::kSmallestNormal, -InputGuard::kSmallestNormal, 0.25f };
    // A length of 16 divides evenly into steps of 2, 4, 8 or 16 samples, while 1, 15 and 41 leave
    // a remainder, so the last samples are also reached outside full steps.
    for (const long frames : { 1l, 15l, 16l, 41l }) {
        std::vector<float> samples(std::size_t(frames), 0.5f);
        const SDXfer channel = EffectRunner::Descriptor(samples.data(), frames);
        for (long at = 0; at < frames; ++at) {
            for (const float value : unbounded) {
                samples[std::size_t(at)] = value;
                EXPECT_FALSE(InputGuard::IsBounded(channel)) << value << " at " << at << " of " << frames;
            }
            for (const float value : bounded) {
                samples[std::size_t(at)] = value;
                EXPECT_TRUE(InputGuard::IsBounded(channel)) << value << " at " << at << " of " << frames;
            }
            // Puts the neutral value back, so that the next place is tested with a single unusual
            // sample in the buffer.
            samples[std::size_t(at)] = 0.5f;
        }
    }
}
