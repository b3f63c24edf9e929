/*
 * Describes the compressor's controllers and editor in two static tables and connects both to the
 * kernel. Settings reach the kernel through ApplyControllers, while OnSync redraws the transfer
 * curve at once from the same controllers. The reduction meter goes the other way: the idle tick
 * asks the kernel for its present reduction. Kernel and editor can each be absent, so the methods
 * that need them check first.
 */
#include "Harnix/Dynamics/Shells/CCompressorShell.h"

#include "Harnix/Dynamics/Shells/DynamicsViews.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Graphs/GFXGraphLine.h"

const EffectDescription& CCompressorShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The rows stand in the order of the controller enum, which starts at 1, and the preset has
    // one more value in front for index 0. Its −20 is therefore the threshold, 2 the ratio, 100
    // the release and the 1 before the last value switches Auto Gain on. A row moved here needs
    // the enum and the preset moved with it.
    static const EffectDescription description {
        .info = { "Compressor", "Compressor", 154, 10, CPROCPlugIn::kFlagEditor | CPROCPlugIn::kFlagSidechain, 2004,
            104, "Dynamic" },
        .controllers = {
            Ranged({ .name = "Threshold", .shortName = "Thrhd", .unit = "dB", .steps = 100, .plusSign = true },
                CompressorCurve::kThreshold),
            Ranged({ .kind = Kind::TwoLinear, .name = "Ratio", .shortName = "Ratio", .unit = ":1", .middle = 10.0f,
                       .breakPosition = 45, .steps = 85 },
                CompressorCurve::kCompressorRatio),
            Ranged({ .kind = Kind::TwoLinear, .name = "Attack", .shortName = "Att", .unit = "ms", .middle = 20.0f,
                       .breakPosition = 40, .steps = 100 },
                CCompressor::kAttack),
            LogRow("Release", "Rel", "ms", CCompressor::kRelease, 119),
            Ranged({ .kind = Kind::TwoLinear, .name = "Gain", .shortName = "Gain", .unit = "dB", .middle = 20.0f,
                       .breakPosition = 80, .steps = 110, .plusSign = true },
                CompressorCurve::kCompressorGain),
            LinearRow("Softknee", "SK", "", CompressorCurve::kKnee, 10),
            { .kind = Kind::Menu, .name = "Peak/RMS", .shortName = "Pk/RMS", .entries = { { "PEAK" }, { "RMS" } } },
            { .kind = Kind::Menu, .name = "Auto Gain", .shortName = "Auto", .entries = { { "OFF" }, { "ON" } } },
            { .kind = Kind::Menu, .name = "Output Clip", .shortName = "Clip",
                .entries = { { "OFF" }, { "SOFT" }, { "HARD" } }, .flags = 0x40 },
        },
        // The host cannot reach Output Clip, so the preset leaves the signal unclipped.
        .preset = { 0.0f, -20.0f, 2.0f, 0.0f, 100.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f },
        .presetName = "Smooth",
        .maxKeyInputs = 2,
        .outputCeiling = true,
    };
    return description;
}

const EditorDescription& CCompressorShell::Editor()
{
    using B = EditorRow::Builder;
    // Buttons 9 and 19 name no controller of their own; the radio group lists them as its members
    // and ties the pair to kPeakRms. Output Clip has no row, so the editor offers no control for
    // it.
    static const EditorDescription editor {
        .width = 432,
        .height = 221,
        .slotCount = 26,
        .background = "fx_back_compressor",
        .rows = {
            { .builder = B::VSlider, .controller = kThreshold, .x = 23, .y = 16, .colour = 2, .id = 20, .editId = 22,
                .length = 123 },
            { .builder = B::VSlider, .controller = kGain, .x = 385, .y = 16, .colour = 2, .id = 11, .editId = 14,
                .length = 123 },
            { .builder = B::RSlider, .controller = kAttack, .x = 76, .y = 51, .colour = 2, .id = 18, .editId = 10 },
            { .builder = B::RSlider, .controller = kRelease, .x = 284, .y = 51, .colour = 2, .id = 8, .editId = 16 },
            { .builder = B::HSlider, .controller = kRatio, .x = 70, .y = 165, .colour = 2, .id = 12, .editId = 13,
                .length = 131 },
            { .builder = B::HSlider, .controller = kSoftknee, .x = 218, .y = 165, .colour = 2, .id = 15, .editId = 17,
                .length = 131 },
            { .builder = B::Button, .x = 10, .y = 169, .colour = 0, .id = 9, .image = "fx_button_01",
                .behavior = GButton::kToggle },
            { .builder = B::Button, .x = 35, .y = 169, .colour = 0, .id = 19, .image = "fx_button_01",
                .behavior = GButton::kToggle },
            { .builder = B::Button, .controller = kAutoGain, .x = 387, .y = 169, .colour = 0, .id = 23,
                .image = "fx_button_01", .behavior = GButton::kToggle },
            { .builder = B::RadioGroup, .controller = kPeakRms, .id = 24, .members = { 9, 19 } },
        },
    };
    return editor;
}

void CCompressorShell::ApplyControllers(CCompressor& kernel, const float* v)
{
    ApplyCurve(kernel, v);
    // Read after ApplyCurve, so that the gate handed on belongs to the coefficients just set.
    SetRegionGate(kernel.RegionGate());
}

// Without a kernel there is nothing to reset and the answer is 0. The argument is ignored and the
// base class gets 0.
long CCompressorShell::Reset(long) { return GetKernel() ? CGraphEffectShell::Reset(0) : 0; }

void CCompressorShell::OnCreateEditor()
{
    // The background comes first because the graph and the meter are both placed on it.
    GView* background = BuildEditor(Editor());
    CreateGraph(background);
    m_pMeter = dynamics::CreateReductionMeter(background, 143, 12, 216, 10, 222, GRGB { 0x80, 0, 0, 0 });
}

void CCompressorShell::OnSync(int controller, int)
{
    // Controller 0 is none of the nine, so the curve cannot have changed.
    if (controller == 0)
        return;
    RedrawCurve();
}

void CCompressorShell::OnIdleTime()
{
    // More reduction lowers the value: 30 pixels of it give 219 − 30 = 189.
    if (GLevelMeter* meter = GetMeter(); meter && GetKernel())
        meter->SetValue(kMeterTop - GetKernel()->GetGainReduction(), true);
}
