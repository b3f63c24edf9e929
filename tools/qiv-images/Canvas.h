#pragma once

#include "Colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qivart {

inline constexpr float pi = std::numbers::pi_v<float>;

// A floating-point RGBA raster with antialiased shape painting. Shapes are given as signed
// distance functions; a pixel is covered by how far its centre lies inside the shape.
class Canvas {
public:
    Canvas(int width, int height, Colour fill = Colour { 0, 0, 0, 0 });

    int width() const { return m_width; }
    int height() const { return m_height; }
    const Colour& at(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    Colour& at(int x, int y) { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    // Source-over composition of colour c with extra coverage in 0..1.
    void blend(int x, int y, const Colour& c, float coverage = 1.0f);

    // Paint the pixels of [x0, x1) x [y0, y1) for which sdf(px, py) < 0.5, colouring each with
    // shade(px, py); px and py are pixel centres.
    template <typename Sdf, typename Shade> void paint(float x0, float y0, float x1, float y1, Sdf sdf, Shade shade)
    {
        int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
        int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
        int ix1 = std::min(m_width, static_cast<int>(std::ceil(x1)) + 1);
        int iy1 = std::min(m_height, static_cast<int>(std::ceil(y1)) + 1);
        for (int y = iy0; y < iy1; ++y) {
            for (int x = ix0; x < ix1; ++x) {
                float px = x + 0.5f, py = y + 0.5f;
                float coverage = std::clamp(0.5f - sdf(px, py), 0.0f, 1.0f);
                if (coverage > 0.0f)
                    blend(x, y, shade(px, py), coverage);
            }
        }
    }

    template <typename Sdf> void paint(float x0, float y0, float x1, float y1, Sdf sdf, const Colour& c)
    {
        paint(x0, y0, x1, y1, sdf, [&](float, float) { return c; });
    }

    void fillRect(int x, int y, int w, int h, const Colour& c);
    void verticalGradient(int x, int y, int w, int h, const Colour& top, const Colour& bottom);
    void horizontalGradient(int x, int y, int w, int h, const Colour& left, const Colour& right);
    void fillRoundRect(float x, float y, float w, float h, float radius, const Colour& c);
    void fillRoundRectGradient(
        float x, float y, float w, float h, float radius, const Colour& top, const Colour& bottom);
    void strokeRoundRect(float x, float y, float w, float h, float radius, float lineWidth, const Colour& c);
    void fillCircle(float cx, float cy, float radius, const Colour& c);
    void fillRing(float cx, float cy, float inner, float outer, const Colour& c);
    // Ring segment from angle a0 to a1 in degrees, counter-clockwise, 0 pointing right, y up.
    void fillArc(float cx, float cy, float inner, float outer, float a0, float a1, const Colour& c);
    void line(float x0, float y0, float x1, float y1, float lineWidth, const Colour& c);

    // Raised (light top-left) or sunken (dark top-left) one-pixel edges around a rectangle.
    void bevel(int x, int y, int w, int h, const Colour& light, const Colour& dark, bool raised);

    // Fine horizontal streaks that read as brushed metal, added to the luminance of a region.
    void brushedStreaks(int x, int y, int w, int h, float strength, uint64_t seed);
    // Soft per-pixel grain for matte surfaces.
    void grain(int x, int y, int w, int h, float strength, uint64_t seed);

    void blit(const Canvas& source, int x, int y);
    // Scales a copy down or up with box filtering (used for the contact sheet only).
    Canvas scaled(int width, int height) const;

private:
    int m_width;
    int m_height;
    std::vector<Colour> m_pixels;
};

} // namespace qivart
