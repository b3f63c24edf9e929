// The gated reverb's and the compact reverb's editors, each in a real window on
// an X server of its own (Xvfb): a real pointer drag (xdotool) on a knob or a
// fader moves its controller, the control follows, and the window shows the
// change (for the gated reverb, its envelope drawn anew).
#include "RealEditorWindow.h"
#include "StrennicTestSupport.h"

#include "Harnix/CFXGraphPlugIn.h"
#include "Harnix/Reverb/CBrindelShell.h"
#include "Harnix/Reverb/CVarnetVerbShell.h"
#include "Strennic/GControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct EditorCase {
    std::string name;
    std::function<std::unique_ptr<CFXGraphPlugIn>()> create;
    QSize size;
    unsigned long control; // a knob's or fader's slot
    int controller; // the controller it is bound to
};

template <class Shell> std::unique_ptr<CFXGraphPlugIn> Make() { return std::make_unique<Shell>(); }

} // namespace

using GatedCompactReverbWindows = RealWindowTest;

TEST_F(GatedCompactReverbWindows, ARealDragMovesAControllerAndTheWindowShowsIt)
{
    const EditorCase cases[] = {
        { "Brindel", &Make<CBrindelShell>, { 679, 259 }, 9, CBrindelShell::kDecay },
        { "VarnetVerb", &Make<CVarnetVerbShell>, { 428, 231 }, 11, CVarnetVerbShell::kReflectivity },
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFXGraphPlugIn> shell = c.create();
        shell->SetIO(2, 2);
        ASSERT_EQ(shell->Setup(), 0);
        ExpectRealDragMovesController(*shell, c.name, c.size, c.control, c.controller);
    }
}
