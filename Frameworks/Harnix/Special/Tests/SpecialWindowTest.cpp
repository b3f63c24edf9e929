// The stereo spread, exciter, sub-bass, noise reducer and spectral gate
// editors, each in a real window on an X server of its own (Xvfb): a real
// pointer drag (xdotool) on a knob moves its controller, the knob follows, and
// the window shows the change.
#include "RealEditorWindow.h"
#include "StrennicTestSupport.h"

#include "Harnix/CFXGraphPlugIn.h"
#include "Harnix/Special/CDenoiseShell.h"
#include "Harnix/Special/CExciterShell.h"
#include "Harnix/Special/CGrumbelShell.h"
#include "Harnix/Special/CSpectralGateShell.h"
#include "Harnix/Special/CStereoSpreadShell.h"
#include "Strennic/GBaseView.h"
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
    unsigned long knob; // a knob's slot
    int controller; // the controller it is bound to
};

template <class Shell> std::unique_ptr<CFXGraphPlugIn> Make() { return std::make_unique<Shell>(); }

} // namespace

using SpecialEditorWindows = RealWindowTest;

TEST_F(SpecialEditorWindows, ARealDragOnAKnobMovesItsControllerAndTheWindowShowsIt)
{
    const EditorCase cases[] = {
        { "StereoSpread", &Make<CStereoSpreadShell>, { 500, 216 }, 10, CStereoSpreadShell::kOrder },
        { "Exciter", &Make<CExciterShell>, { 246, 194 }, 9, CExciterShell::kHarmonics },
        { "Grumbel", &Make<CGrumbelShell>, { 327, 405 }, 10, CGrumbelShell::kBandwidthHigh },
        { "Hushwell", &Make<CDenoiseShell>, { 328, 270 }, 13, CDenoiseShell::kSlope },
        { "SpectralGate", &Make<CSpectralGateShell>, { 689, 220 }, 23, CSpectralGateShell::kCenterFrequency },
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFXGraphPlugIn> shell = c.create();
        shell->SetIO(2, 2);
        ASSERT_EQ(shell->Setup(), 0);
        ExpectRealDragMovesController(*shell, c.name, c.size, c.knob, c.controller);
    }
}
