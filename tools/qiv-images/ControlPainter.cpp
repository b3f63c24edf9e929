/*
 * Paints the skin's controls from an ImageSpec: paint picks a method by kind, and there variant,
 * labels and accent choose the form. Button strips go the longest way, from buttonStrip through
 * one buttonFrame per picture and state to pictureGlyph, where most symbols are plotted as curves.
 * Round thumbs share roundCap. Drawing goes from back to front, with shadow and body before rims
 * and accents, so the order of calls decides what stays visible. Positions are pixel constants or
 * come from the spec's size, not from the canvas.
 */
#include "ControlPainter.h"

#include "BitmapFont.h"
#include "ButtonStripLayout.h"
#include "SkinColours.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace qivart {

namespace {

bool isSet(const ImageSpec& spec, const char* set) { return std::strcmp(spec.labels, set) == 0; }

// Smooth step: 0.5 at v = 0 and within 0.003 of its limits at -6 and 6, so (t - 0.5) * 12 spans
// nearly the whole transition.
float sigmoid(float v) { return 1 / (1 + std::exp(-v)); }

// Plots f over t in [0, 1], f giving 0 at the bottom and 1 at the top of the box.
template <typename F>
void plotCurve(Canvas& canvas, float x, float y, float w, float h, F f, const Colour& ink, float width = 1.4f)
{
    // Y grows downwards, hence the subtractions. Samples are joined by straight lines, so a jump
    // in f shows as a steep edge 1/48 of the width wide.
    const int steps = 48;
    float px = x, py = y + h - f(0.0f) * h;
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) / steps;
        float nx = x + t * w, ny = y + h - f(t) * h;
        canvas.line(px, py, nx, ny, width, ink);
        px = nx;
        py = ny;
    }
}

void ellipse(Canvas& canvas, float cx, float cy, float rx, float ry, float hollow, const Colour& c)
{
    canvas.paint(
        cx - rx, cy - ry, cx + rx, cy + ry,
        [&](float px, float py) {
            // Rotated a little, like an engraved note head.
            float dx = px - cx, dy = py - cy;
            float u = dx * 0.94f + dy * 0.34f, v = -dx * 0.34f + dy * 0.94f;
            // Approximate distance: how far the normalised radius is from 1, scaled back to pixels
            // by the smaller radius. With hollow set, folding around -hollow keeps a band of 2 *
            // hollow inside the edge, 1.1 pixels for 0.55.
            float d = (std::sqrt((u / rx) * (u / rx) + (v / ry) * (v / ry)) - 1) * std::min(rx, ry);
            return hollow > 0 ? std::fabs(d + hollow) - hollow : d;
        },
        c);
}

// A strip of several lamps offers one lamp colour per picture.
Colour ledAccent(const ImageSpec& spec, int picture)
{
    // Picture 5 starts the cycle again with teal. The variant is the row count here, so a one-row
    // led strip keeps the accent of its spec.
    static constexpr Accent cycle[] = { Accent::Teal, Accent::Amber, Accent::Green, Accent::Red, Accent::Blue };
    return SkinColours::accent(
        spec.variant > 1 && std::strcmp(spec.labels, "led") == 0 ? cycle[picture % 5] : spec.accent);
}

} // namespace

void ControlPainter::paint(Canvas& canvas, const ImageSpec& spec)
{
    switch (spec.kind) {
    case ImageKind::ButtonStrip:
        buttonStrip(canvas, spec);
        break;
    case ImageKind::HorizontalTrack:
        horizontalTrack(canvas, spec);
        break;
    case ImageKind::VerticalTrack:
        verticalTrack(canvas, spec);
        break;
    case ImageKind::Knob:
        knob(canvas, spec);
        break;
    case ImageKind::Thumb:
        thumb(canvas, spec);
        break;
    default:
        clipLight(canvas, spec);
        break;
    }
}

