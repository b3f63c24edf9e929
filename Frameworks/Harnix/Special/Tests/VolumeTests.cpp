// The Volume effect's shell: the phase entries per channel count, and the
// shell through the shared effect suite.
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Special/Shells/CVolumeShell.h"

#include <cmath>

INSTANTIATE_TEST_SUITE_P(Special, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "Volume",
        .description = &CVolumeShell::Description(),
        .create = [] { return std::make_unique<CVolumeShell>(); },
        .probes = { { 1, 0, "-96" }, { 1, 120, "+24" }, { 2, 0, "Norm" }, { 2, 1, "Inv" } },
    }),
    EffectSuiteName);

TEST(VolumeEffect, OffersPerChannelPolarityOnlyInStereo)
{
    // Mono and stereo run the same steps because the phase controller is sized by the channel
    // count.
    for (int channels : { 1, 2 }) {
        EffectRunner runner(std::make_unique<CVolumeShell>(), channels);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& effect = runner.Effect();
        // The range is the highest position, not the number of entries: 3 means four phase choices
        // in stereo, 1 means the two probed above.
        EXPECT_EQ(effect.CtrlGetRange(CVolumeShell::kPhase), channels == 2 ? 3 : 1) << channels << " channels";
        if (channels == 2) {
            char text[32];
            effect.CtrlGetValueString(CVolumeShell::kPhase, text, sizeof text, 2);
            EXPECT_STREQ(text, "L-  R+");
            effect.CtrlGetValueString(CVolumeShell::kPhase, text, sizeof text, 3);
            EXPECT_STREQ(text, "L+  R-");
        }
        // The lowest fader position is -96 dB, a gain of about 1.6e-5, not silence.
        effect.CtrlSetFaderPosition(CVolumeShell::kGain, 0, 1);
        // Position 2 is "L-  R+", which inverts the left output read below; mono has no such
        // position, so its expected gain stays positive.
        if (channels == 2)
            effect.CtrlSetFaderPosition(CVolumeShell::kPhase, 2, 1);
        std::fill(runner.Input(0).begin(), runner.Input(0).end(), 1.0f);
        runner.Run(16);
        // Reset ends a glide at its target. At 0.1 % of the remaining way per sample, 16 samples
        // would cover about 1.6 % of it.
        runner.Effect().Reset(0);
        runner.Run(16);
        EXPECT_NEAR(runner.Output(0)[15], channels == 2 ? -1.585e-5f : 1.585e-5f, 1e-7f);
    }
}
