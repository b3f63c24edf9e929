// The envelope shaper's shell: the editor's envelope sketch from its controllers.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/Shells/CTorvelleShell.h"
#include "Strennic/Graphs/GFXGraphPolygon.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

using namespace dynamicstest;

// Moves one controller at a time and compares all eight envelope points exactly, patching only
// those that should move in the same expected array, so each check also proves the others stayed
// put. The editor is opened last.
TEST(TorvelleShell, EditorSketchesTheEnvelopeFromTheControllers)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CTorvelleShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CTorvelleShell&>(runner.Effect());
    // Read from the shell, so the expected release points follow its own default position and
    // range.
    const long pr = shell.CtrlGetFaderPosition(CTorvelleShell::kReleaseTime);
    const long nr = shell.CtrlGetRange(CTorvelleShell::kReleaseTime);
    using P = GGeoPoint<long>;
    // The preset "Hard Attack": both gains 0, attack time 20 ms (position 40).
    CTorvelleShell::EnvelopePoints expected { P { 0, 56 }, P { 14, 56 }, P { 14, 32 }, P { 34, 32 }, P { 93, 32 },
        P { 93, 32 }, P { 123, 56 }, P { 200, 56 } };
    // Compares a, the shell's sketch, with b and reports the first differing point with the
    // coordinates the shell gave.
    auto same = [](const CTorvelleShell::EnvelopePoints& a, const CTorvelleShell::EnvelopePoints& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y)
                return testing::AssertionFailure() << "point " << i << ": " << a[i].x << ", " << a[i].y;
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(same(shell.Envelope(), expected));

    shell.CtrlSetValue(CTorvelleShell::kReleaseGain, -100.0f);
    const long s = static_cast<long>(-0.3f * (1.0f - float(pr) / float(nr)) * -100.0f);
    expected[5] = { 93 + s, 56 };
    expected[6] = { 93 + s + 30 - s, 56 };
    EXPECT_TRUE(same(shell.Envelope(), expected));

    shell.CtrlSetValue(CTorvelleShell::kReleaseGain, 100.0f);
    shell.CtrlSetValue(CTorvelleShell::kAttackGain, 100.0f);
    expected[2] = { 14, 56 - 48 };
    // The integer division comes before the 93 is added. Point 5 has to be set first, as point 6
    // is placed 30 to its right.
    expected[5] = { static_cast<long>(pr * 3 / 10) + 93, 32 - static_cast<long>(20.0f * float(pr) / float(nr)) };
    expected[6] = { expected[5].x + 30, 56 };
    EXPECT_TRUE(same(shell.Envelope(), expected));

    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    ASSERT_NE(shell.GetGraph(), nullptr);
    EXPECT_EQ(shell.GetGraph()->GetDrawableCount(), 1);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "torvelle-envelope");
    // Closes the editor while the window it was opened in still exists.
    shell.CloseEditor();
}
