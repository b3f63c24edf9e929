// The render entry through a real engine track: switches at their cued sample
// with their fades, catch-up over cues the render thread missed, tempo changes,
// record preview, manual pull and the movie track, and its error answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CFeeder.h"
#include "Engine/EngineExports.h"
#include "Engine/Tests/EngineAndTrackTest.h"
#include "Engine/Tests/FeederFixtures.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/NotificationDelivery.h"
#include "TestSupport/TemporaryDirectory.h"

using namespace std::chrono_literals;
using feedertest::SampleKind;

namespace {

using feedertest::Block;
using feedertest::kBlock;
constexpr double kSamplesPerBeat = 22050.0; // 120 BPM at 44100
// Has to match the period used by encodedSample, because expected frames are taken modulo this
// number.
constexpr std::int64_t kEncodedPeriod = 8192;

// Calls the render entry directly with chosen sample times, so each test decides which blocks
// arrive, in which order, and which are skipped.
class FeederRenderEntry : public EngineAndTrackTest {
protected:
    // A new engine and track for the next case; the track goes first, since it points at its engine.
    void rebuild()
    {
        track = nullptr;
        engine = nullptr;
        // The test framework has already run SetUp once for this test; running it again by hand
        // gives each case of a loop a fresh engine and track. The file counter is left alone, so
        // names stay unique.
        SetUp();
    }

    loop::CAudioSectionRef section(
        int channels = 2, feedertest::LoadSwitch* loadSwitch = nullptr, std::uint32_t frames = 100000)
    {
        const auto path = directory / ("loop" + std::to_string(files++) + ".wav");
        feedertest::writeEncodedWave(path, frames, channels, SampleKind::Int16);
        auto made = feedertest::fileSection(path, loadSwitch);
        made->setMode(loop::CAudioSection::kModeOther);
        return made;
    }

    void cue(const loop::CAudioSectionRef& section, double beat, double offsetBeats = 0.0)
    {
        // Tests may cue the same section several times, so this can be called for a section the
        // track already knows.
        track->newAudioSection(section);
        track->cueAudioSectionAtBeat(section, beat, offsetBeats, 0.0, false, 1.0, 1.0);
    }

    OSStatus render(double sampleTime, Block& block)
    {
        // The scope covers just the render call, so the buffers a test allocates for its blocks
        // stay outside it.
        testsupport::RealtimeThreadScope realtime;
        return loop::CFeeder::feederAudioSupplierHelper(
            track->getFeederSwitchData(), sampleTime, 2, kBlock, block.channels, nullptr);
    }

    // Renders consecutive blocks from 0 up to (not including) the block at sampleTime.
    void renderUpTo(double sampleTime)
    {
        // For 22016 this renders the 43 blocks that start at 0 to 21504. Leaving one out would
        // bring in the catch-up for missed cues. A failed assertion here ends only this helper,
        // not the calling test.
        for (double t = 0.0; t < sampleTime; t += kBlock) {
            Block block;
            ASSERT_EQ(render(t, block), 0);
        }
    }

    // The switch data keeps the feeder, so this plain pointer is meant for use before the next
    // render or rebuild.
    loop::IFeeder* currentFeeder() { return track->getFeederSwitchData()->m_currentFeeder.getPtr(); }

    static std::int64_t frameOf(float sample) { return feedertest::decodedFrame(sample); }
    static float encoded(std::int64_t frame) { return feedertest::encodedSample(frame, 0); }

