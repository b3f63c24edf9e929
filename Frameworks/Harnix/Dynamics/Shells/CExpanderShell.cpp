/*
 * Runs the compressor kernel with ratios up to 1 and draws its curve with a delay. OnSync only
 * marks the curve as stale in the status word, and the next idle tick clears the mark and redraws.
 * However many controllers move between two ticks, the curve is computed once. Opening the editor
 * sets the same mark, so the first curve also appears at an idle tick.
 */
#include "Harnix/Dynamics/Shells/CExpanderShell.h"

#include "Harnix/Dynamics/Shells/DynamicsViews.h"
#include "Strennic/Graphs/GFXGraphLine.h"

const EffectDescription& CExpanderShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The order of the rows is that of the controller enum, and the preset's first value belongs
    // to index 0. Its 0.8 is thus the ratio: read as 0.8:1, 10 dB above the threshold stand for 10
    // / 0.8 = 12.5 dB before any make-up gain. The last value, 1, selects SOFT for Output Clip.
    static const EffectDescription description {
        .info = { "Expander", "Expander", 156, 10, CPROCPlugIn::kFlagEditor | CPROCPlugIn::kFlagSidechain, 2005, 105,
            "Dynamic" },
        .controllers = {
            LinearRow("Threshold", "Thrhd", "dB", CompressorCurve::kThreshold, 100),
            LogRow("Ratio", "Ratio", ":1", CompressorCurve::kExpanderRatio, 100),
            Ranged({ .kind = Kind::TwoLinear, .name = "Attack", .shortName = "Att", .unit = "ms", .middle = 20.0f,
                       .breakPosition = 40, .steps = 100 },
                CCompressor::kAttack),
            LogRow("Release", "Rel", "ms", CCompressor::kRelease, 119),
            Ranged({ .kind = Kind::TwoLinear, .name = "Gain", .shortName = "Gain", .unit = "dB", .middle = -20.0f,
                       .breakPosition = 30, .steps = 110, .plusSign = true },
                CompressorCurve::kExpanderGain),
            LinearRow("Softknee", "SK", "", CompressorCurve::kKnee, 10),
            { .kind = Kind::Menu, .name = "Peak/RMS", .shortName = "Pk/RMS", .entries = { { "PEAK" }, { "RMS" } } },
            { .kind = Kind::Menu, .name = "Auto Gain", .shortName = "Gain", .entries = { { "OFF" }, { "ON" } } },
            { .kind = Kind::Menu, .name = "Output Clip", .shortName = "Clip",
                .entries = { { "OFF" }, { "SOFT" }, { "HARD" } } },
        },
        .preset = { 0.0f, -20.0f, 0.8f, 0.0f, 100.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f },
        .presetName = "Smooth",
        .maxKeyInputs = 2,
        .outputCeiling = true,
    };
    return description;
}

const EditorDescription& CExpanderShell::Editor()
{
    using B = EditorRow::Builder;
    // As in the compressor's editor, buttons 9 and 19 act through the radio group, which alone
    // names kPeakRms. Output Clip has no control here, so its value comes from elsewhere.
    static const EditorDescription editor {
        .width = 432,
        .height = 204,
        .slotCount = 25,
        .background = "fx_back_expander",
        .rows = {
            { .builder = B::VSlider, .controller = kThreshold, .x = 23, .y = 16, .colour = 3, .id = 20, .editId = 22,
                .length = 123 },
            { .builder = B::VSlider, .controller = kGain, .x = 385, .y = 16, .colour = 3, .id = 11, .editId = 13,
                .length = 123 },
            { .builder = B::RSlider, .controller = kAttack, .x = 76, .y = 51, .colour = 3, .id = 18, .editId = 10 },
            { .builder = B::RSlider, .controller = kRelease, .x = 284, .y = 51, .colour = 3, .id = 8, .editId = 16 },
            { .builder = B::HSlider, .controller = kRatio, .x = 70, .y = 165, .colour = 3, .id = 12, .editId = 14,
                .length = 131 },
            { .builder = B::HSlider, .controller = kSoftknee, .x = 218, .y = 165, .colour = 3, .id = 15, .editId = 17,
                .length = 131 },
            { .builder = B::Button, .x = 10, .y = 169, .colour = 4, .id = 9, .image = "fx_button_01",
                .behavior = GButton::kToggle },
            { .builder = B::Button, .x = 35, .y = 169, .colour = 4, .id = 19, .image = "fx_button_01",
                .behavior = GButton::kToggle },
            { .builder = B::Button, .controller = kAutoGain, .x = 387, .y = 169, .colour = 4, .id = 23,
                .image = "fx_button_01", .behavior = GButton::kToggle },
            { .builder = B::RadioGroup, .controller = kPeakRms, .id = 24, .members = { 9, 19 } },
        },
    };
    return editor;
}

void CExpanderShell::ApplyControllers(CCompressor& kernel, const float* v) { ApplyCurve(kernel, v); }

void CExpanderShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    // The colour is set on the graph that CreateGraph returns, before the first idle tick draws a
    // curve into it.
    CreateGraph(background)->SetCurveColor(GRGB { 255, 110, 6, 253 });
}

void CExpanderShell::OnSync(int controller, int)
{
    // Controller 0 leaves the mark alone, since none of the nine values behind the curve has
    // changed.
    if (controller != 0)
        SetStatusBits(kRedrawCurve);
}

void CExpanderShell::OnIdleTime()
{
    // Most ticks find no mark and end here, which keeps an unchanged curve from being computed
    // again.
    if (!(GetStatus() & kRedrawCurve))
        return;
    // Cleared before the redraw, so a mark set while the curve is being drawn remains for the next
    // tick. Only this bit is touched; others in the status word keep their state.
    ClearStatusBits(kRedrawCurve);
    RedrawCurve();
}
