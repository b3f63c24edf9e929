// A drum loop of 8 beats at 120 BPM played by the engine at other tempos: aubio's onset detector and beat tracker,
// which know nothing of the loop, must find its hits and beats on the new tempo's grid.
#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/Tests/StretchFeederRig.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using stretchtest::kRate;
constexpr std::uint32_t kDrumBeats = 8;
constexpr std::uint32_t kFrames = 176400; // 8 beats at 120 BPM

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The output lines of a command made of fixed words and a temporary path.
std::vector<std::string> outputLines(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        lines.emplace_back(line);
    pclose(pipe);
    return lines;
}

void writeStereo16(const std::filesystem::path& path, const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<std::int16_t> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(static_cast<std::int16_t>(std::clamp(left[i], -1.0f, 1.0f) * 32767.0f));
        interleaved.push_back(static_cast<std::int16_t>(std::clamp(right[i], -1.0f, 1.0f) * 32767.0f));
    }
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(kRate, 2, 16, false, loop::kFormatFlagsNativeEndian != 0));
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    writer->write(interleaved.data(), 0, interleaved.size());
    writer->close();
}

// The left channel of the engine's mix, pulled offline over its manual pull range.
std::vector<float> pullLeft(loop::CEngine& engine, std::size_t total)
{
    std::vector<float> left;
    std::vector<float> block(512 * 2);
    double time = 0.0;
    while (left.size() < total) {
        AudioBufferList buffers {};
        buffers.mNumberBuffers = 1;
        buffers.mBuffers[0].mNumberChannels = 2;
        buffers.mBuffers[0].mDataByteSize = static_cast<UInt32>(block.size() * sizeof(float));
        buffers.mBuffers[0].mData = block.data();
        UInt32 frames = 512;
        // The mixer answers an error once the time range is done.
        if (KVMixerProcess(engine.getMasterMixer(), &buffers, &frames, &time) != 0 || frames == 0)
            break;
        for (UInt32 i = 0; i < frames; ++i)
            left.push_back(block[2 * i]);
    }
    return left;
}

} // namespace

// The loop media's detector finds the drum loop's sixteen eighth notes within 5 ms, and nothing else, at its
// default sensitivity: the slices an untagged loop gets are those a tagger would set. The loop's hats are in
// opposite phase on its two channels and would cancel in the mono sum the detector hears, so both channels
// carry its left one.
TEST(StretchFeederOnsets, DetectorFindsEveryEighthOfTheDrumLoop)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "untagged.aif";
    const std::vector<std::int16_t> drums = stretchtest::drumLoop(kFrames, kDrumBeats, kRate);
    std::vector<float> left;
    for (std::size_t i = 0; i < drums.size(); i += 2)
        left.push_back(drums[i] / 32767.0f);
    writeStereo16(path, left, left);
    loop::CAIFFileParser parser(path);
    parser.parse(loop::IFileParser::kParseAll);
    parser.setNumberOfBeats(kDrumBeats);
    parser.deriveTransients();
    std::vector<loop::IFileParser::TransientStruct> found;
    ASSERT_TRUE(parser.getTransients(found));
    const double tolerance = 0.005 * kRate;
    const double eighth = static_cast<double>(kFrames) / (kDrumBeats * 2);
    std::vector<bool> heard(kDrumBeats * 2, false);
    for (const auto& transient : found) {
        const auto nearest = static_cast<std::size_t>(std::lround(transient.mSamplePosition / eighth));
        const double off = std::fabs(transient.mSamplePosition - nearest * eighth);
        EXPECT_TRUE(nearest < heard.size() && off <= tolerance) << "onset at frame " << transient.mSamplePosition;
        if (nearest < heard.size() && off <= tolerance)
            heard[nearest] = true;
    }
    for (std::size_t i = 0; i < heard.size(); ++i)
        EXPECT_TRUE(heard[i]) << "no onset within 5 ms of eighth " << i;
}

