/*
 * Draws the first thumb's value and unit in a small field that moves with the thumb.
 */
#include "Strennic/GFXSliderLinearText.h"

#include "Strennic/GTextPainter.h"

#include <cmath>

GFXSliderLinearText::GFXSliderLinearText(GView* parent, const TInfo& info)
    : GSliderLinear(parent, info, 1)
{
}

void GFXSliderLinearText::DrawOverThumbs(QPainter& painter)
{
    const GGeoPoint<float> p = ThumbPoint(0);
    // Whole pixels: a thumb at 10.3 with offset 2.4 puts the field at 13.
    const QRectF field(std::round(p.x + m_textPoint.x), std::round(p.y + m_textPoint.y), kTextWidth, kTextHeight);
    GDrawFieldText(
        painter, field, GetControlValueText(0), GetControlUnitText(0), *m_pFont, m_fSize, m_textColour, m_lAlignment);
}
