// The pitch shifter's editor in a real window on an X server of its own (Xvfb):
// real clicks (xdotool) on the precision buttons choose the timing precision.
#include "ShellEditorClient.h"
#include "StrennicTestSupport.h"
#include "XvfbServer.h"

#include "Harnix/CCTRLController.h"
#include "Harnix/Special/CPitchShiftShell.h"
#include "Strennic/GControl.h"
#include "Strennic/Host/GEditorWidget.h"

#include <QApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

TEST(PitchShiftWindow, RealClicksOnThePrecisionButtonsChooseTheirEntries)
{
    if (!strennic_test::HaveRealWindowTools())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    uitest::XvfbServer display;
    ASSERT_TRUE(display.isRunning()) << display.error();
    strennic_test::UseDisplay(display.display());
    int argc = 1;
    char name[] = "HarnixPitchShiftWindowTest";
    char* argv[] = { name, nullptr };
    {
        QApplication application(argc, argv);
        strennic_test::StartToolkit();

        CPitchShiftShell shell;
        shell.SetIO(2, 2);
        shell.SetSamplerate(48000.0f);
        ASSERT_EQ(shell.Setup(), 0);
        ShellEditorClient client(shell);
        GEditorWidget widget(client);
        widget.setWindowTitle("Pitch Shifter II");
        ASSERT_EQ(shell.OpenEditor(static_cast<GWindow*>(&widget), 0), 1);
        widget.Start();
        widget.move(40, 40);
        widget.show();
        ASSERT_TRUE(
            strennic_test::WaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 10000));
        EXPECT_EQ(widget.size(), QSize(270, 191));

        CCTRLController* precision = shell.GetController(CPitchShiftShell::kPrecision);
        // Right ("Vocals", view 11), then left ("Drums", view 12); the preset starts on "Speech".
        for (const auto& [button, entry] : { std::pair { 11ul, 2.0f }, { 12ul, 0.0f } }) {
            GControl* control = shell.GetControl(button);
            ASSERT_NE(control, nullptr);
            const auto& frame = control->GetFrame();
            const QPoint centre
                = widget.mapToGlobal(QPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
            QProcess xdotool;
            xdotool.start(
                "xdotool", { "mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1" });
            ASSERT_TRUE(strennic_test::WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
            EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
            float value = -1.0f;
            EXPECT_TRUE(strennic_test::WaitFor(
                [&] {
                    precision->GetValue(value);
                    return value == entry;
                },
                5000))
                << "button " << button << " left the precision at " << value;
        }
        strennic_test::SaveScreenshot(widget.grab().toImage(), "pitchshifter-window-xvfb");
        widget.Stop();
        shell.CloseEditor();
    }
}
