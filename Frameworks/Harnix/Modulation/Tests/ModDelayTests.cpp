// The effects on the modulated delay kernel: the Chorus's and the Flanger's
// presets and fixed delays, the Modulation Delay's recomputing and LFO shares,
// and the modulation editors of mono instances.
#include "Harnix/Modulation/Tests/ModulationTestSupport.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Modulation/Shells/CChorusShell.h"
#include "Harnix/Modulation/Shells/CFlangerShell.h"
#include "Harnix/Modulation/Shells/CModulationDelayShell.h"
#include "Harnix/Modulation/Shells/CPhaserShell.h"
#include "Harnix/Modulation/Shells/CTremoloShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace {

using modtest::kRate;
using modtest::Peak;

// Checks three things about the shells on the modulated delay kernel: preset values and delays,
// when coefficients are recomputed, and what the editors show. EffectRunner owns the effect, sets
// it up for one or two channels and feeds it signals, while the tests change controllers on the
// same object through Effect(). Changes are observed only after a processed block or an idle
// event. Editor tests start the toolkit before they create the shell, and close the editor before
// the window goes out of scope.
TEST(ChorusAndFlanger, PresetsAndFixedDelays)
{
    struct Case {
        std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
        long baseDelay;
        int controllers;
    };
    // The two effects differ in their fixed base delay: 101 and 21 samples are what the kernel
    // gives for offsets of 10 and 2 (10 · offset + 1). The controller count checked below is one
    // higher than the number listed, since numbering includes an entry 0.
    for (const Case& c : { Case { [] { return std::make_unique<CChorusShell>(); }, 101, 3 },
             Case { [] { return std::make_unique<CFlangerShell>(); }, 21, 4 } }) {
        EffectRunner runner(c.create(), 2);
        ASSERT_EQ(runner.Setup(), 0);
        CPROCFXPlugIn& effect = runner.Effect();
        EXPECT_EQ(effect.GetNumControllers(), c.controllers + 1);
        float mix = 0, intensity = 0, speed = 0;
        effect.GetController(1)->GetValue(mix);
        effect.GetController(2)->GetValue(intensity);
        effect.GetController(3)->GetValue(speed);
        EXPECT_EQ(mix, 50.0f);
        EXPECT_EQ(intensity, 10.0f);
        EXPECT_EQ(speed, 0.5f);
        // Intensity 0, Mix 100: an impulse arrives after exactly the base delay.
        effect.CtrlSetValue(1, 100.0f);
        effect.CtrlSetValue(2, 0.0f);
        runner.ChangeRate(kRate);
        runner.Rewind();
        std::vector<float> response;
        // Runs the impulse twice and keeps the second response. The first pass lets the new mix
        // and intensity settle, so that the peak is measured with both at their targets.
        for (int settle = 0; settle < 2; ++settle) {
            runner.Rewind();
            response = runner.RunSignal(modtest::Impulse(4096), 512);
        }
        EXPECT_EQ(Peak(response), static_cast<std::size_t>(c.baseDelay));
        // With Intensity at 0 there is no depth to add, so the gate is five times the base delay
        // alone: 505 for the Chorus and 105 for the Flanger.
        EXPECT_EQ(effect.GetRegionGate(), 5 * c.baseDelay);
    }
}

} // namespace

