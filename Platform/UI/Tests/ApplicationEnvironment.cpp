/*
 * Builds one ui::Application for the whole test program, before the first test and until after the
 * last, and turns the helper calls of the tests into Qt events for a widget. Input goes through
 * sendEvent, so the widget has already handled it when a helper returns; what it queued waits for
 * processEvents. The helpers remember nothing between calls, so the caller keeps the order of
 * press, drag and release.
 */
#include "UI/Tests/ApplicationEnvironment.h"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "TestSupport/BuildFolder.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/Application.h"

namespace {

class ApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", m_configuration.path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Comes after both setenv calls because Qt chooses its platform while the application
        // object is constructed. The last argument of setenv matters: 1 replaces an existing
        // folder, 0 keeps a platform the caller already chose.
        m_application = std::make_unique<ui::Application>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    testsupport::TemporaryDirectory m_configuration;
    // Members instead of locals, since Qt needs argc and argv to stay valid as long as the
    // application object lives.
    int m_argc = 1;
    char m_name[16] = "tessaryn-tests";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<ui::Application> m_application;
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

void sendMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace

namespace uitest {

void press(QWidget& widget, QPointF at, Qt::KeyboardModifiers modifiers)
{
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
}

void drag(QWidget& widget, QPointF to, Qt::KeyboardModifiers modifiers)
{
    // No button caused a move, so the button is none while the set of held buttons still has the
    // left one.
    sendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
}

void release(QWidget& widget, QPointF at, Qt::KeyboardModifiers modifiers)
{
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

void doubleClick(QWidget& widget, QPointF at)
{
    press(widget, at);
    release(widget, at);
    sendMouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    release(widget, at);
}

bool key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

void wheel(QWidget& widget, QPointF at, int notches)
{
    // Qt counts 120 units to one wheel notch, so 2 notches become 240 and a negative count turns
    // the other way.
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &event);
}

void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString screenshotFolder() { return QString::fromStdString(testsupport::screenshotFolder().string()); }

} // namespace uitest
