// The plain and silent feeders on their own (no engine track): reading, looping,
// one-shot ends, sample formats, fades, disk overloads and the factory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Engine/CFeeder.h"
#include "Engine/CSilentFeeder.h"
#include "Engine/EngineExports.h"
#include "Engine/Tests/FeederFixtures.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/HostTime.h"
#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/NotificationDelivery.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"

using namespace std::chrono_literals;
using feedertest::SampleKind;

namespace {

using feedertest::Block;
using feedertest::kBlock;

// Fixture for feeders that read real wave files. Each file written for a test encodes the frame
// number in its samples, so rendered audio can be turned back into source positions and compared
// exactly instead of by ear or by approximate waveform.
class Feeder : public ::testing::Test {
protected:
    // Writes a fresh wave file, wraps it in a section and loads a feeder from it. The looping
    // state is set before the reload, so the feeder already has it when it reads its source. A
    // load switch, when given, lets the test make the section's data unavailable later.
    loop::CFeederRef makeFeeder(std::uint32_t frames, int channels = 2, SampleKind kind = SampleKind::Int16,
        bool looping = true, feedertest::LoadSwitch* loadSwitch = nullptr)
    {
        // The counter gives loop0.wav, loop1.wav and so on, so a test with several feeders never
        // writes over a file that another one is reading.
        const auto path = directory / ("loop" + std::to_string(fileCount++) + ".wav");
        feedertest::writeEncodedWave(path, frames, channels, kind);
        loop::CFeederRef feeder(new loop::CFeeder(feedertest::fileSection(path, loadSwitch), nullptr, 0));
        feeder->setLoopingState(looping);
        feeder->reloadFromAudioSource();
        return feeder;
    }

    // The source frame of every rendered frame, checking that the right channel matches the left.
    static std::vector<std::int64_t> framesOf(const Block& block)
    {
        std::vector<std::int64_t> frames;
        for (std::size_t i = 0; i < block.left.size(); ++i) {
            // EXPECT rather than ASSERT, because a fatal assertion needs a function returning
            // void. In stereo files the right sample is the negated left one, so swapped or
            // duplicated channels show up here.
            EXPECT_FLOAT_EQ(block.right[i], -block.left[i]) << "frame " << i;
            frames.push_back(feedertest::decodedFrame(block.left[i]));
        }
        return frames;
    }