void ControlPainter::buttonStrip(Canvas& canvas, const ImageSpec& spec)
{
    // The variant gives the row count and must not be 0, since the layout divides by it. A strip
    // 64 wide gets frames of (64 - 1) / 3 - 1 = 20 pixels at x 1, 22 and 43.
    ButtonStripLayout layout = ButtonStripLayout::of(spec.width, spec.height, spec.variant);
    // This colours the gutters; an Rgba strip keeps whatever the canvas held between the frames.
    if (spec.format != PixelFormat::Rgba)
        canvas.fillRect(0, 0, spec.width, spec.height, SkinColours::edgeDark);
    for (int row = 0; row < layout.rows; ++row)
        for (int column = 0; column < ButtonStripLayout::columns; ++column)
            buttonFrame(canvas, spec, layout.frameX(column), layout.frameY(row), layout.frameWidth, layout.frameHeight,
                row, column);
}

void ControlPainter::buttonFrame(
    Canvas& canvas, const ImageSpec& spec, int x, int y, int w, int h, int picture, int state)
{
    bool on = state == 1, pressed = state == 2;
    Colour accent = ledAccent(spec, picture);
    // The halo goes first so that the lamp covers all but its outer 1.6 pixels. A pressed lamp
    // lies between the dark off colour and the full accent.
    auto lamp = [&](float cx, float cy, float r) {
        if (on)
            canvas.fillCircle(cx, cy, r + 1.6f, accent.withAlpha(0.35f));
        canvas.fillCircle(cx, cy, r, on ? accent : accent.darker(pressed ? 0.35f : 0.72f));
        if (on)
            canvas.fillCircle(cx - r * 0.3f, cy - r * 0.35f, r * 0.35f, Colour { 1, 1, 1, 0.55f });
    };

    if (isSet(spec, "bar")) {
        canvas.fillRect(x, y, w, h, SkinColours::edgeDark);
        Colour c = on ? accent : accent.darker(pressed ? 0.35f : 0.75f);
        canvas.fillRect(x + 1, y + 1, w - 2, h - 2, c);
        // A bar 3 pixels high has a single inner row, which this highlight would replace.
        if (h > 3)
            canvas.fillRect(x + 1, y + 1, w - 2, 1, c.lighter(on ? 0.45f : 0.1f));
        return;
    }
    if (isSet(spec, "lamp")) {
        float cx = x + w / 2.0f, cy = y + h / 2.0f;
        canvas.fillCircle(cx, cy, w / 2.0f, SkinColours::edgeDark);
        canvas.fillRing(cx, cy, w / 2.0f - 1.2f, w / 2.0f - 0.4f, SkinColours::edgeLight.withAlpha(0.6f));
        // Two pixels less than the disc's radius leave room for the halo: in a frame 20 wide the
        // lamp has radius 8 and its halo 9.6 of 10.
        lamp(cx, cy, w / 2.0f - 2.0f);
        return;
    }

    // Small frames get tighter corners: a shorter side of 8 gives 2, and from 12 up it stays at 3.
    float radius = std::min(3.0f, std::min(w, h) / 4.0f);
    // Pressing swaps the ends of the gradient and darkens both, so the face looks sunken. The
    // const references keep the temporaries from darker alive until the method ends.
    const Colour& top = pressed ? SkinColours::buttonBottom.darker(0.15f) : SkinColours::buttonTop;
    const Colour& bottom = pressed ? SkinColours::buttonTop.darker(0.1f) : SkinColours::buttonBottom;
    canvas.fillRoundRect(x, y, w, h, radius, SkinColours::edgeDark);
    canvas.fillRoundRectGradient(x + 1, y + 1, w - 2, h - 2, radius - 0.5f, top, bottom);
    if (!pressed)
        canvas.fillRect(x + 2, y + 1, w - 4, 1, Colour { 1, 1, 1, 0.16f });
    float dy = pressed ? 1 : 0;
    Colour ink = on ? accent.lighter(0.1f) : pressed ? accent.darker(0.15f) : SkinColours::glyphOff;

    if (isSet(spec, "led")) {
        lamp(x + w / 2.0f, y + h / 2.0f + dy, std::max(2.0f, std::min(w, h) * 0.2f));
    } else if (isSet(spec, "wide")) {
        float slitW = w * 0.5f;
        canvas.fillRoundRect(x + (w - slitW) / 2, y + h / 2.0f - 1.5f + dy, slitW, 3, 1.5f,
            on ? accent : accent.darker(pressed ? 0.35f : 0.72f));
    } else {
        pictureGlyph(canvas, spec, x + 3, y + 3 + dy, w - 6, h - 6, picture, ink);
    }
}

