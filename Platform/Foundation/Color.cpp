/*
 * Turns colour components into an immutable shared object and carries them through a keyed archive
 * as text. Both creation and decoding end in the constructor, so a stored component is a number in
 * 0...1.
 */
#include "Foundation/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"

namespace foundation {

namespace {
// A NaN is the one value that differs from itself; it becomes 0 here because std::clamp would let
// it through.
float unitRange(float component) { return component != component ? 0.0f : std::clamp(component, 0.0f, 1.0f); }
} // namespace

Color::Color(float red, float green, float blue, float alpha)
    : m_red(unitRange(red))
    , m_green(unitRange(green))
    , m_blue(unitRange(blue))
    , m_alpha(unitRange(alpha))
{
}

Ref<Color> Color::create(float red, float green, float blue, float alpha)
{
    return Ref<Color>(new Color(red, green, blue, alpha));
}

bool Color::isEqualToColor(const Color& other) const noexcept
{
    return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue && m_alpha == other.m_alpha;
}

} // namespace foundation

namespace foundation {

std::vector<std::string> Color::archiveClassNames() const { return { "NSColor", "NSObject" }; }

void Color::encodeWithCoder(KeyedArchiver& coder) const
{
    char text[96];
    // Nine significant digits are enough for a 32-bit float to read back as exactly the same
    // value.
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g", red(), green(), blue(), alpha());
    coder.encodeInt32("NSColorSpace", 1);
    coder.encodeBytes("NSRGB", text, std::strlen(text));
}

// Components that do not read as numbers in 0...1 are clamped; what cannot be read stays opaque black.
Ref<Object> Color::decodeWithCoder(KeyedUnarchiver& coder)
{
    // sscanf fills components from the left and stops at the first it cannot read, so "0.5 0.25"
    // gives 0.5, 0.25, 0 and alpha 1.
    float rgba[4] = { 0, 0, 0, 1 };
    if (auto bytes = coder.decodeBytes("NSRGB")) {
        std::string text(bytes->begin(), bytes->end());
        std::sscanf(text.c_str(), "%f %f %f %f", &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    }
    for (float& component : rgba)
        component = std::isfinite(component) ? std::clamp(component, 0.0f, 1.0f) : 0.0f;
    return create(rgba[0], rgba[1], rgba[2], rgba[3]);
}

} // namespace foundation
