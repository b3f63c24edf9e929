// Take files: a stretch of a recorded AIFF file copied in steps of 2048 frames into a tagged AIFF
// file of its own with its fades, read back with libsndfile, sox and our parser; the sample
// sizes' rounding; a section beyond the recording; and a write that fails (a full disk, the
// recording itself as the destination), which leaves no file and never replaces a good one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "Document/AudioSection.h"
#include "Document/CAudioSection.h"
#include "Document/LoopModel.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Recording/CSectionWriter.h"
#include "Verdanel/Recording/TakeInstance.h"
#include "Verdanel/Tests/RecordingTestSupport.h"

using loop::CSectionWriter;

namespace {

constexpr double kTakeRate = 44100.0;

// The recording's sample of a frame and channel, full scale for its size.
std::int32_t recordedSample(std::uint32_t frame, std::uint32_t channel, std::uint32_t bits)
{
    const std::int64_t range = std::int64_t(1) << (bits - 1);
    const std::int64_t value = (std::int64_t(frame) * 7919 + channel * 104729) % (2 * range - 2) - (range - 1);
    return std::int32_t(channel ? -value : value);
}

// A continuous recording as the device manager writes one: big-endian integers, tagged.
void writeRecording(const std::filesystem::path& path, std::uint32_t frames, std::uint32_t bits)
{
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    loop::FormatInfo format = loop::FormatInfo::linearPCM(kTakeRate, 2, bits, false, true);
    parser->setFormatInfo(format);
    tagging::BasicTaggingChunk chunk {};
    chunk.mTaggingVersion = 1;
    chunk.mNumberOfBeats = 8;
    chunk.mKey = 48;
    chunk.mScaleType = 3;
    chunk.mTimeSignatureTop = 4;
    chunk.mTimeSignatureBottom = 4;
    chunk.mFileType = 2;
    parser->setBasicTaggingChunk(chunk);
    const std::uint32_t bytes = bits / 8;
    std::vector<std::uint8_t> data(std::size_t(frames) * 2 * bytes);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < 2; ++c) {
            const auto value = std::uint32_t(recordedSample(f, c, bits));
            for (std::uint32_t b = 0; b < bytes; ++b)
                data[(std::size_t(f) * 2 + c) * bytes + b] = std::uint8_t(value >> (8 * (bytes - 1 - b)));
        }
    zeltrix::CSharedObjectRef<loop::CAIFWriter> writer = new loop::CAIFWriter(path, parser, true);
    writer->write(data.data(), 0, std::uint64_t(frames) * 2);
    writer->close();
}

} // namespace

// Outside the anonymous namespace: the tests derive from it.
class SectionWriterTest : public ::testing::Test {
protected:
    // A take of the recording from offset beats for seconds, written for the song.
    loop::CSectionWriterRef take(const std::filesystem::path& recording, const std::filesystem::path& destination,
        double offsetBeats, double seconds, std::uint8_t type = CSectionWriter::kTakeLoop, double beats = 4.0,
        float fade = 0.0f)
    {
        foundation::Ref<AudioSource> source
            = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(loop::fileURLOfPath(recording), false);
        EXPECT_TRUE(source);
        source->setDontCache(true);
        MediaManager::sharedMediaManager()->remove(source.get(), true);
        section = AudioSection::create(source.get(), 0.0, 4.0);
        // A loop section's offset is in beats; a recording's (a one-shot) keeps it in seconds.
        if (section->sectionRef()->getMode() == loop::CAudioSection::kModeOneShot)
            section->setOffsetSeconds(song->beatsToSeconds(offsetBeats));
        else
            section->setOffset(offsetBeats);
        section->setDurationSeconds(seconds);
        loop::CSectionWriterRef writer
            = new CSectionWriter(section->sectionRef(), new zeltrix::CURL(destination.string()), song->modelRef(), type,
                beats, false, fade, &recordingtest::RaisedErrors::callback, &raised);
        // The program's wait before a post is tried again, so that a writer a loaded machine holds
        // up for a moment is waited for; the takes meant to fail set a short one.
        return writer;
    }
    static bool finishes(const loop::CSectionWriterRef& writer)
    {
        writer->start();
        return testsupport::waitUntil([&] { return writer->getPercentageComplete() == 1.0f || writer->hasFailed(); })
            && !writer->hasFailed();
    }

