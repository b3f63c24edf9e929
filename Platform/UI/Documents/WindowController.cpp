/*
 * Creates a document window on demand, tracks the windows that are up, and routes close requests.
 * An event filter on the window catches a close event and hands it to performClose, which asks the
 * document; agreement leads to Document::close, and without a document the controller's own close
 * runs directly. That close raises m_closing so that the filter lets its event through. The list
 * of shown controllers, ordered by showWindow calls, serves both static lookups.
 */
#include "UI/Documents/WindowController.h"

#include <algorithm>
#include <vector>

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenuBar>

#include "Foundation/UserDefaults.h"
#include "UI/Application/Application.h"
#include "UI/Documents/Document.h"
#include "UI/Documents/WindowFrame.h"

namespace ui {

namespace {

// Controllers with a window up, the one shown last at the end.
std::vector<WindowController*>& shownControllers()
{
    // Unowned pointers, so a controller has to leave the list before it dies.
    static std::vector<WindowController*> controllers;
    return controllers;
}

void forget(WindowController* controller)
{
    auto& shown = shownControllers();
    shown.erase(std::remove(shown.begin(), shown.end(), controller), shown.end());
}

} // namespace

// Turns the window manager's close request into performClose, unless the controller closes it.
class WindowController::CloseInterceptor : public QObject {
public:
    explicit CloseInterceptor(WindowController& controller)
        : m_controller(controller)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::WindowActivate:
            m_controller.windowDidBecomeKey();
            return false;
        case QEvent::WindowDeactivate:
            m_controller.windowDidResignKey();
            return false;
        default:
            break;
        }
        // m_closing marks the close that the controller itself started; catching that one too
        // would ask the document again.
        if (event->type() != QEvent::Close || m_controller.m_closing)
            return false;
        // The program is quitting and closes what is left: the window goes without asking anyone
        // (a refused close would keep the program running).
        if (Application* application = Application::shared(); application && application->isTerminating()) {
            m_controller.close();
            return true;
        }
        // Returning true only keeps the event from the window; Qt would still hide it if the event
        // stayed accepted.
        event->ignore();
        m_controller.performClose();
        return true;
    }

private:
    WindowController& m_controller;
};

WindowController::WindowController() = default;

WindowController::~WindowController()
{
    // The filter refers back to this controller, so it comes off before the window is deleted. The
    // QPointer is null if the window is already gone.
    forget(this);
    if (m_window) {
        m_window->removeEventFilter(m_interceptor.get());
        delete m_window.data();
    }
}

QMainWindow* WindowController::window()
{
    if (!m_window) {
        m_window = loadWindow();
        m_interceptor = std::make_unique<CloseInterceptor>(*this);
        m_window->installEventFilter(m_interceptor.get());
        if (Application* application = Application::shared())
            for (QMenu* menu : application->mainMenu())
                m_window->menuBar()->addMenu(menu);
        // m_window is set by now, so an override of windowDidLoad may call window() without
        // loading a second one, and finds the title in place.
        synchronizeWindowTitleWithDocumentName();
        windowDidLoad();
    }
    return m_window;
}

QMainWindow* WindowController::loadWindow() { return new QMainWindow; }

void WindowController::setDocument(Document* document)
{
    m_document = document;
    setNextResponder(document);
    if (m_window)
        synchronizeWindowTitleWithDocumentName();
}

void WindowController::showWindow()
{
    QMainWindow* shown = window();
    shown->show();
    shown->raise();
    shown->activateWindow();
    // Removing first moves the controller to the end without a duplicate: with A and B up, showing
    // A again gives B, A.
    forget(this);
    shownControllers().push_back(this);
}

void WindowController::close()
{
    // Leaves the list even when no window was loaded, and before windowWillClose runs, so lookups
    // made there no longer find this controller.
    forget(this);
    if (!m_window)
        return;
    windowWillClose();
    m_closing = true;
    m_window->close();
    m_closing = false;
}

void WindowController::performClose()
{
    // Holds the controller for this call, since closing the document may release its owner's
    // reference. The callback holds the document itself until the answer comes.
    foundation::Ref<WindowController> keep(this);
    if (!m_document) {
        close();
        return;
    }
    foundation::Ref<Document> document(m_document);
    document->canCloseDocument([document](bool shouldClose) {
        if (shouldClose)
            document->close();
    });
}

void WindowController::setFrameAutosaveName(const std::string& name)
{
    m_frameAutosaveName = name;
    // Loads the window if need be, so a stored frame can be applied before the first show.
    if (QWidget* shown = window())
        WindowFrame::autosave(*shown, name);
}

std::string WindowController::stringFromFrame(const QRect& frame) { return WindowFrame::stringFromFrame(frame); }

std::optional<QRect> WindowController::frameFromString(const std::string& text)
{
    return WindowFrame::frameFromString(text);
}

void WindowController::setDocumentEdited(bool edited)
{
    // Nothing is remembered without a window; loading one reads the edited state from the
    // document.
    if (m_window)
        m_window->setWindowModified(edited);
}

void WindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!m_window)
        return;
    // Without a document the title hook still runs, with an empty name. By default "Notes" becomes
    // "Notes[*]".
    const std::string name = m_document ? m_document->displayName() : std::string();
    // "[*]" is where the edited mark goes.
    m_window->setWindowTitle(QString::fromStdString(windowTitleForDocumentDisplayName(name)) + QStringLiteral("[*]"));
    if (m_document)
        m_window->setWindowModified(m_document->isDocumentEdited());
}

WindowController* WindowController::controllerOfWindow(const QWidget* window)
{
    if (!window)
        return nullptr;
    // Finds only windows that are up: one loaded but not yet shown, or closed, gives null, as does
    // a child widget.
    for (WindowController* controller : shownControllers())
        if (controller->m_window == window)
            return controller;
    return nullptr;
}

WindowController* WindowController::lastShownController()
{
    auto& shown = shownControllers();
    return shown.empty() ? nullptr : shown.back();
}

bool WindowController::respondsToAction(std::string_view action) const { return action == "performClose:"; }

void WindowController::performAction(std::string_view action, foundation::Object*)
{
    if (action == "performClose:")
        performClose();
}

} // namespace ui
