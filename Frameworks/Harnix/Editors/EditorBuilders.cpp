/*
 * Builds the controls of an effect's editor with fixed sizes, images and track geometry. Most
 * builders create a control, store it in the control table under its id, shape and dress it, then
 * connect it to its controller through GConnect. Faders and knobs may bring a value field, which
 * is a second control with its own id bound to the same controller. Pictures stand apart: they are
 * neither stored nor connected. Since ids index the table directly, every control and value field
 * needs an id of its own.
 */
#include "Harnix/Editors/EditorBuilders.h"

#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/Editors/EditorViews.h"
#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GFXSliderLinear.h"
#include "Strennic/Controls/GFXSliderLinear2.h"
#include "Strennic/Controls/GFXSliderLinearText.h"
#include "Strennic/Controls/GFXSliderMirrorLinear.h"
#include "Strennic/Controls/GFXSliderRadial.h"
#include "Strennic/Controls/GImageButton.h"
#include "Strennic/Controls/GPopUpMenu.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Core/GSystemException.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Drawing/GTextPainter.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Views/GPicture.h"

#include <initializer_list>
#include <utility>

namespace {

using editorviews::Info;
using editorviews::Made;

using P = GGeoPoint<float>;

// Stores a control in the editor's table. An id beyond the editor's own table
// would write past its end, so it is refused.
void Store(CPROCFXPlugIn* effect, GControl** controls, long id, GControl* control)
{
    // Without a table the control is simply not recorded; the builder still returns it to its
    // caller.
    if (!controls)
        return;
    // The size is known only for the editor's own table, where 10 slots admit ids 0 to 9. With
    // another table the caller must make sure that the id fits.
    if (auto* editor = dynamic_cast<CFXGraphPlugIn*>(effect))
        if (controls == editor->GetControlTable()
            && (id < 0 || static_cast<unsigned long>(id) >= editor->GetSlotCount())) {
            // The exception keeps the builder from returning its pointer, so the control is
            // released here.
            delete control;
            throw GSystemException(id, "control id beyond the editor's control table");
        }
    controls[id] = control;
}

// The numbers are image slots inside the control, unrelated to the slots of the control table.
void Images(GControl* control, std::initializer_list<std::pair<long, const char*>> images)
{
    for (const auto& [slot, name] : images)
        control->SetImage(slot, name);
}

void Colour(GControl* control, int colour)
{
    // Colour 0 leaves the control with the colour it already has.
    if (colour != 0)
        control->SetColor(GetFxColorHue(colour), GetFxColorName(colour));
}

// A value field: 12 pixels high, fixed font, centred, in the colour's text colour.
GEdit* ValueEdit(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls, int x,
    int y, int width, int colour, int id)
{
    auto* edit = Made(new GEdit(parent, Info(id, x, y, width, 12)));
    Store(effect, controls, id, edit);
    edit->SetFont(GFont::sFixed);
    edit->SetTextColor(GetFxColor(colour));
    edit->SetAlignment(kTextCentred);
    edit->SetSize(11.0f);
    GConnect(effect, edit, listener, controller, 0);
    return edit;
}

GSliderLinear* Linear(CPROCFXPlugIn* effect, GControl** controls, GView* parent, int id, int x, int y, long w, long h,
    P start, P end, P hot)
{
    auto* slider = Made(new GFXSliderLinear(parent, Info(id, x, y, w, h)));
    Store(effect, controls, id, slider);
    slider->SetGeometrie(start, end, hot, 0);
    return slider;
}

// The points of a track count from the fader's own corner, whereas a Field's x and y are in the
// parent's coordinates, like the fader's position.
struct Track {
    P start;
    P end;
    P hot;
};

// Where a fader's value field goes; it has none unless its id is above 0.
struct Field {
    int id;
    int x;
    int y;
    int width;
};

// A fader with one standard thumb on a track image, tinted, and its value field.
GControl* Fader(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int colour, int id, int x, int y, long width, long height, const Track& track, const char* trackImage,
    const Field& field)
{
    GSliderLinear* slider
        = Linear(effect, controls, parent, id, x, y, width, height, track.start, track.end, track.hot);
    Images(slider, { { 0, "fx_thumb_01_00" }, { 2, trackImage } });
    GConnect(effect, slider, listener, controller, 0);
    Colour(slider, colour);
    // The field gets the same controller and listener as the slider, so a value can be dragged or
    // typed.
    if (field.id > 0)
        ValueEdit(effect, listener, controller, parent, controls, field.x, field.y, field.width, colour, field.id);
    return slider;
}

// A tall fader with its value on the thumb. The text point reaches under the thumb's
// cap, so the text keeps to the value plate beside it: from the cap's edge (12 pixels
// from the hot spot) to the plate's far end, 12 pixels high from the text point.
GControl* Text(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls, int x,
    int y, int colour, int id, long width, float trackX, const char* thumb, P hot, P textPoint, float plateLeft,
    float plateRight)
{
    auto* slider = Made(new GFXSliderLinearText(parent, Info(id, x, y, width, 158)));
    Store(effect, controls, id, slider);
    // All text faders share this vertical track: 130 pixels of travel, from y 143 at the bottom up
    // to 13, within a height of 158.
    slider->SetGeometrie({ trackX, 143.0f }, { trackX, 13.0f }, hot, 0);
    slider->SetTextPoint(textPoint);
    // The plate edges are turned into a left edge and a width: GCreateTRSlider's 13 and 41 give a
    // field 28 pixels wide, starting at the text point's y of -4.
    slider->SetTextField(QRectF(plateLeft, textPoint.y, plateRight - plateLeft, GFXSliderLinearText::kTextHeight));
    slider->SetTextColor(GetFxColor(colour));
    slider->SetTextFont(GFont::sFixed, 11.0f);
    slider->SetTextAlignment(kTextCentred);
    Images(slider, { { 0, thumb }, { 2, "fx_vert_03_00" } });
    GConnect(effect, slider, listener, controller, 0);
    // Text faders always take the colour, 0 included.
    slider->SetColor(GetFxColorHue(colour), GetFxColorName(colour));
    return slider;
}

GControl* Radial(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls, int x,
    int y, int colour, int id, long size, P centre, float radius, float start, float end, const char* knob)
{
    // Only a size of exactly 64 gives the small square frame; every other size gives 74 by 73.
    auto* knobView = Made(new GFXSliderRadial(parent, Info(id, x, y, size == 64 ? 64 : 74, size == 64 ? 64 : 73)));
    Store(effect, controls, id, knobView);
    knobView->SetGeometrie(centre, radius, start, end, 0, 0);
    Images(knobView, { { 0, "fx_thumb_01_00" }, { 2, knob } });
    knobView->SetHotSpot({ 11.5f, 11.5f }, 0);
    GConnect(effect, knobView, listener, controller, 0);
    Colour(knobView, colour);
    return knobView;
}

} // namespace