    testsupport::TemporaryDirectory folder;
    foundation::Ref<LoopModel> song = LoopModel::create(nullptr);
    foundation::Ref<AudioSection> section;
    recordingtest::RaisedErrors raised;
};

TEST_F(SectionWriterTest, TakeFilesAreTaggedForTheirSongAndTheirKind)
{
    struct Case {
        const char* what;
        std::uint8_t type;
        std::int32_t key;
        LoopTimeSignature signature;
        double beats;
        std::int16_t expectedKey;
        std::uint32_t expectedBeats;
        std::int16_t expectedFileType;
    };
    const Case cases[] = {
        { "a loop in key 3", CSectionWriter::kTakeLoop, 3, { 4, 4 }, 3.4, 48, 3, 1 },
        { "a loop in key 0", CSectionWriter::kTakeLoop, 0, { 4, 4 }, 4.0, 57, 4, 1 },
        { "a loop in 6/8", CSectionWriter::kTakeLoop, 5, { 6, 8 }, 3.0, 50, 6, 1 },
        { "a one-shot", CSectionWriter::kTakeOneShot, 3, { 4, 4 }, 2.0, -1, 2, 2 },
        { "a take from video", CSectionWriter::kTakeFromVideo, 3, { 4, 4 }, 2.0, 48, 2, 2 },
        { "a song without a key", CSectionWriter::kTakeLoop, 12, { 3, 4 }, 2.0, -1, 2, 1 },
        { "a key out of range", CSectionWriter::kTakeLoop, 40, { 4, 4 }, 2.0, -1, 2, 1 },
    };
    writeRecording(folder / "recording.aiff", 22050, 24);
    for (const Case& c : cases) {
        song->setKey(c.key);
        song->setTimeSignature(c.signature);
        const auto destination = folder / TakeInstance::fileNameForTake(c.what);
        loop::CSectionWriterRef writer = take(folder / "recording.aiff", destination, 0.0, 0.25, c.type, c.beats);
        ASSERT_TRUE(finishes(writer)) << c.what;
        loop::CAIFFileParser parser(destination);
        parser.parse(loop::IFileParser::kParseAll);
        tagging::BasicTaggingChunk chunk {};
        ASSERT_TRUE(parser.getBasicTaggingChunk(chunk)) << c.what;
        EXPECT_EQ(chunk.mTaggingVersion, 1u) << c.what;
        EXPECT_EQ(chunk.mKey, c.expectedKey) << c.what;
        EXPECT_EQ(chunk.mNumberOfBeats, c.expectedBeats) << c.what;
        EXPECT_EQ(chunk.mScaleType, 3) << c.what;
        EXPECT_EQ(chunk.mTimeSignatureTop, c.signature.top) << c.what;
        EXPECT_EQ(chunk.mTimeSignatureBottom, c.signature.bottom) << c.what;
        EXPECT_EQ(chunk.mFileType, c.expectedFileType) << c.what;
        EXPECT_EQ(recordingtest::readRecordedFile(destination).frames(), 11025u) << c.what;
    }
    EXPECT_TRUE(raised.all().empty());

    // Other programs read the take's frames and format as we wrote them.
    const auto soxFrames = [](const std::filesystem::path& path) {
        std::string command = "sox --i -s '" + path.string() + "' 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        char line[64] = {};
        const bool read = pipe && std::fgets(line, sizeof line, pipe);
        if (pipe)
            pclose(pipe);
        return read ? std::string(line) : std::string();
    };
    EXPECT_EQ(soxFrames(folder / "a one-shot.aiff"), "11025\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "a loop in 6-8.aiff"));
}

TEST_F(SectionWriterTest, ChunksOf2048FramesWithTheirFadesForEachSampleSize)
{
    struct Case {
        std::uint32_t bits;
        float fadeSeconds;
        std::uint32_t offsetFrames;
        std::uint32_t frames;
        std::uint64_t steps;
    };
    // 5000 frames: 2048, 2048 and 904. A fade of 10 ms is 441 frames; one longer than the take
    // is only a fade-in.
    const Case cases[] = {
        { 16, 0.01f, 0, 5000, 3 },
        { 24, 0.01f, 0, 5000, 3 },
        { 16, 0.0f, 0, 5000, 3 },
        { 24, 0.2f, 0, 5000, 3 },
        { 16, 0.01f, 22050, 2048, 1 },
    };
    song->setTempo(120.0f);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.bits) + " bits, fade " + std::to_string(c.fadeSeconds) + ", from "
            + std::to_string(c.offsetFrames);
        writeRecording(folder / "recording.aiff", 44100, c.bits);
        const auto destination = folder / "take.aiff";
        // 120 beats a minute: a beat is half a second.
        loop::CSectionWriterRef writer = take(folder / "recording.aiff", destination, c.offsetFrames / kTakeRate * 2.0,
            c.frames / kTakeRate, CSectionWriter::kTakeLoop, 4.0, c.fadeSeconds);
        EXPECT_EQ(writer->getPercentageComplete(), 0.0f);
        ASSERT_TRUE(finishes(writer)) << what;
        // The step that completes the file is counted as it returns, a moment after.
        testsupport::waitUntil([&] { return writer->steps() >= c.steps; });
        EXPECT_EQ(writer->steps(), c.steps) << what;
        EXPECT_EQ(writer->chunkBytes(), 2048u * 2 * (c.bits / 8)) << what;
        const std::uint32_t fade = writer->fadeFrames();
        EXPECT_EQ(fade, std::uint32_t(std::lround(kTakeRate * c.fadeSeconds))) << what;

        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(destination);
        ASSERT_EQ(file.frames(), c.frames) << what;
        const int shift = 32 - int(c.bits);
        std::size_t wrong = 0;
        for (std::uint32_t i = 0; i < c.frames; ++i)
            for (std::uint32_t ch = 0; ch < 2; ++ch) {
                double value = recordedSample(c.offsetFrames + i, ch, c.bits);
                if (fade > 0 && i < fade) {
                    const double scaled = value * double(float(i) / float(fade));
                    value = c.bits == 16 ? double(std::llround(scaled)) : std::trunc(scaled);
                }
                if (fade > 0 && fade <= c.frames && c.frames - i < fade)
                    value = std::trunc(value * double(float(c.frames - i) / float(fade)));
                if (file.samples[std::size_t(i) * 2 + ch] >> shift != std::int32_t(value))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0u) << what;
        if (fade == 441) {
            EXPECT_EQ(file.samples[0], 0) << "the first frame is silent";
            EXPECT_EQ(file.samples[441 * 2] >> shift, recordedSample(c.offsetFrames + 441, 0, c.bits))
                << "frame 441 has gain 1";
        }
        writer = nullptr;
    }
    EXPECT_TRUE(raised.all().empty());
}

