// The Brosk EQ's editor in a real window on an X server of its own (Xvfb):
// a click with real pointer input (xdotool) on band 1's low-cut picture turns
// the band into a low cut, and the next idle tick redraws the curve.
#include "Harnix/Tests/RealEditorWindow.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/EQ/Shells/CBroskEQShell.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Host/GEditorWidget.h"
#include "Strennic/Views/GBaseView.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

using BroskEQWindow = RealWindowTest;

TEST_F(BroskEQWindow, AClickOnTheLowCutPictureCutsBandOneAndRedrawsTheCurve)
{
    {
        CBroskEQShell shell;
        shell.SetIO(2, 2);
        ASSERT_EQ(shell.Setup(), 0);
        RealEditorWindow window(shell, "Brosk EQ");
        ASSERT_TRUE(window.Show());
        GEditorWidget& widget = window.Widget();
        EXPECT_EQ(widget.size(), QSize(392, 351));

        GView* found = nullptr;
        ASSERT_TRUE(shell.GetRootView()->FindChild(43, &found));
        auto* graph = dynamic_cast<GFXGraphLine*>(found);
        ASSERT_NE(graph, nullptr);
        auto flat = [&] {
            const std::vector<long>& points = graph->GetPoints();
            return std::all_of(points.begin(), points.end(), [](long p) { return p == 0; });
        };
        EXPECT_TRUE(flat()) << "the factory preset draws the 0 dB line";

        // Band 1's low-cut picture is its left type button, at (2, 4) in the panel at (5, 4).
        window.Click(QPoint(5 + 2 + 10, 4 + 4 + 8));
        float mode = 0.0f;
        EXPECT_TRUE(strennic_test::WaitFor([&] {
            shell.CtrlGetValue(CBroskEQShell::kMode1, mode);
            return mode == 1.0f;
        })) << "1: Mode is "
            << mode;
        EXPECT_TRUE(strennic_test::WaitFor([&] { return !flat(); })) << "the low cut bends the curve down";
        EXPECT_GT(graph->GetPoints()[CBroskEQShell::kFirstColumn], 0) << "20 Hz lies below the 0 dB line";
        window.SaveScreenshot("BroskEQ-window-xvfb");
        window.Close();
    }
}
