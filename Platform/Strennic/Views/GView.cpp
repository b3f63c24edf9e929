/*
 * Builds and tears down the view tree, converts between parent and root coordinates, and reports
 * changed areas to the root. A view enters its parent's child list when constructed and leaves it
 * when destroyed, so deleting the top of a tree deletes the rest. Changes to frame, visibility,
 * enabling or images go through Redraw, which climbs to the root and hands it an area in root
 * coordinates. Painting happens later, at the root.
 */
#include "Strennic/Views/GView.h"

#include "Strennic/Images/GImage.h"
#include "Strennic/Views/GBaseView.h"

#include <algorithm>
#include <cstdlib>

void CREATE_INFO(GView::TInfo& info, long id, long x, long y, long width, long height, bool visible, bool tracking,
    bool clipping, bool enabled, bool focusable, bool transparent)
{
    info = GView::TInfo { id, x, y, width, height, visible, tracking, clipping, enabled, focusable, transparent };
}

// Because this is noexcept, a null from malloc makes the new expression yield null without running
// the constructor.
void* GView::operator new(std::size_t size) noexcept { return std::malloc(size); }

void GView::operator delete(void* memory) noexcept { std::free(memory); }

// A negative size becomes an empty frame: x 10 with width -5 gives left 10 and right 10.
GView::GView(GView* parent, const TInfo& info)
    : m_lID(info.id)
    , m_pParent(parent)
    , m_frame { info.x, info.y, info.x + std::max(0l, info.width), info.y + std::max(0l, info.height) }
    , m_bVisible(info.visible)
    , m_bTracking(info.tracking)
    , m_bClipping(info.clipping)
    , m_bEnabled(info.enabled)
{
    if (m_pParent) {
        m_pParent->m_children.push_back(this);
        Redraw();
    }
}

GView::~GView()
{
    // Children go first, newest first, while this view can still tell the root about them.
    while (!m_children.empty())
        delete m_children.back();
    if (m_pParent) {
        Redraw();
        // The root keeps plain pointers to its focus, tracking and overlay views, so it is told
        // before this one disappears.
        if (GBaseView* root = GetRoot())
            root->ViewGone(this);
        // This removal is also what ends the loop in the parent's destructor, which runs until its
        // list is empty.
        m_pParent->RemoveChild(this);
    }
}

void GView::RemoveChild(GView* child) { std::erase(m_children, child); }

// Climbs to the view without a parent; the answer is null when that view is not a root, so callers
// check it.
GBaseView* GView::GetRoot()
{
    GView* view = this;
    while (view->m_pParent)
        view = view->m_pParent;
    return GBaseView::AsRoot(view);
}

void GView::SetFrame(const GGeoRect<long>& frame)
{
    // The first call reports the area being left, the second the area now covered. An explicitly
    // set click area does not move along.
    Redraw();
    m_frame = frame.Normalized();
    Redraw();
}

GGeoRect<long> GView::GetRootFrame() const
{
    if (!m_pParent)
        return { 0, 0, m_frame.Width(), m_frame.Height() };
    GGeoRect<long> r = m_frame;
    // Stops before the topmost view, whose own position does not count in root coordinates. A view
    // at 5,5 in a parent at 10,20 directly under the root gets left 15 and top 25.
    for (const GView* v = m_pParent; v->m_pParent; v = v->m_pParent)
        r = r.Offset(v->m_frame.left, v->m_frame.top);
    return r;
}

GGeoPoint<long> GView::ToLocal(const GGeoPoint<long>& rootPoint) const
{
    const GGeoRect<long> r = GetRootFrame();
    return { rootPoint.x - r.left, rootPoint.y - r.top };
}

void GView::SetClickRect(const GGeoRect<long>& rect)
{
    m_clickRect = rect.Normalized();
    m_bClickRect = true;
}

// Searches depth first in creation order, so the first of several equal ids wins. This view itself
// is not tested, and found is left untouched on a miss.
long GView::FindChild(long id, GView** found) const
{
    for (GView* child : m_children) {
        if (child->m_lID == id) {
            if (found)
                *found = child;
            return 1;
        }
        if (child->FindChild(id, found))
            return 1;
    }
    return 0;
}

GView* GView::FindChild(const GGeoPoint<long>& rootPoint, bool visibleOnly, bool trackingOnly)
{
    // Point in this view's coordinates; children are searched front to back (last added on top).
    const GGeoPoint<long> local = m_pParent ? ToLocal(rootPoint) : rootPoint;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        GView* child = *it;
        if (visibleOnly && !child->m_bVisible)
            continue;
        // A click area may differ from the frame. A point in either one lets the search go down
        // into the child, but only the click area lets the child itself be the answer.
        const bool inside = child->GetClickRect().Contains(local.x, local.y);
        const bool insideFrame = child->m_frame.Contains(local.x, local.y);
        if (!inside && !insideFrame)
            continue;
        if (GView* deeper = child->FindChild(rootPoint, visibleOnly, trackingOnly))
            return deeper;
        // A child that fails the tracking test does not block the point: the search goes on with
        // the siblings beneath it.
        if (inside && (!trackingOnly || (child->m_bTracking && child->m_bEnabled)))
            return child;
    }
    return nullptr;
}

void GView::Show()
{
    if (m_bVisible)
        return;
    m_bVisible = true;
    Redraw();
}

void GView::Hide()
{
    if (!m_bVisible)
        return;
    Redraw();
    m_bVisible = false;
}

bool GView::IsShown() const
{
    for (const GView* v = this; v; v = v->m_pParent)
        if (!v->m_bVisible)
            return false;
    return true;
}

void GView::SetEnabled(bool enabled)
{
    if (m_bEnabled == enabled)
        return;
    m_bEnabled = enabled;
    Redraw();
}

void GView::Redraw(long, long)
{
    if (!m_pParent)
        return;
    // The click area is moved from parent to root coordinates by the frame's own shift: with frame
    // left 5 and root left 15, a click left of 3 becomes 13. Uniting both repaints whatever is
    // shown in either.
    if (GBaseView* root = GetRoot())
        root->Invalidate(GetRootFrame().Unite(
            GetClickRect().Offset(GetRootFrame().left - m_frame.left, GetRootFrame().top - m_frame.top)));
}

void GView::SetImage(long state, const char* name, long number, long) { SetImage(state, GImage::Create(name), number); }

void GView::SetImage(long state, GImage* image, long number)
{
    // Each state has at most one slot, so setting it again replaces image and number. A null image
    // keeps its slot.
    auto it = std::find_if(m_images.begin(), m_images.end(), [state](const ImageSlot& s) { return s.state == state; });
    if (it != m_images.end()) {
        it->image = image;
        it->number = number;
    } else {
        m_images.push_back({ state, image, number });
    }
    Redraw();
}

GImage* GView::GetImage(long state) const
{
    for (const ImageSlot& s : m_images)
        if (s.state == state)
            return s.image.Get();
    return nullptr;
}

long GView::GetImageNumber(long state) const
{
    // An unknown state answers 0, the same as a slot stored with number 0.
    for (const ImageSlot& s : m_images)
        if (s.state == state)
            return s.number;
    return 0;
}

void GView::Scale(float, bool) { }

bool GView::HasFocus() const
{
    GBaseView* root = const_cast<GView*>(this)->GetRoot();
    return root && root->GetFocus() == this;
}
