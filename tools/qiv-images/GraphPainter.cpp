/*
 * Draws the backdrops that curves, meters and markers sit on. Control enters at
 * GraphPainter::paint, which picks a routine by image kind first and by graph style second. For
 * the grid styles, a dark screen covers the canvas and a grid routine then draws over it, so the
 * screen has to come first. Banners, meters, covers and the dot lay down their own base instead.
 * Later strokes land on earlier ones, and no state is kept between calls.
 */
#include "GraphPainter.h"

#include "BitmapFont.h"
#include "SkinColours.h"

#include <cmath>
#include <numbers>
#include <string>

namespace qivart {

namespace {

// Gap between the image edge and the plot. The grid routines treat x0 and y0 as the first plot
// pixel and x1 and y1 as one past the last.
constexpr int inset = 3;

// Both limits must hold: an 86 by 86 graph stays unlabelled, while one of 114 by 104 gets its
// text.
bool hasRoomForLabels(const ImageSpec& spec) { return spec.width >= 110 && spec.height >= 80; }

// Splits the line into slots of about 6 pixels and draws the first 55 percent of each. A 60 pixel
// line gets 10 dashes of 3.3 pixels. Clamping to one dash keeps a line shorter than 6 pixels
// visible and avoids dividing by zero.
void dashedLine(Canvas& canvas, float x0, float y0, float x1, float y1, const Colour& c)
{
    float length = std::hypot(x1 - x0, y1 - y0);
    int dashes = std::max(1, static_cast<int>(length / 6));
    for (int i = 0; i < dashes; ++i) {
        float t0 = i / float(dashes), t1 = (i + 0.55f) / float(dashes);
        canvas.line(x0 + (x1 - x0) * t0, y0 + (y1 - y0) * t0, x0 + (x1 - x0) * t1, y0 + (y1 - y0) * t1, 1.0f, c);
    }
}

} // namespace

void GraphPainter::paint(Canvas& canvas, const ImageSpec& spec)
{
    // The meaning of variant depends on the kind, so meters, covers and dots must return before
    // the second switch reads it as a GraphStyle.
    switch (spec.kind) {
    case ImageKind::Meter:
        meter(canvas, spec);
        return;
    case ImageKind::Disabled:
        disabled(canvas, spec);
        return;
    case ImageKind::Dot:
        dot(canvas, spec);
        return;
    default:
        break;
    }
    switch (static_cast<GraphStyle>(spec.variant)) {
    case GraphStyle::Transfer:
        screen(canvas, spec);
        transferGrid(canvas, spec);
        break;
    case GraphStyle::Frequency:
        screen(canvas, spec);
        frequencyGrid(canvas, spec, false);
        break;
    // Starting at 200 Hz stretches two decades over the width that otherwise holds three.
    case GraphStyle::UpperFrequency:
        screen(canvas, spec);
        frequencyGrid(canvas, spec, false, 200.0f);
        break;
    case GraphStyle::Bands:
        screen(canvas, spec);
        frequencyGrid(canvas, spec, true);
        break;
    case GraphStyle::Time:
        screen(canvas, spec);
        timeGrid(canvas, spec);
        break;
    case GraphStyle::Polar:
        screen(canvas, spec);
        polarGrid(canvas, spec);
        break;
    case GraphStyle::Banner:
        banner(canvas, spec);
        break;
    }
}

void GraphPainter::screen(Canvas& canvas, const ImageSpec& spec)
{
    float w = spec.width, h = spec.height;
    canvas.fillRoundRect(0, 0, w, h, 4, SkinColours::edgeDark);
    canvas.fillRoundRectGradient(1, 1, w - 2, h - 2, 3, SkinColours::displayTop, SkinColours::displayBottom);
    canvas.line(4, 1.5f, w - 4, 1.5f, 1.0f, Colour { 0, 0, 0, 0.5f });
}

void GraphPainter::transferGrid(Canvas& canvas, const ImageSpec& spec)
{
    int x0 = inset, y0 = inset, x1 = spec.width - inset, y1 = spec.height - inset;
    // Both counts are even, so the middle line falls on an even index and gets the major colour. A
    // width of 139 gives 8 divisions, a width of 86 gives 4.
    int divisions = spec.width >= 100 ? 8 : 4;
    for (int i = 1; i < divisions; ++i) {
        const Colour& c = i % 2 == 0 ? SkinColours::gridMajor : SkinColours::gridMinor;
        int x = x0 + (x1 - x0) * i / divisions, y = y0 + (y1 - y0) * i / divisions;
        canvas.fillRect(x, y0, 1, y1 - y0, c);
        canvas.fillRect(x0, y, x1 - x0, 1, c);
    }
    // The diagonal marks where output equals input. It goes down before the axes so that they
    // cover its lower left end.
    dashedLine(canvas, x0, y1, x1, y0, SkinColours::accent(spec.accent).withAlpha(0.35f));
    canvas.fillRect(x0, y1 - 1, x1 - x0, 1, SkinColours::axis);
    canvas.fillRect(x0, y0, 1, y1 - y0, SkinColours::axis);
    if (hasRoomForLabels(spec)) {
        BitmapFont::draw(canvas, x1 - 2 - BitmapFont::textWidth("IN"), y1 - 10, "IN", SkinColours::displayText);
        BitmapFont::draw(canvas, x0 + 3, y0 + 2, "OUT", SkinColours::displayText);
    }
}

// Draws a logarithmic frequency axis from lowest up to 20 kHz. The value of lowest must be above
// zero and below 20000, or the logarithm and the division by span break down.
void GraphPainter::frequencyGrid(Canvas& canvas, const ImageSpec& spec, bool bands, float lowest)
{
    int x0 = inset, y0 = inset, x1 = spec.width - inset, y1 = spec.height - inset;
    float span = std::log10(20000.0f / lowest);
    // Maps lowest to x0 and 20 kHz to x1. In a 449 pixel wide graph starting at 20 Hz, 1 kHz sits
    // at log10(50) / 3 = 0.566 of the 443 pixel plot, which rounds to x = 254.
    auto xOf = [&](float f) { return x0 + (x1 - x0) * std::log10(f / lowest) / span; };
    for (float decade = 10; decade <= 10000; decade *= 10)
        for (int k = 1; k <= 9; ++k) {
            float f = decade * k;
            // Skips lines on or beyond the plot's edges. From 20 Hz the first line drawn is 30 Hz,
            // from 200 Hz it is 300 Hz, and 20 kHz itself gets none.
            if (f <= lowest || f >= 20000)
                continue;
            int x = int(std::round(xOf(f)));
            canvas.fillRect(x, y0, 1, y1 - y0, k == 1 ? SkinColours::gridMajor : SkinColours::gridMinor);
        }
    // The row counts must stay even, because the axis colour below goes to the line where i * 2
    // equals rows.
    int rows = spec.height >= 150 ? 8 : spec.height >= 60 ? 6 : 4;
    for (int i = 1; i < rows; ++i) {
        int y = y0 + (y1 - y0) * i / rows;
        canvas.fillRect(x0, y, x1 - x0, 1, i * 2 == rows ? SkinColours::axis : SkinColours::gridMinor);
    }
    Colour accent = SkinColours::accent(spec.accent);
    if (bands) {
        // Three crossover bands, each washed in the accent at a different strength.
        float edges[] = { float(x0), xOf(250), xOf(2500), float(x1) };
        for (int b = 0; b < 3; ++b) {
            // Starting one pixel in and ending one short keeps the translucent washes from
            // overlapping at a crossover. At a width of 193 the first wash covers columns 4 to 70
            // and the second starts at 72. The strengths rise from 0.04 through 0.07 to 0.10.
            canvas.fillRect(
                int(edges[b]) + 1, y0, int(edges[b + 1] - edges[b]) - 1, y1 - y0, accent.withAlpha(0.04f + 0.03f * b));
            if (b > 0)
                dashedLine(canvas, edges[b] + 0.5f, y0, edges[b] + 0.5f, y1, accent.withAlpha(0.6f));
        }
    }
    if (hasRoomForLabels(spec)) {
        const std::pair<float, const char*> labels[] = { { 100, "100" }, { 1000, "1K" }, { 10000, "10K" } };
        for (const auto& [f, text] : labels)
            if (f > lowest) {
                // A label that would run past the plot's edge goes on the left of its line.
                int x = int(std::round(xOf(f)));
                int width = BitmapFont::textWidth(text);
                BitmapFont::draw(
                    canvas, x + 2 + width <= x1 ? x + 2 : x - 1 - width, y1 - 9, text, SkinColours::displayText);
            }
        BitmapFont::draw(canvas, x0 + 3, y0 + 2, "DB", SkinColours::displayText);
    }
}

void GraphPainter::timeGrid(Canvas& canvas, const ImageSpec& spec)
{
    int x0 = inset, y0 = inset, x1 = spec.width - inset, y1 = spec.height - inset;
    // Every fourth line is major, so 16 columns are marked at the quarters and 8 columns at the
    // half.
    int columns = spec.width >= 300 ? 16 : 8;
    for (int i = 1; i < columns; ++i) {
        int x = x0 + (x1 - x0) * i / columns;
        canvas.fillRect(x, y0, 1, y1 - y0, i % 4 == 0 ? SkinColours::gridMajor : SkinColours::gridMinor);
    }
    for (int i = 1; i < 4; ++i) {
        int y = y0 + (y1 - y0) * i / 4;
        canvas.fillRect(x0, y, x1 - x0, 1, i == 2 ? SkinColours::axis : SkinColours::gridMinor);
    }
    // A faint decay outline hints at what the display shows; the editor draws the live curve.
    Colour ghost = SkinColours::accent(spec.accent).withAlpha(0.16f);
    // Starts on the baseline, where the curve also is at t = 0, so the first segment lies flat
    // instead of dropping in from elsewhere.
    float previous = y1 - 1.0f;
    for (int x = x0; x < x1; ++x) {
        float t = float(x - x0) / (x1 - x0);
        // Rises linearly over the first 6 percent of the width, then decays exponentially. Both
        // branches give 1 at t = 0.06, so the curve has no jump. In an 86 pixel high graph the
        // peak is 76 * 0.85 = 64.6 pixels above the baseline.
        float y = y1 - 1 - (y1 - y0 - 4) * 0.85f * (t < 0.06f ? t / 0.06f : std::exp(-(t - 0.06f) * 4));
        canvas.line(x, previous, x + 1, y, 1.5f, ghost);
        previous = y;
    }
    if (hasRoomForLabels(spec))
        BitmapFont::draw(canvas, x1 - 2 - BitmapFont::textWidth("TIME"), y1 - 9, "TIME", SkinColours::displayText);
}

void GraphPainter::polarGrid(Canvas& canvas, const ImageSpec& spec)
{
    float w = spec.width, h = spec.height;
    // A clearly wide image gets a half dial with its centre near the bottom edge. At 274 by 151
    // the limit is 211.4, so it is halved, with a radius of 137 - 9 = 128; 149 by 148 stays a full
    // circle.
    bool half = w > h * 1.4f;
    float cx = w / 2, cy = half ? h - inset - 2 : h / 2;
    float radius = half ? std::min(w / 2, h) - inset - 6 : std::min(w, h) / 2 - inset - 3;
    for (int ring = 1; ring <= 4; ++ring) {
        float r = radius * ring / 4;
        const Colour& c = ring == 4 ? SkinColours::axis : SkinColours::gridMinor;
        if (half)
            canvas.fillArc(cx, cy, r - 0.5f, r + 0.5f, 0, 180, c);
        else
            canvas.fillRing(cx, cy, r - 0.5f, r + 0.5f, c);
    }
    int spokes = half ? 7 : 12;
    for (int i = 0; i < spokes; ++i) {
        // Both layouts space the spokes 30 degrees apart. The half dial includes both ends, hence
        // spokes - 1, while the full circle must not draw 360 degrees on top of 0. The sine is
        // subtracted because y grows downwards.
        float angle = half ? pi * i / (spokes - 1) : 2 * pi * i / spokes;
        canvas.line(cx, cy, cx + std::cos(angle) * radius, cy - std::sin(angle) * radius, 1.0f,
            i % 3 == 0 ? SkinColours::gridMajor : SkinColours::gridMinor);
    }
    canvas.fillCircle(cx, cy, 2.0f, SkinColours::accent(spec.accent).withAlpha(0.6f));
    if (half && hasRoomForLabels(spec)) {
        BitmapFont::draw(canvas, int(cx - radius) - 1, int(cy) - 10, "L", SkinColours::displayText);
        BitmapFont::draw(canvas, int(cx + radius) - 4, int(cy) - 10, "R", SkinColours::displayText);
    }
}

void GraphPainter::banner(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    canvas.fillRoundRect(0, 0, w, h, h / 2.0f, SkinColours::edgeDark);
    canvas.fillRoundRectGradient(1, 1, w - 2, h - 2, h / 2.0f - 1, SkinColours::displayTop, SkinColours::displayBottom);
    // The accent fades in from both ends towards the centred name.
    for (int x = 0; x < w; ++x) {
        // t is 1 at the left end and 0 in the centre. Squaring it keeps the line faint for longer:
        // halfway to the centre the alpha is 0.55 * 0.25, about 0.14.
        float t = std::fabs(x - w / 2.0f) / (w / 2.0f);
        canvas.fillRect(x, h / 2, 1, 1, accent.withAlpha(0.55f * t * t));
    }
    int textWidth = BitmapFont::textWidth(spec.title, 1, 2);
    // Clears the accent line behind the title with 10 pixels to spare on either side, so it has to
    // come before the text. The width is measured with the same trailing arguments that draw
    // receives, which keeps the title centred.
    canvas.fillRect((w - textWidth) / 2 - 10, 2, textWidth + 20, h - 4, SkinColours::displayBottom);
    BitmapFont::draw(canvas, (w - textWidth) / 2, (h - 7) / 2, spec.title, accent.lighter(0.3f), 1, 2);
}

void GraphPainter::meter(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    // Takes the distance from the top as a fraction: the top 12 percent is red, amber runs down to
    // 30 percent and the rest is green.
    auto segmentColour = [&](float fromTop) {
        if (fromTop < 0.12f)
            return SkinColours::accent(Accent::Red);
        if (fromTop < 0.3f)
            return SkinColours::accent(Accent::Amber);
        return SkinColours::accent(Accent::Green);
    };
    int columnX = 1, columnW = w - 2;
    if (spec.variant != 0) {
        // A channel meter with its scale beside the column and the channel letter on top.
        canvas.fillRoundRect(0, 0, w, h, 4, SkinColours::edgeDark);
        canvas.fillRoundRectGradient(1, 1, w - 2, h - 2, 3, SkinColours::displayTop, SkinColours::displayBottom);
        bool left = spec.variant == 1;
        columnW = 16;
        // The two channels mirror each other. At a width of 48 the left meter's column starts at
        // 26 with its scale on the left, and the right meter's column starts at 6 with its scale
        // on the right.
        columnX = left ? w - columnW - 6 : 6;
        const char* letter = left ? "L" : "R";
        BitmapFont::draw(canvas, columnX + 6, 5, letter, SkinColours::accent(spec.accent));
        for (int mark = 0; mark <= 48; mark += 6) {
            // Mark 0 sits at 18 and mark 48 at h - 6, the same limits the segments use below, so
            // change both places together. At a height of 238, mark 12 lands on 18 + 53 = 71.
            int y = 18 + (h - 24) * mark / 48;
            int tickX = left ? columnX - 6 : columnX + columnW + 2;
            canvas.fillRect(tickX, y, 4, 1, SkinColours::tick);
            if (mark % 12 == 0) {
                std::string text = std::to_string(mark);
                int textX = left ? tickX - 2 - BitmapFont::textWidth(text) : tickX + 6;
                BitmapFont::draw(canvas, textX, y - 3, text, SkinColours::displayText);
            }
        }
    } else {
        canvas.fillRect(0, 0, w, h, SkinColours::groove);
    }
    int top = spec.variant != 0 ? 18 : 1, bottom = spec.variant != 0 ? h - 6 : h - 1;
    // Segments are 3 pixels high with a 1 pixel gap, and one that would cross the bottom is left
    // out. A plain meter 217 pixels high holds 54, the last starting at 213.
    for (int y = top; y + 3 <= bottom; y += 4) {
        Colour c = segmentColour(float(y - top) / float(bottom - top));
        canvas.fillRect(columnX, y, columnW, 3, c.darker(0.15f));
        canvas.fillRect(columnX, y, columnW, 1, c.lighter(0.25f));
    }
}

void GraphPainter::disabled(Canvas& canvas, const ImageSpec& spec)
{
    float w = spec.width, h = spec.height;
    Colour rim = SkinColours::edgeLight.withAlpha(0.5f);
    Colour hatch = Colour { 0, 0, 0, 0.35f };
    // This cover follows the image's size and must return here, since the dial below uses fixed
    // coordinates.
    if (spec.variant == 2) {
        canvas.fillRoundRect(2, 5, w - 4, h - 10, (h - 10) / 2, SkinColours::paneBottom.withAlpha(0.9f));
        canvas.strokeRoundRect(2.5f, 5.5f, w - 5, h - 11, (h - 11) / 2, 1.0f, rim);
        for (float k = 8; k < w - 8; k += 6)
            canvas.line(k, h - 7, k + 8, 7, 1.0f, hatch);
        canvas.fillRect(int(w / 2) - 8, int(h / 2), 16, 1, SkinColours::label.withAlpha(0.6f));
        return;
    }
    // Sized as a knob: a dimmed dial with a dash where the pointer would be.
    float cx = 35, cy = 35, r = 30;
    canvas.fillCircle(cx, cy, r, SkinColours::paneBottom.withAlpha(0.92f));
    canvas.fillRing(cx, cy, r - 1, r, rim);
    if (spec.variant == 0) {
        canvas.paint(
            cx - r, cy - r, cx + r, cy + r,
            [&](float px, float py) {
                // Negative within 0.6 of the middle of a 7 unit period along px + py, which gives
                // diagonal stripes. A sum of 68.5 yields -0.6 and lies on a stripe; a sum of 70
                // yields 0.9 and lies off it.
                float stripe = std::fabs(std::fmod(px + py + 600.0f, 7.0f) - 3.5f) - 0.6f;
                // Taking the larger value intersects the two shapes: the result is below zero only
                // on a stripe that is also inside a circle 2 pixels smaller than the dial, which
                // keeps the hatch off the rim.
                return std::max(std::hypot(px - cx, py - cy) - (r - 2), stripe);
            },
            hatch);
    } else {
        canvas.fillRing(cx, cy, 17, 18, rim);
    }
    canvas.fillRoundRect(cx - 9, cy - 1, 18, 2, 1, SkinColours::label.withAlpha(0.7f));
}

void GraphPainter::dot(Canvas& canvas, const ImageSpec& spec)
{
    float w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    // Three layers from the outside in: a faint halo, the solid body and a thin highlight. Drawn
    // in another order, the larger shapes would cover the smaller ones.
    canvas.fillRoundRect(0, 0, w, h, h / 2, accent.withAlpha(0.3f));
    canvas.fillRoundRect(2, 1.5f, w - 4, h - 3, (h - 3) / 2, accent);
    canvas.fillRoundRect(4, 2, w - 8, 1.5f, 0.75f, accent.lighter(0.6f));
}

} // namespace qivart
