/*
 * Paints a path with the stored attributes, fill first so that the outline stays on top.
 */
#include "Strennic/Drawing/GDrawable.h"

#include <QPainter>
#include <QPainterPath>

void GDrawable::ResetAttributes()
{
    // m_fill keeps its colour, which does not show while m_bFilled is false.
    m_stroke = GRGB { 255, 255, 255, 255 };
    m_fWidth = 1.0f;
    m_bStroked = true;
    m_bFilled = false;
    m_fillMode = GMode();
    m_gradient = nullptr;
}

void GDrawable::PaintPath(QPainter& painter, const QPainterPath& path, float dx, float dy) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moves path and gradient together, so ToBrush needs no offset.
    painter.translate(dx, dy);
    if (m_bFilled) {
        // The inner save keeps the fill mode's composition and opacity off the stroke.
        painter.save();
        m_fillMode.Apply(painter);
        painter.fillPath(path, m_gradient ? m_gradient->ToBrush() : QBrush(m_fill.ToQColor()));
        painter.restore();
    }
    if (m_bStroked && m_fWidth > 0.0f) {
        QPen pen(m_stroke.ToQColor(), m_fWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.strokePath(path, pen);
    }
    painter.restore();
}
