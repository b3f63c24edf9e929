/*
 * Keeps colour stops sorted by index and reads them in two ways: ColorAt interpolates by hand,
 * ToBrush hands them to Qt. Sorting ignores positions, so callers should give positions that rise
 * with the index.
 */
#include "Strennic/Drawing/GGradient.h"

#include <QLinearGradient>

#include <algorithm>
#include <cmath>

void GGradient::SetColor(long index, const GRGB& colour, float position)
{
    // std::clamp would let a NaN through.
    if (!std::isfinite(position))
        position = 0.0f;
    position = std::clamp(position, 0.0f, 1.0f);
    // An index already present is overwritten, so each index has one stop.
    auto it = std::find_if(m_stops.begin(), m_stops.end(), [index](const Stop& s) { return s.index == index; });
    if (it != m_stops.end()) {
        it->colour = colour;
        it->position = position;
    } else {
        m_stops.push_back({ index, colour, position });
    }
    std::sort(m_stops.begin(), m_stops.end(), [](const Stop& a, const Stop& b) { return a.index < b.index; });
}

GRGB GGradient::ColorAt(float t) const
{
    if (m_stops.empty())
        return {};
    if (t <= m_stops.front().position)
        return m_stops.front().colour;
    for (std::size_t i = 1; i < m_stops.size(); ++i) {
        const Stop& a = m_stops[i - 1];
        const Stop& b = m_stops[i];
        // Here t lies beyond a.position, as earlier stops were passed. With stops at 0.2 and 0.6,
        // t = 0.3 mixes in a quarter of b.
        if (t <= b.position) {
            const float span = b.position - a.position;
            return span > 0.0f ? GRGB::Lerp_RGB(a.colour, b.colour, (t - a.position) / span) : b.colour;
        }
    }
    return m_stops.back().colour;
}

QBrush GGradient::ToBrush(float dx, float dy) const
{
    const QPointF start(m_rect.left + dx, m_rect.top + dy);
    // Only one coordinate differs from the start, which keeps the ramp straight across or down.
    const QPointF end
        = m_lStyle == 1 ? QPointF(m_rect.left + dx, m_rect.bottom + dy) : QPointF(m_rect.right + dx, m_rect.top + dy);
    QLinearGradient ramp(start, end);
    for (const Stop& s : m_stops)
        ramp.setColorAt(s.position, s.colour.ToQColor());
    return QBrush(ramp);
}
