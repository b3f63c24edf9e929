#pragma once
// Draws a list of drawables (paths, polygons) in order, in the coordinates of
// its graph rectangle.
#include "Strennic/Drawing/GDrawable.h"
#include "Strennic/Graphs/GGraphView.h"

#include <vector>

class GFXGraphPolygon : public GGraphView {
public:
    GFXGraphPolygon(GView* parent, const TInfo& info);

    // The graph keeps a reference to each drawable it is given.
    void AddDrawable(GDrawable* drawable);
    void RemoveAllDrawables();
    long GetDrawableCount() const { return static_cast<long>(m_drawables.size()); }
    GDrawable* GetDrawable(long index) const;

protected:
    void DrawGraph(QPainter& painter) override;

private:
    std::vector<GRP<GDrawable>> m_drawables;
};