TEST_F(SectionWriterTest, TheRoundingFollowsTheSampleSize)
{
    struct Case {
        std::uint32_t bits;
        bool isFloat;
        double sample; // the sample before the fade
        bool fadeIn;
        double expected;
    };
    // Gain 1/3 (frame 1 of a 3-frame fade-in, or 1 frame left of a 3-frame fade-out).
    const Case cases[] = {
        { 8, false, 100, true, 33 }, // 33.33 rounded
        { 8, false, 101, false, 34 }, // 33.67 rounded
        { 16, false, 101, true, 34 }, // rounded
        { 16, false, 101, false, 33 }, // truncated
        { 16, false, -101, false, -33 }, // toward zero
        { 24, false, 101, true, 33 }, // truncated
        { 24, false, -8388607, false, -2796202 },
        { 32, true, 0.75, true, double(0.75f * (1.0f / 3.0f)) },
    };
    for (const Case& c : cases) {
        const loop::FormatInfo format = loop::FormatInfo::linearPCM(kTakeRate, 1, c.bits, c.isFloat, true);
        const std::uint32_t bytes = c.bits / 8;
        std::vector<std::uint8_t> data(2 * bytes);
        std::uint32_t raw = 0;
        if (c.isFloat) {
            const float value = float(c.sample);
            std::memcpy(&raw, &value, 4);
        } else {
            raw = std::uint32_t(std::int32_t(c.sample));
        }
        for (std::uint32_t b = 0; b < bytes; ++b)
            data[bytes + b] = std::uint8_t(raw >> (8 * (bytes - 1 - b)));
        // Frame 1 of 2: the fade-in at frame 1, or (far from the start) the fade-out with 2 frames left.
        if (c.fadeIn)
            CSectionWriter::fade(data.data(), 2, format, 3, 0, -1);
        else
            CSectionWriter::fade(data.data(), 2, format, 3, 100, 2);
        std::uint32_t out = 0;
        for (std::uint32_t b = 0; b < bytes; ++b)
            out = out << 8 | data[bytes + b];
        double result = 0;
        if (c.isFloat) {
            float value = 0;
            std::memcpy(&value, &out, 4);
            result = value;
        } else {
            const std::uint32_t sign = 1u << (c.bits - 1);
            result = c.bits == 32 ? double(std::int32_t(out)) : double(std::int64_t(out ^ sign) - std::int64_t(sign));
        }
        EXPECT_DOUBLE_EQ(result, c.expected) << c.bits << " bits, " << c.sample << (c.fadeIn ? " in" : " out");
    }
    // A sample size the files cannot hold is refused.
    loop::FormatInfo odd = loop::FormatInfo::linearPCM(kTakeRate, 1, 16, false, true);
    odd.mBytesPerFrame = odd.mBytesPerPacket = 5;
    std::vector<std::uint8_t> data(10);
    try {
        CSectionWriter::fade(data.data(), 2, odd, 3, 0, -1);
        ADD_FAILURE() << "a 5-byte sample was scaled";
    } catch (const zeltrix::CParamException& refused) {
        EXPECT_STREQ(refused.what(), "AIF write doesn't support 5 bytes per sample");
    }
    EXPECT_EQ(CSectionWriter::keyForTake(3, CSectionWriter::kTakeLoop), 48);
    EXPECT_EQ(CSectionWriter::keyForTake(11, CSectionWriter::kTakeLoop), 56);
    EXPECT_EQ(CSectionWriter::keyForTake(-1, CSectionWriter::kTakeLoop), -1);
}

