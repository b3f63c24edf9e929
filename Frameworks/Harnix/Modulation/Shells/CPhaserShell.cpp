/*
 * Drives the phaser kernel from fifteen controllers and lays out an editor for the first nine.
 * Each update hands the whole set of values and the sample rate to the kernel, without a test for
 * changes. Sweep floor and sweep ceiling belong together in three places: the description names
 * them as partners, one double slider serves both, and a change of either is announced from
 * ControlChange. The field beside the LFO mix slider is refreshed through OnSync, which opening
 * the editor calls as well.
 */
#include "Harnix/Modulation/Shells/CPhaserShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Modulation/Shells/ModulationEditors.h"

namespace {

// Two straight pieces that meet at 1 Hz on step 50 of 100, so the first half of the travel is kept
// for rates up to 1 Hz, where fine setting matters more. The preset's 0.1 and 0.5 Hz both lie in
// that half.
ControllerRow PhaserRateRow(const char* name, const char* shortName)
{
    return Ranged({ .kind = ControllerRow::Kind::TwoLinear,
                      .name = name,
                      .shortName = shortName,
                      .unit = "Hz",
                      .middle = 1.0f,
                      .breakPosition = 50,
                      .steps = 100 },
        CPhaser::kRate);
}

} // namespace

// The rows must follow the controller numbers, which start at 1; the preset therefore has 16
// values for 15 rows, with slot 0 left unused. Counted that way, 40 and 10000 at indices 5 and 6
// are the sweep floor and ceiling in Hz, and 4 at index 7 is the order. The partners entry uses
// the same numbers, so it names rows five and six.
const EffectDescription& CPhaserShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Phaser", "Phaser", 152, 10, CPROCPlugIn::kFlagEditor, 2014, 114, "Modulation" },
        .controllers = {
            PhaserRateRow("Rate LFO 1", "Speed1"),
            PhaserRateRow("Rate LFO 2", "Speed2"),
            LinearRow("LFO Mix", "1 / 2", "%", CPhaser::kPercent, 100),
            LinearRow("Color", "Color", "%", CPhaser::kPercent, 100),
            Ranged({ .kind = Kind::Log, .name = "Sweep Floor", .shortName = "Floor", .unit = "Hz", .steps = 100, .last = -2 },
                CPhaser::kSweep),
            Ranged({ .kind = Kind::Log, .name = "Sweep Ceiling", .shortName = "Ceilng", .unit = "Hz", .steps = 100,
                       .last = -2 },
                CPhaser::kSweep),
            LinearRow("Order", "Order", "n", CPhaser::kOrder, 8),
            LinearRow("Env-Modulation", "EnvMod", "%", CPhaser::kSignedPercent, 100),
            Ranged({ .name = "Stereo Phase", .shortName = "Phase", .unit = "deg", .steps = 36, .plusSign = true },
                CPhaser::kStereoPhase),
            Ranged({ .name = "Mix", .shortName = "Mix", .unit = "%", .steps = 100, .plusSign = true,
                       .flags = ControllerRow::kNoEditorControl },
                CPhaser::kSignedPercent),
            LinearRow("Dir. Env-Mod.", "DrEvMd", "%", CPhaser::kSignedPercent, 100, ControllerRow::kNoEditorControl),
            { .kind = Kind::Menu, .name = "Warmth", .shortName = "Warmth", .entries = { { "OFF" }, { "ON" } },
                .flags = ControllerRow::kNoEditorControl },
            { .kind = Kind::Menu, .name = "FB Filter", .shortName = "Fb Flt", .entries = { { "OFF" }, { "ON" } },
                .flags = ControllerRow::kNoEditorControl },
            Ranged({ .kind = Kind::Log, .name = "LP Cutoff", .shortName = "LP Cut", .unit = "Hz", .steps = 119, .last = -2,
                       .flags = ControllerRow::kNoEditorControl },
                CPhaser::kLowPassCutoff),
            Ranged({ .kind = Kind::Log, .name = "HP Cutoff", .shortName = "HP Cut", .unit = "Hz", .steps = 119, .last = -2,
                       .flags = ControllerRow::kNoEditorControl },
                CPhaser::kHighPassCutoff),
        },
        .preset = { 0.0f, 0.1f, 0.5f, 0.0f, 0.0f, 40.0f, 10000.0f, 4.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, 0.0f,
            20000.0f, 20.0f },
        .presetName = "Small Stone",
        .presetShortName = "Small Stone",
        .partners = { { kSweepFloor, kSweepCeiling } },
    };
    return description;
}

