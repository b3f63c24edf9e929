#pragma once

#include "Canvas.h"

#include <string_view>

namespace qivart {

// A 5x7 capital-letter pixel font of our own for labels on panels and on the contact sheet.
// Lower-case letters are drawn as capitals; characters without a glyph leave a gap.
class BitmapFont {
public:
    static constexpr int glyphWidth = 5;
    static constexpr int glyphHeight = 7;

    // Width in pixels of text drawn at the given scale with one scaled pixel between glyphs.
    static int textWidth(std::string_view text, int scale = 1, int spacing = 1);
    static void draw(
        Canvas& canvas, int x, int y, std::string_view text, const Colour& c, int scale = 1, int spacing = 1);
    // Text with a one-pixel shadow below it, as if engraved into the panel.
    static void drawEngraved(Canvas& canvas, int x, int y, std::string_view text, const Colour& c, const Colour& shadow,
        int scale = 1, int spacing = 1);

private:
    static const unsigned char* glyph(char c);
};

} // namespace qivart
