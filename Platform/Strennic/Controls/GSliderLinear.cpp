/*
 * Maps between control positions and points on straight tracks, for one or two thumbs. ThumbPoint
 * turns a position into a point for drawing and hit testing, and Project turns a mouse point back
 * into a fraction of the track. MouseDown picks the nearest thumb and opens a gesture, MouseDrag
 * moves that thumb, and MouseUp closes the gesture. The drag thumb is -1 when no drag is running,
 * which makes stray drag and release calls harmless.
 */
#include "Strennic/Controls/GSliderLinear.h"

#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GMessage.h"
#include "Strennic/Drawing/GStrokeCache.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Images/GImageStretch.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

GSliderLinear::GSliderLinear(GView* parent, const TInfo& info, long thumbs)
    : GControl(parent, info)
    , m_thumbs(static_cast<std::size_t>(std::clamp(thumbs, 1l, 2l)))
{
    const float w = static_cast<float>(info.width);
    const float h = static_cast<float>(info.height);
    // The longer side sets the axis, a square counting as horizontal. A 100 by 20 control runs
    // from (0, 10) to (100, 10); an upright one runs from bottom to top, so up means more.
    for (Thumb& t : m_thumbs)
        t = w >= h ? Thumb { { 0.0f, h / 2 }, { w, h / 2 }, { 0.0f, 0.0f } }
                   : Thumb { { w / 2, h }, { w / 2, 0.0f }, { 0.0f, 0.0f } };
}

void GSliderLinear::SetGeometrie(
    const GGeoPoint<float>& start, const GGeoPoint<float>& end, const GGeoPoint<float>& hotSpot, long thumb)
{
    if (thumb < 0 || thumb >= GetThumbCount())
        return;
    m_thumbs[static_cast<std::size_t>(thumb)] = { start, end, hotSpot };
    // The cache key holds just a length, so a track turned from horizontal to vertical at equal
    // length would otherwise keep the old stretch.
    m_trackCacheKey[0] = m_trackCacheKey[1] = -1;
    Redraw();
}

void GSliderLinear::SetHotSpot(const GGeoPoint<float>& hotSpot, long thumb)
{
    if (thumb < 0 || thumb >= GetThumbCount())
        return;
    m_thumbs[static_cast<std::size_t>(thumb)].hot = hotSpot;
    Redraw();
}

GGeoPoint<float> GSliderLinear::GetTrackStart(long thumb) const
{
    return m_thumbs[static_cast<std::size_t>(std::clamp(thumb, 0l, GetThumbCount() - 1))].start;
}

GGeoPoint<float> GSliderLinear::GetTrackEnd(long thumb) const
{
    return m_thumbs[static_cast<std::size_t>(std::clamp(thumb, 0l, GetThumbCount() - 1))].end;
}

GGeoPoint<float> GSliderLinear::GetHotSpot(long thumb) const
{
    return m_thumbs[static_cast<std::size_t>(std::clamp(thumb, 0l, GetThumbCount() - 1))].hot;
}

GGeoPoint<float> GSliderLinear::ThumbPoint(long thumb) const
{
    const Thumb& t = m_thumbs[static_cast<std::size_t>(std::clamp(thumb, 0l, GetThumbCount() - 1))];
    const float f = ThumbFraction(thumb);
    // Linear between the ends: from (10, 100) to (10, 0), a fraction of 0.25 gives (10, 75).
    return { t.start.x + (t.end.x - t.start.x) * f, t.start.y + (t.end.y - t.start.y) * f };
}

float GSliderLinear::Project(long thumb, const GGeoPoint<float>& p) const
{
    const Thumb& t = m_thumbs[static_cast<std::size_t>(thumb)];
    const float dx = t.end.x - t.start.x;
    const float dy = t.end.y - t.start.y;
    const float length2 = dx * dx + dy * dy;
    // A track whose ends coincide has no direction, and dividing by its length would fail.
    if (length2 <= 0.0f)
        return 0.0f;
    // Dot product over squared length, so distance across the track drops out: on (0, 10) to (100,
    // 10), the point (30, 50) gives 3000 / 10000 = 0.3. Points past the ends give values below 0
    // or above 1.
    return ((p.x - t.start.x) * dx + (p.y - t.start.y) * dy) / length2;
}

