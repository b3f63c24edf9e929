#include "Strennic/Drawing/GPath.h"

void GPath::AddLineTo(float x, float y)
{
    // A line with no start begins where it is, as a move would.
    if (m_path.elementCount() == 0)
        m_path.moveTo(x, y);
    else
        m_path.lineTo(x, y);
}

void GPath::Paint(QPainter& painter, float dx, float dy) const
{
    if (!m_path.isEmpty())
        PaintPath(painter, m_path, dx, dy);
}
