#include "Engine/Stretch/StretchSliceRenderer.h"
#include "TestSupport/AllocationCounter.h"
#include "Zeltrix/CException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using loop::CStretchFeederPrimitiveBase;
using loop::StretchSliceRenderer;

namespace {

constexpr double kRate = 44100.0;
constexpr std::uint32_t kLength = 8820; // 0.2 s
const std::vector<std::uint32_t> kQuarters = { 0, 2205, 4410, 6615 };

// A loop whose every frame encodes its own number: mono float holds it as is, stereo 16-bit holds it on
// the left and its negation on the right.
struct IndexedLoop {
    std::vector<float> mono;
    std::vector<short> stereo;
    IndexedLoop()
    {
        for (std::uint32_t i = 0; i < kLength; ++i) {
            mono.push_back(static_cast<float>(i));
            stereo.push_back(static_cast<short>(i));
            stereo.push_back(static_cast<short>(-static_cast<int>(i)));
        }
    }
};

const IndexedLoop& loopData()
{
    static const IndexedLoop data;
    return data;
}

void configure(StretchSliceRenderer& renderer, bool stereo16, const std::vector<std::uint32_t>& transients)
{
    if (stereo16)
        renderer.configure(loopData().stereo.data(), false, 2, kLength, kRate, transients);
    else
        renderer.configure(loopData().mono.data(), true, 1, kLength, kRate, transients);
}

// The source frame a rendered left value names.
double sourceFrame(float value, bool stereo16) { return stereo16 ? value * 32768.0 : value; }

std::vector<std::uint32_t> kinds(const StretchSliceRenderer& renderer)
{
    std::vector<std::uint32_t> result;
    for (std::size_t i = 0; i < renderer.instructionCount(); ++i)
        result.push_back(renderer.instruction(i).m_kind);
    return result;
}

std::vector<std::uint32_t> lengths(const StretchSliceRenderer& renderer)
{
    std::vector<std::uint32_t> result;
    for (std::size_t i = 0; i + 1 < renderer.instructionCount(); ++i)
        result.push_back(renderer.instruction(i).m_length);
    return result;
}

} // namespace

