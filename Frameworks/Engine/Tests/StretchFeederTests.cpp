#include "Document/CAudioSection.h"
#include "Engine/IFeeder.h"
#include "Engine/Tests/StretchFeederRig.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using stretchtest::StretchFeederRig;
using Kind = loop::CStretchFeederPrimitiveBase::Kind;

namespace {

using stretchtest::kRate;
// Half a second: one beat at 120 BPM.
using stretchtest::kLength;
constexpr std::uint32_t kBeats = 1;
using stretchtest::kQuarters;

// A loop whose every frame encodes its own number: 16-bit stereo holds it on the left and its negation on
// the right, float mono holds it scaled by 2^-16.
enum class Format { Stereo16, MonoFloat };

struct IndexedLoop {
    std::vector<std::int16_t> shorts;
    std::vector<float> floats;
    explicit IndexedLoop(Format format)
    {
        for (std::uint32_t i = 0; i < kLength; ++i) {
            if (format == Format::Stereo16) {
                shorts.push_back(static_cast<std::int16_t>(i));
                shorts.push_back(static_cast<std::int16_t>(-static_cast<int>(i)));
            } else {
                floats.push_back(static_cast<float>(i) / 65536.0f);
            }
        }
    }
};

std::unique_ptr<StretchFeederRig> indexedRig(
    Format format = Format::Stereo16, const std::vector<std::uint32_t>& transients = kQuarters)
{
    const IndexedLoop loop(format);
    return std::make_unique<StretchFeederRig>(
        loop.shorts, format == Format::Stereo16 ? 2 : 1, kRate, kBeats, transients, loop.floats);
}

// The source frame an output value names.
long sourceFrame(float value, Format format)
{
    return std::lround(static_cast<double>(value) * (format == Format::Stereo16 ? 32768.0 : 65536.0));
}

// Renders `total` frames from sample time 0 in blocks of `block`.
struct Rendered {
    std::vector<float> left, right;
};

Rendered renderFrames(StretchFeederRig& rig, std::size_t total, unsigned long block = 512, double from = 0.0)
{
    Rendered out { std::vector<float>(total), std::vector<float>(total) };
    for (std::size_t done = 0; done < total;) {
        const unsigned long frames = static_cast<unsigned long>(std::min<std::size_t>(block, total - done));
        EXPECT_EQ(
            rig.render(from + static_cast<double>(done), frames, out.left.data() + done, out.right.data() + done), 0);
        done += frames;
    }
    return out;
}

std::vector<std::uint32_t> listKinds(const loop::StretchSliceRenderer& slices)
{
    std::vector<std::uint32_t> result;
    for (std::size_t i = 0; i < slices.instructionCount(); ++i)
        result.push_back(slices.instruction(i).m_kind);
    return result;
}

// The stream frame at which a slice ending at source frame `end` (counted across passes) ends.
std::int64_t outputFrameOf(std::int64_t end, double loopLength)
{
    return static_cast<std::int64_t>(std::floor(static_cast<double>(end) / (kLength / loopLength)));
}

double loopLengthAt(double tempo, double pitch = 1.0) { return 60.0 / tempo * kBeats * kRate * pitch; }

} // namespace

// The first list after a start, chosen by how long the slice must last at the tempo.
TEST(StretchFeeder, ListChosenByTempo)
{
    struct Row {
        const char* name;
        float tempo;
        bool tempoIsConstant;
        std::vector<std::uint32_t> kinds;
    };
    const std::vector<Row> rows = {
        { "own tempo resamples", 120.0f, true, { Kind::kResample, Kind::kEndMarker } },
        { "own tempo under a ramp copies", 120.0f, false, { Kind::kCopy, Kind::kEndMarker } },
        { "1.2 times slower crossfades the middle", 100.0f, true,
            { Kind::kCopy, Kind::kCrossfade, Kind::kCopy, Kind::kEndMarker } },
        { "twice as fast crossfades all", 240.0f, true, { Kind::kCrossfade, Kind::kEndMarker } },
        { "twice as slow turns three times", 60.0f, true,
            { Kind::kCopy, Kind::kCrossfadeReverse1, Kind::kCopyReverse, Kind::kCrossfadeReverse2, Kind::kCopy,
                Kind::kCrossfadeReverse1, Kind::kCopyReverse, Kind::kCrossfadeReverse2, Kind::kCopy,
                Kind::kEndMarker } },
        { "15 times slower is silence", 8.0f, true, { Kind::kSilence, Kind::kEndMarker } },
    };
    auto rig = indexedRig();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig->feeder().setTempoIsConstant(row.tempoIsConstant);
        rig->restart(row.tempo);
        const Rendered out = renderFrames(*rig, 4096);
        EXPECT_EQ(listKinds(rig->feeder().slices()), row.kinds);
        if (row.kinds.front() == Kind::kSilence) {
            EXPECT_EQ(out.left, std::vector<float>(4096, 0.0f));
        } else {
            EXPECT_EQ(sourceFrame(out.left[0], Format::Stereo16), 0) << "every slice starts with its attack";
        }
    }
}

