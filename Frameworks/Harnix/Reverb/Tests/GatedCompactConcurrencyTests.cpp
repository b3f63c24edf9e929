// The reverbs with the render thread and the editor's thread at work together:
// the compact reverb's modulation controls reach its kernel from the editor's
// thread, and the gated reverb's shape moves and envelope redraws, while blocks
// run.
#include "EffectRunner.h"

#include "Harnix/Reverb/CBrindelShell.h"
#include "Harnix/Reverb/CVarnetVerbShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {

// Blocks of noise on a render thread while `edit` runs on this one, round after round; every
// output sample must stay finite.
void RenderWhile(EffectRunner& runner, const std::function<void(int)>& edit)
{
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::thread render([&] {
        unsigned state = 1;
        while (!done.load()) {
            for (int c = 0; c < runner.Channels(); ++c)
                for (long i = 0; i < 128; ++i) {
                    state = state * 1664525u + 1013904223u;
                    runner.Input(c)[static_cast<std::size_t>(i)] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
                }
            runner.Run(128);
            for (int c = 0; c < runner.Channels(); ++c)
                for (long i = 0; i < 128; ++i)
                    if (!std::isfinite(runner.Output(c)[static_cast<std::size_t>(i)]))
                        finite.store(false);
        }
    });
    for (int round = 0; round < 400; ++round)
        edit(round);
    done.store(true);
    render.join();
    EXPECT_TRUE(finite.load());
}

} // namespace

TEST(GatedCompactConcurrency, CompactReverbModulationMovesWhileItRenders)
{
    EffectRunner runner(std::make_unique<CVarnetVerbShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CVarnetVerbShell&>(runner.Effect());
    RenderWhile(runner, [&](int round) {
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kModulationRate, round % 101, 1);
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kModulationInt, (round * 7) % 101, 1);
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kModulationPhase, (round * 3) % 36, 1);
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kMix, (round * 11) % 101, 1);
    });
}

TEST(GatedCompactConcurrency, GatedReverbShapeMovesAndEnvelopeRedrawsWhileItRenders)
{
    EffectRunner runner(std::make_unique<CBrindelShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CBrindelShell&>(runner.Effect());
    RenderWhile(runner, [&](int round) {
        shell.CtrlSetFaderPosition(CBrindelShell::kDecay, round % 100, 1);
        shell.CtrlSetFaderPosition(CBrindelShell::kHighCut, (round * 7) % 120, 1);
        shell.OnSync(CBrindelShell::kDecay, 0);
        shell.OnIdleTime();
        const CBrindelShell::EnvelopePoints points = shell.Envelope();
        ASSERT_LE(points[5].x, 400);
    });
}
