/*
 * Declares a test effect and its editor as tables of rows and hands them to the plug-in base at
 * the stage where each is needed: the info in the constructor, the controllers in OnSetup, the
 * controls in OnCreateEditor. Controls refer to controllers by their one-based index, so the two
 * tables have to agree in order. The shell keeps only references to both descriptions, so they
 * must outlive it. The default pair are function statics, while the pair generated for load tests
 * is returned by value and has to be held by the caller.
 */
#include "Harnix/Tests/TestEditorShell.h"

#include <string>

// The row order must follow the enum from kDrive to kMonitor, because a row's place gives its
// controller index. The preset has ten values for nine controllers: slot 0 is unused, then Drive 6
// dB, Tone 1000 Hz and so on up to Monitor at 0, which is Off.
const EffectDescription& TestEditorShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Test Editor", "TstEdit", 164, 10, 32, 0, 0, "Distortion" },
        .controllers = {
            { .kind = Kind::Linear, .name = "Drive", .shortName = "Drive", .unit = "dB", .minimum = 0.0f,
                .maximum = 50.0f, .steps = 100, .plusSign = true },
            { .kind = Kind::Log, .name = "Tone", .shortName = "Tone", .unit = "Hz", .minimum = 20.0f,
                .maximum = 20000.0f, .steps = 119, .format = "%f", .last = -2 },
            { .kind = Kind::Linear, .name = "Output", .shortName = "Output", .unit = "dB", .minimum = -40.0f,
                .maximum = 20.0f, .steps = 120, .plusSign = true },
            { .kind = Kind::Menu, .name = "Mode", .shortName = "Mode",
                .entries = { { "Clip" }, { "Wrap" }, { "Fold" } } },
            { .kind = Kind::Linear, .name = "Mix", .shortName = "Mix", .unit = "%", .minimum = 0.0f,
                .maximum = 100.0f, .steps = 100 },
            { .kind = Kind::Log, .name = "Low Cut", .shortName = "LoCut", .unit = "Hz", .minimum = 20.0f,
                .maximum = 20000.0f, .steps = 119, .last = -2 },
            { .kind = Kind::Log, .name = "High Cut", .shortName = "HiCut", .unit = "Hz", .minimum = 20.0f,
                .maximum = 20000.0f, .steps = 119, .last = -2 },
            { .kind = Kind::Linear, .name = "Width", .shortName = "Width", .unit = "%", .minimum = 0.0f,
                .maximum = 100.0f, .steps = 50 },
            { .kind = Kind::Menu, .name = "Monitor", .shortName = "Mon", .entries = { { "Off" }, { "On" } } },
        },
        .preset = { 0.0f, 6.0f, 1000.0f, 0.0f, 0.0f, 50.0f, 80.0f, 12000.0f, 100.0f, 0.0f },
        .presetName = "Hard Attack",
    };
    return description;
}

