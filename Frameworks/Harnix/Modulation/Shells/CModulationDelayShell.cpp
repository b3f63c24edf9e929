/*
 * Puts the seventeen inputs of the modulated delay behind controllers and lays out an editor for
 * the first eleven. The row table, the preset, the controller numbers and the kernel's argument
 * list share one order, so a row that moves in one must move in all of them. Each update compares
 * the values with the last set that reached the kernel and computes the coefficients again only if
 * something differs. Opening the editor calls OnSync for the LFO mix, so that the field beside its
 * slider is right from the start.
 */
#include "Harnix/Modulation/Shells/CModulationDelayShell.h"

#include "Harnix/Modulation/Shells/ModDelayControllerRows.h"
#include "Harnix/Modulation/Shells/ModulationEditors.h"

#include <algorithm>

namespace {

// The off text stands first, as entry 0, and the on text follows as entry 1; the preset below
// holds 0 for each switch.
ControllerRow Switch(const char* name, const char* shortName, const char* off, const char* on, std::uint32_t flags = 0)
{
    return { .kind = ControllerRow::Kind::Menu,
        .name = name,
        .shortName = shortName,
        .entries = { { off }, { on } },
        .flags = flags };
}

// A corner frequency on a logarithmic scale, without an editor control. The range comes from the
// kernel's own constant, so row and kernel cannot drift apart.
ControllerRow Corner(const char* name, const char* shortName)
{
    return Ranged({ .kind = ControllerRow::Kind::Log,
                      .name = name,
                      .shortName = shortName,
                      .unit = "Hz",
                      .steps = 100,
                      .plusSign = true,
                      .last = -2,
                      .flags = ControllerRow::kNoEditorControl },
        CModDelay::kCorner);
}

// Works on its own copy of the row and replaces the flags rather than adding to them. That suits
// the rate rows it is used for, which name no flags themselves.
ControllerRow Internal(ControllerRow row)
{
    row.flags = ControllerRow::kNoEditorControl;
    return row;
}
} // namespace

// Built once, on the first call, and kept as a static because the constructor hands it to the base
// class before this object's own members exist. The preset has 18 values for 17 rows, since slot 0
// belongs to no controller: the 180 at index 11 is therefore the stereo phase.
const EffectDescription& CModulationDelayShell::Description()
{
    using namespace moddelayrows;
    static const EffectDescription description {
        .info = { "Modulation Delay", "ModDel", 181, 10, CPROCPlugIn::kFlagEditor, 2013, 113, "Modulation" },
        .controllers = {
            Mix(),
            LinearRow("Flanger/Chorus", "Offset", "%", CModDelay::kPercent, 100),
            Width("Width", "Width"),
            Rate("Rate LFO 1", "Speed1"),
            Rate("Rate LFO 2", "Speed2"),
            LinearRow("LFO Mix", "1 / 2", "%", CModDelay::kPercent, 100),
            Feedback(true),
            LinearRow("Volume Modulation", "AmpMod", "%", CModDelay::kPercent, 100),
            Switch("Anti-Pitch", "AntiP", "OFF", "ON"),
            Switch("Constant Mod.", "CntMod", "OFF", "ON"),
            Ranged({ .name = "Stereo Phase", .shortName = "Phase", .unit = "deg", .steps = 36, .plusSign = true },
                CModDelay::kStereoPhase),
            Switch("True Analog", "True", "OFF", "ON", ControllerRow::kNoEditorControl),
            Corner("Analog Left", "Ana L"),
            Corner("Analog Right", "Ana R"),
            Internal(Rate("Speed LFO 1 R", "Spd1 R")),
            Internal(Rate("Speed LFO 2 R", "Spd2 R")),
            Switch("Stereo", "Stereo", "Link", "Free", ControllerRow::kNoEditorControl),
        },
        .preset = { 0.0f, 50.0f, 0.0f, 10.0f, 0.5f, 5.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 180.0f, 0.0f, 1000.0f, 1000.0f,
            0.5f, 5.5f, 0.0f },
        .presetName = "Chorus",
        .presetShortName = "Chorus",
    };
    return description;
}

