#include "Strennic/Graphs/GFXGraphHushwell.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

GFXGraphHushwell::GFXGraphHushwell(GView* parent, const TInfo& info)
    : GGraphView(parent, info)
{
}

void GFXGraphHushwell::DrawGraph(QPainter& painter)
{
    const GGeoRect<float>& r = GetGraphRect();
    const float threshold = Fraction(0);
    const float reduction = Fraction(1);
    const float slope = Fraction(2);
    const float tilt = Fraction(3) - 0.5f;
    // Level runs up the graph, frequency across it; below the tilted threshold
    // the spectrum is pulled down by the reduction, with an edge as soft as the slope is gentle.
    QPainterPath gate;
    QPainterPath line;
    for (int i = 0; i <= 48; ++i) {
        const float f = static_cast<float>(i) / 48.0f;
        const float t = std::clamp(threshold + tilt * (f - 0.5f), 0.0f, 1.0f);
        const float y = r.bottom - t * r.Height();
        const QPointF p(r.left + f * r.Width(), y);
        if (i == 0) {
            gate.moveTo(r.left, r.bottom);
            line.moveTo(p);
        } else {
            line.lineTo(p);
        }
        gate.lineTo(p);
    }
    gate.lineTo(r.right, r.bottom);
    gate.closeSubpath();
    painter.fillPath(gate, QColor(70, 150, 240, static_cast<int>(40 + 140 * reduction)));
    painter.setPen(QPen(QColor(250, 250, 255), 1.0 + 2.0 * (1.0f - slope)));
    painter.drawPath(line);
}
