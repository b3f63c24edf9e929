#pragma once
// Curves of pixel offsets: point i of a curve lies i pixels right of the
// curve's offset point and its value pixels below it.
#include "Strennic/Drawing/GRGB.h"
#include "Strennic/Graphs/GGraphView.h"

#include <vector>

class GFXGraphLine : public GGraphView {
public:
    GFXGraphLine(GView* parent, const TInfo& info);

    // Copies count offsets into the curve (a new curve number adds curves up to it).
    void SetPoints(const long* points, long count, int curve = 0);
    const std::vector<long>& GetPoints(int curve = 0) const;
    long GetCurveCount() const { return static_cast<long>(m_curves.size()); }
    void SetOffsetPoint(const GGeoPoint<float>& point, int curve = 0);
    void SetHorizontalOrigin(float x, int curve = 0);
    void SetVerticalOrigin(float y, int curve = 0);
    GGeoPoint<float> GetOffsetPoint(int curve = 0) const;
    void SetCurveColor(const GRGB& colour, int curve = 0);
    void SetCurveWidth(float width, int curve = 0);

protected:
    void DrawGraph(QPainter& painter) override;

private:
    struct Curve {
        std::vector<long> points;
        GGeoPoint<float> offset;
        GRGB colour { 255, 255, 214, 120 };
        float width = 1.5f;
    };
    Curve& CurveAt(int curve);

    std::vector<Curve> m_curves;
};
