// The engine's control side against a stand-in mixer and hardware: play states,
// the armed start, the stop wait, pause and resume, meters, master effects,
// sample rates, the output device, manual pulling and the engine manager.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineManager.h"
#include "Engine/CTransportStartException.h"
#include "Engine/EngineExports.h"
#include "Engine/Tests/FakeEngineMixer.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/NotificationDelivery.h"
#include "Zeltrix/CException.h"

namespace {

using namespace std::chrono_literals;
using loop::CEngine;

// A clock that moves only when the engine sleeps or the test says so, and a
// device with the rate ranges and latency a test gives it.
class FakeHardware : public loop::CEngineHardware {
public:
    // Read as nanoseconds throughout the tests: 500'000'000 ahead of this value is half a second.
    std::uint64_t hostTimeNow() const noexcept override { return now; }
    // Sleeping returns at once. The request is recorded in microseconds and the clock moves on by
    // the same span in nanoseconds, so a wait of 500000 adds 500'000'000 to now and the tests
    // never really wait.
    void sleepMicroseconds(std::uint64_t microseconds) override
    {
        sleeps.push_back(microseconds);
        now += microseconds * 1000;
    }
    OSStatus addOverloadListener(AudioHardwarePropertyListenerProc proc) override
    {
        // Kept so that a test can call the engine's overload listener itself, in place of the
        // audio hardware.
        listener = proc;
        return noErr;
    }
    // Answers sizes only. The range list's size follows from its length, while the latency's size
    // is a value of its own, so a test can announce a size that does not fit a UInt32.
    OSStatus devicePropertyInfo(AudioDeviceID, AudioDevicePropertyID property, UInt32* outSize) override
    {
        if (property == kAudioDevicePropertyAvailableNominalSampleRates)
            *outSize = UInt32(ranges.size() * sizeof(AudioValueRange));
        else if (property == kAudioDevicePropertyLatency)
            *outSize = latencySize;
        else
            return kAudioHardwareUnknownPropertyError;
        return noErr;
    }
    OSStatus deviceProperty(AudioDeviceID, AudioDevicePropertyID property, UInt32* ioSize, void* outData) override
    {
        if (property == kAudioDevicePropertyAvailableNominalSampleRates) {
            // Copies no more ranges than the caller's buffer holds; a partial entry at the end is
            // not filled. The size handed back is that of the entries copied, 16 bytes for each
            // range of two doubles.
            const std::size_t count = std::min<std::size_t>(ranges.size(), *ioSize / sizeof(AudioValueRange));
            std::copy_n(ranges.begin(), count, static_cast<AudioValueRange*>(outData));
            *ioSize = UInt32(count * sizeof(AudioValueRange));
            return noErr;
        }
        // The latency is handed out for a buffer of exactly four bytes; another size ends in the
        // error below, as does an unknown property.
        if (property == kAudioDevicePropertyLatency && *ioSize == sizeof(UInt32)) {
            *static_cast<UInt32*>(outData) = latencyFrames;
            return noErr;
        }
        return kAudioHardwareBadPropertySizeError;
    }

    // Starts at five seconds and not at zero, so that a time 200 ms in the past is still a
    // positive unsigned value, and a real host time differs from the 0 the engine answers when
    // stopped.
    std::uint64_t now = 5'000'000'000;
    // One entry for each sleep, in microseconds and in call order; an empty list means the engine
    // did not wait.
    std::vector<std::uint64_t> sleeps;
    AudioHardwarePropertyListenerProc listener = nullptr;
    std::vector<AudioValueRange> ranges;
    // Announced size of the latency property, separate from the value below; setting it to 8 makes
    // the engine meet a size it must refuse.
    UInt32 latencySize = sizeof(UInt32);
    UInt32 latencyFrames = 0;
};

// Gives each test a new engine on the fake clock and device, with the shared fake mixer put back
// to its initial state. The tests steer the mixer through its status and notify fields, call the
// engine, then read the mixer's counters and the recorded sleeps.
class EngineControl : public ::testing::Test {
protected:
    EngineControl()
    {
        // The mixer is one object shared by the tests, so it is reset before the engine is built
        // on it; otherwise a status or count set by the previous test would reach the constructor.
        mixer().reset();
        engine = loop::CEngineRef(new CEngine(hardware));
    }
    ~EngineControl() override
    {
        // The engine goes first, because its destruction still works on the mixer; only then is
        // the mixer's state wiped.
        engine = nullptr;
        mixer().reset();
    }

    static FakeEngineMixer& mixer() { return FakeEngineMixer::shared(); }

    // One render cycle's start, as the graph's render notification reports it.
    void renderCycleStarts()
    {
        // The flag tells the callback that this is the start of a cycle; the load test below sends
        // the matching end with the post-render flag.
        AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_PreRender;
        testsupport::RealtimeThreadScope realtime;
        ASSERT_EQ(CEngine::performanceMonitorCallback(engine.getPtr(), &flags, nullptr, 0, 512, nullptr), 0);
    }

