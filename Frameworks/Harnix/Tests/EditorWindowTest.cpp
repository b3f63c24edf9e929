// The test effect's editor in a real window on an X server of its own (Xvfb),
// dragged with real pointer input (xdotool).
#include "Harnix/Tests/TestEditorShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Tests/RealEditorWindow.h"
#include "Strennic/Host/GEditorWidget.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <string>

using EditorWindow = RealWindowTest;

TEST_F(EditorWindow, AnXdotoolDragOnAKnobInARealWindowMovesItsController)
{
    {
        TestEditorShell shell;
        shell.Setup();
        RealEditorWindow window(shell, "Test Editor");
        ASSERT_TRUE(window.Show());
        GEditorWidget& widget = window.Widget();
        EXPECT_EQ(widget.size(), QSize(458, 219));

        CCTRLController* tone = shell.GetController(TestEditorShell::kTone);
        const long before = tone->GetFaderPosition();
        GControl* knob = shell.GetControl(TestEditorShell::kToneKnob);
        window.DragVertically(QPoint(knob->GetFrame().left + 35, knob->GetFrame().top + 35), -32);
        EXPECT_TRUE(strennic_test::WaitFor([&] { return tone->GetFaderPosition() > before + 10 && !knob->IsBusy(); }))
            << "position " << tone->GetFaderPosition() << " from " << before;
        EXPECT_EQ(knob->GetControlPos(), tone->GetFaderPosition());
        // Let the idle ticks catch the value field up, then keep a picture of the window.
        window.SaveScreenshot("harnix-editor-window-xvfb");
        window.Close();
    }
}
