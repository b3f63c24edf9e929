/*
 * Tests one engine track from cue to rendered sound: which cue is staged next, which feeder a
 * section gets, and how tempo changes, previews, effect tails and reloads behave. Most tests cue
 * sections from the control side and then either stage the next switch by hand, render the track
 * alone block by block, or pull the engine's mix. Staging by hand needs the previous switch taken
 * first, because the next cue is staged into the same switch data. Several tests also run a second
 * thread or count allocations, since rendering may neither wait for the control side nor touch the
 * heap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Engine/CFeeder.h"
#include "Engine/EngineExports.h"
#include "Engine/Tests/EngineAndTrackTest.h"
#include "Engine/Tests/EngineTrackFixture.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "Mixer/Units/AUPassThrough.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/NotificationDelivery.h"
#include "Zeltrix/CAutoMutex.h"

using namespace std::chrono_literals;
using namespace enginetest;

namespace {

class EngineTrackTest : public EngineAndTrackTest {
protected:
    // Asks the engine's own tempo map, so results follow the tempo set at the time of the call. At
    // 120 beats per minute and 44100 Hz, beat 1 is sample 22050.
    double samplesAt(double beat) { return engine->beatsToSamplesWithTempoMap(beat); }

    void cue(const loop::CAudioSectionRef& section, double beat, double offsetBeats = 0.0)
    {
        track->cueAudioSectionAtBeat(section, beat, offsetBeats, 0.0, false, 1.0, 1.0);
    }

    // Holds its own reference to the feeder, so the feeder can still be compared after the switch
    // data has let go of it.
    struct Staged {
        loop::IFeederRef feeder;
        double sample;
        double offsetBeats;
    };
    // What the render thread would stage next, taken so that the following cue can be staged.
    Staged stageNext()
    {
        track->updateFeederSwitchData();
        loop::SFeederSwitchData* data = track->getFeederSwitchData();
        // Copy before clearing: takeStagedSwitch empties the feeder and sets the sample to -1.
        // When no cue waits, the copied feeder is empty, which callers use as the end of the
        // queue.
        Staged staged { data->m_nextFeeder, data->m_switchSample, data->m_offsetBeats };
        takeStagedSwitch(*track);
        return staged;
    }

    // Renders the engine's mix offline from sample 0, interleaved stereo, frames rounded up to blocks.
    std::vector<float> renderMix(double endBeat, std::uint32_t frames)
    {
        engine->setManualPullTimeRange(0.0, endBeat);
        engine->setManualPullMode(true);
        std::vector<float> mix;
        std::vector<float> block(kBlockFrames * 2);
        double time = 0.0;
        // A failed or empty pull ends the loop early and gives a shorter mix, so callers check the
        // size before they index into it. With full blocks, 66150 frames take 130 pulls and return
        // 66560.
        while (mix.size() < frames * 2) {
            UInt32 packets = 0;
            if (pullMixBlock(*engine, block, time, packets) != 0 || packets == 0)
                break;
            mix.insert(mix.end(), block.begin(), block.begin() + packets * 2);
        }
        engine->setManualPullMode(false);
        // Leaving manual pull clears the tempo map.
        engine->setTempoChange(120.0f);
        return mix;
    }

    testsupport::TemporaryDirectory folder;
};

// The first frame from which the left channel stays silent, or the frame count.
std::size_t silentFrom(const std::vector<float>& mix)
{
    // Searches from the end, so a gap in the middle does not count as the final silence. Left
    // samples 0.2, 0, 0.1, 0, 0 give 3, and a mix that is silent throughout gives 0.
    std::size_t frames = mix.size() / 2;
    while (frames > 0 && mix[(frames - 1) * 2] == 0.0f)
        --frames;
    return frames;
}

struct CueStep {
    int section; // 0 or 1; -1 the empty section
    double beat;
    double offsetBeats;
};
// One switch stageNext should hand out. The beat is turned into samples when compared, and the
// section into its feeder.
struct StagedCue {
    int section; // -1 the silent feeder
    double beat;
    double offsetBeats;
};
struct CueMapCase {
    const char* name;
    std::vector<CueStep> cues;
    std::vector<StagedCue> staged;
};

TEST_F(EngineTrackTest, WaitingCuesFollowTheCueMapRules)
{
    // Rows list the cues in calling order, then the switches in the order they should be staged.
    // Beat 0 has a rule of its own: cueing it again over a waiting beat 0 cue drops the later cues
    // as well, while a first cue at beat 0 leaves them in place.
    const std::vector<CueMapCase> cases {
        { "another section at the same sample replaces the waiting cue", { { 0, 4, 0 }, { 1, 4, 0 } },
            { { 1, 4, 0 } } },
        { "the same section twice keeps the first cue", { { 0, 4, 0 }, { 0, 4, 1 } }, { { 0, 4, 0 } } },
        { "a cue at beat 0 over a waiting one discards everything",
            { { 0, 0, 0 }, { 1, 2, 0 }, { 0, 4, 0 }, { 1, 0, 0 } }, { { 1, 0, 0 } } },
        { "a first cue at beat 0 joins the others", { { 0, 2, 0 }, { 1, 0, 0 } }, { { 1, 0, 0 }, { 0, 2, 0 } } },
        { "cues are staged earliest first", { { 1, 8, 0 }, { 0, 2, 0 }, { 1, 4, 0 } },
            { { 0, 2, 0 }, { 1, 4, 0 }, { 1, 8, 0 } } },
        { "silence does not replace a waiting section", { { 0, 4, 0 }, { -1, 4, 0 } }, { { 0, 4, 0 } } },
        { "a section replaces waiting silence", { { -1, 4, 0 }, { 0, 4, 0 } }, { { 0, 4, 0 } } },
    };
    for (const CueMapCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new track per row keeps cues and feeders of one row from reaching the next.
        track = new loop::CEngineTrack(engine.getPtr(), nullptr);
        // Two separate sections of the same kind and mode, so that a feeder can be told apart by
        // its section alone.
        const loop::CAudioSectionRef sections[2] = { memorySection(0, 2), memorySection(0, 2) };
        for (const auto& section : sections)
            track->newAudioSection(section);
        auto sectionOf = [&](int index) { return index < 0 ? loop::CAudioSectionRef() : sections[index]; };

        for (const CueStep& step : testCase.cues)
            cue(sectionOf(step.section), step.beat, step.offsetBeats);
        for (const StagedCue& expected : testCase.staged) {
            Staged staged = stageNext();
            EXPECT_EQ(staged.feeder.getPtr(), track->findFeeder(sectionOf(expected.section)).getPtr());
            EXPECT_EQ(staged.sample, expected.beat == 0 ? 0.0 : samplesAt(expected.beat));
            EXPECT_EQ(staged.offsetBeats, expected.offsetBeats);
        }
        // One more call than there are expected switches shows that replaced or discarded cues are
        // really gone and not just late.
        EXPECT_FALSE(stageNext().feeder) << "no further cue waits";
    }
}

TEST_F(EngineTrackTest, FeederChoiceFollowsTheSourceAndMode)
{
    loop::CAudioSectionRef beatLoop = memorySection(loop::IAudioSource::kKindLoop, loop::CAudioSection::kModeLoop);
    loop::CAudioSectionRef plainLoop = memorySection(loop::IAudioSource::kKindLoop, loop::CAudioSection::kModeOther);
    loop::CAudioSectionRef oneShot = memorySection(loop::IAudioSource::kKindOneShot, loop::CAudioSection::kModeOneShot);
    loop::CAudioSectionRef otherKind = memorySection(loop::IAudioSource::kKindOther, loop::CAudioSection::kModeLoop);

    EXPECT_TRUE(track->getFeeder(beatLoop)->getLoopingState());
    EXPECT_TRUE(track->getFeeder(plainLoop)->getLoopingState());
    EXPECT_FALSE(track->getFeeder(plainLoop)->getStretchingState());
    EXPECT_FALSE(track->getFeeder(oneShot)->getLoopingState());
    EXPECT_FALSE(track->getFeeder(otherKind)->getLoopingState());
    EXPECT_FALSE(track->getFeeder(otherKind)->getStretchingState());
    // getFeeder makes a feeder on first request and must return that same one afterwards; a second
    // feeder for the section would not be the one already cued.
    EXPECT_EQ(track->getFeeder(plainLoop).getPtr(), track->getFeeder(plainLoop).getPtr()) << "one feeder per section";
    EXPECT_EQ(track->getFeeder({}).getPtr(), track->getSilentFeeder().getPtr());
    // A section without a feeder plays silence.
    cue(memorySection(0, 2), 1);
    // Cueing does not create a feeder as getFeeder does. This section was given neither to
    // newAudioSection nor to getFeeder, so its cue falls back to the silent feeder.
    EXPECT_EQ(stageNext().feeder.getPtr(), track->getSilentFeeder().getPtr());
}

TEST_F(EngineTrackTest, HeldPendingLockDoesNotHoldBackTheRenderThread)
{
    loop::CAudioSectionRef section = memorySection(0, 2);
    track->newAudioSection(section);
    cue(section, 2);

    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread control([&] {
        // The lock lives until the lambda ends, which is after release is set.
        zeltrix::CAutoMutex lock(track->getPendingLock());
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();
    // The cue crossed through the queue: the render thread stages it while a control thread holds the lock.
    Staged staged = stageNext();
    // Release comes after staging on purpose: if stageNext waited for the pending lock, the
    // control thread would hold it for good and the test would hang here.
    release = true;
    control.join();
    EXPECT_EQ(staged.feeder.getPtr(), track->findFeeder(section).getPtr());
    EXPECT_EQ(staged.sample, samplesAt(2));
}

TEST_F(EngineTrackTest, CuesBeyondTheQueueWaitOnTheControlSideInOrder)
{
    loop::CAudioSectionRef section = memorySection(0, 2);
    track->newAudioSection(section);
    // Nothing renders while they are cued: the queue fills up and the rest wait for room.
    const int cues = 3 * int(loop::CEngineTrack::kPendingCueCapacity);
    // Beats start at 1 to stay clear of the special rule for beat 0, and they rise so that staging
    // order and cueing order are the same.
    for (int i = 1; i <= cues; ++i)
        cue(section, i);

    std::vector<double> staged;
    auto stageAll = [&] {
        // Taking a switch makes room for the next one, so this drains what has crossed until
        // stageNext returns an empty feeder.
        for (Staged next = stageNext(); next.feeder; next = stageNext())
            staged.push_back(next.sample);
    };
    stageAll();
    ASSERT_EQ(staged.size(), loop::CEngineTrack::kPendingCueCapacity) << "what the queue held crossed";
    // Each later cue sends the ones that waited ahead of itself, as far as the queue has room.
    int last = cues;
    // With a queue of N, the first pass stages N of 3N cues. Each round adds one cue and can move
    // up to N across, so the total goes to 2N, then 3N, and a third round picks up the few cues
    // added meanwhile. The limit of 8 rounds turns cues that never cross into a failed check
    // instead of an endless loop.
    for (int round = 0; round < 8 && staged.size() < std::size_t(last); ++round) {
        cue(section, ++last);
        stageAll();
    }
    ASSERT_EQ(staged.size(), std::size_t(last));
    // Cue i was made for beat i + 1, so this catches lost, doubled and reordered cues alike.
    for (int i = 0; i < last; ++i)
        EXPECT_EQ(staged[std::size_t(i)], samplesAt(i + 1)) << "cue " << i;
}

TEST_F(EngineTrackTest, ForgetAudioSectionDropsFeedersLeftWithoutSections)
{
    // One-shots, whose feeders do not loop, take further one-shot sections.
    loop::CAudioSectionRef first = memorySection(loop::IAudioSource::kKindOneShot, loop::CAudioSection::kModeOneShot);
    loop::CAudioSectionRef second = memorySection(loop::IAudioSource::kKindOneShot, loop::CAudioSection::kModeOneShot);
    loop::CAudioSectionRef alone = memorySection(0, 2);
    track->newAudioSection(first);
    track->newAudioSection(alone);
    // Puts the second section on the first one's feeder, so two sections now share it. The feeder
    // may go away when the last of them is forgotten, not before.
    track->replaceAudioSection(first, second);
    ASSERT_EQ(track->findFeeder(first).getPtr(), track->findFeeder(second).getPtr());

    track->forgetAudioSection(first);
    EXPECT_FALSE(track->findFeeder(first));
    EXPECT_TRUE(track->findFeeder(second)) << "the feeder still plays the other section";
    track->forgetAudioSection(alone);
    EXPECT_FALSE(track->findFeeder(alone));
    // Forgetting the empty section must be harmless and leave the remaining feeder in place.
    track->forgetAudioSection({});
    EXPECT_TRUE(track->findFeeder(second));
}

TEST_F(EngineTrackTest, ForgottenFeederStillPlayingIsFreedOffTheRenderThread)
{
    writeConstantWave(folder / "loop.wav", 4096, 0.25f);
    loop::CAudioSectionRef section = fileSection(folder / "loop.wav", loop::CAudioSection::kModeOther);
    track->newAudioSection(section);
    cue(section, 0);
    StereoBlock block;
    // The first block takes the cue at beat 0 and makes the section's feeder the current one, so
    // the track is really playing it when the section is forgotten.
    ASSERT_EQ(renderBlock(*track, 0.0, block), 0);
    ASSERT_EQ(track->getFeederSwitchData()->m_currentFeeder.getPtr(), track->findFeeder(section).getPtr());

    track->forgetAudioSection(section);
    cue({}, 1);
    // Reset after the setup and the first block, so that the counts cover only the blocks that
    // contain the switch and those after it.
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        // The switch to silence lets go of the forgotten feeder on the render thread.
        for (double time = kBlockFrames; time < samplesAt(2); time += kBlockFrames)
            ASSERT_EQ(renderBlock(*track, time, block), 0);
    }
    // At 120 beats per minute the silence falls at sample 22050, inside the block that starts at
    // 22016. The loop renders on to beat 2, well past it.
    EXPECT_EQ(track->getFeederSwitchData()->m_currentFeeder.getPtr(), track->getSilentFeeder().getPtr());
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    // Dropping the last reference during the switch would run the feeder's destructor on the
    // render thread and show up here.
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}

TEST_F(EngineTrackTest, SectionChangedModeReplacesItsFeeder)
{
    loop::CAudioSectionRef section = memorySection(loop::IAudioSource::kKindLoop, loop::CAudioSection::kModeOther);
    track->newAudioSection(section);
    // Keeping this reference holds the old feeder alive. Were it freed, the new one could be given
    // the same address and the comparison of pointers below would mean nothing.
    loop::IFeederRef before = track->findFeeder(section);
    ASSERT_TRUE(before->getLoopingState());

    section->setMode(loop::CAudioSection::kModeOneShot);
    track->sectionChangedMode(section, {});
    loop::IFeederRef after = track->findFeeder(section);
    ASSERT_TRUE(after);
    EXPECT_NE(after.getPtr(), before.getPtr());
    EXPECT_FALSE(after->getLoopingState());

    // Another section's mode and source decide when one is given.
    loop::CAudioSectionRef other = memorySection(loop::IAudioSource::kKindOther, loop::CAudioSection::kModeLoop);
    track->sectionChangedMode(section, other);
    EXPECT_FALSE(track->findFeeder(section)->getStretchingState());
    // This section was never given to the track, so the call has no feeder to replace and must
    // simply return.
    track->sectionChangedMode(memorySection(0, 2), other);
}

TEST_F(EngineTrackTest, OneShotEndOnThePreviewIsPostedOnce)
{
    // 700 frames are less than two blocks of 512, so the sound ends 188 frames into the second
    // block.
    writeConstantWave(folder / "hit.wav", 700, 0.5f);
    loop::CAudioSectionRef hit = fileSection(folder / "hit.wav", loop::CAudioSection::kModeOneShot);
    auto* preview = static_cast<loop::CEngineTrack*>(engine->getTrackForPreview(hit).getPtr());
    int posted = 0;
    auto token = foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        EngineFinishedPreviewingOneShotNotification, {}, [&](const foundation::Notification&) { ++posted; });

    preview->cueAudioSectionAtBeat(hit, 0.0, 0.0, 0.0, true, 1.0, 1.0);
    StereoBlock block;
    double time = 0.0;
    // Four blocks, 2048 frames. The block left in the buffer starts at frame 1536, well after the
    // end of the sound.
    for (; time < 4 * kBlockFrames; time += kBlockFrames)
        ASSERT_EQ(renderBlock(*preview, time, block), 0);
    EXPECT_EQ(block.left[0], 0.0f) << "the one-shot has ended";
    // The sequencer then cues silence, which the render thread notices too.
    preview->cueAudioSectionAtBeat({}, 1.0, 0.0, 0.0, false, 1.0, 1.0);
    // Time goes on from where the first loop stopped and passes the silence at beat 1. That gives
    // the track a second occasion to report the same end.
    for (; time < samplesAt(2); time += kBlockFrames)
        ASSERT_EQ(renderBlock(*preview, time, block), 0);

    // Posted notifications are delivered before the count is read; otherwise a duplicate still on
    // its way would go unnoticed.
    ASSERT_TRUE(testsupport::deliverPostedNotifications(
        foundation::DistributedNotificationCenter::defaultCenter(), foundation::MainThread::pumped()));
    EXPECT_EQ(posted, 1);
}

TEST_F(EngineTrackTest, OneShotEndWithoutAnEndingFeederIsPostedWhenSilenceTakesOver)
{
    loop::CAudioSectionRef hit = memorySection(loop::IAudioSource::kKindOneShot, loop::CAudioSection::kModeOneShot);
    auto* preview = static_cast<loop::CEngineTrack*>(engine->getTrackForPreview(hit).getPtr());
    int posted = 0;
    auto token = foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        EngineFinishedPreviewingOneShotNotification, {}, [&](const foundation::Notification&) { ++posted; });

    preview->cueAudioSectionAtBeat(hit, 0.0, 0.0, 0.0, true, 1.0, 1.0);
    // The source in memory reports no end of its own, so the switch to silence at beat 1 is what
    // has to trigger the notification.
    preview->cueAudioSectionAtBeat({}, 1.0, 0.0, 0.0, false, 1.0, 1.0);
    StereoBlock block;
    for (double time = 0.0; time < samplesAt(3); time += kBlockFrames)
        ASSERT_EQ(renderBlock(*preview, time, block), 0);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(
        foundation::DistributedNotificationCenter::defaultCenter(), foundation::MainThread::pumped()));
    EXPECT_EQ(posted, 1);
}

TEST_F(EngineTrackTest, ClearTempoStateReturnsToSilenceWithNothingWaiting)
{
    loop::CAudioSectionRef section = memorySection(0, 2);
    track->newAudioSection(section);
    cue(section, 0);
    cue(section, 4);
    // Stages the cue at beat 0 and leaves the one at beat 4 waiting, so that clearing has to deal
    // with both a staged switch and a waiting cue.
    track->updateFeederSwitchData();
    loop::STrackTempoState* tempo = track->getTempoState();
    track->setTempoChangeAtSample(90.0f, 1000.0);

    track->clearTempoState();
    loop::SFeederSwitchData* data = track->getFeederSwitchData();
    EXPECT_EQ(data->m_currentFeeder.getPtr(), track->getSilentFeeder().getPtr());
    EXPECT_FALSE(data->m_nextFeeder);
    EXPECT_EQ(data->m_switchSample, -1.0);
    EXPECT_EQ(data->m_pitchRatio, 1.0);
    EXPECT_FALSE(stageNext().feeder) << "every waiting cue is gone";
    float pendingTempo = 0.0f;
    double pendingTime = 0.0;
    std::uint32_t sequence = 0;
    EXPECT_FALSE(tempo->getPendingTempoChange(pendingTempo, pendingTime, sequence));
    // A negative current tempo means that none is set. The next change relies on it: it is taken
    // at once instead of waiting for sample 5000.
    EXPECT_LT(tempo->m_currentTempo.load(), 0.0f);

    // With no tempo set, the next one is taken at once; after that changes wait for their sample.
    track->setTempoChangeAtSample(100.0f, 5000.0);
    EXPECT_EQ(tempo->m_currentTempo.load(), 100.0f);
    track->setTempoChangeAtSample(110.0f, 6000.0);
    EXPECT_EQ(tempo->m_currentTempo.load(), 100.0f);
    ASSERT_TRUE(tempo->getPendingTempoChange(pendingTempo, pendingTime, sequence));
    EXPECT_EQ(pendingTempo, 110.0f);
    EXPECT_EQ(pendingTime, 6000.0);
}

// A pending change carries a sequence number, and clearing names the number that was applied. The
// render side can therefore clear what it used without wiping out a newer change that arrived in
// between.
TEST(TrackTempoState, ChangeSentWhileTheLastOneIsClearedStaysPending)
{
    loop::STrackTempoState state;
    state.setPendingTempoChange(90.0f, 1000.0);
    float tempo = 0.0f;
    double time = 0.0;
    std::uint32_t applied = 0;
    ASSERT_TRUE(state.getPendingTempoChange(tempo, time, applied));

    // The control side sends the next change before the render side clears the one it applied.
    state.setPendingTempoChange(100.0f, 2000.0);
    // The number still belongs to the change to 90, so the change to 100 has to survive this call.
    state.clearPendingTempoChange(applied);
    std::uint32_t sequence = 0;
    ASSERT_TRUE(state.getPendingTempoChange(tempo, time, sequence));
    EXPECT_EQ(tempo, 100.0f);
    EXPECT_EQ(time, 2000.0);

    state.clearPendingTempoChange(sequence);
    EXPECT_FALSE(state.getPendingTempoChange(tempo, time, sequence));
    loop::STrackTempoState copy(state);
    // A new state starts at 120, and sending or clearing pending changes does not touch the
    // current tempo; the copy carries it over.
    EXPECT_EQ(copy.m_currentTempo.load(), 120.0f);
    EXPECT_FALSE(copy.getPendingTempoChange(tempo, time, sequence));
}

TEST_F(EngineTrackTest, EnableLockKeepsTheTrackEnabled)
{
    track->enable();
    EXPECT_TRUE(track->isEnabled());
    track->disable();
    EXPECT_FALSE(track->isEnabled());
    track->lockEnabled(true);
    EXPECT_TRUE(track->isEnabled()) << "locking enables";
    track->disable();
    // While the lock is on, disable has no effect. After unlocking, a new call to disable works
    // again.
    EXPECT_TRUE(track->isEnabled());
    track->lockEnabled(false);
    track->disable();
    EXPECT_FALSE(track->isEnabled());
}

// These codes must be the same in the registration and in the description handed to the track, as
// the unit is looked up by them.
constexpr OSType kRingingSubtype = FourCharCode("ring");
constexpr OSType kTestManufacturer = FourCharCode("tEST");

// An insert that reports half a second of tail and hums while its track is on,
// so the output shows when the mixer switches the track off.
class RingingUnit : public AUPassThrough {
public:
    using AUPassThrough::AUPassThrough;
    // Half a second is 22050 frames at 44100 Hz, the time by which the test expects the switch-off
    // to move.
    bool SupportsRampAndTail() override { return true; }
    Float64 GetTailTime() override { return 0.5; }
    OSStatus RenderBus(
        AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 bus, UInt32 frames) override
    {
        // The input is passed through first, because the hum is added to what the base class
        // leaves in the output buffers. On an error the buffers are left alone.
        OSStatus status = AUPassThrough::RenderBus(flags, timeStamp, bus, frames);
        if (status != noErr)
            return status;
        AudioBufferList& buffers = GetOutput(0)->GetBufferList().GetBufferList();
        for (UInt32 i = 0; i < buffers.mNumberBuffers; ++i) {
            auto* samples = static_cast<float*>(buffers.mBuffers[i].mData);
            // The count comes from the byte size, so it covers the whole buffer whether it holds
            // one channel or interleaved ones. As 0.125 is added to silent input too, a run of
            // zeros in the mix means that the unit no longer renders.
            for (UInt32 frame = 0; frame < buffers.mBuffers[i].mDataByteSize / sizeof(float); ++frame)
                samples[frame] += 0.125f;
        }
        return noErr;
    }
};

TEST_F(EngineTrackTest, SilenceCueSwitchesTheTrackOffAfterTheTail)
{
    // Static, so the unit is registered once per process even when the test is repeated.
    static const bool registered = ComponentEntryPoint<RingingUnit>::Register(
                                       kAudioUnitType_Effect, kRingingSubtype, kTestManufacturer, "Ringing")
        != nullptr;
    ASSERT_TRUE(registered);
    ComponentDescription ringing { kAudioUnitType_Effect, kRingingSubtype, kTestManufacturer, 0, 0 };
    writeConstantWave(folder / "loop.wav", 44100, 0.25f);
    loop::CAudioSectionRef section = fileSection(folder / "loop.wav", loop::CAudioSection::kModeOther);

    // The mixer switches a track at its buffers: silence starts in the block that holds the time.
    for (bool withTail : { false, true }) {
        SCOPED_TRACE(withTail ? "an effect with a tail" : "no effects");
        track = new loop::CEngineTrack(engine.getPtr(), nullptr);
        track->newAudioSection(section);
        if (withTail)
            track->newEffectAtChainEnd(&ringing);
        ASSERT_EQ(track->getTailTime(), withTail ? 0.5 : 0.0);
        cue(section, 0);
        cue({}, 1);
        std::vector<float> mix = renderMix(4.0, static_cast<std::uint32_t>(samplesAt(3)));
        // The mix must reach past beat 2, frame 44100, which is the later of the two switch-off
        // times; a shorter one could pass as silent by just ending.
        ASSERT_GT(mix.size(), samplesAt(2) * 2);
        EXPECT_NE(mix[200], 0.0f);
        // Off at 22050 without a tail and at 44100 with one. Switching happens at block starts, so
        // the silence should begin at 22016 or 44032, at most one block early and not later.
        const double offAt = samplesAt(1) + (withTail ? 0.5 * kRate : 0.0);
        const auto silent = static_cast<double>(silentFrom(mix));
        EXPECT_LE(silent, offAt);
        EXPECT_GT(silent, offAt - kBlockFrames);
    }
}

TEST_F(EngineTrackTest, ReloadingASectionWhilePlayingNeverRendersFreedData)
{
    const auto path = folder / "loop.wav";
    writeConstantWave(path, 8192, 0.25f);
    loop::CAudioSectionRef section = fileSection(path, loop::CAudioSection::kModeOther);
    auto* source = static_cast<loop::CFileAudioSource*>(section->getAudioSource().getPtr());
    track->newAudioSection(section);
    cue(section, 0);
    // The range is far longer than the test can use up, so pulls do not run out while the reloads
    // go on.
    engine->setManualPullTimeRange(0.0, 100000.0);
    engine->setManualPullMode(true);

    std::atomic<bool> done { false };
    std::atomic<bool> stopped { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> mixedBlocks { 0 };
    std::thread render([&] {
        std::vector<float> block(kBlockFrames * 2);
        double time = 0.0;
        bool steady = false;
        while (!done) {
            UInt32 packets = 0;
            // Leaving on an error still sets stopped below, which frees the control thread from
            // waiting for blocks that will not come.
            if (pullMixBlock(*engine, block, time, packets) != 0)
                break;
            // After the mixer's ramp at the start, a reload lands between blocks, never inside one.
            const bool constant = std::all_of(
                block.begin(), block.begin() + packets * 2, [&](float sample) { return sample == block[0]; });
            if (steady && !constant)
                ++mixedBlocks;
            // Updated after the check, so the ramp at the start is not counted as mixed. An empty
            // block would pass as constant because it has no sample that differs, hence the test
            // for packets.
            steady = steady || (constant && packets > 0);
            ++blocks;
        }
        stopped = true;
    });
    for (int reload = 0; reload < 40; ++reload) {
        // Lengths cycle through 8192, 8704 and 9216 frames while the value alternates between 0.25
        // and 0.5. A block made of old and new data would therefore hold two different values.
        writeConstantWave(path, 8192 + 512 * (reload % 3), reload % 2 ? 0.5f : 0.25f);
        source->reloadFile();
        track->reloadSectionsForAudioSource(section->getAudioSource());
        // Whole blocks render between reloads, however busy the machine.
        const int after = blocks.load() + 2;
        // A pull may already be under way when the counter is read, so the first new block can
        // have begun before the reload ended; the second one begins after it.
        if (!testsupport::waitUntil([&] { return blocks.load() >= after || stopped.load(); })) {
            // Records the failure and leaves the loop instead of returning: the render thread must
            // still be told to stop and be joined, since destroying a running std::thread ends the
            // program.
            ADD_FAILURE() << "the render thread made no progress";
            break;
        }
    }
    done = true;
    render.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(mixedBlocks.load(), 0);
}

} // namespace