// The first list of a fresh start, at frame 0, for the slice 0 ... 2205 at several stretch factors.
TEST(StretchSliceRenderer, ListChosenByRatio)
{
    struct Row {
        const char* name;
        double factor;
        bool tempoIsConstant;
        double pitch;
        std::vector<std::uint32_t> kinds;
        std::vector<std::uint32_t> lengths; // empty: not checked
    };
    const std::vector<Row> rows = {
        { "own tempo resamples", 1.0, true, 1.0, { 9, 0 }, { 2205 } },
        { "within 0.59 percent resamples", 1.005, true, 1.0, { 9, 0 }, { 2216 } },
        { "own tempo under a ramp plays the slice as it stands", 1.0, false, 1.0, { 2, 0 }, { 2205 } },
        { "within 0.59 percent under a ramp crossfades", 1.005, false, 1.0, { 2, 4, 2, 0 }, { 1654, 551, 11 } },
        { "own tempo with a pitch crossfades", 1.0, true, 1.5, { 2, 4, 2, 0 }, { 1654, 551, 0 } },
        { "much faster crossfades all", 0.5, true, 1.0, { 4, 0 }, { 1102 } },
        { "slightly faster skips part of the middle", 0.95, true, 1.0, { 2, 4, 2, 0 }, { 1543, 551, 0 } },
        { "1.2 times slower repeats a quarter", 1.2, true, 1.0, { 2, 4, 2, 0 }, { 1654, 551, 441 } },
        { "twice as slow turns three times", 2.0, true, 1.0, { 2, 5, 3, 6, 2, 5, 3, 6, 2, 0 },
            { 827, 551, 184, 551, 184, 551, 184, 551, 827 } },
        { "14.5 times slower still plays", 14.5, true, 1.0, {}, {} },
        { "15 times slower is silence", 15.0, true, 1.0, { 1, 0 }, { 33075 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StretchSliceRenderer renderer;
        configure(renderer, false, kQuarters);
        renderer.makeInstructionList(0, 512, kLength * row.factor, row.tempoIsConstant, row.pitch);
        const auto target = static_cast<std::uint32_t>(std::floor(row.factor * 2205.0));
        EXPECT_EQ(renderer.state().framesLeft, target);
        if (!row.kinds.empty()) {
            EXPECT_EQ(kinds(renderer), row.kinds);
        } else {
            EXPECT_NE(kinds(renderer).front(), 1u);
        }
        if (!row.lengths.empty()) {
            EXPECT_EQ(lengths(renderer), row.lengths);
        }
        std::uint64_t sum = 0;
        for (const std::uint32_t length : lengths(renderer))
            sum += length;
        EXPECT_EQ(sum, target) << "the list's lengths add up to its target";
    }
}

// Slowed to 2: three turns inside the region ending 20 frames before the slice end, then the last z frames.
TEST(StretchSliceRenderer, TwiceAsSlowTurnsBackAndForth)
{
    StretchSliceRenderer renderer;
    configure(renderer, false, kQuarters);
    renderer.makeInstructionList(0, 512, kLength * 2.0, true, 1.0);
    ASSERT_EQ(renderer.instructionCount(), 10u);
    const std::int64_t src1[] = { 0, 827, 1634, 1450, 1450, 1634, 1634, 1450, 1378 };
    const std::pair<std::size_t, std::int64_t> src2[] = { { 1, 2185 }, { 3, 899 }, { 5, 2185 }, { 7, 827 } };
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(renderer.instruction(i).src1Index(), src1[i]) << "record " << i;
    for (const auto& [record, index] : src2)
        EXPECT_EQ(renderer.instruction(record).src2Index(), index) << "record " << record;
}

// Slowed to 1.2: the first three quarters, a quarter crossfaded into the material from 0.55 S, the last 0.2 S.
TEST(StretchSliceRenderer, SlowerByAFifthRepeatsFromFiftyFivePercent)
{
    StretchSliceRenderer renderer;
    configure(renderer, false, kQuarters);
    std::vector<float> left(2646), right(2646);
    renderer.render(0, left.size(), left.data(), right.data(), kLength * 1.2, true, 1.0);
    for (int i = 0; i < 1654; ++i)
        ASSERT_EQ(left[i], i);
    for (int i = 0; i < 551; ++i) {
        const double x = i / 551.0;
        const double in = x < 0.5 ? 1.414213 * x : 0.5857864 * x + 0.4142136;
        const double out = x < 0.5 ? 1.0 - 0.5857864 * x : 1.414213 * (1.0 - x);
        ASSERT_NEAR(left[1654 + i], (1654 + i) * out + (1213 + i) * in, 1e-2) << i;
    }
    for (int i = 0; i < 441; ++i)
        ASSERT_EQ(left[2205 + i], 1764 + i);
    EXPECT_EQ(left, right);
}

// Over 100 passes at each factor, every slice begins with its own first frame at the stream frame its
// share of the loop says, and (slowing down) ends with its own last frame: no gap, overlap or drift.
TEST(StretchSliceRenderer, SlicesJoinSeamlesslyOverAHundredPasses)
{
    for (const bool stereo16 : { false, true }) {
        for (const double factor : { 1.25, 1.2345, 2.0, 3.7 }) {
            SCOPED_TRACE(std::to_string(factor) + (stereo16 ? " stereo 16-bit" : " mono float"));
            StretchSliceRenderer renderer;
            configure(renderer, stereo16, kQuarters);
            const double loopLength = kLength * factor;
            const auto total = static_cast<std::int64_t>(std::floor(loopLength * 100));
            std::vector<float> left(total + 512), right(total + 512);
            for (std::int64_t at = 0; at < total; at += 512)
                renderer.render(at, 512, left.data() + at, right.data() + at, loopLength, true, 1.0);
            for (int pass = 0; pass < 100; ++pass) {
                for (const std::uint32_t transient : kQuarters) {
                    const double end = static_cast<double>(pass) * kLength + transient;
                    const auto begins = static_cast<std::int64_t>(std::floor(end * loopLength / kLength));
                    ASSERT_EQ(sourceFrame(left[begins], stereo16), transient) << "pass " << pass;
                    if (stereo16) {
                        ASSERT_EQ(right[begins] * 32768.0, -static_cast<double>(transient));
                    }
                    if (begins > 0) {
                        const std::uint32_t previous = transient == 0 ? kLength - 1 : transient - 1;
                        ASSERT_EQ(sourceFrame(left[begins - 1], stereo16), previous) << "pass " << pass;
                    }
                }
            }
        }
    }
}

// At the loop's own tempo the resampled slices reproduce the loop and wrap seamlessly at its end.
TEST(StretchSliceRenderer, OwnTempoPlaysTheLoopUnchanged)
{
    StretchSliceRenderer renderer;
    configure(renderer, false, kQuarters);
    std::vector<float> left(kLength * 3), right(kLength * 3);
    for (std::size_t at = 0; at < left.size(); at += 300) {
        const std::size_t frames = std::min<std::size_t>(300, left.size() - at);
        renderer.render(static_cast<std::int64_t>(at), frames, left.data() + at, right.data() + at, kLength, true, 1.0);
    }
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], i % kLength) << i;
}

// A new stretch factor mid-list: the list in progress finishes its slice, the next list uses the new length.
TEST(StretchSliceRenderer, TempoChangeMidBufferKeepsTheSourceContinuous)
{
    StretchSliceRenderer renderer;
    configure(renderer, false, kQuarters);
    std::vector<float> left(8000), right(8000);
    renderer.render(0, 1000, left.data(), right.data(), kLength * 1.25, true, 1.0);
    renderer.render(1000, 7000, left.data() + 1000, right.data() + 1000, kLength * 1.5, true, 1.0);
    for (int i = 1; i < 1500; ++i)
        ASSERT_EQ(left[i], left[i - 1] + 1) << i;
    // Slice 0 ends at 1.25 × 2205 (frame 2756); slice 1 then lasts 1.5 × its share, up to 1.5 × 4410.
    EXPECT_EQ(left[2756], 2205);
    EXPECT_EQ(left[6615], 4410);
    EXPECT_EQ(left[6614], 4409);
}

