#include "UI/Documents/WindowFrame.h"

#include <algorithm>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "Foundation/UserDefaults.h"

namespace ui {

namespace {

std::string frameKey(const std::string& name) { return "NSWindow Frame " + name; }

const char* const kKeeperName = "ui-window-frame-keeper";

QScreen* screenFor(const QRect& frame)
{
    if (QScreen* screen = QGuiApplication::screenAt(frame.center()))
        return screen;
    if (QScreen* screen = QGuiApplication::screenAt(frame.topLeft()))
        return screen;
    return QGuiApplication::primaryScreen();
}

bool resizable(const QWidget& window) { return window.minimumSize() != window.maximumSize(); }

// The frame, decoration included, of contents of that size placed at that frame origin, with the
// decoration the window has now (none before the desktop framed it).
QRect outerFrame(const QWidget& window, QPoint origin, QSize contents)
{
    const QSize decoration = window.frameGeometry().size() - window.geometry().size();
    return QRect(origin, contents + decoration);
}

// The frame moved (and its contents shrunk, where the window allows) into the area; answers the
// frame's origin and the size of the contents.
QRect fitted(const QWidget& window, QRect frame, QSize contents, const QRect& area)
{
    const QSize decoration = frame.size() - contents;
    if (resizable(window)) {
        const QSize room = (area.size() - decoration).expandedTo(window.minimumSize());
        contents = contents.boundedTo(room);
        frame.setSize(contents + decoration);
    }
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return QRect(QPoint(x, y), contents);
}

// Keeps one window's frame: fits it on its screen once the desktop has framed it, and stores it
// under its name from then on.
class FrameKeeper final : public QObject {
public:
    explicit FrameKeeper(QWidget& window)
        : QObject(&window)
        , m_window(window)
    {
        setObjectName(QLatin1String(kKeeperName));
        window.installEventFilter(this);
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this, [this] { checkFramed(); });
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { store(); });
        if (window.isVisible())
            shown();
    }

    std::string name;

    void store()
    {
        if (name.empty() || !m_framed || !m_window.isVisible() || m_window.isMaximized() || m_window.isFullScreen()
            || m_window.isMinimized())
            return;
        const std::string frame = WindowFrame::stringFromFrame(WindowFrame::of(m_window));
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
        if (!frame.empty() && defaults.stringForKey(frameKey(name)) != frame)
            defaults.setString(frameKey(name), frame);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            shown();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_framed)
                store();
            else
                checkFramed();
            break;
        case QEvent::Close:
            store();
            break;
        case QEvent::Hide:
            store();
            m_poll.stop();
            m_framed = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    void shown()
    {
        if (m_framed)
            return;
        m_shownFor.start();
        // Off the screen nothing frames windows, and nothing is worth waiting for.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            m_framed = true;
            return;
        }
        m_poll.start();
    }

    // The desktop has framed the window once it shows the window with its decoration; where no
    // desktop frames windows, a while after it is shown. Until it shows the window, its place is not
    // to be trusted: while the window manager takes a new window into its frame, the window is seen for
    // a moment at the screen's corner, and fitting or keeping that place would put it there for good.
    void checkFramed()
    {
        if (m_framed || !m_window.isVisible() || !m_shownFor.isValid())
            return;
        const QWindow* handle = m_window.windowHandle();
        if (!handle || !handle->isExposed())
            return;
        if (m_window.frameGeometry() == m_window.geometry() && m_shownFor.elapsed() < 1500)
            return;
        m_poll.stop();
        m_framed = true;
        WindowFrame::fitOnScreen(m_window);
        store();
    }

    QWidget& m_window;
    QTimer m_poll;
    QElapsedTimer m_shownFor;
    bool m_framed = false;
};

FrameKeeper& keeperOf(QWidget& window)
{
    if (auto* keeper = window.findChild<FrameKeeper*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        return *keeper;
    return *new FrameKeeper(window);
}

} // namespace

QRect WindowFrame::of(const QWidget& window) { return QRect(window.pos(), window.size()); }

void WindowFrame::restore(QWidget& window, const QRect& frame)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    QSize contents = window.size();
    if (resizable(window))
        contents = frame.size().expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    const QRect outer = outerFrame(window, frame.topLeft(), contents);
    const QScreen* screen = screenFor(outer);
    const QRect place = screen ? fitted(window, outer, contents, screen->availableGeometry()) : frame;
    window.resize(place.size());
    window.move(place.topLeft());
    // Fitted again with its whole decoration once the desktop has framed it.
    keeperOf(window);
}

bool WindowFrame::fitOnScreen(QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QScreen* screen = window.screen() ? window.screen() : screenFor(frame);
    if (!screen)
        return false;
    const QRect area = screen->availableGeometry();
    if (area.contains(frame))
        return false;
    const QRect place = fitted(window, frame, window.size(), area);
    if (place.size() != window.size())
        window.resize(place.size());
    if (place.topLeft() != window.pos())
        window.move(place.topLeft());
    return true;
}

bool WindowFrame::autosave(QWidget& window, const std::string& name)
{
    FrameKeeper& keeper = keeperOf(window);
    keeper.name = name;
    if (name.empty())
        return false;
    const std::optional<QRect> frame = stored(name);
    if (frame)
        restore(window, *frame);
    return frame.has_value();
}

std::string WindowFrame::autosaveName(const QWidget& window)
{
    const auto* keeper = window.findChild<FrameKeeper*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly);
    return keeper ? keeper->name : std::string();
}

std::optional<QRect> WindowFrame::stored(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    return frameFromString(foundation::UserDefaults::standardUserDefaults().stringForKey(frameKey(name)));
}

std::string WindowFrame::stringFromFrame(const QRect& frame)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return {};
    std::ostringstream text;
    text << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
    return text.str();
}

std::optional<QRect> WindowFrame::frameFromString(const std::string& text)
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

} // namespace ui
