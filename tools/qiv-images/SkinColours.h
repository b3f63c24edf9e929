/*
 * Holds the colours shared by the painters, plus a function that turns an Accent into its colour.
 * Everything is static and constexpr, so the struct is used without an object and keeps no state.
 * SkinPainter fills the canvas of images that are not Rgba with paneBottom, so changing that value
 * also changes the tone their antialiased edges blend into.
 */
#pragma once

#include "Colour.h"
#include "ImageRecipe.h"

namespace qivart {

// The one colour scheme of the skin: graphite panels, dark displays, light caps, and an accent
// per effect family.
struct SkinColours {
    // In each Top and Bottom pair the top colour is the lighter one, here 0x3E434A over 0x2B2F35.
    static constexpr Colour panelTop = Colour::rgb(0x3E, 0x43, 0x4A);
    static constexpr Colour panelBottom = Colour::rgb(0x2B, 0x2F, 0x35);
    static constexpr Colour edgeLight = Colour::rgb(0x66, 0x6E, 0x78);
    static constexpr Colour edgeDark = Colour::rgb(0x12, 0x14, 0x17);
    static constexpr Colour paneTop = Colour::rgb(0x25, 0x29, 0x2E);
    static constexpr Colour paneBottom = Colour::rgb(0x1D, 0x20, 0x24);
    static constexpr Colour title = Colour::rgb(0xE4, 0xE8, 0xEC);
    static constexpr Colour label = Colour::rgb(0xA4, 0xAD, 0xB7);
    static constexpr Colour shadow = Colour::rgb(0x08, 0x09, 0x0B, 0.75f);
    static constexpr Colour highlight = Colour::rgb(0xFF, 0xFF, 0xFF, 0.10f);
    static constexpr Colour displayTop = Colour::rgb(0x13, 0x1B, 0x20);
    static constexpr Colour displayBottom = Colour::rgb(0x0B, 0x10, 0x13);
    // Minor grid, major grid and axis grow steadily brighter, so the more important line stands
    // out.
    static constexpr Colour gridMinor = Colour::rgb(0x1D, 0x29, 0x30);
    static constexpr Colour gridMajor = Colour::rgb(0x2C, 0x3C, 0x46);
    static constexpr Colour axis = Colour::rgb(0x4B, 0x60, 0x6D);
    static constexpr Colour displayText = Colour::rgb(0x6E, 0x86, 0x94);
    static constexpr Colour groove = Colour::rgb(0x0A, 0x0C, 0x0E);
    static constexpr Colour tick = Colour::rgb(0x95, 0x9E, 0xA8);
    static constexpr Colour capLight = Colour::rgb(0xEC, 0xEF, 0xF2);
    static constexpr Colour capDark = Colour::rgb(0x8B, 0x93, 0x9C);
    static constexpr Colour buttonTop = Colour::rgb(0x50, 0x57, 0x60);
    static constexpr Colour buttonBottom = Colour::rgb(0x33, 0x38, 0x3E);
    static constexpr Colour glyphOff = Colour::rgb(0x93, 0x9D, 0xA8);

    // Neutral leaves the switch and shares the final return with values outside the enumerators,
    // so each path yields a colour. Leaving out a default label lets compilers warn when a new
    // accent has no case.
    static constexpr Colour accent(Accent a)
    {
        switch (a) {
        case Accent::Teal:
            return Colour::rgb(0x3C, 0xC8, 0xC4);
        case Accent::Amber:
            return Colour::rgb(0xF2, 0xA4, 0x3A);
        case Accent::Violet:
            return Colour::rgb(0xA8, 0x7C, 0xEA);
        case Accent::Blue:
            return Colour::rgb(0x4C, 0x9E, 0xF2);
        case Accent::Green:
            return Colour::rgb(0x70, 0xD2, 0x6C);
        case Accent::Red:
            return Colour::rgb(0xF0, 0x52, 0x4E);
        case Accent::Neutral:
            break;
        }
        return Colour::rgb(0xC8, 0xCE, 0xD6);
    }
};

} // namespace qivart
