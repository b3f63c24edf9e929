/*
 * Describes the AutoFilter, builds its editor and passes its controllers to the filter kernel.
 * Description and Editor are static tables; OnCreateEditor builds the table's rows and then adds
 * by hand the stereo phase control and the two-handle LFO knob. OnSync keeps the LFO frequency
 * read-out in step with the coarse and fine controllers. ApplyControllers gathers all values into
 * one Settings block and recomputes the coefficients only when that block has changed.
 */
#include "Harnix/Modulation/Shells/CAutoFilterShell.h"

#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/Editors/EditorBuilders.h"
#include "Strennic/Controls/GFXSliderRadial2.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GFxColor.h"

#include <cstdio>
#include <cstring>

const EffectDescription& CAutoFilterShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The range defaults to the kernel's general percent range; the two distortion rows pass their
    // own.
    auto percent = [](const char* name, const char* shortName, ParameterRange range = CAutoFilter::kPercent) {
        return LinearRow(name, shortName, "%", range, 100);
    };
    // The break lies at step 50 of 100, so the first half of the travel covers the times up to 200
    // ms and short times can be set finely.
    auto time = [](const char* name, const char* shortName) {
        return Ranged({ .kind = Kind::TwoLinear,
                          .name = name,
                          .shortName = shortName,
                          .unit = "ms",
                          .middle = 200.0f,
                          .breakPosition = 50,
                          .steps = 100 },
            CAutoFilter::kTime);
    };
    // The rows must stay in the order of the header's controller enum, because ApplyControllers
    // picks values by those indices. The enum starts at 1, so preset entry 0 belongs to no row:
    // Cutoff is the third row and takes entry 3, which is 50.
    static const EffectDescription description {
        .info = { "AutoFilter", "AutoFilter", 162, 10, CPROCPlugIn::kFlagEditor | CPROCPlugIn::kFlagSidechain, 2017,
            117, "Filter" },
        .controllers = {
            percent("Input Distortion", "InDist", CAutoFilter::kDistortion),
            percent("Output Distortion", "OutDst", CAutoFilter::kDistortion),
            percent("Cutoff Freq.", "CutOff"),
            percent("Resonance", "Res"),
            percent("Fatness", "Fat"),
            { .kind = Kind::Menu, .name = "Slope dB/Oct", .shortName = "Mode",
                .entries = { { "6dB" }, { "12dB" }, { "18dB" }, { "24dB" } } },
            LogRow("LFO Freq. Coarse", "LfoCrs", "Hz", CAutoFilter::kLfoCoarse, 100),
            LinearRow("LFO Freq. Fine", "LfoFne", "%", CAutoFilter::kLfoFine, 127),
            percent("Speed-Modulation", "SpdMod"),
            Ranged({ .name = "Stereo Phase", .shortName = "Phase", .unit = "deg", .steps = 36, .plusSign = true },
                CAutoFilter::kStereoPhase),
            { .kind = Kind::Menu, .name = "Waveform", .shortName = "Wave",
                .entries = { { "Up" }, { "Down" }, { "Tri" }, { "PW" }, { "RND" } } },
            percent("Pulsewidth", "PW"),
            percent("Modulation", "Mod."),
            { .kind = Kind::Menu, .name = "LFO Sync", .shortName = "LfoSyn", .entries = { { "OFF" }, { "ON" } } },
            Ranged({ .name = "LFO Delay", .shortName = "LfoDel", .steps = 100, .plusSign = true }, CAutoFilter::kLfoDelay),
            LinearRow("Threshold", "Thrshd", "dB", CAutoFilter::kThreshold, 100),
            time("Attack", "Attack"),
            time("Decay", "Decay"),
            percent("Sustain", "Sus"),
            time("Release", "Rel"),
            percent("Env Modulation", "EnvMod"),
            percent("Dyn Modulation", "DynMod"),
            LinearRow("Volume", "Volume", "dB", CAutoFilter::kVolume, 100, ControllerRow::kNoEditorControl),
            { .kind = Kind::Menu, .name = "Region Gate", .shortName = "Gate", .entries = { { "ON" }, { "OFF" } },
                .flags = ControllerRow::kNoEditorControl },
            { .kind = Kind::Menu, .name = "Beat Sync.", .shortName = "Beat", .entries = { { "OFF" }, { "ON" } },
                .flags = ControllerRow::kNoEditorControl },
            { .kind = Kind::SyncLfo, .name = "Rate", .shortName = "Rate", .unit = "Hz", .steps = 1, .last = 3,
                .flags = ControllerRow::kNoEditorControl },
            // Text here is UTF-8, so the degree sign is its two-byte form.
            LinearRow("Sync Phase", "Sync", "\u00b0", CAutoFilter::kSyncPhase, 32, ControllerRow::kNoEditorControl),
            Ranged({ .kind = Kind::Poly, .name = "Dry Signal", .shortName = "DrySig", .unit = "%", .exponent = 2.0f,
                       .steps = 150, .last = 3, .weight = 0.0f, .flags = ControllerRow::kNoEditorControl },
                CAutoFilter::kDrySignal),
        },
        .preset = { 0, 0, 0, 50, 0, 0, 3, 1, 100, 0, 0, 3, 50, 0, 0, 0, -20, 0, 50, 50, 50, 50, 50, 0, 1, 0, 0, 180,
            0 },
        .presetName = "Filter",
        .maxKeyInputs = 2,
        .outputCeiling = true,
    };
    return description;
}