    testsupport::TemporaryDirectory directory;
    int files = 0;
};

TEST_F(FeederRenderEntry, SwitchInsideABlockFadesTheOutgoingFeederAndStartsTheNextAtItsCue)
{
    // The cue lands 100 frames into the block at 22016; 5 ms fades are 220 frames.
    const double switchSample = 22016.0 + 100.0;
    // An offset of 0 starts the second section at its first frame, and 0.5 beats starts it at
    // frame 11025, inside its audio.
    for (const double offsetBeats : { 0.0, 0.5 }) {
        SCOPED_TRACE(offsetBeats);
        rebuild();
        auto first = section();
        auto second = section();
        cue(first, 0.0);
        cue(second, switchSample / kSamplesPerBeat, offsetBeats);
        const auto offset = std::int64_t(std::llround(offsetBeats * kSamplesPerBeat));

        renderUpTo(21504.0);
        Block before;
        ASSERT_EQ(render(21504.0, before), 0);
        Block at;
        ASSERT_EQ(render(22016.0, at), 0);

        // The outgoing feeder's last 220 frames ramp down from 1 to 0.
        for (UInt32 i = 0; i < kBlock; ++i) {
            const double time = 21504.0 + i;
            // The ramp starts at 22116 - 220 = 21896, which is 392 frames into this block, so the
            // fade runs across two blocks.
            const double gain = time < switchSample - 220.0 ? 1.0 : 1.0 - (time - (switchSample - 220.0)) / 220.0;
            ASSERT_NEAR(before.left[i], encoded(std::int64_t(time) % kEncodedPeriod) * gain, 1e-6) << i;
        }
        for (UInt32 i = 0; i < 100; ++i) {
            const double time = 22016.0 + i;
            // Continues the same ramp: 120 of its 220 frames are over at the block's first frame,
            // so the gain there is about 0.45. A fade that started anew with each block would fail
            // here.
            const double gain = 1.0 - (time - (switchSample - 220.0)) / 220.0;
            ASSERT_NEAR(at.left[i], encoded(std::int64_t(time) % kEncodedPeriod) * gain, 1e-6) << i;
        }
        // The incoming feeder starts at its cue; it fades in only when it starts inside its audio.
        for (UInt32 i = 100; i < kBlock; ++i) {
            const std::int64_t frame = offset + std::int64_t(i) - 100;
            // With an offset the gain is 0 at index 100, 0.5 at 210 and 1 from 320 on. Without one
            // the first frame is already at full gain.
            const double gain = offset == 0 || i >= 320 ? 1.0 : double(i - 100) / 220.0;
            ASSERT_NEAR(at.left[i], encoded(frame % kEncodedPeriod) * gain, 1e-6) << i;
            ASSERT_EQ(at.right[i], -at.left[i]);
        }
    }
}

TEST_F(FeederRenderEntry, OverdueCuesCatchUpAndOnlyTheLatestPlays)
{
    struct Case {
        const char* name;
        bool laterCue; // a cue not yet due waits behind the overdue ones
    };
    for (const Case& c : { Case { "last overdue cue staged", false }, Case { "later cue waiting", true } }) {
        SCOPED_TRACE(c.name);
        rebuild();
        auto first = section();
        // A mono file plays the same value on both sides, while a stereo one has the right side
        // negated. That difference shows below whether this section was heard.
        auto dropped = section(1);
        auto latest = section();
        auto later = section();
        cue(first, 0.0);
        cue(dropped, 1.0);
        cue(latest, 2.0);
        if (c.laterCue)
            cue(later, 20.0);

        Block start;
        ASSERT_EQ(render(0.0, start), 0);
        // The render thread misses everything between 512 and 50000.
        Block late;
        // Beats 1 and 2 fall at 22050 and 44100, so both cues are overdue when this block arrives.
        ASSERT_EQ(render(50000.0, late), 0);

        EXPECT_TRUE(currentFeeder()->refersToAudioSection(latest));
        // The latest section plays as if it had started on time, so it is already 5900 frames in.
        // As that is inside its audio, it fades in over 220 frames.
        const std::int64_t lateness = 50000 - 44100;
        for (UInt32 i = 0; i < kBlock; ++i) {
            const double gain = i >= 220 ? 1.0 : double(i) / 220.0;
            ASSERT_NEAR(late.left[i], encoded((lateness + i) % kEncodedPeriod) * gain, 1e-6) << i;
            ASSERT_EQ(late.right[i], -late.left[i]) << "the mono cue was dropped";
        }
        const auto* data = track->getFeederSwitchData();
        // Catching up must stop at the first cue that is not yet due and leave it staged: beat 20
        // is sample 441000.
        if (c.laterCue) {
            ASSERT_TRUE(data->m_nextFeeder);
            EXPECT_TRUE(data->m_nextFeeder->refersToAudioSection(later));
            EXPECT_DOUBLE_EQ(data->m_switchSample, 20.0 * kSamplesPerBeat);
        } else {
            EXPECT_FALSE(data->m_nextFeeder);
        }

        Block next;
        ASSERT_EQ(render(50000.0 + kBlock, next), 0);
        // The fade ended inside the block before, so the first sample is at full gain and decodes
        // to frame 5900 + 512 = 6412.
        EXPECT_EQ(frameOf(next.left[0]), (lateness + kBlock) % kEncodedPeriod);
    }
}

TEST_F(FeederRenderEntry, PreviewFeederTakesOverdueCuesWithoutAdvancingThem)
{
    auto first = section();
    auto second = section();
    auto* preview = static_cast<loop::CEngineTrack*>(engine->getTrackForPreview(first).getPtr());
    preview->getFeeder(first);
    preview->getFeeder(second);
    preview->cueAudioSectionAtBeat(first, 0.0, 0.0, 0.0, false, 1.0, 1.0);
    preview->cueAudioSectionAtBeat(second, 1.0, 0.0, 0.0, false, 1.0, 1.0);
    Block block;
    testsupport::RealtimeThreadScope realtime;
    // The render helper is tied to the song track, so the entry is called here with the preview
    // track's own switch data.
    ASSERT_EQ(loop::CFeeder::feederAudioSupplierHelper(
                  preview->getFeederSwitchData(), 0.0, 2, kBlock, block.channels, nullptr),
        0);
    // The second cue was due at 22050 and is 7950 frames late. A song track would skip those
    // frames, but the preview plays from frame 0, and at full gain, since it does not start inside
    // the audio.
    ASSERT_EQ(loop::CFeeder::feederAudioSupplierHelper(
                  preview->getFeederSwitchData(), 30000.0, 2, kBlock, block.channels, nullptr),
        0);
    // Late, yet it starts from its beginning.
    for (UInt32 i = 0; i < kBlock; ++i)
        ASSERT_EQ(block.left[i], encoded(i));
}

TEST_F(FeederRenderEntry, TempoChangeInsideABlockOrAlreadyPassedIsAppliedBeforeTheRead)
{
    struct Case {
        double changeTime;
        double appliedAt;
    };
    // The block covers 22016 to 22527. A change at 22150 takes effect exactly there, one at 10000
    // has already gone by and takes effect at the block's start, and one at the block's start is
    // applied at once.
    for (const Case& c : { Case { 22150.0, 22150.0 }, Case { 10000.0, 22016.0 }, Case { 22016.0, 22016.0 } }) {
        SCOPED_TRACE(c.changeTime);
        rebuild();
        cue(section(), 0.0);
        renderUpTo(22016.0);
        // Set after the earlier blocks were rendered; otherwise the change at 10000 would have
        // been picked up in its own block and not count as passed.
        track->setTempoChangeAtSample(60.0f, c.changeTime);
        Block block;
        ASSERT_EQ(render(22016.0, block), 0);
        const loop::STrackTempoState* state = track->getTempoState();
        const double beat = c.appliedAt / kSamplesPerBeat;
        EXPECT_EQ(state->m_currentTempo.load(), 60.0f);
        EXPECT_DOUBLE_EQ(state->m_sampleAnchor.load(), c.appliedAt);
        EXPECT_NEAR(state->m_beatAnchor.load(), beat, 1e-9);
        // At 60 BPM a beat is 44100 samples. A change at 22016 is at beat 0.99846, which would be
        // sample 44032 at the new tempo, so the offset is 44032 - 22016 = 22016.
        EXPECT_NEAR(state->m_stretchOffset.load(), beat * 44100.0 - c.appliedAt, 1e-6);
        float tempo = 0;
        double time = 0;
        std::uint32_t sequence = 0;
        // An applied change must no longer be pending, or the next block would apply it again.
        EXPECT_FALSE(state->getPendingTempoChange(tempo, time, sequence));
        // Beats now run on at the new tempo without a jump.
        auto* feeder = dynamic_cast<loop::CFeeder*>(currentFeeder());
        EXPECT_NEAR(feeder->samplesToBeatsRelative(c.appliedAt + 44100.0), beat + 1.0, 1e-9);
        EXPECT_NEAR(feeder->beatsToSamplesRelative(beat + 2.0), c.appliedAt + 88200.0, 1e-6);
    }
    // A change beyond the block waits.
    rebuild();
    cue(section(), 0.0);
    // Sample 1000 lies in the second block, 512 to 1023, so the first render must keep 120 BPM.
    track->setTempoChangeAtSample(90.0f, 1000.0);
    Block block;
    ASSERT_EQ(render(0.0, block), 0);
    EXPECT_EQ(track->getTempoState()->m_currentTempo.load(), 120.0f);
    ASSERT_EQ(render(512.0, block), 0);
    EXPECT_EQ(track->getTempoState()->m_currentTempo.load(), 90.0f);
}

TEST_F(FeederRenderEntry, RecordPreviewLoopsTheRecordedRangeAndAZeroLengthCountsAsOff)
{
    auto recording = section();
    auto* preview = static_cast<loop::CEngineTrack*>(engine->getTrackForPreview(recording).getPtr());
    auto* feeder = dynamic_cast<loop::CFeeder*>(preview->findFeeder(recording).getPtr());
    ASSERT_TRUE(feeder);
    feeder->setIsPreviewFeeder(true);
    // Turned off here so that the later check shows that the record preview itself turns looping
    // on.
    feeder->setLoopingState(false);

    // Start 1000, length 700, loop start 100: time t plays recorded frame 1000 + (t - 100) mod 700.
    engine->setRecordPreviewMode(true, 1000.0, 700.0, 100.0);
    Block block;
    // At time 5300 the position is 5200 mod 700 = 300, so the block starts at frame 1300. At index
    // 400 it reaches the end of the range and goes back to frame 1000, which puts the wrap inside
    // the block.
    ASSERT_EQ(feeder->audioSupplier(5300.0, 2, kBlock, block.channels), 0);
    for (UInt32 i = 0; i < kBlock; ++i)
        ASSERT_EQ(frameOf(block.left[i]), 1000 + (5300 + std::int64_t(i) - 100) % 700) << i;
    EXPECT_TRUE(feeder->getLoopingState());

    // Zero, a negative length and less than one frame all count as no range.
    for (const double length : { 0.0, -5.0, 0.4 }) {
        engine->setRecordPreviewMode(true, 1000.0, length, 100.0);
        feeder->setLoopingState(false);
        // Reloading and clearing the cue and offset drop what the ranged preview left behind, so
        // time 5000 reads frame 5000 again.
        feeder->reloadFromAudioSource();
        feeder->setCueFrameTime(0.0, 0.0);
        feeder->setInitialOffset(0.0, 0.0);
        ASSERT_EQ(feeder->audioSupplier(5000.0, 2, kBlock, block.channels), 0) << length;
        EXPECT_EQ(frameOf(block.left[0]), 5000 % kEncodedPeriod) << length;
    }
}

TEST_F(FeederRenderEntry, ManualPullReadsDataNotYetLoadedAndTheMovieTrackStaysQuiet)
{
    auto& mainThread = foundation::MainThread::pumped();
    int posts = 0;
    auto token = foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        EngineDiskOverloadNotification, {}, [&](const foundation::Notification&) { ++posts; });

