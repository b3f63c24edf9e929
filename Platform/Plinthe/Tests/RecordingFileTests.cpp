// A recording's file: the input's floats stored as the file's big-endian integers, clipped to
// full scale, with not-a-number as silence; a recording of no frame is no file; a recording
// whose program was killed is recovered whole at the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CIOWriteThread.h"
#include "Plinthe/IO/CRecordingFileWriter.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"

TEST(RecordingFileWriter, FloatsBecomeTheFilesIntegersClippedAndNaNSilent)
{
    testsupport::TemporaryDirectory folder;
    for (std::uint32_t bits : { 16u, 24u }) {
        const auto path = folder / ("take" + std::to_string(bits) + ".aiff");
        loop::IFileParserRef parser = new loop::CAIFFileParser();
        parser->setFormatInfo(loop::FormatInfo::linearPCM(48000.0, 2, bits, false, true));
        const loop::FormatInfo pair = loop::FormatInfo::linearPCM(48000.0, 2, 32, true, false);
        loop::CIOWriteThreadRef writer = new loop::CIOWriteThread(
            loop::IFileWriterRef(new loop::CRecordingFileWriter(path, parser, pair)), pair, 4, 64);
        writer->runWithPriority(0.0, 0);
        const float samples[] = { 0.5f, -0.25f, 2.0f, -7.0f, std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(), 0.0f, -1.0f };
        writer->postBuffer(samples, sizeof samples);
        writer->finishWriting();

        const looptest::ReferenceAudio audio = looptest::readWithLibsndfile(path);
        EXPECT_EQ(audio.rate, 48000);
        ASSERT_EQ(audio.channels, 2);
        const std::int32_t top = std::int32_t(((1u << (bits - 1)) - 1) << (32 - bits));
        const std::vector<std::int32_t> expected = { 0x40000000, -0x20000000, top,
            std::numeric_limits<std::int32_t>::min(), 0, top, 0, std::numeric_limits<std::int32_t>::min() };
        EXPECT_EQ(audio.ints, expected) << bits << " bits";
    }
    const loop::FormatInfo mono = loop::FormatInfo::linearPCM(48000.0, 1, 32, true, false);
    loop::IFileParserRef stereo = new loop::CAIFFileParser();
    stereo->setFormatInfo(loop::FormatInfo::linearPCM(48000.0, 2, 16, false, true));
    EXPECT_THROW(loop::CRecordingFileWriter(folder / "bad.aiff", stereo, mono), zeltrix::CException);
}

// A recording that holds no frame is no file: closed as it is, or after its first write failed
// (its folder removed), it leaves nothing at its name and says nothing was kept.
TEST(RecordingFileWriter, ARecordingOfNoFrameLeavesNoFile)
{
    testsupport::TemporaryDirectory folder;
    const loop::FormatInfo pair = loop::FormatInfo::linearPCM(44100.0, 2, 32, true, false);
    auto writerFor = [&](const std::filesystem::path& path) {
        loop::IFileParserRef parser = new loop::CAIFFileParser();
        parser->setFormatInfo(loop::FormatInfo::linearPCM(44100.0, 2, 24, false, true));
        return loop::IFileWriterRef(new loop::CRecordingFileWriter(path, parser, pair));
    };
    const auto closed = folder / "closed.aiff";
    writerFor(closed)->close();
    EXPECT_FALSE(std::filesystem::exists(closed));

    std::filesystem::create_directory(folder / "Takes");
    const auto failed = folder / "Takes" / "failed.aiff";
    loop::IFileWriterRef writer = writerFor(failed);
    std::filesystem::remove_all(folder / "Takes");
    const float samples[] = { 0.5f, -0.5f };
    EXPECT_THROW(writer->write(samples, 0, 2), zeltrix::CException);
    EXPECT_FALSE(writer->closeAfterFailure());
    EXPECT_FALSE(std::filesystem::exists(folder / "Takes")) << "the folder is not made again for nothing";

    // One frame is a file.
    const auto one = folder / "one.aiff";
    writer = writerFor(one);
    writer->write(samples, 0, 2);
    writer->close();
    EXPECT_EQ(looptest::readWithLibsndfile(one).ints.size(), 2u);
}

namespace {

// Frame f of the recordings below: its left sample names it, exact in 24 bits; the right is its negative.
float recoveryRamp(std::uint64_t frame, int channel)
{
    const float value = float(frame % 4096) / 8192.0f;
    return channel == 0 ? value : -value;
}

loop::IFileWriterRef recordingWriter(const std::filesystem::path& path)
{
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(44100.0, 2, 24, false, true));
    return loop::IFileWriterRef(
        new loop::CRecordingFileWriter(path, parser, loop::FormatInfo::linearPCM(44100.0, 2, 32, true, false)));
}

