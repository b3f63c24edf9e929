/*
 * Draws the factory's last rendered picture centred over the backdrop; until the factory has
 * rendered, only the backdrop can show.
 */
#include "Strennic/Graphs/GFXTrevant.h"

#include "Strennic/Images/GImage.h"

#include <QPainter>

GFXTrevant::GFXTrevant(GView* parent, const TInfo& info, long size)
    : GControl(parent, info)
    , m_lSize(size)
{
    m_factory.SetSize(size);
}

void GFXTrevant::Render(int mode, bool flag)
{
    m_factory.Render(mode, flag);
    Redraw();
}

void GFXTrevant::Draw(QPainter& painter)
{
    if (GImage* backdrop = GetImage(0))
        backdrop->Draw(painter, 0.0f, 0.0f);
    const QImage& plane = m_factory.GetPicture();
    if (plane.isNull())
        return;
    // A 101 wide view with a 64 wide picture gives x = 18.5.
    const qreal x = (GetFrame().Width() - plane.width()) / 2.0;
    const qreal y = (GetFrame().Height() - plane.height()) / 2.0;
    painter.drawImage(QPointF(x, y), plane);
}
