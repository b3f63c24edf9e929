// The stereo spread, exciter and sub-bass editors, each in a real window on an
// X server of its own (Xvfb): a real pointer drag (xdotool) on a knob moves
// its controller, the knob follows, and the window shows the change.
#include "ShellEditorClient.h"
#include "StrennicTestSupport.h"
#include "XvfbServer.h"

#include "Harnix/CFXGraphPlugIn.h"
#include "Harnix/Special/CExciterShell.h"
#include "Harnix/Special/CGrumbelShell.h"
#include "Harnix/Special/CStereoSpreadShell.h"
#include "Strennic/GBaseView.h"
#include "Strennic/GControl.h"
#include "Strennic/Host/GEditorWidget.h"

#include <QApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct EditorCase {
    std::string name;
    std::function<std::unique_ptr<CFXGraphPlugIn>()> create;
    QSize size;
    unsigned long knob; // a knob's slot
    int controller; // the controller it is bound to
};

template <class Shell> std::unique_ptr<CFXGraphPlugIn> Make() { return std::make_unique<Shell>(); }

// Presses on the control's centre, drags by dy pixels (up when negative) in steps and lets go.
void Drag(GEditorWidget& widget, const GControl& control, int dy)
{
    const auto& frame = control.GetFrame();
    const QPoint centre = widget.mapToGlobal(QPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
    const QString x = QString::number(centre.x());
    auto y = [&](int step) { return QString::number(centre.y() + dy * step / 4); };
    QProcess xdotool;
    xdotool.start("xdotool",
        { "mousemove", x, y(0), "mousedown", "1", "mousemove", x, y(1), "mousemove", x, y(2), "mousemove", x, y(4),
            "mouseup", "1" });
    ASSERT_TRUE(strennic_test::WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

} // namespace

TEST(SpecialEditorWindows, ARealDragOnAKnobMovesItsControllerAndTheWindowShowsIt)
{
    if (!strennic_test::HaveRealWindowTools())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    uitest::XvfbServer display;
    ASSERT_TRUE(display.isRunning()) << display.error();
    strennic_test::UseDisplay(display.display());
    int argc = 1;
    char name[] = "HarnixSpecialWindowTest";
    char* argv[] = { name, nullptr };
    QApplication application(argc, argv);
    strennic_test::StartToolkit();

    const EditorCase cases[] = {
        { "StereoSpread", &Make<CStereoSpreadShell>, { 500, 216 }, 10, CStereoSpreadShell::kOrder },
        { "Exciter", &Make<CExciterShell>, { 246, 194 }, 9, CExciterShell::kHarmonics },
        { "Grumbel", &Make<CGrumbelShell>, { 327, 405 }, 10, CGrumbelShell::kBandwidthHigh },
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFXGraphPlugIn> shell = c.create();
        shell->SetIO(2, 2);
        ASSERT_EQ(shell->Setup(), 0);
        ShellEditorClient client(*shell);
        GEditorWidget widget(client);
        widget.setWindowTitle(QString::fromStdString(c.name));
        ASSERT_EQ(shell->OpenEditor(static_cast<GWindow*>(&widget), 0), 1);
        widget.Start();
        widget.move(40, 40);
        widget.show();
        ASSERT_TRUE(
            strennic_test::WaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 10000));
        EXPECT_EQ(widget.size(), c.size);
        strennic_test::WaitFor([] { return false; }, 200);
        const QImage before = widget.grab().toImage();

        GControl* knob = shell->GetControl(c.knob);
        ASSERT_NE(knob, nullptr);
        ASSERT_TRUE(knob->HasControlUser(c.controller));
        // Up from the lower half of the range, down from the upper half.
        const long start = shell->CtrlGetFaderPosition(c.controller);
        const bool up = start <= shell->CtrlGetRange(c.controller) / 2;
        Drag(widget, *knob, up ? -48 : 48);
        EXPECT_TRUE(strennic_test::WaitFor(
            [&] {
                const long now = shell->CtrlGetFaderPosition(c.controller);
                return (up ? now > start : now < start) && !knob->IsBusy();
            },
            5000))
            << "position " << shell->CtrlGetFaderPosition(c.controller) << " from " << start;
        EXPECT_EQ(knob->GetControlPos(), shell->CtrlGetFaderPosition(c.controller));
        EXPECT_TRUE(strennic_test::WaitFor([&] { return widget.grab().toImage() != before; }, 5000));
        strennic_test::WaitFor([] { return false; }, 200);
        strennic_test::SaveScreenshot(widget.grab().toImage(), c.name + "-window-xvfb");
        widget.Stop();
        shell->CloseEditor();
    }
}