// Ids and edit ids together use 8 to 26 once each, below the slot count of 27, so a further
// control needs an id of its own. The controllers without a row here are the six flagged
// kNoEditorControl in the description.
const EditorDescription& CModulationDelayShell::Editor()
{
    using B = EditorRow::Builder;
    static const EditorDescription editor {
        .width = 471,
        .height = 244,
        .slotCount = 27,
        .background = "fx_back_modulationdelay",
        .rows = {
            { .builder = B::TRSlider, .controller = kFeedback, .x = 22, .y = 43, .colour = 4, .id = 12 },
            { .builder = B::HSlider, .controller = kWidth, .x = 82, .y = 34, .colour = 4, .id = 15, .editId = 18,
                .length = 131 },
            { .builder = B::RSlider, .controller = kRate1, .x = 81, .y = 77, .colour = 4, .id = 19, .editId = 9 },
            { .builder = B::RSlider, .controller = kRate2, .x = 155, .y = 77, .colour = 4, .id = 21, .editId = 11 },
            { .builder = B::H2Slider, .controller = kLfoMix, .x = 82, .y = 171, .colour = 4, .id = kLfoMixSlider,
                .editId = kFirstLfoShareField, .editIdB = 17, .length = 0 },
            { .builder = B::Button, .controller = kAntiPitch, .x = 255, .y = 17, .colour = 0, .id = 13,
                .image = "fx_button_01", .behavior = GButton::kToggle },
            { .builder = B::VSlider, .controller = kVolumeModulation, .x = 255, .y = 52, .colour = 4, .id = 26,
                .editId = 8, .length = 123 },
            { .builder = B::Button, .controller = kConstantModulation, .x = 255, .y = 200, .colour = 0, .id = 16,
                .image = "fx_button_01", .behavior = GButton::kToggle },
            { .builder = B::RSlider, .controller = kOffset, .x = 315, .y = 29, .colour = 4, .id = 20, .editId = 10 },
            { .builder = B::R1Slider, .controller = kStereoPhase, .x = 315, .y = 125, .colour = 4, .id = 23,
                .editId = 22 },
            { .builder = B::TLSlider, .controller = kMix, .x = 393, .y = 43, .colour = 4, .id = 24 },
        },
    };
    return editor;
}

long CModulationDelayShell::SetUpKernel(CModDelay& kernel)
{
    return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
}

void CModulationDelayShell::ApplyControllers(CModDelay& kernel, const float* v)
{
    // Slot 0 is left out because it holds no controller. The sample rate counts as a change too,
    // since the coefficients depend on it: equal values at 48000 instead of 44100 Hz still lead to
    // a new computation.
    const bool changed
        = m_fSampleRate != m_fRememberedRate || !std::equal(v + 1, v + kControllerCount + 1, m_remembered.begin() + 1);
    if (changed) {
        std::copy(v + 1, v + kControllerCount + 1, m_remembered.begin() + 1);
        m_fRememberedRate = m_fSampleRate;
        ++m_lCoefficientCalls;
        // The controllers stand in the kernel's parameter order.
        kernel.Coefficients(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
            v[15], v[16], v[17], m_fSampleRate);
    }
    // Stands outside the test, so the gate is passed on at each update, even when the coefficients
    // stay as they are.
    SetRegionGate(kernel.RegionGate());
}

void CModulationDelayShell::OnCreateEditor()
{
    // Without a kernel the editor is still built, as for a kernel whose GetSrc() is not 2.
    const CModDelay* kernel = GetKernel();
    modulationeditors::BuildChannelEditor(*this, Editor(), kernel && kernel->GetSrc() == 2, kStereoPhase);
}

void CModulationDelayShell::OnSync(int controller, int)
{
    if (controller == kLfoMix)
        modulationeditors::ShowFirstLfoShare(*this, kLfoMixSlider, kFirstLfoShareField);
}
