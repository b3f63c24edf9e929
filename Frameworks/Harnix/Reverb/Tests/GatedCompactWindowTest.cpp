// The gated reverb's and the compact reverb's editors, each in a real window on
// an X server of its own (Xvfb): a real pointer drag (xdotool) on a knob or a
// fader moves its controller, the control follows, and the window shows the
// change (for the gated reverb, its envelope drawn anew).
#include "RealEditorWindow.h"
#include "StrennicTestSupport.h"

#include "Harnix/CFXGraphPlugIn.h"
#include "Harnix/Reverb/CBrindelShell.h"
#include "Harnix/Reverb/CVarnetVerbShell.h"
#include "Strennic/GControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct EditorCase {
    std::string name;
    std::function<std::unique_ptr<CFXGraphPlugIn>()> create;
    QSize size;
    unsigned long control; // a knob's or fader's slot
    int controller; // the controller it is bound to
};

template <class Shell> std::unique_ptr<CFXGraphPlugIn> Make() { return std::make_unique<Shell>(); }

} // namespace

TEST(GatedCompactReverbWindows, ARealDragMovesAControllerAndTheWindowShowsIt)
{
    if (!strennic_test::HaveRealWindowTools())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    RealDisplay display("HarnixGatedCompactWindowTest");
    ASSERT_TRUE(display.IsRunning()) << display.Error();

    const EditorCase cases[] = {
        { "Brindel", &Make<CBrindelShell>, { 679, 259 }, 9, CBrindelShell::kDecay },
        { "VarnetVerb", &Make<CVarnetVerbShell>, { 428, 231 }, 11, CVarnetVerbShell::kReflectivity },
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFXGraphPlugIn> shell = c.create();
        shell->SetIO(2, 2);
        ASSERT_EQ(shell->Setup(), 0);
        RealEditorWindow window(*shell, QString::fromStdString(c.name));
        ASSERT_TRUE(window.Show());
        GEditorWidget& widget = window.Widget();
        EXPECT_EQ(widget.size(), c.size);
        strennic_test::WaitFor([] { return false; }, 200);
        const QImage before = widget.grab().toImage();

        GControl* control = shell->GetControl(c.control);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->HasControlUser(c.controller));
        const long start = shell->CtrlGetFaderPosition(c.controller);
        const auto& frame = control->GetFrame();
        window.DragVertically(QPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2), -40);
        EXPECT_TRUE(strennic_test::WaitFor(
            [&] { return shell->CtrlGetFaderPosition(c.controller) != start && !control->IsBusy(); }, 5000))
            << "position " << shell->CtrlGetFaderPosition(c.controller) << " from " << start;
        EXPECT_EQ(control->GetControlPos(), shell->CtrlGetFaderPosition(c.controller));
        EXPECT_TRUE(strennic_test::WaitFor([&] { return widget.grab().toImage() != before; }, 5000));
        strennic_test::WaitFor([] { return false; }, 200);
        strennic_test::SaveScreenshot(widget.grab().toImage(), c.name + "-window-xvfb");
    }
}
