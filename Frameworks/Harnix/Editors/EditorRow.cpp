/*
 * Turns one declared row into a control by choosing the builder for its enum value and unpacking
 * the row's fields into that builder's arguments. Fields are shared, so what length, colour or
 * editIdB mean depends on the case. A radio group has no builder: it is put together here from
 * buttons already in the control table, so the rows of its buttons have to be built first.
 */
#include "Harnix/Editors/EditorRow.h"

#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/Editors/EditorBuilders.h"
#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GPopUpMenu.h"
#include "Strennic/Controls/GRadioGroup.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Core/GSystemException.h"

GControl* EditorRow::Build(CFXGraphPlugIn& editor, GView* parent) const
{
    // One object seen through two base types: the effect that owns the controllers and the
    // listener that the controls report to.
    CPROCFXPlugIn* fx = &editor;
    GListener* l = &editor;
    GControl** t = editor.GetControlTable();
    const int c = controller;
    switch (builder) {
    case Builder::VSlider:
        return GCreateVSlider(fx, l, c, parent, t, x, y, colour, id, editId, length);
    case Builder::HSlider:
        return GCreateHSlider(fx, l, c, parent, t, x, y, colour, id, editId, length);
    case Builder::H3Slider:
        return GCreateH3Slider(fx, l, c, parent, t, x, y, colour, id, editId, length);
    case Builder::H2Slider:
        return GCreateH2Slider(fx, l, c, parent, t, x, y, colour, id, editId, editIdB, length);
    case Builder::TRSlider:
        return GCreateTRSlider(fx, l, c, parent, t, x, y, colour, id);
    case Builder::TLSlider:
        return GCreateTLSlider(fx, l, c, parent, t, x, y, colour, id);
    case Builder::TR1Slider:
        return GCreateTR1Slider(fx, l, c, parent, t, x, y, colour, id);
    case Builder::TL1Slider:
        return GCreateTL1Slider(fx, l, c, parent, t, x, y, colour, id);
    case Builder::RSlider:
        return GCreateRSlider(fx, l, c, parent, t, x, y, colour, id, editId, dx, dy);
    case Builder::R1Slider:
        return GCreateR1Slider(fx, l, c, parent, t, x, y, colour, id, editId);
    case Builder::R2Slider:
        return GCreateR2Slider(fx, l, c, parent, t, x, y, colour, id, editId, dx, dy);
    case Builder::DSlider:
        return GCreateDSlider(fx, l, c, controllerB, parent, t, x, y, colour, id, editId, editIdB);
    case Builder::MSlider:
        return GCreateMSlider(fx, l, c, controllerB, parent, t, x, y, colour, id, editId);
    case Builder::Button:
        // The row's image is a const char*, so both calls pick the overload that takes a string.
        return unbound ? GCreateButton(fx, nullptr, 0, parent, nullptr, x, y, colour, id, image, behavior)
                       : GCreateButton(fx, l, c, parent, t, x, y, colour, id, image, behavior);
    case Builder::Edit:
        return GCreateEdit(fx, l, c, parent, t, x, y, colour, id, length, flag, alignment);
    case Builder::PopupMenu:
        return GCreatePopupMenu(fx, l, c, parent, t, x, y, popup.width, popup.height, popup.menuLeft, popup.menuTop,
            popup.menuWidth, popup.menuHeight, popup.textColour, popup.fontSize, popup.offsetX, popup.offsetY, id,
            image, popup.imageNumber);
    case Builder::RadioGroup: {
        // The id indexes the table directly below, so it is checked before a group is made. With
        // 20 slots, ids 1 to 19 pass, and 0 and 20 throw.
        if (id <= 0 || static_cast<unsigned long>(id) >= editor.GetSlotCount())
            throw GSystemException(id, "control id beyond the editor's control table");
        auto* group = new GRadioGroup(parent, id, id);
        if (!group)
            throw GSysMemoryException();
        t[id] = group;
        // A member whose slot holds something other than a button fails the cast and is passed
        // over without an error.
        for (int member : members)
            if (auto* button = dynamic_cast<GButton*>(editor.GetControl(static_cast<unsigned long>(member))))
                group->AddButton(button);
        GConnect(fx, group, l, c, 0);
        // Runs once the buttons are in and the group is connected. Position 0 is a real choice; a
        // negative one selects nothing here.
        if (position >= 0)
            group->SetControlPos(position);
        return group;
    }
    }
    // Reached when the value matches no case. Leaving out a default label lets the compiler warn
    // about a new enum value that is not handled.
    return nullptr;
}
