// The two room reverbs' shells: the suite, their controller mappings and their editors.
#include "EffectSuite.h"

#include "Harnix/Reverb/CAmbrekVerbShell.h"
#include "Harnix/Reverb/CKelborVerbShell.h"

INSTANTIATE_TEST_SUITE_P(RoomReverb, EffectSuite,
    testing::Values(
        EffectUnderTest {
            .label = "KelborVerb",
            .description = &CKelborVerbShell::Description(),
            .create = [] { return std::make_unique<CKelborVerbShell>(); },
            .editor = &CKelborVerbShell::Editor(),
            .probes = { { 4, 4, "7" }, { 14, 0, "-100.0" } },
        },
        EffectUnderTest {
            .label = "AmbrekVerb",
            .description = &CAmbrekVerbShell::Description(),
            .create = [] { return std::make_unique<CAmbrekVerbShell>(); },
            .editor = &CAmbrekVerbShell::Editor(),
            .probes = { { 4, 0, "3" } },
        }),
    EffectSuiteName);
