/*
 * Declares the functions that put an editor's controls, pictures and click areas in place. The
 * control builders share one argument order: effect, listener, controller, parent view, control
 * table, then position. EditorRow::Build turns each declared row into such a call and passes the
 * same editor object as effect and as listener. The pictures take only a parent, an id, a position
 * and an image.
 */
#pragma once
// The builders with which an effect's editor places its controls: each fixes
// a control's size, track geometry and images, binds it to its controller and
// makes its value field, so an editor gives only positions, numbers and colours.
#include "Strennic/Controls/GButton.h"
#include "Strennic/Drawing/GRGB.h"

// Pointers and references are enough for these types here. GButton.h is included in full because
// the nested TBehavior cannot be declared ahead.
class CPROCFXPlugIn;
class GControl;
class GEdit;
class GListener;
class GPicture;
class GPopUpMenu;
class GView;
namespace QIV {
class GResFormat;
}

// The last argument is a height here but a track end for the horizontal sliders; EditorRow fills
// both from its one length field.
GControl* GCreateVSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int editId, int height);
GControl* GCreateHSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int editId, int trackEnd);
GControl* GCreateH3Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId, int trackEnd);
// Two value fields, left and right, share one vertical offset, which EditorRow takes from length.
GControl* GCreateH2Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int leftEditId, int rightEditId, int editOffsetY);
// This builder and the three after it take no value field id, so an editId set in such a row has
// no effect.
GControl* GCreateTRSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id);
GControl* GCreateTLSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id);
GControl* GCreateTR1Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id);
GControl* GCreateTL1Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id);
// The offsets come from the row's dx and dy; RotaryRow leaves both at 0.
GControl* GCreateRSlider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int editId, int editOffsetX, int editOffsetY);
GControl* GCreateR2Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId, int editOffsetX, int editOffsetY);
// Without offset arguments, unlike the two builders above, so dx and dy in a row are ignored.
GControl* GCreateR1Slider(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId);
// Both controllers are plain ints standing side by side, so swapping them compiles without notice.
GControl* GCreateDSlider(CPROCFXPlugIn* effect, GListener* listener, int controllerA, int controllerB, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editIdA, int editIdB);
GControl* GCreateMSlider(CPROCFXPlugIn* effect, GListener* listener, int controllerA, int controllerB, GView* parent,
    GControl** controls, int x, int y, int colour, int id, int editId);

// The value stands where the sliders take a colour. Unbound rows pass a null listener, controller
// 0 and a null table, so an implementation has to cope with those.
GControl* GCreateButton(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int value, int id, const char* image, GButton::TBehavior behavior);
// Differs from the overload above only in the image type, so a bare nullptr as image would be
// ambiguous.
GControl* GCreateButton(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int value, int id, const QIV::GResFormat* image, GButton::TBehavior behavior);
GEdit* GCreateEdit(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent, GControl** controls,
    int x, int y, int colour, int id, int width, bool flag, int alignment);
GPopUpMenu* GCreatePopupMenu(CPROCFXPlugIn* effect, GListener* listener, int controller, GView* parent,
    GControl** controls, int x, int y, int width, int height, int menuLeft, int menuTop, int menuWidth, int menuHeight,
    const GRGB& textColour, float fontSize, int menuOffsetX, int menuOffsetY, int id, const char* image,
    int imageNumber);
GPicture* GCreatePicture(GView* parent, int id, int x, int y, const char* image, bool flag, int number);
GPicture* GCreatePicture(GView* parent, int id, int x, int y, const QIV::GResFormat* image, bool flag, int number);

// Widens a control's click area: a positive dx moves its right edge out, a
// negative one its left edge; dy likewise for the bottom and the top.
void GResizeClickRect(GControl** controls, int dx, int dy, int slot);

// C linkage keeps the exported name unmangled, so it can be looked up by its plain name.
extern "C" long GetFXlibVersion();