TEST_F(SectionWriterTest, ASectionBeyondTheRecordingWritesWhatThereIs)
{
    writeRecording(folder / "recording.aiff", 44100, 16);
    song->setTempo(120.0f);
    // From the end (beat 2) of a 1 s recording: no samples; from 0.5 s for 1 s: the half second there is.
    loop::CSectionWriterRef beyond = take(folder / "recording.aiff", folder / "beyond.aiff", 2.0, 1.0);
    ASSERT_TRUE(finishes(beyond));
    EXPECT_EQ(recordingtest::readRecordedFile(folder / "beyond.aiff").frames(), 0u);
    loop::CSectionWriterRef across = take(folder / "recording.aiff", folder / "across.aiff", 1.0, 1.0);
    ASSERT_TRUE(finishes(across));
    EXPECT_EQ(recordingtest::readRecordedFile(folder / "across.aiff").frames(), 22050u);
    EXPECT_TRUE(raised.all().empty());
}

// A take's length in seconds comes to the nearest frame, whichever side of a whole frame the
// seconds land (a last take ends at the recording's length, frames over the rate), and so does
// its start: the frames of the take are the recording's from that frame on.
TEST_F(SectionWriterTest, TakeLengthsAndStartsComeToTheNearestFrame)
{
    writeRecording(folder / "recording.aiff", 44100, 16);
    song->setTempo(120.0f);
    struct Case {
        double startSeconds;
        double seconds;
        std::uint32_t frames;
        std::uint32_t firstFrame;
    };
    const Case cases[] = {
        { 0.0, 12345.0 / kTakeRate, 12345, 0 },
        { 0.0, 12345.0 / kTakeRate - 1e-9, 12345, 0 },
        { 0.0, (12345.0 - 0.4) / kTakeRate, 12345, 0 },
        { 0.0, (12345.0 + 0.4) / kTakeRate, 12345, 0 },
        { 0.0, (12345.0 + 0.6) / kTakeRate, 12346, 0 },
        { 2000.0 / kTakeRate - 1e-9, 1000.0 / kTakeRate - 1e-9, 1000, 2000 },
        { (2000.0 + 0.6) / kTakeRate, 1000.0 / kTakeRate, 1000, 2001 },
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "take " + std::to_string(index++) + ".aiff";
        loop::CSectionWriterRef writer
            = take(folder / "recording.aiff", folder / name, song->secondsToBeats(c.startSeconds), c.seconds);
        ASSERT_TRUE(finishes(writer));
        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / name);
        ASSERT_EQ(file.frames(), c.frames) << name;
        EXPECT_EQ(file.samples[0] >> 16, recordedSample(c.firstFrame, 0, 16)) << name;
    }
    EXPECT_TRUE(raised.all().empty());
}

