/*
 * Declares a phase distortion effect and its editor as data and passes controller values on to the
 * kernel. ApplyControllers sets the coefficients and then reports the kernel's delay and region
 * gate. On the editor side, OnSync merely marks the graph as stale; the next OnIdleTime takes that
 * mark, turns fader positions into plane parameters and renders. Both sides share the controller
 * numbers of the enum, so the order of the rows has to follow it.
 */
#include "Harnix/Distortion/Shells/CPhaseDistortionShell.h"

#include "Harnix/Distortion/Shells/DistortionViews.h"
#include "Strennic/Graphs/GFXTrevant.h"

const EffectDescription& CPhaseDistortionShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The preset holds eight values for seven rows because controllers count from 1 and entry 0
    // belongs to none of them: Mix starts at 100, Intensity at 50 and Cutoff at 4000.
    static const EffectDescription description {
        .info = { "PhaseDistortion", "P-Dist", 196, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Distortion" },
        .controllers = {
            Ranged({ .name = "Mix", .shortName = "Mix", .unit = "%", .steps = 100 }, CPhaseDistortion::kPercent),
            Ranged({ .name = "Intensity", .shortName = "Int.", .unit = "%", .steps = 100 }, CPhaseDistortion::kPercent),
            Ranged({ .kind = Kind::Poly, .name = "Max. Modulation", .shortName = "Max", .unit = "%", .exponent = 2.0f,
                       .steps = 100, .last = 3, .weight = 0.0f },
                CPhaseDistortion::kPercent),
            Ranged({ .kind = Kind::Log, .name = "Cutoff", .shortName = "Cutoff", .unit = "Hz", .steps = 119, .last = -2 },
                CPhaseDistortion::kCutoff),
            Ranged({ .name = "Resonance", .shortName = "Reso", .unit = "%", .steps = 100 }, CPhaseDistortion::kPercent),
            { .kind = Kind::Menu, .name = "Monitor", .shortName = "Monitr", .entries = { { "OFF" }, { "ON" } } },
            { .kind = Kind::Menu, .name = "Phase Reverse", .shortName = "Ph Rev", .entries = { { "OFF" }, { "ON" } } },
        },
        .preset = { 0.0f, 100.0f, 50.0f, 10.0f, 4000.0f, 0.0f, 0.0f, 0.0f },
        .presetName = "Chorus",
    };
    return description;
}

const EditorDescription& CPhaseDistortionShell::Editor()
{
    using B = EditorRow::Builder;
    // Phase Reverse has no row here. Controls take ids 8 to 12 and 18, their editIds are 13 to 17,
    // and 19 is left for the graph.
    static const EditorDescription editor {
        .width = 258,
        .height = 260,
        .slotCount = 20,
        .background = "fx_back_phasedistortion",
        .rows = {
            { .builder = B::RSlider, .controller = kCutoff, .x = 10, .y = 68, .colour = 2, .id = 8, .editId = 13 },
            { .builder = B::RSlider, .controller = kResonance, .x = 10, .y = 164, .colour = 2, .id = 9, .editId = 14 },
            { .builder = B::VSlider, .controller = kMix, .x = 208, .y = 24, .colour = 2, .id = 10, .editId = 15,
                .length = 123 },
            { .builder = B::HSlider, .controller = kMaxModulation, .x = 105, .y = 177, .colour = 2, .id = 11,
                .editId = 16, .length = 131 },
            { .builder = B::HSlider, .controller = kIntensity, .x = 105, .y = 220, .colour = 2, .id = 12,
                .editId = 17, .length = 131 },
            { .builder = B::Button, .controller = kMonitor, .x = 12, .y = 35, .colour = 0, .id = 18,
                .image = "fx_button_01", .behavior = GButton::kToggle },
        },
    };
    return editor;
}

long CPhaseDistortionShell::SetUpKernel(CPhaseDistortion& kernel)
{
    return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
}

void CPhaseDistortionShell::ApplyControllers(CPhaseDistortion& kernel, const float* v)
{
    // The kernel takes Max. Modulation before Intensity, the reverse of the enum, and swapping the
    // two would still compile.
    kernel.Coefficients(v[kMix], v[kMaxModulation], v[kIntensity], v[kCutoff], v[kResonance], v[kMonitor],
        v[kPhaseReverse], m_fSampleRate);
    // Read after Coefficients, so both reports belong to the settings just applied.
    SetProcessDelay(static_cast<long>(kernel.Delay()));
    SetRegionGate(kernel.RegionGate());
}

void CPhaseDistortionShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    // Without .render the plane is first drawn at an idle tick, which OnOpenEditor requests.
    // Parameters 15 and 16 start at the values OnIdleTime computes for faders at zero.
    distortion::CreatePlaneGraph(background,
        { .id = kGraphId,
            .x = 86,
            .y = 56,
            .width = 102,
            .height = 102,
            .tracking = true,
            .size = 80,
            .image = "fx_graph_phasedistortion",
            .parameters
            = { { 0, 3.0f }, { 1, 0.25f }, { 2, 0.32f }, { 3, 0.38f }, { 9, 151.0f }, { 12, 2.0f }, { 15, -0.24f },
                { 16, 0.2f }, { 27, -0.3f }, { 31, -0.02f }, { 33, 0.14f }, { 34, 1.0f }, { 35, 0.26f } },
            .light = { 137.0f, 45.0f, 86.0f, 1.76f, 0.2f },
            .colour = GRGB { 255, 70, 224, 32 } });
}

void CPhaseDistortionShell::OnSync(int controller, int)
{
    // The range must keep containing 2, the number OnOpenEditor passes to ask for the first
    // drawing.
    if (controller >= kIntensity && controller <= kResonance)
        SetStatusBits(distortion::kStatusRedraw);
}

void CPhaseDistortionShell::OnIdleTime()
{
    if (!distortion::TakeRedraw(*this))
        return;
    GFXTrevant* graph = distortion::FindPlaneGraph(*this, kGraphId);
    if (!graph)
        return;
    auto position = [this](int controller) { return distortion::FaderShare(*this, controller); };
    GImgFactory& factory = graph->GetFactory();
    // With shares from 0 to 1, parameter 45 runs from 0 to 0.5, 15 from -0.24 to 0.28 and 16 from
    // 0.2 to 0.74.
    factory.SetPlaneParam(45, 0.5f * position(kCutoff));
    factory.SetPlaneParam(15, 0.52f * position(kResonance) - 0.24f);
    factory.SetPlaneParam(16, 0.54f * position(kMaxModulation) + 0.2f);
    graph->Render(0, true);
}
