/*
 * Builds the graph and meter views that dynamics editors share, so that they are set up alike.
 * Each function fills a view description, creates the view under the given parent and returns it
 * configured.
 */
#include "Harnix/Dynamics/Shells/DynamicsViews.h"

#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GFXGraphLine.h"

namespace dynamics {

GFXGraphLine* CreateLineGraph(GView* parent, const LineGraphInfo& info)
{
    GView::TInfo view;
    CREATE_INFO(view, info.id, info.x, info.y, info.width, info.height, true, info.tracking, true, true, false, false);
    auto* graph = new GFXGraphLine(parent, view);
    if (!graph)
        throw GSysMemoryException();
    // The image is optional; a null one leaves the graph without a SetImage call.
    if (info.image)
        graph->SetImage(0, info.image);
    graph->SetGraphRect(info.graphRect);
    graph->SetHorizontalOrigin(info.horizontalOrigin);
    graph->SetVerticalOrigin(info.verticalOrigin);
    return graph;
}

GFXGraphLine* CreateTransferGraph(GView* parent, long id)
{
    // The origins repeat the rectangle's first and last values, 5 and 100, placing the zero point
    // in its lower left corner; change them together.
    return CreateLineGraph(parent,
        { .id = id,
            .x = 159,
            .y = 38,
            .width = 114,
            .height = 104,
            .image = "fx_graph_compressor",
            .graphRect = { 5.0f, 5.0f, 110.0f, 100.0f },
            .horizontalOrigin = 5.0f,
            .verticalOrigin = 100.0f });
}

GLevelMeter* CreateReductionMeter(GView* parent, long x, long y, long width, long height, long range, const GRGB& shade)
{
    GView::TInfo view;
    CREATE_INFO(view, 0, x, y, width, height, true, false, true, true, false, false);
    auto* meter = new GLevelMeter(parent, view, range);
    if (!meter)
        throw GSysMemoryException();
    // The reset comes before the colour and fill mode, so that it cannot undo them.
    meter->ResetAttributes();
    meter->SetFillColor(shade);
    meter->SetFillMode(1);
    meter->ClearControlFlags();
    return meter;
}

} // namespace dynamics
