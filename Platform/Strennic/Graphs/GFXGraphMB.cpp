/*
 * Shows the bands as coloured columns whose height is the band's value, with handles for levels
 * and crossovers. Positions come from the element fractions through CrossoverX and HandlePoint,
 * which drawing and hit testing share, so a handle is grabbed where it is seen. A press picks a
 * key and opens a gesture, drags turn the pointer into a new position for that key, and the
 * release closes the gesture. The drag key ties the three together and is -1 when nothing is held.
 */
#include "Strennic/Graphs/GFXGraphMB.h"

#include "Strennic/Core/GMessage.h"
#include "Strennic/Drawing/GFxColor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const GRGB kBandColours[4] = { GFxGreen, GFxBlue, GFxPink, GFxViolet };
}

GFXGraphMB::GFXGraphMB(GView* parent, const TInfo& info)
    : GGraphView(parent, info)
{
}

void GFXGraphMB::SetBandCount(long count)
{
    m_lBandCount = std::clamp(count, 1l, 4l);
    // Keeps the selection on a band in use: going from four bands to two moves a selection of 3 to
    // 1.
    m_lCurrentBand = std::min(m_lCurrentBand, m_lBandCount - 1);
    Redraw();
}

void GFXGraphMB::SetCurrentBand(long band)
{
    // Clamped against the present count, so set the band count first when both change.
    m_lCurrentBand = std::clamp(band, 0l, m_lBandCount - 1);
    Redraw();
}

void GFXGraphMB::ResetValues()
{
    for (long key = 0; key < 7; ++key)
        SetControlPtr(nullptr, key);
    Redraw();
}

void GFXGraphMB::SetRatio(long band, float floorIn, float expanderIn, float compressorIn, float floorOut,
    float expanderOut, float compressorOut)
{
    if (band < 0 || band > 3)
        return;
    const float values[6] = { floorIn, expanderIn, compressorIn, floorOut, expanderOut, compressorOut };
    // Values that are not finite are stored as 0; the range is held to 0 … 1 only when drawing.
    for (int i = 0; i < 6; ++i)
        m_ratios[band][i] = std::isfinite(values[i]) ? values[i] : 0.0f;
    Redraw();
}

// With three bands, keys 0 … 2 and 4 … 5 are in use, while 3 and 6 are not.
bool GFXGraphMB::InUse(long key) const
{
    if (key >= 0 && key < kCrossoverKey)
        return key < m_lBandCount;
    return key >= kCrossoverKey && key < kCrossoverKey + m_lBandCount - 1;
}

float GFXGraphMB::CrossoverX(long index) const
{
    const GGeoRect<float>& r = GetGraphRect();
    return r.left + Fraction(kCrossoverKey + index) * r.Width();
}

GGeoPoint<float> GFXGraphMB::HandlePoint(long key) const
{
    const GGeoRect<float>& r = GetGraphRect();
    if (key >= kCrossoverKey)
        return { CrossoverX(key - kCrossoverKey), r.bottom + 12.0f };
    // The outer bands end at the graph's edges. Asking for crossover -1 would read key 3, which is
    // a band's level. With crossovers at 50 and 100, the handle of band 1 stands at x = 75.
    const float left = key == 0 ? r.left : CrossoverX(key - 1);
    const float right = key == m_lBandCount - 1 ? r.right : CrossoverX(key);
    return { (left + right) / 2.0f, r.top + (1.0f - Fraction(key)) * r.Height() };
}

// Takes the nearest handle in use that is less than 14 pixels away; on a tie the lower key stays.
// With none near it answers the current band, so a result alone does not prove a hit.
long GFXGraphMB::ElementAt(const GGeoPoint<long>& point) const
{
    long best = -1;
    float bestDistance = 14.0f;
    for (long key = 0; key < 7; ++key) {
        if (!InUse(key))
            continue;
        const GGeoPoint<float> p = HandlePoint(key);
        const float d = std::hypot(p.x - static_cast<float>(point.x), p.y - static_cast<float>(point.y));
        if (d < bestDistance) {
            bestDistance = d;
            best = key;
        }
    }
    return best < 0 ? m_lCurrentBand : best;
}

