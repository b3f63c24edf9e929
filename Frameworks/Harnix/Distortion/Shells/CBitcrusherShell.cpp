/*
 * Describes the Bitcrusher effect and its editor in two tables, passes controller values to the
 * kernel and draws the effect's curve. A second kernel, m_graphKernel, computes that curve, so
 * drawing does not use the one that processes audio. OnSync merely marks the graph as stale;
 * OnIdleTime later reads the values, computes the points and redraws, so several quick changes can
 * end in one redraw.
 */
#include "Harnix/Distortion/Shells/CBitcrusherShell.h"

#include "Harnix/Distortion/Shells/DistortionViews.h"
#include "Harnix/Dynamics/Shells/DynamicsViews.h"
#include "Strennic/Graphs/GFXGraphLine.h"

const EffectDescription& CBitcrusherShell::Description()
{
    // Built on the first call and kept, so the returned reference stays valid. Steps count
    // intervals: the 2 of Clip Mode goes with the three mode buttons in the editor.
    static const EffectDescription description {
        .info = { "Bitcrusher", "Bitcrusher", 163, 10, CPROCPlugIn::kFlagEditor, 2009, 109, "Distortion" },
        .controllers = {
            Ranged({ .name = "Drive", .shortName = "Drive", .unit = "dB", .steps = 100, .plusSign = true },
                CBitcrusher::kDrive),
            Ranged({ .name = "Clip Level", .shortName = "ClipLv", .unit = "dB", .steps = 50, .plusSign = true },
                CBitcrusher::kClipLevel),
            Ranged({ .name = "Clip Mode", .shortName = "ClipMd", .steps = 2 }, CBitcrusher::kClipMode),
            Ranged({ .name = "Resolution", .shortName = "Res", .unit = "bit", .steps = 23 }, CBitcrusher::kResolution),
            Ranged({ .name = "Downsampling", .shortName = "Down", .unit = "x", .steps = 39 }, CBitcrusher::kDownsampling),
        },
        .preset = { 0.0f, 6.0f, 0.0f, 1.0f, 12.0f, 1.0f },
        .presetName = "Soft Distortion",
    };
    return description;
}

const EditorDescription& CBitcrusherShell::Editor()
{
    using B = EditorRow::Builder;
    // The radio group names its buttons by id, in the order 18, 19, 16, although 16 is the topmost
    // one; renumbering a button means changing that list too. The highest id in the rows, 20,
    // stays below slotCount.
    static const EditorDescription editor {
        .width = 372,
        .height = 199,
        .slotCount = 21,
        .background = "fx_back_bitcruscher",
        .rows = {
            { .builder = B::VSlider, .controller = kDrive, .x = 24, .y = 32, .colour = 2, .id = 12, .editId = 13,
                .length = 123 },
            { .builder = B::VSlider, .controller = kResolution, .x = 88, .y = 19, .colour = 2, .id = 9, .length = 123 },
            { .builder = B::Edit, .controller = kResolution, .x = 77, .y = 6, .colour = 2, .id = 11, .length = 48,
                .flag = true, .alignment = 3 },
            { .builder = B::HSlider, .controller = kDownsampling, .x = 121, .y = 152, .colour = 2, .id = 8,
                .editId = 10, .length = 131 },
            // The three clip modes; the radio group below binds them to Clip Mode.
            { .builder = B::Button, .x = 282, .y = 54, .colour = 0, .id = 16, .image = "fx_button_04",
                .behavior = GButton::kToggle },
            { .builder = B::Button, .x = 282, .y = 84, .colour = 1, .id = 18, .image = "fx_button_04",
                .behavior = GButton::kToggle },
            { .builder = B::Button, .x = 282, .y = 114, .colour = 2, .id = 19, .image = "fx_button_04",
                .behavior = GButton::kToggle },
            { .builder = B::VSlider, .controller = kClipLevel, .x = 324, .y = 32, .colour = 2, .id = 14, .editId = 15,
                .length = 123 },
            { .builder = B::RadioGroup, .controller = kClipMode, .id = 20, .members = { 18, 19, 16 } },
        },
    };
    return editor;
}

long CBitcrusherShell::SetUpKernel(CBitcrusher& kernel)
{
    // One channel is enough, as this kernel serves the graph and not the audio.
    m_graphKernel.Setup(1, 1);
    return kernel.Setup(m_lNumInputs, m_lNumOutputs);
}

void CBitcrusherShell::ApplyControllers(CBitcrusher& kernel, const float* v)
{
    kernel.Coefficients(v[kDrive], v[kClipLevel], v[kClipMode], v[kResolution], v[kDownsampling]);
}

void CBitcrusherShell::ControllerChange(CCTRLController* controller)
{
    // When m_applying cannot be entered, the change is not passed on to the base class. An entry
    // that succeeds has to be matched by the Leave below, or later changes would be turned away as
    // well.
    if (!m_applying.TryEnter())
        return;
    CGraphEffectShell::ControllerChange(controller);
    m_applying.Leave();
}

void CBitcrusherShell::OnCreateEditor()
{
    // Has to come first, because the graph is placed on the background it returns.
    GView* background = BuildEditor(Editor());
    // The vertical origin is worked out in integers: (2 + 117) / 2 is 59, and adding 1 gives 60.
    m_pGraph = dynamics::CreateLineGraph(background,
        { .id = kGraphId,
            .x = 125,
            .y = 20,
            .width = 141,
            .height = 121,
            .tracking = true,
            .image = "fx_graph_bitcrusher",
            .graphRect = { 2.0f, 2.0f, 137.0f, 117.0f },
            .horizontalOrigin = 0.0f,
            .verticalOrigin = static_cast<float>((2 + (121 - 4)) / 2 + 1) });
}

void CBitcrusherShell::OnSync(int controller, int)
{
    if (controller != 0)
        SetStatusBits(distortion::kStatusRedraw);
}

void CBitcrusherShell::OnIdleTime()
{
    // The graph is tested first, so without one a pending redraw is not taken and waits until an
    // editor exists.
    if (!GetGraph() || !distortion::TakeRedraw(*this))
        return;
    // Sized so that controller numbers serve as indices, as in ApplyControllers.
    float v[kDownsampling + 1] {};
    for (int i = kDrive; i <= kDownsampling; ++i)
        CtrlGetValue(i, v[i]);
    m_graphKernel.Coefficients(v[kDrive], v[kClipLevel], v[kClipMode], v[kResolution], v[kDownsampling]);
    // On 1 the old curve stays on screen; the redraw has been taken by then, so the next attempt
    // needs a new mark.
    if (m_graphKernel.GetGraphic(m_points.data(), kGraphPoints) == 1)
        return;
    m_pGraph->SetPoints(m_points.data(), kGraphPoints, 0);
    m_pGraph->Redraw();
}
