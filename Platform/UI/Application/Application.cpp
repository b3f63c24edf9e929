/*
 * Carries the program from launch to termination and routes menu actions to whoever can perform
 * them. run() opens the named files, enters the event loop and then announces termination. A
 * triggered menu action travels through sendAction to the first responder and then to the
 * delegate; validateAction asks the same two when a menu opens. Two flags tie run() and
 * terminate() together: m_running tells whether there is an event loop to quit, m_terminating
 * whether run() should still start one. Failures in opening, in actions and in event handling end
 * at ActionBoundary.
 */
#include "UI/Application/Application.h"

#include <optional>

#include <QAction>
#include <QInputEvent>
#include <QMenu>
#include <QStyleFactory>

#include "Foundation/ApplicationActivity.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Application/EventLoopMainThread.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Documents/WindowController.h"
#include "UI/Drawing/Fonts.h"
#include "UI/Events/Event.h"
#include "UI/Events/KeyboardState.h"
#include "UI/Events/MenuItem.h"
#include "UI/Events/MenuItemSender.h"
#include "UI/Events/Responder.h"

namespace ui {

namespace {

ApplicationDelegate* g_delegate = nullptr;

// notify() casts the event to QInputEvent on the strength of this answer, so a type may be added
// here only if its event class derives from QInputEvent.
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

// Runs at each opening of the menu and reads the actions anew. Separators, submenu entries and
// actions without an object name are left as they are, since they have no action to look up.
void validateMenu(QMenu* menu)
{
    Application* application = Application::shared();
    if (!application)
        return;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !action->menu() && !action->objectName().isEmpty())
            application->validateAction(action);
}

} // namespace

// The dispatcher is made after the QApplication base and before install() takes it; that order
// follows the declaration order of the members, so m_mainThread must stay declared ahead of
// m_previousDispatcher.
Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
    , m_mainThread(new EventLoopMainThread)
    , m_previousDispatcher(foundation::MainThread::install(m_mainThread))
{
    // Qt has taken its own options out of argv by now; the rest are kept as bytes, never through
    // QString, which would turn a name that is not in the locale's encoding into another.
    for (int i = 1; i < argc; ++i)
        m_fileArguments.emplace_back(argv[i]);
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setFont(Fonts::systemFont(13.0f));
    // The program becomes active when one of its windows takes the keyboard, and stops being
    // active when none has it any more.
    connect(this, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
        // Every state other than active lands in the else branch, hidden and suspended included.
        if (state == Qt::ApplicationActive) {
            center.post(foundation::ApplicationWillBecomeActiveNotification);
            center.post(foundation::ApplicationDidBecomeActiveNotification);
        } else {
            center.post(foundation::ApplicationWillResignActiveNotification);
        }
    });
}

Application::~Application()
{
    // The earlier dispatcher goes back in place before ours is deleted, so that the installed
    // pointer does not outlive its object.
    foundation::MainThread::install(m_previousDispatcher);
    delete m_mainThread;
}

// Null both when no application object exists and when the existing one is a plain Qt application
// of another class.
Application* Application::shared() { return dynamic_cast<Application*>(QCoreApplication::instance()); }

ApplicationDelegate* Application::delegate() { return g_delegate; }

void Application::setDelegate(ApplicationDelegate* delegate) { g_delegate = delegate; }

int Application::run()
{
    int result = 0;
    // A terminate() that came before run() has set the flag, and then neither files nor the launch
    // hook are handled.
    if (!m_terminating) {
        bool opened = false;
        // Files named at launch open before the event loop's net is there: each is an action of its own.
        for (const std::string& path : m_fileArguments) {
            std::optional<ActionBoundary::Failure> failure = ActionBoundary::attempt("Open", [&] {
                ActionSubject subject(path);
                // The delegate has the first say and the document controller takes what it
                // declines. One success is enough to suppress the untitled document: if the first
                // file opens and the second does not, the second pass computes false || true and
                // opened stays true.
                if (g_delegate && g_delegate->applicationOpenFile(path))
                    opened = true;
                else
                    opened = DocumentController::shared().openDocumentWithContentsOfFile(path, true) || opened;
            });
            if (failure)
                ActionBoundary::reportModally(*failure);
        }
        if (!opened && g_delegate && g_delegate->applicationShouldOpenUntitledFile())
            DocumentController::shared().openUntitledDocumentOfType(DocumentController::shared().defaultType(), true);
        if (g_delegate)
            g_delegate->applicationDidFinishLaunching();
    }
    // Tested again because opening a file or the launch hook may have called terminate(), which at
    // this stage only sets the flag.
    if (!m_terminating) {
        m_running = true;
        result = exec();
        m_running = false;
    }
    // The loop can also end by a plain quit() that never went through terminate(), so the flag is
    // set here for whoever reads isTerminating() during the notification and the delegate's hook.
    m_terminating = true;
    foundation::NotificationCenter::defaultCenter().post(foundation::ApplicationWillTerminateNotification, this);
    if (g_delegate)
        g_delegate->applicationWillTerminate();
    return result;
}

