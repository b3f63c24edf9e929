#pragma once
// The shaded-plane graph that the distortion editors place over a backdrop:
// its view, size, backdrop image, plane parameters, light and colour declared
// as data. It belongs to the editor's view tree; a failed allocation throws
// GSysMemoryException.
#include "Strennic/Drawing/GRGB.h"
#include "Strennic/Images/GImgLight.h"

#include <cstdint>
#include <utility>
#include <vector>

class CFXGraphPlugIn;
class CPROCPlugIn;
class GFXTrevant;
class GView;

namespace distortion {

// Bit 0 of a plug-in's status word: the editor's graph is to be drawn anew at the next idle tick.
inline constexpr std::uint32_t kStatusRedraw = 1u;

// Whether the graph is to be drawn anew; clears the request.
bool TakeRedraw(CPROCPlugIn& plugIn);

struct PlaneGraphInfo {
    long id = 0;
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    bool tracking = false;
    // The side of the round picture the plane is rendered into.
    long size = 0;
    const char* image = nullptr;
    // Parameter number and value, set in order.
    std::vector<std::pair<int, float>> parameters {};
    GImgLight light {};
    GRGB colour {};
    // Whether the plane is rendered at once or only at the first idle tick.
    bool render = false;
};

GFXTrevant* CreatePlaneGraph(GView* parent, const PlaneGraphInfo& info);

// The editor's plane graph of that id; null while the editor is closed or without it.
GFXTrevant* FindPlaneGraph(CFXGraphPlugIn& editor, long id);

// A controller's fader position as a share of its range (0 … 1).
float FaderShare(CFXGraphPlugIn& editor, long controller);

// The light and colour that some editors set anew before each rendering.
void Relight(GFXTrevant& graph, const GImgLight& light, const GRGB& colour);

} // namespace distortion
