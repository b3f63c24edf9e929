/*
 * Declares the tape delay's controllers and editor and feeds the kernel, recomputing its
 * coefficients only when something has changed. ApplyControllers gathers the controller values,
 * the tempo and the sample rate into one array and compares it with the copy kept from the last
 * update. The displays are served apart from that: OnSync follows the note and groove, while
 * OnIdleTime watches the tempo. Opening the editor resets the remembered tempo, so that the next
 * idle call writes the tempo display.
 */
#include "Harnix/Delay/Shells/CTapeDelayShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Delay/Shells/DelayShellParts.h"
#include "Strennic/Controls/GControl.h"

#include <cstdio>
#include <cstring>

// Rows follow the enum's order, which starts at 1; the preset therefore has 17 values for 16 rows,
// with index 0 as filler.
const EffectDescription& CTapeDelayShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Tape Delay", "TpDelay", 147, 10, CPROCPlugIn::kFlagEditor, 2011, 111, "Delay" },
        .controllers = {
            LinearRow("Mix", "Mix", "%", CTapeDelay::kMix, 100),
            LinearRow("Delay coarse", "Del c", "ms", CTapeDelay::kCoarse, 125, ControllerRow::kNoEditorControl),
            LinearRow("Delay fine", "Del f", "ms", CTapeDelay::kFine, 100, ControllerRow::kNoEditorControl),
            LinearRow("Feedback", "fb", "%", CTapeDelay::kFeedback, 99),
            LogRow("High Cut", "HiC", "Hz", CTapeDelay::kCut, 119),
            LogRow("Low Cut", "LoC", "Hz", CTapeDelay::kCut, 119),
            { .kind = Kind::Menu, .name = "Delay Unit", .shortName = "DelUnt", .entries = { { "ms" }, { "BPM" } },
                .flags = ControllerRow::kNoEditorControl },
            LogRow("Note", "Note", "", 2.0f, 16.0f, 3),
            LinearRow("Groove", "Groove", "%", 33.0f, 75.0f, 126),
            LinearRow("BPM", "BPM", "", 60.0f, 200.0f, 126),
            LinearRow("Smooth", "Smooth", "ms", CTapeDelay::kSmooth, 100, ControllerRow::kNoEditorControl),
            LinearRow("Flutter Rate", "Flutter", "Hz", CTapeDelay::kModulationRate, 100, ControllerRow::kNoEditorControl),
            LinearRow("Flutter Int.", "FltInt.", "%", CTapeDelay::kIntensity, 100, ControllerRow::kNoEditorControl),
            Ranged({ .kind = Kind::TwoLinear, .name = "Speed LFO", .shortName = "Speed", .unit = "Hz", .middle = 1.0f,
                       .breakPosition = 50, .steps = 100, .flags = ControllerRow::kNoEditorControl },
                CTapeDelay::kModulationRate),
            LinearRow("LFO Int.", "LfoInt.", "%", CTapeDelay::kIntensity, 100, ControllerRow::kNoEditorControl),
            { .kind = Kind::Menu, .name = "Freeze", .shortName = "Freeze", .entries = { { "OFF" }, { "ON" } },
                .flags = ControllerRow::kNoEditorControl },
        },
        .preset = { 0, 50, 200, 0, 30, 4000, 400, 1, 4, 50, 120, 40, 0, 0, 0.2f, 0, 0 },
        .presetName = "Flat",
    };
    return description;
}

// The ids of the two Edit rows are the display slots named in the class, and the radio group's
// members are the ids of the four note buttons; they have to change together.
const EditorDescription& CTapeDelayShell::Editor()
{
    using B = EditorRow::Builder;
    static const EditorDescription editor {
        .width = 298,
        .height = 225,
        .slotCount = 22,
        .background = "fx_back_tapedelay",
        .rows = {
            { .builder = B::TRSlider, .controller = kFeedback, .x = 25, .y = 34, .colour = 2, .id = 11 },
            { .builder = B::Edit, .x = 80, .y = 24, .colour = 2, .id = kSlotDelayDisplay, .length = 48 },
            { .builder = B::Edit, .x = 173, .y = 24, .colour = 2, .id = kSlotTempoDisplay, .length = 48 },
            { .builder = B::HSlider, .controller = kGroove, .x = 77, .y = 57, .colour = 2, .id = 8, .editId = 10,
                .length = 131 },
            delayshell::NoteButton(92, 81, 0, 12),
            delayshell::NoteButton(121, 81, 1, 14),
            delayshell::NoteButton(150, 81, 2, 15),
            delayshell::NoteButton(179, 81, 3, 16),
            { .builder = B::TLSlider, .controller = kMix, .x = 217, .y = 34, .colour = 2, .id = 18 },
            { .builder = B::DSlider, .controller = kHighCut, .x = 77, .y = 130, .colour = 2, .id = 13, .editId = 20,
                .editIdB = 17, .controllerB = kLowCut },
            { .builder = B::RadioGroup, .controller = kNote, .id = 21, .members = { 12, 14, 15, 16 } },
        },
    };
    return editor;
}

