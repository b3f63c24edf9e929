/*
 * Drives the mixer's transport through a rig and checks what its observers, stop notifiers and
 * time queries report. Seen and Stopped are the refcons: one gathers the sample times it is told,
 * the other counts stops and can unregister itself from inside a notification. Each callback has
 * one shared UPP, so a removal presents the same proc and refcon as the registration it undoes.
 * Time moves only when a test calls Cycle on the rig, which takes a started transport 512 frames
 * further.
 */
#include <gtest/gtest.h>

#include "Audio/AudioOutputUnit.h"
#include "Audio/AudioUnitCalls.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "Mixer/Units/BuiltInUnits.h"

using namespace mixercore;

namespace {

struct Seen {
    std::vector<Float64> times;
    static void Record(void* refcon, Float64 sampletime) { static_cast<Seen*>(refcon)->times.push_back(sampletime); }
};

// The transport pointer is read only when removeSelf is set, so a plain counter can leave it null.
struct Stopped {
    int calls = 0;
    KVTransport* transport = nullptr;
    bool removeSelf = false;
    static void Notify(void* refcon);
};

// The static makes the UPP once, on the first call, so adding and removing hand over the same
// value.
KVLocateObserverUPP RecordProc()
{
    static const KVLocateObserverUPP proc = NewKVLocateObserverUPP(Seen::Record);
    return proc;
}

KVTransportStoppedNotifierUPP StoppedProc()
{
    static const KVTransportStoppedNotifierUPP proc = NewKVTransportStoppedNotifierUPP(Stopped::Notify);
    return proc;
}

// Defined down here because it needs StoppedProc, which in turn needs the declaration in the
// struct.
void Stopped::Notify(void* refcon)
{
    auto* self = static_cast<Stopped*>(refcon);
    ++self->calls;
    // This removal runs while the transport is still working through its notifiers.
    if (self->removeSelf)
        self->transport->RemoveStopNotifier(StoppedProc(), self);
}

} // namespace

TEST(Transport, LocateFloorsAndTellsLocateObservers)
{
    MixerRig rig;
    KVTransport* transport = rig.mixer.GetTransport();
    Seen seen;
    transport->AddObserver(RecordProc(), &seen, KVTransport::kLocateObservers);
    // The same pair is added twice on purpose: duplicates are kept, and each one gets its own
    // call.
    transport->AddObserver(RecordProc(), &seen, KVTransport::kLocateObservers);
    transport->SetStartTime(100.7);
    EXPECT_EQ(transport->GetStartTime(), 100.0);
    EXPECT_EQ(transport->GetCurrentLocation(), 100.0);
    EXPECT_EQ(transport->GetCurrentTime(), 100.0);
    EXPECT_EQ(seen.times, (std::vector<Float64> { 100.0, 100.0 }));
    // One removal takes away one registration.
    EXPECT_TRUE(transport->RemoveObserver(RecordProc(), &seen, KVTransport::kLocateObservers));
    // One registration is left, so this locate adds one time to the two already seen.
    transport->SetStartTime(5.0);
    EXPECT_EQ(seen.times.size(), 3u);
    EXPECT_TRUE(transport->RemoveObserver(RecordProc(), &seen, KVTransport::kLocateObservers));
    EXPECT_FALSE(transport->RemoveObserver(RecordProc(), &seen, KVTransport::kLocateObservers));
    transport->SetEndTime(99.9);
    EXPECT_EQ(transport->GetEndTime(), 99.0);
}

TEST(Transport, FollowsEveryRenderedBuffer)
{
    MixerRig rig;
    KVTransport* transport = rig.mixer.GetTransport();
    Seen seen;
    transport->AddObserver(RecordProc(), &seen, KVTransport::kTransportObservers);
    transport->Start();
    EXPECT_TRUE(transport->IsPlaying());
    // Room reserved up front lets Record push its times without growing the vector during a cycle.
    seen.times.reserve(8);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.Cycle(), noErr);
    // Observers hear where a buffer ends, not where it starts: the first time is 512, not 0.
    EXPECT_EQ(seen.times, (std::vector<Float64> { 512.0, 1024.0, 1536.0 }));
    EXPECT_EQ(transport->GetCurrentLocation(), 1536.0);
    transport->Stop();
    EXPECT_FALSE(transport->IsPlaying());
    // A stopped graph renders nothing, so the location holds.
    rig.Cycle();
    EXPECT_EQ(transport->GetCurrentLocation(), 1536.0);
}

TEST(Transport, MapsHostTimesToTheBuffersThatPlayed)
{
    MixerRig rig;
    KVTransport* transport = rig.mixer.GetTransport();
    transport->Start();
    std::vector<UInt64> hostTimes;
    for (int i = 0; i < 40; ++i) {
        // Taken before the cycle runs, so entry i is the host time at which buffer i was rendered.
        hostTimes.push_back(rig.HostTime());
        ASSERT_EQ(rig.Cycle(), noErr);
    }
    Float64 start = -1, last = -1;
    // The third-newest complete cycle: cycle 37 of 0..39 (cycle 39 is still open).
    ASSERT_TRUE(transport->MapHostTime(hostTimes[37] + 10, start, last));
    // Cycle 37 covers frames 18944 to 19455; the last frame is inclusive, hence 511 and not 512.
    EXPECT_EQ(start, 37 * 512.0);
    EXPECT_EQ(last, 37 * 512.0 + 511);
    // Asking again within the same entry, both ends included.
    ASSERT_TRUE(transport->MapHostTime(hostTimes[38], start, last));
    EXPECT_EQ(start, 37 * 512.0);
    // By now cycle 2 is too old to be answered.
    EXPECT_FALSE(transport->MapHostTime(hostTimes[2], start, last));
    transport->Stop();
    EXPECT_FALSE(transport->MapHostTime(hostTimes[37] + 10, start, last));
    // After a restart, a host time before the first new cycle maps to nothing.
    transport->Start();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.Cycle(), noErr);
    EXPECT_FALSE(transport->MapHostTime(hostTimes[39], start, last));
}

TEST(Transport, StopNotifiersHearTheOutputStop)
{
    MixerRig rig;
    KVTransport* transport = rig.mixer.GetTransport();
    Stopped staying, leaving;
    leaving.transport = transport;
    leaving.removeSelf = true;
    transport->AddStopNotifier(StoppedProc(), &staying);
    transport->AddStopNotifier(StoppedProc(), &leaving);
    transport->Start();
    transport->Stop();
    EXPECT_EQ(staying.calls, 1);
    EXPECT_EQ(leaving.calls, 1);
    transport->Start();
    transport->Stop();
    EXPECT_EQ(staying.calls, 2);
    // It removed itself during the first stop, so the second one passes it by.
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_TRUE(transport->RemoveStopNotifier(StoppedProc(), &staying));
    EXPECT_FALSE(transport->RemoveStopNotifier(StoppedProc(), &staying));
    // The listener follows a new output unit.
    transport->AddStopNotifier(StoppedProc(), &staying);
    rig.mixer.SetOutputDevice(kAudioUnitSubType_NullOutput, kAudioDeviceUnknown);
    transport->Start();
    transport->Stop();
    EXPECT_EQ(staying.calls, 3);
}
