// Geometry, images, value fields and bindings of every control builder, one row each.
#include "Harnix/Tests/TestEditorShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/Editors/EditorBuilders.h"
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GFXSliderLinearText.h"
#include "Strennic/Controls/GImageButton.h"
#include "Strennic/Controls/GPopUpMenu.h"
#include "Strennic/Controls/GSliderLinear.h"
#include "Strennic/Controls/GSliderRadial.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace strennic_test;
using B = EditorRow::Builder;
using P = GGeoPoint<float>;

namespace {

// The travel of one thumb, in coordinates of the control itself: the VSlider case stands at 100,
// 100, yet its track runs from y 111 up to y 12, so the start of a vertical track is its lower
// end.
struct Track {
    P start;
    P end;
    // The point inside the thumb's picture that lies on the track; it may be a half pixel, as
    // 11.5.
    P hot;
};
// The geometry of a round slider, with its centre relative to the control's frame. The angles are
// in degrees and may be negative: 250 to -70 is a sweep of 320.
struct Knob {
    P centre;
    float radius;
    float start;
    float end;
};
// A value field expected beside the control. It is a control of its own, so it is looked up by its
// own id.
struct Field {
    int id;
    // In the editor's coordinates, unlike the tracks: R2Slider at 100, 100 with the offset 7, 65
    // has its field at 107, 165.
    GGeoRect<long> frame;
    // May differ from the controller of the slider: the first field of H2Slider is bound to 0, its
    // second to controller 1.
    long controller;
};

// One row of the table: what goes into the editor and what must come out. An empty images, knob or
// fields member leaves out its check, but tracks must have as many entries as a linear slider has
// thumbs.
struct BuilderCase {
    const char* label;
    EditorRow row;
    GGeoRect<long> frame;
    // Keyed by the control's image slot. In the slider rows 0 and 1 hold thumbs and 2 and 5 track
    // pictures; a button has its picture in slot 0.
    std::map<long, const char*> images;
    std::vector<Track> tracks;
    std::optional<Knob> knob;
    std::vector<Field> fields;
};

// GoogleTest finds this overload by the argument's namespace and prints the label for a failed
// case; without it the report would show the raw bytes of the struct.
void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.label; }

// Wraps one row in an otherwise fixed editor, so that a case differs from the next by its row
// alone. Ids in a row must fit the 40 slots.
EditorDescription Single(const EditorRow& row)
{
    return EditorDescription {
        .width = 678, .height = 314, .slotCount = 40, .background = "fx_back_autofilter", .rows = { row }
    };
}

class BuilderGeometry : public testing::TestWithParam<BuilderCase> { };