GControl* GCreateVSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int editId, int height)
{
    // The track keeps 12 pixels clear at both ends: a height of 100 runs from y 88 up to 12. The
    // 48 pixel field starts 12 pixels left of the 25 pixel fader, which centres it one pixel below
    // the frame.
    const float h = static_cast<float>(height);
    return Fader(effect, listener, controller, parent, controls, colour, id, x, y, 25, height,
        { { 12.0f, h - 12.0f }, { 12.0f, 12.0f }, { 11.5f, 11.5f } }, "fx_vert_01_00",
        { editId, x - 12, y + height + 1, 48 });
}

GControl* GCreateHSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int editId, int trackEnd)
{
    // The frame stays 144 wide whatever trackEnd is, so trackEnd has to lie inside it. The field
    // follows the track's end: 131 puts it at x + 90, ending 9 pixels past the track. Its 12
    // pixels of height from y - 13 leave one pixel above the fader.
    return Fader(effect, listener, controller, parent, controls, colour, id, x, y, 144, 25,
        { { 12.0f, 12.0f }, { static_cast<float>(trackEnd), 12.0f }, { 11.5f, 11.5f } }, "fx_horiz_01_00",
        { editId, x + trackEnd - 41, y - 13, 50 });
}

GControl* GCreateH3Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId, int trackEnd)
{
    // Works like GCreateHSlider with a frame 165 wide and another track image; here the field ends
    // 6 pixels past trackEnd, as -44 + 50 shows.
    return Fader(effect, listener, controller, parent, controls, colour, id, x, y, 165, 25,
        { { 12.0f, 12.0f }, { static_cast<float>(trackEnd), 12.0f }, { 12.0f, 12.0f } }, "fx_horiz_04_00",
        { editId, x + trackEnd - 44, y - 13, 50 });
}