    feedertest::LoadSwitch loadSwitch;
    auto song = section(2, &loadSwitch);
    auto movieSound = section(2, &loadSwitch);
    track->newAudioSection(song);
    auto* songFeeder = dynamic_cast<loop::CFeeder*>(track->findFeeder(song).getPtr());
    auto* movieTrack = static_cast<loop::CEngineTrack*>(engine->getTrackForMovie(movieSound).getPtr());
    ASSERT_TRUE(movieTrack);
    auto* movieFeeder = dynamic_cast<loop::CFeeder*>(movieTrack->findFeeder(movieSound).getPtr());
    ASSERT_TRUE(songFeeder && movieFeeder);
    // Turned off only after both feeders exist, so they are set up while the data still answers as
    // loaded.
    loadSwitch.loaded = false;

    Block block;
    // Data that is not loaded gives silence and still a status of 0. On the movie track it must
    // not post an overload either, which the count further down confirms.
    ASSERT_EQ(movieFeeder->audioSupplier(0.0, 2, kBlock, block.channels), 0);
    EXPECT_EQ(block.left, std::vector<float>(kBlock, 0.0f));
    engine->setManualPullTimeRange(0.0, 8.0);
    engine->setManualPullMode(true);
    ASSERT_TRUE(engine->getManualPullMode());
    // The switch is still off, yet manual pull reads the data anyway: frame 1000 arrives instead
    // of silence.
    ASSERT_EQ(songFeeder->audioSupplier(1000.0, 2, kBlock, block.channels), 0);
    EXPECT_EQ(frameOf(block.left[0]), 1000);
    engine->setManualPullMode(false);

