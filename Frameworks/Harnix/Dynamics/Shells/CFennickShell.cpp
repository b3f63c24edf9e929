/*
 * Connects three controllers to the kernel and shows its levels before and after processing. Each
 * idle tick fetches both pairs of levels, and ShowLevels turns them into four bars, the clip
 * lights and two peak readouts. A readout holds its loudest level until a click, which reaches
 * OnSync as a message from controller 0, restarts it. The delay and the region gate go to the host
 * side again after each change of the coefficients.
 */
#include "Harnix/Dynamics/Shells/CFennickShell.h"

#include "Harnix/Dynamics/Shells/PeakReadout.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GFont.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Drawing/GGradient.h"
#include "Strennic/Drawing/GTextPainter.h"

#include <cmath>
#include <cstdio>
#include <utility>

const EffectDescription& CFennickShell::Description()
{
    // The preset's first value is for index 0; after it come 0 dB of input gain, 3 dB of GainUp
    // and a ceiling of 0 dB.
    static const EffectDescription description {
        .info = { "Fennick", "Fennick", 193, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Dynamic" },
        .controllers = {
            Ranged({ .name = "Input", .shortName = "Input", .unit = "dB", .steps = 100, .plusSign = true },
                CFennick::kInput),
            Ranged({ .name = "GainUp", .shortName = "GainUp", .unit = "dB", .steps = 120, .plusSign = true },
                CFennick::kGainUp),
            LinearRow("Out Ceiling", "Ceilng", "dB", CFennick::kCeiling, 20),
        },
        .preset = { 0.0f, 0.0f, 3.0f, 0.0f },
        .presetName = "Mid",
    };
    return description;
}

const EditorDescription& CFennickShell::Editor()
{
    using B = EditorRow::Builder;
    static const EditorDescription editor {
        .width = 214,
        .height = 332,
        .slotCount = 22,
        .background = "fx_back_fennick",
        .rows = {
            { .builder = B::R2Slider, .controller = kInput, .x = 75, .y = 48, .colour = 1, .id = 13, .editId = 10,
                .dx = 7, .dy = 65 },
            { .builder = B::R2Slider, .controller = kGainUp, .x = 75, .y = 136, .colour = 1, .id = 14, .editId = 11,
                .dx = 7, .dy = 65 },
            { .builder = B::R2Slider, .controller = kOutCeiling, .x = 75, .y = 224, .colour = 1, .id = 15,
                .editId = 12, .dx = 7, .dy = 65 },
            { .builder = B::Button, .x = 14, .y = 68, .id = 16, .image = "fx_button_07",
                .behavior = GButton::kIndicator },
            { .builder = B::Button, .x = 37, .y = 68, .id = 17, .image = "fx_button_07",
                .behavior = GButton::kIndicator },
            { .builder = B::Button, .x = 158, .y = 68, .id = 18, .image = "fx_button_07",
                .behavior = GButton::kIndicator },
            { .builder = B::Button, .x = 181, .y = 68, .id = 19, .image = "fx_button_07",
                .behavior = GButton::kIndicator },
        },
    };
    return editor;
}

long CFennickShell::SetUpKernel(CFennick& kernel)
{
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
    // A first value of a tenth of a second, 4800 samples at 48 kHz, which holds until
    // ApplyControllers replaces it with the kernel's own delay.
    SetProcessDelay(static_cast<long>(m_fSampleRate * 0.1f));
    return result;
}

void CFennickShell::ApplyControllers(CFennick& kernel, const float* v)
{
    kernel.Coefficients(v[kInput], v[kGainUp], v[kOutCeiling], m_fSampleRate);
    // The delay follows the rate of each change, so the latency reported is the one applied.
    SetProcessDelay(kernel.Delay());
    // Asked for after Coefficients, like the delay, so that it fits the new settings.
    SetRegionGate(kernel.RegionGate());
}

// Maps a level to a row of the 210 pixel bar, 1 at the top for 0 dB and 210 at the bottom. The
// scale grows from 1.6 to 10.667 pixels per dB towards full scale, so the loud range gets the most
// room. Neighbouring pieces meet at their limits: −40 dB gives 177, −15 dB gives 97 and −3 dB
// gives 33 from either side. A changed slope therefore needs a new offset in its piece and in
// those next to it.
float CFennickShell::DBtoPixel(float dB)
{
    if (dB <= -60.0f)
        return 210.0f;
    if (dB < -40.0f)
        return dB * -1.6f + 113.0f;
    if (dB < -15.0f)
        return dB * -3.2f + 49.0f;
    if (dB < -3.0f)
        return dB * -5.333f + 17.0f;
    if (dB < 0.0f)
        return dB * -10.667f + 1.0f;
    return 1.0f;
}

void CFennickShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    // The peak readouts: a click on one (a message from it) starts its hold afresh, see OnSync.
    for (const auto& [slot, x] : { std::pair { kSlotInputReadout, 11l }, std::pair { kSlotOutputReadout, 156l } }) {
        GView::TInfo info;
        CREATE_INFO(info, static_cast<long>(slot), x, 34, 48, 12, true, true, true, true, false, false);
        auto* readout = new PeakReadout(background, info);
        if (!readout)
            throw GSysMemoryException();
        readout->SetFont(GFont::sFixed);
        readout->SetTextColor(GetFxColor(1));
        readout->SetAlignment(kTextCentred);
        readout->SetSize(11.0f);
        readout->AddListener(this);
        // Entered by hand because the readouts are not rows of Editor(); ShowLevels and OnSync
        // reach them through GetControl with the same slots.
        m_ppControls[slot] = readout;
    }
    // Left to right: two input bars, then two output bars. ShowLevels counts on this order when it
    // adds 2 to the channel for the output.
    const long xs[4] = { 17, 43, 161, 187 };
    for (int i = 0; i < 4; ++i) {
        GView::TInfo info;
        CREATE_INFO(info, 0, xs[i], 75, 10, 210, true, false, true, true, false, false);
        auto* bar = new GLevelMeter(background, info, 210);
        if (!bar)
            throw GSysMemoryException();
        bar->ResetAttributes();
        bar->ClearControlFlags();
        GRP<GGradient> gradient(new GGradient);
        gradient->SetFixedRect({ 0.0f, 0.0f, 10.0f, 210.0f });
        gradient->SetColor(0, GRGB { 255, 153, 255, 204 }, 0.0f);
        gradient->SetColor(1, GRGB { 255, 0, 0, 0 }, 1.0f);
        gradient->SetStyle(1);
        bar->SetGradient(gradient.Get());
        bar->SetBarAttribute(1);
        // 210 is the bottom of the scale, so the bars start empty.
        bar->SetValue(210, false);
        m_pBars[i] = bar;
    }
}