TEST(StretchSliceRenderer, TransientsAreSanitizedAndMerged)
{
    struct Row {
        const char* name;
        std::vector<std::uint32_t> raw;
        std::vector<std::uint32_t> clean;
    };
    const std::vector<Row> rows = {
        { "unsorted with duplicates", { 4410, 0, 2205, 4410, 2205 }, { 0, 2205, 4410 } },
        { "past the end and within 30 ms of it", { 0, 99999, 8000, 7497 }, { 0, 7497, kLength } },
        { "none", {}, { 0 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(StretchSliceRenderer::sanitizeTransients(row.raw, kLength, kRate), row.clean) << row.name;

    // A slice shorter than 10 ms (441 frames) is merged with the next once; still short, it plays as is.
    struct MergeRow {
        std::vector<std::uint32_t> transients;
        std::int64_t sliceEnd;
        std::int32_t nextIndex;
    };
    const MergeRow merges[] = {
        { { 0, 2205, 2300, 4410 }, 4410, 3 }, { { 0, 2205, 2300, 2400, 4410 }, 2400, 3 },
        { { 0, 2205, 8700 }, kLength, 2 }, // within 30 ms of the end: the slice runs to the end
    };
    for (const MergeRow& merge : merges) {
        StretchSliceRenderer renderer;
        configure(renderer, false, merge.transients);
        StretchSliceRenderer::State state;
        state.sliceStart = 2205;
        state.sliceEnd = 2205;
        renderer.setState(state);
        renderer.makeInstructionList(2205 * 2, 512, kLength * 2.0, true, 1.0);
        EXPECT_EQ(renderer.state().sliceEnd, merge.sliceEnd);
        EXPECT_EQ(renderer.state().nextSliceIndex, merge.nextIndex);
    }
}

TEST(StretchSliceRenderer, TransientCheckMessages)
{
    const std::pair<std::vector<std::uint32_t>, std::string> rows[] = {
        { {}, "CStretchFeeder::reloadFromAudioSource Our parser has no transients!" },
        { { 0, 0 }, "CStretchFeeder::reloadFromAudioSource: Transients found, but they are all zero!" },
    };
    for (const auto& [positions, message] : rows) {
        try {
            StretchSliceRenderer::checkTransients(positions);
            ADD_FAILURE() << message;
        } catch (const zeltrix::CException& exception) {
            EXPECT_EQ(exception.getType(), 1);
            EXPECT_EQ(exception.getMessage(), message);
        }
    }
    EXPECT_NO_THROW(StretchSliceRenderer::checkTransients({ 0, 2205 }));
    // A renderer given transients that fail the check still plays, as one slice.
    StretchSliceRenderer renderer;
    configure(renderer, false, {});
    std::vector<float> left(kLength), right(kLength);
    renderer.render(0, kLength, left.data(), right.data(), kLength, true, 1.0);
    EXPECT_EQ(left[kLength - 1], kLength - 1);
}

// Lengths that cannot be stretched, and data that is missing, play silence and never leave the buffers.
TEST(StretchSliceRenderer, UnplayableRequestsRenderSilence)
{
    const double lengths[] = { 0.0, -100.0, std::nan(""), INFINITY, 1e300, kLength * 40.0 };
    for (const double loopLength : lengths) {
        StretchSliceRenderer renderer;
        configure(renderer, true, kQuarters);
        std::vector<float> left(1024, 3.0f), right(1024, 3.0f);
        renderer.render(0, 1000, left.data(), right.data(), loopLength, true, 1.0);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(left[i], 0.0f) << loopLength;
        EXPECT_EQ(left[1000], 3.0f);
    }
    StretchSliceRenderer withoutData;
    withoutData.configure(nullptr, false, 2, kLength, kRate, kQuarters);
    std::vector<float> left(64, 3.0f), right(64, 3.0f);
    withoutData.render(0, 64, left.data(), right.data(), kLength, true, 1.0);
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
}

TEST(StretchSliceRenderer, RenderingAllocatesNothing)
{
    StretchSliceRenderer renderer;
    configure(renderer, true, kQuarters);
    std::vector<float> left(512), right(512);
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int block = 0; block < 200; ++block)
            renderer.render(
                block * 512, 512, left.data(), right.data(), kLength * (block < 100 ? 1.3 : 0.7), true, 1.0);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
}

// Very dense transients make hundreds of tiny lists in one call; all of them play.
TEST(StretchSliceRenderer, DenseTransientsStillPlay)
{
    std::vector<std::uint32_t> transients;
    for (std::uint32_t position = 0; position < kLength; position += 2)
        transients.push_back(position);
    StretchSliceRenderer renderer;
    configure(renderer, false, transients);
    std::vector<float> left(4096), right(4096);
    renderer.render(100, 4096, left.data(), right.data(), kLength * 1.3, true, 1.0);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_GT(left[i], 0.0f) << i;
}
