/*
 * Measures text with metrics built anew from the current font on each call, so a changed font
 * counts at once.
 */
#include "UI/Drawing/TextAttributes.h"

#include <QFontMetricsF>

namespace ui {

float TextAttributes::widthOfString(const QString& text) const
{
    return static_cast<float>(QFontMetricsF(m_font).horizontalAdvance(text));
}

float TextAttributes::lineHeight() const
{
    const QFontMetricsF metrics(m_font);
    // The font's leading is not included.
    return static_cast<float>(metrics.ascent() + metrics.descent());
}

float TextAttributes::ascent() const { return static_cast<float>(QFontMetricsF(m_font).ascent()); }

} // namespace ui