// Builders at x 100, y 100 with controller 1 (Drive), colour 2, id 10.
const std::vector<BuilderCase> kCases = {
    { "VSlider",
        { .builder = B::VSlider,
            .controller = 1,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .length = 123 },
        { 100, 100, 125, 223 }, { { 0, "fx_thumb_01_00" }, { 2, "fx_vert_01_00" } },
        { { { 12, 111 }, { 12, 12 }, { 11.5f, 11.5f } } }, {}, { { 11, { 88, 224, 136, 236 }, 1 } } },
    { "HSlider",
        { .builder = B::HSlider,
            .controller = 1,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .length = 131 },
        { 100, 100, 244, 125 }, { { 0, "fx_thumb_01_00" }, { 2, "fx_horiz_01_00" } },
        { { { 12, 12 }, { 131, 12 }, { 11.5f, 11.5f } } }, {}, { { 11, { 190, 87, 240, 99 }, 1 } } },
    { "H3Slider",
        { .builder = B::H3Slider,
            .controller = 1,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .length = 152 },
        { 100, 100, 265, 125 }, { { 0, "fx_thumb_01_00" }, { 2, "fx_horiz_04_00" } },
        { { { 12, 12 }, { 152, 12 }, { 12, 12 } } }, {}, { { 11, { 208, 87, 258, 99 }, 1 } } },
    { "H2Slider",
        { .builder = B::H2Slider,
            .controller = 1,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .editIdB = 12,
            .length = 3 },
        { 100, 100, 244, 125 }, { { 0, "fx_thumb_02_00" } }, { { { 12, 12 }, { 131, 12 }, { 11.5f, 11.5f } } }, {},
        { { 11, { 103, 128, 145, 140 }, 0 }, { 12, { 199, 128, 241, 140 }, 1 } } },
    { "TRSlider", { .builder = B::TRSlider, .controller = 1, .x = 100, .y = 100, .colour = 2, .id = 10 },
        { 100, 100, 156, 258 }, { { 0, "fx_thumb_05_00" }, { 2, "fx_vert_03_00" } },
        { { { 15, 143 }, { 15, 13 }, { 15, 12 } } }, {}, {} },
    { "TLSlider", { .builder = B::TLSlider, .controller = 1, .x = 100, .y = 100, .colour = 2, .id = 10 },
        { 100, 100, 156, 258 }, { { 0, "fx_thumb_06_00" }, { 2, "fx_vert_03_00" } },
        { { { 41, 143 }, { 41, 13 }, { 40, 12 } } }, {}, {} },
    { "TR1Slider", { .builder = B::TR1Slider, .controller = 1, .x = 100, .y = 100, .colour = 2, .id = 10 },
        { 100, 100, 154, 258 }, { { 0, "fx_thumb_07_00" }, { 2, "fx_vert_03_00" } },
        { { { 15, 143 }, { 15, 13 }, { 15, 12 } } }, {}, {} },
    { "TL1Slider", { .builder = B::TL1Slider, .controller = 1, .x = 100, .y = 100, .colour = 2, .id = 10 },
        { 100, 100, 156, 258 }, { { 0, "fx_thumb_08_00" }, { 2, "fx_vert_03_00" } },
        { { { 39, 143 }, { 39, 13 }, { 40, 12 } } }, {}, {} },
    { "DSlider",
        { .builder = B::DSlider,
            .controller = 6,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .editIdB = 12,
            .controllerB = 7 },
        { 100, 100, 244, 142 },
        { { 0, "fx_thumb_03_00" }, { 1, "fx_thumb_04_00" }, { 2, "fx_horiz_01_00" }, { 5, "fx_horiz_02_00" } },
        { { { 12, 13 }, { 132, 13 }, { 11.5f, 12 } }, { { 12, 33 }, { 132, 33 }, { 11.5f, 15 } } }, {},
        { { 11, { 190, 87, 238, 99 }, 6 }, { 12, { 190, 149, 238, 161 }, 7 } } },
    { "MSlider",
        { .builder = B::MSlider,
            .controller = 8,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .controllerB = 8 },
        { 100, 100, 244, 125 }, { { 0, "fx_thumb_09_00" }, { 1, "fx_thumb_10_00" }, { 2, "fx_horiz_03_00" } },
        { { { 12, 12 }, { 131, 12 }, { 11.5f, 11.5f } }, { { 12, 12 }, { 131, 12 }, { 11.5f, 11.5f } } }, {},
        { { 11, { 190, 87, 238, 99 }, 8 } } },
    { "RSlider",
        { .builder = B::RSlider,
            .controller = 1,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .dx = 3,
            .dy = -2 },
        { 100, 100, 174, 173 }, { { 0, "fx_thumb_01_00" }, { 2, "fx_rad_01_00" } }, {},
        Knob { { 35, 35 }, 24, 250, -70 }, { { 11, { 113, 172, 165, 184 }, 1 } } },
    { "R1Slider", { .builder = B::R1Slider, .controller = 1, .x = 100, .y = 100, .colour = 2, .id = 10, .editId = 11 },
        { 100, 100, 174, 173 }, { { 0, "fx_thumb_01_00" }, { 2, "fx_rad_03_00" } }, {},
        Knob { { 35, 35 }, 24, 270, 270 }, { { 11, { 110, 174, 158, 186 }, 1 } } },
    { "R2Slider",
        { .builder = B::R2Slider,
            .controller = 1,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .editId = 11,
            .dx = 7,
            .dy = 65 },
        { 100, 100, 164, 164 }, { { 0, "fx_thumb_01_00" }, { 2, "fx_rad_02_00" } }, {},
        Knob { { 31, 31 }, 20, 250, -70 }, { { 11, { 107, 165, 155, 177 }, 1 } } },
    { "Button strip",
        { .builder = B::Button, .controller = 9, .x = 100, .y = 100, .colour = 3, .id = 10, .image = "fx_button_04" },
        { 100, 100, 135, 127 }, { { 0, "fx_button_04" } }, {}, {}, {} },
    { "Button picture",
        { .builder = B::Button,
            .controller = 9,
            .x = 100,
            .y = 100,
            .id = 10,
            .image = "fx_b_01_13",
            .behavior = GButton::kIndicator },
        { 100, 100, 112, 104 }, { { 0, "fx_b_01_13" } }, {}, {}, {} },
    { "Edit",
        { .builder = B::Edit,
            .controller = 5,
            .x = 100,
            .y = 100,
            .colour = 2,
            .id = 10,
            .length = 48,
            .flag = true,
            .alignment = 4 },
        { 100, 100, 148, 112 }, {}, {}, {}, {} },
    { "PopupMenu",
        { .builder = B::PopupMenu,
            .controller = 4,
            .x = 100,
            .y = 100,
            .id = 10,
            .popup = { .width = 55, .height = 12, .menuWidth = 55, .menuHeight = 12, .offsetX = 3, .offsetY = 12 } },
        { 100, 100, 155, 112 }, {}, {}, {}, {} },
};

