#pragma once
// Common ground of the editors' graphs: a backdrop image (slot 0) and the
// rectangle, in the view's own coordinates, that the graph draws into.
#include "Strennic/Controls/GControl.h"

class GGraphView : public GControl {
public:
    GGraphView(GView* parent, const TInfo& info);

    void SetGraphRect(const GGeoRect<float>& rect);
    const GGeoRect<float>& GetGraphRect() const { return m_graphRect; }

    void Draw(QPainter& painter) override;

protected:
    // Draws the graph itself, clipped to the graph rectangle.
    virtual void DrawGraph(QPainter& painter) = 0;

private:
    GGeoRect<float> m_graphRect;
};