const EditorDescription& CAutoFilterShell::Editor()
{
    using B = EditorRow::Builder;
    auto vertical = [](int controller, int x, int y, int colour, int id, int editId) {
        return SliderRow(B::VSlider, controller, x, y, colour, id, editId, 123);
    };
    // These buttons name no controller of their own. The RadioGroup rows at the end of the table
    // join them by id and carry the controller, so an id changed here must be changed in the
    // members list too.
    auto choice = [](int x, int y, int value, int id) {
        return EditorRow { .builder = B::Button, .x = x, .y = y, .colour = value, .id = id, .image = "fx_button_02" };
    };
    // Each id and editId is a slot in the control table and has to be unique and below slotCount.
    // Slots 13, 24 and 28 are left out here because OnCreateEditor fills them. The members of the
    // Waveform group are not in screen order: 31 comes before 30, although button 30 stands to its
    // left. The read-out row has no controller, since OnSync writes its text.
    static const EditorDescription editor {
        .width = 678,
        .height = 314,
        .slotCount = 57,
        .background = "fx_back_autofilter",
        .rows = {
            vertical(kThreshold, 24, 17, 2, 53, 29),
            RotaryRow(kAttack, 83, 36, 1, 51, 20),
            RotaryRow(kDecay, 157, 36, 1, 17, 50),
            RotaryRow(kSustain, 231, 36, 1, 18, 52),
            RotaryRow(kRelease, 305, 36, 1, 10, 46),
            RotaryRow(kDynModulation, 379, 36, 1, 14, 49),
            vertical(kEnvModulation, 474, 17, 2, 47, 26),
            RotaryRow(kCutoff, 525, 15, 2, 25, 16),
            RotaryRow(kResonance, 599, 15, 2, 54, 43),
            { .builder = B::HSlider, .controller = kFatness, .x = 526, .y = 119, .colour = 2, .id = 12, .editId = 37,
                .length = 131 },
            RotaryRow(kLfoDelay, 157, 188, 3, 22, 8),
            RotaryRow(kSpeedModulation, 231, 188, 3, 44, 32),
            RotaryRow(kPulsewidth, 305, 188, 3, 19, 27),
            vertical(kModulation, 474, 172, 3, 41, 21),
            RotaryRow(kInputDistortion, 525, 221, 2, 23, 9),
            RotaryRow(kOutputDistortion, 599, 221, 2, 45, 11),
            { .builder = B::Button, .controller = kLfoSync, .x = 188, .y = 278, .colour = 0, .id = 15,
                .image = "fx_button_01" },
            choice(299, 276, 17, 30),
            choice(330, 276, 18, 31),
            choice(361, 276, 14, 33),
            choice(392, 276, 15, 34),
            choice(423, 276, 16, 35),
            choice(531, 166, 5, 36),
            choice(565, 166, 6, 38),
            choice(599, 166, 7, 39),
            choice(634, 166, 8, 40),
            { .builder = B::Edit, .x = 88, .y = 193, .colour = 3, .id = kSlotReadOut, .length = 60, .flag = true,
                .alignment = 3 },
            { .builder = B::RadioGroup, .controller = kWaveform, .id = 55, .members = { 31, 30, 33, 34, 35 } },
            { .builder = B::RadioGroup, .controller = kSlope, .id = 56, .members = { 36, 38, 39, 40 } },
        },
    };
    return editor;
}

