#pragma once
// A two-or-more stop colour ramp over a fixed rectangle (in the drawing's own
// coordinates); style 0 runs left to right, style 1 top to bottom.
#include "Strennic/Core/GRefCounted.h"
#include "Strennic/Drawing/GGeoRect.h"
#include "Strennic/Drawing/GRGB.h"

#include <QBrush>

#include <vector>

class GGradient : public GRefCounted {
public:
    GGradient() = default;

    void SetFixedRect(const GGeoRect<float>& rect) { m_rect = rect; }
    // Sets stop `index` (stops are kept in index order) to a colour at a position 0 … 1.
    void SetColor(long index, const GRGB& colour, float position);
    void SetStyle(long style) { m_lStyle = style; }
    void SetColorStyle(long style) { m_lColorStyle = style; }
    void SetInterpolationStyle(long style) { m_lInterpolation = style; }

    const GGeoRect<float>& GetFixedRect() const { return m_rect; }
    long GetStyle() const { return m_lStyle; }
    long GetStopCount() const { return static_cast<long>(m_stops.size()); }
    // The ramp's colour at t (0 … 1 along the style's direction).
    GRGB ColorAt(float t) const;
    QBrush ToBrush(float dx = 0.0f, float dy = 0.0f) const;

private:
    struct Stop {
        long index;
        GRGB colour;
        float position;
    };
    GGeoRect<float> m_rect;
    long m_lStyle = 0;
    long m_lColorStyle = 0;
    long m_lInterpolation = 0;
    std::vector<Stop> m_stops;
};