void ControlPainter::pictureGlyph(
    Canvas& canvas, const ImageSpec& spec, float x, float y, float w, float h, int picture, const Colour& ink)
{
    auto digit = [&](int value, float cx) {
        std::string text = std::to_string(value);
        BitmapFont::draw(canvas, int(std::round(cx - BitmapFont::textWidth(text) / 2.0f)),
            int(std::round(y + (h - 7) / 2)), text, ink);
    };
    if (isSet(spec, "numbers")) {
        digit(picture + 1, x + w * 0.38f);
        canvas.fillCircle(x + w - 3.5f, y + h / 2, 1.8f, ink);
        return;
    }
    if (isSet(spec, "notes")) {
        // Pictures repeat in fours: hollow head, filled head, one flag, two flags; from picture 4
        // on a dot is added. Picture 6 has value 2, so it shows one flag and the dot.
        int value = picture % 4;
        float headX = x + w * 0.4f, headY = y + h - 5.5f;
        ellipse(canvas, headX, headY, 3.6f, 2.5f, value == 0 ? 0.55f : 0.0f, ink);
        float stemX = headX + 3.1f, stemTop = y + 3;
        canvas.line(stemX, headY - 1, stemX, stemTop, 1.1f, ink);
        for (int flag = 0; flag < value - 1; ++flag)
            canvas.line(stemX, stemTop + flag * 4.0f, stemX + 5, stemTop + 6 + flag * 4.0f, 1.3f, ink);
        if (picture >= 4)
            canvas.fillCircle(headX + 6.5f, headY + 0.5f, 1.2f, ink);
        return;
    }
    if (isSet(spec, "clipmodes")) {
        canvas.fillRect(int(x), int(y + h / 2), int(w), 1, ink.withAlpha(0.25f));
        canvas.fillRect(int(x + w / 2), int(y), 1, int(h), ink.withAlpha(0.25f));
        // The input u runs from -1 to 1. The sine peaks at u = 0.375 and turns back, clipping goes
        // flat from 0.8 / 1.7 = 0.47, and adding 3.5 keeps the fmod argument in 2..5, so the
        // remainder is not negative.
        auto shape = [picture](float t) {
            float u = 2 * t - 1;
            // In the order of the buttons' values: fold, clip, wrap, then a soft curve.
            switch (picture) {
            case 0:
                return std::sin(u * 1.6f * pi / 1.2f) * 0.8f;
            case 1:
                return std::clamp(u * 1.7f, -0.8f, 0.8f);
            case 2:
                return std::fmod(u * 1.5f + 3.5f, 2.0f) - 1.0f;
            default:
                return std::tanh(u * 2.4f) * 0.85f;
            }
        };
        plotCurve(
            canvas, x + 2, y, w - 4, h, [&](float t) { return (shape(t) + 1) / 2; }, ink);
        return;
    }
    // The symbol set: band numbers, slopes, filter shapes and waveforms.
    if (picture <= 4) {
        digit(picture + 1, x + w / 2);
    } else if (picture <= 8) {
        // Steepness 1 to 4 for pictures 5 to 8. At 4 the curve falls by 4.4 per unit of t and
        // reaches the floor near t = 0.53; at 1 it is still at 0.085 on the right edge.
        float steep = float(picture - 4);
        plotCurve(
            canvas, x, y + 1, w, h - 2,
            [steep](float t) { return t < 0.35f ? 0.8f : std::max(0.0f, 0.8f - (t - 0.35f) * steep * 1.1f); }, ink);
    } else if (picture <= 13) {
        // Pictures 9 and 10 step up and down between 0.25 and 0.75; 11 and 12 are mirror images
        // that drop to nearly 0 on one side; 13 is a bump from 0.3 to 0.85 in the middle.
        auto filter = [picture](float t) {
            switch (picture) {
            case 9:
                return 0.25f + 0.5f * sigmoid((t - 0.5f) * 12);
            case 10:
                return 0.75f - 0.5f * sigmoid((t - 0.5f) * 12);
            case 11:
                return 0.75f * sigmoid((t - 0.35f) * 14);
            case 12:
                return 0.75f * (1 - sigmoid((t - 0.65f) * 14));
            default:
                return 0.3f + 0.55f * std::exp(-std::pow((t - 0.5f) * 5, 2.0f));
            }
        };
        plotCurve(canvas, x, y + 1, w, h - 2, filter, ink);
    } else {
        // In the order the AutoFilter's buttons show the LFO's waveforms: triangle, pulse,
        // random steps, falling saw, rising saw.
        auto wave = [picture](float t) {
            // Two periods fit across the box; the random steps use t directly instead.
            float phase = t * 2;
            switch (picture) {
            case 14:
                return 0.08f + 0.84f * (1 - std::fabs(std::fmod(phase + 0.5f, 1.0f) * 2 - 1));
            case 15:
                return std::fmod(phase, 1.0f) < 0.5f ? 0.9f : 0.1f;
            case 16: {
                static constexpr float steps[] = { 0.7f, 0.2f, 0.9f, 0.45f, 0.1f, 0.6f };
                // At t = 1 the index would be 6, one past the table, so it is capped at 5.
                return steps[std::min(5, int(t * 6))];
            }
            case 17:
                return 0.92f - 0.84f * std::fmod(phase, 1.0f);
            default:
                return 0.08f + 0.84f * std::fmod(phase, 1.0f);
            }
        };
        plotCurve(canvas, x, y + 1, w, h - 2, wave, ink, 1.2f);
    }
}

