/*
 * Copies points in and paints them as one closed path.
 */
#include "Strennic/Drawing/GPolygon.h"

#include <QPainterPath>
#include <QPolygonF>

void GPolygon::FromPointArray(const GGeoPoint<float>* points, long count)
{
    // Clearing comes first, so points must not refer to this polygon's own storage.
    m_points.clear();
    if (!points || count <= 0)
        return;
    m_points.assign(points, points + count);
}

void GPolygon::Paint(QPainter& painter, float dx, float dy) const
{
    if (m_points.size() < 2)
        return;
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(m_points.size()));
    for (const auto& p : m_points)
        polygon << QPointF(p.x, p.y);
    QPainterPath path;
    path.addPolygon(polygon);
    // Joins the last point to the first, so the stroke covers that edge too.
    path.closeSubpath();
    PaintPath(painter, path, dx, dy);
}
