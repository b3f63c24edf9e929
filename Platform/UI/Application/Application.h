#pragma once
// The application object of every program with windows: the Qt application with the desktop's
// look (one style, one pinned font family), the main-thread dispatcher on its event loop, the
// process's delegate, the modifier state of the event being handled, the main menu that every
// document window shows, and the way menu actions travel: to the key window's responder chain,
// then to the delegate when it is a responder.
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QList>

#include "UI/Application/ApplicationDelegate.h"

class QAction;
class QMenu;

namespace foundation {
class MainThreadDispatcher;
class Object;
} // namespace foundation

namespace ui {

class EventLoopMainThread;
class Responder;
class WindowController;

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The application object, or null.
    static Application* shared();

    // The delegate is process-wide and not owned; it may be set before the application exists.
    static ApplicationDelegate* delegate();
    static void setDelegate(ApplicationDelegate* delegate);

    // Opens the files named on the command line (else an untitled document when the delegate
    // wants one), tells the delegate the launch is done, runs the event loop until the program
    // quits and tells the delegate it terminates. A termination asked for before run() skips
    // straight to the delegate's termination.
    int run();
    // Asks every document whether it may close; when all may, the event loop ends.
    void terminate();
    bool isTerminating() const { return m_terminating; }
    // The files named on the command line, as the bytes given (Qt's own options taken out): a
    // name that is no text in the locale's encoding still names its file.
    const std::vector<std::string>& fileArguments() const { return m_fileArguments; }

    // Menus shown by every document window, in order; not owned.
    const QList<QMenu*>& mainMenu() const { return m_mainMenu; }
    void setMainMenu(QList<QMenu*> menus);
    // The menu's actions (submenus included) send their action, named by their object name,
    // through sendAction; opening the menu validates them.
    static void connectMenu(QMenu* menu);
    // Answers whether some responder performed it.
    bool sendAction(std::string_view action, foundation::Object* sender);
    // Enables the action when a responder performs it and lets that responder validate it.
    bool validateAction(QAction* action);

    // The controller of the active window, else of the window shown last.
    WindowController* keyWindowController() const;
    // Where actions start: the key window controller, or the delegate when it is a responder.
    Responder* firstResponder() const;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    EventLoopMainThread* m_mainThread;
    foundation::MainThreadDispatcher* m_previousDispatcher;
    QList<QMenu*> m_mainMenu;
    std::vector<std::string> m_fileArguments;
    bool m_terminating = false;
    bool m_running = false;
};

} // namespace ui
