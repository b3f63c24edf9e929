/*
 * Shows a View in a Qt widget. Paint, resize and input events become calls on the view, and the
 * view's requests come back through the ViewHost methods as updates, scrolls and cursor changes.
 * Modifier flags are stored in KeyboardState before an input event is dispatched, so handlers can
 * read them there. The view holds a plain pointer to the widget, which the destructor must clear
 * because others may still hold the view.
 */
#include "UI/Views/ViewWidget.h"

#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>

#include "UI/Drawing/PainterCanvas.h"
#include "UI/Events/KeyboardState.h"

namespace ui {

using foundation::Ref;

ViewWidget::ViewWidget(Ref<View> view, QWidget* parent)
    : QWidget(parent)
    , m_view(std::move(view))
{
    // Qt then does not erase the background, so the view has to paint every pixel of the region it
    // is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button are needed as well, to follow the cursor rectangles.
    setMouseTracking(true);
    if (m_view->acceptsFirstResponder())
        setFocusPolicy(Qt::StrongFocus);
    m_view->setHost(this);
    m_view->setFrameSize(Size { static_cast<float>(width()), static_cast<float>(height()) });
}

ViewWidget::~ViewWidget() { m_view->setHost(nullptr); }

void ViewWidget::viewNeedsDisplay(const Rect& rect) { update(toQRectF(rect).toAlignedRect()); }

void ViewWidget::viewScrollsImage(float dx, float dy)
{
    // QWidget::scroll also schedules a paint of the strip it uncovers.
    scroll(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
}

void ViewWidget::viewDisplaysIfNeeded()
{
    // repaint paints before it returns, where update would only queue the paint.
    if (isVisible() && m_view->needsDisplay())
        repaint(m_view->dirtyRegion());
}

void ViewWidget::viewCursorRectsChanged() { updateCursor(mapFromGlobal(QCursor::pos())); }

bool ViewWidget::viewHasKeyFocus() const { return hasFocus(); }

void ViewWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    PainterCanvas canvas(painter);
    m_view->displayRegion(canvas, event->region());
}

void ViewWidget::resizeEvent(QResizeEvent*)
{
    m_view->setFrameSize(Size { static_cast<float>(width()), static_cast<float>(height()) });
}

Ref<Event> ViewWidget::mouseEventFrom(QMouseEvent& qevent, Event::Type type, int clickCount) const
{
    const QPointF position = qevent.position();
    const std::uint32_t flags = Event::modifierFlags(qevent);
    KeyboardState::setCurrentEventModifierFlags(flags);
    return Event::mouseEvent(type, Point { static_cast<float>(position.x()), static_cast<float>(position.y()) }, flags,
        clickCount, static_cast<double>(qevent.timestamp()) / 1000.0);
}

void ViewWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    // A press near the last one in time and place counts on: three quick presses on one spot give
    // 1, 2, 3, and a late or distant one starts again at 1.
    const bool continues = m_sinceLastPress.isValid() && m_sinceLastPress.elapsed() <= interval
        && (event->position() - m_lastPressPosition).manhattanLength() <= distance;
    m_clickCount = continues ? m_clickCount + 1 : 1;
    m_sinceLastPress.start();
    m_lastPressPosition = event->position();
    m_leftButtonDown = true;
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    m_view->dispatchMouseEvent(mouseEventFrom(*event, Event::Type::LeftMouseDown, m_clickCount));
}

// Qt reports the second press of a double click here; it is a press like any other.
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A move is a drag only if this widget took the press; the drag carries that press's click
    // count.
    if (m_leftButtonDown && (event->buttons() & Qt::LeftButton))
        m_view->dispatchMouseEvent(mouseEventFrom(*event, Event::Type::LeftMouseDragged, m_clickCount));
    else
        updateCursor(event->position());
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_leftButtonDown) {
        event->ignore();
        return;
    }
    m_leftButtonDown = false;
    m_view->dispatchMouseEvent(mouseEventFrom(*event, Event::Type::LeftMouseUp, m_clickCount));
}

void ViewWidget::keyPressEvent(QKeyEvent* event)
{
    const std::uint32_t flags = Event::modifierFlags(*event);
    KeyboardState::setCurrentEventModifierFlags(flags);
    Ref<Event> key = Event::keyEvent(
        Event::characters(*event), flags, static_cast<double>(event->timestamp()) / 1000.0, event->isAutoRepeat());
    // An ignored key event goes on to the parent widget.
    if (!m_view->dispatchKeyDown(key))
        event->ignore();
}

void ViewWidget::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 units for a usual wheel notch, so 60 gives 0.5.
    const float notches = static_cast<float>(event->angleDelta().y()) / 120.0f;
    if (notches == 0.0f) {
        event->ignore();
        return;
    }
    // Wheel events that come before the queued delivery are added up: three of one notch reach the
    // view as one event of 3, with the position and modifiers of the last.
    m_pendingWheelDelta += notches;
    m_wheelPosition = event->position();
    m_wheelModifiers = Event::modifierFlags(*event);
    if (!m_wheelDeliveryPending) {
        m_wheelDeliveryPending = true;
        QMetaObject::invokeMethod(
            this, [this] { deliverWheel(); }, Qt::QueuedConnection);
    }
}

void ViewWidget::deliverWheel()
{
    // Cleared before the view is called, so that a wheel event arriving during its handler queues
    // a new delivery.
    m_wheelDeliveryPending = false;
    const float delta = std::exchange(m_pendingWheelDelta, 0.0f);
    KeyboardState::setCurrentEventModifierFlags(m_wheelModifiers);
    m_view->dispatchScrollWheel(Event::scrollWheelEvent(
        Point { static_cast<float>(m_wheelPosition.x()), static_cast<float>(m_wheelPosition.y()) }, delta,
        m_wheelModifiers));
}

void ViewWidget::updateCursor(QPointF position)
{
    const Qt::CursorShape shape
        = m_view->cursorAtPoint(Point { static_cast<float>(position.x()), static_cast<float>(position.y()) });
    // Unsetting the cursor, rather than setting an arrow, lets the parent widget's cursor apply.
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

} // namespace ui