// Opens a real editor that holds just the row under test and compares the finished control with
// the table. The builders are thus reached through the editor description, while the BuilderRules
// tests below call them directly.
TEST_P(BuilderGeometry, PlacesSizesAndBindsItsControl)
{
    StartToolkit();
    const BuilderCase& c = GetParam();
    const EditorDescription editor = Single(c.row);
    TestEditorShell shell(editor);
    shell.Setup();
    GOffscreenWindow window;
    // The checks below need the controls, and those are looked up after the editor has opened; a
    // failed open therefore ends the test here.
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    // Each row gives its main control the id 10; the value fields have 11 and 12.
    GControl* control = shell.GetControl(10);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetFrame(), c.frame);
    EXPECT_EQ(control->GetControlUser(0), c.row.controller);
    // Zero stands for no second controller. DSlider has 7 here for its second thumb, and MSlider
    // names controller 8 twice, so both of its user slots must hold 8.
    if (c.row.controllerB) {
        EXPECT_EQ(control->GetControlUser(1), c.row.controllerB);
    }
    // The control hears the shell: its messages reach the editor base.
    EXPECT_TRUE(control->HasListener(&shell));
    // Slots that a case does not list stay unchecked. The null check must come first, since the
    // name is read through the image pointer.
    for (const auto& [slot, name] : c.images) {
        ASSERT_NE(control->GetImage(slot), nullptr) << slot;
        EXPECT_EQ(control->GetImage(slot)->GetName(), name) << slot;
    }
    // Buttons, fields, menus and knobs give a null pointer here and skip the track checks.
    if (auto* slider = dynamic_cast<GSliderLinear*>(control)) {
        // This has to stop the test on a mismatch, because the loop uses the thumb number as an
        // index into the case's tracks.
        ASSERT_EQ(slider->GetThumbCount(), static_cast<long>(c.tracks.size()));
        for (long k = 0; k < slider->GetThumbCount(); ++k) {
            const Track& t = c.tracks[static_cast<std::size_t>(k)];
            EXPECT_FLOAT_EQ(slider->GetTrackStart(k).x, t.start.x) << k;
            EXPECT_FLOAT_EQ(slider->GetTrackStart(k).y, t.start.y) << k;
            EXPECT_FLOAT_EQ(slider->GetTrackEnd(k).x, t.end.x) << k;
            EXPECT_FLOAT_EQ(slider->GetTrackEnd(k).y, t.end.y) << k;
            EXPECT_FLOAT_EQ(slider->GetHotSpot(k).x, t.hot.x) << k;
            EXPECT_FLOAT_EQ(slider->GetHotSpot(k).y, t.hot.y) << k;
        }
    }
    // The cast is asserted here, unlike the one above: a row with a knob must have produced a
    // radial slider.
    if (c.knob) {
        auto* knob = dynamic_cast<GSliderRadial*>(control);
        ASSERT_NE(knob, nullptr);
        EXPECT_FLOAT_EQ(knob->GetCentre().x, c.knob->centre.x);
        EXPECT_FLOAT_EQ(knob->GetCentre().y, c.knob->centre.y);
        EXPECT_FLOAT_EQ(knob->GetRadius(), c.knob->radius);
        EXPECT_FLOAT_EQ(knob->GetStartAngle(), c.knob->start);
        EXPECT_FLOAT_EQ(knob->GetEndAngle(), c.knob->end);
        // Direction and hot spot are the same for the three round builders, so they are written
        // here and not in the table.
        EXPECT_EQ(knob->GetDirection(), 0);
        EXPECT_FLOAT_EQ(knob->GetHotSpot().x, 11.5f);
    }
    for (const Field& f : c.fields) {
        // A missing id and a control of another class both end as null, and the assertion names
        // the id.
        auto* edit = dynamic_cast<GEdit*>(shell.GetControl(static_cast<unsigned long>(f.id)));
        ASSERT_NE(edit, nullptr) << f.id;
        EXPECT_EQ(edit->GetFrame(), f.frame) << f.id;
        EXPECT_EQ(edit->GetControlUser(0), f.controller) << f.id;
        // Alignment and text size are common to the fields of all builders. The "Edit" row sets
        // its own alignment, but it is the main control and lists no field.
        EXPECT_EQ(edit->GetAlignment(), 3);
        EXPECT_FLOAT_EQ(edit->GetSize(), 11.0f);
    }
    // The picture is taken last, so a case that stops at an assertion leaves none. The label goes
    // into the name unchanged, including the space of "Button strip".
    SaveScreenshot(shell.GetRootView()->GetPicture(), std::string("harnix-builder-") + c.label);
}