namespace {

// Counts coefficient calls against a baseline to show that work is done only when something
// changed, then checks a field in the editor that is derived from the LFO mix.
TEST(ModulationDelay, RecomputesOnlyOnChangeAndShowsTheLfoShares)
{
    strennic_test::StartToolkit();
    EffectRunner runner(std::make_unique<CModulationDelayShell>(), 2);
    ASSERT_EQ(runner.Setup(), 0);
    auto& shell = dynamic_cast<CModulationDelayShell&>(runner.Effect());
    // The preset "Chorus": LFO 1 alone at 0.5 Hz, delay 1 … 101 samples, right LFO half a cycle behind.
    const CModDelay& kernel = *shell.GetKernel();
    // These values follow from one another: base delay 1 plus depth 100 gives the longest delay of
    // 101 samples, five times that is the gate of 505, and half a cycle is a phase offset of 1.
    EXPECT_EQ(kernel.BaseDelay(), 1);
    EXPECT_FLOAT_EQ(kernel.Depth(), 100.0f);
    EXPECT_FLOAT_EQ(kernel.PhaseOffset(), 1.0f);
    EXPECT_EQ(shell.GetRegionGate(), 505);
    // The host sees eleven controllers, Feedback the seventh.
    EXPECT_EQ(shell.GetNumQuarnelControls(), 12);
    EXPECT_STREQ(shell.GetController(CModulationDelayShell::kFeedback)->GetName(), "Feedback");

    // Notifications without a changed value must not add to the count. The new rate and the new
    // width must each add exactly one, and both are checked after a block of 64 frames has been
    // run.
    const long calls = shell.CoefficientCalls();
    shell.ControllerChange(nullptr);
    shell.ControllerChange(nullptr);
    EXPECT_EQ(shell.CoefficientCalls(), calls);
    runner.ChangeRate(48000.0f);
    runner.Run(64);
    EXPECT_EQ(shell.CoefficientCalls(), calls + 1);
    shell.CtrlSetValue(CModulationDelayShell::kWidth, 50.0f);
    runner.Run(64);
    EXPECT_EQ(shell.CoefficientCalls(), calls + 2);

    GOffscreenWindow window;
    ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
    shell.CtrlSetValue(CModulationDelayShell::kLfoMix, 30.0f);
    GEventRecord idle = strennic_test::Idle();
    shell.Event(&idle);
    // The field shows the share left to the first LFO, 100 − 30 = 70. It has no controller value
    // of its own to display, so it has to be refreshed when the mix changes.
    GControl* field = shell.GetControl(CModulationDelayShell::kFirstLfoShareField);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::string(field->GetControlValueText(0)), "70");
    strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), "modulation-delay-lfo-shares");
    shell.CloseEditor();
}

TEST(ModulationEditors, MonoInstancesShowThePictureInPlaceOfTheStereoPhase)
{
    // The stereo phase's controls are left out; the controller still exists.
    struct Case {
        // The ids in absent belong to controls that must be missing from a mono editor, and the
        // one in present to a control that must be there. stereoPhase is a controller index, not a
        // control id.
        const char* label;
        std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
        std::vector<unsigned long> absent;
        unsigned long present;
        int stereoPhase;
    };
    for (const Case& c : {
             Case { "modulation-delay", [] { return std::make_unique<CModulationDelayShell>(); }, { 23, 22 }, 24,
                 CModulationDelayShell::kStereoPhase },
             Case {
                 "phaser", [] { return std::make_unique<CPhaserShell>(); }, { 13, 11 }, 9, CPhaserShell::kStereoPhase },
             Case { "tremolo", [] { return std::make_unique<CTremoloShell>(); }, { 12, 17 }, 8,
                 CTremoloShell::kStereoPhase },
         }) {
        SCOPED_TRACE(c.label);
        strennic_test::StartToolkit();
        // The single channel has to be set up before the editor opens, because the layout under
        // test depends on it.
        EffectRunner runner(c.create(), 1);
        ASSERT_EQ(runner.Setup(), 0);
        auto& shell = dynamic_cast<CFXGraphPlugIn&>(runner.Effect());
        GOffscreenWindow window;
        ASSERT_EQ(shell.OpenEditor(&window, 0), 1);
        for (unsigned long id : c.absent)
            EXPECT_EQ(shell.GetControl(id), nullptr) << id;
        EXPECT_NE(shell.GetControl(c.present), nullptr);
        // The controller stays although its controls are gone, so the parameter can still be
        // reached by the same index in mono and stereo instances.
        EXPECT_NE(shell.GetController(c.stereoPhase), nullptr);
        GEventRecord idle = strennic_test::Idle();
        shell.Event(&idle);
        strennic_test::SaveScreenshot(shell.GetRootView()->GetPicture(), std::string(c.label) + "-mono");
        shell.CloseEditor();
    }
}

} // namespace
