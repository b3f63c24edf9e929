// Mute and solo are set from the control side while the device thread renders
// and applies timed solo values of the same tracks.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "TestSupport/WaitUntil.h"

using namespace mixercore;

namespace {

// The render thread applies posted solo values of one track while the control thread sets the
// mute and solo of both tracks at once: the flags and the solo count stay whole.
TEST(MixerCoreConcurrency, MuteAndSoloSetWhileTimedSoloValuesApply)
{
    MixerRig rig;
    Source s[2] = { Constant(0.25f), Constant(0.5f) };
    KVTrack* t[2];
    for (int i = 0; i < 2; ++i)
        t[i] = rig.AddTrack(s[i], kKVTrackFeaturePanner);
    rig.mixer.GetTransport()->Start();
    std::atomic<bool> done { false };
    std::atomic<int> cycles { 0 };
    std::atomic<int> failures { 0 };
    std::thread device([&] {
        while (!done.load()) {
            if (rig.Cycle() != noErr)
                failures.fetch_add(1);
            cycles.fetch_add(1);
        }
    });
    for (int round = 0; round < 40; ++round) {
        const int cycled = cycles.load();
        // A past time applies at the next render, on the device thread.
        t[0]->GetSoloParameter()->PostValueAtTime(round % 2 ? 1.0f : 0.0f, 0.0);
        EXPECT_EQ(KVParameterSetCurrentValue(t[0]->GetMuteParameter(), round % 3 ? 1.0f : 0.0f), noErr);
        EXPECT_EQ(KVParameterSetCurrentValue(t[1]->GetSoloParameter(), round % 4 ? 1.0f : 0.0f), noErr);
        EXPECT_EQ(KVParameterSetCurrentValue(t[1]->GetMuteParameter(), round % 5 ? 1.0f : 0.0f), noErr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return cycles.load() > cycled + 1; }));
    }
    done.store(true);
    device.join();
    EXPECT_EQ(failures.load(), 0);
    // The last round left both tracks soloed, and only the second muted.
    EXPECT_TRUE(t[0]->IsSoloed());
    EXPECT_FALSE(t[0]->IsMuted());
    EXPECT_TRUE(t[1]->IsSoloed());
    EXPECT_TRUE(t[1]->IsMuted());
    EXPECT_EQ(rig.mixer.GetSoloTrackCount(), 2u);
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    const Float32 both = rig.Channel(0)[10];
    EXPECT_GT(both, 0.0f);
    EXPECT_EQ(KVParameterSetCurrentValue(t[0]->GetSoloParameter(), 0.0f), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(rig.Cycle(), noErr);
    EXPECT_NEAR(rig.Channel(0)[10], both * 2.0f / 3.0f, 1e-6f) << "only the soloed track plays";
}

} // namespace
