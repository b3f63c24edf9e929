/*
 * Shades a height field into a disc. Render samples the current plane's heights on a grid, takes
 * surface normals from the differences between neighbours, and combines ambient, diffuse and
 * highlight light into premultiplied pixels. Planes, light, colour and size set beforehand show
 * only after the next Render, and the first plane added is current without a SetPlane call.
 */
#include "Strennic/Images/GImgFactory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

long GImgFactory::PlaneAdd(GImgPlane* plane)
{
    if (!plane)
        return -1;
    m_planes.emplace_back(plane);
    return GetPlaneCount() - 1;
}

void GImgFactory::SetPlane(long index)
{
    // An index outside the list is ignored and the current plane stays.
    if (index >= 0 && index < GetPlaneCount())
        m_lCurrent = index;
}

GImgPlane* GImgFactory::GetPlane() const
{
    return m_lCurrent < GetPlaneCount() ? m_planes[static_cast<std::size_t>(m_lCurrent)].get() : nullptr;
}

void GImgFactory::SetPlaneParam(int index, float value)
{
    if (GImgPlane* plane = GetPlane())
        plane->SetParam(index, value);
}

void GImgFactory::Render(int, bool)
{
    const int n = static_cast<int>(std::clamp(m_lSize, 1l, 1024l));
    m_picture = QImage(n, n, QImage::Format_ARGB32_Premultiplied);
    m_picture.fill(Qt::transparent);
    // Counted even when there is no plane and the picture stays transparent.
    ++m_lRenders;
    const GImgPlane* plane = GetPlane();
    if (!plane)
        return;
    // Heights on a grid one sample wider than the picture, for the slopes.
    const int g = n + 1;
    std::vector<float> heights(static_cast<std::size_t>(g * g));
    // Samples 0 to n map to -1 to 1 on both axes; the extra row and column give the last pixels a
    // neighbour.
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x)
            heights[static_cast<std::size_t>(y * g + x)] = plane->Height(2.0f * x / n - 1.0f, 2.0f * y / n - 1.0f);
    constexpr float deg = std::numbers::pi_v<float> / 180.0f;
    const float az = m_light.azimuth * deg;
    const float el = std::clamp(m_light.elevation, 0.0f, 90.0f) * deg;
    const float lx = std::cos(el) * std::cos(az);
    // Negated because y grows downwards in the picture: the default azimuth 135 and elevation 45
    // give about (-0.5, -0.5, 0.71), light from the upper left.
    const float ly = -std::cos(el) * std::sin(az);
    const float lz = std::sin(el);
    const float ambient = std::clamp(m_light.ambient, 0.0f, 1.0f);
    const float shininess = std::clamp(m_light.width / 8.0f, 1.0f, 256.0f);
    const float brilliance = std::clamp(m_light.brilliance, 0.0f, 4.0f);
    const float radius = n / 2.0f;
    // Neighbouring samples lie 2 / n apart, so a factor that grows with n keeps the relief alike
    // whatever the picture size: a gradient of 1 gives 2 / n * n / 6 = 1/3.
    const float slope = n / 6.0f;
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
        for (int x = 0; x < n; ++x) {
            const float dx = (x + 0.5f - radius) / radius;
            const float dy = (y + 0.5f - radius) / radius;
            const float r2 = dx * dx + dy * dy;
            if (r2 > 1.0f)
                continue;
            const float h = heights[static_cast<std::size_t>(y * g + x)];
            float nx = -(heights[static_cast<std::size_t>(y * g + x + 1)] - h) * slope;
            float ny = -(heights[static_cast<std::size_t>((y + 1) * g + x)] - h) * slope;
            float nz = 1.0f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
            // Highlight: the light reflected towards a viewer straight above.
            const float rz = 2.0f * diffuse * nz - lz;
            const float specular = brilliance * 0.35f * std::pow(std::max(0.0f, rz), shininess);
            const float light = ambient + (1.0f - ambient) * diffuse;
            // A soft rim: the disc fades out over its outermost pixel.
            const float edge = std::clamp((1.0f - std::sqrt(r2)) * radius, 0.0f, 1.0f);
            auto channel = [&](std::uint8_t c) {
                return static_cast<int>(std::clamp((c * light + 255.0f * specular) * edge, 0.0f, 255.0f));
            };
            const int a = static_cast<int>(255.0f * edge);
            // Premultiplied pixels need each channel at or below alpha: at edge 0.5 alpha is 127,
            // and a highlight channel of 150 is cut to that.
            row[x] = qRgba(std::min(channel(m_colour.r), a), std::min(channel(m_colour.g), a),
                std::min(channel(m_colour.b), a), a);
        }
    }
}
