/*
 * Builds an effect editor's view from a table of rows, and separately writes a mix slider's
 * complement into a text field, both through the plug-in's own control calls.
 */
#include "Harnix/Modulation/Shells/ModulationEditors.h"

#include "Harnix/Editors/EditorBuilders.h"
#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Views/GPicture.h"

#include <cstdio>

namespace modulationeditors {

GView* BuildChannelEditor(CFXGraphPlugIn& editor, const EditorDescription& description, bool stereo,
    int stereoController, const char* disabledPicture)
{
    GView* background = editor.CreateBackground(description.background, true, 0, 0);
    // Starts true for stereo, where no picture is wanted; in mono it limits several skipped rows
    // to one picture, at the first one's x and y.
    bool pictured = stereo;
    for (const EditorRow& row : description.rows) {
        if (stereo || row.controller != stereoController) {
            row.Build(editor, background);
        } else if (!pictured) {
            GCreatePicture(background, 0, row.x, row.y, disabledPicture, true, 0);
            pictured = true;
        }
    }
    return background;
}

void ShowFirstLfoShare(CFXGraphPlugIn& editor, unsigned long sliderId, unsigned long fieldId)
{
    GControl* slider = editor.GetControl(sliderId);
    GControl* field = editor.GetControl(fieldId);
    if (!slider || !field)
        return;
    const long position = slider->GetControlPos(0);
    char text[16];
    // At position 30 the field reads 70; 16 bytes hold any int with its sign and terminator.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(100 - position));
    field->SetControlValueText(text, 0);
    field->SetControlUnitText("%", 0);
    // The field takes the slider's own position, not the complement it displays.
    field->SetControlPos(position, 0, 0, 0, 0, true);
    field->Redraw(0, 0);
}

} // namespace modulationeditors
