/*
 * Presents the gate kernel as a plug-in: a parameter table, an editor layout, and the step from
 * controller values to kernel coefficients. The constructor hands both static descriptions to the
 * base class, whose kernel hooks are filled in here. Controller numbers tie the parts together,
 * since the same number picks the preset entry, the target of an editor row and the value in v.
 */
#include "Harnix/Dynamics/Shells/CNoisegateShell.h"

const EffectDescription& CNoisegateShell::Description()
{
    using Kind = ControllerRow::Kind;
    // Built once, on the first call, and shared by all instances. The rows must stay in the order
    // of the enum, which starts at 1, while the preset has an extra entry 0 in front: eleven
    // values for ten rows. So entry 1, -20, is the threshold and entry 7, 20000, the side-chain
    // high cut.
    static const EffectDescription description {
        .info = { "Noise Gate", "Gate", 179, 10, CPROCPlugIn::kFlagEditor | CPROCPlugIn::kFlagSidechain, 2003, 103,
            "Dynamic" },
        .controllers = {
            LinearRow("Threshold", "Thr", "dB", CNoisegate::kThreshold, 100),
            LinearRow("Hysteresis", "Hyst", "dB", CNoisegate::kHysteresis, 40),
            Ranged({ .name = "Reduction", .shortName = "Red", .unit = "dB", .steps = 120, .plusSign = true },
                CNoisegate::kReduction),
            LinearRow("Attack", "Att", "ms", CNoisegate::kAttack, 100),
            LinearRow("Hold", "Hold", "ms", CNoisegate::kHold, 100),
            LinearRow("Release", "Rel", "ms", CNoisegate::kRelease, 100),
            Ranged({ .kind = Kind::Log, .name = "Sidechain High Cut", .shortName = "Key Hi", .unit = "Hz", .steps = 100,
                       .last = -2 },
                CNoisegate::kKeyHighCut),
            Ranged({ .kind = Kind::Log, .name = "Sidechain Low Cut", .shortName = "Key Lo", .unit = "Hz", .steps = 100,
                       .last = -2 },
                CNoisegate::kKeyLowCut),
            LinearRow("Lookahead", "Lookad", "ms", CNoisegate::kLookahead, 100),
            { .kind = Kind::Menu, .name = "Sidechain Monitor", .shortName = "Monitr", .entries = { { "OFF" }, { "ON" } } },
        },
        .preset = { 0.0f, -20.0f, -3.0f, -100.0f, 1.0f, 0.0f, 3.0f, 20000.0f, 20.0f, 0.0f, 0.0f },
        .presetName = "Gate",
        .maxKeyInputs = 2,
    };
    return description;
}

const EditorDescription& CNoisegateShell::Editor()
{
    using B = EditorRow::Builder;
    // The rows follow the layout, not the controller order, so each names its controller. The id
    // and editId values are all different and run from 8 to 25; the slot count of 26 just covers
    // them, so a higher id needs a larger count.
    static const EditorDescription editor {
        .width = 379,
        .height = 257,
        .slotCount = 26,
        .background = "fx_back_noisegate",
        .rows = {
            { .builder = B::TRSlider, .controller = kThreshold, .x = 22, .y = 18, .colour = 1, .id = 15 },
            { .builder = B::VSlider, .controller = kReduction, .x = 98, .y = 20, .colour = 1, .id = 23, .editId = 25,
                .length = 123 },
            { .builder = B::RSlider, .controller = kAttack, .x = 149, .y = 18, .colour = 1, .id = 20, .editId = 12 },
            { .builder = B::RSlider, .controller = kHold, .x = 223, .y = 18, .colour = 1, .id = 11, .editId = 19 },
            { .builder = B::RSlider, .controller = kRelease, .x = 297, .y = 18, .colour = 1, .id = 8, .editId = 17 },
            { .builder = B::HSlider, .controller = kHysteresis, .x = 68, .y = 174, .colour = 1, .id = 9, .editId = 10,
                .length = 131 },
            { .builder = B::HSlider, .controller = kLookahead, .x = 68, .y = 217, .colour = 1, .id = 18, .editId = 22,
                .length = 131 },
            { .builder = B::HSlider, .controller = kSidechainHighCut, .x = 222, .y = 172, .colour = 1, .id = 21,
                .editId = 24, .length = 131 },
            { .builder = B::HSlider, .controller = kSidechainLowCut, .x = 222, .y = 215, .colour = 1, .id = 13,
                .editId = 14, .length = 131 },
            { .builder = B::Button, .controller = kSidechainMonitor, .x = 341, .y = 133, .colour = 1, .id = 16,
                .image = "fx_button_01", .behavior = GButton::kToggle },
        },
    };
    return editor;
}

long CNoisegateShell::SetUpKernel(CNoisegate& kernel)
{
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
    // The key input is set whatever Setup returned, and that result goes back to the caller
    // unchanged.
    kernel.SetKeyInput(2);
    return result;
}

void CNoisegateShell::ApplyControllers(CNoisegate& kernel, const float* v)
{
    // Must run before the RegionGate reads below, so that they reflect the look-ahead just passed
    // in.
    kernel.Coefficients(v[kThreshold], v[kHysteresis], v[kReduction], v[kAttack], v[kHold], v[kRelease],
        v[kSidechainHighCut], v[kSidechainLowCut], v[kLookahead], v[kSidechainMonitor], m_fSampleRate);
    // The delay the kernel applies, which is the look-ahead at the clamped rate.
    SetProcessDelay(kernel.RegionGate() / 2);
    // Passed on whole, at twice the delay reported above: a region gate of 960 goes with a delay
    // of 480.
    SetRegionGate(kernel.RegionGate());
}
