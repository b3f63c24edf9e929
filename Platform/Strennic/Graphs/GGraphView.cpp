/*
 * Paints the backdrop, then hands the subclass's DrawGraph a painter clipped to the graph
 * rectangle.
 */
#include "Strennic/Graphs/GGraphView.h"

#include "Strennic/Images/GImage.h"

#include <QPainter>

GGraphView::GGraphView(GView* parent, const TInfo& info)
    : GControl(parent, info)
    , m_graphRect { 0.0f, 0.0f, static_cast<float>(info.width), static_cast<float>(info.height) }
{
}

void GGraphView::SetGraphRect(const GGeoRect<float>& rect)
{
    m_graphRect = rect.Normalized();
    Redraw();
}

void GGraphView::Draw(QPainter& painter)
{
    if (GImage* backdrop = GetImage(0))
        backdrop->Draw(painter, 0.0f, 0.0f);
    painter.save();
    // Intersecting keeps a clip the caller has set; restore undoes the narrowing along with the
    // antialiasing hint.
    painter.setClipRect(
        QRectF(m_graphRect.left, m_graphRect.top, m_graphRect.Width(), m_graphRect.Height()), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawGraph(painter);
    painter.restore();
}