// Shows one pair of levels, input or output. It uses the kernel without a check, so the caller
// must have made sure there is one.
void CFennickShell::ShowLevels(bool output)
{
    CFennick* kernel = GetKernel();
    float levels[2];
    for (int c = 0; c < 2; ++c) {
        levels[c] = output ? kernel->GetOutputLevel(c) : kernel->GetInputLevel(c);
        // The floor of 1e-10 turns silence into −200 dB instead of the logarithm of 0, and
        // DBtoPixel puts that at the bottom.
        const float dB = 20.0f * std::log10(std::max(levels[c], 1e-10f));
        // Full scale itself already counts as clipping. The light is only ever switched on here.
        if (levels[c] >= 1.0f)
            if (GControl* light = GetControl((output ? kSlotOutputClipLeft : kSlotInputClipLeft) + c))
                light->SetControlPos(1);
        if (GLevelMeter* bar = m_pBars[(output ? 2 : 0) + c])
            bar->SetValue(static_cast<long>(DBtoPixel(dB) + 0.5f), true);
    }
    const float loudest = std::max(levels[0], levels[1]);
    float& readout = output ? m_fOutputReadout : m_fInputReadout;
    // The hold is kept as a linear level and only the text is in dB. Testing for more than 0 as
    // well keeps the logarithm finite whatever value an empty hold has.
    if (loudest > 0.0f && loudest > readout) {
        readout = loudest;
        if (GControl* field = GetControl(output ? kSlotOutputReadout : kSlotInputReadout)) {
            char text[32];
            std::snprintf(text, sizeof text, "%2.1f dB", 20.0 * std::log10(static_cast<double>(loudest)));
            field->SetControlValueText(text);
            field->Redraw();
        }
    }
}

void CFennickShell::OnIdleTime()
{
    CFennick* kernel = GetKernel();
    if (!kernel || !GetRootView())
        return;
    if (!kernel->MeterUpdated()) {
        // Without new levels the last ones stay in view for kQuietTicks ticks. After that the bars
        // drop to 204, near the bottom, while lights and readouts keep their state.
        if (++m_lIdleCounter > kQuietTicks) {
            for (GLevelMeter* bar : m_pBars)
                if (bar)
                    bar->SetValue(204, true);
            return;
        }
    } else {
        // A single update ends the quiet period, and the count starts again from 0.
        m_lIdleCounter = 0;
    }
    ShowLevels(false);
    ShowLevels(true);
}

void CFennickShell::OnSync(int controller, int slot)
{
    if (controller != 0)
        return;
    // Slots 16 and 17 are the left pair of indicator buttons and 18 and 19 the right pair, so a
    // click on a light restarts the hold of its side just as one on the readout does. The other
    // side keeps its peak.
    const bool input = slot == 8 || slot == 16 || slot == 17;
    const bool output = slot == 9 || slot == 18 || slot == 19;
    if (!input && !output)
        return;
    (input ? m_fInputReadout : m_fOutputReadout) = kNoReadout;
    if (GControl* field = GetControl(input ? kSlotInputReadout : kSlotOutputReadout)) {
        field->SetControlValueText("");
        field->Redraw();
    }
}
