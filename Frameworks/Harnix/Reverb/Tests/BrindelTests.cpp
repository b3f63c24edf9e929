// The gated reverb's shell: its delay and editor, and the shell through the
// shared effect suite (its kernel's tests are BrindelKernelTests').
#include "Harnix/Reverb/Tests/GatedCompactTestSupport.h"

#include "Harnix/Reverb/CBrindel.h"
#include "Harnix/Reverb/Shells/CBrindelShell.h"
#include "Strennic/Drawing/GPath.h"
#include "Strennic/Graphs/GFXGraphPolygon.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <algorithm>
#include <sstream>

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

TEST(BrindelShell, ReportsTheDryDelayAndDrawsTheEnvelope)
{
    EffectRunner runner(std::make_unique<CBrindelShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CBrindelShell&>(runner.Effect());
    // The processing delay follows Original delay at the next block.
    for (const auto& [ms, frames] : { std::pair { 0.0f, 0l }, { 500.0f, 22050l }, { 5000.0f, 220500l } }) {
        shell.CtrlSetValue(CBrindelShell::kOriginalDelay, ms);
        runner.Run(64);
        EXPECT_EQ(shell.GetProcessDelay(), frames) << ms << " ms";
    }
    // The preset's Predelay of 0 lies below the control's minimum and comes out as 10 ms.
    float predelay = -1.0f;
    shell.CtrlGetValue(CBrindelShell::kPredelay, predelay);
    EXPECT_EQ(predelay, 10.0f);

    struct Case {
        const char* what;
        float sustain;
        CBrindelShell::EnvelopePoints points;
    };
    // Predelay, Attack, Decay, Hold and Release of 10, 100, 300, 200 and 190 ms: 0.5 pixels per ms.
    for (const Case& c : {
             Case { "sustain 0 falls to the bottom line after Decay", 0.0f,
                 { { { 5, 100 }, { 5, 88 }, { 55, 10 }, { 205, 88 }, { 305, 88 }, { 400, 88 }, { 400, 100 } } } },
             Case { "sustain 100 holds a plateau at the top", 100.0f,
                 { { { 5, 100 }, { 5, 88 }, { 55, 10 }, { 205, 10 }, { 305, 10 }, { 400, 88 }, { 400, 100 } } } },
             Case { "sustain 50", 50.0f,
                 { { { 5, 100 }, { 5, 88 }, { 55, 10 }, { 205, 49 }, { 305, 49 }, { 400, 88 }, { 400, 100 } } } },
         }) {
        SCOPED_TRACE(c.what);
        for (const auto& [controller, value] : { std::pair { CBrindelShell::kAttack, 100.0f },
                 { CBrindelShell::kDecay, 300.0f }, { CBrindelShell::kHold, 200.0f },
                 { CBrindelShell::kRelease, 190.0f }, { CBrindelShell::kSustain, c.sustain } })
            shell.CtrlSetValue(controller, value);
        const CBrindelShell::EnvelopePoints points = shell.Envelope();
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, c.points[i].x) << "point " << i;
            EXPECT_EQ(points[i].y, c.points[i].y) << "point " << i;
        }
    }

    // The editor redraws the envelope at the idle call after a shape control moves.
    strennic_test::StartToolkit();
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    ASSERT_NE(shell.GetGraph(), nullptr);
    EXPECT_EQ(shell.GetControl(CBrindelShell::kSlotGraph), static_cast<GControl*>(shell.GetGraph()));
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    EXPECT_EQ(shell.GetPath().GetElementCount(), 8);
    const QImage before = shell.GetRootView()->GetPicture().copy();
    shell.CtrlSetFaderPosition(CBrindelShell::kSustain, 0, 1);
    shell.Event(&idle);
    EXPECT_FALSE(shell.GetStatus() & CBrindelShell::kStatusRedraw);
    EXPECT_NE(shell.GetRootView()->GetPicture(), before);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "brindel-envelope-sustain-0");
    shell.CloseEditor();
}
