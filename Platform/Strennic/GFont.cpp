/*
 * Builds a Qt font, monospaced or proportional, at a whole pixel size.
 */
#include "Strennic/GFont.h"

#include <algorithm>
#include <cmath>

const GFont GFont::sFixed { GFont::kFixed };
const GFont GFont::sSystem { GFont::kSystem };

QFont GFont::ToQFont(float size) const
{
    QFont font(m_kind == kFixed ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(m_kind == kFixed ? QFont::Monospace : QFont::SansSerif);
    // Qt needs a pixel size above zero: 10.6 gives 11, 0.2 gives 1, NaN gives 11.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::isfinite(size) ? size : 11.0f))));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}
