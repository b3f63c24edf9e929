#pragma once
// What the modulation effects' editors share: a mono instance shows a disabled
// picture where the stereo-phase controls would stand, and a two-LFO mix
// slider shows the first LFO's share in its left field.
#include "Harnix/Editors/EditorDescription.h"

class CFXGraphPlugIn;
class GView;

namespace modulationeditors {

// Builds the background and every row; without two channels the rows of the stereo
// controller are left out and the disabled picture takes the place of the first of them.
GView* BuildChannelEditor(CFXGraphPlugIn& editor, const EditorDescription& description, bool stereo,
    int stereoController, const char* disabledPicture = "fx_graph_disable_01");

// Shows 100 − p in the slider's left field, p being the slider's position (0 … 100).
void ShowFirstLfoShare(CFXGraphPlugIn& editor, unsigned long sliderId, unsigned long fieldId);

} // namespace modulationeditors
