#pragma once
// One control of an effect's editor, declared as data: which builder makes it,
// the controller it shows, where it stands, its colour and ids, and what else
// that builder takes. An editor is a list of these rows.
#include "Strennic/Controls/GButton.h"
#include "Strennic/Drawing/GRGB.h"

#include <vector>

class CFXGraphPlugIn;
class GControl;
class GView;

struct EditorRow {
    enum class Builder {
        VSlider, // length: height
        HSlider, // length: track end
        H3Slider, // length: track end
        H2Slider, // editId left, editIdB right, length: edit offset y
        TRSlider,
        TLSlider,
        TR1Slider,
        TL1Slider,
        RSlider, // dx, dy: edit offset
        R1Slider,
        R2Slider, // dx, dy: edit offset
        DSlider, // controllerB, editId A, editIdB B
        MSlider, // controllerB, editId
        Button, // colour: the button's value, image, behavior
        Edit, // length: width, flag, alignment
        PopupMenu, // popup
        RadioGroup, // members: button ids in order, position: the one selected first (-1: leave)
    };
    struct Popup {
        int width = 0;
        int height = 12;
        int menuLeft = 0;
        int menuTop = 0;
        int menuWidth = 0;
        int menuHeight = 12;
        GRGB textColour { 255, 225, 228, 232 };
        float fontSize = 10.0f;
        int offsetX = 0;
        int offsetY = 0;
        int imageNumber = -1;
    };

    Builder builder = Builder::VSlider;
    int controller = 0;
    int x = 0;
    int y = 0;
    int colour = 0;
    int id = 0;
    int editId = 0;
    int editIdB = 0;
    int length = 0;
    int dx = 0;
    int dy = 0;
    int controllerB = 0;
    const char* image = nullptr;
    GButton::TBehavior behavior = GButton::kToggle;
    bool flag = true;
    int alignment = 3;
    Popup popup {};
    std::vector<int> members {};
    int position = -1;
    // Buttons the shell drives itself: built without listener and table.
    bool unbound = false;
    // 0: built on the background; n: on the editor's n-th panel.
    int panel = 0;

    // Builds the row on the parent with the editor as listener and its control table.
    GControl* Build(CFXGraphPlugIn& editor, GView* parent) const;
};

// A slider or knob with its value field; length: a horizontal track's end or a vertical one's height.
inline EditorRow SliderRow(
    EditorRow::Builder builder, int controller, int x, int y, int colour, int id, int editId, int length = 0)
{
    return { .builder = builder,
        .controller = controller,
        .x = x,
        .y = y,
        .colour = colour,
        .id = id,
        .editId = editId,
        .length = length };
}

// A rotary knob with its value field, the row most editors repeat.
inline EditorRow RotaryRow(int controller, int x, int y, int colour, int id, int editId)
{
    return SliderRow(EditorRow::Builder::RSlider, controller, x, y, colour, id, editId);
}