TEST(StretchFeederOnsets, HitsFallOnTheNewBeatGrid)
{
    if (!haveTool("aubioonset") || !haveTool("aubio"))
        GTEST_SKIP() << "aubio-tools is not installed";
    std::vector<std::uint32_t> eighths;
    for (std::uint32_t i = 0; i < kDrumBeats * 2; ++i)
        eighths.push_back(i * kFrames / (kDrumBeats * 2));
    testsupport::TemporaryDirectory folder;
    const auto loopPath = folder / "drums.aif";
    stretchtest::writeLoopFile(
        loopPath, stretchtest::drumLoop(kFrames, kDrumBeats, kRate), {}, 2, kRate, kDrumBeats, eighths);

    for (const float tempo : { 100.0f, 140.0f }) {
        SCOPED_TRACE(::testing::Message() << tempo << " BPM");
        // The loop cued at beat 0 of an engine at the new tempo, three passes mixed offline.
        zeltrix::CSharedObjectRef<loop::CEngine> engine = new loop::CEngine();
        loop::CAudioSectionRef section
            = new loop::CAudioSection(loop::IAudioSourceRef(new loop::CFileAudioSource(loopPath)), 0.0, kDrumBeats);
        section->setMode(loop::CAudioSection::kModeLoop);
        loop::IEngineTrackRef track = engine->newTrack(section);
        engine->setTempoChange(tempo);
        track->cueAudioSectionAtBeat(section, 0.0, 0.0, 0.0, false, 1.0, 1.0);
        const auto total = static_cast<std::size_t>(3 * kDrumBeats * 60.0 / tempo * kRate);
        engine->setManualPullTimeRange(0.0, 3.0 * kDrumBeats);
        engine->setManualPullMode(true);
        std::vector<float> left, right;
        std::vector<float> block(512 * 2);
        double time = 0.0;
        while (left.size() < total) {
            AudioBufferList buffers {};
            buffers.mNumberBuffers = 1;
            buffers.mBuffers[0].mNumberChannels = 2;
            buffers.mBuffers[0].mDataByteSize = static_cast<UInt32>(block.size() * sizeof(float));
            buffers.mBuffers[0].mData = block.data();
            UInt32 frames = 512;
            // The mixer answers an error once the time range is done.
            if (KVMixerProcess(engine->getMasterMixer(), &buffers, &frames, &time) != 0 || frames == 0)
                break;
            for (UInt32 i = 0; i < frames; ++i) {
                left.push_back(block[2 * i]);
                right.push_back(block[2 * i + 1]);
            }
        }
        engine->setManualPullMode(false);
        ASSERT_GE(left.size() + 512, total);
        const auto path = folder / ("at" + std::to_string(static_cast<int>(tempo)) + ".aif");
        writeStereo16(path, left, right);

        // Onsets quieter than -50 dB are the faint re-attack of a decay that a slowed slice repeats.
        std::vector<double> onsets;
        for (const std::string& line : outputLines("aubioonset -s -50 -i '" + path.string() + "' 2>/dev/null"))
            onsets.push_back(std::atof(line.c_str()));
        const double beat = 60.0 / tempo;
        auto offGrid = [](double time, double period) { return std::fabs(time - std::round(time / period) * period); };
        ASSERT_GE(onsets.size(), 20u);
        // Every hit found lies on the new tempo's eighth-note grid, and nearly every beat has one.
        for (const double onset : onsets)
            EXPECT_LT(offGrid(onset, beat / 2.0), 0.015) << "onset at " << onset << " s";
        const int beats = static_cast<int>(static_cast<double>(total) / kRate / beat);
        int hit = 0;
        for (int k = 0; k < beats; ++k) {
            hit += std::any_of(
                onsets.begin(), onsets.end(), [&](double onset) { return std::fabs(onset - k * beat) < 0.015; });
        }
        EXPECT_GE(hit, beats * 9 / 10) << hit << " of " << beats << " beats";

        // The beat tracker follows the new tempo, not the loop's own.
        std::vector<double> tracked;
        for (const std::string& line : outputLines("aubio beat -i '" + path.string() + "' 2>/dev/null"))
            tracked.push_back(std::atof(line.c_str()));
        ASSERT_GE(tracked.size(), 4u);
        int offOldGrid = 0;
        for (const double time : tracked) {
            EXPECT_LT(offGrid(time, beat), 0.02) << "beat at " << time << " s";
            offOldGrid += offGrid(time, 0.5) > 0.05;
        }
        EXPECT_GT(offOldGrid, 0);
    }
}

