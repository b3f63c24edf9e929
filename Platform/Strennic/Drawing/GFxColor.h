#pragma once
// The editors' colours: named colours, and the colour numbers that builders take
// (a number gives a text colour, and a hue and shade for a control's tint).
#include "Strennic/Drawing/GRGB.h"

enum GFxHue : long {
    GFxHueNone = 0,
    GFxHueBlue,
    GFxHueGreen,
    GFxHueOrange,
    GFxHuePink,
    GFxHueViolet,
    GFxHueYellow,
    GFxHueRed,
    GFxHueWhite,
};

inline constexpr GRGB GFxBlue { 255, 70, 150, 240 };
inline constexpr GRGB GFxGreen { 255, 90, 210, 110 };
inline constexpr GRGB GFxOrange { 255, 245, 150, 60 };
inline constexpr GRGB GFxPink { 255, 240, 110, 180 };
inline constexpr GRGB GFxViolet { 255, 160, 110, 240 };
inline constexpr GRGB GFxYellow { 255, 240, 215, 80 };
inline constexpr GRGB GFxRed { 255, 235, 70, 60 };
inline constexpr GRGB GWhite { 255, 255, 255, 255 };
inline constexpr GRGB GBlack { 255, 0, 0, 0 };

// Text colour of a colour number; 0 and unknown numbers give a neutral light grey.
GRGB GetFxColor(long number);
// Hue of a colour number (GFxHueNone for 0).
long GetFxColorHue(long number);
// Shade of a colour number within its hue: 0 normal, 1 light, 2 deep.
long GetFxColorName(long number);
// The tint that a hue and shade stand for.
GRGB GetFxHueColor(long hue, long name);
