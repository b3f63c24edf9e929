// The dynamics effects with the render thread and the editor's main thread at
// work together: the kernels' meters and activity are read, and the editors
// draw curves of their own, while blocks run and controllers move.
#include "Harnix/Tests/RenderWhile.h"

#include "Harnix/Dynamics/CMBCompressor.h"
#include "Harnix/Dynamics/Shells/CCompressorShell.h"
#include "Harnix/Dynamics/Shells/CDeEsserShell.h"
#include "Harnix/Dynamics/Shells/CFennickShell.h"
#include "Harnix/Dynamics/Shells/CLevelmeterShell.h"
#include "Harnix/Dynamics/Shells/CLimiterShell.h"
#include "Harnix/Dynamics/Shells/CMBCompressorShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Checks that meters, activity and delay readings stay within fixed ranges while audio renders on
// another thread and controllers move. Four of the tests set an effect up, then hand RenderWhile a
// callback that derives controller positions from its round number and reads the shell or kernel;
// the multiband kernel test runs its own thread around a bare kernel. Bounds are asserted rather
// than exact values, because which block a reading falls on depends on thread timing. A failed
// ASSERT inside a callback returns from that callback alone, not from the test.
TEST(DynamicsConcurrency, CompressorCurveAndMeterAreReadWhileItRenders)
{
    EffectRunner runner(std::make_unique<CCompressorShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CCompressorShell&>(runner.Effect());
    RenderWhile(runner, [&](int round) {
        shell.CtrlSetFaderPosition(CCompressorShell::kRatio, round % 86, 1);
        // As 7 and 101 share no factor, the threshold jumps through all 101 positions before
        // repeating: round 14 gives 98, round 15 gives 4.
        shell.CtrlSetFaderPosition(CCompressorShell::kThreshold, (round * 7) % 101, 1);
        shell.OnSync(CCompressorShell::kRatio, 0);
        shell.OnIdleTime();
        // Read once into a local, so both bounds judge the same reading; a second call could
        // return a newer block's value.
        const long bar = shell.GetKernel()->GetGainReduction();
        ASSERT_GE(bar, 0);
        ASSERT_LE(bar, 216);
    });
}

TEST(DynamicsConcurrency, DeEsserActivityAndLimiterMeterAreReadWhileTheyRender)
{
    EffectRunner deEsser(std::make_unique<CDeEsserShell>(), 2);
    ASSERT_EQ(deEsser.Setup(), 0);
    auto& shell = static_cast<CDeEsserShell&>(deEsser.Effect());
    RenderWhile(deEsser, [&](int round) {
        shell.CtrlSetFaderPosition(CDeEsserShell::kDetectorFrequency, round % 31, 1);
        shell.OnSync(CDeEsserShell::kDetectorFrequency, 0);
        ASSERT_LE(shell.GetKernel()->GetActivity(), 1);
    });

    EffectRunner limiter(std::make_unique<CLimiterShell>(), 2);
    ASSERT_EQ(limiter.Setup(), 0);
    auto& limiterShell = static_cast<CLimiterShell&>(limiter.Effect());
    RenderWhile(limiter, [&](int round) {
        limiterShell.CtrlSetFaderPosition(CLimiterShell::kLookahead, round % 101, 1);
        ASSERT_LE(limiterShell.GetKernel()->GetGainReduction(), 216);
        ASSERT_GE(limiterShell.GetProcessDelay(), 0);
    });
}

TEST(DynamicsConcurrency, LevelMetersAreReadAndClearedWhileTheyRender)
{
    EffectRunner fennick(std::make_unique<CFennickShell>(), 2);
    ASSERT_EQ(fennick.Setup(), 0);
    auto& limiter = static_cast<CFennickShell&>(fennick.Effect());
    RenderWhile(fennick, [&](int round) {
        limiter.CtrlSetFaderPosition(CFennickShell::kGainUp, round % 121, 1);
        for (long c = 0; c < 2; ++c) {
            const float in = limiter.GetKernel()->GetInputLevel(c);
            const float out = limiter.GetKernel()->GetOutputLevel(c);
            // The output bound leaves a sliver above full scale for rounding, while the input may
            // be well above it. A NaN fails these comparisons too.
            ASSERT_TRUE(in >= 0.0f && in <= 4.0f) << in;
            ASSERT_TRUE(out >= 0.0f && out <= 1.0001f) << out;
        }
    });

    EffectRunner meter(std::make_unique<CLevelmeterShell>(), 2);
    ASSERT_EQ(meter.Setup(), 0);
    auto& levelmeter = static_cast<CLevelmeterShell&>(meter.Effect());
    RenderWhile(meter, [&](int round) {
        // Channel and message alternate together: even rounds read meter 0 and clear the left clip
        // light, odd rounds read meter 1 and clear the readout.
        const long pixels = levelmeter.Meter(round & 1).GetDisplay();
        ASSERT_GE(pixels, 0);
        ASSERT_LE(pixels, 217);
        GMessage clear { round % 2 ? long(CLevelmeterShell::kSlotReadout) : long(CLevelmeterShell::kSlotClipLeft), 0, 0,
            0.0f, true };
        levelmeter.Listen(clear);
        ASSERT_LE(levelmeter.PeakHold(), 1.0f);
    });
}

TEST(DynamicsConcurrency, MultibandMetersAreReadWhileTheKernelRenders)
{
    CMBCompressor kernel;
    ASSERT_EQ(kernel.Setup(2, 2, 128, 44100.0f), 0);
    CMBCompressor::tParameter bands[4] {};
    // The first value of each band falls by a factor of four: 8000, 2000, 500, 125.
    for (int j = 0; j < 4; ++j)
        bands[j] = { { 8000.0f / float(1 << (2 * j)), 1.0f, 0.0f, -20.0f, -50.0f, 3.0f, -30.0f, 8.0f, 0.0f, 5.0f,
            200.0f, 1.0f } };
    kernel.Coefficients(4.0f, 5.0f, 0.0f, bands, 44100.0f);
    // Declared before the thread and its guard, so they are destroyed after the join and the
    // renderer never touches freed buffers.
    std::vector<float> left(128), right(128), outL(128), outR(128);
    std::atomic<bool> done { false };
    std::thread render([&] {
        unsigned state = 1;
        while (!done.load()) {
            for (std::size_t i = 0; i < 128; ++i) {
                state = state * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly and map to -1 up to just below 1. The first
                // state, 1015568748, shifts to 3967065 and gives about -0.527.
                left[i] = right[i] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
            }
            SDXfer in[2] = { EffectRunner::Descriptor(left.data(), 128), EffectRunner::Descriptor(right.data(), 128) };
            SDXfer out[2] = { EffectRunner::Descriptor(outL.data(), 128), EffectRunner::Descriptor(outR.data(), 128) };
            kernel.Process(in, out, 0);
        }
    });
    // A failed assertion leaves the test early: the render thread is stopped and joined on every path,
    // so the failure is reported rather than ending the program.
    struct StopAndJoin {
        std::atomic<bool>& done;
        std::thread& thread;
        ~StopAndJoin()
        {
            // The flag must be set before the join, or the render loop would never end and the
            // join would wait forever.
            done.store(true);
            thread.join();
        }
    } stopAndJoin { done, render };
    // Nothing waits for the first block, so the getters must return values in range even before
    // Process has run.
    for (int round = 0; round < 400; ++round) {
        for (long band = 0; band < 4; ++band) {
            const float gain = kernel.GetGainReduction(band);
            const float level = kernel.GetOutputLevel(band);
            ASSERT_TRUE(gain >= -100.0f && gain <= 80.1f) << gain;
            ASSERT_TRUE(level >= -100.0f && level <= 20.0f) << level;
            ASSERT_LE(kernel.GetInputLevel(band), 20.0f);
        }
        ASSERT_LE(kernel.GetMasterLevel(), 20.0f);
    }
}

TEST(DynamicsConcurrency, MultibandBandsMoveAndItsMetersAreReadWhileItRenders)
{
    EffectRunner runner(std::make_unique<CMBCompressorShell>(), 2, 44100.0f, 128);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CMBCompressorShell&>(runner.Effect());
    RenderWhile(runner, [&](int round) {
        // The band count, a crossover (which pushes its neighbours) and a threshold pair move.
        shell.CtrlSetFaderPosition(CMBCompressorShell::kBands, round % 3, 1);
        // 13 shares no factor with 120, so every position from 0 to 119 comes up, in large jumps.
        shell.CtrlSetFaderPosition(
            CMBCompressorShell::Controller(2, CMBCompressorShell::kXover), (round * 13) % 120, 1);
        shell.CtrlSetFaderPosition(
            CMBCompressorShell::Controller(3, CMBCompressorShell::kExpanderThreshold), (round * 7) % 101, 1);
        // All four bands are read whatever the band count is at that moment, so a band that is not
        // in use must also stay on the pixel scale.
        for (long band = 0; band < 4; ++band) {
            const float pixel = CMBCompressorShell::DBtoPixel(shell.GetKernel()->GetOutputLevel(band));
            ASSERT_TRUE(pixel >= 1.0f && pixel <= 188.0f) << pixel;
            ASSERT_LE(shell.GetKernel()->GetGainReduction(band), 80.1f);
        }
        ASSERT_GE(shell.GetProcessDelay(), 0);
    });
}