    ComponentDescription effectDescription { FourCharCode("aufx"), FourCharCode("dely"), FourCharCode("test"), 0, 0 };
    // Declared before the engine, which keeps using it: members are destroyed in reverse order, so
    // the clock and device outlive the engine.
    FakeHardware hardware;
    loop::CEngineRef engine;
};

// Armed start

TEST_F(EngineControl, ArmedStartWaitsOnlyForAHostTimeWithinTheNextSecond)
{
    struct Case {
        const char* name;
        // Signed, so that one case can lie in the past.
        std::int64_t aheadNanos;
        std::vector<std::uint64_t> expectedSleeps;
    };
    const Case cases[] = {
        { "half a second ahead", 500'000'000, { 500000 } },
        { "a second and a half ahead", 1'500'000'000, {} },
        { "in the past", -200'000'000, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's sleeps must not count for this one.
        hardware.sleeps.clear();
        // Relative to the current clock, which the first case's sleep has already moved from 5.0
        // to 5.5 seconds. The sum is made in signed arithmetic so that the negative offset works,
        // and only the result becomes unsigned.
        engine->armForTimelinePlayAtHostTime(std::uint64_t(std::int64_t(hardware.now) + c.aheadNanos));
        engine->startTimelinePlay();
        EXPECT_EQ(hardware.sleeps, c.expectedSleeps);
        EXPECT_TRUE(mixer().playing);
        // With the notifier answering, the stop ends without polling and adds no sleeps to the
        // list.
        mixer().notifyOnStop = true;
        engine->stopTimelinePlay();
    }

    // The armed time is used once.
    hardware.sleeps.clear();
    engine->armForTimelinePlayAtHostTime(hardware.now + 300'000'000);
    engine->startTimelinePlay();
    engine->stopTimelinePlay();
    engine->startTimelinePlay();
    // The notifier is still on from the loop, so the stop between the two starts does not sleep;
    // the single entry is the first start's wait of 300 ms.
    EXPECT_EQ(hardware.sleeps.size(), 1u);
}

// Stop wait

TEST_F(EngineControl, StopWaitEndsWithTheNotifierOrAfterAQuarterSecond)
{
    engine->startTimelinePlay();
    mixer().notifyOnStop = true;
    engine->stopTimelinePlay();
    // The notifier runs as part of the stop, so the engine finds the transport stopped before it
    // has to poll.
    EXPECT_TRUE(hardware.sleeps.empty());
    EXPECT_FALSE(mixer().playing);
    // The notifier is a plain callback, and this context pointer is how it finds its engine.
    EXPECT_EQ(mixer().stopNotifierContext, engine.getPtr());

    // No notification ever comes: 25 polls of 10 ms.
    hardware.sleeps.clear();
    mixer().notifyOnStop = false;
    engine->startTimelinePlay();
    engine->stopTimelinePlay();
    // Each poll sleeps 10000 microseconds, so the wait gives up after 250 ms instead of hanging on
    // a mixer that stays silent.
    EXPECT_EQ(hardware.sleeps, std::vector<std::uint64_t>(25, 10000));
    // Once the wait has run out the engine counts as stopped, notified or not.
    EXPECT_FALSE(engine->getIsAnythingPlaying());
}

// Pause and resume

TEST_F(EngineControl, ResumeMovesTheTransportOnByTheWholeBlocksThePauseLasted)
{
    mixer().notifyOnStop = true;
    engine->startTimelinePlay();
    // Gives the engine a host time for the running transport; the length of a pause is measured
    // from it, and 512 frames is the block size the resume rounds to.
    renderCycleStarts();
    EXPECT_EQ(engine->getTransportHostTime(), hardware.now);

    engine->pauseTransport();
    EXPECT_FALSE(mixer().playing);
    // The position the resume adds to, set by hand because the fake transport does not move by
    // itself.
    mixer().currentTime = 1000.0;
    hardware.now += 1'000'000'000;
    engine->resumeTransport();
    // ceil(44100 / 512) * 512
    EXPECT_EQ(mixer().startTime, 1000.0 + 44544.0);
    EXPECT_TRUE(mixer().playing);

    // A second pause without a render cycle in between counts from where the
    // first resume left the paused time, 44544 samples after the first pause.
    engine->pauseTransport();
    mixer().currentTime = 2000.0;
    hardware.now += 10'000'000;
    engine->resumeTransport();
    // The two pauses lie 1.01 seconds after the one render cycle, 44541 samples, of which the
    // first resume has already used 44544. That leaves -3 samples; -3 / 512 rounds up to zero
    // blocks, so the transport stays at 2000.
    const double pausedSince = 1.01 * 44100.0 - 44544.0;
    EXPECT_EQ(mixer().startTime, 2000.0 + std::ceil(pausedSince / 512.0) * 512.0);
}

TEST_F(EngineControl, PauseAndResumeDoNothingWhileNothingPlays)
{
    engine->pauseTransport();
    engine->resumeTransport();
    EXPECT_EQ(mixer().stops, 0);
    EXPECT_EQ(mixer().starts, 0);
}

// A change that fails halfway must not leave the music stopped.
TEST_F(EngineControl, FailedTrackOrMasterEffectInsertLeavesTheTransportRunning)
{
    mixer().notifyOnStop = true;
    engine->startTimelinePlay();

    mixer().createTrackStatus = -50;
    EXPECT_THROW(engine->newTrack(loop::CAudioSectionRef()), std::exception);
    EXPECT_TRUE(mixer().playing);
    // One start for the play and one for the restart after the failed insert: the engine stops the
    // transport for the change and has to start it again on the error path too.
    EXPECT_EQ(mixer().starts, 2);

    mixer().createModuleStatus = -1;
    EXPECT_THROW(engine->newEffectAtChainStart(&effectDescription), zeltrix::CException);
    EXPECT_THROW(engine->newEffectAtChainEnd(&effectDescription), zeltrix::CException);
    EXPECT_TRUE(mixer().playing);
    // Two more restarts, one for each failed effect.
    EXPECT_EQ(mixer().starts, 4);
    EXPECT_TRUE(engine->playingTimeline());
    // A module that could not be created must leave no entry in the effect list.
    EXPECT_EQ(engine->getNumEffects(), 0u);
}

// The output stopping by itself (its device went with the sound server): told once per stop, with
// the engine as the object, from the thread that hears it; a stop or a change then waits for no
// notice; a change whose transport will not start again stands and is told; the next start plays.
TEST_F(EngineControl, AnOutputThatStopsByItselfIsToldOnceAndTheNextStartPlaysAgain)
{
    auto& center = foundation::DistributedNotificationCenter::defaultCenter();
    // Collects the object of each notification. Declared before the token, so it still exists
    // while the observer can be called.
    std::vector<const void*> told;
    auto token = center.addObserver(EngineOutputStoppedNotification, {},
        [&](const foundation::Notification& note) { told.push_back(note.object()); });
    // Plays the part of the output: marks the mixer stopped, then calls the engine's notifier from
    // another thread. The join comes before the delivery, so the notification is already posted
    // when the main thread is pumped.
    auto outputStops = [&] {
        mixer().playing = false;
        std::thread eventThread(
            [] { InvokeKVTransportStoppedNotifierUPP(mixer().stopNotifierContext, mixer().stopNotifier); });
        eventThread.join();
        ASSERT_TRUE(testsupport::deliverPostedNotifications(center, foundation::MainThread::pumped()));
    };
    // The notification carries the engine as an IEngine pointer. As bare addresses, the base and
    // the CEngine pointer need not be equal, so the cast has to come before the comparison.
    const void* identity = static_cast<const loop::IEngine*>(engine.getPtr());

    mixer().notifyOnStop = true;
    engine->startTimelinePlay();
    engine->stopTimelinePlay();
    ASSERT_TRUE(testsupport::deliverPostedNotifications(center, foundation::MainThread::pumped()));
    EXPECT_TRUE(told.empty()) << "a stop the engine asked for is no news";

    engine->startTimelinePlay();
    outputStops();
    // The engine already knows of this stop, so the second call of the notifier must add nothing.
    outputStops();
    EXPECT_EQ(told, std::vector<const void*>({ identity })) << "told once";
    hardware.sleeps.clear();
    engine->stopTimelinePlay();
    EXPECT_TRUE(hardware.sleeps.empty()) << "no wait for a stop that was over";

    // While the server is away the output refuses to start: the change is made all the same.
    engine->startTimelinePlay();
    // From here the transport refuses to start. The insert below stops it, adds the effect, and
    // then fails to restart it.
    mixer().startStatus = FourCharCode("!dev");
    // The failed restart is not thrown, since the effect itself went in; the notification is the
    // way the caller learns of it. An explicit start, further down, does throw.
    EXPECT_NO_THROW(engine->newEffectAtChainEnd(&effectDescription));
    EXPECT_EQ(engine->getNumEffects(), 1u);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(center, foundation::MainThread::pumped()));
    EXPECT_EQ(told.size(), 2u) << "the transport that did not start again is told";
    try {
        engine->startTimelinePlay();
        ADD_FAILURE() << "a start without an output fails";
    } catch (const loop::CTransportStartException& failure) {
        EXPECT_EQ(failure.getStatus(), FourCharCode("!dev"));
        // The message holds the status as a decimal number: the four characters of '!dev' are the
        // bytes 21 64 65 76 in hexadecimal, which make 560227702.
        EXPECT_STREQ(failure.what(), "KVTransportStart failed with 560227702");
    }
    // A start that threw must not leave the timeline marked as playing, or the next start would be
    // taken for a repeat and do nothing.
    EXPECT_FALSE(engine->playingTimeline());

    // The server is back: the next start plays, and a later stop by itself is told again.
    mixer().startStatus = noErr;
    // Only the difference matters here, so the earlier failed starts need not be counted.
    const int starts = mixer().starts;
    engine->startTimelinePlay();
    EXPECT_TRUE(mixer().playing);
    EXPECT_EQ(mixer().starts, starts + 1);
    EXPECT_TRUE(engine->playingTimeline());
    // Starting again has re-armed the notice: the same kind of stop that was told once before is
    // now told as the third.
    outputStops();
    EXPECT_EQ(told.size(), 3u);
}

// Play states

TEST_F(EngineControl, PreviewAndTimelineShareOneTransport)
{
    mixer().notifyOnStop = true;
    engine->startTimelinePlay();
    // A repeated start finds the timeline playing and leaves the mixer alone, hence the single
    // start below.
    engine->startTimelinePlay();
    EXPECT_EQ(mixer().starts, 1);
    engine->stopTimelinePlay();
    EXPECT_FALSE(mixer().playing);
    EXPECT_EQ(mixer().resets, 1);
    // Without a preview track the preview cannot start.
    engine->startPreviewPlay(120.0f);
    EXPECT_FALSE(engine->playingPreview());
    // The preview never started, so stopping it must not reach the mixer; the one stop counted is
    // the timeline's.
    engine->stopPreviewPlay();
    EXPECT_EQ(mixer().stops, 1);
}

TEST_F(EngineControl, StopAllPlayStopsOnlyARunningTransport)
{
    // Nothing plays yet, so the mixer must not see a stop.
    engine->stopAllPlay();
    EXPECT_EQ(mixer().stops, 0);
    mixer().notifyOnStop = true;
    engine->startTimelinePlay();
    engine->stopAllPlay();
    EXPECT_FALSE(engine->getIsAnythingPlaying());
    // Zero is the answer for a transport that is not running.
    EXPECT_EQ(engine->getTransportHostTime(), 0u);
}

TEST_F(EngineControl, PlayheadFollowsTheTempoMapAndTheTransport)
{
    engine->setTempoChange(120.0f);
    engine->setPlayheadLocation(4.0);
    // Four beats at 120 BPM are 2 seconds, and at 44100 samples a second that is sample 88200.
    EXPECT_EQ(mixer().startTime, 88200.0);
    EXPECT_DOUBLE_EQ(engine->getPlayheadLocation(), 4.0);
    EXPECT_DOUBLE_EQ(engine->getPlayheadLocationInSeconds(), 2.0);
    // A position before the start is brought to zero, both in the mixer and in what the engine
    // answers.
    engine->setPlayheadLocation(-1.0);
    EXPECT_EQ(mixer().startTime, 0.0);
    EXPECT_EQ(engine->getPlayheadLocation(), 0.0);

    // The render thread moves the playhead while the timeline plays.
    engine->startTimelinePlay();
    // 22050 samples are half a second, one beat at 120 BPM; the playhead is converted back through
    // the same tempo map.
    engine->setTransportSampleTime(22050.0);
    EXPECT_DOUBLE_EQ(engine->getPlayheadLocation(), 1.0);

    // resetCuesAndAutomation waits for a stop, then keeps the playhead.
    const int resets = mixer().resets;
    engine->resetCuesAndAutomation();
    EXPECT_EQ(mixer().resets, resets);
    mixer().notifyOnStop = true;
    engine->stopTimelinePlay();
    // The tempo is sent again after the stop and before the beat is used. Beat 2 is then one
    // second, sample 44100, and the reset must leave the start time there.
    engine->setTempoChange(120.0f);
    engine->setPlayheadLocation(2.0);
    engine->resetCuesAndAutomation();
    EXPECT_EQ(mixer().startTime, 44100.0);
}

// Meters and master parameters

TEST_F(EngineControl, MeterLevels)
{
    // Room for more than the module's seven parameters, so the request for nine stays inside the
    // array.
    float levels[9] = {};
    int count = 0;
    EXPECT_THROW(engine->getMeterLevels(&count, levels), zeltrix::CParamException);
    count = 2;
    EXPECT_THROW(engine->getMeterLevels(&count, nullptr), zeltrix::CNullPointerException);

    // Metering off: zeros, and the count stays.
    std::fill(std::begin(levels), std::end(levels), 7.0f);
    count = 3;
    engine->getMeterLevels(&count, levels);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_EQ(levels[2], 0.0f);
    EXPECT_EQ(levels[3], 7.0f);

    engine->setMeterEnable(true);
    count = 5;
    engine->getMeterLevels(&count, levels);
    EXPECT_EQ(count, 5);
    // Levels are in decibels: 20 * log10(0.5) is about -6.0206 and 20 * log10(0.25) about
    // -12.0412. A level of 0 dB stands for a factor of 1.
    EXPECT_NEAR(levels[0], -6.0206f, 1e-3);
    EXPECT_NEAR(levels[1], -12.0412f, 1e-3);
    EXPECT_FLOAT_EQ(levels[2], 0.0f);
    EXPECT_FLOAT_EQ(levels[3], -96.0f);

    // The module has 7 parameters: asking for 9 fills 7.
    count = 9;
    engine->getMeterLevels(&count, levels);
    EXPECT_EQ(count, 7);
}

TEST_F(EngineControl, MasterGainAndMuteAreMadeOnce)
{
    loop::IEngineParameterRef gain = engine->getMasterGainParameter();
    ASSERT_TRUE(gain);
    // The second request must return the very same object, not an equal one, so that holders of
    // the parameter share it.
    EXPECT_EQ(engine->getMasterGainParameter().getPtr(), gain.getPtr());
    loop::IEngineParameterRef mute = engine->getMasterMuteParameter();
    ASSERT_TRUE(mute);
    EXPECT_NE(mute.getPtr(), gain.getPtr());

    // The first engine already holds its gain parameter and would not ask the mixer again; a new
    // one has to look it up, and meets the count of zero set after it was built.
    engine = loop::CEngineRef(new CEngine(hardware));
    mixer().levelModuleParameterCount = 0;
    try {
        engine->getMasterGainParameter();
        FAIL() << "a level module without parameters was accepted";
    } catch (const zeltrix::CParamException& failure) {
        EXPECT_STREQ(failure.what(), "Not enough params...");
    }
}

// Master effect chain

TEST_F(EngineControl, MasterEffectsInsertMoveAndDeleteInChainOrder)
{
    loop::IEngineEffectRef first = engine->newEffectAtChainEnd(&effectDescription);
    loop::IEngineEffectRef last = engine->newEffectAtChainEnd(&effectDescription);
    loop::IEngineEffectRef front = engine->newEffectAtChainStart(&effectDescription);
    // The chain is front, first, last at this point, so index 2 puts the new effect between first
    // and last.
    loop::IEngineEffectRef middle = engine->newEffectAtIndex(&effectDescription, 2);
    const std::vector<loop::IEngineEffectRef> expected { front, first, middle, last };
    EXPECT_EQ(*engine->getEffectVector(), expected);
    ASSERT_EQ(mixer().preLevelChain.size(), 4u);

    // The index is the effect's place after the move: the order becomes first, middle, last,
    // front.
    engine->moveEffectToIndex(front, 3);
    EXPECT_EQ(engine->getEffectVector()->back(), front);
    EXPECT_EQ(mixer().preLevelChain.back(), mixer().preLevelChain[3]);

    engine->deleteEffect(middle);
    EXPECT_EQ(engine->getNumEffects(), 3u);
    EXPECT_EQ(mixer().preLevelChain.size(), 3u);
    // Deleting takes the module out of the chain and destroys it, once; the three other modules
    // stay.
    EXPECT_EQ(mixer().modulesDestroyed, 1);
    // An empty reference is ignored here, whereas moving one throws.
    engine->deleteEffect(loop::IEngineEffectRef());
    EXPECT_EQ(engine->getNumEffects(), 3u);
}

TEST_F(EngineControl, MoveEffectToIndexRefusesWhatItCannotMove)
{
    loop::IEngineEffectRef effect = engine->newEffectAtChainEnd(&effectDescription);
    struct Case {
        loop::IEngineEffectRef effect;
        unsigned index;
        const char* message;
    };
    CEngine other(hardware);
    loop::IEngineEffectRef foreign = other.newEffectAtChainEnd(&effectDescription);
    // A second effect makes the foreign chain longer than this engine's, and the count of two at
    // the end shows that the refused delete took nothing from it.
    other.newEffectAtChainEnd(&effectDescription);
    // Each case breaks one rule. With a single effect in the chain, index 1 is one past the last
    // place; the other two use the valid index 0, so that only the effect itself can be the reason
    // for the refusal.
    const Case cases[] = {
        { effect, 1, "CEngine::moveEffectToIndex given index is greater than num of effects in chain." },
        { loop::IEngineEffectRef(), 0, "CEngine::moveEffectToIndex given effect has a NULL module." },
        { foreign, 0, "CEngine::moveEffectToIndex given module is not part of the engine's effect chain." },
    };
    for (const Case& c : cases) {
        try {
            engine->moveEffectToIndex(c.effect, c.index);
            // Records the failure without ending the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const zeltrix::CParamException& failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
    }
    // Deleting another engine's effect would take the module from under it.
    EXPECT_THROW(engine->deleteEffect(foreign), zeltrix::CParamException);
    EXPECT_EQ(other.getNumEffects(), 2u);
}

TEST_F(EngineControl, TailTimeIsTheSumOverThePreLevelChain)
{
    EXPECT_EQ(engine->getTailTime(), 0.0);
    engine->newEffectAtChainEnd(&effectDescription);
    engine->newEffectAtChainEnd(&effectDescription);
    engine->newEffectAtChainEnd(&effectDescription);
    // Tail times are set by module, looked up through the chain, since the mixer and not the
    // effect object holds them.
    mixer().tailTimes[mixer().preLevelChain[0]] = 0.5;
    mixer().tailTimes[mixer().preLevelChain[1]] = -1.0; // no tail property
    mixer().tailTimes[mixer().preLevelChain[2]] = 0.25;
    // 0.5 + 0.25: the negative answer is left out of the sum, which would otherwise be -0.25.
    EXPECT_DOUBLE_EQ(engine->getTailTime(), 0.75);
}

// Sample rates and the output device

TEST(EngineSampleRateChoice, PicksTheRateOrTheNearestRangeEdge)
{
    struct Case {
        double rate;
        std::vector<AudioValueRange> ranges;
        bool found;
        double chosen;
    };
    // A range whose two ends are equal stands for a single fixed rate.
    const std::vector<AudioValueRange> fixed { { 44100, 44100 }, { 48000, 48000 } };
    // A rate inside a range is kept. Above the ranges the highest edge is chosen, below them the
    // lowest. Between two ranges the higher edge is expected even where the lower one is closer:
    // 46000 lies 1900 above 44100 and 2000 below 48000, and 48000 is the answer. Without ranges
    // nothing is found.
    const Case cases[] = {
        { 96000, fixed, true, 48000 },
        { 32000, fixed, true, 44100 },
        { 48000, fixed, true, 48000 },
        { 46000, fixed, true, 48000 },
        { 88200, { { 8000, 96000 } }, true, 88200 },
        { 22050, {}, false, 0 },
        // The second range overlaps the first: it starts where the first ends.
        { 50000, { { 44100, 60000 }, { 48000, 96000 } }, true, 50000 },
        // A minimum above its maximum becomes the maximum.
        { 100000, { { 8000, 8000 }, { 192000, 96000 } }, true, 96000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        double chosen = 0;
        EXPECT_EQ(CEngine::chooseSupportedSampleRate(c.rate, c.ranges, &chosen), c.found);
        // When nothing is found the output value has no meaning and is not compared.
        if (c.found) {
            EXPECT_EQ(chosen, c.chosen);
        }
    }
}

TEST_F(EngineControl, OutputSampleRateFollowsWhatTheDeviceOffers)
{
    hardware.ranges = { { 44100, 44100 }, { 48000, 48000 } };
    engine->setOutputSampleRate(96000);
    // The mixer gets the rate the device can run, while the export rate below keeps the 96000 that
    // was asked for: the two are separate settings.
    EXPECT_EQ(mixer().mixRatesSet, std::vector<Float64> { 48000 });
    EXPECT_EQ(engine->getSampleRate(), 48000.0);
    EXPECT_EQ(engine->getOutputSampleRate(), 48000.0);
    EXPECT_EQ(engine->getExportSampleRate(), 96000.0);

    engine->setOutputSampleRate(32000);
    EXPECT_EQ(mixer().sampleRate, 44100.0);
    EXPECT_EQ(engine->getSampleRate(), 44100.0);

    hardware.ranges.clear();
    engine->setOutputSampleRate(22050);
    EXPECT_EQ(engine->getExportSampleRate(), 22050.0);
    // Still the two changes to 48000 and 44100. With no rate to choose, the mixer is left as it
    // was and only the export rate follows the request.
    EXPECT_EQ(mixer().mixRatesSet.size(), 2u);
}

TEST_F(EngineControl, ChangingTheMixRateRestartsWhatPlayed)
{
    hardware.ranges = { { 48000, 48000 } };
    mixer().notifyOnStop = true;
    engine->startTimelinePlay();
    engine->setOutputSampleRate(48000);
    EXPECT_TRUE(engine->playingTimeline());
    EXPECT_TRUE(mixer().playing);
    // The first start and the restart after the rate change; the caller does not have to start the
    // timeline again.
    EXPECT_EQ(mixer().starts, 2);
}

TEST_F(EngineControl, OutputDeviceAndLatency)
{
    mixer().notifyOnStop = true;
    engine->startTimelinePlay();
    engine->engineSetOutputDevice(3);
    // Unlike a change of rate, a change of device leaves the transport stopped.
    EXPECT_FALSE(engine->getIsAnythingPlaying());
    EXPECT_EQ(engine->engineGetOutputDevice(), 3ul);

    hardware.latencyFrames = 441;
    // 441 frames at 44100 a second are 0.01 seconds: the device answers in frames, the engine in
    // seconds.
    EXPECT_FLOAT_EQ(engine->engineGetOutputDeviceLatency(), 0.01f);
    // The engine compares the announced size with a UInt32 before it reads the value, so the wrong
    // size ends in an exception.
    hardware.latencySize = 8;
    try {
        engine->engineGetOutputDeviceLatency();
        FAIL() << "a latency of 8 bytes was accepted";
    } catch (const zeltrix::CParamException& failure) {
        EXPECT_STREQ(
            failure.what(), "CEngine::engineGetOutputDeviceLatency: latency property size isn't sizeof (UInt32).");
    }
}

// Manual pull

TEST_F(EngineControl, ManualPullRangeIsInSamplesOfTheExportRate)
{
    engine->setTempoChange(120.0f);
    engine->setExportSampleRate(48000);
    // Beats 4 and 8 are 2 and 4 seconds at 120 BPM, samples 96000 and 192000 at 48000 a second.
    // The range has to be set before the mode is entered, because it is refused afterwards.
    engine->setManualPullTimeRange(4, 8);
    engine->setManualPullMode(true);
    ASSERT_TRUE(engine->getManualPullMode());
    EXPECT_EQ(mixer().startTime, 96000.0);
    EXPECT_EQ(mixer().endTime, 192000.0);
    EXPECT_EQ(mixer().sampleRate, 48000.0);
    EXPECT_TRUE(mixer().processing);
    EXPECT_EQ(mixer().processingFormat.mSampleRate, 48000.0);
    EXPECT_EQ(mixer().processingFormat.mFormatFlags, kAudioFormatFlagsNativeFloatPacked);
    // Two interleaved channels of four-byte floats make 8 bytes a frame.
    EXPECT_EQ(mixer().processingFormat.mBytesPerFrame, 8u);
    EXPECT_EQ(mixer().processingFormat.mChannelsPerFrame, 2u);
    // Beats now convert at the export rate.
    EXPECT_EQ(engine->beatsToSamplesWithTempoMap(4), 96000.0);

    try {
        engine->setManualPullTimeRange(0, 1);
        FAIL() << "the range changed while pulling";
    } catch (const zeltrix::CParamException& failure) {
        EXPECT_STREQ(failure.what(), "CEngine::setManualPullTimeRange called while m_playingManually is true.");
    }
    // Manual pulling and real-time play exclude each other; starting either kind of play in this
    // mode throws.
    EXPECT_THROW(engine->startTimelinePlay(), zeltrix::CParamException);
    EXPECT_THROW(engine->startPreviewPlay(120.0f), zeltrix::CParamException);

    // Leaving clears the play state, the tempo map with it: the sequencer sends it again.
    engine->setManualPullMode(false);
    EXPECT_FALSE(mixer().processing);
    // Leaving gives the mixer back the rate it had before the export rate took over.
    EXPECT_EQ(mixer().sampleRate, 44100.0);
    EXPECT_THROW(engine->beatsToSamplesWithTempoMap(4), zeltrix::CParamException);
    engine->setTempoChange(120.0f);
    EXPECT_EQ(engine->beatsToSamplesWithTempoMap(4), 88200.0);
}

TEST_F(EngineControl, ManualPullRendersWholeBuffersThenWhatIsLeft)
{
    // 12.8125 beats at 120 BPM and 48 kHz: 300 buffers of 1024 frames and 300 frames more.
    mixer().sampleRate = 48000;
    engine = loop::CEngineRef(new CEngine(hardware));
    engine->setTempoChange(120.0f);
    // 12.8125 beats take 6.40625 seconds, 307500 frames, which is 300 * 1024 + 300. The range does
    // not end on a buffer boundary, so the last pull has to be a short one.
    engine->setManualPullTimeRange(0, 12.8125);
    engine->setManualPullMode(true);

    double position = -1;
    int pulls = 0;
    // Room for the 301 entries is made in advance, so that the fake mixer's own list does not
    // allocate while allocations are counted.
    mixer().processedFrames.reserve(400);
    std::uint64_t allocations = 0;
    {
        testsupport::RealtimeThreadScope realtime;
        const std::uint64_t before = testsupport::realtimeAllocationCount();
        // The answer tells whether more is left. The pull that renders the last 300 frames already
        // answers false, so 300 pulls are counted here while the mixer has processed 301 buffers.
        while (engine->manualPullABuffer(nullptr, &position))
            ++pulls;
        allocations = testsupport::realtimeAllocationCount() - before;
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(pulls, 300);
    ASSERT_EQ(mixer().processedFrames.size(), 301u);
    EXPECT_EQ(mixer().processedFrames.front(), 1024u);
    EXPECT_EQ(mixer().processedFrames.back(), 300u);
    // The position is the end of what was rendered, in samples, with the short last buffer
    // included.
    EXPECT_EQ(position, 307500.0);

    // Past the end nothing more is rendered.
    EXPECT_FALSE(engine->manualPullABuffer(nullptr, &position));
    EXPECT_EQ(mixer().processedFrames.size(), 301u);
}

TEST_F(EngineControl, ManualPullIsRefusedOutOfTurn)
{
    double position = 0;
    try {
        // Neither the range nor the mode is set, and the range is what the message names: it is
        // checked first. With a range given, the next attempt gets as far as the mode.
        engine->manualPullABuffer(nullptr, &position);
        FAIL() << "pulled without a range";
    } catch (const zeltrix::CParamException& failure) {
        EXPECT_STREQ(failure.what(), "CEngine::manualPullABuffer called with nonsensical start & end times.");
    }
    engine->setTempoChange(120.0f);
    engine->setManualPullTimeRange(0, 1);
    try {
        engine->manualPullABuffer(nullptr, &position);
        FAIL() << "pulled outside manual pull mode";
    } catch (const zeltrix::CParamException& failure) {
        EXPECT_STREQ(failure.what(), "CEngine::manualPullABuffer called while m_playingManually is false.");
    }

    // While the timeline plays, manual pull mode is not entered and pulling answers false.
    engine->startTimelinePlay();
    // Refused without an exception, so a caller has to ask for the mode to learn whether it was
    // entered.
    engine->setManualPullMode(true);
    EXPECT_FALSE(engine->getManualPullMode());
    EXPECT_FALSE(mixer().processing);
    // The mode is off here as well, yet nothing is thrown: a playing timeline is noticed before
    // the missing mode.
    EXPECT_FALSE(engine->manualPullABuffer(nullptr, &position));
}

// Record preview

TEST_F(EngineControl, RecordPreviewModeIsKeptForTheFeeders)
{
    // The values come back below just as they were given, with no conversion between beats,
    // seconds and samples.
    engine->setRecordPreviewMode(true, 100.0, 44100.0, 22050.0);
    EXPECT_TRUE(engine->getRecordPreviewEnable());
    EXPECT_EQ(engine->getRecordPreviewStart(), 100.0);
    EXPECT_EQ(engine->getRecordPreviewLength(), 44100.0);
    EXPECT_EQ(engine->getRecordPreviewLoopStart(), 22050.0);
}

// Load monitor and overloads

TEST_F(EngineControl, OverloadsReachAnObserverOnTheMainThread)
{
    auto& center = foundation::DistributedNotificationCenter::defaultCenter();
    // Changed only by the observers, which run on the main thread while it is pumped, so plain
    // integers are enough.
    int overloads = 0;
    int nearOverloads = 0;
    auto overloadToken
        = center.addObserver(EngineAudioThreadOverloadNotification, {}, [&](const foundation::Notification&) {
              EXPECT_TRUE(foundation::MainThread::isMainThread());
              ++overloads;
          });
    auto nearToken
        = center.addObserver(EngineAudioThreadNearOverloadNotification, {}, [&](const foundation::Notification&) {
              EXPECT_TRUE(foundation::MainThread::isMainThread());
              ++nearOverloads;
          });

    // 88 cycles of 512 frames taking 6 ms each: about 51.7 %; then 7 ms: about 60.3 %.
    auto render = [&](int cycles, std::uint64_t nanos) {
        std::thread thread([&] {
            testsupport::RealtimeThreadScope realtime;
            const std::uint64_t before = testsupport::realtimeAllocationCount();
            for (int i = 0; i < cycles; ++i) {
                AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_PreRender;
                CEngine::performanceMonitorCallback(engine.getPtr(), &flags, nullptr, 0, 512, nullptr);
                hardware.now += nanos;
                flags = kAudioUnitRenderAction_PostRender;
                CEngine::performanceMonitorCallback(engine.getPtr(), &flags, nullptr, 0, 512, nullptr);
            }
            EXPECT_EQ(testsupport::realtimeAllocationCount() - before, 0u);
        });
        // The cycles are finished before the caller reads the load or pumps the main thread.
        thread.join();
    };
    engine->startTimelinePlay();
    // 88 cycles are 45056 frames, a little more than one second of sound.
    render(88, 6'000'000);
    EXPECT_NEAR(engine->getRenderLoad(), 51.7, 0.1);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(
        foundation::DistributedNotificationCenter::defaultCenter(), foundation::MainThread::pumped()));
    // At least one, since the load may be reported more than once over the cycles.
    EXPECT_GE(nearOverloads, 1);

    render(88, 7'000'000);
    EXPECT_NEAR(engine->getRenderLoad(), 60.3, 0.1);
    // The hardware's own report.
    ASSERT_NE(hardware.listener, nullptr);
    EXPECT_EQ(hardware.listener(kAudioHardwarePropertyProcessorOverload, nullptr), 0);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(
        foundation::DistributedNotificationCenter::defaultCenter(), foundation::MainThread::pumped()));
    // The higher load and the hardware's report both arrive through the same notification.
    EXPECT_GE(overloads, 2);

    // Timeline play starts the average afresh.
    mixer().notifyOnStop = true;
    engine->stopTimelinePlay();
    engine->startTimelinePlay();
    render(1, 7'000'000);
    // One cycle of 7 ms is about 60 % of its own 11.61 ms, but the average runs over a longer
    // stretch whose other cycles still count as zero, so it stays below 1 %. Had the old cycles
    // been kept, it would be near 60.
    EXPECT_LT(engine->getRenderLoad(), 1.0);
    testsupport::RealtimeThreadScope realtime;
    // Without an engine as context the callback answers with an error and touches neither the
    // flags nor the time stamp, which are null here.
    EXPECT_EQ(CEngine::performanceMonitorCallback(nullptr, nullptr, nullptr, 0, 512, nullptr), paramErr);
}

// Construction and destruction

TEST_F(EngineControl, AFailingMixerDestroyIsReportedNotThrown)
{
    mixer().mixerDestroyStatus = -1;
    // Releasing the last reference runs the destructor, and an exception leaving a destructor
    // would end the program.
    EXPECT_NO_THROW(engine = nullptr);
    EXPECT_EQ(mixer().mixersAlive, 0);
}

TEST_F(EngineControl, AHalfBuiltEngineLeavesNoMixerBehind)
{
    // The fixture's engine has a mixer of its own; it has to go first for the count of zero below
    // to speak of the failed engine alone.
    engine = nullptr;
    mixer().getTransportStatus = -4;
    try {
        // When a constructor throws, the object's own destructor does not run, so what has been
        // created up to then, the mixer here, must be released on the way out.
        CEngine failing(hardware);
        FAIL() << "an engine was built without a transport";
    } catch (const zeltrix::CException& failure) {
        EXPECT_STREQ(failure.what(), "KVMixerGetTransport failed with -4");
    }
    EXPECT_EQ(mixer().mixersAlive, 0);
}

// The manager

TEST(EngineManager, KeepsItsEnginesUntilTheyAreDeleted)
{
    // These tests do not use the fixture, so the shared mixer is reset by hand.
    FakeEngineMixer::shared().reset();
    loop::IEngineManagerRef manager(loop::IEngineManager::newEngineManager());
    // The list of engines is read through the concrete class; the static cast relies on the
    // factory returning a CEngineManager.
    auto* concrete = static_cast<loop::CEngineManager*>(manager.getPtr());
    loop::IEngineRef first = manager->newEngine();
    loop::IEngineRef second = manager->newEngine();
    EXPECT_EQ(concrete->engines().size(), 2u);

    // An empty reference is accepted and changes nothing.
    manager->deleteEngine(loop::IEngineRef());
    EXPECT_EQ(concrete->engines().size(), 2u);

    // Made without the manager, so it is not in the list; the refusal must leave the two known
    // engines in place.
    loop::IEngineRef foreign(new CEngine);
    try {
        manager->deleteEngine(foreign);
        FAIL() << "a foreign engine was deleted";
    } catch (const zeltrix::CParamException& failure) {
        EXPECT_STREQ(failure.what(), "deleteEngine: we don't know of this engine.");
    }
    EXPECT_EQ(concrete->engines().size(), 2u);

    manager->deleteEngine(first);
    ASSERT_EQ(concrete->engines().size(), 1u);
    // Compared as IEngine pointers, the type the test holds, so both sides refer to the same base
    // of the object.
    EXPECT_EQ(static_cast<loop::IEngine*>(concrete->engines().front().getPtr()), second.getPtr());
    // Drops the manager's references only. The engine the test still holds in second lives on,
    // which the sample rate at the end relies on.
    manager->deleteAllEngines();
    EXPECT_TRUE(concrete->engines().empty());
    // An outside reference keeps a deleted engine working.
    EXPECT_EQ(second->getSampleRate(), 44100.0);
}

TEST(EngineManager, RegistersTheWrappedEffectsForItsLifetime)
{
    // Without the wrapper library nothing is called and nothing fails.
    EXPECT_NO_THROW(loop::IEngineManagerRef(new loop::CEngineManager));

    void* wrapper = dlopen(FAKE_EFFECT_WRAPPER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(wrapper, nullptr) << dlerror();
    auto enterCount = reinterpret_cast<int (*)()>(dlsym(wrapper, "fakeEffectWrapperEnterCount"));
    auto exitCount = reinterpret_cast<int (*)()>(dlsym(wrapper, "fakeEffectWrapperExitCount"));
    {
        // The binding is handed to the manager, which enters the wrapper when built and leaves it
        // when destroyed. Passing the binding along must not enter a second time, hence the exact
        // count of one.
        loop::IEngineManagerRef manager(new loop::CEngineManager(loop::CEffectWrapperBinding(wrapper)));
        EXPECT_EQ(enterCount(), 1);
        EXPECT_EQ(exitCount(), 0);
    }
    // Read once the manager is gone but before the library is closed: the counting functions live
    // inside it and cannot be called after dlclose.
    EXPECT_EQ(enterCount(), 1);
    EXPECT_EQ(exitCount(), 1);
    dlclose(wrapper);
}

} // namespace
