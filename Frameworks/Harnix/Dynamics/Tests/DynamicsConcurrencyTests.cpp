// The dynamics effects with the render thread and the editor's main thread at
// work together: the kernels' meters and activity are read, and the editors
// draw curves of their own, while blocks run and controllers move.
#include "EffectRunner.h"

#include "Harnix/Dynamics/CCompressorShell.h"
#include "Harnix/Dynamics/CDeEsserShell.h"
#include "Harnix/Dynamics/CLimiterShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Blocks of noise on a render thread while `edit` runs on this one, round after round.
void RenderWhile(EffectRunner& runner, const std::function<void(int)>& edit)
{
    std::atomic<bool> done { false };
    std::thread render([&] {
        unsigned state = 1;
        while (!done.load()) {
            for (int c = 0; c < runner.Channels(); ++c)
                for (long i = 0; i < 128; ++i) {
                    state = state * 1664525u + 1013904223u;
                    runner.Input(c)[static_cast<std::size_t>(i)] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
                }
            runner.Run(128);
        }
    });
    for (int round = 0; round < 400; ++round)
        edit(round);
    done.store(true);
    render.join();
}

} // namespace

TEST(DynamicsConcurrency, CompressorCurveAndMeterAreReadWhileItRenders)
{
    EffectRunner runner(std::make_unique<CCompressorShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CCompressorShell&>(runner.Effect());
    RenderWhile(runner, [&](int round) {
        shell.CtrlSetFaderPosition(CCompressorShell::kRatio, round % 86, 1);
        shell.CtrlSetFaderPosition(CCompressorShell::kThreshold, (round * 7) % 101, 1);
        shell.OnSync(CCompressorShell::kRatio, 0);
        shell.OnIdleTime();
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
