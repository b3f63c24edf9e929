#pragma once
// The window tests' real display and windows: an X server of the test's own
// (Xvfb) with the application on it, and the fixture of tests that use one; an effect's editor opened in a
// GEditorWidget, shown at (40, 40) and waited for until the X server exposes
// it; and real pointer input through xdotool.
#include "Harnix/Tests/ShellEditorClient.h"
#include "Strennic/Tests/EditorIdleTicks.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "UI/Tests/XvfbServer.h"

#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Host/GEditorWidget.h"

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

// Starts an X server, points the process at it and starts the application and the toolkit there.
class RealDisplay {
public:
    explicit RealDisplay(const char* name)
        : m_name(name)
    {
        m_argv[0] = m_name.data();
        if (!m_server.isRunning())
            return;
        strennic_test::UseDisplay(m_server.display());
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        strennic_test::StartToolkit();
    }
    bool IsRunning() const { return m_application != nullptr; }
    const std::string& Error() const { return m_server.error(); }

private:
    // The application goes before the server it is connected to.
    uitest::XvfbServer m_server;
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = { nullptr, nullptr };
    std::unique_ptr<QApplication> m_application;
};

// A test with an X server of its own; skipped where Xvfb or xdotool is not installed.
class RealWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!strennic_test::HaveRealWindowTools())
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        m_display = std::make_unique<RealDisplay>(testing::UnitTest::GetInstance()->current_test_suite()->name());
        ASSERT_TRUE(m_display->IsRunning()) << m_display->Error();
    }

    // Stereo in and out at 48 kHz, as the effects' editors are shown.
    static long SetUpStereo(CFXGraphPlugIn& shell)
    {
        shell.SetIO(2, 2);
        shell.SetSamplerate(48000.0f);
        return shell.Setup();
    }

private:
    std::unique_ptr<RealDisplay> m_display;
};

class RealEditorWindow {
public:
    RealEditorWindow(CFXGraphPlugIn& shell, const QString& title)
        : m_client(shell)
        , m_widget(m_client)
    {
        m_widget.setWindowTitle(title);
    }
    ~RealEditorWindow() { Close(); }

    // Opens the editor in the window and shows it; false when it fails or is never exposed.
    bool Show()
    {
        if (m_client.shell.OpenEditor(static_cast<GWindow*>(&m_widget), 0) != 1)
            return false;
        m_open = true;
        m_widget.Start();
        m_widget.move(40, 40);
        m_widget.show();
        return strennic_test::WaitFor([&] { return m_widget.windowHandle() && m_widget.windowHandle()->isExposed(); });
    }
    void Close()
    {
        if (!m_open)
            return;
        m_open = false;
        m_widget.Stop();
        m_client.shell.CloseEditor();
    }
    GEditorWidget& Widget() { return m_widget; }

    // The middle of a control's frame, in the window's own coordinates.
    static QPoint Centre(const GControl& control)
    {
        const auto& frame = control.GetFrame();
        return QPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    }
    // Lets a few idle ticks bring the editor's picture up to date, then saves what the window shows as the
    // named screenshot.
    void SaveScreenshot(const std::string& name)
    {
        AwaitIdleTicks();
        strennic_test::SaveScreenshot(m_widget.grab().toImage(), name);
    }
    // Waits until the editor has had a few more idle ticks.
    void AwaitIdleTicks()
    {
        const strennic_test::EditorIdleTicks ticks;
        EXPECT_TRUE(strennic_test::WaitFor([&] { return ticks.count() >= 4; }));
    }

    // Runs xdotool with the arguments on this process's display and waits for it; a failure is
    // reported to the test.
    static void Xdotool(const QStringList& arguments)
    {
        uitest::runXdotool(QProcessEnvironment::systemEnvironment(), arguments);
    }
    // Presses at a point of the window, drags by dy pixels (up when negative) in three steps and lets go.
    void DragVertically(const QPoint& local, int dy)
    {
        const QPoint p = m_widget.mapToGlobal(local);
        const QString x = QString::number(p.x());
        auto y = [&](int quarter) { return QString::number(p.y() + dy * quarter / 4); };
        Xdotool({ "mousemove", x, y(0), "mousedown", "1", "mousemove", x, y(1), "mousemove", x, y(2), "mousemove", x,
            y(4), "mouseup", "1" });
    }
    void Click(const QPoint& local)
    {
        const QPoint p = m_widget.mapToGlobal(local);
        Xdotool({ "mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1" });
    }

private:
    ShellEditorClient m_client;
    GEditorWidget m_widget;
    bool m_open = false;
};

// Opens a set-up shell's editor in a real window of the given size, drags the control in the given slot
// with the real pointer (up from the lower half of its controller's range, down from the upper half),
// and checks that the controller and the control moved and the window shows it; saves a screenshot.
inline void ExpectRealDragMovesController(
    CFXGraphPlugIn& shell, const std::string& name, QSize size, unsigned long slot, int controller)
{
    RealEditorWindow window(shell, QString::fromStdString(name));
    ASSERT_TRUE(window.Show());
    GEditorWidget& widget = window.Widget();
    EXPECT_EQ(widget.size(), size);
    window.AwaitIdleTicks();
    const QImage before = widget.grab().toImage();

    GControl* control = shell.GetControl(slot);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->HasControlUser(controller));
    const long start = shell.CtrlGetFaderPosition(controller);
    const bool up = start <= shell.CtrlGetRange(controller) / 2;
    window.DragVertically(RealEditorWindow::Centre(*control), up ? -48 : 48);
    EXPECT_TRUE(strennic_test::WaitFor([&] {
        const long now = shell.CtrlGetFaderPosition(controller);
        return (up ? now > start : now < start) && !control->IsBusy();
    })) << "position "
        << shell.CtrlGetFaderPosition(controller) << " from " << start;
    EXPECT_EQ(control->GetControlPos(), shell.CtrlGetFaderPosition(controller));
    EXPECT_TRUE(strennic_test::WaitFor([&] { return widget.grab().toImage() != before; }));
    window.SaveScreenshot(name + "-window-xvfb");
}

// An effect whose editor a real drag is tried on: the window's size, a knob's or fader's slot and the
// controller it is bound to.
struct RealDragCase {
    std::string name;
    std::function<std::unique_ptr<CFXGraphPlugIn>()> create;
    QSize size;
    unsigned long slot;
    int controller;
};

template <class Shell> std::unique_ptr<CFXGraphPlugIn> MakeShell() { return std::make_unique<Shell>(); }

// Each case's shell set up stereo, its editor opened and its control dragged, as above.
inline void ExpectRealDragsMoveControllers(std::initializer_list<RealDragCase> cases)
{
    for (const RealDragCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFXGraphPlugIn> shell = c.create();
        shell->SetIO(2, 2);
        ASSERT_EQ(shell->Setup(), 0);
        ExpectRealDragMovesController(*shell, c.name, c.size, c.slot, c.controller);
    }
}
