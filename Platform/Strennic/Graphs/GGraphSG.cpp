/*
 * Paints seven control values as fractions of the graph rectangle: 1 to 4 fill areas from the
 * bottom up, 5 places the dashed line, 6 and 7 set the band.
 */
#include "Strennic/Graphs/GGraphSG.h"

#include <QPainter>

#include <algorithm>

GGraphSG::GGraphSG(GView* parent, const TInfo& info)
    : GGraphView(parent, info)
{
}

void GGraphSG::SetMaxValue(long maximum, long key)
{
    SetControlMinPos(0, key);
    // A maximum below 1 is raised to 1, so the range from 0 cannot collapse to nothing.
    SetControlMaxPos(std::max(1l, maximum), key);
}

void GGraphSG::SetValue(long value, long key) { SetControlPos(value, key); }

void GGraphSG::DrawGraph(QPainter& painter)
{
    const GGeoRect<float>& r = GetGraphRect();
    auto level = [&](long key) { return r.bottom - Fraction(key) * r.Height(); };
    const float centre = r.left + Fraction(7) * r.Width();
    // The band is at least 4 pixels wide before clipping; in a 200 wide rectangle, width 0.5 and
    // centre 0.25 span 0 to 100 from the left edge.
    const float half = std::max(2.0f, Fraction(6) * r.Width() / 2.0f);
    const float bandLeft = std::max(r.left, centre - half);
    const float bandRight = std::min(r.right, centre + half);
    const QColor outside(120, 130, 145, 150);
    painter.fillRect(QRectF(r.left, level(1), bandLeft - r.left, r.bottom - level(1)), outside);
    painter.fillRect(QRectF(bandRight, level(2), r.right - bandRight, r.bottom - level(2)), outside);
    painter.fillRect(QRectF(bandLeft, level(3), bandRight - bandLeft, r.bottom - level(3)), QColor(90, 210, 110, 120));
    painter.fillRect(QRectF(bandLeft, level(4), bandRight - bandLeft, r.bottom - level(4)), QColor(90, 210, 110, 200));
    painter.setPen(QPen(QColor(245, 150, 60), 1.5, Qt::DashLine));
    painter.drawLine(QPointF(bandLeft, level(5)), QPointF(bandRight, level(5)));
}