INSTANTIATE_TEST_SUITE_P(
    EveryBuilder, BuilderGeometry, testing::ValuesIn(kCases), [](const testing::TestParamInfo<BuilderCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "Button
        // strip" becomes "Buttonstrip". Labels must remain distinct once their spaces are gone, as
        // duplicate names are refused.
        std::string name = info.param.label;
        std::erase(name, ' ');
        return name;
    });

// Calls the builder functions without opening an editor: the shell serves as owner and listener,
// m_root receives the controls and m_table files them by id. GoogleTest makes a new fixture for
// each test, so children and table entries do not carry over.
class BuilderRules : public testing::Test {
protected:
    void SetUp() override
    {
        // The toolkit is started before the shell's Setup and before the first view is created.
        // The shell object itself already exists, as members are constructed before SetUp runs.
        StartToolkit();
        m_shell.Setup();
        GView::TInfo info;
        CREATE_INFO(info, 0, 0, 0, 400, 300, true, false, true, true, false, false);
        m_root.reset(GBaseView::Create(info));
    }
    // Members are destroyed in reverse order, so the root view goes before the shell that the
    // built controls report to.
    TestEditorShell m_shell { Single({ .builder = B::VSlider, .controller = 1, .id = 8, .length = 100 }) };
    std::unique_ptr<GBaseView> m_root;
    // Indexed by control id and all null at the start. Ids passed together with this table must
    // stay below 40; the highest one here is 32.
    GControl* m_table[40] = {};
};