void GFXGraphMB::DrawGraph(QPainter& painter)
{
    const GGeoRect<float>& r = GetGraphRect();
    for (long band = 0; band < m_lBandCount; ++band) {
        const float left = band == 0 ? r.left : CrossoverX(band - 1);
        const float right = band == m_lBandCount - 1 ? r.right : CrossoverX(band);
        QColor fill = kBandColours[band].ToQColor();
        fill.setAlpha(band == m_lCurrentBand ? 90 : 45);
        const float top = HandlePoint(band).y;
        painter.fillRect(QRectF(left, top, right - left, r.bottom - top), fill);
        // The band's static curve in miniature, from its corner values.
        const float* c = m_ratios[band];
        // Outputs span only the lower half of the graph: an output of 1 is drawn at mid-height.
        auto at = [&](float in, float out) {
            return QPointF(left + std::clamp(in, 0.0f, 1.0f) * (right - left),
                r.bottom - std::clamp(out, 0.0f, 1.0f) * (r.Height() * 0.5f));
        };
        // A band whose three inputs are all 0, as they are before SetRatio, gets no curve.
        if (c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f) {
            QColor line = kBandColours[band].ToQColor();
            painter.setPen(QPen(line, band == m_lCurrentBand ? 1.6 : 1.0));
            // The last point repeats the compressor's output, so the curve runs flat from that
            // corner to the right edge.
            const QPointF pts[5] = { at(0.0f, 0.0f), at(c[0], c[3]), at(c[1], c[4]), at(c[2], c[5]), at(1.0f, c[5]) };
            painter.drawPolyline(pts, 5);
        }
    }
    painter.setPen(QPen(QColor(230, 232, 236, 160), 1.0, Qt::DashLine));
    for (long i = 0; i + 1 < m_lBandCount; ++i)
        painter.drawLine(QPointF(CrossoverX(i), r.top), QPointF(CrossoverX(i), r.bottom));
}

void GFXGraphMB::Draw(QPainter& painter)
{
    // The base picture comes first so that the handles lie on top of it.
    GGraphView::Draw(painter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (long key = 0; key < 7; ++key) {
        if (!InUse(key))
            continue;
        const GGeoPoint<float> p = HandlePoint(key);
        if (key < kCrossoverKey) {
            painter.setPen(QPen(key == m_lCurrentBand ? QColor(Qt::white) : QColor(20, 22, 26), 1.5));
            painter.setBrush(kBandColours[key].ToQColor());
            painter.drawEllipse(QPointF(p.x, p.y), 5.0, 5.0);
        } else {
            painter.setPen(QPen(QColor(20, 22, 26), 1.0));
            painter.setBrush(QColor(225, 228, 232));
            const QPointF tri[3] = { { p.x, p.y - 6 }, { p.x - 5, p.y + 4 }, { p.x + 5, p.y + 4 } };
            painter.drawPolygon(tri, 3);
        }
    }
    painter.restore();
}

bool GFXGraphMB::MouseDown(const GGeoPoint<long>& point, long modifiers)
{
    const long key = ElementAt(point);
    const GGeoPoint<float> p = HandlePoint(key);
    // Measured again because ElementAt falls back to the current band for a point far from every
    // handle.
    if (std::hypot(p.x - static_cast<float>(point.x), p.y - static_cast<float>(point.y)) > 14.0f)
        return false;
    m_lDragKey = key;
    SetBusy(true);
    SendGesture(GMessage::kGestureBegin, key);
    if (key < kCrossoverKey) {
        m_lCurrentBand = key;
        Redraw();
        // Touching a band handle reports it even before it moves, so the editor can select the band.
        GMessage message { GetID(), key, GetControlPos(key), GetControlUserFloat(key), false };
        Broadcast(message);
    }
    return true;
}

void GFXGraphMB::MouseDrag(const GGeoPoint<long>& point, long)
{
    if (m_lDragKey < 0)
        return;
    const GGeoRect<float>& r = GetGraphRect();
    // Screen y grows downwards, hence the reversal for bands: with top 20 and height 100, y = 45
    // gives 0.75. The fraction leaves 0 … 1 when the pointer leaves the graph.
    const float fraction = m_lDragKey < kCrossoverKey ? 1.0f - (static_cast<float>(point.y) - r.top) / r.Height()
                                                      : (static_cast<float>(point.x) - r.left) / r.Width();
    UserSetPos(m_lDragKey, PositionAt(m_lDragKey, fraction));
}

void GFXGraphMB::MouseUp(const GGeoPoint<long>&, long)
{
    // A release without an accepted press must not send a gesture end that has no beginning.
    if (m_lDragKey < 0)
        return;
    SetBusy(false);
    SendGesture(GMessage::kGestureEnd, m_lDragKey);
    // Cleared last, since the gesture end has to name the same key as its beginning.
    m_lDragKey = -1;
}