void recordRamp(loop::IFileWriter& writer, std::uint64_t frames)
{
    std::vector<float> block;
    for (std::uint64_t first = 0; first < frames; first += 512) {
        const std::uint64_t count = std::min<std::uint64_t>(512, frames - first);
        block.clear();
        for (std::uint64_t f = first; f < first + count; ++f)
            block.insert(block.end(), { recoveryRamp(f, 0), recoveryRamp(f, 1) });
        writer.write(block.data(), 2 * first, 2 * count);
    }
}

// A program that records the ramp to the path, that many frames, and is killed (SIGKILL) with
// its recording open.
void recordAndBeKilled(const std::filesystem::path& path, std::uint64_t frames)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        loop::IFileWriterRef writer = recordingWriter(path);
        recordRamp(*writer, frames);
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

std::vector<std::string> hiddenNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Recordings whose programs were killed stay in hidden files of their own beside their names;
// the next start makes each a finished AIFF file of the whole frames that reached the disk (a part
// of a frame at its end cut), under its name, or beside a file that took the name meanwhile. One
// that holds no frame goes; a recording still being written, and other files, stay as they are.
TEST(RecordingFileWriter, ARecordingWhoseProgramWasKilledIsRecoveredWholeAtTheNextStart)
{
    testsupport::TemporaryDirectory folder;
    struct Case {
        const char* name;
        std::uint64_t frames;
        std::size_t partialBytes; // of a frame being written when the program was killed
        const char* recoveredAs; // nothing: no file
    };
    const Case cases[] = {
        { "Take.aiff", 10000, 0, "Take.aiff" },
        { "Cut #2 100%.aiff", 5000, 4, "Cut #2 100%.aiff" },
        { "Taken.aiff", 3000, 0, "Taken (recovered).aiff" },
        { "Taken.aiff", 2000, 5, "Taken (recovered 2).aiff" },
        { "Nothing.aiff", 0, 0, nullptr },
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = hiddenNames(folder.path());
        recordAndBeKilled(folder / c.name, c.frames);
        std::vector<std::string> left;
        for (const std::string& name : hiddenNames(folder.path()))
            if (std::find(before.begin(), before.end(), name) == before.end())
                left.push_back(name);
        ASSERT_EQ(left.size(), 1u) << c.name << ": the recording has a name while it is written";
        EXPECT_EQ(left[0].rfind(std::string(".") + c.name + ".recording-", 0), 0u) << left[0];
        // A part of a frame after the last whole one.
        if (c.partialBytes > 0)
            std::ofstream(folder / left[0], std::ios::app | std::ios::binary) << std::string(c.partialBytes, 'x');
    }
    // The name taken meanwhile; a recording under way; another file's temporary file.
    std::ofstream(folder / "Taken.aiff") << "another file";
    loop::IFileWriterRef live = recordingWriter(folder / "Live.aiff");
    recordRamp(*live, 700);
    std::ofstream(folder / ".Other.aiff.saving-Abc123") << "a save's";

    const auto recovered = loop::CRecordingFileWriter::recoverInterrupted(folder.path());
    std::map<std::string, std::uint64_t> found;
    for (const auto& file : recovered) {
        found[file.path.filename().string()] = file.frames;
        EXPECT_EQ(file.path.parent_path(), folder.path());
        EXPECT_EQ(file.sampleRate, 44100.0);
    }
    std::map<std::string, std::uint64_t> expected;
    for (const Case& c : cases)
        if (c.recoveredAs)
            expected[c.recoveredAs] = c.frames;
    EXPECT_EQ(found, expected);
    for (const auto& [name, frames] : expected) {
        SCOPED_TRACE(name);
        const looptest::ReferenceAudio audio = looptest::readWithLibsndfile(folder / name);
        ASSERT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.rate, 44100);
        ASSERT_EQ(audio.ints.size(), 2 * frames) << "the sizes are those of the frames";
        std::size_t wrong = 0;
        for (std::uint64_t f = 0; f < frames; ++f)
            for (int channel = 0; channel < 2; ++channel)
                wrong += audio.ints[2 * f + channel]
                    != std::int32_t(std::lround(recoveryRamp(f, channel) * 8388608.0)) * 256;
        EXPECT_EQ(wrong, 0u);
        // Sound data of whole frames, the file no longer than its chunks.
        loop::CAIFFileParser parser(folder / name);
        parser.parse(loop::IFileParser::kParseAll);
        EXPECT_EQ(parser.getSampleLengthInBytes(), frames * 6);
    }
    EXPECT_EQ(hiddenNames(folder.path()).size(), 2u) << "the recording under way's and the save's";
    EXPECT_TRUE(loop::CRecordingFileWriter::recoverInterrupted(folder.path()).empty()) << "once";

    // The recording under way goes on to its own name.
    recordRamp(*live, 1400);
    live->close();
    EXPECT_EQ(looptest::readWithLibsndfile(folder / "Live.aiff").ints.size(), 2u * 1400);
    EXPECT_EQ(hiddenNames(folder.path()), std::vector<std::string> { ".Other.aiff.saving-Abc123" });
}
