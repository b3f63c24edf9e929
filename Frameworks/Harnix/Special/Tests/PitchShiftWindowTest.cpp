// The pitch shifter's editor in a real window on an X server of its own (Xvfb):
// real clicks (xdotool) on the precision buttons choose the timing precision.
#include "Harnix/Tests/RealEditorWindow.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Special/Shells/CPitchShiftShell.h"
#include "Strennic/Controls/GControl.h"

#include <gtest/gtest.h>

using PitchShiftWindow = RealWindowTest;

TEST_F(PitchShiftWindow, RealClicksOnThePrecisionButtonsChooseTheirEntries)
{
    CPitchShiftShell shell;
    ASSERT_EQ(SetUpStereo(shell), 0);
    RealEditorWindow window(shell, "Pitch Shifter II");
    ASSERT_TRUE(window.Show());
    EXPECT_EQ(window.Widget().size(), QSize(270, 191));

    CCTRLController* precision = shell.GetController(CPitchShiftShell::kPrecision);
    // Right ("Vocals", view 11), then left ("Drums", view 12); the preset starts on "Speech".
    for (const auto& [button, entry] : { std::pair { 11ul, 2.0f }, { 12ul, 0.0f } }) {
        GControl* control = shell.GetControl(button);
        ASSERT_NE(control, nullptr);
        window.Click(RealEditorWindow::Centre(*control));
        float value = -1.0f;
        EXPECT_TRUE(strennic_test::WaitFor([&, entry = entry] {
            precision->GetValue(value);
            return value == entry;
        })) << "button "
            << button << " left the precision at " << value;
    }
    strennic_test::SaveScreenshot(window.Widget().grab().toImage(), "PitchShifterII-window-xvfb");
}
