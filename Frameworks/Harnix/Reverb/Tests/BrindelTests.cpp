// The gated reverb: the solved units against the Part's corners, the output
// against a scipy model, the silent clear after a shape change, refused
// set-ups, long blocks, the shell's delay and editor, and the shell through the
// shared effect suite.
#include "ReverbTestSupport.h"

#include "Harnix/Reverb/CBrindel.h"
#include "Harnix/Reverb/CBrindelShell.h"

INSTANTIATE_TEST_SUITE_P(Brindel, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "Brindel",
        .description = &CBrindelShell::Description(),
        .create = [] { return std::make_unique<CBrindelShell>(); },
        .editor = &CBrindelShell::Editor(),
        .probes = { { 2, 50, "500" }, { 11, 40, "-20.0" } },
        // A dry path only, delayed by Original delay.
        .latencySettings = { { CBrindelShell::kMix, 0.0f }, { CBrindelShell::kOriginalDelay, 100.0f } },
        // The silent clear after a shape change lasts a number of blocks, not of frames.
        .blockInvariant = false,
    }),
    EffectSuiteName);
