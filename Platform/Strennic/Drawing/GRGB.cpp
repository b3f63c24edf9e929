/*
 * Blends two colours channel by channel and hands a colour to Qt, whose constructor takes alpha
 * last.
 */
#include "Strennic/Drawing/GRGB.h"

#include <QColor>

#include <algorithm>
#include <cmath>

GRGB GRGB::Lerp_RGB(const GRGB& from, const GRGB& to, float t)
{
    // Without this test a NaN would pass through clamp into lround.
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (static_cast<float>(y) - x) * t));
    };
    return { mix(from.a, to.a), mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b) };
}

QColor GRGB::ToQColor() const { return QColor(r, g, b, a); }
