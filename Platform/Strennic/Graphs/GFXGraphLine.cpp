/*
 * Keeps up to sixteen curves and draws those with at least two points as polylines, in order, so
 * later curves cover earlier ones. The setters reach a curve through CurveAt, which adds it if
 * needed, and then request a redraw. The getters add nothing.
 */
#include "Strennic/Graphs/GFXGraphLine.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace {
constexpr int kMaxCurves = 16;
const std::vector<long> kNoPoints;
} // namespace

GFXGraphLine::GFXGraphLine(GView* parent, const TInfo& info)
    : GGraphView(parent, info)
    , m_curves(1)
{
}

// Numbers are clamped to 0 … 15, so 20 changes curve 15. Growing the vector can move the curves,
// so use the reference before the next call that may add one.
GFXGraphLine::Curve& GFXGraphLine::CurveAt(int curve)
{
    const auto index = static_cast<std::size_t>(std::clamp(curve, 0, kMaxCurves - 1));
    if (index >= m_curves.size())
        m_curves.resize(index + 1);
    return m_curves[index];
}

void GFXGraphLine::SetPoints(const long* points, long count, int curve)
{
    Curve& c = CurveAt(curve);
    if (!points || count <= 0)
        c.points.clear();
    else
        c.points.assign(points, points + count);
    Redraw();
}

// Does not clamp as the setters do: 20 gives the empty list even if SetPoints with 20 has filled
// curve 15.
const std::vector<long>& GFXGraphLine::GetPoints(int curve) const
{
    return curve >= 0 && static_cast<std::size_t>(curve) < m_curves.size()
        ? m_curves[static_cast<std::size_t>(curve)].points
        : kNoPoints;
}

void GFXGraphLine::SetOffsetPoint(const GGeoPoint<float>& point, int curve)
{
    CurveAt(curve).offset = point;
    Redraw();
}

void GFXGraphLine::SetHorizontalOrigin(float x, int curve)
{
    CurveAt(curve).offset.x = x;
    Redraw();
}

void GFXGraphLine::SetVerticalOrigin(float y, int curve)
{
    CurveAt(curve).offset.y = y;
    Redraw();
}

GGeoPoint<float> GFXGraphLine::GetOffsetPoint(int curve) const
{
    return curve >= 0 && static_cast<std::size_t>(curve) < m_curves.size()
        ? m_curves[static_cast<std::size_t>(curve)].offset
        : GGeoPoint<float> {};
}

void GFXGraphLine::SetCurveColor(const GRGB& colour, int curve)
{
    CurveAt(curve).colour = colour;
    Redraw();
}

void GFXGraphLine::SetCurveWidth(float width, int curve)
{
    CurveAt(curve).width = width;
    Redraw();
}

void GFXGraphLine::DrawGraph(QPainter& painter)
{
    for (const Curve& c : m_curves) {
        if (c.points.size() < 2)
            continue;
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(c.points.size()));
        // With offset (10, 50), the points 0 and 5 give a line from (10, 50) to (11, 55); positive
        // values go down.
        for (std::size_t i = 0; i < c.points.size(); ++i)
            line << QPointF(c.offset.x + static_cast<float>(i), c.offset.y + static_cast<float>(c.points[i]));
        painter.setPen(QPen(c.colour.ToQColor(), c.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    }
}