// A loop of clicks on every eighth note, each a short burst after silence, so that every onset is the first
// loud frame after a quiet stretch. The track playing it is made after the tempo was set: it must play at the
// engine's tempo map, whether it is the engine's first track or joins one made before the change.
TEST(StretchFeederOnsets, TrackMadeAfterATempoChangePlaysAtThatTempo)
{
    constexpr std::uint32_t kClickBeats = 2;
    constexpr std::uint32_t kClickFrames = 44100; // 2 beats at 120 BPM
    std::vector<std::int16_t> clicks(kClickFrames * 2, 0);
    std::vector<std::uint32_t> eighths;
    for (std::uint32_t i = 0; i < kClickBeats * 2; ++i) {
        eighths.push_back(i * kClickFrames / (kClickBeats * 2));
        for (std::uint32_t j = 0; j < 300; ++j) {
            const auto value
                = static_cast<std::int16_t>(20000.0 * std::exp(-double(j) / 60.0) * std::sin(j * 0.3 + 1.0));
            clicks[2 * (eighths.back() + j)] = value;
            clicks[2 * (eighths.back() + j) + 1] = value;
        }
    }
    testsupport::TemporaryDirectory folder;
    const auto loopPath = folder / "clicks.aif";
    stretchtest::writeLoopFile(loopPath, clicks, {}, 2, kRate, kClickBeats, eighths);

    struct Case {
        const char* name;
        bool trackBefore; // a silent track made before the tempo is set
        std::vector<std::pair<float, double>> changes; // tempo, beat
    };
    const Case cases[] = {
        { "first track", false, { { 90.0f, 0.0 } } },
        { "first track, a later change in the map", false, { { 90.0f, 0.0 }, { 150.0f, 4.0 } } },
        { "second track", true, { { 90.0f, 0.0 } } },
        { "second track at a faster tempo", true, { { 160.0f, 0.0 } } },
    };
    constexpr double kBeats = 8.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeltrix::CSharedObjectRef<loop::CEngine> engine = new loop::CEngine();
        loop::IEngineTrackRef before;
        if (c.trackBefore)
            before = engine->newTrack(loop::CAudioSectionRef());
        for (const auto& [tempo, beat] : c.changes)
            engine->setTempoChangeAtBeat(tempo, beat);
        loop::CAudioSectionRef section
            = new loop::CAudioSection(loop::IAudioSourceRef(new loop::CFileAudioSource(loopPath)), 0.0, kClickBeats);
        section->setMode(loop::CAudioSection::kModeLoop);
        loop::IEngineTrackRef track = engine->newTrack(section);
        track->cueAudioSectionAtBeat(section, 0.0, 0.0, 0.0, false, 1.0, 1.0);

        // Where the tempo map puts each eighth note.
        std::vector<double> expected;
        for (double beat = 0.0; beat < kBeats; beat += 0.5)
            expected.push_back(engine->beatsToSamplesWithTempoMap(beat));
        const double end = engine->beatsToSamplesWithTempoMap(kBeats);
        engine->setManualPullTimeRange(0.0, kBeats);
        engine->setManualPullMode(true);
        const std::vector<float> left = pullLeft(*engine, static_cast<std::size_t>(end));
        engine->setManualPullMode(false);
        ASSERT_GE(left.size() + 512, static_cast<std::size_t>(end));

        std::vector<double> onsets;
        std::size_t quiet = 1000;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (std::fabs(left[i]) > 0.2f && quiet >= 1000)
                onsets.push_back(static_cast<double>(i));
            quiet = std::fabs(left[i]) > 0.01f ? 0 : quiet + 1;
        }
        ASSERT_EQ(onsets.size(), expected.size());
        for (std::size_t k = 0; k < onsets.size(); ++k)
            EXPECT_NEAR(onsets[k], expected[k], 0.001 * kRate) << "eighth " << k;
    }
}
