// The stretching feeder as the engine plays it: chosen by a track for a beat loop, switched in by the render
// entry at its cue, following the engine's tempo, replaced by a plain looping feeder for a loop whose
// transients cannot be used, and taking over from the feeder that plays when the loop's transients change.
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
#include <functional>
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

    // A loop file whose left channel counts its frames, cued on the track at beat 0 at the tempo.
    loop::CAudioSectionRef cueIndexedLoop(const std::vector<std::uint32_t>& transients, float tempo = 100.0f)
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
        engine->setTempoChange(tempo);
        track->cueAudioSectionAtBeat(section, 0.0, 0.0, 0.0, false, 1.0, 1.0);
        return section;
    }

    // The left channel of frames rendered from sample 0 through the track's render entry; the control
    // side's work, if any, runs after the given number of blocks, between two of them.
    std::vector<long> renderLeft(
        std::size_t frames, std::size_t blocksBefore = 0, const std::function<void()>& between = {})
    {
        std::vector<long> left;
        std::vector<float> l(kBlock), r(kBlock);
        float* channels[] = { l.data(), r.data() };
        Boolean silence = false;
        for (double time = 0.0; left.size() < frames; time += kBlock) {
            if (between && left.size() == blocksBefore * kBlock)
                between();
            testsupport::RealtimeThreadScope realtime;
            EXPECT_EQ(loop::CFeeder::feederAudioSupplierHelper(
                          track->getFeederSwitchData(), time, 2, kBlock, channels, &silence),
                0);
            for (const float value : l)
                left.push_back(std::lround(value * 32768.0));
        }
        left.resize(frames);
        return left;
    }

    // The loop's transients as a tagging program hands new ones over: into the file's parser, then a reload.
    void changeTransients(const loop::CAudioSectionRef& section, const std::vector<std::uint32_t>& transients)
    {
        std::vector<loop::IFileParser::TransientStruct> records;
        for (const std::uint32_t position : transients) {
            loop::IFileParser::TransientStruct record;
            record.mSamplePosition = position;
            records.push_back(record);
        }
        section->getAudioSource()->getFile()->getFileParserRef()->setTransients(records);
        engine->reloadSectionsForAudioSource(section->getAudioSource());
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

// At the loop's own tempo each slice is its own frames, so the track plays the file as it is. Transients
// found or edited while it plays make a stretching feeder take over at a block's start: it goes on from
// where the one it replaces is, so every frame of the loop is heard once, in order, from the first.
TEST_F(StretchFeederInTheEngine, ATakeOverWhenTheTransientsChangeGoesOnWhereTheLoopIs)
{
    const struct {
        const char* name;
        std::vector<std::uint32_t> before;
        std::vector<std::uint32_t> after;
        std::size_t blocksBefore;
    } cases[] = {
        { "transients found after the first block", {}, kQuarters, 1 },
        { "a transient added inside the playing slice", kQuarters, { 0, 1500, 5512, 11025, 16537 }, 2 },
        { "a transient moved in the second pass", kQuarters, { 0, 5512, 12000, 16537 }, 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine = new loop::CEngine();
        loop::CAudioSectionRef section = cueIndexedLoop(c.before, 120.0f);
        const std::vector<long> left
            = renderLeft(kLength * 3, c.blocksBefore, [&] { changeTransients(section, c.after); });
        EXPECT_NE(dynamic_cast<loop::CStretchFeeder*>(track->getFeeder(section).getPtr()), nullptr);
        std::size_t wrong = 0;
        while (wrong < left.size() && left[wrong] == static_cast<long>(wrong % kLength))
            ++wrong;
        EXPECT_EQ(wrong, left.size()) << "frame " << wrong << " plays the loop's frame " << left[wrong];
    }
}
