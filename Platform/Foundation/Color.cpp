#include "Foundation/Color.h"

#include <algorithm>

namespace foundation {

namespace {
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
