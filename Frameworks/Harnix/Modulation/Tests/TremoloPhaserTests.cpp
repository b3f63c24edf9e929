// The Phaser's shell: its paired sweep controls, and its feedback filter kept
// below unity through the controllers.
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"

#include "Harnix/Modulation/Shells/CPhaserShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(PhaserShell, SweepFloorAndCeilingPushEachOtherAndReportTheirMoves)
{
    EffectRunner runner(std::make_unique<CPhaserShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    CPROCFXPlugIn& phaser = runner.Effect();
    phaser.CtrlSetValue(CPhaserShell::kSweepCeiling, 1000.0f);
    phaser.CtrlSetValue(CPhaserShell::kSweepFloor, 5000.0f);
    EXPECT_EQ(phaser.CtrlGetFaderPosition(CPhaserShell::kSweepCeiling),
        phaser.CtrlGetFaderPosition(CPhaserShell::kSweepFloor));
    phaser.CtrlSetValue(CPhaserShell::kSweepCeiling, 100.0f);
    EXPECT_EQ(phaser.CtrlGetFaderPosition(CPhaserShell::kSweepCeiling),
        phaser.CtrlGetFaderPosition(CPhaserShell::kSweepFloor));
    // The host sees the first nine controllers.
    EXPECT_EQ(phaser.GetNumQuarnelControls(), 10);
}

TEST(PhaserShell, TheFeedbackFilterNeverLiftsTheLoopAboveUnity)
{
    // Full colour through an open low-pass and the highest high-pass cutoff: the high-pass stage alone
    // lifted the top of the band by 0.6 dB, and every sweep rang up to +60 dBFS on quiet noise.
    for (float rate : { 32000.0f, 44100.0f, 96000.0f }) {
        SCOPED_TRACE(rate);
        EffectRunner runner(std::make_unique<CPhaserShell>(), 1, rate);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& phaser = runner.Effect();
        for (auto [controller, value] : { std::pair { CPhaserShell::kColor, 100.0f }, { CPhaserShell::kRate1, 2.0f },
                 { CPhaserShell::kFeedbackFilter, 1.0f }, { CPhaserShell::kLowPassCutoff, 20000.0f },
                 { CPhaserShell::kHighPassCutoff, 2000.0f } })
            ASSERT_EQ(phaser.CtrlSetValue(controller, value), 1);
        const std::vector<float> out
            = runner.RunSignal(harnixtest::Noise(static_cast<std::size_t>(3 * rate), 5, 0.1f), 512);
        float peak = 0.0f;
        for (float s : out)
            peak = std::max(peak, std::fabs(s));
        EXPECT_LT(peak, 2.0f);
    }
}

} // namespace
