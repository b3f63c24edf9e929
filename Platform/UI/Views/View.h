#pragma once
// A custom-drawn view that needs no window: it has a size, draws itself onto a Canvas, takes
// input events and keeps its own scroll position. A ViewWidget shows it on screen; without one
// it still records the region it would repaint and the pixel shifts it would make, so its
// rules can be tested headless. Coordinates: origin at the top left, y downwards.
#include <string>
#include <vector>

#include <QRegion>
#include <Qt>

#include "UI/Drawing/Canvas.h"
#include "UI/Events/Event.h"
#include "UI/Events/MouseTracking.h"
#include "UI/Events/Responder.h"

namespace ui {

class ViewHost;

class View : public Responder {
public:
    struct CursorRect {
        Rect rect;
        Qt::CursorShape shape;
    };

    View();
    explicit View(Size size);
    ~View() override;

    // The view's own coordinates: origin (0, 0).
    Rect bounds() const { return Rect { 0.0f, 0.0f, m_size.width, m_size.height }; }
    // The frame in the host; as the host shows the whole view it equals the bounds.
    Rect frame() const { return bounds(); }
    // What is on screen of the view.
    Rect visibleRect() const { return bounds(); }
    Size size() const { return m_size; }
    // Stores the size, then resizeWithOldSuperviewSize with the old one.
    void setFrameSize(Size size);
    virtual void resizeWithOldSuperviewSize(Size oldSize);

    // The host; not owned. ViewWidget sets itself.
    ViewHost* host() const { return m_host; }
    void setHost(ViewHost* host);

    // Redrawing.
    void setNeedsDisplay(bool flag = true);
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return !m_dirtyRegion.isEmpty(); }
    // What waits for repainting, in the view's pixels.
    const QRegion& dirtyRegion() const { return m_dirtyRegion; }
    // Paints the dirty region now when the view is shown; forgets it otherwise.
    void displayIfNeeded();
    // The host's paint handler: draws the region and forgets it.
    void displayRegion(Canvas& canvas, const QRegion& region);
    virtual void drawRect(Canvas& canvas, const Rect& rect);

    // Moves the drawn image by dx, dy pixels; what is still to be repainted moves with it.
    void scrollImage(float dx, float dy);
    // Every shift made so far, in order (for tests).
    const std::vector<Point>& imageShifts() const { return m_imageShifts; }

    // Cursor rectangles: rebuilt through resetCursorRects when invalidated.
    void invalidateCursorRects();
    virtual void resetCursorRects();
    void addCursorRect(const Rect& rect, Qt::CursorShape shape);
    Qt::CursorShape cursorAtPoint(Point point);

    // Pasteboard types the view accepts as a drag destination.
    void registerForDraggedTypes(std::vector<std::string> types) { m_draggedTypes = std::move(types); }
    const std::vector<std::string>& registeredDraggedTypes() const { return m_draggedTypes; }

    // Key focus: the host's, or without a host what makeFirstResponder set.
    bool isFirstResponder() const;
    void setFirstResponder(bool flag) { m_isFirstResponder = flag; }
    virtual bool acceptsFirstResponder() const { return false; }

    // Events as the host delivers them. While a tracking session runs, drags and the release
    // go to it instead of the handlers below.
    void dispatchMouseEvent(const foundation::Ref<Event>& event);
    void dispatchScrollWheel(const foundation::Ref<Event>& event) { scrollWheel(event); }
    bool dispatchKeyDown(const foundation::Ref<Event>& event) { return keyDown(*event); }

    virtual void mouseDown(const foundation::Ref<Event>& event);
    virtual void mouseDragged(const foundation::Ref<Event>& event);
    virtual void mouseUp(const foundation::Ref<Event>& event);
    virtual void scrollWheel(const foundation::Ref<Event>& event);

    // Follows a drag that starts with the press first (see MouseTracking).
    void trackMouse(const foundation::Ref<Event>& first, double replayInterval, MouseTracking::Step step,
        MouseTracking::Finish finish);
    bool isTrackingMouse() const { return m_tracking.isTracking(); }

private:
    Size m_size;
    ViewHost* m_host = nullptr;
    QRegion m_dirtyRegion;
    std::vector<Point> m_imageShifts;
    bool m_cursorRectsValid = false;
    std::vector<CursorRect> m_cursorRects;
    std::vector<std::string> m_draggedTypes;
    bool m_isFirstResponder = false;
    MouseTracking m_tracking;
};

} // namespace ui
