/*
 * Checks single stretch instructions by giving them samples that hold their own index and
 * comparing the output with indices worked out by hand. A row of the table fills a record,
 * perform() renders it, and a separate formula gives the expected value. The tests cover both
 * sample types, mono and stereo, scalar and best kernels, and calls split at various points.
 * Further tests cover finished instructions, reads outside the data and allocation while
 * rendering.
 */
#include "Engine/Stretch/CStretchFeederPrimitive.h"
#include "Engine/Stretch/CStretchFeederPrimitiveFloat.h"
#include "Engine/Stretch/StretchVectorKernels.h"
#include "Engine/Tests/KernelPathScope.h"
#include "TestSupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using loop::CStretchFeederPrimitiveBase;

namespace {

// The source length in frames that makeRecord() announces; the table's reads stay inside it, while
// the out-of-range rows are built to cross it.
constexpr int kFrames = 64;

// Every sample holds its own interleaved index, so each output value names the sample it came from.
struct IndexedData {
    std::vector<short> shorts;
    std::vector<float> floats;
    explicit IndexedData(int samples)
        : shorts(samples)
        , floats(samples)
    {
        // The largest buffer used here has 512 samples, so the indices fit a short and are exact
        // as floats.
        std::iota(shorts.begin(), shorts.end(), short(0));
        std::iota(floats.begin(), floats.end(), 0.0f);
    }
};

// The data must hold at least kFrames * channels samples. For mono the record is told of 64
// samples even when the buffer has 128, so its limit is the announced count, not the end of the
// buffer.
std::unique_ptr<CStretchFeederPrimitiveBase> makeRecord(bool isFloat, const IndexedData& data, int channels)
{
    std::unique_ptr<CStretchFeederPrimitiveBase> record;
    if (isFloat) {
        record = std::make_unique<loop::CStretchFeederPrimitiveFloat>();
        record->setSampleData(data.floats.data(), kFrames * channels);
    } else {
        record = std::make_unique<loop::CStretchFeederPrimitive>();
        record->setSampleData(data.shorts.data(), kFrames * channels);
    }
    return record;
}

// The gains as stated for the crossfade curve, computed independently of the engine's helpers.
double fadeInGain(double x) { return x < 0.5 ? 1.414213 * x : 0.5857864 * x + 0.4142136; }
// The mirror of the fade in: the gain at x is the other's at 1 - x, apart from rounding in the
// constants. At x = 0.25 they are about 0.854 out and 0.354 in.
double fadeOutGain(double x) { return x < 0.5 ? 1.0 - 0.5857864 * x : 1.414213 * (1.0 - x); }

// Selects the formula in expectedValue(). FadeIn and FadeOut are straight lines, unlike the bent
// curve of Crossfade.
enum class Law { Plain, Crossfade, FadeIn, FadeOut, Zero };

// One instruction with the samples it must read. Sources and wrap length are given in frames;
// setUp() turns them into sample indices.
struct Case {
    const char* name;
    std::uint32_t kind;
    int channels;
    std::int64_t src1Frame;
    std::int64_t src2Frame;
    std::uint32_t length;
    Law law;
    // Sample indices read per output frame, left and right, from source 1 and (crossfades) source 2.
    std::vector<double> left1, right1, left2, right2;
    // Set only in the resample rows, and counted in frames. From 2.5 in steps of 0.5 the mono
    // reads fall at 2.5, 3, 3.5 and 4. With a wrap at 4 frames, 3.5 lies halfway between frames 3
    // and 0, giving 1.5, and 4 becomes frame 0.
    double position = 0.0, step = 0.0;
    std::uint32_t wrapFrames = 0;
};

// Stereo frame F holds samples 2F (left) and 2F + 1 (right); a mono frame F holds sample F.
const std::vector<Case>& cases()
{
    // Built on the first call and shared by the tests. In kind 5 source 2 runs backward, in kind 6
    // source 1 does; the other source runs forward.
    static const std::vector<Case> table = {
        { "silence", 1, 2, 3, 0, 4, Law::Zero, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, {}, {} },
        { "copy", 2, 2, 3, 0, 4, Law::Plain, { 6, 8, 10, 12 }, { 7, 9, 11, 13 }, {}, {} },
        { "copyMono", 2, 1, 3, 0, 4, Law::Plain, { 3, 4, 5, 6 }, { 3, 4, 5, 6 }, {}, {} },
        // Backward stereo pairs each left sample with the right sample of the frame before.
        { "copyReverse", 3, 2, 10, 0, 4, Law::Plain, { 20, 18, 16, 14 }, { 19, 17, 15, 13 }, {}, {} },
        { "copyReverseMono", 3, 1, 10, 0, 4, Law::Plain, { 10, 9, 8, 7 }, { 10, 9, 8, 7 }, {}, {} },
        { "crossfade", 4, 2, 2, 20, 4, Law::Crossfade, { 4, 6, 8, 10 }, { 5, 7, 9, 11 }, { 40, 42, 44, 46 },
            { 41, 43, 45, 47 } },
        { "crossfadeMono", 4, 1, 2, 20, 4, Law::Crossfade, { 2, 3, 4, 5 }, { 2, 3, 4, 5 }, { 20, 21, 22, 23 },
            { 20, 21, 22, 23 } },
        { "crossfadeReverse1", 5, 2, 2, 20, 4, Law::Crossfade, { 4, 6, 8, 10 }, { 5, 7, 9, 11 }, { 40, 38, 36, 34 },
            { 39, 37, 35, 33 } },
        { "crossfadeReverseMono1", 5, 1, 2, 20, 4, Law::Crossfade, { 2, 3, 4, 5 }, { 2, 3, 4, 5 }, { 20, 19, 18, 17 },
            { 20, 19, 18, 17 } },
        { "crossfadeReverse2", 6, 2, 20, 2, 4, Law::Crossfade, { 40, 38, 36, 34 }, { 39, 37, 35, 33 }, { 4, 6, 8, 10 },
            { 5, 7, 9, 11 } },
        { "crossfadeReverseMono2", 6, 1, 20, 2, 4, Law::Crossfade, { 20, 19, 18, 17 }, { 20, 19, 18, 17 },
            { 2, 3, 4, 5 }, { 2, 3, 4, 5 } },
        { "fadeIn", 7, 2, 1, 0, 4, Law::FadeIn, { 2, 4, 6, 8 }, { 3, 5, 7, 9 }, {}, {} },
        { "fadeInMono", 7, 1, 1, 0, 4, Law::FadeIn, { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, {}, {} },
        { "fadeOut", 8, 2, 1, 0, 4, Law::FadeOut, { 2, 4, 6, 8 }, { 3, 5, 7, 9 }, {}, {} },
        { "fadeOutMono", 8, 1, 1, 0, 4, Law::FadeOut, { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, {}, {} },
        // Four frames of audio from frame 0: position 2.5 step 0.5 passes the last frame and wraps to the first.
        { "resample", 9, 2, 0, 0, 4, Law::Plain, { 5, 6, 3, 0 }, { 6, 7, 4, 1 }, {}, {}, 2.5, 0.5, 4 },
        { "resampleMono", 9, 1, 0, 0, 4, Law::Plain, { 2.5, 3, 1.5, 0 }, { 2.5, 3, 1.5, 0 }, {}, {}, 2.5, 0.5, 4 },
    };
    return table;
}

double expectedValue(const Case& c, std::size_t frame, bool right)
{
    const double s1 = right ? c.right1[frame] : c.left1[frame];
    // Divided by the length, not the length less one, so x never reaches 1: four frames give 0,
    // 0.25, 0.5 and 0.75. The last frame of a fade in from sample 8 is therefore 6.
    const double x = static_cast<double>(frame) / c.length;
    switch (c.law) {
    case Law::Plain:
        return s1;
    case Law::Zero:
        return 0.0;
    case Law::FadeIn:
        return s1 * x;
    case Law::FadeOut:
        return s1 * (1.0 - x);
    case Law::Crossfade:
        return s1 * fadeOutGain(x) + (right ? c.right2[frame] : c.left2[frame]) * fadeInGain(x);
    }
    return 0.0;
}

// Sets every field a row can vary and rewinds m_done, so one record can run row after row. The
// output pointers are left to the caller.
void setUp(CStretchFeederPrimitiveBase& record, const Case& c)
{
    record.m_kind = c.kind;
    record.m_length = c.length;
    record.m_done = 0;
    // Source indices count interleaved samples: frame 10 is index 20 in stereo and 10 in mono.
    record.setSrc1Index(c.src1Frame * c.channels);
    record.setSrc2Index(c.src2Frame * c.channels);
    record.m_resamplePosition = c.position;
    record.m_resampleStep = c.step;
    // The wrap length is in samples, while the resample position and step above stay in frames.
    // Four stereo frames make 8.
    record.m_wrapLength = c.wrapFrames * c.channels;
}

} // namespace

// Every instruction kind, for both sample types, run whole and split into calls of 1, 2 and the rest.
TEST(StretchPrimitive, EveryKindMatchesItsTableOfSamples)
{
    const IndexedData data(kFrames * 2);
    for (const loop::StretchKernelPath path : { loop::StretchKernelPath::Scalar, loop::bestStretchKernelPath() }) {
        KernelPathScope scope(path);
        for (const Case& c : cases()) {
            for (const bool isFloat : { false, true }) {
                // 100 is more than any row's length, so perform() must stop by itself. The split
                // run should yield 1, 2 and then the 1 frame left of 4.
                for (const std::vector<unsigned long>& calls :
                    { std::vector<unsigned long> { 100 }, std::vector<unsigned long> { 1, 2, 100 } }) {
                    SCOPED_TRACE(std::string(c.name) + (isFloat ? " float" : " 16-bit") + " calls "
                        + std::to_string(calls.size()) + " path " + std::to_string(int(path)));
                    auto record = makeRecord(isFloat, data, c.channels);
                    setUp(*record, c);
                    // Four spare frames hold -9, a value no row produces, so a write past the
                    // length shows.
                    std::vector<float> left(c.length + 4, -9.0f), right(c.length + 4, -9.0f);
                    // Set once for all calls, so a later call must go on writing where the one
                    // before it ended.
                    record->m_leftOut = left.data();
                    record->m_rightOut = right.data();
                    unsigned produced = 0;
                    for (const unsigned long asked : calls)
                        produced += record->perform(asked, c.channels);
                    EXPECT_EQ(produced, c.length);
                    EXPECT_EQ(record->m_done, c.length);
                    EXPECT_EQ(left[c.length], -9.0f) << "wrote past its length";
                    // 16-bit samples come out divided by 32768, float samples as they are. The
                    // tolerance shrinks with the scale and so stays the same in source units.
                    const double scale = isFloat ? 1.0 : 1.0 / 32768.0;
                    for (std::size_t i = 0; i < c.length; ++i) {
                        EXPECT_NEAR(left[i], expectedValue(c, i, false) * scale, 1e-5 * scale) << "frame " << i;
                        EXPECT_NEAR(right[i], expectedValue(c, i, true) * scale, 1e-5 * scale) << "frame " << i;
                    }
                }
            }
        }
    }
}

// Renders one 100-frame crossfade whole and in pieces. A frame's gain must depend on its place in
// the instruction, not on its place in the call.
TEST(StretchPrimitive, CrossfadeSplitAnywhereFollowsOneCurve)
{
    const IndexedData data(kFrames * 2 * 4);
    for (const loop::StretchKernelPath path : { loop::StretchKernelPath::Scalar, loop::bestStretchKernelPath() }) {
        KernelPathScope scope(path);
        for (const int channels : { 1, 2 }) {
            for (const bool isFloat : { false, true }) {
                auto run = [&](std::vector<unsigned long> calls) {
                    auto record = makeRecord(isFloat, data, channels);
                    // Replaces the count from makeRecord(), which is too small here: source 2 runs
                    // to frame 199, sample 399 in stereo, and 512 samples cover it.
                    record->setSampleData(
                        isFloat ? static_cast<const void*>(data.floats.data()) : data.shorts.data(), kFrames * 8);
                    record->m_kind = CStretchFeederPrimitiveBase::kCrossfade;
                    record->m_length = 100;
                    record->setSrc1Index(10 * channels);
                    record->setSrc2Index(100 * channels);
                    // The left channel fills the first half and the right the second, so one
                    // comparison checks both.
                    std::vector<float> out(200);
                    record->m_leftOut = out.data();
                    record->m_rightOut = out.data() + 100;
                    for (const unsigned long asked : calls)
                        record->perform(asked, channels);
                    return out;
                };
                const std::vector<float> whole = run({ 100 });
                // Exact equality, with no tolerance. The curve bends at frame 50, which falls
                // inside the second call here and inside the third call of the next split.
                EXPECT_EQ(run({ 37, 63 }), whole);
                EXPECT_EQ(run({ 3, 1, 50, 46 }), whole);
                // At x = 0 source 1 alone; at x = 0.5 both gains are 0.7071065.
                const double scale = isFloat ? 1.0 : 1.0 / 32768.0;
                EXPECT_FLOAT_EQ(whole[0], static_cast<float>(10.0 * channels * scale));
                // Frame 50 reads frame 60 of source 1 and frame 150 of source 2. In stereo that is
                // samples 120 and 300 on the left, so 420 * 0.7071065, about 296.98 before
                // scaling.
                const double at50 = (60.0 * channels + (150.0 * channels)) * 0.7071065 * scale;
                EXPECT_NEAR(whole[50], at50, 1e-6 * at50);
            }
        }
    }
}

// The end marker never runs out: it renders silence for whatever is asked, whereas other kinds
// give nothing once they are done.
TEST(StretchPrimitive, EndMarkerAndFinishedInstructions)
{
    const IndexedData data(kFrames * 2);
    auto record = makeRecord(false, data, 2);
    std::vector<float> left(16, 1.0f), right(16, 1.0f);
    record->m_kind = CStretchFeederPrimitiveBase::kEndMarker;
    // Length and done are equal, which would mean finished for another kind. The marker must still
    // fill 10 frames and set both fields to 10.
    record->m_length = 3;
    record->m_done = 3;
    record->m_leftOut = left.data();
    record->m_rightOut = right.data();
    EXPECT_EQ(record->perform(10, 2), 10u);
    EXPECT_EQ(record->m_length, 10u);
    EXPECT_EQ(record->m_done, 10u);
    // The last six values keep their 1, so only the frames asked for were written.
    EXPECT_EQ(left, std::vector<float>({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1 }));

    for (const std::uint32_t kind : { 2u, 3u, 4u, 9u }) {
        record->m_kind = kind;
        record->m_length = 5;
        record->m_done = 5;
        EXPECT_EQ(record->perform(10, 2), 0u) << "kind " << kind;
    }
}

// Reads that would leave the sample data render silence for the instruction's frames instead.
TEST(StretchPrimitive, ReadsOutsideTheDataRenderSilence)
{
    const IndexedData data(kFrames * 2);
    struct Bad {
        const char* name;
        std::uint32_t kind;
        int channels;
        std::int64_t src1Frame, src2Frame;
        std::uint32_t wrapFrames;
        double position;
    };
    // Each row leaves the data within its four frames or has no usable wrap or position. Backward
    // mono from frame 2 reads 2, 1, 0, -1; forward from frame 62 reaches 64, one past the last; a
    // wrap of 64 frames from frame 8 would end at 72. The NaN row matters because every ordered
    // comparison with NaN is false, so a range test can miss it.
    const Bad bad[] = {
        { "backward stereo copy at frame 0 reads before the data", 3, 2, 0, 0, 0, 0 },
        { "backward mono copy runs off the front", 3, 1, 2, 0, 0, 0 },
        { "forward copy runs past the end", 2, 2, kFrames - 2, 0, 0, 0 },
        { "source 2 of a crossfade past the end", 4, 1, 0, kFrames - 1, 0, 0 },
        { "backward source 2 of a crossfade before the data", 5, 2, 0, 1, 0, 0 },
        { "negative source", 7, 2, -1, 0, 0, 0 },
        { "resample without a wrap length", 9, 2, 0, 0, 0, 0 },
        { "resample wrapping beyond the data", 9, 2, 8, 0, kFrames, 0 },
        { "resample at a position without a value", 9, 1, 0, 0, 4, std::nan("") },
    };
    for (const Bad& b : bad) {
        for (const bool isFloat : { false, true }) {
            SCOPED_TRACE(b.name);
            auto record = makeRecord(isFloat, data, b.channels);
            record->m_kind = b.kind;
            record->m_length = 4;
            record->setSrc1Index(b.src1Frame * b.channels);
            record->setSrc2Index(b.src2Frame * b.channels);
            record->m_wrapLength = b.wrapFrames * b.channels;
            record->m_resamplePosition = b.position;
            record->m_resampleStep = 1.0;
            // Filled with 5 so that the zeros checked below must have been written by perform().
            std::vector<float> left(4, 5.0f), right(4, 5.0f);
            record->m_leftOut = left.data();
            record->m_rightOut = right.data();
            // The frames still count as produced and done, so the caller's output keeps its length
            // and timing.
            EXPECT_EQ(record->perform(4, b.channels), 4u);
            EXPECT_EQ(left, std::vector<float>(4, 0.0f));
            EXPECT_EQ(right, std::vector<float>(4, 0.0f));
            EXPECT_EQ(record->m_done, 4u);
        }
    }

    // A record that was never given sample data must also render silence.
    loop::CStretchFeederPrimitive withoutData;
    std::vector<float> left(4, 5.0f), right(4, 5.0f);
    withoutData.m_kind = CStretchFeederPrimitiveBase::kCopy;
    withoutData.m_length = 4;
    withoutData.m_leftOut = left.data();
    withoutData.m_rightOut = right.data();
    EXPECT_EQ(withoutData.perform(4, 2), 4u);
    EXPECT_EQ(left, std::vector<float>(4, 0.0f));
}

TEST(StretchPrimitive, PerformingAllocatesNothing)
{
    const IndexedData data(kFrames * 2);
    // Buffers and record are made before the counters are reset, so their own allocations stay out
    // of the count.
    std::vector<float> left(kFrames), right(kFrames);
    auto record = makeRecord(false, data, 2);
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (const Case& c : cases()) {
            // The record and the perform() call below are set up for two channels, so mono rows
            // are skipped.
            if (c.channels != 2)
                continue;
            setUp(*record, c);
            record->m_leftOut = left.data();
            record->m_rightOut = right.data();
            // Asks for 64 frames though the rows are 4 long, so each instruction runs to its end
            // in one call.
            record->perform(kFrames, 2);
        }
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}
