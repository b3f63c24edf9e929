#pragma once
// Renders the current plane of its list, lit by its light, in its colour, into
// a round picture of a given size; the picture stays until the next Render.
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Drawing/GRGB.h"
#include "Strennic/Images/GImgLight.h"

#include <QImage>

#include <memory>
#include <vector>

class GImgFactory {
public:
    GImgFactory() = default;

    // The factory owns the planes it is given; answers the plane's number.
    long PlaneAdd(GImgPlane* plane);
    void SetPlane(long index);
    GImgPlane* GetPlane() const;
    long GetPlaneCount() const { return static_cast<long>(m_planes.size()); }
    void SetPlaneParam(int index, float value);
    void SetLight(const GImgLight& light) { m_light = light; }
    const GImgLight& GetLight() const { return m_light; }
    void SetPlaneColor(const GRGB& colour) { m_colour = colour; }
    const GRGB& GetPlaneColor() const { return m_colour; }
    void SetSize(long size) { m_lSize = size; }

    // Draws the current plane; without a plane the picture is empty.
    void Render(int, bool);
    const QImage& GetPicture() const { return m_picture; }
    long GetRenderCount() const { return m_lRenders; }

private:
    std::vector<std::unique_ptr<GImgPlane>> m_planes;
    long m_lCurrent = 0;
    GImgLight m_light;
    GRGB m_colour { 255, 200, 200, 200 };
    long m_lSize = 64;
    QImage m_picture;
    long m_lRenders = 0;
};
