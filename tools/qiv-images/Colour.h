/*
 * Provides a small colour value whose methods return changed copies and leave the original as it
 * is.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace qivart {

// Straight (not premultiplied) colour with channels in 0..1.
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;

    static constexpr Colour rgb(int r, int g, int b, float a = 1.0f)
    {
        return Colour { r / 255.0f, g / 255.0f, b / 255.0f, a };
    }

    Colour withAlpha(float alpha) const { return Colour { r, g, b, alpha }; }

    Colour mix(const Colour& other, float t) const
    {
        return Colour { r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t };
    }

    // Handing its own alpha to mix keeps the transparency unchanged; mix itself interpolates alpha
    // as well and does not clamp t, so amounts outside 0..1 overshoot.
    Colour lighter(float amount) const { return mix(Colour { 1, 1, 1, a }, amount); }
    Colour darker(float amount) const { return mix(Colour { 0, 0, 0, a }, amount); }

    Colour offset(float delta) const
    {
        return Colour { std::clamp(r + delta, 0.0f, 1.0f), std::clamp(g + delta, 0.0f, 1.0f),
            std::clamp(b + delta, 0.0f, 1.0f), a };
    }
};

} // namespace qivart
