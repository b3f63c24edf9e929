// The stereo spread, exciter, sub-bass, noise reducer and spectral gate
// editors, each in a real window on an X server of its own (Xvfb): a real
// pointer drag (xdotool) on a knob moves its controller, the knob follows, and
// the window shows the change.
#include "Harnix/Tests/RealEditorWindow.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/PlugIn/CFXGraphPlugIn.h"
#include "Harnix/Special/Shells/CDenoiseShell.h"
#include "Harnix/Special/Shells/CExciterShell.h"
#include "Harnix/Special/Shells/CGrumbelShell.h"
#include "Harnix/Special/Shells/CSpectralGateShell.h"
#include "Harnix/Special/Shells/CStereoSpreadShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Views/GBaseView.h"

#include <gtest/gtest.h>

using SpecialEditorWindows = RealWindowTest;

TEST_F(SpecialEditorWindows, ARealDragOnAKnobMovesItsControllerAndTheWindowShowsIt)
{
    ExpectRealDragsMoveControllers({
        { "StereoSpread", &MakeShell<CStereoSpreadShell>, { 500, 216 }, 10, CStereoSpreadShell::kOrder },
        { "Exciter", &MakeShell<CExciterShell>, { 246, 194 }, 9, CExciterShell::kHarmonics },
        { "Grumbel", &MakeShell<CGrumbelShell>, { 327, 405 }, 10, CGrumbelShell::kBandwidthHigh },
        { "Hushwell", &MakeShell<CDenoiseShell>, { 328, 270 }, 13, CDenoiseShell::kSlope },
        { "SpectralGate", &MakeShell<CSpectralGateShell>, { 689, 220 }, 23, CSpectralGateShell::kCenterFrequency },
    });
}
