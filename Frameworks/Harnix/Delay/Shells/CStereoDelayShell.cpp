/*
 * Sets up the stereo delay's controllers and editor as two static tables and carries control
 * values to the kernel and note delays to the displays. ApplyControllers takes the values as one
 * array, turns notes into tempo figures and phases into signs, and passes the lot on in a single
 * call. The displays take a path of their own: OnSync answers a moved controller and OnIdleTime a
 * changed tempo, and both end in UpdateDelay, which reads the controllers afresh. Opening the
 * editor spoils the remembered tempo, so the next idle call fills both displays.
 */
#include "Harnix/Delay/Shells/CStereoDelayShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Delay/Shells/DelayShellParts.h"

// The constructor passes this table to the base class before the object exists, hence a static
// function with a static table that is built on the first call. The preset's index 0 belongs to no
// controller, so 22 rows need 23 values.
const EffectDescription& CStereoDelayShell::Description()
{
    using Kind = ControllerRow::Kind;
    // These two rows count only while Delay Unit stands at ms; in BPM mode ApplyControllers puts
    // the note figures in their place.
    auto delay = [](const char* name, const char* shortName) {
        return Ranged({ .kind = Kind::TwoLinear,
                          .name = name,
                          .shortName = shortName,
                          .unit = "ms",
                          .middle = 500.0f,
                          .breakPosition = 49,
                          .steps = 124,
                          .flags = ControllerRow::kNoEditorControl },
            CStereoDelay::kDelay);
    };
    // The position of an entry is its meaning to the kernel: 0 feeds nothing, 1 left, 2 right, 3
    // the sum and 4 the difference. With both menus at 4, a signal on the left input alone comes
    // out inverted from the right line.
    auto input = [](const char* name, const char* shortName) {
        return ControllerRow { .kind = Kind::Menu,
            .name = name,
            .shortName = shortName,
            .entries = { { " OFF  " }, { " Left " }, { " Right" }, { " L + R" }, { " L - R" } },
            .flags = ControllerRow::kNoEditorControl };
    };
    // The entries carry factors rather than positions: ApplyControllers multiplies them into the
    // feedback amounts, so 40 % with "inv" reaches the kernel as -40.
    auto phase = [](const char* name, const char* shortName) {
        return ControllerRow { .kind = Kind::Menu,
            .name = name,
            .shortName = shortName,
            .entries = { { "normal", nullptr, true, 1.0f }, { "inv", nullptr, true, -1.0f } },
            .flags = ControllerRow::kNoEditorControl };
    };
    static const EffectDescription description {
        .info = { "Stereo Delay", "St-Delay", 148, 10, CPROCPlugIn::kFlagEditor, 2012, 112, "Delay" },
        .ioConfigs = { { 2, 2 } },
        .controllers = {
            LinearRow("Left Mix", "LMix", "%", CStereoDelay::kMix, 100),
            LinearRow("Right Mix", "RMix", "%", CStereoDelay::kMix, 100),
            delay("Left Delay", "LDelay"),
            delay("Right Delay", "RDelay"),
            LinearRow("Left Feedback", "L FB", "%", CStereoDelay::kFeedback, 99),
            LinearRow("Right Feedback", "R FB", "%", CStereoDelay::kFeedback, 99),
            LinearRow("Crossfeed L->R", "L->R", "%", CStereoDelay::kFeedback, 99),
            LinearRow("Crossfeed R->L", "R->L", "%", CStereoDelay::kFeedback, 99),
            LogRow("High Cut", "HF", "Hz", CStereoDelay::kCut, 119),
            LogRow("Low Cut", "LF", "Hz", CStereoDelay::kCut, 119),
            { .kind = Kind::Menu, .name = "Delay Unit", .shortName = "DelUnt", .entries = { { "ms" }, { "BPM" } },
                .flags = ControllerRow::kNoEditorControl },
            LogRow("Left Note", "L Note", "", 2.0f, 16.0f, 3),
            LinearRow("Groove Left", "GrLeft", "%", 33.0f, 75.0f, 126),
            LogRow("Right Note", "R Note", "", 2.0f, 16.0f, 3),
            LinearRow("Groove Right", "GrRight", "%", 33.0f, 75.0f, 126),
            LinearRow("BPM", "BPM", "", 60.0f, 200.0f, 126),
            input("Left Input", "LeftIn"),
            input("Right Input", "RightIn"),
            phase("Phase Left FB", "PhLtFB"),
            phase("Phase Right FB", "PhRtFB"),
            phase("Phase L->R FB", "PhLRFB"),
            phase("Phase R->L FB", "PhRLFB"),
        },
        .preset = { 0, 30, 30, 120, 125, 40, 40, 10, 10, 5000, 500, 1, 4, 50, 4, 50, 120, 1, 2, 1, 1, 1, 1 },
        .presetName = "Stereo Scatter",
    };
    return description;
}