    // Destroyed after the locals of the test body, so the files outlive the feeders that a test
    // creates.
    testsupport::TemporaryDirectory directory;
    int fileCount = 0;
};

TEST_F(Feeder, ReadsEverySampleFormatIntoTheSameFloats)
{
    for (SampleKind kind : { SampleKind::Int16, SampleKind::Int24, SampleKind::Float32 }) {
        auto feeder = makeFeeder(2000, 2, kind);
        AudioStreamBasicDescription format {};
        feeder->getBasicDescription(&format);
        // Only 16-bit files keep their integer format. 24-bit files are reported as 32-bit float,
        // just like files that were float to begin with.
        EXPECT_EQ(format.mBitsPerChannel, kind == SampleKind::Int16 ? 16u : 32u);
        EXPECT_EQ((format.mFormatFlags & kAudioFormatFlagIsFloat) != 0, kind != SampleKind::Int16);
        EXPECT_EQ(format.mSampleRate, 44100.0);

        Block block;
        ASSERT_EQ(feeder->audioSupplier(1000.0, 2, kBlock, block.channels), 0);
        const auto frames = framesOf(block);
        for (unsigned long i = 0; i < kBlock; ++i)
            ASSERT_EQ(frames[i], 1000 + std::int64_t(i)) << "frame " << i;
    }
}

TEST_F(Feeder, MonoFileFeedsBothChannels)
{
    auto feeder = makeFeeder(2000, 1);
    Block block;
    ASSERT_EQ(feeder->audioSupplier(0.0, 2, kBlock, block.channels), 0);
    // framesOf would fail on a mono file, where the right channel is a copy of the left and not
    // its negation, so the samples are compared directly.
    for (unsigned long i = 0; i < kBlock; ++i) {
        EXPECT_EQ(block.left[i], feedertest::encodedSample(std::int64_t(i), 0));
        EXPECT_EQ(block.right[i], block.left[i]);
    }
}

TEST_F(Feeder, LoopWithInitialOffsetPlaysOnAcrossTheEnd)
{
    // 700 frames: shorter than two blocks, so the end falls inside blocks at varying points.
    auto feeder = makeFeeder(700);
    feeder->setCueFrameTime(10000.0, 0.0);
    // The source frame is (time - cue + offset) modulo the length. With offset 300 the first block
    // starts at frame 300 and reaches frame 0 at index 400; the second starts at 812 - 700 = 112.
    feeder->setInitialOffset(300.0, 0.0);
    for (int b = 0; b < 8; ++b) {
        const double t = 10000.0 + b * double(kBlock);
        Block block;
        ASSERT_EQ(feeder->audioSupplier(t, 2, kBlock, block.channels), 0);
        const auto frames = framesOf(block);
        for (unsigned long i = 0; i < kBlock; ++i)
            ASSERT_EQ(frames[i], (300 + b * std::int64_t(kBlock) + std::int64_t(i)) % 700) << "block " << b;
    }
}

TEST_F(Feeder, LoopShorterThanABlockWrapsAsOftenAsItNeeds)
{
    auto feeder = makeFeeder(100);
    Block block;
    // Starting at frame 50 of 100, this block wraps at indices 50, 150, 250, 350 and 450, and its
    // last sample is frame 561 % 100 = 61.
    ASSERT_EQ(feeder->audioSupplier(50.0, 2, kBlock, block.channels), 0);
    const auto frames = framesOf(block);
    for (unsigned long i = 0; i < kBlock; ++i)
        ASSERT_EQ(frames[i], (50 + std::int64_t(i)) % 100);
}

TEST_F(Feeder, OneShotEndsInsideABlockWithSilence)
{
    auto feeder = makeFeeder(1000, 2, SampleKind::Int16, false);
    feeder->setCueFrameTime(2048.0, 0.0);
    Block block;
    // 768 frames after the cue, 1000 - 768 = 232 frames are left, so indices 0 to 231 hold audio
    // and the rest must be written as zeros.
    ASSERT_EQ(feeder->audioSupplier(2048.0 + 768.0, 2, kBlock, block.channels), 0);
    const auto frames = framesOf(block);
    for (unsigned long i = 0; i < 232; ++i)
        ASSERT_EQ(frames[i], 768 + std::int64_t(i));
    for (unsigned long i = 232; i < kBlock; ++i)
        ASSERT_EQ(block.left[i], 0.0f);

    Block later;
    // 1280 frames after the cue the audio is already over. Running past the end still returns 0
    // with a silent block, unlike a position before the cue, which is an error.
    ASSERT_EQ(feeder->audioSupplier(2048.0 + 1280.0, 2, kBlock, later.channels), 0);
    EXPECT_EQ(later.left, std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(later.right, std::vector<float>(kBlock, 0.0f));
}

TEST_F(Feeder, RefusesMissingBuffersAndPositionsBeforeTheAudio)
{
    auto oneShot = makeFeeder(1000, 2, SampleKind::Int16, false);
    oneShot->setCueFrameTime(1000.0, 0.0);
    Block block;
    // Before its cue a one-shot has no audio to read: an error, and silence rather than stale data.
    EXPECT_EQ(oneShot->audioSupplier(500.0, 2, kBlock, block.channels), -50);
    EXPECT_EQ(block.left, std::vector<float>(kBlock, 0.0f));
    // This block covers 900 to 1411 and so contains the cue at 1000. It is refused all the same:
    // the start of the block decides, and no partial block is given.
    EXPECT_EQ(oneShot->audioSupplier(900.0, 2, kBlock, block.channels), -50);
    EXPECT_EQ(oneShot->audioSupplier(1000.0, 2, kBlock, nullptr), -50);
    // One null channel is refused just like a null array, although the other channel could be
    // filled.
    float* oneMissing[2] = { block.left.data(), nullptr };
    EXPECT_EQ(oneShot->audioSupplier(1000.0, 2, kBlock, oneMissing), -50);
    // A request for zero frames is a success, not an error.
    EXPECT_EQ(oneShot->audioSupplier(1000.0, 2, 0, block.channels), 0);

    // Sample times no transport reaches still give a block of the loop, never an overflow.
    auto looping = makeFeeder(1000);
    looping->setCueFrameTime(-1e300, 0.0);
    for (double t : { std::nan(""), double(INFINITY), -1e300, 1e300, 4.0e15 }) {
        EXPECT_EQ(looping->audioSupplier(t, 2, kBlock, block.channels), 0) << t;
        // No particular frame is expected for such times. A matching pair of channels is enough to
        // show that both were read from the same place in the loop.
        EXPECT_EQ(block.right[0], -block.left[0]);
    }
}

TEST_F(Feeder, StretchingAPlainFeederThrowsAndOddChannelCountsFailTheFades)
{
    auto feeder = makeFeeder(1000);
    // Written out by hand because EXPECT_THROW checks just the type of the exception, and the type
    // code and message matter here too.
    try {
        feeder->setStretchingState(true);
        FAIL() << "no exception";
    } catch (const zeltrix::CException& e) {
        EXPECT_EQ(e.getType(), 1);
        EXPECT_EQ(e.getMessage(), "CFeeder::setStretchingState called in feeder created without stretching request.");
    }
    // The fades run on the render thread: a channel count they cannot handle is a status, not an exception.
    Block block;
    std::fill(block.left.begin(), block.left.end(), 1.0f);
    float* three[3] = { block.left.data(), block.right.data(), block.left.data() };
    // The fade covers the whole block, so had it been applied, frame 1 would have come out near
    // 1/512 instead of 1.
    feeder->startFadeIn(0.0, double(kBlock));
    EXPECT_EQ(feeder->doFadeInsAndOuts(0.0, 3, kBlock, three), paramErr);
    EXPECT_EQ(block.left[1], 1.0f) << "the buffers are left as they were";
}

TEST_F(Feeder, FadesAreLinearRampsOverTheirWindows)
{
    auto feeder = makeFeeder(1000);
    EXPECT_EQ(feeder->getFadeTime(), 220.0); // 5 ms of 44100, truncated

    // The windows are in the same sample time as t, the start of the block, and -1, -1 stands for
    // no fade. Each pair in gains is a frame index within the block and the level expected there.
    struct Case {
        double inStart, inEnd, outStart, outEnd;
        double t;
        std::vector<std::pair<unsigned long, float>> gains;
    };
    // Fade-in gain is (t + frame - start) / (end - start), and fade-out is 1 minus that: with a
    // window of 1100 to 1200, frame 150 is at 1150 and gets 50 / 100 = 0.5. The frame exactly at
    // the end of a fade-out is left at full level in the third case, but is 0 in the fourth, where
    // it is the last of the block.
    const std::vector<Case> cases {
        // Fade-in over frames 100..199 of this block.
        { 1100.0, 1200.0, -1.0, -1.0, 1000.0,
            { { 99, 1.0f }, { 100, 0.0f }, { 150, 0.5f }, { 199, 0.99f }, { 200, 1.0f } } },
        // A fade-in that began in the previous block continues.
        { 900.0, 1100.0, -1.0, -1.0, 1000.0, { { 0, 0.5f }, { 50, 0.75f }, { 100, 1.0f } } },
        // Fade-out ending inside the block; what follows is not touched.
        { -1.0, -1.0, 1000.0, 1100.0, 1000.0, { { 0, 1.0f }, { 50, 0.5f }, { 99, 0.01f }, { 100, 1.0f } } },
        // A fade-out whose end is one frame short of the block's end reaches the last frame.
        { -1.0, -1.0, 1311.0, 1511.0, 1000.0, { { 310, 1.0f }, { 411, 0.5f }, { 511, 0.0f } } },
        // None: -1, -1.
        { -1.0, -1.0, -1.0, -1.0, 1000.0, { { 0, 1.0f }, { 511, 1.0f } } },
    };
    for (const auto& c : cases) {
        // Input of all ones makes each output sample equal to the gain applied to it.
        std::vector<float> left(kBlock, 1.0f);
        std::vector<float> right(kBlock, 1.0f);
        float* channels[2] = { left.data(), right.data() };
        // One feeder serves all the cases, so both windows are set every time; otherwise a fade
        // from the case before could carry over.
        feeder->startFadeIn(c.inStart, c.inEnd);
        feeder->startFadeOut(c.outStart, c.outEnd);
        feeder->doFadeInsAndOuts(c.t, 2, kBlock, channels);
        for (const auto& [frame, gain] : c.gains) {
            EXPECT_NEAR(left[frame], gain, 1e-6) << "in " << c.inStart << " out " << c.outStart << " frame " << frame;
            EXPECT_EQ(right[frame], left[frame]);
        }
    }
}

// Missing data must not fail the render: the feeder plays silence and posts a notification,
// limited by a clock that the test moves by hand. Posts are counted only after pumping the main
// thread, where the observer is called.
TEST_F(Feeder, DataNotLoadedPlaysSilenceAndPostsAtMostTwiceASecond)
{
    auto& mainThread = foundation::MainThread::pumped();
    int posts = 0;
    auto token = foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        EngineDiskOverloadNotification, {}, [&](const foundation::Notification&) { ++posts; });

    // Declared before the feeders so that it outlives them, as their sections refer to it.
    feedertest::LoadSwitch loadSwitch;
    auto feeder = makeFeeder(50000, 2, SampleKind::Int16, true, &loadSwitch);
    auto preview = makeFeeder(50000, 2, SampleKind::Int16, true, &loadSwitch);
    // The preview feeder misses its data as well. If it posted under a limit of its own, the first
    // burst would give two posts instead of one.
    preview->setIsPreviewFeeder(true);
    // Turned off only once both feeders are built, so that their reload still finds the data.
    loadSwitch.loaded = false;
    // Time stands still unless the test advances it, so every block of a burst falls at the same
    // instant, however long the burst really takes.
    struct ManualClock {
        std::uint64_t now = foundation::secondsToHostTime(100.0);
        static std::uint64_t read(void* context) noexcept { return static_cast<ManualClock*>(context)->now; }
    } clock;
    feeder->setClock(&ManualClock::read, &clock);
    preview->setClock(&ManualClock::read, &clock);
    auto& center = foundation::DistributedNotificationCenter::defaultCenter();

    // Renders 40 blocks, 20480 frames, on both feeders. A failed ASSERT in here leaves only the
    // lambda, not the test.
    auto renderBurst = [&](double start) {
        for (int b = 0; b < 40; ++b) {
            Block block;
            ASSERT_EQ(feeder->audioSupplier(start + b * double(kBlock), 2, kBlock, block.channels), 0);
            ASSERT_EQ(block.left, std::vector<float>(kBlock, 0.0f));
            ASSERT_EQ(block.right, std::vector<float>(kBlock, 0.0f));
            ASSERT_EQ(preview->audioSupplier(start + b * double(kBlock), 2, kBlock, block.channels), 0);
        }
    };
    renderBurst(0.0);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(center, mainThread));
    EXPECT_EQ(posts, 1);