const EditorDescription& TestEditorShell::Editor()
{
    using B = EditorRow::Builder;
    // Every id and editId names a slot of its own below slotCount; the highest here is 31 of 40.
    // The radio group lists buttons 27, 28 and 29, which have no controller of their own and stand
    // for the three Mode entries. The popup is bound to the same controller, so a Mode change
    // concerns both controls.
    static const EditorDescription editor {
        .width = 458,
        .height = 219,
        .slotCount = 40,
        .background = "fx_back_clipdistortion",
        .rows = {
            { .builder = B::VSlider, .controller = kDrive, .x = 30, .y = 22, .colour = 2, .id = kDriveFader,
                .editId = 11, .length = 123 },
            { .builder = B::RSlider, .controller = kTone, .x = 70, .y = 40, .colour = 3, .id = kToneKnob,
                .editId = 13 },
            { .builder = B::VSlider, .controller = kOutput, .x = 160, .y = 22, .colour = 2, .id = kOutputFader,
                .editId = 15, .length = 123 },
            { .builder = B::PopupMenu, .controller = kMode, .x = 215, .y = 28, .id = kModePopup,
                .popup = { .width = 70, .height = 14, .menuWidth = 70, .menuHeight = 14, .offsetX = 0,
                    .offsetY = 2 } },
            { .builder = B::DSlider, .controller = kLow, .x = 300, .y = 40, .colour = 1, .id = kBandSlider,
                .editId = 21, .editIdB = 22, .controllerB = kHigh },
            { .builder = B::MSlider, .controller = kWidth, .x = 300, .y = 140, .colour = 4, .id = kWidthSlider,
                .editId = 25, .controllerB = kWidth },
            { .builder = B::Button, .controller = kMonitor, .x = 215, .y = 60, .colour = 0, .id = kMonitorButton,
                .image = "fx_button_01" },
            { .builder = B::Button, .x = 215, .y = 100, .colour = 1, .id = 27, .image = "fx_button_04" },
            { .builder = B::Button, .x = 215, .y = 130, .colour = 2, .id = 28, .image = "fx_button_04" },
            { .builder = B::Button, .x = 215, .y = 160, .colour = 3, .id = 29, .image = "fx_button_04" },
            { .builder = B::RadioGroup, .controller = kMode, .id = kModeGroup, .members = { 27, 28, 29 } },
            { .builder = B::Edit, .controller = kMix, .x = 100, .y = 190, .colour = 2, .id = kMixEdit, .length = 48,
                .flag = true, .alignment = 3 },
        },
    };
    return editor;
}

EffectDescription TestEditorShell::ManyControllers(int controls)
{
    // The rows take their names through c_str(), so the strings have to outlive this call. The
    // next call clears them, so a description's name pointers hold only until then.
    static std::vector<std::string> names;
    names.clear();
    // All names are added before the first c_str() is taken, because a growing vector moves its
    // strings and could leave earlier pointers dangling.
    for (int i = 0; i < controls; ++i)
        names.push_back("Knob " + std::to_string(i + 1));
    EffectDescription description { .info = { "Many Knobs", "Knobs", 900, 10, 32, 0, 0, "Helper" } };
    // Fills the unused slot 0, so that controller i finds its value at preset[i].
    description.preset.push_back(0.0f);
    for (int i = 0; i < controls; ++i) {
        description.controllers.push_back({ .kind = ControllerRow::Kind::Linear,
            .name = names[std::size_t(i)].c_str(),
            .shortName = "K",
            .unit = "dB",
            .minimum = -24.0f,
            .maximum = 24.0f,
            .steps = 96,
            .plusSign = true });
        description.preset.push_back(0.0f);
    }
    return description;
}

EditorDescription TestEditorShell::ManyControls(int controls)
{
    // Knobs in rows of twelve, each with its value field below: 2 slots per control from slot 8.
    EditorDescription editor { .width = 839,
        .height = 437,
        .slotCount = static_cast<unsigned long>(8 + 2 * controls),
        .background = "fx_back_plane_01" };
    // For i = 13 the column is 1 and the row 1, giving x 75, y 114, controller 14, id 34 and
    // editId 35. The last editId is 7 + 2 * controls, one below slotCount.
    for (int i = 0; i < controls; ++i) {
        const int column = i % 12;
        const int row = i / 12;
        editor.rows.push_back({ .builder = EditorRow::Builder::R2Slider,
            .controller = i + 1,
            .x = 6 + column * 69,
            .y = 8 + row * 106,
            .colour = 1 + i % 3,
            .id = 8 + 2 * i,
            .editId = 9 + 2 * i,
            .dx = 8,
            .dy = 66 });
    }
    return editor;
}

// The base gets the same editor description that OnCreateEditor later builds from. Controllers are
// left to OnSetup; only the info is applied here.
TestEditorShell::TestEditorShell(const EditorDescription& editor, const EffectDescription& description)
    : CFXGraphPlugIn(editor)
    , m_editor(editor)
    , m_description(description)
{
    m_description.ApplyInfo(*this);
}

long TestEditorShell::OnSetup()
{
    m_description.BuildControllers(*this);
    return 0;
}

void TestEditorShell::OnCreateEditor()
{
    ++createCount;
    BuildEditor(m_editor);
}
