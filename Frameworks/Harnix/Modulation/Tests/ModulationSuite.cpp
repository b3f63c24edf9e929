// Every modulation effect through the shared effect suite.
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Modulation/Shells/CChorusShell.h"
#include "Harnix/Modulation/Shells/CEnsembleShell.h"
#include "Harnix/Modulation/Shells/CFlangerShell.h"
#include "Harnix/Modulation/Shells/CModulationDelayShell.h"
#include "Harnix/Modulation/Shells/CPhaserShell.h"
#include "Harnix/Modulation/Shells/CTiskelShell.h"
#include "Harnix/Modulation/Shells/CTremoloShell.h"

// Feeds seven effects to the shared, parameterised suite, which runs its tests once for every
// entry. An entry supplies a factory for new instances, the effect's static description and, where
// given, its editor. Each probe names a controller, a fader position and the text expected there:
// Flanger controller 4 reads "-99" at position 0 and "99" at position 99. The Chorus, Flanger and
// Modulation Delay turn block invariance off, because their output can differ in rounding with the
// block size. EffectSuiteName builds the test names, which GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(Modulation, EffectSuite,
    testing::Values(
        EffectUnderTest {
            .label = "Tremolo",
            .description = &CTremoloShell::Description(),
            .create = [] { return std::make_unique<CTremoloShell>(); },
            .editor = &CTremoloShell::Editor(),
            .probes = { { 1, 100, "100" }, { 2, 50, "5.0" }, { 5, 0, "-180" } },
        },
        EffectUnderTest {
            .label = "Phaser",
            .description = &CPhaserShell::Description(),
            .create = [] { return std::make_unique<CPhaserShell>(); },
            .editor = &CPhaserShell::Editor(),
            .probes = { { 7, 8, "12" }, { 12, 1, "ON" } },
        },
        EffectUnderTest {
            .label = "Chorus",
            .description = &CChorusShell::Description(),
            .create = [] { return std::make_unique<CChorusShell>(); },
            .probes = { { 1, 50, "50" }, { 2, 40, "20.0" }, { 3, 60, "2.000" } },
            // Channel 1 restarts from channel 0's phase at every block, so rounding follows the blocks.
            .blockInvariant = false,
        },
        EffectUnderTest {
            .label = "Flanger",
            .description = &CFlangerShell::Description(),
            .create = [] { return std::make_unique<CFlangerShell>(); },
            .probes = { { 4, 0, "-99" }, { 4, 99, "99" } },
            .blockInvariant = false,
        },
        EffectUnderTest {
            .label = "ModulationDelay",
            .description = &CModulationDelayShell::Description(),
            .create = [] { return std::make_unique<CModulationDelayShell>(); },
            .editor = &CModulationDelayShell::Editor(),
            .probes = { { 9, 1, "ON" }, { 17, 1, "Free" }, { 7, 99, "+99" } },
            .blockInvariant = false,
        },
        EffectUnderTest {
            .label = "Ensemble",
            .description = &CEnsembleShell::Description(),
            .create = [] { return std::make_unique<CEnsembleShell>(); },
            .editor = &CEnsembleShell::Editor(),
            .probes = { { 3, 7, "8" }, { 11, 100, "200" } },
        },
        EffectUnderTest {
            .label = "Tiskel",
            .description = &CTiskelShell::Description(),
            .create = [] { return std::make_unique<CTiskelShell>(); },
            .probes = { { 6, 10, "10" }, { 8, 99, "99" } },
        }),
    EffectSuiteName);
