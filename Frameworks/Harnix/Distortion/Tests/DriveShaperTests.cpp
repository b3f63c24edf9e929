// The shells of "Distortion" and "Overdrive": the graph that follows the Drive
// fader and the Tone knob (their kernel's tests are DriveShaperKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "TestSupport/TestNoise.h"

#include "Harnix/Distortion/CDistortion.h"
#include "Harnix/Distortion/COverdrive.h"
#include "Harnix/Distortion/Shells/CDistortionShell.h"
#include "Harnix/Distortion/Shells/COverdriveShell.h"
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace dynamicstest;

// Runs two shells through the same steps, since they share a graph type but differ in a few
// expected values. Each pass refuses unequal channel counts, opens the editor, moves Drive and
// Tone, and sends an idle event before it reads the graph's plane. Tone is then moved to its other
// end and a second idle event brings the plane up to date.
TEST(DriveShaperShells, RefuseMixedChannelsAndDrawTheirGraphFromDriveAndTone)
{
    strennic_test::StartToolkit();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CFXGraphPlugIn>()> create;
        long toneControl;
        float depthPerDrive;
        float sheenAtTop;
    };
    for (const Case& c : {
             Case { "Distortion", [] { return std::make_unique<CDistortionShell>(); }, 12, 0.72f, 0.60f },
             Case { "Overdrive", [] { return std::make_unique<COverdriveShell>(); }, 13, 0.70f, 0.60f },
         }) {
        // Names the effect in each failure message, as both passes fail on the same lines. A
        // failing ASSERT leaves the whole test, so the second effect is then not run.
        SCOPED_TRACE(c.name);
        EffectRunner runner(c.create(), 2);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& effect = runner.Effect();
        EXPECT_FALSE(effect.SupportsIOConfig(1, 2));
        EXPECT_FALSE(effect.SupportsIOConfig(2, 1));
        EXPECT_EQ(effect.GetProcessDelay(), 0);
        // A cast to a reference throws if the type does not fit, so no null check is needed.
        auto& editor = dynamic_cast<CFXGraphPlugIn&>(effect);
        GOffscreenWindow window;
        ASSERT_EQ(editor.OpenEditor(&window, 0), 1);
        auto* graph = c.name == std::string("Distortion") ? static_cast<CDistortionShell&>(editor).GetGraph()
                                                          : static_cast<COverdriveShell&>(editor).GetGraph();
        ASSERT_NE(graph, nullptr);
        // Counted after opening, so that renders caused by opening the editor do not satisfy the
        // check below.
        const long renders = graph->GetFactory().GetRenderCount();

        // Drive at the top, Tone at the bottom.
        editor.CtrlSetFaderPosition(1, editor.CtrlGetRange(1), 1);
        editor.CtrlSetFaderPosition(2, 0, 1);
        GEventRecord idle = strennic_test::Idle();
        editor.Event(&idle);
        const GImgPlane* plane = graph->GetFactory().GetPlane();
        ASSERT_NE(plane, nullptr);
        EXPECT_FLOAT_EQ(plane->Val(52), c.depthPerDrive);
        EXPECT_FLOAT_EQ(plane->Val(2), 0.28f);
        EXPECT_FLOAT_EQ(plane->Val(50), 1.0f);
        EXPECT_FLOAT_EQ(plane->Val(9), -55.0f);
        EXPECT_GT(graph->GetFactory().GetRenderCount(), renders);

        // Tone at the top.
        editor.CtrlSetFaderPosition(2, editor.CtrlGetRange(2), 1);
        editor.Event(&idle);
        // The plane pointer from the first idle event is read again, so this relies on the factory
        // updating the same plane in place.
        EXPECT_FLOAT_EQ(plane->Val(46), c.sheenAtTop);
        // From bottom to top, the Tone knob moves this value from -55 to 245, a span of 300.
        EXPECT_FLOAT_EQ(plane->Val(9), 245.0f);
        strennic_test::SaveScreenshot(editor.GetRootView()->GetPicture(), std::string("drive-shaper-") + c.name);
        editor.CloseEditor();
    }
}
