#include "Strennic/Controls/GFXSliderLinearText.h"

#include "Strennic/Drawing/GTextPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

GFXSliderLinearText::GFXSliderLinearText(GView* parent, const TInfo& info)
    : GSliderLinear(parent, info, 1)
{
}

QRectF GFXSliderLinearText::GetTextField() const
{
    return m_field.value_or(QRectF(m_textPoint.x, m_textPoint.y, kTextWidth, kTextHeight));
}

GFXSliderLinearText::TextLayout GFXSliderLinearText::LayOutText() const
{
    const GGeoPoint<float> p = ThumbPoint(0);
    const QRectF field = GetTextField().translated(std::round(p.x), std::round(p.y));
    // The field is already clear of the cap; a pixel keeps the text off the plate's right rim, so its last glyph
    // never seems cut by it, and leaves "-20.0" room at the size the plate is drawn for.
    const QRectF inner = m_lAlignment == kTextInset ? field.adjusted(4, 0, -2, 0) : field.adjusted(0, 0, -1, 0);
    const QString value = QString::fromUtf8(GetControlValueText(0));
    const QString unit = QString::fromUtf8(GetControlUnitText(0));

    // The whole text as large as it fits down to 8 pixels; then the number alone, down to
    // 7; cut only as a last resort.
    TextLayout layout { value, kMinTextSize, {}, {} };
    bool fits = false;
    const auto tryText = [&](const QString& text, float smallest) {
        for (float size = m_fSize; size >= smallest && !fits; size -= 1.0f)
            if (QFontMetricsF(m_pFont->ToQFont(size)).horizontalAdvance(text) <= inner.width()) {
                layout = { text, size, {}, {} };
                fits = true;
            }
    };
    if (!unit.isEmpty())
        tryText(value + QLatin1Char(' ') + unit, kMinTextSize + 1.0f);
    tryText(value, kMinTextSize);
    const QFontMetricsF metrics(m_pFont->ToQFont(layout.size));
    if (!fits)
        layout.text = metrics.elidedText(value, Qt::ElideRight, inner.width());

    const qreal width = metrics.horizontalAdvance(layout.text);
    qreal x = inner.left();
    if (m_lAlignment == kTextCentred)
        x = inner.center().x() - width / 2.0;
    else if (m_lAlignment == kTextRight)
        x = inner.right() - width;
    const qreal baseline = field.center().y() + (metrics.ascent() - metrics.descent()) / 2.0;
    layout.origin = QPointF(std::round(x), std::round(baseline));
    layout.box = metrics.tightBoundingRect(layout.text).translated(layout.origin);
    return layout;
}

void GFXSliderLinearText::DrawOverThumbs(QPainter& painter)
{
    const TextLayout layout = LayOutText();
    painter.save();
    painter.setFont(m_pFont->ToQFont(layout.size));
    painter.setPen(m_textColour.ToQColor());
    painter.drawText(layout.origin, layout.text);
    painter.restore();
}
