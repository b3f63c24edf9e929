// Every dynamics effect through the shared effect suite.
#include "Harnix/Tests/EffectSuite.h"

#include "Harnix/Dynamics/Shells/CCompressorShell.h"
#include "Harnix/Dynamics/Shells/CDeEsserShell.h"
#include "Harnix/Dynamics/Shells/CExpanderShell.h"
#include "Harnix/Dynamics/Shells/CFennickShell.h"
#include "Harnix/Dynamics/Shells/CLevelmeterShell.h"
#include "Harnix/Dynamics/Shells/CLimiterShell.h"
#include "Harnix/Dynamics/Shells/CMBCompressorShell.h"
#include "Harnix/Dynamics/Shells/CNoisegateShell.h"
#include "Harnix/Dynamics/Shells/CTorvelleShell.h"
#include "Harnix/Dynamics/Shells/CVarnetCompressorShell.h"
#include "Harnix/Dynamics/Shells/CVarnetgateShell.h"
#include "Harnix/Dynamics/Shells/CWBPanShell.h"

namespace {

// Feeds each dynamics effect to the shared parameterised suite as one table entry, so the same
// tests run over all of them. An entry pairs a label with pointers to the shell's description and,
// where given, its editor, plus a factory and the settings to try. Make turns a shell type into a
// plain function returning the base class pointer, which lets entries for unrelated shells hold
// the same kind of factory. Each call builds a new shell and passes its ownership to the caller,
// so no state is carried from one instance to the next.
template <class Shell> std::unique_ptr<CPROCFXPlugIn> Make() { return std::make_unique<Shell>(); }

} // namespace

// A new effect joins the suite by adding an entry here. Designated initialisers must follow the
// order in which the struct declares its members, and a member left out keeps its default:
// VarnetCompressor, VarnetGate and WidthBalance name no editor. The description and editor are
// held by address and used after this expression ends, so the functions must return references to
// objects that outlive the tests. Probes often take both ends of a control, as in Fennick's
// position 0 for "-10.000" and 100 for "+10.000". Latency settings appear just for the shells
// given a lookahead here, each set to 10.
INSTANTIATE_TEST_SUITE_P(Dynamics, EffectSuite,
    testing::Values(
        EffectUnderTest {
            .label = "NoiseGate",
            .description = &CNoisegateShell::Description(),
            .create = &Make<CNoisegateShell>,
            .editor = &CNoisegateShell::Editor(),
            .probes = { { 1, 80, "-20" }, { 2, 34, "-3.0" }, { 3, 0, "-100" }, { 3, 120, "+20" }, { 7, 100, "20000" },
                { 8, 0, "20" }, { 9, 50, "10.000" }, { 10, 0, "OFF" }, { 10, 1, "ON" } },
            .latencySettings = { { CNoisegateShell::kLookahead, 10.0f } },
        },
        EffectUnderTest {
            .label = "Compressor",
            .description = &CCompressorShell::Description(),
            .create = &Make<CCompressorShell>,
            .editor = &CCompressorShell::Editor(),
            .probes = { { 7, 0, "PEAK" }, { 7, 1, "RMS" }, { 8, 1, "ON" }, { 9, 1, "SOFT" }, { 9, 2, "HARD" } },
        },
        EffectUnderTest {
            .label = "Expander",
            .description = &CExpanderShell::Description(),
            .create = &Make<CExpanderShell>,
            .editor = &CExpanderShell::Editor(),
            .probes = { { 7, 1, "RMS" }, { 8, 0, "OFF" }, { 9, 0, "OFF" } },
        },
        EffectUnderTest {
            .label = "VarnetCompressor",
            .description = &CVarnetCompressorShell::Description(),
            .create = &Make<CVarnetCompressorShell>,
        },
        EffectUnderTest {
            .label = "DeEsser",
            .description = &CDeEsserShell::Description(),
            .create = &Make<CDeEsserShell>,
            .editor = &CDeEsserShell::Editor(),
            .probes = { { 6, 0, "OFF" }, { 6, 1, "Det." }, { 6, 2, "Sup." }, { 6, 3, "Sens." } },
        },
        EffectUnderTest {
            .label = "VarnetGate",
            .description = &CVarnetgateShell::Description(),
            .create = &Make<CVarnetgateShell>,
            .latencySettings = { { CVarnetgateShell::kLookahead, 10.0f } },
        },
        EffectUnderTest {
            .label = "Limiter",
            .description = &CLimiterShell::Description(),
            .create = &Make<CLimiterShell>,
            .editor = &CLimiterShell::Editor(),
            .probes = { { 3, 0, "OFF" }, { 3, 1, "ON" } },
            .latencySettings = { { CLimiterShell::kLookahead, 10.0f } },
        },
        EffectUnderTest {
            .label = "Levelmeter",
            .description = &CLevelmeterShell::Description(),
            .create = &Make<CLevelmeterShell>,
            .editor = &CLevelmeterShell::Editor(),
        },
        EffectUnderTest {
            .label = "Fennick",
            .description = &CFennickShell::Description(),
            .create = &Make<CFennickShell>,
            .editor = &CFennickShell::Editor(),
            .probes = { { 1, 0, "-10.000" }, { 1, 100, "+10.000" }, { 2, 30, "3.0" }, { 3, 0, "-2.0" } },
        },
        EffectUnderTest {
            .label = "Torvelle",
            .description = &CTorvelleShell::Description(),
            .create = &Make<CTorvelleShell>,
            .editor = &CTorvelleShell::Editor(),
            .latencySettings = { { CTorvelleShell::kLookahead, 10.0f } },
        },
        EffectUnderTest {
            .label = "WidthBalance",
            .description = &CWBPanShell::Description(),
            .create = &Make<CWBPanShell>,
            .probes = { { 1, 0, "-100" }, { 1, 100, "+100" }, { 2, 0, "-96" }, { 3, 50, "0" } },
        },
        EffectUnderTest {
            .label = "Multiband",
            .description = &CMBCompressorShell::Description(),
            .create = &Make<CMBCompressorShell>,
            .editor = &CMBCompressorShell::Editor(),
            .probes = { { 1, 0, "2" }, { 1, 2, "4" }, { 3, 0, "20" }, { 13, 0, "OFF" }, { 46, 1, "ON" } },
            .latencySettings = { { CMBCompressorShell::kLookahead, 10.0f } },
        }),
    EffectSuiteName);
