/*
 * Feeds a pitch-shift kernel from eight controllers, four of which are translated first.
 * ApplyControllers sends timing, precision, delay and crossfade through KernelTiming, which either
 * looks delay and crossfade up by precision or takes the controllers' own, and passes the result
 * on with the unchanged values. The menus, the header's timing enum, the preset table and the
 * editor's radio group must keep the same order, because entries are referred to by index.
 */
#include "Harnix/Special/Shells/CPitchShiftShell.h"

namespace {

// Controllers the editor has no control for.
constexpr std::uint32_t kNoEditorControl = 0x40;

} // namespace

const EffectDescription& CPitchShiftShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The preset has Timing at 0 and precision at 1, so the kernel gets 20 ms and 50 % from the
    // table in KernelTiming. The 10 ms and 1 % stored for Delay and Crossfade count only once
    // Timing leaves "Preset".
    static const EffectDescription description {
        .info = { "Pitch Shifter II", "PShft II", 159, 10, CPROCPlugIn::kFlagEditor, 2015, 115, "Special" },
        .controllers = {
            LinearRow("Mix", "Mix", "%", CPitchShift::kPercent, 100),
            LinearRow("Semitones", "Semi", "", CPitchShift::kSemitones, 24),
            LinearRow("Cents", "Cents", "", CPitchShift::kCents, 100),
            { .kind = Kind::Menu, .name = "Timing Precision", .shortName = "Prec",
                .entries = { { "Drums" }, { "Speech" }, { "Vocals" } } },
            { .kind = Kind::Menu, .name = "Timing", .shortName = "Timing",
                .entries = { { "Preset" }, { "manual" }, { "auto  " }, { "Cepstrum" } }, .flags = kNoEditorControl },
            LogRow("Delay", "Delay", "ms", CPitchShift::kDelay, 38, kNoEditorControl),
            LinearRow("Crossfade", "Xfade", "%", CPitchShift::kPercent, 100, kNoEditorControl),
            { .kind = Kind::Menu, .name = "Stereo Link", .shortName = "Link", .entries = { { "Normal" }, { "Inv." } },
                .flags = kNoEditorControl },
        },
        .preset = { 0.0f, 50.0f, 7.0f, 0.0f, 1.0f, 0.0f, 10.0f, 1.0f, 0.0f },
        .presetName = "Fifth",
        .presetShortName = "Fifth",
    };
    return description;
}

const EditorDescription& CPitchShiftShell::Editor()
{
    using B = EditorRow::Builder;
    // These buttons name no controller; the radio group ties them to kPrecision by listing their
    // ids, so an id changed here must be changed there too.
    auto precision = [](int x, int id) {
        return EditorRow { .builder = B::Button,
            .x = x,
            .y = 131,
            .colour = 0,
            .id = id,
            .image = "fx_button_01",
            .behavior = GButton::kToggle };
    };
    static const EditorDescription editor {
        .width = 270,
        .height = 191,
        .slotCount = 17,
        .background = "fx_back_pitchshifter",
        .rows = {
            { .builder = B::HSlider, .controller = kSemitones, .x = 31, .y = 41, .colour = 2, .id = 8, .editId = 9,
                .length = 131 },
            { .builder = B::HSlider, .controller = kCents, .x = 31, .y = 84, .colour = 2, .id = 10, .editId = 14,
                .length = 131 },
            precision(36, 12),
            precision(92, 15),
            precision(146, 11),
            { .builder = B::TLSlider, .controller = kMix, .x = 173, .y = 20, .colour = 2, .id = 13 },
            // Left to right: "Drums", "Speech", "Vocals".
            { .builder = B::RadioGroup, .controller = kPrecision, .id = 16, .members = { 12, 15, 11 } },
        },
    };
    return editor;
}

CPitchShiftShell::Timing CPitchShiftShell::KernelTiming(float timing, float precision, float delay, float crossfade)
{
    // Delay and crossfade per precision while Timing is "Preset".
    static constexpr Timing kPresets[3] = { { 10.0f, 50.0f, 0.0f }, { 20.0f, 50.0f, 0.0f }, { 30.0f, 66.0f, 0.0f } };
    const auto choice = static_cast<int>(timing);
    // "Preset" and "manual" both run in mode 0. Timing 2 with a delay of 12 and a crossfade of 40
    // returns { 12, 40, 1 }.
    const float mode = choice == kTimingAuto ? 1.0f : (choice == kTimingCepstrum ? 2.0f : 0.0f);
    if (choice != kTimingPreset)
        return { delay, crossfade, mode };
    // Comparing instead of casting keeps the index within 0 to 2 even for a precision below 0 or
    // above 2.
    const int entry = precision >= 2.0f ? 2 : (precision >= 1.0f ? 1 : 0);
    return kPresets[entry];
}

long CPitchShiftShell::SetUpKernel(CPitchShift& kernel)
{
    // This kernel takes the sample rate at setup as well as with the coefficients.
    return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
}

void CPitchShiftShell::ApplyControllers(CPitchShift& kernel, const float* v)
{
    const Timing timing = KernelTiming(v[kTiming], v[kPrecision], v[kDelay], v[kCrossfade]);
    kernel.Coefficients(
        v[kMix], v[kSemitones], v[kCents], timing.delay, timing.crossfade, timing.mode, v[kStereoLink], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}
