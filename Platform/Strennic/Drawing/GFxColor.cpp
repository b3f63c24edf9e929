#include "Strennic/Drawing/GFxColor.h"

#include <iterator>

namespace {
constexpr GRGB kNeutral { 255, 205, 210, 215 };
// Numbers 1 … 7 are the plain hues; higher numbers repeat them in a lighter, then a deeper shade.
constexpr long kHues = 7;

GRGB Shade(GRGB c, long name)
{
    if (name == 1)
        return GRGB::Lerp_RGB(c, GWhite, 0.4f);
    if (name == 2)
        return GRGB::Lerp_RGB(c, GBlack, 0.35f);
    return c;
}
} // namespace

long GetFxColorHue(long number) { return number <= 0 ? GFxHueNone : 1 + (number - 1) % kHues; }

long GetFxColorName(long number) { return number <= 0 ? 0 : ((number - 1) / kHues) % 3; }

GRGB GetFxHueColor(long hue, long name)
{
    static constexpr GRGB hues[]
        = { kNeutral, GFxBlue, GFxGreen, GFxOrange, GFxPink, GFxViolet, GFxYellow, GFxRed, GWhite };
    if (hue < 0 || hue >= static_cast<long>(std::size(hues)))
        hue = 0;
    return Shade(hues[hue], name);
}

GRGB GetFxColor(long number)
{
    if (number <= 0)
        return kNeutral;
    // Text sits on dark value screens: the light shade of the hue reads best.
    return GetFxHueColor(GetFxColorHue(number), GetFxColorName(number) == 2 ? 0 : 1);
}
