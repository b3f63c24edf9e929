/*
 * Checks the state that the plug-in base class keeps: names, flag word, controller list, dirty
 * marks and features. RecordingShell stands in for a real plug-in, and its Setup creates the
 * controllers, so tests that use them call it first. Automation travels from the plug-in to the
 * host set with SetHost, where AutomationHost stores the calls for comparison.
 */
#include "Harnix/Controllers/CCTRLLinear.h"
#include "Harnix/PlugIn/CHost.h"
#include "Harnix/Tests/RecordingShell.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
struct AutomationHost : CHost {
    std::vector<std::pair<long, long>> calls;
    long AutomationEvent(long index, long code) override
    {
        calls.emplace_back(index, code);
        return 0;
    }
    long GetTimeInfo(long, long, TimeInfo&) override { return 0; }
};
} // namespace

TEST(PlugInBase, StartsWithItsDefaultsAndCutsLongNames)
{
    RecordingShell plugIn;
    EXPECT_EQ(plugIn.GetSamplerate(), 44100.0f);
    EXPECT_EQ(plugIn.GetBPM(), 120.0f);
    EXPECT_EQ(plugIn.GetMaxProcessSize(), 4096);
    EXPECT_EQ(plugIn.GetChangeCount(), 1);
    EXPECT_EQ(plugIn.GetRememberedIndex(), -1);

    // The strings are temporaries that end with this statement, so the names read below have to
    // come from the plug-in's own copies. They are cut to 31 and 15 characters.
    plugIn.SetPluginInfo(
        std::string(40, 'L').c_str(), std::string(20, 'S').c_str(), 164, 10, 32, 2001, 101, "Distortion");
    EXPECT_EQ(std::string(plugIn.GetLongName()), std::string(31, 'L'));
    EXPECT_EQ(std::string(plugIn.GetShortName()), std::string(15, 'S'));
    EXPECT_STREQ(plugIn.GetName(0), plugIn.GetLongName());
    EXPECT_STREQ(plugIn.GetName(1), plugIn.GetShortName());
    EXPECT_EQ(plugIn.GetPluginID(), 164);
    EXPECT_EQ(plugIn.GetHelpID(), 2001);
}

TEST(PlugInBase, FlagGettersReadTheFlagWord)
{
    struct Case {
        long flags;
        long editor, optimized, eqFreq, eqGain, eqQ, sidechain, type, beta;
    };
    // Bit 32 stands for the editor, 128 for the sidechain and 0x20000 for optimized; 160 is 128 +
    // 32. The two bits of 0x600 form the beta level 3. Bit 256 alone gives type 11, but in 257 bit
    // 1 wins and the type is 1.
    const Case cases[] = {
        { 0x20020, 1, 1, 0, 0, 0, 0, 0, 0 },
        { 23, 0, 0, 1, 1, 1, 0, 1, 0 },
        { 160, 1, 0, 0, 0, 0, 1, 0, 0 },
        { 0x600, 0, 0, 0, 0, 0, 0, 0, 3 },
        { 256, 0, 0, 0, 0, 0, 0, 11, 0 },
        { 257, 0, 0, 0, 0, 0, 0, 1, 0 },
    };
    for (const Case& c : cases) {
        RecordingShell plugIn;
        plugIn.SetPluginInfo("n", "s", 1, 10, c.flags, 0, 0, "");
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(plugIn.GetPIhasEditor(), c.editor);
        EXPECT_EQ(plugIn.GetPIisOptimized(), c.optimized);
        EXPECT_EQ(plugIn.GetEQhasFreq(), c.eqFreq);
        EXPECT_EQ(plugIn.GetEQhasGain(), c.eqGain);
        EXPECT_EQ(plugIn.GetEQhasQ(), c.eqQ);
        EXPECT_EQ(plugIn.GetPIhasSidechain(), c.sidechain);
        EXPECT_EQ(plugIn.GetPITypeID(), c.type);
        EXPECT_EQ(plugIn.GetPIBetaLevel(), c.beta);
    }
}

TEST(PlugInBase, ControllersAreNumberedFromOne)
{
    RecordingShell plugIn;
    ASSERT_EQ(plugIn.Setup(), 0);
    // The count includes the unused place 0, so three real controllers make 4 and the valid
    // indices are 1 to 3.
    EXPECT_EQ(plugIn.GetNumControllers(), 4);
    EXPECT_EQ(plugIn.GetController(0), nullptr);
    EXPECT_EQ(plugIn.GetController(4), nullptr);
    EXPECT_EQ(plugIn.GetController(-1), nullptr);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(plugIn.GetController(i)->GetIndex(), i);
    EXPECT_EQ(plugIn.GetLastController(), plugIn.GetController(3));
}

TEST(PlugInBase, DirtyControllersAreReportedOnce)
{
    RecordingShell plugIn;
    // A new plug-in starts with its controllers marked dirty. Reading the marks clears them, so a
    // caller has to act on the result it gets.
    EXPECT_EQ(plugIn.GetDirtyCtrls(), CPROCPlugIn::kAllControllers);
    EXPECT_EQ(plugIn.GetDirtyCtrls(), 0);
}

TEST(PlugInBase, AutomationReachesOnlyAHostAndSkipsSilencedControllers)
{
    RecordingShell plugIn;
    ASSERT_EQ(plugIn.Setup(), 0);
    plugIn.AutomationCallback(1, 1); // no host: nothing happens

    AutomationHost host;
    plugIn.SetHost(&host);
    // The flag holds back code 1 for controller 2 but lets code 4 through, which is why { 2, 4 }
    // is expected and { 2, 1 } is not.
    plugIn.GetController(2)->SetFlags(CCTRLController::kFlagNoAutomation);
    plugIn.AutomationCallback(1, 1);
    plugIn.AutomationCallback(2, 1);
    plugIn.AutomationCallback(2, 4);
    // Moving a fader through the plug-in also reports to the host, here as code 1. The call made
    // before the host was set is not delivered later.
    plugIn.CtrlSetFaderPosition(3, 20, 1);
    const std::vector<std::pair<long, long>> expected { { 1, 1 }, { 2, 4 }, { 3, 1 } };
    EXPECT_EQ(host.calls, expected);
}

TEST(PlugInBase, FeatureWordIsSharedByAllPlugIns)
{
    RecordingShell a;
    RecordingShell b;
    // The word belongs to the class and outlives single objects, so the bit is cleared first in
    // case something set it earlier.
    CPROCPlugIn::ClrFeature(2);
    EXPECT_EQ(b.TestFeature(2), 0);
    a.SetFeature(2);
    EXPECT_EQ(b.TestFeature(2), 1);
    EXPECT_EQ(b.TestFeature(7), 0);
    // Setting feature 7 has no effect, and it still reads 0 afterwards.
    a.SetFeature(7);
    EXPECT_EQ(b.TestFeature(7), 0);
    b.ClrFeature(2);
    EXPECT_EQ(a.TestFeature(2), 0);
}