void ControlPainter::horizontalTrack(Canvas& canvas, const ImageSpec& spec)
{
    float w = spec.width;
    float start = 12, end = w - 13;
    // The groove the thumb runs in, centred on the thumbs' line at y 12.
    canvas.fillRoundRect(start - 4, 9.5f, end - start + 9, 6, 3, SkinColours::groove);
    canvas.line(start - 2, 15.6f, end + 3, 15.6f, 1.0f, SkinColours::highlight);
    int ticks = w > 200 ? 21 : 11;
    for (int i = 0; i < ticks; ++i) {
        // Rounding plus 0.5 centres the one-pixel line on a pixel column, so it stays sharp. With
        // w = 150, tick 1 falls at 12 + 125 / 10 = 24.5, rounds to 25 and is drawn at 25.5.
        float x = std::round(start + (end - start) * i / (ticks - 1)) + 0.5f;
        bool major = i == 0 || i == ticks - 1 || i * 2 == ticks - 1;
        float length = major ? 4 : 2.5f;
        Colour c = SkinColours::tick.withAlpha(major ? 0.95f : 0.6f);
        // Variant 1 has ticks only below the groove, variant 0 only above it unless the track is
        // wider than 200; variant 2 has both rows.
        if (spec.variant != 1)
            canvas.line(x, 6 - length, x, 6, 1.0f, c);
        if (spec.variant != 0 || w > 200)
            canvas.line(x, 19, x, 19 + length, 1.0f, c);
    }
    if (spec.variant == 2) {
        // Centre-zero scale: both halves lead to a marked middle.
        float mid = (start + end) / 2;
        // A triangle pointing down: its half width shrinks from 3 at y 0 to nothing at y 5, where
        // the second term cuts it off.
        canvas.paint(
            mid - 3, 0, mid + 3, 6,
            [&](float px, float py) { return std::max(std::fabs(px - mid) - (5 - py) * 0.6f, py - 5); },
            SkinColours::accent(Accent::Teal));
    }
}