    // Exactly half a second is not enough: the gap since the last post has to be longer than that.
    clock.now += foundation::secondsToHostTime(0.5);
    renderBurst(20480.0);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(center, mainThread));
    EXPECT_EQ(posts, 1) << "half a second after the last post";

    // Now 0.501 seconds have gone by since the first post, so one more is allowed.
    clock.now += foundation::secondsToHostTime(0.001);
    renderBurst(0.0);
    ASSERT_TRUE(testsupport::deliverPostedNotifications(center, mainThread));
    EXPECT_EQ(posts, 2);

    // Once the data is back, the same feeder plays it again without a reload.
    loadSwitch.loaded = true;
    Block block;
    ASSERT_EQ(feeder->audioSupplier(0.0, 2, kBlock, block.channels), 0);
    EXPECT_EQ(framesOf(block)[10], 10);
}

TEST_F(Feeder, RendersWithoutAllocating)
{
    auto loopFeeder = makeFeeder(700);
    auto oneShot = makeFeeder(700, 1, SampleKind::Float32, false);
    loop::CFeederRef silent(new loop::CSilentFeeder(nullptr));
    silent->reloadFromAudioSource();
    Block block;
    std::uint64_t allocations = 0;
    std::thread render([&] {
        // The count is taken inside this scope and on the render thread itself, so the cost of
        // starting the thread and building the feeders stays out of it.
        testsupport::RealtimeThreadScope realtime;
        const auto before = testsupport::realtimeAllocationCount();
        // 64 blocks are 32768 frames: the 700-frame loop wraps many times, and the one-shot passes
        // its end in the second block, so the wrapping and the silent paths are covered too.
        for (int b = 0; b < 64; ++b) {
            const double t = b * double(kBlock);
            loopFeeder->audioSupplier(t, 2, kBlock, block.channels);
            loopFeeder->doFadeInsAndOuts(t, 2, kBlock, block.channels);
            oneShot->audioSupplier(t, 2, kBlock, block.channels);
            silent->audioSupplier(t, 2, kBlock, block.channels);
        }
        allocations = testsupport::realtimeAllocationCount() - before;
    });
    // The join also makes the plain allocations variable readable here, since the other thread has
    // finished writing it.
    render.join();
    EXPECT_EQ(allocations, 0u);
}

