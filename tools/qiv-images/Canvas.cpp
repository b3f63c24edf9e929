/*
 * Composites flat fills, gradients, antialiased shapes and noise onto a raster of straight-alpha
 * colours. Curved shapes build a signed distance in pixels, negative inside, and hand it to the
 * paint template, which turns it into coverage for blend; rectangles and straight gradients call
 * blend directly. As blend skips positions outside the raster, shapes may hang over the edges. The
 * two noise methods instead shift the brightness of pixels already there and leave alpha alone, so
 * they belong after the fill they are to texture.
 */
#include "Canvas.h"

#include "RandomSource.h"

#include <numbers>

namespace qivart {

namespace {

// Shrinks the rectangle by radius on each side, measures the distance to that inner box and
// subtracts radius again, which rounds the corners. At the centre of a 20 by 10 box with radius 3,
// qx is -7 and qy is -2, giving -2 - 3 = -5, the distance to the nearer long side.
float roundRectDistance(float px, float py, float x, float y, float w, float h, float radius)
{
    float cx = x + w / 2, cy = y + h / 2;
    float qx = std::fabs(px - cx) - (w / 2 - radius);
    float qy = std::fabs(py - cy) - (h / 2 - radius);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

} // namespace

Canvas::Canvas(int width, int height, Colour fill)
    : m_width(width)
    , m_height(height)
    , m_pixels(static_cast<size_t>(width) * height, fill)
{
}

void Canvas::blend(int x, int y, const Colour& c, float coverage)
{
    if (!contains(x, y))
        return;
    Colour& d = at(x, y);
    float sa = std::clamp(c.a * coverage, 0.0f, 1.0f);
    // Straight alpha needs the colour sums divided by the resulting alpha. A half-opaque colour
    // over a half-opaque pixel gives oa = 0.5 + 0.5 * 0.5 = 0.75, and the new colour counts for
    // 0.5 / 0.75, two thirds.
    float oa = sa + d.a * (1 - sa);
    if (oa <= 0) {
        d = Colour { 0, 0, 0, 0 };
        return;
    }
    d.r = (c.r * sa + d.r * d.a * (1 - sa)) / oa;
    d.g = (c.g * sa + d.g * d.a * (1 - sa)) / oa;
    d.b = (c.b * sa + d.b * d.a * (1 - sa)) / oa;
    d.a = oa;
}

void Canvas::fillRect(int x, int y, int w, int h, const Colour& c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            blend(i, j, c);
}

void Canvas::verticalGradient(int x, int y, int w, int h, const Colour& top, const Colour& bottom)
{
    for (int j = 0; j < h; ++j) {
        // Dividing by h - 1 lets the last row reach bottom exactly; a single row takes top, which
        // avoids 0 / 0.
        Colour c = top.mix(bottom, h > 1 ? static_cast<float>(j) / (h - 1) : 0.0f);
        for (int i = 0; i < w; ++i)
            blend(x + i, y + j, c);
    }
}

void Canvas::horizontalGradient(int x, int y, int w, int h, const Colour& left, const Colour& right)
{
    for (int i = 0; i < w; ++i) {
        Colour c = left.mix(right, w > 1 ? static_cast<float>(i) / (w - 1) : 0.0f);
        for (int j = 0; j < h; ++j)
            blend(x + i, y + j, c);
    }
}

void Canvas::fillRoundRect(float x, float y, float w, float h, float radius, const Colour& c)
{
    paint(
        x, y, x + w, y + h, [&](float px, float py) { return roundRectDistance(px, py, x, y, w, h, radius); }, c);
}

void Canvas::fillRoundRectGradient(
    float x, float y, float w, float h, float radius, const Colour& top, const Colour& bottom)
{
    paint(
        x, y, x + w, y + h, [&](float px, float py) { return roundRectDistance(px, py, x, y, w, h, radius); },
        [&](float, float py) { return top.mix(bottom, std::clamp((py - y) / std::max(h, 1.0f), 0.0f, 1.0f)); });
}

void Canvas::strokeRoundRect(float x, float y, float w, float h, float radius, float lineWidth, const Colour& c)
{
    // The absolute distance makes a band centred on the outline, so half of lineWidth falls
    // outside the rectangle and the painted box has to grow.
    paint(
        x - lineWidth, y - lineWidth, x + w + lineWidth, y + h + lineWidth,
        [&](float px, float py) { return std::fabs(roundRectDistance(px, py, x, y, w, h, radius)) - lineWidth / 2; },
        c);
}

void Canvas::fillCircle(float cx, float cy, float radius, const Colour& c)
{
    paint(
        cx - radius, cy - radius, cx + radius, cy + radius,
        [&](float px, float py) { return std::hypot(px - cx, py - cy) - radius; }, c);
}

void Canvas::fillRing(float cx, float cy, float inner, float outer, const Colour& c)
{
    float mid = (inner + outer) / 2, half = (outer - inner) / 2;
    paint(
        cx - outer, cy - outer, cx + outer, cy + outer,
        [&](float px, float py) { return std::fabs(std::hypot(px - cx, py - cy) - mid) - half; }, c);
}

void Canvas::fillArc(float cx, float cy, float inner, float outer, float a0, float a1, const Colour& c)
{
    constexpr float degrees = 180.0f / std::numbers::pi_v<float>;
    float mid = (inner + outer) / 2, half = (outer - inner) / 2;
    float sweep = a1 - a0;
    paint(
        cx - outer, cy - outer, cx + outer, cy + outer,
        [&](float px, float py) {
            float ring = std::fabs(std::hypot(px - cx, py - cy) - mid) - half;
            float angle = std::atan2(cy - py, px - cx) * degrees;
            // Angle past a0; the added 720 keeps the fmod argument positive for the negative
            // angles atan2 can return. With a0 = -70 and a1 = 250, straight down is -90, so rel is
            // 340, beyond the sweep of 320 and 20 degrees from either end.
            float rel = std::fmod(angle - a0 + 720.0f, 360.0f);
            // Distance along the ring to the nearer end of the segment, in pixels at mid radius.
            float outsideAngle = rel <= sweep ? 0.0f : std::min(rel - sweep, 360.0f - rel);
            float along = outsideAngle / degrees * mid;
            return std::max(ring, along);
        },
        c);
}

void Canvas::line(float x0, float y0, float x1, float y1, float lineWidth, const Colour& c)
{
    float dx = x1 - x0, dy = y1 - y0;
    float length2 = std::max(dx * dx + dy * dy, 1e-6f);
    float pad = lineWidth + 1;
    paint(
        std::min(x0, x1) - pad, std::min(y0, y1) - pad, std::max(x0, x1) + pad, std::max(y0, y1) + pad,
        [&](float px, float py) {
            // Nearest point on the segment. Clamping t gives round ends, and the floor on length2
            // turns a zero-length line into a dot.
            float t = std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0f, 1.0f);
            return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)) - lineWidth / 2;
        },
        c);
}