void ControlPainter::verticalTrack(Canvas& canvas, const ImageSpec& spec)
{
    float w = spec.width, h = spec.height;
    // A plain channel without ticks; a radius of half its width makes the ends semicircles.
    if (spec.variant == 2) {
        canvas.fillRoundRect(1.5f, 1, w - 3, h - 2, (w - 3) / 2, SkinColours::groove);
        canvas.line(w - 1.5f, 4, w - 1.5f, h - 4, 1.0f, SkinColours::highlight);
        canvas.line(w / 2, 6, w / 2, h - 6, 1.0f, Colour { 1, 1, 1, 0.06f });
        return;
    }
    float top = 12, bottom = h - 13;
    canvas.fillRoundRect(9.5f, top - 4, 6, bottom - top + 9, 3, SkinColours::groove);
    canvas.line(15.6f, top - 2, 15.6f, bottom + 3, 1.0f, SkinColours::highlight);
    int ticks = 11;
    for (int i = 0; i < ticks; ++i) {
        float y = std::round(top + (bottom - top) * i / (ticks - 1)) + 0.5f;
        bool major = i % 5 == 0;
        float length = major ? 4 : 2.5f;
        Colour c = SkinColours::tick.withAlpha(major ? 0.95f : 0.6f);
        canvas.line(6 - length, y, 6, y, 1.0f, c);
        if (spec.variant == 0)
            canvas.line(19, y, 19 + length, y, 1.0f, c);
    }
}

void ControlPainter::knob(Canvas& canvas, const ImageSpec& spec)
{
    // Pixels, and degrees counted counter-clockwise from the right. The scale runs clockwise from
    // start down to end, so start is the larger: 250 to -70 is a sweep of 320.
    struct Geometry {
        float cx, cy, radius, start, end;
    };
    // Centres and thumb radii match where the radial sliders move their thumbs.
    static constexpr Geometry geometries[] = {
        { 35, 35, 24, 250, -70 },
        { 31, 31, 20, 250, -70 },
        { 35, 35, 24, 270, -90 },
        { 43, 43, 30, 250, -70 },
        { 52, 52, 42, 180, 0 },
    };
    // The variant indexes the table unchecked and must be 0 to 4.
    const Geometry& g = geometries[spec.variant];
    Colour accent = SkinColours::accent(spec.accent);
    float sweep = g.start - g.end;

    // Scale: ticks outside the path of the thumb, brighter at the ends and the middle.
    int ticks = sweep >= 360 ? 24 : 11;
    for (int i = 0; i < ticks; ++i) {
        float t = ticks == 24 ? i / 24.0f : i / float(ticks - 1);
        float angle = (g.start - sweep * t) * pi / 180;
        bool major = ticks == 24 ? i % 6 == 0 : (i == 0 || i == ticks - 1 || i * 2 == ticks - 1);
        float r0 = g.radius + 6, r1 = g.radius + (major ? 10.5f : 8.5f);
        canvas.line(g.cx + std::cos(angle) * r0, g.cy - std::sin(angle) * r0, g.cx + std::cos(angle) * r1,
            g.cy - std::sin(angle) * r1, major ? 1.4f : 1.0f, SkinColours::tick.withAlpha(major ? 1.0f : 0.7f));
    }
    // The ring the thumb travels on.
    if (sweep >= 360)
        canvas.fillRing(g.cx, g.cy, g.radius - 3, g.radius + 3, SkinColours::groove.withAlpha(0.92f));
    else
        canvas.fillArc(g.cx, g.cy, g.radius - 3, g.radius + 3, g.end, g.start, SkinColours::groove.withAlpha(0.92f));
    canvas.fillArc(g.cx, g.cy, g.radius + 3, g.radius + 4, 200, 340, SkinColours::highlight);

    // The dial body: a turned-metal cap with a coloured centre.
    float body = (spec.variant == 4 ? 21.0f : g.radius) - 7;
    // This variant has a second ring, from 18 to 24, inside the main one, a faint accent circle
    // between the two and a cap small enough to stay clear of both.
    if (spec.variant == 4) {
        canvas.fillRing(g.cx, g.cy, 18, 24, SkinColours::groove.withAlpha(0.92f));
        canvas.fillRing(g.cx, g.cy, 31, 33, accent.withAlpha(0.25f));
        body = 14;
    }
    // Larger by as much as it is shifted down, the shadow meets the cap at the top and shows at
    // the sides and below.
    canvas.fillCircle(g.cx, g.cy + 1.5f, body + 1.5f, Colour { 0, 0, 0, 0.45f });
    canvas.paint(
        g.cx - body, g.cy - body, g.cx + body, g.cy + body,
        [&](float px, float py) { return std::hypot(px - g.cx, py - g.cy) - body; },
        [&](float px, float py) {
            float t = std::clamp((py - (g.cy - body)) / (2 * body), 0.0f, 1.0f);
            float rings = 0.03f * std::sin(std::hypot(px - g.cx, py - g.cy) * 2.4f);
            return SkinColours::buttonTop.lighter(0.18f).mix(SkinColours::buttonBottom.darker(0.2f), t).offset(rings);
        });
    canvas.fillRing(g.cx, g.cy, body - 1, body, SkinColours::edgeDark.withAlpha(0.8f));
    canvas.fillCircle(g.cx, g.cy, body * 0.32f, accent.darker(0.55f));
    canvas.fillCircle(g.cx, g.cy, body * 0.2f, accent.withAlpha(0.9f));
}

