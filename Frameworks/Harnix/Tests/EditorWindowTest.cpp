// The test effect's editor in a real window on an X server of its own (Xvfb),
// dragged with real pointer input (xdotool).
#include "TestEditorShell.h"

#include "Harnix/CCTRLController.h"
#include "ShellEditorClient.h"
#include "Strennic/GBaseView.h"
#include "Strennic/Host/GEditorWidget.h"
#include "StrennicTestSupport.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

TEST(EditorWindow, AnXdotoolDragOnAKnobInARealWindowMovesItsController)
{
    if (!strennic_test::HaveRealWindowTools())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    uitest::XvfbServer display;
    ASSERT_TRUE(display.isRunning()) << display.error();
    strennic_test::UseDisplay(display.display());
    int argc = 1;
    char name[] = "HarnixEditorWindowTest";
    char* argv[] = { name, nullptr };
    {
        QApplication application(argc, argv);
        strennic_test::StartToolkit();

        TestEditorShell shell;
        shell.Setup();
        ShellEditorClient client(shell);
        GEditorWidget widget(client);
        widget.setWindowTitle("Test Editor");
        ASSERT_EQ(shell.OpenEditor(static_cast<GWindow*>(&widget), 0), 1);
        widget.Start();
        widget.move(40, 40);
        widget.show();
        ASSERT_TRUE(
            strennic_test::WaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 10000));
        EXPECT_EQ(widget.size(), QSize(458, 219));

        CCTRLController* tone = shell.GetController(TestEditorShell::kTone);
        const long before = tone->GetFaderPosition();
        GControl* knob = shell.GetControl(TestEditorShell::kToneKnob);
        const QPoint centre = widget.mapToGlobal(QPoint(knob->GetFrame().left + 35, knob->GetFrame().top + 35));
        const QString x = QString::number(centre.x());
        auto y = [&](int dy) { return QString::number(centre.y() - dy); };
        QProcess xdotool;
        xdotool.start("xdotool",
            { "mousemove", x, y(0), "mousedown", "1", "mousemove", x, y(8), "mousemove", x, y(16), "mousemove", x,
                y(32), "mouseup", "1" });
        ASSERT_TRUE(strennic_test::WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
        EXPECT_TRUE(
            strennic_test::WaitFor([&] { return tone->GetFaderPosition() > before + 10 && !knob->IsBusy(); }, 5000))
            << "position " << tone->GetFaderPosition() << " from " << before;
        EXPECT_EQ(knob->GetControlPos(), tone->GetFaderPosition());
        // Let the idle ticks catch the value field up, then keep a picture of the window.
        strennic_test::WaitFor([] { return false; }, 200);
        strennic_test::SaveScreenshot(widget.grab().toImage(), "harnix-editor-window-xvfb");
        widget.Stop();
        shell.CloseEditor();
    }
}