// At its own tempo with pitch 1 the loop plays unchanged across its end, whether or not the engine's tempo
// holds still elsewhere: bit for bit from float data (negative zeros included), within one step from 16-bit data.
TEST(StretchFeeder, OwnTempoPlaysTheLoopUnchanged)
{
    const IndexedLoop indexed(Format::Stereo16);
    std::vector<float> noise;
    std::uint32_t seed = 7;
    for (std::uint32_t i = 0; i < kLength * 2; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.push_back(i % 97 == 0 ? -0.0f : static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    for (const bool isFloat : { false, true }) {
        for (const bool constant : { true, false }) {
            SCOPED_TRACE(
                ::testing::Message() << (isFloat ? "float" : "16-bit") << (constant ? ", constant" : ", ramp"));
            StretchFeederRig rig(isFloat ? std::vector<std::int16_t>() : indexed.shorts, 2, kRate, kBeats, kQuarters,
                isFloat ? noise : std::vector<float>());
            rig.feeder().setTempoIsConstant(constant);
            rig.restart(120.0f);
            const Rendered out = renderFrames(rig, kLength * 3 + 100, 441);
            for (std::size_t i = 0; i < out.left.size(); ++i) {
                const std::size_t at = 2 * (i % kLength);
                if (isFloat) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out.left[i]), std::bit_cast<std::uint32_t>(noise[at])) << i;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out.right[i]), std::bit_cast<std::uint32_t>(noise[at + 1]))
                        << i;
                } else {
                    ASSERT_NEAR(out.left[i] * 32768.0f, indexed.shorts[at], 1.0f) << i;
                    ASSERT_NEAR(out.right[i] * 32768.0f, indexed.shorts[at + 1], 1.0f) << i;
                }
            }
        }
    }
}

// 1.2 times slower: the first three quarters, a quarter crossfaded into the material from 0.55 S on, then the
// last 0.2 S of the slice; 2 times slower ends with the slice's last z frames.
TEST(StretchFeeder, SlowerListsTraceToTheirSlice)
{
    auto rig = indexedRig();
    rig->restart(100.0f);
    const Rendered slower = renderFrames(*rig, 6614);
    for (long i = 0; i < 4134; ++i)
        ASSERT_EQ(sourceFrame(slower.left[i], Format::Stereo16), i);
    // The crossfade fades out from 0.75 S and in from 0.55 S.
    for (long i = 0; i < 1378; ++i) {
        const double x = i / 1378.0;
        const double in = x < 0.5 ? 1.414213 * x : 0.5857864 * x + 0.4142136;
        const double out = x < 0.5 ? 1.0 - 0.5857864 * x : 1.414213 * (1.0 - x);
        ASSERT_NEAR(slower.left[4134 + i] * 32768.0, (4134 + i) * out + (3032 + i) * in, 0.05) << i;
    }
    for (long i = 0; i < 1102; ++i)
        ASSERT_EQ(sourceFrame(slower.left[5512 + i], Format::Stereo16), 4410 + i);

    rig->restart(60.0f);
    const Rendered twice = renderFrames(*rig, 11024);
    ASSERT_EQ(rig->feeder().slices().instructionCount(), 10u);
    const std::uint32_t tail = rig->feeder().slices().instruction(8).m_length;
    ASSERT_GT(tail, 0u);
    for (std::uint32_t i = 0; i < tail; ++i)
        ASSERT_EQ(sourceFrame(twice.left[11024 - tail + i], Format::Stereo16), static_cast<long>(5512 - tail + i));
}

// Over 100 passes every slice starts exactly where the tempo puts it, with its own attack, and (where the list
// ends in a copy) right after the previous slice's last frame: no gap, no overlap, no drift, a seamless wrap.
TEST(StretchFeeder, HundredPassesJoinSeamlesslyWithoutDrift)
{
    struct Row {
        Format format;
        float tempo;
        bool endsInCopy;
    };
    for (const Row& row : { Row { Format::Stereo16, 100.0f, true }, Row { Format::MonoFloat, 100.0f, true },
             Row { Format::Stereo16, 137.0f, false } }) {
        SCOPED_TRACE(
            ::testing::Message() << "tempo " << row.tempo << (row.format == Format::Stereo16 ? " 16-bit" : " float"));
        auto rig = indexedRig(row.format);
        rig->restart(row.tempo);
        const double loopLength = loopLengthAt(row.tempo);
        const auto total = static_cast<std::size_t>(outputFrameOf(100LL * kLength, loopLength)) + 1;
        const Rendered out = renderFrames(*rig, total);
        if (row.format == Format::MonoFloat) {
            ASSERT_EQ(out.left, out.right);
        }
        for (std::int64_t pass = 0; pass <= 100; ++pass) {
            for (const std::uint32_t transient : kQuarters) {
                const std::int64_t at = outputFrameOf(pass * kLength + transient, loopLength);
                if (at >= static_cast<std::int64_t>(total))
                    break;
                ASSERT_EQ(sourceFrame(out.left[at], row.format), static_cast<long>(transient))
                    << "pass " << pass << " transient " << transient;
                if (row.endsInCopy && at > 0) {
                    ASSERT_EQ(sourceFrame(out.left[at - 1], row.format),
                        static_cast<long>((transient + kLength - 1) % kLength))
                        << "pass " << pass << " transient " << transient;
                }
            }
        }
        EXPECT_EQ(outputFrameOf(100LL * kLength, loopLength), static_cast<std::int64_t>(std::floor(100 * loopLength)));
    }
}

