/*
 * Places one or two handles on arcs and turns mouse travel into positions. Drawing and hit testing
 * go from Fraction through Sweep and HandleAngle to HandlePoint. Dragging ignores the angles:
 * MouseDown stores the point and fraction, and MouseDrag adds the travel since then. MouseDown and
 * MouseUp bracket the drag with a gesture, and a drag handle of -1 means none is open.
 */
#include "Strennic/Controls/GSliderRadial.h"

#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GMessage.h"
#include "Strennic/Drawing/GStrokeCache.h"
#include "Strennic/Images/GImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
}

GSliderRadial::GSliderRadial(GView* parent, const TInfo& info, long handles)
    : GControl(parent, info)
{
    const float w = static_cast<float>(info.width);
    const float h = static_cast<float>(info.height);
    // From 250 down to -70 degrees clockwise is a sweep of 320, leaving a gap of 40 centred at the
    // bottom.
    const Handle_ standard { { w / 2, h / 2 }, std::min(w, h) / 3, 250.0f, -70.0f, 0, { 0.0f, 0.0f } };
    m_handles.assign(static_cast<std::size_t>(std::clamp(handles, 1l, 2l)), standard);
}

void GSliderRadial::SetGeometrie(
    const GGeoPoint<float>& centre, float radius, float startAngle, float endAngle, long direction, long handle)
{
    if (handle < 0 || handle >= GetHandleCount())
        return;
    Handle_& h = m_handles[static_cast<std::size_t>(handle)];
    h.centre = centre;
    h.radius = radius;
    h.start = startAngle;
    h.end = endAngle;
    h.direction = direction;
    Redraw();
}

void GSliderRadial::SetHotSpot(const GGeoPoint<float>& hotSpot, long handle)
{
    if (handle < 0 || handle >= GetHandleCount())
        return;
    m_handles[static_cast<std::size_t>(handle)].hot = hotSpot;
    Redraw();
}

float GSliderRadial::Sweep(long handle) const
{
    const Handle_& h = Handle(handle);
    float sweep = h.direction == 0 ? h.start - h.end : h.end - h.start;
    // Brings the sweep above 0 and up to 360. Clockwise from 30 to 60 starts as -30 and becomes
    // 330; equal angles start as 0 and become a full turn.
    while (sweep <= 0.0f)
        sweep += 360.0f;
    while (sweep > 360.0f)
        sweep -= 360.0f;
    return sweep;
}

float GSliderRadial::HandleAngle(long handle) const
{
    const Handle_& h = Handle(handle);
    const float travelled = Sweep(handle) * Fraction(handle);
    // At half of the standard sweep this is 250 - 160 = 90, straight up.
    return h.direction == 0 ? h.start - travelled : h.start + travelled;
}

GGeoPoint<float> GSliderRadial::HandlePoint(long handle) const
{
    const Handle_& h = Handle(handle);
    const float a = HandleAngle(handle) * kDegrees;
    // Screen y grows downwards, so the sine is subtracted to put 90 degrees above the centre.
    return { h.centre.x + h.radius * std::cos(a), h.centre.y - h.radius * std::sin(a) };
}

long GSliderRadial::ElementAt(const GGeoPoint<long>& point) const
{
    long best = 0;
    float bestDistance = 1e30f;
    for (long k = 0; k < GetHandleCount(); ++k) {
        const GGeoPoint<float> p = HandlePoint(k);
        const float d = std::hypot(p.x - static_cast<float>(point.x), p.y - static_cast<float>(point.y));
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

void GSliderRadial::Draw(QPainter& painter)
{
    if (GImage* knob = GetImage(2))
        knob->Draw(painter, 0.0f, 0.0f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (long k = 0; k < GetHandleCount(); ++k) {
        const Handle_& h = Handle(k);
        if (HasTint()) {
            // The arc from the lowest position to the handle, in the control's tint.
            QColor tint = GetTint().ToQColor();
            tint.setAlpha(220);
            const float r = h.radius + 6.0f;
            const QRectF box(h.centre.x - r, h.centre.y - r, 2 * r, 2 * r);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise positive, so 160
            // degrees of clockwise travel gives -2560.
            const float span = (HandleAngle(k) - h.start) * 16.0f;
            GStrokeCache::DrawArc(painter, QPen(tint, 3.0, Qt::SolidLine, Qt::RoundCap), box,
                static_cast<int>(std::lround(h.start * 16.0f)), static_cast<int>(std::lround(span)));
        }
        GImage* image = GetImage(k == 0 ? 0 : 1);
        // Slot 0 also serves a second handle without a picture; with neither image, a line from
        // the centre marks the angle.
        if (!image)
            image = GetImage(0);
        const GGeoPoint<float> p = HandlePoint(k);
        if (image) {
            image->Draw(painter, std::round(p.x - h.hot.x), std::round(p.y - h.hot.y));
        } else {
            painter.setPen(QPen(QColor(0xE8, 0xEA, 0xEE), 2.0));
            painter.drawLine(QPointF(h.centre.x, h.centre.y), QPointF(p.x, p.y));
        }
    }
    painter.restore();
}

bool GSliderRadial::MouseDown(const GGeoPoint<long>& point, long modifiers)
{
    const long k = ElementAt(point);
    m_lFocusHandle = k;
    // A reset to the default opens no gesture, and the -1 makes the following drag and release do
    // nothing.
    if (modifiers & (GEventRecord::kOptionKey | GEventRecord::kCmdKey)) {
        StepTo(k, GetControlDefaultPos(k));
        m_lDragHandle = -1;
        return true;
    }
    m_lDragHandle = k;
    m_downPoint = point;
    // Kept so that the drag is relative: pressing anywhere on the knob does not move it.
    m_fDownFraction = Fraction(k);
    SetBusy(true);
    SendGesture(GMessage::kGestureBegin, k);
    return true;
}

void GSliderRadial::MouseDrag(const GGeoPoint<long>& point, long modifiers)
{
    if (m_lDragHandle < 0)
        return;
    // Up and to the right turn the knob up; shift turns it ten times finer.
    const float moved = static_cast<float>((m_downPoint.y - point.y) + (point.x - m_downPoint.x));
    const float scale = (modifiers & GEventRecord::kShiftKey) ? kDragTravel * 10.0f : kDragTravel;
    // Moving 40 pixels up and 40 right adds 80 / 160 = 0.5 of the range, or 0.05 with shift.
    UserSetPos(m_lDragHandle, PositionAt(m_lDragHandle, m_fDownFraction + moved / scale));
}

void GSliderRadial::MouseUp(const GGeoPoint<long>& point, long modifiers)
{
    if (m_lDragHandle < 0)
        return;
    SetBusy(false);
    // Must run before the handle is cleared, since it names the element whose gesture ends.
    SendGesture(GMessage::kGestureEnd, m_lDragHandle);
    m_lDragHandle = -1;
}
