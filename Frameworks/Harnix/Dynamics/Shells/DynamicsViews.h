#pragma once
// The views the dynamics editors add beside their control rows: line graphs
// over a backdrop image and gain-reduction bars. They belong to the editor's
// view tree; a failed allocation throws GSysMemoryException.
#include "Strennic/Drawing/GGeoRect.h"
#include "Strennic/Drawing/GRGB.h"

class GFXGraphLine;
class GLevelMeter;
class GView;

namespace dynamics {

struct LineGraphInfo {
    long id = 0;
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    bool tracking = false;
    const char* image = nullptr;
    // The rectangle the curve draws into, in the graph's own coordinates.
    GGeoRect<float> graphRect {};
    // Where point 0 of curve 0 lies.
    float horizontalOrigin = 0.0f;
    float verticalOrigin = 0.0f;
};

GFXGraphLine* CreateLineGraph(GView* parent, const LineGraphInfo& info);

// The transfer-curve graph that both compressor editors place at one spot over "fx_graph_compressor".
GFXGraphLine* CreateTransferGraph(GView* parent, long id);

// A horizontal bar whose unlit part is shaded with the colour, so the lit length reads as the reduction.
GLevelMeter* CreateReductionMeter(
    GView* parent, long x, long y, long width, long height, long range, const GRGB& shade);

} // namespace dynamics
