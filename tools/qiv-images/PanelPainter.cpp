/*
 * Draws the panel-like images, choosing a routine by the kind in the image's spec. The routines
 * lay a base surface first and put recesses, marks and text over it, so the order of calls is the
 * order of layers. An editor background takes one of two paths: with control areas on record the
 * panel is arranged around them, otherwise it gets a title bar and evenly divided panes. No state
 * is kept between calls, and the surface noise is seeded from the image name.
 */
#include "PanelPainter.h"

#include "BitmapFont.h"
#include "PanelLayout.h"
#include "RandomSource.h"
#include "SkinColours.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace qivart {

namespace {

// Takes the first number of a source keyed by the name, so the seed depends on neither size nor
// accent.
uint64_t seedOf(const ImageSpec& spec) { return RandomSource::forName(spec.name).next(); }

} // namespace

// Closes a part at each bar and adds the rest only if it is not empty: "A||B" gives three parts
// with a blank middle, "A|B|" gives two, and an empty string gives none.
std::vector<std::string> PanelPainter::split(const char* labels)
{
    std::vector<std::string> out;
    std::string current;
    for (const char* p = labels; *p; ++p) {
        if (*p == '|') {
            out.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

void PanelPainter::brushedSurface(Canvas& canvas, int x, int y, int w, int h, uint64_t seed)
{
    canvas.verticalGradient(x, y, w, h, SkinColours::panelTop, SkinColours::panelBottom);
    canvas.brushedStreaks(x, y, w, h, 0.016f, seed);
}

// Layers a gradient, a dark outline and two edge lines. The light line falls on row y + h, just
// below the pane, so the caller must leave space there. An empty label skips both the accent tab
// and the text.
void PanelPainter::pane(Canvas& canvas, int x, int y, int w, int h, const std::string& label, const Colour& accent)
{
    canvas.fillRoundRectGradient(x, y, w, h, 5, SkinColours::paneTop, SkinColours::paneBottom);
    // Half-pixel insets centre the one-pixel stroke on the outermost pixels instead of straddling
    // two rows.
    canvas.strokeRoundRect(x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, 4.5f, 1.0f, SkinColours::edgeDark.withAlpha(0.8f));
    // Light catches the lower lip of the recess.
    canvas.line(x + 5, y + h + 0.5f, x + w - 5, y + h + 0.5f, 1.0f, SkinColours::highlight);
    canvas.line(x + 5, y + 1.5f, x + w - 5, y + 1.5f, 1.0f, Colour { 0, 0, 0, 0.35f });
    if (!label.empty()) {
        canvas.fillRect(x + 6, y + 6, 2, 7, accent);
        BitmapFont::drawEngraved(canvas, x + 11, y + 6, label, SkinColours::label, SkinColours::shadow);
    }
}

void PanelPainter::screw(Canvas& canvas, float cx, float cy, float angle)
{
    canvas.fillCircle(cx, cy + 0.6f, 3.4f, Colour { 0, 0, 0, 0.45f });
    // The shape function gives the distance to a circle of radius 3, negative inside; the colour
    // fraction runs from 0 at the top edge through 0.5 at the centre to 1 at the bottom.
    canvas.paint(
        cx - 3, cy - 3, cx + 3, cy + 3, [&](float px, float py) { return std::hypot(px - cx, py - cy) - 3.0f; },
        [&](float, float py) {
            return SkinColours::capLight.darker(0.35f).mix(SkinColours::capDark.darker(0.4f), (py - cy + 3) / 6);
        });
    float dx = std::cos(angle) * 2.2f, dy = std::sin(angle) * 2.2f;
    canvas.line(cx - dx, cy - dy, cx + dx, cy + dy, 1.0f, Colour { 0.08f, 0.09f, 0.1f, 0.9f });
}

void PanelPainter::paint(Canvas& canvas, const ImageSpec& spec)
{
    switch (spec.kind) {
    case ImageKind::AboutPanel:
        aboutPanel(canvas, spec);
        break;
    case ImageKind::Plane:
        plane(canvas, spec);
        break;
    case ImageKind::MeterPanel:
        meterPanel(canvas, spec);
        break;
    case ImageKind::Cover:
        cover(canvas, spec);
        break;
    case ImageKind::SetupTile:
        setupTile(canvas, spec);
        break;
    case ImageKind::SetupBar:
        setupBar(canvas, spec);
        break;
    // Any kind not named above, not only Panel, is drawn as an editor background.
    default:
        editorPanel(canvas, spec);
        break;
    }
}

void PanelPainter::editorPanel(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    brushedSurface(canvas, 0, 0, w, h, seedOf(spec));
    // The surface is already down at this point; arrangedPanel relies on that and does not paint
    // one itself.
    const std::vector<ControlArea>& areas = EditorLayout::areasOf(spec.name);
    if (!areas.empty()) {
        arrangedPanel(canvas, spec, areas);
        return;
    }

    // The large title needs its text width plus 40 pixels and a height of at least 180. Either way
    // the text starts 5 pixels down: (24 - 14) / 2 for the large size and (17 - 7) / 2 for the
    // small one.
    int scale = BitmapFont::textWidth(spec.title, 2, 1) + 40 <= w && h >= 180 ? 2 : 1;
    int header = scale == 2 ? 24 : 17;
    canvas.fillRect(0, 0, w, header, Colour { 0, 0, 0, 0.16f });
    canvas.fillRect(0, header, w, 1, accent.withAlpha(0.85f));
    canvas.fillRect(0, header + 1, w, 1, Colour { 0, 0, 0, 0.45f });
    BitmapFont::drawEngraved(
        canvas, 10, (header - 7 * scale) / 2, spec.title, SkinColours::title, SkinColours::shadow, scale, 1);
    // Small family marker on the right of the title bar.
    float markerX = w - 12.0f, markerY = header / 2.0f;
    canvas.fillCircle(markerX, markerY, 3.0f, accent.withAlpha(0.25f));
    canvas.fillCircle(markerX, markerY, 1.8f, accent);

    std::vector<std::string> labels = split(spec.labels);
    int n = static_cast<int>(labels.size());
    int x0 = 8, y0 = header + 9, x1 = w - 8, y1 = h - 10;
    const int gap = 8;
    if (n > 0) {
        // Width left after the gaps, shared by integer division: at w = 300 with three labels it
        // is (284 - 16) / 3 = 89, giving columns at 8, 105 and 202.
        int columnWidth = (x1 - x0 - gap * (n - 1)) / n;
        bool fits = columnWidth >= 40;
        // One label too wide for its column turns the whole set into stacked rows; the 16 covers
        // the 11-pixel text offset and 5 to spare.
        for (const auto& label : labels)
            fits = fits && BitmapFont::textWidth(label) + 16 <= columnWidth;
        for (int i = 0; i < n; ++i) {
            if (fits) {
                int x = x0 + i * (columnWidth + gap);
                // The last column runs to the right edge and so absorbs the remainder of the
                // division: 90 pixels in the 300-pixel case.
                int width = i == n - 1 ? x1 - x : columnWidth;
                pane(canvas, x, y0, width, y1 - y0, labels[i], accent);
            } else {
                int rowHeight = (y1 - y0 - gap * (n - 1)) / n;
                int y = y0 + i * (rowHeight + gap);
                pane(canvas, x0, y, x1 - x0, i == n - 1 ? y1 - y : rowHeight, labels[i], accent);
            }
        }
    }
    canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
    if (w >= 200 && h >= 150) {
        screw(canvas, 6.5f, h - 5.5f, 0.6f);
        screw(canvas, w - 6.5f, h - 5.5f, 2.1f);
    }
}

void PanelPainter::arrangedPanel(Canvas& canvas, const ImageSpec& spec, const std::vector<ControlArea>& areas)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    PanelLayout layout(w, h, areas, spec.title);
    // A control without its name is a fault of the layout table, not something to draw.
    if (!layout.unplaced.empty())
        throw std::runtime_error(
            std::string(spec.name) + ": no place for the label \"" + layout.unplaced.front() + "\"");
    // Every control sits in a seat cut into the panel, shaped after its kind: a round well for
    // a knob, a slot plate for a fader, a screen for a value field, a bezel for graphs and buttons.
    for (const ControlArea& area : areas) {
        float x = area.x, y = area.y, cw = area.width, ch = area.height;
        // The seat is chosen by size alone: nearly square and 60 to 110 wide gives the round well,
        // a height of exactly 12 the dark screen, and everything else the bezel. Changing a
        // control's size in the layout can therefore change its seat.
        bool knob = std::abs(area.width - area.height) <= 1 && area.width >= 60 && area.width <= 110;
        if (knob) {
            float r = cw / 2 - 1;
            canvas.fillCircle(x + cw / 2 - 1, y + ch / 2 - 0.5f, r, SkinColours::paneBottom);
            canvas.fillRing(x + cw / 2 - 1, y + ch / 2 - 0.5f, r - 1, r, SkinColours::edgeDark.withAlpha(0.6f));
        } else if (area.height == 12) {
            canvas.fillRoundRect(x - 1, y - 1, cw + 2, ch + 2, 2, SkinColours::edgeDark);
            canvas.fillRoundRect(x, y, cw, ch, 1.5f, SkinColours::displayBottom);
            canvas.fillRect(area.x + 1, area.y + area.height + 1, area.width - 2, 1, SkinColours::highlight);
        } else {
            canvas.fillRoundRectGradient(
                x - 2, y - 2, cw + 4, ch + 4, 3, SkinColours::paneTop, SkinColours::paneBottom);
            canvas.strokeRoundRect(
                x - 1.5f, y - 1.5f, cw + 3, ch + 3, 2.5f, 1.0f, SkinColours::edgeDark.withAlpha(0.7f));
            canvas.fillRect(area.x, area.y + area.height + 2, area.width, 1, SkinColours::highlight);
        }
    }
    // Text comes after all the seats, because a seat reaches up to two pixels beyond its control
    // and could cover a label drawn earlier.
    for (const PlacedText& label : layout.labels)
        BitmapFont::drawEngraved(canvas, label.x, label.y, label.text, SkinColours::label, SkinColours::shadow);
    if (layout.hasTitle) {
        const PlacedText& title = layout.title;
        int scale = layout.titleScale;
        int textWidth = BitmapFont::textWidth(title.text, scale);
        canvas.fillRect(title.x - 5, title.y, 2, 7 * scale, accent);
        BitmapFont::drawEngraved(
            canvas, title.x, title.y, title.text, SkinColours::title, SkinColours::shadow, scale, 1);
        canvas.fillRect(title.x, title.y + 7 * scale + 2, textWidth, 1, accent.withAlpha(0.6f));
    }
    canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
}

void PanelPainter::aboutPanel(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    brushedSurface(canvas, 0, 0, w, h, seedOf(spec));
    pane(canvas, 12, 12, w - 24, h - 24, "", accent);
    // A decaying wave across the plate, the library's emblem.
    for (int i = 0; i < w - 48; ++i) {
        // t runs from 0 towards 1 across the wave, which makes 9 cycles while the envelope falls
        // from 1 to exp(-3), about 0.05: the swing shrinks from 26 pixels to about 1.3.
        float t = i / float(w - 48);
        float env = std::exp(-3.0f * t);
        float y = h * 0.62f + std::sin(t * 18 * pi) * 26 * env;
        float yNext
            = h * 0.62f + std::sin((i + 1) / float(w - 48) * 18 * pi) * 26 * std::exp(-3.0f * (i + 1) / float(w - 48));
        canvas.line(24 + i, y, 25 + i, yNext, 2.0f, accent.withAlpha(0.85f * (0.3f + env)));
    }
    int titleWidth = BitmapFont::textWidth(spec.title, 4, 1);
    BitmapFont::drawEngraved(
        canvas, (w - titleWidth) / 2, 40, spec.title, SkinColours::title, SkinColours::shadow, 4, 1);
    int subtitleWidth = BitmapFont::textWidth(spec.labels, 2, 1);
    BitmapFont::drawEngraved(canvas, (w - subtitleWidth) / 2, 78, spec.labels, accent, SkinColours::shadow, 2, 1);
    canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
    screw(canvas, 6.5f, 6.5f, 0.4f);
    screw(canvas, w - 6.5f, 6.5f, 1.3f);
    screw(canvas, 6.5f, h - 6.5f, 2.2f);
    screw(canvas, w - 6.5f, h - 6.5f, 0.9f);
}

void PanelPainter::plane(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    canvas.verticalGradient(0, 0, w, h, SkinColours::panelTop.darker(0.08f), SkinColours::panelBottom.darker(0.08f));
    if (spec.variant == 0) {
        // Matte plane with a fine perforation grid, for hosting a whole rack of editors.
        canvas.grain(0, 0, w, h, 0.008f, seedOf(spec));
        for (int y = 14; y < h - 8; y += 12)
            for (int x = 14; x < w - 8; x += 12)
                canvas.fillCircle(x + 0.5f, y + 0.5f, 1.3f, Colour { 0, 0, 0, 0.32f });
        canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
        screw(canvas, 7.5f, 7.5f, 0.3f);
        screw(canvas, w - 7.5f, 7.5f, 1.1f);
        screw(canvas, 7.5f, h - 7.5f, 2.0f);
        screw(canvas, w - 7.5f, h - 7.5f, 0.7f);
    } else {
        // Tool bar: brushed strip with a centre groove.
        canvas.brushedStreaks(0, 0, w, h, 0.016f, seedOf(spec));
        canvas.fillRect(0, h / 2, w, 1, Colour { 0, 0, 0, 0.4f });
        canvas.fillRect(0, h / 2 + 1, w, 1, SkinColours::highlight);
        canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
        for (int x : { 8, w - 9 })
            screw(canvas, x + 0.5f, h / 2.0f, 0.5f + x * 0.01f);
    }
}

void PanelPainter::meterPanel(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    brushedSurface(canvas, 0, 0, w, h, seedOf(spec));
    int titleWidth = BitmapFont::textWidth(spec.title);
    BitmapFont::drawEngraved(canvas, (w - titleWidth) / 2, 6, spec.title, SkinColours::title, SkinColours::shadow);
    canvas.fillRect(8, 16, w - 16, 1, accent.withAlpha(0.85f));
    // The slot the meter graph sits in, with a decibel scale on both sides.
    int slotX = (w - 16) / 2, slotY = 24, slotH = h - 48;
    canvas.fillRoundRect(slotX, slotY, 16, slotH, 2, SkinColours::groove);
    canvas.bevel(slotX, slotY, 16, slotH, SkinColours::edgeLight, SkinColours::edgeDark, false);
    const int marks[] = { 0, 6, 12, 18, 24, 36, 48 };
    for (int mark : marks) {
        // Maps 0 to 48 linearly onto the slot, inset 2 pixels at each end. With h = 248 slotH is
        // 200, so mark 12 lands at 26 + 196 * 0.25 = 75.
        float y = slotY + 2 + (slotH - 4) * (mark / 48.0f);
        y = std::round(y);
        canvas.fillRect(slotX - 5, int(y), 4, 1, SkinColours::tick);
        canvas.fillRect(slotX + 17, int(y), 4, 1, SkinColours::tick);
        // Any variant but 0 numbers only 0, 12, 24, 36 and 48; 6, 18 and the like keep bare ticks.
        if (spec.variant == 0 || mark % 12 == 0) {
            std::string text = std::to_string(mark);
            BitmapFont::draw(canvas, slotX - 6 - BitmapFont::textWidth(text), int(y) - 3, text, SkinColours::label);
        }
    }
    canvas.fillCircle(w / 2.0f, h - 12.0f, 3.0f, accent.withAlpha(0.3f));
    canvas.fillCircle(w / 2.0f, h - 12.0f, 1.8f, accent);
    canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
}

// The hatch lines start h pixels left of the image, because each one moves h to the right on its
// way up; starting at 0 would leave the upper left corner bare.
void PanelPainter::cover(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    brushedSurface(canvas, 0, 0, w, h, seedOf(spec));
    // Diagonal hatching marks the column as out of use.
    for (int k = -h; k < w + h; k += 6)
        canvas.line(k, h, k + h, 0, 1.0f, Colour { 0, 0, 0, 0.22f });
    canvas.fillRoundRect(w / 2.0f - 1.5f, 4, 3, h - 8, 1.5f, Colour { 0, 0, 0, 0.45f });
}

void PanelPainter::setupTile(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    brushedSurface(canvas, 0, 0, w, h, seedOf(spec));
    pane(canvas, 6, 6, w - 12, h - 12, "", accent);
    canvas.fillRect(12, 12, w - 24, 2, accent.withAlpha(0.9f));
    float cx = w / 2.0f, cy = h / 2.0f - 4, span = w * 0.32f;
    Colour stroke = accent;
    // Traces a function over t from -1 to 1 in 96 segments and subtracts its value, because canvas
    // y grows downward. previous carries the last height, so a jump in the function shows as a
    // steep line rather than a gap.
    auto plot = [&](auto function, float amplitude) {
        float previous = cy - function(-1.0f) * amplitude;
        for (int i = 1; i <= 96; ++i) {
            float t = -1.0f + 2.0f * i / 96;
            float y = cy - function(t) * amplitude;
            canvas.line(cx + (t - 2.0f / 96) * span, previous, cx + t * span, y, 2.2f, stroke);
            previous = y;
        }
    };
    // Twelve motifs: waveforms, envelopes, filter shapes, stereo and time effects.
    switch (spec.variant) {
    case 0:
        plot([](float t) { return std::sin(t * 2 * pi); }, 26);
        break;
    case 1:
        plot([](float t) { return std::sin(t * 2 * pi) >= 0 ? 0.8f : -0.8f; }, 26);
        break;
    case 2:
        plot([](float t) { return std::fmod(t + 1.0f, 1.0f) * 2 - 1; }, 24);
        break;
    case 3:
        // The 1.5 sets the phase: t = -1 gives 1 - 2 * 0 = 1 and t = -0.5 gives 1 - 2 * 1 = -1, so
        // the line swings over the full range twice.
        plot([](float t) { return 1 - 2 * std::fabs(std::fmod(t + 1.5f, 1.0f) * 2 - 1); }, 24);
        break;
    case 4: {
        // The 24 bars of random height share the baseline cy + 26; each slot is 2 * span / 24 wide
        // and its bar leaves 2 pixels of it free.
        RandomSource random(seedOf(spec));
        for (int i = 0; i < 24; ++i) {
            float x = cx - span + i * (2 * span / 24), bar = 6 + random.unit() * 44;
            canvas.fillRoundRect(x, cy + 26 - bar, 2 * span / 24 - 2, bar, 1, stroke.withAlpha(0.85f));
        }
        break;
    }
    case 5:
        plot(
            [](float t) {
                // The pieces meet at their ends: a rise from -0.7 to 0.7 at u = 0.1, a fall to 0.3
                // at 0.3, a hold until 0.75, then a drop back to -0.7 at 1.
                float u = (t + 1) / 2;
                return u < 0.1f ? u * 10 * 1.4f - 0.7f
                    : u < 0.3f  ? 0.7f - (u - 0.1f) * 2
                    : u < 0.75f ? 0.3f
                                : 0.3f - (u - 0.75f) * 4;
            },
            30);
        break;
    case 6:
        // A falling S-curve from near 0.5 down to near -0.4, steepest at t = 0.3; the next case
        // mirrors it, rising around t = -0.3.
        plot([](float t) { return 0.5f - 0.9f / (1 + std::exp(-(t - 0.3f) * 9)); }, 30);
        break;
    case 7:
        plot([](float t) { return 0.9f / (1 + std::exp(-(t + 0.3f) * 9)) - 0.4f; }, 30);
        break;
    case 8:
        plot([](float t) { return std::exp(-t * t * 10) * 1.0f - 0.35f; }, 34);
        break;
    case 9:
        canvas.fillRing(cx - 16, cy, 19, 21.5f, stroke);
        canvas.fillRing(cx + 16, cy, 19, 21.5f, stroke.withAlpha(0.7f));
        break;
    case 10:
        for (int i = 0; i < 7; ++i) {
            // Each bar is 0.7 times the height of the one before it: 50, 35, 24.5 and so on, with
            // opacity falling from 1 to 0.4.
            float height = 50 * std::pow(0.7f, float(i));
            canvas.fillRoundRect(cx - span + i * 14, cy + 25 - height, 7, height, 2, stroke.withAlpha(1 - i * 0.1f));
        }
        break;
    default:
        plot([](float t) { return std::exp(-(t + 1) * 1.6f) * std::sin(t * 14 * pi) * 1.1f; }, 26);
        break;
    }
    char number[16];
    // Variants count from 0 but are labelled from 1, so variant 0 reads "01".
    std::snprintf(number, sizeof number, "%02d", spec.variant + 1);
    BitmapFont::drawEngraved(canvas, 14, h - 22, number, SkinColours::label, SkinColours::shadow);
    canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
}

void PanelPainter::setupBar(Canvas& canvas, const ImageSpec& spec)
{
    int w = spec.width, h = spec.height;
    Colour accent = SkinColours::accent(spec.accent);
    brushedSurface(canvas, 0, 0, w, h, seedOf(spec));
    if (spec.variant == 0) {
        canvas.fillRect(0, 0, w, h, Colour { 0, 0, 0, 0.16f });
        canvas.fillRect(0, h - 2, w, 1, accent.withAlpha(0.85f));
    } else {
        // A row of ten segments, a compact level or step display.
        int segments = 10, gap = 3, segW = (w - 12 - gap * (segments - 1)) / segments;
        // At w = 200 a segment is (200 - 12 - 27) / 10 = 16 wide, so the tenth starts at 177 and
        // ends at 193. Opacity climbs by 0.07 per segment, from 0.25 to 0.88.
        for (int i = 0; i < segments; ++i) {
            float x = 6 + i * (segW + gap);
            canvas.fillRoundRect(x, 8, segW, h - 16, 2, SkinColours::groove);
            canvas.fillRoundRect(x + 1, 9, segW - 2, h - 18, 1.5f, accent.withAlpha(0.25f + 0.07f * i));
        }
    }
    canvas.bevel(0, 0, w, h, SkinColours::edgeLight, SkinColours::edgeDark, true);
}

} // namespace qivart
