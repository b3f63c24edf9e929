// A recording's file: the input's floats stored as the file's big-endian integers, clipped to
// full scale, with not-a-number as silence; a recording of no frame is no file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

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