// A tempo change 200 frames into a block: the frames before it follow the old tempo, the slice in progress
// carries on without a jump, and the next pass starts where the new tempo puts it.
TEST(StretchFeeder, TempoChangeInsideABlock)
{
    auto changed = indexedRig();
    auto steady = indexedRig();
    changed->restart(100.0f);
    steady->restart(100.0f);
    renderFrames(*changed, 4096);
    renderFrames(*steady, 4096);
    changed->tempoState().setPendingTempoChange(150.0f, 4096.0 + 200.0);
    const Rendered after = renderFrames(*changed, 20000, 512, 4096.0);
    const Rendered reference = renderFrames(*steady, 512, 512, 4096.0);
    EXPECT_FLOAT_EQ(changed->tempoState().m_currentTempo.load(), 150.0f);
    // The slice under way (source 0 ... 5512, output to 6614) keeps its course through the change.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(after.left[i], reference.left[i]) << i;
    // Beat 4296 / 26460 at the change; the rest of the beat at 17640 frames per beat.
    const double nextPass = 4296.0 + (1.0 - 4296.0 / 26460.0) * 17640.0 - 4096.0;
    long found = -1;
    for (long k = static_cast<long>(nextPass) - 3; k <= static_cast<long>(nextPass) + 3; ++k) {
        if (sourceFrame(after.left[k], Format::Stereo16) == 0)
            found = k;
    }
    EXPECT_GE(found, 0) << "the loop starts again near frame " << nextPass;
}

// Pitch ratios stretch the stream by the ratio and read it back at that step: each block fills its frames
// times the ratio plus 8 (the carried ones first) and keeps the last 8. Blocks that would overflow the
// scratch buffers render in parts with the same result.
TEST(StretchFeeder, PitchedPathCountsAndCarryOver)
{
    struct Row {
        double pitch;
        unsigned long block;
        int blocks;
    };
    const IndexedLoop loop(Format::Stereo16);
    for (const Row& row : { Row { 2.0, 512, 20 }, Row { 1.5, 512, 20 }, Row { 4.0, 4096, 4 } }) {
        SCOPED_TRACE(::testing::Message() << "pitch " << row.pitch << " block " << row.block);
        auto rig = indexedRig();
        rig->restart(120.0f);
        rig->feeder().setPitchShift(row.pitch);
        const double loopLength = loopLengthAt(120.0, row.pitch);

        // The same stream made in one go.
        loop::StretchSliceRenderer reference;
        reference.configure(loop.shorts.data(), false, 2, kLength, kRate, kQuarters);
        const auto streamFrames = static_cast<std::size_t>(row.block * row.blocks * row.pitch + 16);
        std::vector<float> streamL(streamFrames), streamR(streamFrames);
        reference.render(0, streamFrames, streamL.data(), streamR.data(), loopLength, false, row.pitch);

        std::vector<float> left(row.block), right(row.block);
        for (int b = 0; b < row.blocks; ++b) {
            const double time = static_cast<double>(b) * row.block;
            ASSERT_EQ(rig->render(time, row.block, left.data(), right.data()), 0);
            const auto filled = static_cast<std::int64_t>(static_cast<double>(row.block) * row.pitch * (b + 1));
            if (row.block == 512) {
                EXPECT_EQ(rig->feeder().carryEnd(), filled + 8) << "block " << b;
                EXPECT_EQ(rig->feeder().carryEnd() - rig->feeder().carryStart(), 8);
            }
            for (unsigned long i = 0; i < row.block; ++i) {
                const double position = (time + i) * row.pitch;
                const auto whole = static_cast<std::size_t>(position);
                const double fraction = position - whole;
                const double expected = streamL[whole] * (1.0 - fraction) + streamL[whole + 1] * fraction;
                ASSERT_NEAR(left[i], expected, 1e-6) << "block " << b << " frame " << i;
            }
        }
    }
}

