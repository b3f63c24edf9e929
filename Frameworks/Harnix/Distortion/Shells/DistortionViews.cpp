/*
 * Builds the shaded plane view and carries its redraw protocol: a status bit raised by an editor
 * is consumed once by TakeRedraw, after which the editor can find the graph by id, read fader
 * shares and render.
 */
#include "Harnix/Distortion/Shells/DistortionViews.h"

#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Views/GBaseView.h"

namespace distortion {

GFXTrevant* CreatePlaneGraph(GView* parent, const PlaneGraphInfo& info)
{
    GView::TInfo view;
    CREATE_INFO(view, info.id, info.x, info.y, info.width, info.height, true, info.tracking, true, true, false, false);
    auto* graph = new GFXTrevant(parent, view, info.size);
    if (!graph)
        throw GSysMemoryException();
    graph->SetImage(0, info.image);
    GImgFactory& factory = graph->GetFactory();
    // A plane has to be added and selected first, because the parameters below go to the factory
    // without naming one.
    factory.SetPlane(factory.PlaneAdd(new GImgPlane("Plane 0")));
    for (const auto& [index, value] : info.parameters)
        factory.SetPlaneParam(index, value);
    Relight(*graph, info.light, info.colour);
    if (info.render)
        graph->Render(0, true);
    return graph;
}

bool TakeRedraw(CPROCPlugIn& plugIn)
{
    if (!(plugIn.GetStatus() & kStatusRedraw))
        return false;
    // Cleared before the caller draws, so a request raised after this point is kept for the next
    // tick.
    plugIn.ClearStatusBits(kStatusRedraw);
    return true;
}

GFXTrevant* FindPlaneGraph(CFXGraphPlugIn& editor, long id)
{
    GView* view = nullptr;
    if (!editor.GetRootView() || !editor.GetRootView()->FindChild(id, &view))
        return nullptr;
    // The cast yields null if the id belongs to another kind of view.
    return dynamic_cast<GFXTrevant*>(view);
}

float FaderShare(CFXGraphPlugIn& editor, long controller)
{
    const long range = editor.CtrlGetRange(controller);
    // A range of 0 gives 0 instead of a division by zero; position 30 of 120 gives 0.25.
    return range > 0 ? static_cast<float>(editor.CtrlGetFaderPosition(controller)) / static_cast<float>(range) : 0.0f;
}

void Relight(GFXTrevant& graph, const GImgLight& light, const GRGB& colour)
{
    graph.GetFactory().SetLight(light);
    graph.GetFactory().SetPlaneColor(colour);
}

} // namespace distortion
