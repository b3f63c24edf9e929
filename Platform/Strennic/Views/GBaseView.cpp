/*
 * Keeps a tree of views painted in one offscreen image and routes the host's events to them.
 * Changes reach the screen through Invalidate, which gathers dirty rectangles in unscaled root
 * coordinates; Paint redraws those and tells the window the scaled area. HandleEvent converts the
 * position, picks a view by tracking, overlay, focus or hit test, and paints before it returns.
 * The tracked, focused and overlay views are bare pointers, so ViewGone has to clear them when a
 * view goes away.
 */
#include "Strennic/Views/GBaseView.h"

#include "Strennic/Views/GWindow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {
const QColor kEmpty(0x1E, 0x21, 0x25);
const QColor kFocusRing(0x8C, 0xC8, 0xFF, 220);

QRect ToQRect(const GGeoRect<long>& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
} // namespace

GBaseView::GBaseView(const TInfo& info)
    : GView(nullptr, info)
{
}

GBaseView::~GBaseView()
{
    // Children are deleted while the root is still whole, so they can leave it cleanly.
    m_bOpen = false;
    // Relies on a child taking itself out of the list as it is deleted; otherwise the loop would
    // not end.
    while (!GetChildren().empty())
        delete GetChildren().back();
    // Cleared after the children are gone, so AsRoot still finds the root for them but no longer
    // once it is being torn down.
    m_bRoot = false;
}

GBaseView* GBaseView::Create(const TInfo& info)
{
    GBaseView* root = new GBaseView(info);
    if (!root)
        return nullptr;
    root->Invalidate(root->GetRootFrame());
    return root;
}

GBaseView* GBaseView::AsRoot(GView* view)
{
    // Only a GBaseView is made without a parent.
    auto* root = static_cast<GBaseView*>(view);
    return view && !view->GetParent() && root->m_bRoot ? root : nullptr;
}

void GBaseView::SetWindowPtr(GWindow* window)
{
    // Stored before the calls below, so a window that asks back finds itself attached. A null
    // window detaches and marks the view as closed.
    m_pWindow = window;
    m_bOpen = window != nullptr;
    Invalidate(GetRootFrame());
    if (m_pWindow) {
        m_pWindow->EditorAttached(this);
        m_pWindow->EditorGeometryChanged();
    }
}

long GBaseView::Close()
{
    m_bOpen = false;
    m_pTracking = nullptr;
    SetOverlay(nullptr);
    return 1;
}

void GBaseView::Update(bool, long, bool) { Paint(); }

const QImage& GBaseView::GetPicture()
{
    Paint();
    return m_picture;
}

void GBaseView::Invalidate(const GGeoRect<long>& rootArea)
{
    const GGeoRect<long> r = rootArea.Intersect(GetRootFrame());
    if (r.IsEmpty())
        return;
    // Overlapping areas become their bounding rectangle, so no view is painted twice for them.
    QRect area = ToQRect(r);
    // Joining two areas can make the result touch a third, so the search starts again after each
    // merge. Erasing also ends the use of the iterator. When the loop is done, no two entries of
    // m_dirty overlap.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = m_dirty.begin(); it != m_dirty.end(); ++it)
            if (it->intersects(area)) {
                area = area.united(*it);
                m_dirty.erase(it);
                merged = true;
                break;
            }
    }
    m_dirty.push_back(area);
}

void GBaseView::Scale(float factor, bool)
{
    // Factors that are not finite, lie outside 0.25 to 8 or change nothing are ignored. The
    // picture itself is unscaled, so a new factor needs no repainting here.
    if (!std::isfinite(factor) || factor < 0.25f || factor > 8.0f || factor == m_fScale)
        return;
    m_fScale = factor;
    if (m_pWindow)
        m_pWindow->EditorGeometryChanged();
}

void GBaseView::SetFocus(GView* view)
{
    if (view == m_pFocus)
        return;
    auto ring = [this](GView* v) {
        if (!v)
            return;
        // The ring is drawn 1.5 pixels outside the frame with a pen 1 wide, so a margin of 2
        // covers it when it appears or goes.
        const GGeoRect<long> f = v->GetRootFrame();
        Invalidate({ f.left - 2, f.top - 2, f.right + 2, f.bottom + 2 });
    };
    GView* old = m_pFocus;
    ring(old);
    // Changed before either view is told, so both callbacks already see the new focus.
    m_pFocus = view;
    ring(view);
    if (old)
        old->FocusChanged(false);
    if (view)
        view->FocusChanged(true);
}