void Canvas::bevel(int x, int y, int w, int h, const Colour& light, const Colour& dark, bool raised)
{
    const Colour& topLeft = raised ? light : dark;
    const Colour& bottomRight = raised ? dark : light;
    fillRect(x, y, w, 1, topLeft);
    // From 2 by 2 pixels up the four strips share no pixel, so translucent colours are not blended
    // twice at the corners.
    fillRect(x, y + 1, 1, h - 1, topLeft);
    fillRect(x + 1, y + h - 1, w - 1, 1, bottomRight);
    fillRect(x + w - 1, y + 1, 1, h - 2, bottomRight);
}

void Canvas::brushedStreaks(int x, int y, int w, int h, float strength, uint64_t seed)
{
    RandomSource random(seed);
    // The sliding window needs sixteen extra samples: its last step, at i = w - 1, reads noise[w +
    // 15].
    std::vector<float> noise(static_cast<size_t>(w) + 16);
    std::vector<float> smooth(static_cast<size_t>(w));
    for (int j = 0; j < h; ++j) {
        float rowShift = random.signedUnit() * 0.35f;
        for (auto& n : noise)
            n = random.signedUnit();
        // A long box filter along the row turns white noise into streaks.
        float sum = 0;
        for (int k = 0; k < 16; ++k)
            sum += noise[k];
        for (int i = 0; i < w; ++i) {
            smooth[i] = sum / 16.0f;
            sum += noise[i + 16] - noise[i];
        }
        for (int i = 0; i < w; ++i) {
            if (!contains(x + i, y + j))
                continue;
            Colour& d = at(x + i, y + j);
            d = d.offset((smooth[i] * 1.6f + rowShift) * strength);
        }
    }
}

void Canvas::grain(int x, int y, int w, int h, float strength, uint64_t seed)
{
    RandomSource random(seed);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Drawing the number before the bounds check means clipping does not shift the
            // sequence for later pixels.
            float n = random.signedUnit();
            if (contains(x + i, y + j))
                at(x + i, y + j) = at(x + i, y + j).offset(n * strength);
        }
}

void Canvas::blit(const Canvas& source, int x, int y)
{
    for (int j = 0; j < source.height(); ++j)
        for (int i = 0; i < source.width(); ++i)
            blend(x + i, y + j, source.at(i, j));
}

Canvas Canvas::scaled(int width, int height) const
{
    Canvas out(width, height);
    for (int j = 0; j < height; ++j) {
        // At least one source row is read when enlarging: from 4 rows to 8, row 2 would span 1 to
        // 1 and is widened to 1 to 2.
        int sy0 = j * m_height / height, sy1 = std::max(sy0 + 1, (j + 1) * m_height / height);
        for (int i = 0; i < width; ++i) {
            int sx0 = i * m_width / width, sx1 = std::max(sx0 + 1, (i + 1) * m_width / width);
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx) {
                    const Colour& c = at(sx, sy);
                    // Weighted by alpha so that transparent pixels lend no colour: one opaque red
                    // and one clear pixel average to pure red at alpha 0.5.
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            float n = static_cast<float>((sx1 - sx0) * (sy1 - sy0));
            out.at(i, j) = a > 0 ? Colour { r / a, g / a, b / a, a / n } : Colour { 0, 0, 0, 0 };
        }
    }
    return out;
}

} // namespace qivart
