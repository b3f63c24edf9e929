// The Ensemble's editor in a real window on an X server of its own (Xvfb): a
// real pointer drag (xdotool) on the first LFO's rate knob moves its controller
// and reshapes the shaded plane.
#include "Harnix/Tests/RealEditorWindow.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Modulation/Shells/CEnsembleShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Host/GEditorWidget.h"
#include "Strennic/Views/GBaseView.h"

#include <QWindow>

#include <gtest/gtest.h>

using EnsembleWindow = RealWindowTest;

// Shows the Ensemble's editor in a window, drags a knob with the pointer and follows the change
// from knob to controller to plane. Events and redraws arrive asynchronously, so the test polls
// with WaitFor instead of sending idle events itself. The render count and fader position are
// recorded before the drag, because the later checks are relative to them.
TEST_F(EnsembleWindow, ARealDragOnTheRateKnobMovesItAndRedrawsThePlane)
{
    {
        // Declared before the window, so that the shell is destroyed after it, even when a failed
        // assertion leaves the scope early.
        CEnsembleShell shell;
        ASSERT_EQ(SetUpStereo(shell), 0);
        RealEditorWindow window(shell, "Ensemble");
        ASSERT_TRUE(window.Show());
        GEditorWidget& widget = window.Widget();
        EXPECT_EQ(widget.size(), QSize(475, 338));
        GFXTrevant* plane = shell.GetPlaneView();
        ASSERT_NE(plane, nullptr);
        ASSERT_TRUE(strennic_test::WaitFor([&] { return plane->GetFactory().GetRenderCount() > 0; }));
        const long renders = plane->GetFactory().GetRenderCount();

        CCTRLController* rate = shell.GetController(CEnsembleShell::kRate1);
        const long before = rate->GetFaderPosition();
        GControl* knob = shell.GetControl(23);
        ASSERT_NE(knob, nullptr);
        window.DragVertically(RealEditorWindow::Centre(*knob), -32);
        // Waits for the knob to stop being busy as well as for the move, since the comparison of
        // knob and controller below needs a position that has come to rest.
        EXPECT_TRUE(strennic_test::WaitFor([&] { return rate->GetFaderPosition() > before + 10 && !knob->IsBusy(); }))
            << "position " << rate->GetFaderPosition() << " from " << before;
        EXPECT_EQ(knob->GetControlPos(), rate->GetFaderPosition());
        EXPECT_TRUE(strennic_test::WaitFor([&] { return plane->GetFactory().GetRenderCount() > renders; }));
        window.SaveScreenshot("ensemble-window-xvfb");
        window.Close();
    }
}