GControl* GCreateH2Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int leftEditId, int rightEditId, int editOffsetY)
{
    GSliderLinear* slider
        = Linear(effect, controls, parent, id, x, y, 144, 25, { 12.0f, 12.0f }, { 131.0f, 12.0f }, { 11.5f, 11.5f });
    // Only the thumb is set, with no track image in slot 2 as the other linear faders have.
    Images(slider, { { 0, "fx_thumb_02_00" } });
    GConnect(effect, slider, listener, controller, 0);
    Colour(slider, colour);
    // The left field is the shell's to fill; only the right one shows the controller.
    ValueEdit(effect, listener, 0, parent, controls, x + 3, y + editOffsetY + 25, 42, colour, leftEditId);
    // Both fields are created without testing their ids, so the caller must pass two usable ones.
    // With an editOffsetY of 0 they sit directly under the 25 pixel frame, 3 pixels in from its
    // left and right edges.
    ValueEdit(effect, listener, controller, parent, controls, x + 99, y + editOffsetY + 25, 42, colour, rightEditId);
    return slider;
}

GControl* GCreateTRSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id)
{
    // The value plate lies to the right of the track: its far edge, 41 pixels from the hot spot on
    // a track at x 15, just reaches the frame's width of 56.
    return Text(effect, listener, controller, parent, controls, x, y, colour, id, 56, 15.0f, "fx_thumb_05_00",
        { 15.0f, 12.0f }, { 5.0f, -4.0f }, 13.0f, 41.0f);
}

GControl* GCreateTLSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id)
{
    // Negative plate edges put the text to the left of the track, which therefore stands at x 41
    // near the right side: the plate covers x 3 to 29 of the frame.
    return Text(effect, listener, controller, parent, controls, x, y, colour, id, 56, 41.0f, "fx_thumb_06_00",
        { 40.0f, 12.0f }, { -39.0f, -5.0f }, -38.0f, -12.0f);
}

GControl* GCreateTR1Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id)
{
    // The narrower variant of GCreateTRSlider: the plate ends at 15 + 37 = 52 in a frame 54 wide,
    // and its text field is 24 pixels wide.
    return Text(effect, listener, controller, parent, controls, x, y, colour, id, 54, 15.0f, "fx_thumb_07_00",
        { 15.0f, 12.0f }, { 5.0f, -4.0f }, 13.0f, 37.0f);
}

GControl* GCreateTL1Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id)
{
    return Text(effect, listener, controller, parent, controls, x, y, colour, id, 56, 39.0f, "fx_thumb_08_00",
        { 40.0f, 12.0f }, { -39.0f, -4.0f }, -38.0f, -12.0f);
}

GControl* GCreateRSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int editId, int editOffsetX, int editOffsetY)
{
    // The angles 250 to -70 span 320, which leaves a gap of 40 in the circle.
    GControl* knob = Radial(effect, listener, controller, parent, controls, x, y, colour, id, 74, { 35.0f, 35.0f },
        24.0f, 250.0f, -70.0f, "fx_rad_01_00");
    // The offsets shift the field from its usual place: with both at 0 it starts one pixel below
    // the 73 pixel frame, 10 pixels in from the left.
    if (editId > 0)
        ValueEdit(effect, listener, controller, parent, controls, x + editOffsetX + 10, y + editOffsetY + 74, 52,
            colour, editId);
    return knob;
}

GControl* GCreateR1Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId)
{
    GControl* knob = Radial(effect, listener, controller, parent, controls, x, y, colour, id, 74, { 35.0f, 35.0f },
        24.0f, 270.0f, 270.0f, "fx_rad_03_00");
    // The field's place is fixed here; this knob takes no offsets.
    if (editId > 0)
        ValueEdit(effect, listener, controller, parent, controls, x + 10, y + 74, 48, colour, editId);
    return knob;
}

