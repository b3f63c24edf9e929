#include "UI/Documents/WindowController.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenuBar>

#include "Foundation/UserDefaults.h"
#include "UI/Application/Application.h"
#include "UI/Documents/Document.h"

namespace ui {

namespace {

// Controllers with a window up, the one shown last at the end.
std::vector<WindowController*>& shownControllers()
{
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
        case QEvent::Move:
        case QEvent::Resize:
            m_controller.saveFrame();
            return false;
        case QEvent::WindowActivate:
            m_controller.windowDidBecomeKey();
            return false;
        case QEvent::WindowDeactivate:
            m_controller.windowDidResignKey();
            return false;
        default:
            break;
        }
        if (event->type() != QEvent::Close || m_controller.m_closing)
            return false;
        // The program is quitting and closes what is left: the window goes without asking anyone
        // (a refused close would keep the program running).
        if (Application* application = Application::shared(); application && application->isTerminating()) {
            m_controller.close();
            return true;
        }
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
    forget(this);
    shownControllers().push_back(this);
}

void WindowController::close()
{
    forget(this);
    if (!m_window)
        return;
    saveFrame();
    windowWillClose();
    m_closing = true;
    m_window->close();
    m_closing = false;
}

void WindowController::performClose()
{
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

namespace {

std::string frameKey(const std::string& name) { return "NSWindow Frame " + name; }

} // namespace

void WindowController::setFrameAutosaveName(const std::string& name)
{
    m_frameAutosaveName = name;
    if (name.empty() || !window())
        return;
    const std::string stored = foundation::UserDefaults::standardUserDefaults().stringForKey(frameKey(name));
    if (const std::optional<QRect> frame = frameFromString(stored)) {
        const QSize size = frame->size().expandedTo(m_window->minimumSize()).boundedTo(m_window->maximumSize());
        m_window->resize(size);
        m_window->move(frame->topLeft());
    }
    saveFrame();
}

void WindowController::saveFrame()
{
    if (m_frameAutosaveName.empty() || !m_window || m_window->isMaximized() || m_window->isFullScreen())
        return;
    // The place of the window's frame and the size of its contents: moving the frame back to
    // where it was puts the window where it was, where placing the contents there would put it
    // lower by the title bar at every start.
    const std::string frame = stringFromFrame(QRect(m_window->pos(), m_window->size()));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    if (!frame.empty() && defaults.stringForKey(frameKey(m_frameAutosaveName)) != frame)
        defaults.setString(frameKey(m_frameAutosaveName), frame);
}

std::string WindowController::stringFromFrame(const QRect& frame)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return {};
    std::ostringstream text;
    text << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
    return text.str();
}

std::optional<QRect> WindowController::frameFromString(const std::string& text)
{
    std::istringstream in(text);
    long long values[4];
    for (long long& value : values)
        if (!(in >> value))
            return std::nullopt;
    std::string rest;
    if (in >> rest)
        return std::nullopt;
    // Frames far beyond any screen are damaged values, not places to put a window.
    constexpr long long kLimit = 100000;
    for (long long value : values)
        if (value < -kLimit || value > kLimit)
            return std::nullopt;
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
        static_cast<int>(values[3]));
}

void WindowController::setDocumentEdited(bool edited)
{
    if (m_window)
        m_window->setWindowModified(edited);
}

void WindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!m_window)
        return;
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