void GBaseView::FocusNext(bool backwards)
{
    std::vector<GView*> order;
    // Collects views depth first, a parent before its children, and skips everything below an
    // invisible view.
    std::function<void(GView*)> collect = [&](GView* v) {
        for (GView* child : v->GetChildren()) {
            if (!child->IsVisible())
                continue;
            if (child->AcceptsFocus())
                order.push_back(child);
            collect(child);
        }
    };
    collect(this);
    if (order.empty())
        return;
    auto it = std::find(order.begin(), order.end(), m_pFocus);
    // With nothing focused, forwards starts at -1 and lands on 0, while backwards starts at 0 and
    // wraps to the last: for three views, (-1 % 3 + 3) % 3 = 2.
    long index = it == order.end() ? (backwards ? 0 : -1) : static_cast<long>(it - order.begin());
    const long n = static_cast<long>(order.size());
    index = ((index + (backwards ? -1 : 1)) % n + n) % n;
    SetFocus(order[static_cast<std::size_t>(index)]);
}

void GBaseView::SetOverlay(GView* view)
{
    // The old overlay's area is taken before the pointer changes, so what lay under it is painted
    // again.
    if (m_pOverlay)
        Invalidate(m_pOverlay->GetOverlayRect());
    m_pOverlay = view;
    if (m_pOverlay)
        Invalidate(m_pOverlay->GetOverlayRect());
}

void GBaseView::ViewGone(GView* view)
{
    if (m_pFocus == view)
        m_pFocus = nullptr;
    if (m_pTracking == view)
        m_pTracking = nullptr;
    // SetOverlay asks the view for its rectangle once more, so this has to run while the view can
    // still answer.
    if (m_pOverlay == view)
        SetOverlay(nullptr);
}

GView* GBaseView::TargetAt(const GGeoPoint<long>& point) { return FindChild(point, true, true); }

long GBaseView::HandleEvent(const GEventRecord& event)
{
    const GGeoRect<long>& frame = GetFrame();
    // Rounding down matters left of and above the frame: at scale 2 an offset of -1 gives -0.5 and
    // so -1, where a plain cast would give 0, a point inside.
    const GGeoPoint<long> point { static_cast<long>(std::floor((event.whereH - frame.left) / m_fScale)),
        static_cast<long>(std::floor((event.whereV - frame.top) / m_fScale)) };
    const long modifiers = event.modifiers;
    long result = 0;
    switch (event.what) {
    case GEventRecord::kMouseDown:
        if (m_pTracking) {
            // The host sends the mouse's moves during a drag as further downs.
            m_pTracking->MouseDrag(m_pTracking->ToLocal(point), modifiers);
            result = 1;
            break;
        }
        if (m_pOverlay) {
            // Set before the call, so that ViewGone can clear it if the overlay goes away while
            // handling the press.
            m_pTracking = m_pOverlay;
            m_pOverlay->MouseDown(m_pOverlay->ToLocal(point), modifiers);
            result = 1;
            break;
        }
        // Starts at the deepest view and climbs until one accepts the press. A disabled view ends
        // the climb, so its parent does not get the click.
        for (GView* target = TargetAt(point); target && target != this; target = target->GetParent()) {
            if (!target->IsEnabled())
                break;
            if (target->MouseDown(target->ToLocal(point), modifiers)) {
                m_pTracking = target;
                SetFocus(target->AcceptsFocus() ? target : nullptr);
                result = 1;
                break;
            }
        }
        if (!result)
            SetFocus(nullptr);
        break;
    case GEventRecord::kMouseUp:
        if (GView* target = m_pTracking) {
            // Cleared first, so the view may go away or start something new during MouseUp.
            m_pTracking = nullptr;
            target->MouseUp(target->ToLocal(point), modifiers);
            result = 1;
        }
        break;
    case GEventRecord::kKeyDown:
    case GEventRecord::kAutoKey: {
        const long character = static_cast<long>(event.message & 0xFF);
        if (character == GEventRecord::kTabChar && !(m_pFocus && m_pFocus->KeyDown(character, modifiers))) {
            FocusNext((modifiers & GEventRecord::kShiftKey) != 0);
            result = 1;
        } else if (m_pOverlay && m_pOverlay->KeyDown(character, modifiers)) {
            result = 1;
        } else if (m_pFocus && m_pFocus->IsShown() && m_pFocus->IsEnabled()) {
            result = m_pFocus->KeyDown(character, modifiers) ? 1 : 0;
        }
        break;
    }
    case GEventRecord::kMouseWheel: {
        // Read as a signed number, so a message of 0xFFFFFFFF is one step backwards, -1.
        const long steps = static_cast<std::int32_t>(event.message);
        for (GView* target = TargetAt(point); target && target != this; target = target->GetParent())
            if (target->IsEnabled() && target->Wheel(target->ToLocal(point), steps, modifiers)) {
                result = 1;
                break;
            }
        break;
    }
    case GEventRecord::kUpdate:
    case GEventRecord::kActivate:
        Invalidate(GetRootFrame());
        result = 1;
        break;
    default:
        break;
    }
    Paint();
    return result;
}

