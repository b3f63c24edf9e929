#pragma once
// The gate curve of a spectral noise reducer, drawn from four inputs
// (elements 0 … 3: threshold, reduction, slope, tilt) as fractions of their ranges.
#include "Strennic/Graphs/GGraphView.h"

class GFXGraphHushwell : public GGraphView {
public:
    GFXGraphHushwell(GView* parent, const TInfo& info);

protected:
    long DefaultMaxPos() const override { return 100; }
    void DrawGraph(QPainter& painter) override;
};
