#pragma once
// The widget that puts a windowless View on screen: it paints the view's dirty region, turns
// Qt's mouse, key and wheel events into Events for it, shifts its pixels when it scrolls, and
// sizes the view with itself. Wheel events that arrive in one turn of the event loop reach the
// view as one event with their deltas summed.
#include <QElapsedTimer>
#include <QPointF>
#include <QWidget>

#include "Foundation/Ref.h"
#include "UI/Views/View.h"
#include "UI/Views/ViewHost.h"

namespace ui {

class ViewWidget : public QWidget, public ViewHost {
public:
    explicit ViewWidget(foundation::Ref<View> view, QWidget* parent = nullptr);
    ~ViewWidget() override;

    View* view() const { return m_view.get(); }

    QSize sizeHint() const override { return QSize(400, 200); }

    void viewNeedsDisplay(const Rect& rect) override;
    void viewScrollsImage(float dx, float dy) override;
    void viewDisplaysIfNeeded() override;
    void viewCursorRectsChanged() override;
    bool viewHasKeyFocus() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    foundation::Ref<Event> mouseEventFrom(QMouseEvent& qevent, Event::Type type, int clickCount) const;
    void deliverWheel();
    void updateCursor(QPointF position);

    foundation::Ref<View> m_view;
    bool m_leftButtonDown = false;
    int m_clickCount = 0;
    QPointF m_lastPressPosition;
    QElapsedTimer m_sinceLastPress;
    float m_pendingWheelDelta = 0.0f;
    bool m_wheelDeliveryPending = false;
    QPointF m_wheelPosition;
    std::uint32_t m_wheelModifiers = 0;
};

} // namespace ui
