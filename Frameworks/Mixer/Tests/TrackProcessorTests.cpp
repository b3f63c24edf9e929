// Rendering one track offline: its own time, its channels, values posted to
// the processor, failures that keep the time, and no allocation once warm.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "TestSupport/AllocationCounter.h"

namespace {

using mixercore::MixerRig;
using mixercore::Source;

// Repeats every 997 frames, not a multiple of the 512-frame buffer, so neighbouring buffers
// differ. The added 0.001 keeps the signal above zero, so tests can divide by it to find the gain.
Float32 Signal(Float64 frame, UInt32) { return Float32(std::fmod(frame, 997.0) / 997.0) + 0.001f; }

// A mono track panned to the middle of a stereo mix.
constexpr UInt32 kFeatures = kKVTrackFeatureLevel | kKVTrackFeaturePanner | kKVTrackFeatureMuter;

// Holds one track with its processor, which starts at 1000.5. Each successful render moves it by
// 512 frames, so buffers begin at 1000.5, 1512.5, 2024.5, 2536.5 and 3048.5; the posted times
// below are chosen against these.
class TrackProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.signal = Signal;
        track = rig.AddTrack(source, kFeatures, 1);
        // The half frame makes any rounding of the processor's time visible in the source's
        // requests.
        ASSERT_EQ(KVTrackProcessorCreateForTrack(track, 1000.5, &processor), 0);
        ASSERT_EQ(KVModuleGetIndexedParameter(track->GetLevelModule(), 0, &level), 0);
    }
    // Runs before the members are destroyed, so the processor goes while its track and mixer still
    // exist.
    void TearDown() override { EXPECT_EQ(KVTrackProcessorDestroy(processor), 0); }

    // Renders the next buffer into the two mix channels; a third buffer must stay untouched.
    OSStatus Render()
    {
        // The signal is never negative, so a sample left at -9 was not written.
        for (auto* channel : { &left, &right, &spare })
            channel->assign(kFrames, -9.0f);
        Float32* buffers[] = { left.data(), right.data(), spare.data() };
        return KVTrackProcessorProcess(processor, kFrames, buffers);
    }

    static constexpr UInt32 kFrames = 512;
    MixerRig rig;
    Source source;
    KVTrack* track = nullptr;
    KVTrackProcessor* processor = nullptr;
    KVParameter* level = nullptr;
    std::vector<Float32> left, right, spare;
};

// The mixer's tracks share their render memory; a track pulled on another thread must not write into it.
TEST_F(TrackProcessorTest, APulledTrackRendersIntoMemoryOfItsOwnUntilItsProcessorGoes)
{
    Source otherSource = mixercore::Constant(0.25f), thirdSource = mixercore::Constant(0.5f);
    KVTrack* other = rig.AddTrack(otherSource, kFeatures, 1);
    KVTrack* third = rig.AddTrack(thirdSource, kFeatures, 1);
    // Pairs the memory where the track's samples come in with the memory its panner writes to, the
    // two ends of the track's chain.
    auto memory = [](KVTrack* t) {
        return std::make_pair(mixercore::BusMemory(t->GetInputModule(), kAudioUnitScope_Input),
            mixercore::BusMemory(t->GetPannerModule(), kAudioUnitScope_Output));
    };
    // Neither of these two has a processor yet, so they share; the fixture's track already has one
    // and stands apart.
    EXPECT_EQ(memory(other), memory(third));
    EXPECT_NE(memory(track).first, memory(other).first);
    EXPECT_NE(memory(track).second, memory(other).second);

    KVTrackProcessor* second = nullptr;
    ASSERT_EQ(KVTrackProcessorCreateForTrack(other, 0.0, &second), 0);
    EXPECT_NE(memory(other).first, memory(third).first);
    // Memory of its own also means apart from other tracks with processors, as these may be pulled
    // at the same time.
    EXPECT_NE(memory(other).first, memory(track).first);
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(KVTrackProcessorDestroy(second), 0);
    // With its processor gone, the track returns to the memory shared by the mixer's tracks.
    EXPECT_EQ(memory(other), memory(third));
}

