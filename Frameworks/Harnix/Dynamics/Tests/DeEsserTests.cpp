// The de-esser's shell: the editor's graphs and activity light (its kernel's
// tests are DeEsserKernelTests').
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Strennic/Tests/StrennicTestSupport.h"

#include "Harnix/Dynamics/Shells/CDeEsserShell.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace dynamicstest;

TEST(DeEsserShell, EditorDrawsBothResponsesAndLightsWhileCutting)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CDeEsserShell>(), 1);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = static_cast<CDeEsserShell&>(runner.Effect());
    shell.CtrlSetValue(CDeEsserShell::kSupression, -15.0f);
    shell.CtrlSetValue(CDeEsserShell::kDetectorFrequency, 4000.0f);
    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    GView* view = nullptr;
    ASSERT_TRUE(shell.GetRootView()->FindChild(CDeEsserShell::kDetectorGraph, &view));
    const std::vector<long> band = static_cast<GFXGraphLine*>(view)->GetPoints();
    ASSERT_TRUE(shell.GetRootView()->FindChild(CDeEsserShell::kCutGraph, &view));
    const std::vector<long> cut = static_cast<GFXGraphLine*>(view)->GetPoints();
    // 148 points from 200 Hz to 20 kHz: point i is at 200 × 100^(i / 148) Hz.
    ASSERT_EQ(band.size(), 148u);
    ASSERT_EQ(cut.size(), 148u);
    auto pointOf
        = [](float frequency) { return static_cast<std::size_t>(std::lround(74.0 * std::log10(frequency / 200.0))); };
    // Drawn downwards: the detector's peak is its smallest value, the cut's deepest point its largest.
    EXPECT_EQ(band[pointOf(4000.0f)], *std::min_element(band.begin(), band.end()));
    EXPECT_NEAR(static_cast<double>(band[pointOf(4000.0f)]), 10 - 80, 1.0) << "0 dB at the detector's centre";
    EXPECT_EQ(cut[pointOf(6000.0f)], *std::max_element(cut.begin(), cut.end()));
    EXPECT_NEAR(static_cast<double>(cut[pointOf(6000.0f)]), -3.0 * -15.0, 1.0) << "the cut's depth";
    EXPECT_NEAR(static_cast<double>(cut.front()), 0.0, 1.0) << "far below it, no cut";

    // The light is on while the cut works.
    GControl* light = shell.GetControl(CDeEsserShell::kActivityLight);
    ASSERT_NE(light, nullptr);
    runner.RunSignal(Sine(8192, 4000.0f, 0.5f), 512);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    EXPECT_EQ(light->GetControlPos(), 1);
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "deesser-cutting");
    runner.RunSignal(Sine(44100, 200.0f, 0.5f), 512);
    shell.Event(&idle);
    EXPECT_EQ(light->GetControlPos(), 0);
    shell.CloseEditor();
}