void GBaseView::PaintTree(QPainter& painter, GView* view, long originX, long originY, const QRect& dirty)
{
    if (!view->IsVisible())
        return;
    const GGeoRect<long>& f = view->GetFrame();
    // Frames are relative to the parent, so the origin adds up on the way down. A view outside the
    // dirty area is skipped with all its children, even if it does not clip them.
    const QRect area(originX + f.left, originY + f.top, f.Width(), f.Height());
    if (!dirty.intersects(area))
        return;
    painter.save();
    painter.translate(area.left(), area.top());
    if (view->IsClipping())
        painter.setClipRect(QRect(0, 0, area.width(), area.height()), Qt::IntersectClip);
    if (!view->IsEnabled())
        painter.setOpacity(painter.opacity() * 0.45);
    view->Draw(painter);
    painter.restore();
    // Children are painted in a state of their own, in root coordinates, so they inherit the
    // clipping but not the shift or the dimming of a disabled parent.
    painter.save();
    if (view->IsClipping())
        painter.setClipRect(area, Qt::IntersectClip);
    for (GView* child : view->GetChildren())
        PaintTree(painter, child, area.left(), area.top(), dirty);
    painter.restore();
}

void GBaseView::PaintArea(QPainter& painter, const QRect& area)
{
    painter.setClipRect(area);
    // Replaces the old pixels; otherwise translucent parts would grow denser with each paint.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, kEmpty);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!IsVisible())
        return;
    for (GView* child : GetChildren())
        PaintTree(painter, child, 0, 0, area);
    if (m_pFocus && m_pFocus->IsShown()) {
        const GGeoRect<long> f = m_pFocus->GetRootFrame();
        painter.setPen(QPen(kFocusRing, 1.0, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(f.left - 1.5, f.top - 1.5, f.Width() + 2.0, f.Height() + 2.0));
    }
    if (m_pOverlay)
        m_pOverlay->DrawOverlay(painter);
}

void GBaseView::Paint()
{
    if (m_dirty.empty())
        return;
    const GGeoRect<long> all = GetRootFrame();
    if (m_picture.width() != all.Width() || m_picture.height() != all.Height()) {
        m_picture = QImage(std::max(1l, all.Width()), std::max(1l, all.Height()), QImage::Format_ARGB32_Premultiplied);
        // A new image has undefined pixels, so the areas gathered so far give way to the whole
        // picture.
        m_dirty.assign(1, QRect(0, 0, m_picture.width(), m_picture.height()));
    }
    // What views ask to show anew while they are drawn waits for the next paint.
    const std::vector<QRect> areas = std::exchange(m_dirty, {});
    QRect bounds;
    {
        QPainter painter(&m_picture);
        for (const QRect& area : areas) {
            PaintArea(painter, area);
            bounds |= area;
        }
    }
    ++m_lPaintCount;
    if (m_pWindow) {
        const GGeoRect<long>& f = GetFrame();
        // Rounds outwards so no partly covered pixel is missed. QRect's right and bottom are
        // inclusive, hence the + 1: at scale 1.5, columns 5 to 8 become 7 to 14.
        m_pWindow->InvalidateEditor({ f.left + static_cast<long>(std::floor(bounds.left() * m_fScale)),
            f.top + static_cast<long>(std::floor(bounds.top() * m_fScale)),
            f.left + static_cast<long>(std::ceil((bounds.right() + 1) * m_fScale)),
            f.top + static_cast<long>(std::ceil((bounds.bottom() + 1) * m_fScale)) });
    }
}
