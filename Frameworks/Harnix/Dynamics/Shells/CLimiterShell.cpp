/*
 * Connects the limiter kernel to its controllers and its editor. Description and Editor are static
 * tables tied together by controller number, and ApplyControllers passes values to the kernel by
 * those same numbers. While the editor is open, OnIdleTime polls the kernel for its gain reduction
 * and moves the bar that OnCreateEditor added.
 */
#include "Harnix/Dynamics/Shells/CLimiterShell.h"

#include "Harnix/Dynamics/Shells/DynamicsViews.h"
#include "Strennic/Controls/GLevelMeter.h"

// Rows are numbered by position from 1, matching kGain to kOutputLevel, so moving one shifts the
// numbers. The preset has one entry ahead of them: index 2 holds the look-ahead of 2 ms.
const EffectDescription& CLimiterShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Limiter", "Limit", 199, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Dynamic" },
        .controllers = {
            Ranged({ .name = "Gain", .shortName = "Gain", .unit = "dB", .steps = 80, .plusSign = true }, CLimiter::kGain),
            Ranged({ .name = "Lookahead", .shortName = "Lookad", .unit = "ms", .steps = 100, .plusSign = true },
                CLimiter::kLookahead),
            { .kind = Kind::Menu, .name = "Softknee", .shortName = "Knee", .entries = { { "OFF" }, { "ON" } } },
            Ranged({ .kind = Kind::Log, .name = "Release", .shortName = "Rel", .unit = "ms", .steps = 119, .last = -2 },
                CLimiter::kRelease),
            Ranged({ .name = "Output Level", .shortName = "Level", .unit = "dB", .steps = 110, .plusSign = true },
                CLimiter::kOutputLevel),
        },
        .preset = { 0.0f, 0.0f, 2.0f, 1.0f, 2.0f, 0.0f },
        .presetName = "Smooth",
    };
    return description;
}

// Sliders take slots 8 to 11, their edits 12 to 15 and the button 16, so slotCount has to stay
// above 16.
const EditorDescription& CLimiterShell::Editor()
{
    using B = EditorRow::Builder;
    static const EditorDescription editor {
        .width = 273,
        .height = 235,
        .slotCount = 17,
        .background = "fx_back_limiter",
        .rows = {
            { .builder = B::VSlider, .controller = kGain, .x = 29, .y = 62, .colour = 1, .id = 8, .editId = 12,
                .length = 123 },
            { .builder = B::VSlider, .controller = kLookahead, .x = 85, .y = 62, .colour = 1, .id = 9, .editId = 13,
                .length = 123 },
            { .builder = B::VSlider, .controller = kRelease, .x = 141, .y = 62, .colour = 1, .id = 10, .editId = 14,
                .length = 123 },
            { .builder = B::RSlider, .controller = kOutputLevel, .x = 184, .y = 61, .colour = 1, .id = 11,
                .editId = 15 },
            { .builder = B::Button, .controller = kSoftknee, .x = 208, .y = 169, .colour = 1, .id = 16,
                .image = "fx_button_01", .behavior = GButton::kToggle },
        },
    };
    return editor;
}

long CLimiterShell::SetUpKernel(CLimiter& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate); }

void CLimiterShell::ApplyControllers(CLimiter& kernel, const float* v)
{
    // Comes first because the latency below is read back from the kernel, not taken from
    // v[kLookahead].
    kernel.Coefficients(v[kGain], v[kLookahead], v[kSoftknee], v[kRelease], v[kOutputLevel], m_fSampleRate);
    // The delay the kernel applies, which is the look-ahead at the clamped rate.
    SetProcessDelay(kernel.Lookahead());
    SetRegionGate(kernel.RegionGate());
}

// Without a kernel this returns 0 and skips the base class; otherwise the base class gets 0
// whatever the argument was.
long CLimiterShell::Reset(long) { return GetKernel() ? CGraphEffectShell::Reset(0) : 0; }

void CLimiterShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    m_pMeter = dynamics::CreateReductionMeter(background, 14, 26, 247, 10, 244, GRGB { 128, 0, 0, 0 });
}

// Reduction lowers the value from kMeterTop: 40 pixels give 245 - 40 = 205. The editor and the
// kernel can each be absent, hence both checks.
void CLimiterShell::OnIdleTime()
{
    if (GLevelMeter* meter = GetMeter(); meter && GetKernel())
        meter->SetValue(kMeterTop - GetKernel()->GetGainReduction(), true);
}