long GSliderLinear::ElementAt(const GGeoPoint<long>& point) const
{
    long best = 0;
    float bestDistance = 1e30f;
    for (long k = 0; k < GetThumbCount(); ++k) {
        const GGeoPoint<float> p = ThumbPoint(k);
        const float d = std::hypot(p.x - static_cast<float>(point.x), p.y - static_cast<float>(point.y));
        // Strictly less, so when both thumbs stand on the same spot the first one is taken.
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

void GSliderLinear::DrawTrack(QPainter& painter, long thumb, long slot)
{
    GImage* image = GetImage(slot);
    if (!image)
        return;
    const Thumb& t = m_thumbs[static_cast<std::size_t>(thumb)];
    const bool horizontal = std::fabs(t.end.x - t.start.x) >= std::fabs(t.end.y - t.start.y);
    const long length = horizontal ? GetFrame().Width() : GetFrame().Height();
    const std::size_t cache = slot == 2 ? 0 : 1;
    // Stretching is repeated only when the frame's length along the track changes, not on every
    // draw.
    if (m_trackCacheKey[cache] != length) {
        m_trackCache[cache] = GStretchAlong(image->GetQImage(), length, horizontal);
        m_trackCacheKey[cache] = length;
    }
    const QImage& track = m_trackCache[cache];
    // The track image lies across the track line, centred on it.
    if (horizontal)
        painter.drawImage(QPointF(0.0, std::round(t.start.y - track.height() / 2.0)), track);
    else
        painter.drawImage(QPointF(std::round(t.start.x - track.width() / 2.0), 0.0), track);
}

void GSliderLinear::DrawValueBar(QPainter& painter)
{
    if (!HasTint())
        return;
    QColor tint = GetTint().ToQColor();
    tint.setAlpha(210);
    const QPen pen(tint, 3.0, Qt::SolidLine, Qt::RoundCap);
    for (long k = 0; k < GetThumbCount(); ++k) {
        const GGeoPoint<float> from = m_thumbs[static_cast<std::size_t>(k)].start;
        const GGeoPoint<float> to = ThumbPoint(k);
        GStrokeCache::DrawLine(painter, pen, QPointF(from.x, from.y), QPointF(to.x, to.y));
    }
}

void GSliderLinear::Draw(QPainter& painter)
{
    DrawTrack(painter, 0, 2);
    // Without an image in slot 5 the second thumb gets no track picture of its own.
    if (GetThumbCount() > 1 && GetImage(5))
        DrawTrack(painter, 1, 5);
    DrawValueBar(painter);
    for (long k = 0; k < GetThumbCount(); ++k) {
        GImage* thumb = GetImage(k == 0 ? 0 : 1);
        // A second thumb without its own picture borrows the first one's; with neither, a plain
        // 12-pixel block is drawn.
        if (!thumb)
            thumb = GetImage(0);
        const GGeoPoint<float> p = ThumbPoint(k);
        const GGeoPoint<float> hot = m_thumbs[static_cast<std::size_t>(k)].hot;
        if (thumb) {
            // Subtracting the hot spot puts that point of the image on the track, rounded to whole
            // pixels.
            thumb->Draw(painter, std::round(p.x - hot.x), std::round(p.y - hot.y));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xD8, 0xDC, 0xE0));
            painter.drawRoundedRect(QRectF(p.x - 6, p.y - 6, 12, 12), 3, 3);
        }
    }
    DrawOverThumbs(painter);
}

bool GSliderLinear::MouseDown(const GGeoPoint<long>& point, long modifiers)
{
    const long k = ElementAt(point);
    m_lFocusThumb = k;
    if (modifiers & (GEventRecord::kOptionKey | GEventRecord::kCmdKey)) {
        // Option or command puts the thumb back to its default and starts no drag, so the
        // following MouseUp sends no gesture end.
        StepTo(k, GetControlDefaultPos(k));
        m_lDragThumb = -1;
        return true;
    }
    m_lDragThumb = k;
    // Busy and the gesture begin come before the first UserSetPos, so a jump to the mouse already
    // belongs to the gesture.
    SetBusy(true);
    SendGesture(GMessage::kGestureBegin, k);
    const GGeoPoint<float> p { static_cast<float>(point.x), static_cast<float>(point.y) };
    const GGeoPoint<float> thumb = ThumbPoint(k);
    // A press on the thumb holds it where it was taken; elsewhere the thumb jumps under the mouse.
    const bool onThumb = std::hypot(thumb.x - p.x, thumb.y - p.y) <= 10.0f;
    const float fraction = Project(k, p);
    // With the thumb at 0.50 and a press projecting to 0.47, the offset is 0.03, so dragging
    // without moving gives 0.50 again.
    m_fGrabOffset = onThumb ? ThumbFraction(k) - fraction : 0.0f;
    m_downPoint = p;
    m_fDownFraction = onThumb ? ThumbFraction(k) : fraction;
    if (!onThumb)
        UserSetPos(k, PositionForFraction(k, fraction));
    return true;
}

void GSliderLinear::MouseDrag(const GGeoPoint<long>& point, long modifiers)
{
    if (m_lDragThumb < 0)
        return;
    const long k = m_lDragThumb;
    const GGeoPoint<float> p { static_cast<float>(point.x), static_cast<float>(point.y) };
    float fraction = Project(k, p) + m_fGrabOffset;
    // Shift scales the travel since the press to a tenth: from 0.50, moving 0.2 of the track gives
    // 0.52.
    if (modifiers & GEventRecord::kShiftKey)
        fraction = m_fDownFraction + (Project(k, p) - Project(k, m_downPoint)) * 0.1f;
    UserSetPos(k, PositionForFraction(k, fraction));
}

void GSliderLinear::MouseUp(const GGeoPoint<long>& point, long modifiers)
{
    if (m_lDragThumb < 0)
        return;
    SetBusy(false);
    SendGesture(GMessage::kGestureEnd, m_lDragThumb);
    m_lDragThumb = -1;
}

bool GSliderLinear::KeyDown(long character, long modifiers)
{
    // The space bar hands the keys to the other thumb of a two-thumb fader.
    if (character == ' ' && GetThumbCount() > 1) {
        // FocusKey reports this thumb, so it must stay a valid element number; the remainder turns
        // 1 back into 0.
        m_lFocusThumb = (m_lFocusThumb + 1) % GetThumbCount();
        return true;
    }
    return GControl::KeyDown(character, modifiers);
}