GControl* GCreateR2Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId, int editOffsetX, int editOffsetY)
{
    GControl* knob = Radial(effect, listener, controller, parent, controls, x, y, colour, id, 64, { 31.0f, 31.0f },
        20.0f, 250.0f, -70.0f, "fx_rad_02_00");
    // Unlike in GCreateRSlider, the offsets count from the knob's own corner with nothing added.
    // Offsets of 8 and 64 would centre the 48 pixel field right below the 64 pixel knob.
    if (editId > 0)
        ValueEdit(effect, listener, controller, parent, controls, x + editOffsetX, y + editOffsetY, 48, colour, editId);
    return knob;
}

GControl* GCreateDSlider(CPROCFXPlugIn* effect, GListener* listener, int controllerA, int controllerB, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editIdA, int editIdB)
{
    auto* slider = Made(new GFXSliderLinear2(parent, Info(id, x, y, 144, 42)));
    Store(effect, controls, id, slider);
    // One control holds two tracks, told apart by key: key 0 runs at y 13 for controllerA and key
    // 1 at y 33 for controllerB. The keys must match those given to GConnect below.
    slider->SetGeometrie({ 12.0f, 13.0f }, { 132.0f, 13.0f }, { 11.5f, 12.0f }, 0);
    slider->SetGeometrie({ 12.0f, 33.0f }, { 132.0f, 33.0f }, { 11.5f, 15.0f }, 1);
    Images(
        slider, { { 0, "fx_thumb_03_00" }, { 1, "fx_thumb_04_00" }, { 2, "fx_horiz_01_00" }, { 5, "fx_horiz_02_00" } });
    GConnect(effect, slider, listener, controllerA, 0);
    // The listener is already registered on this slider by the call for key 0, which adds it even
    // if controllerA is 0. Passing it again would add it a second time.
    GConnect(effect, slider, nullptr, controllerB, 1);
    Colour(slider, colour);
    // Each controller has its own field, A's above the slider and B's below it. Both are created
    // whatever their ids are.
    ValueEdit(effect, listener, controllerA, parent, controls, x + 90, y - 13, 48, colour, editIdA);
    ValueEdit(effect, listener, controllerB, parent, controls, x + 90, y + 49, 48, colour, editIdB);
    return slider;
}

GControl* GCreateMSlider(CPROCFXPlugIn* effect, GListener* listener, int controllerA, int controllerB, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId)
{
    auto* slider = Made(new GFXSliderMirrorLinear(parent, Info(id, x, y, 144, 25)));
    Store(effect, controls, id, slider);
    slider->SetGeometrie({ 12.0f, 12.0f }, { 131.0f, 12.0f }, { 11.5f, 11.5f }, 0);
    // Both keys lie on the same track, so the two thumbs share one line instead of having a track
    // each as in GCreateDSlider.
    slider->SetGeometrie({ 12.0f, 12.0f }, { 131.0f, 12.0f }, { 11.5f, 11.5f }, 1);
    Images(slider, { { 0, "fx_thumb_09_00" }, { 1, "fx_thumb_10_00" }, { 2, "fx_horiz_03_00" } });
    GConnect(effect, slider, listener, controllerA, 0);
    GConnect(effect, slider, nullptr, controllerB, 1);
    Colour(slider, colour);
    // Only controllerA gets a value field. The test is for 0 alone, while the faders and knobs ask
    // for an id above 0.
    if (editId != 0)
        ValueEdit(effect, listener, controllerA, parent, controls, x + 90, y - 13, 48, colour, editId);
    return slider;
}

namespace {

GControl* Button(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls, int x,
    int y, int value, int id, GImage* image, GButton::TBehavior behavior)
{
    // The image must be checked first, because the button's size is read from it.
    if (!image)
        throw GSysMemoryException();
    // A multi-frame image holds several pictures, so the button takes the size of one frame; the
    // full image size would make it too large.
    const long w = image->IsMultiFrame() ? image->GetFrameWidth() : image->GetWidth();
    const long h = image->IsMultiFrame() ? image->GetFrameHeight() : image->GetHeight();
    auto* button = Made(new GImageButton(parent, Info(id, x, y, w, h), behavior));
    Store(effect, controls, id, button);
    button->SetImage(0, image);
    button->SetValue(value);
    // Without a table the button is a picture the shell drives itself.
    if (controls)
        GConnect(effect, button, listener, controller, 0);
    return button;
}

} // namespace