// Transients out of order, repeated, past the end or within 30 ms of it are put in order at reload.
TEST(StretchFeeder, TransientsAreSanitizedAtReload)
{
    auto rig = indexedRig(Format::Stereo16, { 16537, 0, 5512, 5512, 90000, 11025, 21900 });
    const std::vector<std::uint32_t> expected = { 0, 5512, 11025, 16537, kLength };
    EXPECT_EQ(rig->feeder().slices().transients(), expected);
    rig->restart(100.0f);
    const Rendered out = renderFrames(*rig, kLength * 3);
    for (const std::uint32_t transient : kQuarters)
        EXPECT_EQ(sourceFrame(out.left[outputFrameOf(kLength + transient, loopLengthAt(100.0))], Format::Stereo16),
            static_cast<long>(transient));
}

// A file at another rate is converted to the engine's rate, and its transients with it.
TEST(StretchFeeder, FileAtAnotherRatePlaysAtTheEngineRate)
{
    std::vector<std::int16_t> shorts;
    for (std::uint32_t i = 0; i < 24000; ++i) {
        shorts.push_back(static_cast<std::int16_t>(i));
        shorts.push_back(static_cast<std::int16_t>(-static_cast<int>(i)));
    }
    StretchFeederRig rig(shorts, 2, 48000.0, kBeats, { 0, 6000, 12000, 18000 });
    EXPECT_EQ(rig.feeder().length(), kLength);
    const std::vector<std::uint32_t> converted = { 0, 5513, 11025, 16538 }; // rounded half away from zero
    EXPECT_EQ(rig.feeder().slices().transients(), converted);
    rig.restart(100.0f);
    const Rendered out = renderFrames(rig, 26460);
    // The ramp resampled, copied as the head of the first slice: frame i holds about source frame i * 48000 / 44100.
    for (std::size_t i = 1000; i < 4000; i += 97)
        EXPECT_NEAR(out.left[i] * 32768.0, i * 48000.0 / 44100.0, 30.0) << i;
}

// Loops that cannot be stretched fail their reload with a clear message, which the track answers with a plain
// looping feeder; the factory builds stretching feeders for stretching requests.
TEST(StretchFeeder, UnstretchableLoopsFailTheirReload)
{
    testsupport::TemporaryDirectory folder;
    const IndexedLoop loop(Format::Stereo16);
    struct Row {
        const char* name;
        std::vector<std::uint32_t> transients;
        std::uint32_t beats;
        const char* message;
    };
    const std::vector<Row> rows = {
        { "none", {}, 1, "CStretchFeeder::reloadFromAudioSource Our parser has no transients!" },
        { "zero", { 0, 0 }, 1, "CStretchFeeder::reloadFromAudioSource: Transients found, but they are all zero!" },
        { "no beats", kQuarters, 0, "CStretchFeeder::reloadFromAudioSource: the loop has no beats!" },
        { "good", kQuarters, 1, nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = folder / (std::string(row.name) + ".aif");
        stretchtest::writeLoopFile(path, loop.shorts, {}, 2, kRate, row.beats, row.transients);
        loop::CAudioSectionRef section
            = new loop::CAudioSection(loop::IAudioSourceRef(new loop::CFileAudioSource(path)), 0.0, 1.0);
        if (row.message) {
            try {
                loop::IFeeder::feederFactory(section, nullptr, 0, true, true, false, 0, 0);
                ADD_FAILURE() << "no exception";
            } catch (const zeltrix::CException& error) {
                EXPECT_EQ(error.getType(), 1);
                EXPECT_EQ(error.getMessage(), row.message);
            }
        } else {
            loop::IFeederRef feeder = loop::IFeeder::feederFactory(section, nullptr, 0, true, true, false, 0, 0);
            EXPECT_NE(dynamic_cast<loop::CStretchFeeder*>(feeder.getPtr()), nullptr);
            EXPECT_TRUE(feeder->getStretchingState());
            loop::IFeederRef copy = loop::IFeeder::feederFactory(feeder, true, true, false);
            EXPECT_NE(dynamic_cast<loop::CStretchFeeder*>(copy.getPtr()), nullptr);
        }
    }
}

// Rendering, with tempo changes and a pitch, allocates nothing.
TEST(StretchFeeder, RenderingAllocatesNothing)
{
    auto rig = indexedRig();
    rig->restart(100.0f);
    std::vector<float> left(512), right(512);
    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int b = 0; b < 400; ++b) {
            if (b == 100)
                rig->tempoState().setPendingTempoChange(137.0f, 100 * 512 + 77);
            if (b == 200)
                rig->feeder().setPitchShift(1.5);
            if (b == 300)
                rig->feeder().setPitchShift(0.7);
            rig->render(b * 512.0, 512, left.data(), right.data());
        }
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
}