    auto& center = foundation::DistributedNotificationCenter::defaultCenter();
    // Posts arrive later through the main thread, so they are delivered before the count is
    // checked. Otherwise a count of 0 could just mean that a post was still waiting.
    ASSERT_TRUE(testsupport::deliverPostedNotifications(center, mainThread));
    EXPECT_EQ(posts, 0);
    // The same read as before, but outside manual pull: now the data that is not loaded counts as
    // an overload and is posted once.
    ASSERT_EQ(songFeeder->audioSupplier(1000.0, 2, kBlock, block.channels), 0);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(center, mainThread));
    EXPECT_EQ(posts, 1) << "the song track's feeder reports it";
}

TEST_F(FeederRenderEntry, FeedersFollowTheRateTheEngineFeedsItsTracksAt)
{
    auto before = section();
    track->newAudioSection(before);
    engine->setExportSampleRate(48000.0);
    engine->setManualPullTimeRange(0.0, 8.0);
    engine->setManualPullMode(true);
    ASSERT_TRUE(engine->getManualPullMode());

    // Made while exporting, and reloaded: both read at the export rate the track now takes.
    auto during = section();
    track->newAudioSection(during);
    auto* madeBefore = dynamic_cast<loop::CFeeder*>(track->findFeeder(before).getPtr());
    // This feeder was made before the export rate applied, so it needs a reload to take on the new
    // rate. The one made during the export is checked without a reload.
    madeBefore->reloadFromAudioSource();
    for (auto* feeder : { madeBefore, dynamic_cast<loop::CFeeder*>(track->findFeeder(during).getPtr()) }) {
        ASSERT_TRUE(feeder);
        AudioStreamBasicDescription format {};
        feeder->getBasicDescription(&format);
        EXPECT_EQ(format.mSampleRate, 48000.0);
        // At 120 BPM a beat lasts half a second, which is 24000 samples at 48000.
        EXPECT_DOUBLE_EQ(feeder->beatsToSamplesRelative(1.0), 24000.0);
    }
}