GControl* GCreateButton(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int value, int id, const char* image, GButton::TBehavior behavior)
{
    // A null result from GImage::Create needs no check here, since Button turns it into an
    // exception. The same holds for the overload below.
    return Button(effect, listener, controller, parent, controls, x, y, value, id, GImage::Create(image), behavior);
}

GControl* GCreateButton(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int value, int id, const QIV::GResFormat* image, GButton::TBehavior behavior)
{
    return Button(effect, listener, controller, parent, controls, x, y, value, id, GImage::Create(image), behavior);
}

GEdit* GCreateEdit(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int width, bool flag, int alignment)
{
    // A missing table is refused before anything is created, whereas Store on its own would let it
    // pass.
    if (!controls)
        throw GSystemException();
    GView::TInfo info;
    // This differs from ValueEdit in that the caller chooses the alignment and one of the view's
    // switches through flag.
    CREATE_INFO(info, id, x, y, width, 12, true, flag, true, true, false, false);
    auto* edit = Made(new GEdit(parent, info));
    Store(effect, controls, id, edit);
    edit->SetFont(GFont::sFixed);
    edit->SetTextColor(GetFxColor(colour));
    edit->SetAlignment(alignment);
    edit->SetSize(11.0f);
    GConnect(effect, edit, listener, controller, 0);
    return edit;
}

GPopUpMenu* GCreatePopupMenu(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int width, int height, int menuLeft, int menuTop, int menuWidth, int menuHeight,
    const GRGB& textColour, float fontSize, int menuOffsetX, int menuOffsetY, int id, const char* image,
    int imageNumber)
{
    if (!controls)
        throw GSystemException();
    // The menu's rectangle is passed as edges, not as a size: a menuLeft of 10 with a menuWidth of
    // 80 gives a right edge of 90.
    auto* popup = Made(new GPopUpMenu(parent, Info(id, x, y, width, height),
        { menuLeft, menuTop, menuLeft + menuWidth, menuTop + menuHeight }, { menuOffsetX, menuOffsetY }, true, false));
    Store(effect, controls, id, popup);
    popup->SetImageNumber(imageNumber);
    popup->SetTextColor(textColour);
    popup->SetTextFont(GFont::sFixed, fontSize);
    popup->SetAlignment(kTextInset);
    if (image)
        popup->SetImage(0, image, imageNumber);
    // The pointer's type matters here: as a GPopUpMenu it selects the GConnect overload that fills
    // in the menu entries, which the one for plain controls does not do.
    GConnect(effect, popup, listener, controller, 0);
    return popup;
}

namespace {
GPicture* Picture(GView* parent, int id, int x, int y, GImage* image, bool flag, int number)
{
    if (!image)
        throw GSysMemoryException();
    // The picture takes the image's full size and enters no control table, so the returned pointer
    // is the caller's direct way to reach it.
    return Made(
        new GPicture(parent, Info(id, x, y, image->GetWidth(), image->GetHeight(), false), image, flag, 0, number));
}
} // namespace

GPicture* GCreatePicture(GView* parent, int id, int x, int y, const char* image, bool flag, int number)
{
    return Picture(parent, id, x, y, GImage::Create(image), flag, number);
}

GPicture* GCreatePicture(GView* parent, int id, int x, int y, const QIV::GResFormat* image, bool flag, int number)
{
    return Picture(parent, id, x, y, GImage::Create(image), flag, number);
}

void GResizeClickRect(GControl** controls, int dx, int dy, int slot)
{
    // There is no upper check on slot, so the caller must keep it inside the table. An empty slot
    // is ignored.
    if (!controls || slot < 0 || !controls[slot])
        return;
    GControl* control = controls[slot];
    // The clickable area is worked out from the control's frame, and the sign of each offset picks
    // the side that grows. For a frame from x 100 to 144, a dx of 10 gives 100 to 154, while -10
    // gives 90 to 144; 0 changes nothing.
    GGeoRect<long> r = control->GetFrame();
    if (dx > 0)
        r.right += dx;
    else
        r.left += dx;
    if (dy > 0)
        r.bottom += dy;
    else
        r.top += dy;
    control->SetClickRect(r);
}

// C linkage keeps the exported name free of C++ mangling, so it can be looked up by its plain
// name.
extern "C" long GetFXlibVersion() { return 87; }
