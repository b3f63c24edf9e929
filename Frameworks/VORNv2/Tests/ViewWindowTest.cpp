// The wrapped Noise Gate's view in a real window on an X server of its own
// (Xvfb), its threshold fader dragged with real pointer input (xdotool).
#include "AUCarbonViewBase.h"
#include "VORNExports.h"

#include "Audio/AudioUnitCalls.h"
#include "StrennicTestSupport.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

} // namespace

TEST(ViewWindow, AnXdotoolDragOnTheGatesThresholdMovesItsParameter)
{
    if (!strennic_test::HaveRealWindowTools())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    uitest::XvfbServer display;
    ASSERT_TRUE(display.isRunning()) << display.error();
    strennic_test::UseDisplay(display.display());
    int argc = 1;
    char name[] = "VORNv2ViewWindowTest";
    char* argv[] = { name, nullptr };
    {
        QApplication application(argc, argv);
        VORNEnter();
        const ComponentDescription gate { kAudioUnitType_Effect, 179, FourCharCode("ZRBK"), 0, 0 };
        AudioUnit unit = OpenComponent(FindNextComponent(nullptr, &gate));
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        const ComponentDescription viewDescription { kAudioUnitType_View, 179, FourCharCode("ZRBK"), 0, 0 };
        AudioUnitCarbonView view = OpenComponent(FindNextComponent(nullptr, &viewDescription));
        ASSERT_NE(view, nullptr);

        QWidget window;
        window.setWindowTitle("Noise Gate");
        window.resize(400, 280);
        const Float32Point location { 10, 10 }, size { 100, 100 };
        ControlRef pane = nullptr;
        ASSERT_EQ(AudioUnitCarbonViewCreate(view, unit, &window, &window, &location, &size, &pane), noErr);
        window.move(40, 40);
        window.show();
        ASSERT_TRUE(
            strennic_test::WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000));

        // The threshold fader's thumb sits at -20 dB, a fifth from the top of its track at (22, 18) in the editor.
        AudioUnitParameterValue before = -1.0f;
        AudioUnitGetParameter(unit, 1, kAudioUnitScope_Global, 0, &before);
        const QPoint thumb = window.mapToGlobal(QPoint(10 + 22 + 19, 10 + 18 + 46));
        const QString x = QString::number(thumb.x());
        auto y = [&](int dy) { return QString::number(thumb.y() + dy); };
        QProcess xdotool;
        xdotool.start("xdotool",
            { "mousemove", x, y(0), "mousedown", "1", "mousemove", x, y(10), "mousemove", x, y(30), "mousemove", x,
                y(60), "mouseup", "1" });
        ASSERT_TRUE(strennic_test::WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
        AudioUnitParameterValue after = before;
        EXPECT_TRUE(strennic_test::WaitFor(
            [&] {
                AudioUnitGetParameter(unit, 1, kAudioUnitScope_Global, 0, &after);
                return after < before - 10.0f;
            },
            5000))
            << "threshold position " << after << " from " << before;
        // Let the idle ticks bring the value field up to date, then keep a picture of the window.
        strennic_test::WaitFor([] { return false; }, 300);
        strennic_test::SaveScreenshot(window.grab().toImage(), "vorn-noise-gate-view-xvfb");

        CloseComponent(view);
        CloseComponent(unit);
        VORNExit();
    }
}