void ControlPainter::roundCap(Canvas& canvas, float cx, float cy, float radius)
{
    // The shadow reaches 1.2 + 1.6 = 2.8 pixels below the cap, so a cap of radius 8 needs 10.8
    // pixels below its centre.
    canvas.fillCircle(cx, cy + 1.2f, radius + 1.6f, Colour { 0, 0, 0, 0.4f });
    canvas.paint(
        cx - radius, cy - radius, cx + radius, cy + radius,
        [&](float px, float py) { return std::hypot(px - cx, py - cy) - radius; },
        [&](float px, float py) {
            float t = std::clamp((py - (cy - radius)) / (2 * radius), 0.0f, 1.0f);
            return SkinColours::capLight.mix(SkinColours::capDark, t);
        });
    canvas.fillRing(cx, cy, radius - 0.8f, radius, SkinColours::edgeDark.withAlpha(0.75f));
    canvas.fillCircle(cx - radius * 0.3f, cy - radius * 0.4f, radius * 0.35f, Colour { 1, 1, 1, 0.35f });
}

void ControlPainter::thumb(Canvas& canvas, const ImageSpec& spec)
{
    float w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    switch (spec.variant) {
    case 1:
        roundCap(canvas, w / 2, h / 2, 8);
        canvas.fillCircle(
            w / 2, h / 2, 2.2f, spec.accent == Accent::Neutral ? SkinColours::capDark.darker(0.3f) : accent);
        break;
    case 2:
        canvas.fillRoundRect(w / 2 - 7, h / 2 - 8.5f, 16, 19, 3.5f, Colour { 0, 0, 0, 0.4f });
        canvas.fillRoundRectGradient(
            w / 2 - 7.5f, h / 2 - 9.5f, 15, 18, 3, SkinColours::capLight, SkinColours::capDark);
        canvas.strokeRoundRect(w / 2 - 7, h / 2 - 9, 14, 17, 2.5f, 0.8f, SkinColours::edgeDark.withAlpha(0.7f));
        canvas.fillRect(int(w / 2), int(h / 2) - 6, 1, 12, SkinColours::edgeDark);
        break;
    case 3:
    case 4: {
        // Two thumbs of one range: the upper points down at the range, the lower points up.
        bool down = spec.variant == 3;
        float cy = down ? 12.5f : 15.5f;
        // The tip lies one pixel from the image's edge. The base is 6 pixels from the cap's
        // centre, hidden under the cap of radius 8 painted later.
        float tipY = down ? h - 1.0f : 1.0f, baseY = down ? cy + 6 : cy - 6;
        canvas.paint(
            w / 2 - 5, std::min(tipY, baseY), w / 2 + 5, std::max(tipY, baseY),
            [&](float px, float py) {
                // Runs from 0 at the base to 1 at the tip in either direction, since both
                // differences change sign together. The width narrows with it, and the other two
                // terms close the shape at base and tip.
                float along = (py - baseY) / (tipY - baseY);
                return std::max({ std::fabs(px - w / 2) - 4.5f * (1 - along), -along * 6, (along - 1) * 6 });
            },
            accent);
        roundCap(canvas, w / 2, cy, 8);
        canvas.fillCircle(w / 2, cy, 2.0f, accent);
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
        // Fader cap with a value plate on the side the text is shown.
        bool plateRight = spec.variant == 5 || spec.variant == 7;
        float capCx = plateRight ? 15.5f : 40.5f, capCy = 12.5f;
        // The plate starts 8 pixels from the cap's centre while the cap reaches 11.5, so the cap
        // painted afterwards hides the overlap and no gap shows.
        float plateX0 = plateRight ? capCx + 8 : 1, plateX1 = plateRight ? w - 1 : capCx - 8;
        canvas.fillRoundRect(plateX0, 4, plateX1 - plateX0, 17, 3, SkinColours::edgeDark);
        canvas.fillRoundRectGradient(
            plateX0 + 1, 5, plateX1 - plateX0 - 2, 15, 2, SkinColours::displayTop, SkinColours::displayBottom);
        canvas.fillRect(int(plateX0) + 3, 18, int(plateX1 - plateX0) - 6, 1, accent.withAlpha(0.7f));
        canvas.fillRoundRect(capCx - 12, capCy - 9 + 1.5f, 24, 20, 3.5f, Colour { 0, 0, 0, 0.4f });
        canvas.fillRoundRectGradient(
            capCx - 11.5f, capCy - 9.5f, 23, 19, 3, SkinColours::capLight, SkinColours::capDark);
        canvas.strokeRoundRect(capCx - 11, capCy - 9, 22, 18, 2.5f, 0.8f, SkinColours::edgeDark.withAlpha(0.7f));
        for (int k = -1; k <= 1; ++k)
            canvas.fillRect(int(capCx) - 7, int(capCy) + k * 4, 14, 1, SkinColours::capDark.darker(0.35f));
        // Painted after the three grip lines, as it covers the middle one, which is shorter and
        // lies on the same row.
        canvas.fillRect(int(capCx) - 9, int(capCy), 18, 1, accent);
        break;
    }
    default:
        // Mirror thumbs and small setup thumbs: a cap with a coloured rim.
        roundCap(canvas, w / 2, h / 2, std::min(w, h) / 2 - 4);
        canvas.fillRing(w / 2, h / 2, std::min(w, h) / 2 - 5.2f, std::min(w, h) / 2 - 3.8f, accent);
        break;
    }
}

void ControlPainter::clipLight(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    // Variant 1 is lit; other values give the dark state.
    bool lit = spec.variant == 1;
    canvas.fillRect(0, 0, w, h, SkinColours::edgeDark);
    canvas.fillRect(1, 1, w - 2, h - 2, lit ? accent : accent.darker(0.75f));
    canvas.fillRect(1, 1, w - 2, 1, lit ? accent.lighter(0.5f) : accent.darker(0.6f));
}

} // namespace qivart