void Application::terminate()
{
    // Before exec() there is no loop for quit() to end, so the request is remembered for run() to
    // find.
    if (!m_running) {
        m_terminating = true;
        return;
    }
    // The flag changes only after all documents have agreed; one refusal leaves the program
    // running and isTerminating() false.
    DocumentController::shared().closeAllDocuments([this](bool allClosed) {
        if (!allClosed)
            return;
        m_terminating = true;
        quit();
    });
}

void Application::setMainMenu(QList<QMenu*> menus) { m_mainMenu = std::move(menus); }

// Call it once per menu, after its actions are in place: a second call would connect every action
// twice and send it twice, and an action added later is validated but not sent.
void Application::connectMenu(QMenu* menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { validateMenu(menu); });
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu()) {
            connectMenu(submenu);
            continue;
        }
        if (action->isSeparator() || action->objectName().isEmpty())
            continue;
        // The object name is read when the action fires, so a later renaming takes effect. The
        // name and the sender are temporaries that last until sendAction returns; a responder must
        // not keep the string_view.
        QObject::connect(action, &QAction::triggered, action, [action] {
            if (Application* application = Application::shared())
                application->sendAction(action->objectName().toStdString(),
                    foundation::make<MenuItemSender>(MenuItem::fromAction(*action)).get());
        });
    }
}

// ApplicationDelegate does not derive from Responder, so the cast finds a delegate class that
// inherits both and gives null for any other, or when no delegate is set.
Responder* Application::firstResponder() const
{
    if (WindowController* controller = keyWindowController())
        return controller;
    return dynamic_cast<Responder*>(g_delegate);
}

bool Application::sendAction(std::string_view action, foundation::Object* sender)
{
    WindowController* key = keyWindowController();
    QWidget* window = key && key->isWindowLoaded() ? key->window() : nullptr;
    // Set only after a responder has accepted, so an action that fails by throwing is answered
    // with false.
    bool performed = false;
    // A menu item or key equivalent is a user's action: a failure is shown, never passed on.
    ActionBoundary::perform(action, window, [&] {
        if (Responder* first = firstResponder(); first && first->tryToPerform(action, sender)) {
            performed = true;
            return;
        }
        // A window chain that ends before the delegate.
        auto* delegate = dynamic_cast<Responder*>(g_delegate);
        // Without a key window the first responder is the delegate itself; the comparison keeps it
        // from being asked twice for one action.
        performed = delegate && delegate != firstResponder() && delegate->tryToPerform(action, sender);
    });
    return performed;
}

bool Application::validateAction(QAction* action)
{
    const MenuItem item = MenuItem::fromAction(*action);
    Responder* target = nullptr;
    if (Responder* first = firstResponder())
        target = first->targetForAction(item.action());
    // The delegate is consulted only when the first responder's chain offered no target.
    if (auto* delegate = dynamic_cast<Responder*>(g_delegate); !target && delegate)
        target = delegate->targetForAction(item.action());
    // No target means a disabled item. An empty title from the target keeps the text the action
    // already has.
    const bool enabled = target && target->validateMenuItem(item);
    action->setEnabled(enabled);
    if (target)
        if (std::string title = target->titleForMenuItem(item); !title.empty())
            action->setText(QString::fromStdString(title));
    return enabled;
}

// Falls back to the last shown controller when the active window has none of its own. Callers test
// the result for null.
WindowController* Application::keyWindowController() const
{
    if (WindowController* active = WindowController::controllerOfWindow(activeWindow()))
        return active;
    return WindowController::lastShownController();
}

// The modifier flags are stored before delivery so that handlers see those of the event they
// handle; events of other types leave the last stored flags standing. An exception in a nested
// delivery is caught by the innermost notify() and does not unwind the outer handler.
bool Application::notify(QObject* receiver, QEvent* event)
{
    if (event && isInputEvent(event->type()))
        KeyboardState::setCurrentEventModifierFlags(Event::modifierFlags(*static_cast<QInputEvent*>(event)));
    // The last net under every event the program handles: nothing may unwind through Qt's event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        QWidget* window = activeWindow();
        if (!window)
            if (WindowController* key = keyWindowController(); key && key->isWindowLoaded())
                window = key->window();
        ActionBoundary::reportCurrentException("An event", window);
        // Reports the event as handled, although its handler was cut short.
        return true;
    }
}

} // namespace ui
