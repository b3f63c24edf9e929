/*
 * Fills and outlines a translucent bell for each of two bands, then has the base class draw its
 * curves on top. The setters hold values to 0 … 1 and request a redraw; a band number other than 1
 * means band 0.
 */
#include "Strennic/Graphs/GFXGraphGrumbel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Infinity gives 0 as well, not 1.
float Unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
} // namespace

GFXGraphGrumbel::GFXGraphGrumbel(GView* parent, const TInfo& info)
    : GFXGraphLine(parent, info)
{
    m_bands[0].centre = 0.7f;
    m_bands[1].centre = 0.3f;
}

void GFXGraphGrumbel::SetCenter(float centre, int band)
{
    m_bands[Index(band)].centre = Unit(centre);
    Redraw();
}

void GFXGraphGrumbel::SetBandwidth(float width, int band)
{
    m_bands[Index(band)].width = Unit(width);
    Redraw();
}

void GFXGraphGrumbel::DrawGraph(QPainter& painter)
{
    const GGeoRect<float>& r = GetGraphRect();
    static const QColor colours[2] = { QColor(245, 150, 60, 110), QColor(70, 150, 240, 110) };
    for (int b = 0; b < 2; ++b) {
        // A bell over the band: as wide as the bandwidth, standing at the centre.
        QPainterPath bell;
        const float cx = r.left + m_bands[b].centre * r.Width();
        // Width 0.2 on a 200 pixel graph gives 20. The minimum of 3 keeps the division below away
        // from zero.
        const float half = std::max(3.0f, m_bands[b].width * r.Width() / 2.0f);
        bell.moveTo(r.left, r.bottom);
        for (int i = 0; i <= 64; ++i) {
            const float x = r.left + r.Width() * static_cast<float>(i) / 64.0f;
            const float d = (x - cx) / half;
            // The peak reaches 80 % of the height; at distance half from the centre, exp(-1.5)
            // leaves about 22 % of that.
            bell.lineTo(x, r.bottom - (r.Height() * 0.8f) * std::exp(-d * d * 1.5f));
        }
        bell.lineTo(r.right, r.bottom);
        bell.closeSubpath();
        painter.fillPath(bell, colours[b]);
        QColor edge = colours[b];
        edge.setAlpha(230);
        painter.strokePath(bell, QPen(edge, 1.2));
    }
    GFXGraphLine::DrawGraph(painter);
}