TEST(SilentFeeder, ReportsA512FrameSilentLoopAndRefersOnlyToTheEmptySection)
{
    // An empty section is what makes the factory choose the silent feeder.
    auto feeder = loop::IFeeder::feederFactory(loop::CAudioSectionRef(), nullptr, 2, false, false, true, 0, 0);
    ASSERT_TRUE(dynamic_cast<loop::CSilentFeeder*>(feeder.getPtr()));
    AudioStreamBasicDescription format {};
    feeder->getBasicDescription(&format);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    // Two channels of 16 bits make 4 bytes per frame.
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_TRUE(feeder->refersToAudioSection(loop::CAudioSectionRef()));
    // A section that exists but holds nothing is still different from the null reference.
    EXPECT_FALSE(feeder->refersToAudioSection(loop::CAudioSectionRef(new loop::CAudioSection())));

    Block block;
    EXPECT_EQ(feeder->audioSupplier(0.0, 2, kBlock, block.channels), 0);
    EXPECT_EQ(block.left, std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(block.right, std::vector<float>(kBlock, 0.0f));
    EXPECT_THROW(feeder->setStretchingState(true), zeltrix::CParamException);
}

TEST_F(Feeder, FactoryMakesPlainFeedersAndCopiesThemWithTheirSections)
{
    const auto path = directory / "factory.wav";
    feedertest::writeEncodedWave(path, 3000, 2, SampleKind::Int16);
    auto section = feedertest::fileSection(path);
    auto feeder = loop::IFeeder::feederFactory(section, nullptr, 2, false, false, false, 0, 0);
    ASSERT_TRUE(dynamic_cast<loop::CFeeder*>(feeder.getPtr()));
    EXPECT_FALSE(feeder->getLoopingState());
    EXPECT_FALSE(feeder->getStretchingState());
    EXPECT_TRUE(feeder->refersToAudioSection(section));

    // This overload takes an existing feeder and builds a new one on the same section. The looping
    // state comes from the argument, not from the original, which does not loop.
    auto copy = loop::IFeeder::feederFactory(feeder, true, false, false);
    auto* plainCopy = dynamic_cast<loop::CFeeder*>(copy.getPtr());
    ASSERT_TRUE(plainCopy);
    EXPECT_TRUE(copy->getLoopingState());
    EXPECT_TRUE(copy->refersToAudioSection(section));
    EXPECT_TRUE(plainCopy->refersToAudioSource(section->getAudioSource()));
    Block block;
    ASSERT_EQ(copy->audioSupplier(2900.0, 2, kBlock, block.channels), 0);
    EXPECT_EQ(framesOf(block)[100], 0); // looping now: frame 3000 is frame 0 again

    // Forgetting the section also drops the audio source reached through it, as the last check
    // shows.
    plainCopy->forgetAudioSection(section);
    EXPECT_TRUE(plainCopy->refersToNoAudioSections());
    EXPECT_FALSE(plainCopy->refersToAudioSource(section->getAudioSource()));
}

} // namespace
