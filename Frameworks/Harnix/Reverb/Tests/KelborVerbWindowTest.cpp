// KelborVerb's editor in a real window on an X server of its own (Xvfb): a real
// pointer drag (xdotool) along the Room Shape slider moves its controller and
// renders the room picture of the new shape.
#include "Harnix/Tests/RealEditorWindow.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Reverb/Shells/CKelborVerbShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Views/GBaseView.h"

#include <gtest/gtest.h>

using KelborVerbWindow = RealWindowTest;

TEST_F(KelborVerbWindow, ARealDragAlongTheRoomShapeRendersTheNewRoom)
{
    {
        CKelborVerbShell shell;
        ASSERT_EQ(SetUpStereo(shell), 0);
        RealEditorWindow window(shell, "KelborVerb");
        ASSERT_TRUE(window.Show());
        GEditorWidget& widget = window.Widget();
        EXPECT_EQ(widget.size(), QSize(493, 367));
        GFXTrevant* room = shell.GetRoomGraph();
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->GetFactory().GetPlane()->Val(0), 5.0f);
        const long renders = room->GetFactory().GetRenderCount();

        // From the thumb at shape 5 past the right end of the track: shape 7.
        CCTRLController* shape = shell.GetController(CRoomReverbShell::kRoomShape);
        GControl* slider = shell.GetControl(CKelborVerbShell::kShapeSlider);
        ASSERT_NE(slider, nullptr);
        const QPoint from = widget.mapToGlobal(RealEditorWindow::Centre(*slider));
        auto at = [&](int dx) { return QStringList { QString::number(from.x() + dx), QString::number(from.y()) }; };
        QStringList words { "mousemove" };
        words << at(0) << "mousedown"
              << "1";
        for (int dx : { 20, 40, 80, 160 })
            words << "mousemove" << at(dx);
        words << "mouseup"
              << "1";
        RealEditorWindow::Xdotool(words);
        EXPECT_TRUE(strennic_test::WaitFor([&] { return shape->GetFaderPosition() == 4 && !slider->IsBusy(); }))
            << "position " << shape->GetFaderPosition();
        EXPECT_TRUE(strennic_test::WaitFor([&] { return room->GetFactory().GetPlane()->Val(0) == 7.0f; }));
        EXPECT_GT(room->GetFactory().GetRenderCount(), renders);
        window.SaveScreenshot("kelborverb-window-xvfb");
        window.Close();
    }
}
