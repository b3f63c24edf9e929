/*
 * Collects what a view has to redraw and passes its requests to the host when there is one. Dirty
 * rectangles gather in m_dirtyRegion until displayRegion paints them. Mouse events go to the
 * handlers, or to the tracking session while one runs.
 */
#include "UI/Views/View.h"

#include <cmath>

#include "UI/Views/ViewHost.h"

namespace ui {

using foundation::Ref;

namespace {

// Rounds outwards so that partly covered pixels are repainted too: x from 1.2 to 3.5 becomes left
// 1, width 3.
QRect enclosingPixels(const Rect& rect)
{
    const int left = static_cast<int>(std::floor(rect.x));
    const int top = static_cast<int>(std::floor(rect.y));
    const int right = static_cast<int>(std::ceil(maxX(rect)));
    const int bottom = static_cast<int>(std::ceil(maxY(rect)));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

View::View() = default;

View::View(Size size)
    : m_size(size)
{
}

View::~View() { m_tracking.cancel(); }

void View::setFrameSize(Size size)
{
    const Size old = m_size;
    // Stored before the call, because the default override point marks bounds() dirty and that
    // must be the new size.
    m_size = size;
    resizeWithOldSuperviewSize(old);
}

void View::resizeWithOldSuperviewSize(Size) { setNeedsDisplay(); }

void View::setHost(ViewHost* host)
{
    m_host = host;
    // A view marked dirty before it had a host asks for that repaint now.
    if (m_host && needsDisplay())
        m_host->viewNeedsDisplay(fromQRectF(QRectF(m_dirtyRegion.boundingRect())));
}

void View::setNeedsDisplay(bool flag)
{
    // Clearing forgets the region only; a repaint already asked of the host is not withdrawn.
    if (!flag) {
        m_dirtyRegion = QRegion();
        return;
    }
    setNeedsDisplayInRect(bounds());
}

void View::setNeedsDisplayInRect(const Rect& rect)
{
    const Rect visible = intersectionRect(rect, bounds());
    if (isEmptyRect(visible))
        return;
    m_dirtyRegion += enclosingPixels(visible);
    if (m_host)
        m_host->viewNeedsDisplay(visible);
}

void View::displayIfNeeded()
{
    if (m_host)
        m_host->viewDisplaysIfNeeded();
    else
        m_dirtyRegion = QRegion();
}

void View::displayRegion(Canvas& canvas, const QRegion& region)
{
    // Taken off before drawing, so that what drawRect marks dirty again stays waiting for the next
    // paint.
    m_dirtyRegion -= region;
    for (const QRect& rect : region) {
        canvas.saveGraphicsState();
        const Rect area = fromQRectF(QRectF(rect));
        canvas.clipToRect(area);
        drawRect(canvas, area);
        canvas.restoreGraphicsState();
    }
}

void View::drawRect(Canvas&, const Rect&) { }

void View::scrollImage(float dx, float dy)
{
    m_imageShifts.push_back(Point { dx, dy });
    // The waiting region moves with the image and is cut to the bounds; the strip the shift
    // uncovers is not added here.
    m_dirtyRegion.translate(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
    m_dirtyRegion &= enclosingPixels(bounds());
    if (m_host)
        m_host->viewScrollsImage(dx, dy);
}

void View::invalidateCursorRects()
{
    m_cursorRectsValid = false;
    if (m_host)
        m_host->viewCursorRectsChanged();
}

void View::resetCursorRects() { }

void View::addCursorRect(const Rect& rect, Qt::CursorShape shape)
{
    m_cursorRects.push_back(CursorRect { rect, shape });
}

Qt::CursorShape View::cursorAtPoint(Point point)
{
    // Rebuilt on the first question after an invalidation. Where rectangles overlap, the one added
    // first wins.
    if (!m_cursorRectsValid) {
        m_cursorRects.clear();
        resetCursorRects();
        m_cursorRectsValid = true;
    }
    for (const CursorRect& cursorRect : m_cursorRects)
        if (pointInRect(point, cursorRect.rect))
            return cursorRect.shape;
    return Qt::ArrowCursor;
}

bool View::isFirstResponder() const { return m_host ? m_host->viewHasKeyFocus() : m_isFirstResponder; }

void View::dispatchMouseEvent(const Ref<Event>& event)
{
    if (!event)
        return;
    // A new press goes to mouseDown even while a session runs; other mouse events then go to the
    // session alone.
    if (m_tracking.isTracking() && event->type() != Event::Type::LeftMouseDown) {
        m_tracking.feed(event);
        return;
    }
    switch (event->type()) {
    case Event::Type::LeftMouseDown:
        mouseDown(event);
        break;
    case Event::Type::LeftMouseDragged:
        mouseDragged(event);
        break;
    case Event::Type::LeftMouseUp:
        mouseUp(event);
        break;
    default:
        break;
    }
}

void View::mouseDown(const Ref<Event>&) { }
void View::mouseDragged(const Ref<Event>&) { }
void View::mouseUp(const Ref<Event>&) { }
void View::scrollWheel(const Ref<Event>&) { }

void View::trackMouse(
    const Ref<Event>& first, double replayInterval, MouseTracking::Step step, MouseTracking::Finish finish)
{
    m_tracking.start(first, replayInterval, std::move(step), std::move(finish));
}

} // namespace ui
