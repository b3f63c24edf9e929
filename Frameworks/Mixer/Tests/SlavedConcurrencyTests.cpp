#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"

using namespace mixercore;

// The master renders its slave on one thread while another reshapes the slave: the slave plays
// silence while it is edited, never half an edit.
TEST(SlavedConcurrency, MasterRendersWhileTheSlaveIsEdited)
{
    MixerRig master;
    MixerRig slave(4);
    Source source = Constant(0.125f);
    slave.AddTrack(source, 0, 4);
    KVTrack* track = master.mixer.CreateTrack(0);
    slave.mixer.AttachOutputToTrack(track, 0, 2);
    track->SetEnabledImmediate(true);
    master.mixer.GetTransport()->Start();

    std::atomic<bool> done { false };
    std::atomic<int> failures { 0 };
    std::thread render([&] {
        while (!done.load()) {
            if (master.Cycle() != noErr)
                failures.fetch_add(1);
            const Float32 value = master.Channel(0)[100];
            if (value != 0.0f && value != 0.125f)
                failures.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        slave.mixer.SetMixFormat(0, 0.0, true);
        Source extra = Constant(0.0f);
        KVTrack* added = slave.AddTrack(extra, 0, 4);
        slave.mixer.DestroyTrack(added);
    }
    done.store(true);
    render.join();
    EXPECT_EQ(failures.load(), 0);
}

// Offline processing on a worker thread while the control thread adds and removes tracks.
TEST(SlavedConcurrency, ProcessingWhileTracksComeAndGo)
{
    MixerRig rig;
    Source source = Constant(0.25f);
    KVTrack* steady = rig.AddTrack(source);
    ASSERT_EQ(KVMixerStartProcessing(&rig.mixer, nullptr), noErr);
    std::atomic<bool> done { false };
    std::atomic<int> failures { 0 };
    std::thread worker([&] {
        std::vector<Float32> left(1024), right(1024);
        while (!done.load()) {
            AudioBufferListN<2> list;
            list->mBuffers[0] = { 1, 4096, left.data() };
            list->mBuffers[1] = { 1, 4096, right.data() };
            UInt32 packets = 1024;
            Float64 time = 0.0;
            if (KVMixerProcess(&rig.mixer, list.list(), &packets, &time) != noErr)
                failures.fetch_add(1);
            for (UInt32 i = 0; i < packets; ++i)
                if (left[i] != 0.0f && left[i] != 0.25f && left[i] != 0.5f)
                    failures.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        Source extra = Constant(0.25f);
        KVTrack* added = rig.AddTrack(extra);
        rig.mixer.DestroyTrack(added);
        // A switch far ahead waits in the queue; switching at once drops it while the other thread may be pulling.
        if (KVTrackDisable(steady, 1e12, KVFadeCurve(0), 0) != noErr
            || KVTrackEnable(steady, 0.0, KVFadeCurve(0), 0) != noErr)
            failures.fetch_add(1);
    }
    done.store(true);
    worker.join();
    EXPECT_EQ(failures.load(), 0);
}
