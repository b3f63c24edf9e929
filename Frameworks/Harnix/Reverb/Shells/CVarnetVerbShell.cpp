/*
 * Presents the compact reverb kernel as an effect with ten controllers. Two static tables describe
 * the controllers and the editor, and values reach the kernel by two paths: ApplyControllers hands
 * over the full set, while ControlChange sends a single modulation value directly. Both paths
 * record the phase they send in one atomic, which ApplyControllers checks before sending it again.
 */
#include "Harnix/Reverb/Shells/CVarnetVerbShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Reverb/ReverbRowHelpers.h"

namespace {

std::vector<ControllerRow> VarnetVerbControllers()
{
    // Row order has to match the header's enum, because values are looked up by those indices: the
    // room rows fill slots 1 to 4, High Cut lands on 5 and Modulation Phase on 10.
    std::vector<ControllerRow> rows = reverbrows::RoomRows();
    rows.push_back(LogRow("High Cut", "HiCut", "Hz", CVarnetVerb::kHighCut, 119));
    rows.push_back(LogRow("Low Cut", "LoCut", "Hz", CVarnetVerb::kLowCut, 119));
    rows.push_back(reverbrows::DensityTimeRow(100, ControllerRow::kNoEditorControl));
    rows.push_back(LogRow(
        "Modulation Rate", "MdRate", "Hz", CVarnetVerb::kModulationRateRange, 100, ControllerRow::kNoEditorControl));
    rows.push_back(LinearRow(
        "Modulation Int", "ModInt", "", CVarnetVerb::kModulationIntensityRange, 100, ControllerRow::kNoEditorControl));
    // 35 steps from -170 to 180 are 10 apart, so position 17 gives exactly 0, the preset's value.
    rows.push_back(LinearRow("Modulation Phase", "ModPhs", "", -170.0f, 180.0f, 35, ControllerRow::kNoEditorControl));
    return rows;
}

} // namespace

const EffectDescription& CVarnetVerbShell::Description()
{
    // The preset holds eleven values for ten controllers: controllers count from 1, so index 0 is
    // a filler and 6000 at index 5 is High Cut.
    static const EffectDescription description {
        .info = { "VarnetVerb", "VarnetVerb", 150, 10, CPROCPlugIn::kFlagEditor, 2020, 120, "Reverb" },
        .controllers = VarnetVerbControllers(),
        .preset = { 0.0f, 20.0f, 20.0f, 20.0f, 100.0f, 6000.0f, 400.0f, 100.0f, 1.0f, 0.0f, 0.0f },
        .presetName = "Chamber",
        .presetShortName = "Chamber",
    };
    return description;
}

const EditorDescription& CVarnetVerbShell::Editor()
{
    using B = EditorRow::Builder;
    auto vertical = [](int controller, int x, int id, int editId) {
        return SliderRow(B::VSlider, controller, x, 20, 1, id, editId, 123);
    };
    auto horizontal = [](int controller, int x, int id, int editId) {
        return SliderRow(B::H3Slider, controller, x, 174, 1, id, editId, 153);
    };
    static const EditorDescription editor {
        .width = 428,
        .height = 231,
        .slotCount = 20,
        .background = "fx_back_varnetverb",
        .rows = {
            vertical(kPreDelay, 25, 8, 10),
            vertical(kReflectivity, 82, 11, 14),
            vertical(kRoomsize, 139, 9, 12),
            horizontal(kLowCut, 12, 13, 15),
            horizontal(kHighCut, 186, 17, 18),
            { .builder = B::TLSlider, .controller = kMix, .x = 350, .y = 16, .colour = 1, .id = 16 },
        },
    };
    return editor;
}

long CVarnetVerbShell::SetUpKernel(CVarnetVerb& kernel)
{
    return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
}

void CVarnetVerbShell::ApplyControllers(CVarnetVerb& kernel, const float* v)
{
    kernel.Coefficients(
        v[kMix], v[kPreDelay], v[kReflectivity], v[kRoomsize], v[kHighCut], v[kLowCut], v[kDensityTime], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
    // The modulation also follows a recalled preset, a restored state and a new rate, which
    // reach the shell here and not one controller at a time.
    kernel.Coefficients(CVarnetVerb::kModulationRate, v[kModulationRate]);
    kernel.Coefficients(CVarnetVerb::kModulationIntensity, v[kModulationInt]);
    // The stored phase starts at 1000, outside the control's range, so the first pass always sends
    // one.
    if (v[kModulationPhase] != m_fSentPhase.load(std::memory_order_relaxed)) {
        m_fSentPhase.store(v[kModulationPhase], std::memory_order_relaxed);
        kernel.Coefficients(CVarnetVerb::kModulationPhase, v[kModulationPhase]);
    }
}

void CVarnetVerbShell::ControlChange(long index)
{
    CVarnetVerb* kernel = GetKernel();
    CCTRLController* controller = GetController(static_cast<int>(index));
    // Controllers other than the three modulation ones stop here and reach the kernel through
    // ApplyControllers.
    if (!kernel || !controller || index < kModulationRate || index > kModulationPhase)
        return;
    float value = 0.0f;
    controller->GetValue(value);
    if (index == kModulationPhase)
        m_fSentPhase.store(value, std::memory_order_relaxed);
    // Relies on the kernel numbering rate, intensity and phase from 0 in the enum's order: index 8
    // becomes 0 and 10 becomes 2.
    kernel->Coefficients(index - kModulationRate, value);
}
