// The compact reverbs: taps, filters and tails against the Part's examples,
// the output against a scipy model, decay times by Schroeder integration, the
// self-clear at mix 0, modulation, refused set-ups and long blocks, and both
// shells through the shared effect suite.
#include "ReverbTestSupport.h"

#include "Harnix/Reverb/CSelkanShell.h"
#include "Harnix/Reverb/CVarnetVerb.h"
#include "Harnix/Reverb/CVarnetVerbShell.h"

INSTANTIATE_TEST_SUITE_P(VarnetVerb, EffectSuite,
    testing::Values(
        EffectUnderTest {
            .label = "VarnetVerb",
            .description = &CVarnetVerbShell::Description(),
            .create = [] { return std::make_unique<CVarnetVerbShell>(); },
            .editor = &CVarnetVerbShell::Editor(),
            .probes = { { 2, 50, "50" }, { 2, 125, "200" }, { 10, 35, "180" } },
        },
        EffectUnderTest {
            .label = "Selkan",
            .description = &CSelkanShell::Description(),
            .create = [] { return std::make_unique<CSelkanShell>(); },
            .probes = { { 5, 1, "25" }, { 5, 4, "100" } },
        }),
    EffectSuiteName);