// Ids and edit ids together use 8 to 25 once each, below the slot count of 26. Stereo phase takes
// two rows, a slider and an edit field placed apart from it, while the double slider covers two
// controllers in one row, with the ceiling as the first and the floor as controllerB.
const EditorDescription& CPhaserShell::Editor()
{
    using B = EditorRow::Builder;
    static const EditorDescription editor {
        .width = 444,
        .height = 230,
        .slotCount = 26,
        .background = "fx_back_phaser",
        .rows = {
            { .builder = B::VSlider, .controller = kEnvModulation, .x = 28, .y = 57, .colour = 3, .id = 8,
                .editId = 18, .length = 123 },
            { .builder = B::RSlider, .controller = kRate1, .x = 70, .y = 53, .colour = 3, .id = 24, .editId = 15 },
            { .builder = B::RSlider, .controller = kRate2, .x = 144, .y = 53, .colour = 3, .id = 25, .editId = 16 },
            { .builder = B::H2Slider, .controller = kLfoMix, .x = 71, .y = 147, .colour = 3, .id = kLfoMixSlider,
                .editId = kFirstLfoShareField, .editIdB = 23, .length = 0 },
            { .builder = B::DSlider, .controller = kSweepCeiling, .x = 224, .y = 23, .colour = 2, .id = 12,
                .editId = 21, .editIdB = 22, .controllerB = kSweepFloor },
            { .builder = B::R1Slider, .controller = kStereoPhase, .x = 259, .y = 99, .colour = 2, .id = 13 },
            { .builder = B::Edit, .controller = kStereoPhase, .x = 313, .y = 90, .colour = 2, .id = 11, .length = 48,
                .flag = true, .alignment = 3 },
            { .builder = B::HSlider, .controller = kOrder, .x = 223, .y = 189, .colour = 2, .id = 9, .editId = 19,
                .length = 131 },
            { .builder = B::VSlider, .controller = kColor, .x = 396, .y = 52, .colour = 2, .id = 20, .editId = 10,
                .length = 123 },
        },
    };
    return editor;
}

// Setup takes only the channel counts; the sample rate reaches the kernel with the coefficients
// instead. Its result is returned unchanged.
long CPhaserShell::SetUpKernel(CPhaser& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }

void CPhaserShell::ApplyControllers(CPhaser& kernel, const float* v)
{
    // The arguments go by position and are all plain floats, so two swapped ones would still
    // compile. Keep them in the order of the controller numbers, with the sample rate last.
    kernel.Coefficients(v[kRate1], v[kRate2], v[kLfoMix], v[kColor], v[kSweepFloor], v[kSweepCeiling], v[kOrder],
        v[kEnvModulation], v[kStereoPhase], v[kMix], v[kDirectEnvModulation], v[kWarmth], v[kFeedbackFilter],
        v[kLowPassCutoff], v[kHighPassCutoff], m_fSampleRate);
    // Read after the coefficients are set, so that the gate passed on belongs to the current
    // values.
    SetRegionGate(kernel.RegionGate());
}

// Only the two sweep limits are announced, each under its own number, 5 or 6; a change of another
// controller passes without effect here.
void CPhaserShell::ControlChange(long index)
{
    if (index == kSweepFloor || index == kSweepCeiling)
        FireSomethingMovedNotification(static_cast<unsigned long>(index));
}

void CPhaserShell::OnCreateEditor()
{
    const CPhaser* kernel = GetKernel();
    // The null test comes first because GetSrc() needs a kernel; without one the editor is built
    // as for a kernel whose source count is not 2.
    modulationeditors::BuildChannelEditor(*this, Editor(), kernel && kernel->GetSrc() == 2, kStereoPhase);
}

// Other controllers need nothing here, since only the LFO mix has a field that this class
// refreshes itself.
void CPhaserShell::OnSync(int controller, int)
{
    if (controller == kLfoMix)
        modulationeditors::ShowFirstLfoShare(*this, kLfoMixSlider, kFirstLfoShareField);
}