void CTapeDelayShell::ApplyControllers(CTapeDelay& kernel, const float* v)
{
    SetBPM(v[kBpm]);
    // The kernel gets the tempo before Coefficients may run below, so both work from the same one.
    kernel.SetTempo(GetBPM());
    // Indices 0 to 16 mirror the controller array and 17 holds the sample rate, so a new rate
    // alone also leads to an update. A further controller needs both arrays, the copied count and
    // the rate's index enlarged.
    float current[18];
    std::memcpy(current, v, 17 * sizeof(float));
    // Takes the tempo the shell reports rather than the controller's value, so a change in the
    // former is noticed as well.
    current[kBpm] = GetBPM();
    current[17] = m_fSampleRate;
    // Compares bytes, not numbers: equal bytes mean equal settings, so no change is missed, and at
    // worst 0 against -0 costs a needless update.
    if (std::memcmp(current, m_afLast, sizeof current) != 0) {
        std::memcpy(m_afLast, current, sizeof current);
        float coarse = v[kDelayCoarse];
        float fine = v[kDelayFine];
        // In BPM mode coarse carries the note figure, for example 50 * 4800 / 8 = 30000, or 250 ms
        // at 120 BPM. Fine is in milliseconds and has no place in a figure that is divided by the
        // tempo, so it is zeroed.
        if (v[kDelayUnit] != 0.0f) {
            coarse = delayshell::NoteFigure(v[kGroove], v[kNote]);
            fine = 0.0f;
        }
        ++m_lUpdates;
        kernel.Coefficients(v[kMix], coarse, fine, v[kFeedback], v[kHighCut], v[kLowCut], v[kDelayUnit], v[kSmooth],
            v[kFlutterRate], v[kFlutterIntensity], v[kSpeedLfo], v[kLfoIntensity], v[kFreeze], m_fSampleRate);
    }
    // Stands outside the comparison, so the shell takes over the kernel's gate even when the
    // coefficients were left alone.
    SetRegionGate(kernel.RegionGate());
}

void CTapeDelayShell::OnCreateEditor()
{
    CDelayShell::OnCreateEditor();
    delayshell::FitDisplay(GetControl(kSlotTempoDisplay));
    delayshell::FitDisplay(GetControl(kSlotDelayDisplay));
}

void CTapeDelayShell::OnOpenEditor()
{
    // A tempo the BPM row cannot give, so the next idle call finds a difference and writes the
    // tempo display; the call below fills the delay display at once.
    m_fShownTempo = -1.0f;
    OnSync(kNote, 0);
}

// The tempo is not handled here, as OnIdleTime picks up its changes.
void CTapeDelayShell::OnSync(int controller, int)
{
    if (controller == kNote || controller == kGroove)
        delayshell::ShowDelay(GetControl(kSlotDelayDisplay), "%4.0f ms", NoteDelay(kNote, kGroove));
}

void CTapeDelayShell::OnIdleTime()
{
    const float tempo = GetBPM();
    if (tempo == m_fShownTempo)
        return;
    // Remembered before the display is looked up, so a missing control does not cause another
    // attempt on each idle call.
    m_fShownTempo = tempo;
    if (GControl* display = GetControl(kSlotTempoDisplay)) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.1fBPM", static_cast<double>(tempo));
        display->SetControlValueText(text, 0);
        display->Redraw(0, 0);
    }
    // The note delay depends on the tempo too, so it is rewritten along with it.
    delayshell::ShowDelay(GetControl(kSlotDelayDisplay), "%4.0fms", NoteDelay(kNote, kGroove));
}