// A row's id is the slot GetControl looks it up by, so ids must stay distinct and below slotCount;
// the highest here is 36. The two radio groups list the ids of their note buttons, so a button's
// id has to change in both places.
const EditorDescription& CStereoDelayShell::Editor()
{
    using B = EditorRow::Builder;
    auto rotary = [](int controller, int x, int colour, int id, int editId) {
        return SliderRow(B::RSlider, controller, x, 147, colour, id, editId);
    };
    static const EditorDescription editor {
        .width = 464,
        .height = 275,
        .slotCount = 38,
        .background = "fx_back_stereodelay",
        .rows = {
            { .builder = B::HSlider, .controller = kGrooveLeft, .x = 11, .y = 67, .colour = 3, .id = 19, .editId = 21,
                .length = 131 },
            { .builder = B::Edit, .x = 100, .y = 36, .colour = 3, .id = kSlotLeftDisplay, .length = 48 },
            rotary(kLeftFeedback, 10, 3, 22, 8),
            rotary(kLeftToRight, 84, 3, 12, 29),
            delayshell::NoteButton(27, 92, 4, 25),
            delayshell::NoteButton(56, 92, 5, 26),
            delayshell::NoteButton(85, 92, 6, 27),
            delayshell::NoteButton(114, 92, 7, 30),
            { .builder = B::TR1Slider, .controller = kLeftMix, .x = 178, .y = 32, .colour = 1, .id = 31 },
            { .builder = B::TL1Slider, .controller = kRightMix, .x = 232, .y = 32, .colour = 1, .id = 23 },
            { .builder = B::HSlider, .controller = kGrooveRight, .x = 309, .y = 68, .colour = 2, .id = 34, .editId = 9,
                .length = 131 },
            { .builder = B::Edit, .x = 311, .y = 36, .colour = 2, .id = kSlotRightDisplay, .length = 48 },
            rotary(kRightFeedback, 382, 2, 10, 24),
            rotary(kRightToLeft, 308, 2, 11, 28),
            delayshell::NoteButton(326, 92, 0, 13),
            delayshell::NoteButton(355, 92, 1, 14),
            delayshell::NoteButton(384, 92, 2, 15),
            delayshell::NoteButton(413, 92, 3, 17),
            { .builder = B::DSlider, .controller = kHighCut, .x = 160, .y = 207, .colour = 1, .id = 18, .editId = 32,
                .editIdB = 20, .controllerB = kLowCut },
            { .builder = B::RadioGroup, .controller = kLeftNote, .id = 36, .members = { 25, 26, 27, 30 } },
            { .builder = B::RadioGroup, .controller = kRightNote, .id = 35, .members = { 13, 14, 15, 17 } },
        },
    };
    return editor;
}

// The array is indexed by the class's enum and must reach kPhaseRightToLeft, index 22.
void CStereoDelayShell::ApplyControllers(CStereoDelay& kernel, const float* v)
{
    // Only the shell's tempo is set here; CDelayShell hands it to the kernel at setup and before
    // each block.
    SetBPM(v[kBpm]);
    float left = v[kLeftDelay];
    float right = v[kRightDelay];
    // In BPM mode the two delays are figures still to be divided by the tempo: groove 50 and note
    // 4 give 50 * 4800 / 4 = 60000, which is 500 ms at 120 BPM. The unit is passed along below, so
    // the kernel knows which kind it was given.
    if (v[kDelayUnit] != 0.0f) {
        left = delayshell::NoteFigure(v[kGrooveLeft], v[kLeftNote]);
        right = delayshell::NoteFigure(v[kGrooveRight], v[kRightNote]);
    }
    // These values are all floats matched by position alone, so a swapped pair would still
    // compile.
    kernel.Coefficients(v[kLeftMix], v[kRightMix], left, right, v[kLeftFeedback] * v[kPhaseLeft],
        v[kRightFeedback] * v[kPhaseRight], v[kLeftToRight] * v[kPhaseLeftToRight],
        v[kRightToLeft] * v[kPhaseRightToLeft], v[kHighCut], v[kLowCut], v[kDelayUnit], v[kLeftInput], v[kRightInput],
        m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}

// Shows the note delay whatever Delay Unit says, since NoteDelay reads only the note, the groove
// and the tempo.
void CStereoDelayShell::UpdateDelay(int note, int groove, unsigned long slot)
{
    delayshell::ShowDelay(GetControl(slot), "%4.0f ms", NoteDelay(note, groove));
}

void CStereoDelayShell::UpdateDelayLeft() { UpdateDelay(kLeftNote, kGrooveLeft, kSlotLeftDisplay); }

void CStereoDelayShell::UpdateDelayRight() { UpdateDelay(kRightNote, kGrooveRight, kSlotRightDisplay); }

// The base class goes first, because GetControl is asked for the displays right after it.
void CStereoDelayShell::OnCreateEditor()
{
    CDelayShell::OnCreateEditor();
    delayshell::FitDisplay(GetControl(kSlotLeftDisplay));
    delayshell::FitDisplay(GetControl(kSlotRightDisplay));
}

void CStereoDelayShell::OnOpenEditor()
{
    // No tempo in the BPM row's range of 60 to 200 equals -1, so the next OnIdleTime is bound to
    // write. That is what fills the right display, as the call below refreshes the left one alone.
    m_fShownTempo = -1.0f;
    OnSync(kLeftNote, 0);
}

void CStereoDelayShell::OnSync(int controller, int)
{
    // A tempo change alters both delays, so kBpm appears in both conditions.
    if (controller == kLeftNote || controller == kGrooveLeft || controller == kBpm)
        UpdateDelayLeft();
    if (controller == kRightNote || controller == kGrooveRight || controller == kBpm)
        UpdateDelayRight();
}

void CStereoDelayShell::OnIdleTime()
{
    // An exact comparison is enough, as the remembered value is a plain copy; it spares the
    // displays a redraw on each idle call.
    if (GetBPM() == m_fShownTempo)
        return;
    m_fShownTempo = GetBPM();
    UpdateDelayLeft();
    UpdateDelayRight();
}
