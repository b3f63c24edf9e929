#pragma once
// An effect's editor in a real window for the window tests: opened in a
// GEditorWidget, shown at (40, 40) and waited for until the X server exposes
// it; and real pointer input through xdotool.
#include "ShellEditorClient.h"
#include "StrennicTestSupport.h"

#include "Strennic/Host/GEditorWidget.h"

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <gtest/gtest.h>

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
        return strennic_test::WaitFor(
            [&] { return m_widget.windowHandle() && m_widget.windowHandle()->isExposed(); }, 10000);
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

    // Runs xdotool with the arguments and waits for it; a failure is reported to the test.
    static void Xdotool(const QStringList& arguments)
    {
        QProcess xdotool;
        xdotool.start("xdotool", arguments);
        ASSERT_TRUE(strennic_test::WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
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