TEST_F(SectionWriterTest, AFailedWriteLeavesNoFileAndNeverReplacesAGoodOne)
{
    writeRecording(folder / "recording.aiff", 88200, 24);
    const auto destination = folder / "Take 1.aiff";
    {
        std::ofstream good(destination);
        good << "a good file the take would replace";
    }
    const auto contents = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto entries = [&] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
            ++count;
        return count;
    };

    // A disk that fills up: files of the process cannot grow beyond 64 KiB while the take is written.
    {
        loop::CSectionWriterRef writer = take(folder / "recording.aiff", destination, 0.0, 2.0);
        writer->setRetryDelay(std::chrono::milliseconds(1));
        auto full = std::make_unique<recordingtest::FullDisk>(64 * 1024);
        writer->start();
        const bool failed = testsupport::waitUntil([&] { return writer->hasFailed() && !writer->isRunning(); });
        full.reset();
        ASSERT_TRUE(failed);
        EXPECT_FALSE(writer->isRunning()) << "no further steps";
        const std::uint64_t steps = writer->steps();
        EXPECT_LT(writer->getPercentageComplete(), 1.0f);
        ASSERT_EQ(raised.all().size(), 1u) << "one report for all the attempts";
        EXPECT_EQ(raised.all()[0].code, loop::CRecordingException::kFileFailed);
        EXPECT_EQ(raised.all()[0].text, writer->getURL()->getURLString());
        EXPECT_EQ(writer->steps(), steps);
    }
    EXPECT_EQ(contents(destination), "a good file the take would replace");
    EXPECT_EQ(entries(), 2u) << "no unfinished file is left beside it";

    // The recording itself as the take's file.
    raised.clear();
    const std::string recording = contents(folder / "recording.aiff");
    loop::CSectionWriterRef onItself = take(folder / "recording.aiff", folder / "recording.aiff", 0.0, 1.0);
    onItself->setRetryDelay(std::chrono::milliseconds(1));
    EXPECT_FALSE(finishes(onItself));
    EXPECT_EQ(raised.all().size(), 1u);
    EXPECT_EQ(contents(folder / "recording.aiff"), recording);

    // A writer dropped while it writes leaves the whole take or nothing, never a part of it.
    raised.clear();
    loop::CSectionWriterRef dropped = take(folder / "recording.aiff", folder / "Take 2.aiff", 0.0, 2.0);
    dropped->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dropped->getPercentageComplete() > 0.0f; }));
    dropped = nullptr;
    if (std::filesystem::exists(folder / "Take 2.aiff"))
        EXPECT_EQ(recordingtest::readRecordedFile(folder / "Take 2.aiff").frames(), 88200u);
    else
        EXPECT_EQ(entries(), 2u);
    EXPECT_TRUE(raised.all().empty());
}
