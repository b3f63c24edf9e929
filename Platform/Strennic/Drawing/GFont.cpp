/*
 * Builds Qt fonts on demand and keeps one per kind and whole pixel size. ToQFont rounds the size
 * and looks it up, calling Make only on a miss.
 */
#include "Strennic/Drawing/GFont.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

const GFont GFont::sFixed { GFont::kFixed };
const GFont GFont::sSystem { GFont::kSystem };

QFont GFont::ToQFont(float size) const
{
    // Matching a font is slow and editors ask for the same two or three all the time.
    const int pixels = std::max(1, static_cast<int>(std::lround(std::isfinite(size) ? size : 11.0f)));
    // One cache per thread needs no lock. Sizes 10.6 and 11.4 share the entry for 11; entries are
    // not dropped while the thread lives.
    static thread_local std::map<std::pair<int, int>, QFont> cache;
    const auto key = std::make_pair(static_cast<int>(m_kind), pixels);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    return cache.emplace(key, Make(pixels)).first->second;
}

QFont GFont::Make(int pixels) const
{
    QFont font(m_kind == kFixed ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(m_kind == kFixed ? QFont::Monospace : QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}
