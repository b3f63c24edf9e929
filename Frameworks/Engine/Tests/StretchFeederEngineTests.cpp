// The stretching feeder as the engine plays it: chosen by a track for a beat loop, switched in by the render
// entry at its cue, following the engine's tempo, and replaced by a plain looping feeder for a loop whose
// transients cannot be used.
#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/SFeederSwitchData.h"
#include "Engine/Tests/StretchFeederRig.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using stretchtest::kLength;
using stretchtest::kRate;
constexpr unsigned long kBlock = 512;
using stretchtest::kQuarters;

using CEngineRef = zeltrix::CSharedObjectRef<loop::CEngine>;

class StretchFeederInTheEngine : public ::testing::Test {
protected:
    void SetUp() override { engine = new loop::CEngine(); }

    // A loop file whose left channel counts its frames, cued on the track at beat 0.
    loop::CAudioSectionRef cueIndexedLoop(const std::vector<std::uint32_t>& transients)
    {
        std::vector<std::int16_t> shorts;
        for (std::uint32_t i = 0; i < kLength; ++i) {
            shorts.push_back(static_cast<std::int16_t>(i));
            shorts.push_back(static_cast<std::int16_t>(-static_cast<int>(i)));
        }
        const auto path = folder / ("loop" + std::to_string(transients.size()) + ".aif");
        stretchtest::writeLoopFile(path, shorts, {}, 2, kRate, 1, transients);
        loop::CAudioSectionRef section
            = new loop::CAudioSection(loop::IAudioSourceRef(new loop::CFileAudioSource(path)), 0.0, 1.0);
        section->setMode(loop::CAudioSection::kModeLoop);
        track = loop::CEngineTrackRef(static_cast<loop::CEngineTrack*>(engine->newTrack(section).getPtr()));
        engine->setTempoChange(100.0f);
        track->cueAudioSectionAtBeat(section, 0.0, 0.0, 0.0, false, 1.0, 1.0);
        return section;
    }

    // The left channel of frames rendered from sample 0 through the track's render entry.
    std::vector<long> renderLeft(std::size_t frames)
    {
        std::vector<long> left;
        std::vector<float> l(kBlock), r(kBlock);
        float* channels[] = { l.data(), r.data() };
        Boolean silence = false;
        testsupport::RealtimeThreadScope realtime;
        for (double time = 0.0; left.size() < frames; time += kBlock) {
            EXPECT_EQ(loop::CFeeder::feederAudioSupplierHelper(
                          track->getFeederSwitchData(), time, 2, kBlock, channels, &silence),
                0);
            for (const float value : l)
                left.push_back(std::lround(value * 32768.0));
        }
        left.resize(frames);
        return left;
    }

    CEngineRef engine;
    loop::CEngineTrackRef track;
    testsupport::TemporaryDirectory folder;
};

} // namespace

TEST_F(StretchFeederInTheEngine, BeatLoopFollowsTheEngineTempo)
{
    loop::CAudioSectionRef section = cueIndexedLoop(kQuarters);
    EXPECT_NE(dynamic_cast<loop::CStretchFeeder*>(track->getFeeder(section).getPtr()), nullptr);
    // At 100 BPM a pass of the loop lasts 26460 frames; each slice starts with its attack where the tempo puts it.
    const std::vector<long> left = renderLeft(26460 * 5 + 1);
    for (int pass = 0; pass <= 5; ++pass) {
        for (const std::uint32_t transient : kQuarters) {
            const auto at = static_cast<std::size_t>(std::floor((pass * kLength + transient) * 1.2));
            if (at < left.size()) {
                EXPECT_EQ(left[at], static_cast<long>(transient)) << "pass " << pass;
                if (at > 0) {
                    EXPECT_EQ(left[at - 1], static_cast<long>((transient + kLength - 1) % kLength)) << "pass " << pass;
                }
            }
        }
    }
}

TEST_F(StretchFeederInTheEngine, LoopWithoutUsableTransientsPlaysUnstretched)
{
    loop::CAudioSectionRef section = cueIndexedLoop({});
    loop::IFeederRef feeder = track->getFeeder(section);
    EXPECT_EQ(dynamic_cast<loop::CStretchFeeder*>(feeder.getPtr()), nullptr);
    EXPECT_TRUE(feeder->getLoopingState());
    const std::vector<long> left = renderLeft(kLength * 2 + 100);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], static_cast<long>(i % kLength)) << i;
}

TEST_F(StretchFeederInTheEngine, ModeChangeToABeatLoopWithoutUsableTransientsPlaysUnstretched)
{
    loop::CAudioSectionRef section = cueIndexedLoop({});
    loop::IFeederRef before = track->getFeeder(section);
    EXPECT_NO_THROW(track->sectionChangedMode(section, {}));
    loop::IFeederRef after = track->getFeeder(section);
    EXPECT_NE(after.getPtr(), before.getPtr());
    EXPECT_EQ(dynamic_cast<loop::CStretchFeeder*>(after.getPtr()), nullptr);
    EXPECT_TRUE(after->getLoopingState());
}