// Counts the children of the root after each step. The totals add up over the calls, so a builder
// inserted in between shifts all the later numbers.
TEST_F(BuilderRules, ValueFieldsAreBuiltByTheRulesOfEachBuilder)
{
    // A vertical fader builds its field only for an id above 0; a mirror fader for any id but 0.
    GCreateVSlider(&m_shell, &m_shell, 1, m_root.get(), m_table, 0, 0, 1, 8, 0, 100);
    // Neither id 0 in the call before nor -3 here gives a field, so the two faders are the two
    // children.
    GCreateVSlider(&m_shell, &m_shell, 1, m_root.get(), m_table, 0, 0, 1, 9, -3, 100);
    EXPECT_EQ(m_root->GetChildren().size(), 2u);
    // The same -3 does build a field for the mirror fader: one slider and one field take the count
    // from 2 to 4.
    GCreateMSlider(&m_shell, &m_shell, 8, 8, m_root.get(), m_table, 0, 0, 1, 10, -3);
    EXPECT_EQ(m_root->GetChildren().size(), 4u);
    // Two-thumb and two-field faders always build both fields, even for ids 0.
    GCreateDSlider(&m_shell, &m_shell, 6, 7, m_root.get(), m_table, 0, 0, 1, 11, 0, 0);
    // One slider with two thumbs plus two fields: 4 + 3 = 7. The H2 fader adds three more in the
    // same way.
    EXPECT_EQ(m_root->GetChildren().size(), 7u);
    GCreateH2Slider(&m_shell, &m_shell, 1, m_root.get(), m_table, 0, 0, 1, 12, 0, 0, 0);
    EXPECT_EQ(m_root->GetChildren().size(), 10u);
}

// The table argument decides whether a button takes part in the editor. With null it is still
// created and returned, but gets no listener and its controller user value stays 0.
TEST_F(BuilderRules, AButtonWithoutATableIsNeitherHeardNorBound)
{
    GControl* free
        = GCreateButton(&m_shell, &m_shell, 9, m_root.get(), nullptr, 0, 0, 2, 20, "fx_button_01", GButton::kToggle);
    EXPECT_FALSE(free->HasListener(&m_shell));
    EXPECT_EQ(free->GetControlUser(), 0);
    // For a button, the argument before the id is its starting value, here 2, where the faders
    // take a colour number.
    EXPECT_EQ(static_cast<GImageButton*>(free)->GetValue(), 2);
    GControl* bound
        = GCreateButton(&m_shell, &m_shell, 9, m_root.get(), m_table, 0, 0, 0, 21, "fx_button_01", GButton::kToggle);
    EXPECT_TRUE(bound->HasListener(&m_shell));
    EXPECT_EQ(bound->GetControlUser(), 9);
    // The entry's index is the id itself, without an offset.
    EXPECT_EQ(m_table[21], bound);
    // A picture name that cannot be found raises an exception; the builder does not return a
    // button without an image.
    EXPECT_THROW(
        GCreateButton(&m_shell, &m_shell, 9, m_root.get(), m_table, 0, 0, 0, 22, "fx_button_99", GButton::kToggle),
        std::exception);
}

