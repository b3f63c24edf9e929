#pragma once
// The application object of every program with windows: the Qt application with the desktop's
// look (one style, one pinned font family), the main-thread dispatcher on its event loop, the
// process's delegate, and the modifier state of the event being handled.
#include <QApplication>

#include "UI/ApplicationDelegate.h"

namespace foundation {
class MainThreadDispatcher;
}

namespace ui {

class EventLoopMainThread;

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The delegate is process-wide and not owned; it may be set before the application exists.
    static ApplicationDelegate* delegate();
    static void setDelegate(ApplicationDelegate* delegate);

    // Runs the event loop between the delegate's launch and termination hooks.
    int run();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    EventLoopMainThread* m_mainThread;
    foundation::MainThreadDispatcher* m_previousDispatcher;
};

} // namespace ui
