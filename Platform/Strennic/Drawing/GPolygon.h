/*
 * Owns a copy of its points, so the caller's array may go after FromPointArray. Painting rebuilds
 * the path from them each time.
 */
#pragma once
// A closed polygon drawn by a polygon graph.
#include "Strennic/Drawing/GDrawable.h"
#include "Strennic/Drawing/GGeoRect.h"

#include <vector>

class GPolygon : public GDrawable {
public:
    GPolygon() = default;

    void MakeEmpty() { m_points.clear(); }
    void FromPointArray(const GGeoPoint<float>* points, long count);
    void FromPointArray(const std::vector<GGeoPoint<float>>& points)
    {
        FromPointArray(points.data(), static_cast<long>(points.size()));
    }
    // The reference shows later changes; copy the points before passing them back to
    // FromPointArray.
    const std::vector<GGeoPoint<float>>& GetPoints() const { return m_points; }

    void Paint(QPainter& painter, float dx, float dy) const override;

private:
    std::vector<GGeoPoint<float>> m_points;
};
