/*
 * Turns Qt events on a widget into classic events and offers them to HandleEvent. Each
 * WantEventTypes call with a target adds a Filter, which translates an event, checks it against
 * the kinds asked for and returns the handler's answer to Qt, where true stops the event.
 * RemoveEventHandler detaches the filters; one that is in the middle of a delivery is left to the
 * event loop to delete, because its code is still on the stack.
 */
#include "VORNv2/CarbonEventHandler.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

// Watches one target and turns its Qt events into the classic events the handler wants.
class CarbonEventHandler::Filter : public QObject {
public:
    Filter(CarbonEventHandler& handler, QWidget* target, std::vector<CarbonEvent::Type> types, QWidget* window)
        : m_handler(&handler)
        , m_target(target)
        , m_window(window ? window : target)
        , m_types(std::move(types))
    {
        target->installEventFilter(this);
    }
    ~Filter() override
    {
        if (m_target)
            m_target->removeEventFilter(this);
    }

    // Stops delivering; answers whether the filter is in the middle of a delivery (and must outlive it).
    bool Detach()
    {
        // Cleared first, so that the rest of a Qt event under way finds no handler.
        m_handler = nullptr;
        if (m_target)
            m_target->removeEventFilter(this);
        return m_delivering > 0;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_target || !m_handler)
            return false;
        // A count and not a flag, because a handler may cause another event on the same target
        // before it returns.
        ++m_delivering;
        const bool handled = Translate(event);
        --m_delivering;
        return handled;
    }

private:
    bool Translate(QEvent* event)
    {
        using E = CarbonEvent;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends this in place of the second press of a double click, so without it that press
        // would be lost.
        case QEvent::MouseButtonDblClick:
            return Mouse(event, { E::kClassMouse, E::kMouseDown }, { E::kClassControl, E::kControlClick });
        case QEvent::MouseMove:
            return Mouse(event, { E::kClassMouse, E::kMouseDragged }, {});
        case QEvent::MouseButtonRelease:
            return Mouse(event, { E::kClassMouse, E::kMouseUp }, { E::kClassControl, E::kControlHit });
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            E carbon { { E::kClassKeyboard, E::kRawKeyDown } };
            carbon.character = Character(*key);
            return Deliver(carbon);
        }
        case QEvent::WindowActivate:
            Deliver(E { { E::kClassWindow, E::kWindowActivated } });
            return false;
        // Painting, geometry and closing go on in any case; the handler only hears of them.
        case QEvent::Paint:
            Deliver(E { { E::kClassWindow, E::kWindowDrawContent } });
            return false;
        case QEvent::UpdateRequest:
            Deliver(E { { E::kClassWindow, E::kWindowUpdate } });
            return false;
        case QEvent::Resize:
            Deliver(E { { E::kClassWindow, E::kWindowResizeCompleted } });
            return false;
        case QEvent::Move:
            Deliver(E { { E::kClassWindow, E::kWindowDragCompleted } });
            return false;
        case QEvent::Close:
            Deliver(E { { E::kClassWindow, E::kWindowClose } });
            // One Qt close gives two classic events; a handler that removes itself on the first
            // does not get the second.
            Deliver(E { { E::kClassWindow, E::kWindowClosed } });
            return false;
        default:
            return false;
        }
    }

    bool Wanted(const CarbonEvent::Type& type) const
    {
        return std::find(m_types.begin(), m_types.end(), type) != m_types.end();
    }

    // The handler may remove itself while it handles an event; later events of the same Qt event then stop here.
    bool Deliver(const CarbonEvent& event) { return m_handler && Wanted(event.type) && m_handler->HandleEvent(event); }

    // A left-button event reaches the handler as the mouse class's kind, or else as the control class's.
    bool Mouse(QEvent* event, CarbonEvent::Type mouse, CarbonEvent::Type control)
    {
        const auto* press = static_cast<QMouseEvent*>(event);
        // A move names no button of its own, so the held ones count; a release names the left
        // button although it is no longer held.
        if (press->button() != Qt::LeftButton && !(press->buttons() & Qt::LeftButton))
            return false;
        // The mouse class wins when both are wanted, so one Qt event is delivered once.
        CarbonEvent carbon { Wanted(mouse) ? mouse : control };
        if (!Wanted(carbon.type))
            return false;
        // mapTo needs the window to be an ancestor of the target.
        const QPointF inWindow = m_window && m_window != m_target ? m_target->mapTo(m_window.data(), press->position())
                                                                  : press->position();
        carbon.x = static_cast<Float32>(inWindow.x());
        // A point 122 below the top of the content becomes 138 with the title bar's 16.
        carbon.y = static_cast<Float32>(inWindow.y()) + CarbonEvent::kTitleBarHeight;
        return Deliver(carbon);
    }

    static UInt8 Character(const QKeyEvent& key)
    {
        switch (key.key()) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        case Qt::Key_Return:
            return 13;
        case Qt::Key_Enter:
            return 3;
        case Qt::Key_Left:
            return 28;
        case Qt::Key_Right:
            return 29;
        case Qt::Key_Up:
            return 30;
        case Qt::Key_Down:
            return 31;
        case Qt::Key_Delete:
            return 127;
        default:
            break;
        }
        const QString text = key.text();
        // Text of several characters or outside ASCII gives 0, and the key is still delivered.
        return text.size() == 1 && text.at(0).unicode() < 0x80 ? static_cast<UInt8>(text.at(0).unicode()) : 0;
    }

    CarbonEventHandler* m_handler;
    int m_delivering = 0;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_window;
    std::vector<CarbonEvent::Type> m_types;
};

CarbonEventHandler::CarbonEventHandler() = default;

// Detaching here keeps a filter that outlives this object from calling into it.
CarbonEventHandler::~CarbonEventHandler() { RemoveEventHandler(); }

void CarbonEventHandler::WantEventTypes(QWidget* target, const std::vector<CarbonEvent::Type>& types, QWidget* window)
{
    if (target)
        m_filters.push_back(std::make_unique<Filter>(*this, target, types, window));
}

void CarbonEventHandler::RemoveEventHandler()
{
    for (std::unique_ptr<Filter>& filter : m_filters)
        if (filter->Detach())
            filter.release()->deleteLater();
    m_filters.clear();
}