void CAutoFilterShell::OnCreateEditor()
{
    // The table's rows come first, because the controls added below need the background as their
    // parent. Without a background there is nothing to attach them to, and the editor gets no
    // extra controls.
    GView* background = BuildEditor(Editor());
    if (!background)
        return;
    GControl** table = GetControlTable();
    // A mono effect has no stereo phase to set; the controller stays for the host.
    if (m_lNumOutputs == 2)
        GCreateR1Slider(this, this, kStereoPhase, background, table, 379, 188, 3, kSlotStereoPhase, 24);
    else
        GCreatePicture(background, 0, 379, 188, "fx_graph_disable_01", true, 0);

    // One knob for the LFO frequency: the outer handle sets the coarse, the inner the fine value.
    GView::TInfo info;
    // The knob takes its slot number as its id, and its area is 107 by 107 with both handles
    // centred on the same point.
    CREATE_INFO(info, kSlotKnob, 46, 204, 107, 107, true, true, true, true, true, false);
    auto* knob = new GFXSliderRadial2(background, info);
    if (!knob)
        throw GSysMemoryException();
    // No table row builds this knob, so it has to be entered in the control table by hand.
    table[kSlotKnob] = knob;
    // The last argument is the handle: 0 runs on the outer radius of 42, 1 on the inner radius of
    // 21. The same numbers link the handles to their controllers in the GConnect calls below, so
    // both places must change together.
    knob->SetGeometrie({ 52.0f, 52.0f }, 42.0f, 180.0f, 0.0f, 0, 0);
    knob->SetGeometrie({ 52.0f, 52.0f }, 21.0f, 270.0f, 270.0f, 0, 1);
    knob->SetImage(0, "fx_thumb_01_00");
    knob->SetImage(1, "fx_thumb_01_00");
    knob->SetImage(2, "fx_rad_05_00");
    knob->SetImage(3, "fx_rad_04_00");
    knob->SetHotSpot({ 11.5f, 11.5f }, 0);
    knob->SetHotSpot({ 11.5f, 11.5f }, 1);
    GConnect(this, knob, this, kLfoCoarse, 0);
    GConnect(this, knob, this, kLfoFine, 1);
    // Colour 3 is also the one the LFO rows in the editor table use.
    knob->SetColor(GetFxColorHue(3), GetFxColorName(3));
}

void CAutoFilterShell::OnSync(int controller, int)
{
    // The read-out depends on two controllers, so a change of either one leads to both being read
    // again below.
    if (controller != kLfoCoarse && controller != kLfoFine)
        return;
    // A controller that cannot be found leaves its zero, and the frequency then shows as 0.
    float coarse = 0.0f;
    float fine = 0.0f;
    if (CCTRLController* c = GetController(kLfoCoarse))
        c->GetValue(coarse);
    if (CCTRLController* c = GetController(kLfoFine))
        c->GetValue(fine);
    // The fine value is a percentage of the coarse one: 2 Hz at 50 % gives 2 × 0.01 × 50 = 1 Hz,
    // shown as 1.000.
    const float frequency = coarse * 0.01f * fine;
    if (frequency == m_fShownLfo)
        return;
    // Stored before the read-out is looked up, so ShownLfoFrequency follows the controllers even
    // when that control does not exist.
    m_fShownLfo = frequency;
    if (GControl* readOut = GetControl(kSlotReadOut)) {
        char text[32];
        // The size limit cuts the text to the buffer, so a large value cannot write past its 32
        // characters.
        std::snprintf(text, sizeof text, "%5.3f", static_cast<double>(frequency));
        readOut->SetControlValueText(text, 0);
        readOut->Redraw(0, 0);
    }
}

long CAutoFilterShell::SetUpKernel(CAutoFilter& kernel)
{
    // The tables are built for the rate the effect runs at, not a fixed one.
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
    // The key input is chosen after Setup whatever its outcome, and the caller still receives
    // Setup's own result.
    kernel.SetKeyInput(2);
    return result;
}

void CAutoFilterShell::ApplyControllers(CAutoFilter& kernel, const float* v)
{
    // The values are matched by position to the fields of Settings, whose order differs from the
    // controller enum: Volume follows Slope here, although its controller index is 23. Two swapped
    // entries would still compile. The sample rate is part of the block, so a new rate counts as a
    // change too.
    const CAutoFilter::Settings settings { v[kInputDistortion], v[kOutputDistortion], v[kCutoff], v[kResonance],
        v[kFatness], v[kSlope], v[kVolume], v[kLfoCoarse], v[kLfoFine], v[kSpeedModulation], v[kStereoPhase],
        v[kWaveform], v[kPulsewidth], v[kModulation], v[kLfoSync], v[kLfoDelay], v[kThreshold], v[kAttack], v[kDecay],
        v[kSustain], v[kRelease], v[kEnvModulation], v[kDynModulation], v[kRegionGate], v[kBeatSync], v[kRate],
        v[kSyncPhase], v[kDrySignal], m_fSampleRate };
    // The flag forces the first computation, which would otherwise be skipped if all settings
    // happened to equal the zeroed m_last. The comparison is by bytes, so 0 and -0 count as
    // different, which costs no more than one extra computation.
    if (!m_bApplied || std::memcmp(&settings, &m_last, sizeof settings) != 0) {
        m_last = settings;
        m_bApplied = true;
        ++m_lUpdates;
        kernel.Coefficients(settings);
    }
    // Passed on in every call, also when the coefficients were left as they are.
    SetRegionGate(kernel.RegionGate());
}
