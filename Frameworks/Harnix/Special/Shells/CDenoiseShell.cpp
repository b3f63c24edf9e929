/*
 * Binds the noise reducer to its controllers and lays out its editor. Controller values reach the
 * kernel through ApplyControllers, together with the sample rate. The graph is fed separately, by
 * connections made directly from four of the controllers when the editor is created.
 */
#include "Harnix/Special/Shells/CDenoiseShell.h"

#include "Harnix/Editors/ControlBinding.h"
#include "Strennic/Graphs/GFXGraphHushwell.h"

const EffectDescription& CDenoiseShell::Description()
{
    // Preset values are indexed like the controllers, which start at 1, so the leading 0 belongs
    // to none of the six: Threshold is -60, Reduce -100 and Slope 1.
    static const EffectDescription description {
        .info = { "Hushwell", "Hushwell", 195, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Special" },
        .controllers = {
            Ranged({ .name = "Threshold", .shortName = "Thrshd", .unit = "dB", .steps = 100, .plusSign = true },
                CDenoise::kLevel),
            Ranged({ .name = "Reduce", .shortName = "Reduce", .unit = "dB", .steps = 100, .plusSign = true },
                CDenoise::kLevel),
            LinearRow("Noise Type", "Type", "", CDenoise::kNoiseType, 100),
            LinearRow("Freq. Smoothing", "FrSmth", "Hz", CDenoise::kSmoothing, 100),
            LinearRow("Time Smoothing", "TmSmth", "ms", CDenoise::kSmoothing, 100),
            LogRow("Slope", "Slope", "", CDenoise::kSlope, 100),
        },
        .preset = { 0.0f, -60.0f, -100.0f, 0.0f, 0.0f, 0.0f, 1.0f },
        .presetName = "Glass Noise",
        .presetShortName = "Glass Noise",
    };
    return description;
}

const EditorDescription& CDenoiseShell::Editor()
{
    using B = EditorRow::Builder;
    // The editId is always the control's id plus 6, so ids 8 to 13 pair with 14 to 19. The graph
    // takes 20, which makes slotCount 21; a new control must not collide with these.
    auto slider
        = [](int controller, int x, int id) { return SliderRow(B::VSlider, controller, x, 17, 1, id, id + 6, 123); };
    auto knob = [](int controller, int x, int id) {
        return EditorRow { .builder = B::R2Slider,
            .controller = controller,
            .x = x,
            .y = 185,
            .colour = 1,
            .id = id,
            .editId = id + 6,
            .dx = 7,
            .dy = 66 };
    };
    // Each slider is followed by the knob below it.
    static const EditorDescription editor {
        .width = 328,
        .height = 270,
        .slotCount = 21,
        .background = "fx_back_hushwell",
        .rows = {
            slider(kThreshold, 24, 8),
            knob(kFrequencySmoothing, 5, 11),
            slider(kReduce, 88, 9),
            knob(kTimeSmoothing, 68, 12),
            slider(kNoiseType, 152, 10),
            knob(kSlope, 131, 13),
        },
    };
    return editor;
}

void CDenoiseShell::ApplyControllers(CDenoise& kernel, const float* v)
{
    // The arguments follow the kernel's order, not a loop over the controllers, so a new
    // controller has to be added here as well. The region gate is read once the kernel has the new
    // values.
    kernel.Coefficients(
        v[kThreshold], v[kReduce], v[kNoiseType], v[kFrequencySmoothing], v[kTimeSmoothing], v[kSlope], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}

void CDenoiseShell::OnCreateEditor()
{
    // The graph needs the background as its parent, so nothing more is built without one.
    GView* background = BuildEditor(Editor());
    if (!background)
        return;
    GView::TInfo info;
    CREATE_INFO(info, kSlotGraph, 197, 5, 128, 215, true, false, true, true, false, false);
    auto* graph = new GFXGraphHushwell(background, info);
    // Without the graph the editor still works; it just shows no curve.
    if (!graph)
        return;
    m_ppControls[kSlotGraph] = graph;
    graph->SetImage(0, "fx_graph_hushwell");
    // Keys number the graph's inputs in list order and differ from controller ids: Threshold is 0,
    // Reduce 1, Slope 2 and Noise Type 3. Reordering the list would feed values to the wrong
    // input. The two smoothing controllers are not connected.
    int key = 0;
    for (int controller : { kThreshold, kReduce, kSlope, kNoiseType })
        GConnect(this, graph, nullptr, controller, key++);
}
