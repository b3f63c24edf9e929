/*
 * Builds the program's fonts, every variant starting from systemFont so that family, size rounding
 * and rendering settings agree.
 */
#include "UI/Drawing/Fonts.h"

#include <algorithm>
#include <cmath>

namespace ui {

QString Fonts::family() { return QStringLiteral("DejaVu Sans"); }

QFont Fonts::messageFont(float size) { return systemFont(size); }

QFont Fonts::systemFont(float size)
{
    QFont font(family());
    // 12.5 becomes 13 and 0.3 becomes 1; QFont rejects a pixel size of 0.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont Fonts::boldSystemFont(float size)
{
    QFont font = systemFont(size);
    font.setBold(true);
    return font;
}

} // namespace ui
