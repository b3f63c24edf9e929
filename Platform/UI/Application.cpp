/*
 * Sets up the Qt application and runs its event loop between the delegate's two hooks.
 * Construction installs a main-thread dispatcher and keeps the one it replaced, which destruction
 * puts back. For input events, notify records the modifier keys before the receiver handles them.
 */
#include "UI/Application.h"

#include <QInputEvent>
#include <QStyleFactory>

#include "Foundation/MainThread.h"
#include "UI/Event.h"
#include "UI/EventLoopMainThread.h"
#include "UI/Fonts.h"
#include "UI/KeyboardState.h"

namespace ui {

namespace {

ApplicationDelegate* g_delegate = nullptr;

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
    , m_mainThread(new EventLoopMainThread)
    , m_previousDispatcher(foundation::MainThread::install(m_mainThread))
{
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setFont(Fonts::systemFont(13.0f));
}

Application::~Application()
{
    // The previous dispatcher goes back first, so that the installed one is never a deleted
    // object.
    foundation::MainThread::install(m_previousDispatcher);
    delete m_mainThread;
}

ApplicationDelegate* Application::delegate() { return g_delegate; }

void Application::setDelegate(ApplicationDelegate* delegate) { g_delegate = delegate; }

int Application::run()
{
    if (g_delegate)
        g_delegate->applicationDidFinishLaunching();
    const int result = exec();
    if (g_delegate)
        g_delegate->applicationWillTerminate();
    return result;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // The cast relies on every type in isInputEvent being carried by a QInputEvent subclass, so a
    // type added there must be one too.
    if (event && isInputEvent(event->type()))
        KeyboardState::setCurrentEventModifierFlags(Event::modifierFlags(*static_cast<QInputEvent*>(event)));
    return QApplication::notify(receiver, event);
}

} // namespace ui
