#pragma once
// A colour as the editors give it: four bytes, alpha first, then red, green and blue.
#include <cstdint>

class QColor;

struct GRGB {
    std::uint8_t a = 255;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    constexpr GRGB() = default;
    constexpr GRGB(std::uint8_t alpha, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
        : a(alpha)
        , r(red)
        , g(green)
        , b(blue)
    {
    }

    // The colour t of the way from `from` to `to` (t is held to 0 … 1), alpha included.
    static GRGB Lerp_RGB(const GRGB& from, const GRGB& to, float t);
    QColor ToQColor() const;
    constexpr bool operator==(const GRGB&) const = default;
};
