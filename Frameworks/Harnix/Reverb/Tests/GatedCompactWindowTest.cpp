// The gated reverb's and the compact reverb's editors, each in a real window on
// an X server of its own (Xvfb): a real pointer drag (xdotool) on a knob or a
// fader moves its controller, the control follows, and the window shows the
// change (for the gated reverb, its envelope drawn anew).
#include "Harnix/Tests/RealEditorWindow.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Harnix/Reverb/Shells/CBrindelShell.h"
#include "Harnix/Reverb/Shells/CVarnetVerbShell.h"
#include "Strennic/Controls/GControl.h"

#include <gtest/gtest.h>

using GatedCompactReverbWindows = RealWindowTest;

TEST_F(GatedCompactReverbWindows, ARealDragMovesAControllerAndTheWindowShowsIt)
{
    ExpectRealDragsMoveControllers({
        { "Brindel", &MakeShell<CBrindelShell>, { 679, 259 }, 9, CBrindelShell::kDecay },
        { "VarnetVerb", &MakeShell<CVarnetVerbShell>, { 428, 231 }, 11, CVarnetVerbShell::kReflectivity },
    });
}