TEST_F(FeederRenderEntry, MissingContextFeederOrBuffersAnswerParamErrWithSilence)
{
    // With a section cued at 0 the track has something to play, so the later refusals come from
    // the buffers and not from a feeder that is absent.
    cue(section(), 0.0);
    Block block;
    testsupport::RealtimeThreadScope realtime;
    // Without a context there is nothing to render, but the buffers passed in are still cleared:
    // the 7 that Block fills in must be gone. The status -50 is paramErr.
    EXPECT_EQ(loop::CFeeder::feederAudioSupplierHelper(nullptr, 0.0, 2, kBlock, block.channels, nullptr), -50);
    EXPECT_EQ(block.left, std::vector<float>(kBlock, 0.0f));

    loop::SFeederSwitchData empty;
    Block other;
    EXPECT_EQ(loop::CFeeder::feederAudioSupplierHelper(&empty, 0.0, 2, kBlock, other.channels, nullptr), -50);
    EXPECT_EQ(other.right, std::vector<float>(kBlock, 0.0f));

    EXPECT_EQ(render(0.0, block), 0);
    EXPECT_EQ(
        loop::CFeeder::feederAudioSupplierHelper(track->getFeederSwitchData(), 0.0, 2, kBlock, nullptr, nullptr), -50);
    Block missing;
    // One null channel refuses the whole render, and the channel that does exist is still
    // silenced.
    float* oneMissing[2] = { missing.left.data(), nullptr };
    EXPECT_EQ(
        loop::CFeeder::feederAudioSupplierHelper(track->getFeederSwitchData(), 512.0, 2, kBlock, oneMissing, nullptr),
        -50);
    EXPECT_EQ(missing.left, std::vector<float>(kBlock, 0.0f));
    Block third;
    // Three channels are refused as well, and the third buffer must be cleared along with the
    // first two.
    float* three[3] = { block.left.data(), block.right.data(), third.left.data() };
    EXPECT_EQ(
        loop::CFeeder::feederAudioSupplierHelper(track->getFeederSwitchData(), 512.0, 3, kBlock, three, nullptr), -50);
    EXPECT_EQ(third.left, std::vector<float>(kBlock, 0.0f));
}

TEST_F(FeederRenderEntry, SwitchingAndCatchingUpAllocateNothing)
{
    auto a = section();
    auto b = section(1);
    auto c = section();
    for (int i = 0; i < 6; ++i)
        cue(i % 3 == 0 ? a : i % 3 == 1 ? b : c, i * 1.3);
    // Falls inside the block at 29696, so applying a tempo change is part of what is measured.
    track->setTempoChangeAtSample(100.0f, 30000.0);

    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    // Built outside the measured thread, so the allocations of its vectors are not counted.
    Block block;
    // This thread variable hides the member function of the same name, which is why the calls
    // inside go through this.
    std::thread render([&] {
        testsupport::RealtimeThreadScope realtime;
        // The counters are running totals, so the test compares the difference over the renders.
        const auto before = testsupport::realtimeAllocationCount();
        const auto freesBefore = testsupport::realtimeFreeCount();
        for (double t = 0.0; t < 40000.0; t += kBlock)
            this->render(t, block);
        // A jump over two cues: the catch-up path.
        for (double t = 150000.0; t < 160000.0; t += kBlock)
            this->render(t, block);
        allocations = testsupport::realtimeAllocationCount() - before;
        frees = testsupport::realtimeFreeCount() - freesBefore;
    });
    // The join must come before the checks: the thread writes both results, and they may be read
    // only once it has ended.
    render.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_TRUE(currentFeeder()->refersToAudioSection(c));
}

} // namespace