TEST_F(TrackProcessorTest, RendersTheTrackAtItsOwnUnflooredTimeIntoOneBufferPerMixChannel)
{
    ASSERT_EQ(Render(), 0);
    ASSERT_GE(source.requestCount, 1u);
    EXPECT_EQ(source.requests[0], std::make_pair(1000.5, kFrames));
    // The panner's gain for the middle, the same on both sides and for every frame.
    const Float32 gain = left[0] / Signal(1000.5, 0);
    EXPECT_GT(gain, 0.5f);
    for (UInt32 i = 0; i < kFrames; ++i) {
        ASSERT_FLOAT_EQ(left[i], Signal(1000.5 + i, 0) * gain) << i;
        ASSERT_EQ(right[i], left[i]) << i;
    }
    EXPECT_EQ(spare, std::vector<Float32>(kFrames, -9.0f));
    const std::size_t before = source.requestCount;
    ASSERT_EQ(Render(), 0);
    // 1000.5 + 512: the half frame is carried on to the next buffer.
    EXPECT_EQ(source.requests[before], std::make_pair(1512.5, kFrames));
    EXPECT_FLOAT_EQ(left[0], Signal(1512.5, 0) * gain);
}

// The failed render was due at 1512.5. Had it moved the time, the repeated call would ask for
// 2024.5 and a buffer would be lost.
TEST_F(TrackProcessorTest, AFailedRenderKeepsTheTimeSoTheCallCanBeRepeated)
{
    ASSERT_EQ(Render(), 0);
    source.status = -1;
    EXPECT_NE(Render(), 0);
    source.status = 0;
    const std::size_t before = source.requestCount;
    ASSERT_EQ(Render(), 0);
    EXPECT_EQ(source.requests[before], std::make_pair(1512.5, kFrames));
}

TEST_F(TrackProcessorTest, ValuesPostedToTheProcessorApplyToWhatItRenders)
{
    ASSERT_EQ(Render(), 0); // 1000.5
    const Float32 gain = left[0] / Signal(1000.5, 0);
    // 1600.25 lies 87.75 frames into the buffer that starts at 1512.5, so that render has to pick
    // the value up.
    ASSERT_EQ(KVTrackProcessorPostParameterValueAtTime(processor, level, 1600.25, 0.1), 0);
    ASSERT_EQ(Render(), 0); // 1512.5: the level glides to its new value
    Float32 value = 0;
    ASSERT_EQ(KVParameterGetCurrentValue(level, &value), 0);
    EXPECT_EQ(value, 0.1f) << "the value is narrowed to the nearest Float32";
    ASSERT_EQ(Render(), 0); // 2024.5
    // This buffer begins after the glide, so the new level holds from its first frame on; the one
    // before is not compared because its level still moves.
    for (UInt32 i = 0; i < kFrames; ++i)
        ASSERT_FLOAT_EQ(left[i], Signal(2024.5 + i, 0) * gain * 0.1f) << i;

    // The ramp from 2600 to 3000 lies wholly inside the buffer from 2536.5 to 3048.5.
    ASSERT_EQ(KVTrackProcessorPostParameterRamp(processor, level, 0.2f, 2600.0, 1.0f, 3000.0), 0);
    ASSERT_EQ(Render(), 0); // 2536.5
    ASSERT_EQ(Render(), 0); // 3048.5: past the ramp's end
    ASSERT_EQ(KVParameterGetCurrentValue(level, &value), 0);
    EXPECT_EQ(value, 1.0f);
}

TEST_F(TrackProcessorTest, AllocatesNothingPerBufferOnceWarm)
{
    // Four warm-up buffers bring the time to 3048.5, so the ramp still runs when counting starts
    // and ends in the twelfth of the sixteen counted buffers. Both the moving and the settled
    // level are covered.
    ASSERT_EQ(KVTrackProcessorPostParameterRamp(processor, level, 0.5f, 1000.0, 1.0f, 9000.0), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Render(), 0);
    // Taken after the warm-up, when the vectors have their size; they are not resized again, so
    // the pointers stay valid.
    Float32* buffers[] = { left.data(), right.data() };
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(KVTrackProcessorProcess(processor, kFrames, buffers), 0);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}

// Stands outside the fixture, whose track has a muter. A refused call leaves the processor null,
// so there is nothing to destroy.
TEST(TrackProcessor, RefusesATrackWithoutAMuter)
{
    MixerRig rig;
    Source source;
    source.signal = Signal;
    KVTrack* track = rig.AddTrack(source, kKVTrackFeatureLevel | kKVTrackFeaturePanner, 1);
    KVTrackProcessor* processor = nullptr;
    EXPECT_EQ(KVTrackProcessorCreateForTrack(track, 0.0, &processor), paramErr);
    EXPECT_EQ(processor, nullptr);
}

} // namespace
