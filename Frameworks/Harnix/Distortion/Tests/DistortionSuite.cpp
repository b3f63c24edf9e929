// Every distortion effect through the shared effect suite.
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Distortion/Shells/CBitcrusherShell.h"
#include "Harnix/Distortion/Shells/CDistortionShell.h"
#include "Harnix/Distortion/Shells/COverdriveShell.h"
#include "Harnix/Distortion/Shells/CPhaseDistortionShell.h"
#include "Harnix/Distortion/Shells/CTSDistortionShell.h"

namespace {

// Feeds five effects to one parameterized suite, each as a record of its description, factory,
// editor and sample readings. Make gives the shells a common factory signature: each instantiation
// is a plain function returning a new shell as a base-class pointer, so its address fits the same
// field whatever the shell's type.
template <class Shell> std::unique_ptr<CPROCFXPlugIn> Make() { return std::make_unique<Shell>(); }

} // namespace

// A probe pairs a control and a position with the text expected there, and position 0 need not
// read as zero: control 4 of the Bitcrusher shows 24 at position 23. Control 3 of the
// ClipDistortion runs from -100 to +100 over positions 0 to 100, two units a step. PhaseDistortion
// alone adds latency settings.
INSTANTIATE_TEST_SUITE_P(Distortion, EffectSuite,
    testing::Values(
        EffectUnderTest {
            .label = "Distortion",
            .description = &CDistortionShell::Description(),
            .create = &Make<CDistortionShell>,
            .editor = &CDistortionShell::Editor(),
            .probes = { { 1, 0, "0.0" }, { 1, 100, "50.0" }, { 2, 0, "20" }, { 2, 119, "20000" }, { 3, 0, "-40.0" } },
        },
        EffectUnderTest {
            .label = "Overdrive",
            .description = &COverdriveShell::Description(),
            .create = &Make<COverdriveShell>,
            .editor = &COverdriveShell::Editor(),
            .probes = { { 1, 96, "24.00" }, { 3, 120, "+20.0" } },
        },
        EffectUnderTest {
            .label = "Bitcrusher",
            .description = &CBitcrusherShell::Description(),
            .create = &Make<CBitcrusherShell>,
            .editor = &CBitcrusherShell::Editor(),
            .probes = { { 3, 0, "1" }, { 3, 2, "3" }, { 4, 23, "24" }, { 5, 39, "40" } },
        },
        EffectUnderTest {
            .label = "ClipDistortion",
            .description = &CTSDistortionShell::Description(),
            .create = &Make<CTSDistortionShell>,
            .editor = &CTSDistortionShell::Editor(),
            .probes = { { 3, 0, "-100" }, { 3, 100, "+100" }, { 7, 0, "-30.0" }, { 8, 119, "20000" } },
        },
        EffectUnderTest {
            .label = "PhaseDistortion",
            .description = &CPhaseDistortionShell::Description(),
            .create = &Make<CPhaseDistortionShell>,
            .editor = &CPhaseDistortionShell::Editor(),
            .probes = { { 3, 50, "25.000" }, { 6, 0, "OFF" }, { 6, 1, "ON" }, { 7, 1, "ON" } },
            .latencySettings = { { CPhaseDistortionShell::kMaxModulation, 50.0f } },
        }),
    EffectSuiteName);
