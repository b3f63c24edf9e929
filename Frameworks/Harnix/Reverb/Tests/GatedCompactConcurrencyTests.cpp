// The reverbs with the render thread and the editor's thread at work together:
// the compact reverb's modulation controls reach its kernel from the editor's
// thread, and the gated reverb's shape moves and envelope redraws, while blocks
// run.
#include "Harnix/Tests/RenderWhile.h"

#include "Harnix/Reverb/Shells/CBrindelShell.h"
#include "Harnix/Reverb/Shells/CVarnetVerbShell.h"

#include <gtest/gtest.h>

TEST(GatedCompactConcurrency, CompactReverbModulationMovesWhileItRenders)
{
    EffectRunner runner(std::make_unique<CVarnetVerbShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CVarnetVerbShell&>(runner.Effect());
    EXPECT_TRUE(RenderWhile(runner, [&](int round) {
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kModulationRate, round % 101, 1);
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kModulationInt, (round * 7) % 101, 1);
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kModulationPhase, (round * 3) % 36, 1);
        shell.CtrlSetFaderPosition(CVarnetVerbShell::kMix, (round * 11) % 101, 1);
    }));
}

TEST(GatedCompactConcurrency, GatedReverbShapeMovesAndEnvelopeRedrawsWhileItRenders)
{
    EffectRunner runner(std::make_unique<CBrindelShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CBrindelShell&>(runner.Effect());
    EXPECT_TRUE(RenderWhile(runner, [&](int round) {
        shell.CtrlSetFaderPosition(CBrindelShell::kDecay, round % 100, 1);
        shell.CtrlSetFaderPosition(CBrindelShell::kHighCut, (round * 7) % 120, 1);
        shell.OnSync(CBrindelShell::kDecay, 0);
        shell.OnIdleTime();
        const CBrindelShell::EnvelopePoints points = shell.Envelope();
        ASSERT_LE(points[5].x, 400);
    }));
}