// Fills menus from a linear and from a menu controller. Items are numbered by fader position, so
// separators have to keep their place in the count.
TEST_F(BuilderRules, PopupItemsShowValueAndUnitAndHyphensBecomeSeparators)
{
    using Kind = ControllerRow::Kind;
    // Controllers are numbered from 1 and the preset is indexed by that number: 1.0 belongs to
    // Gain and 3.0 to Shape, while the leading 0.0 belongs to neither.
    const EffectDescription description { .info = { "Menus", "Menus", 901, 10, 32 },
        .controllers = {
            { .kind = Kind::Linear, .name = "Gain", .unit = "dB", .minimum = 0.0f, .maximum = 2.0f, .steps = 2, .format = "%.0f" },
            { .kind = Kind::Menu, .name = "Shape", .entries = { { "Sine" }, { "-" }, { "--more" }, { "Saw", "Sw" } } },
        },
        .preset = { 0.0f, 1.0f, 3.0f } };
    TestEditorShell shell(TestEditorShell::Editor(), description);
    shell.Setup();
    GPopUpMenu* gain = GCreatePopupMenu(&shell, &shell, 1, m_root.get(), m_table, 0, 0, 60, 12, 0, 0, 60, 12,
        GRGB { 255, 255, 255, 255 }, 10.0f, 0, 0, 30, nullptr, -1);
    // Two steps from 0 to 2 give three positions, 0, 1 and 2, and so three items. The format
    // "%.0f" drops the decimals before the unit is added.
    ASSERT_EQ(gain->GetItemCount(), 3);
    EXPECT_EQ(gain->GetItem(0)->GetText(), "0 dB");
    EXPECT_EQ(gain->GetItem(2)->GetText(), "2 dB");
    EXPECT_EQ(gain->GetControlPos(), 1);
    GPopUpMenu* shape = GCreatePopupMenu(&shell, &shell, 2, m_root.get(), m_table, 0, 20, 60, 12, 0, 0, 60, 12,
        GRGB { 255, 255, 255, 255 }, 10.0f, 0, 0, 31, nullptr, -1);
    ASSERT_EQ(shape->GetItemCount(), 4);
    // An entry that is a single hyphen turns into a separator. It still counts as item 1, so "Saw"
    // remains item 3 and matches position 3.
    EXPECT_TRUE(shape->GetItem(1)->IsSeparator());
    EXPECT_EQ(shape->GetItem(1)->GetNumber(), 1);
    // "--more" begins with a hyphen too, but it makes an ordinary item whose text is a hyphen.
    EXPECT_EQ(shape->GetItem(2)->GetText(), "-");
    // The second string of an entry is its short text; the full "Saw" is what the current item
    // shows for the preset's 3.
    EXPECT_EQ(shape->GetItem(3)->GetShortText(), "Sw");
    EXPECT_EQ(shape->GetCurrentItem()->GetText(), "Saw");
    // A popup bound to controller 0 is not even heard.
    GPopUpMenu* none = GCreatePopupMenu(
        &shell, &shell, 0, m_root.get(), m_table, 0, 40, 60, 12, 0, 0, 60, 12, GRGB {}, 10.0f, 0, 0, 32, nullptr, -1);
    EXPECT_FALSE(none->HasListener(&shell));
    // With no controller there is no range to list, so the menu is created empty.
    EXPECT_EQ(none->GetItemCount(), 0);
}

// Compares colour numbers across two kinds of fader: 0 leaves both the text fader and the plain
// one without a tint, and 3 tints the plain one.
TEST_F(BuilderRules, TextFadersTakeTheirColourEvenForNumberZero)
{
    auto* text
        = static_cast<GFXSliderLinearText*>(GCreateTRSlider(&m_shell, &m_shell, 1, m_root.get(), m_table, 0, 0, 0, 8));
    EXPECT_FALSE(text->HasTint());
    EXPECT_FLOAT_EQ(text->GetTextPoint().x, 5.0f);
    EXPECT_FLOAT_EQ(text->GetTextPoint().y, -4.0f);
    auto* plain
        = static_cast<GSliderLinear*>(GCreateVSlider(&m_shell, &m_shell, 1, m_root.get(), m_table, 0, 0, 0, 9, 0, 100));
    EXPECT_FALSE(plain->HasTint());
    auto* tinted = static_cast<GSliderLinear*>(
        GCreateVSlider(&m_shell, &m_shell, 1, m_root.get(), m_table, 0, 0, 3, 10, 0, 100));
    EXPECT_TRUE(tinted->HasTint());
}

} // namespace
