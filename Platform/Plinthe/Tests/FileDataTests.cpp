// The sample data converts once per setup into memory that stays put, tells
// the render thread without locks what is loaded, and loads long files chunk
// by chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <soxr.h>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/IO/CFile.h"
#include "Plinthe/IO/CFileData.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/TemporaryDirectory.h"

using namespace looptest;
using loop::FormatInfo;
using loop::IFileParser;

namespace {

std::vector<std::int16_t> sine(double frequency, double rate, std::size_t frames, int channels)
{
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = std::int16_t(16000.0 * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    return samples;
}

struct Opened {
    loop::IFileRef file;
    FormatInfo format;
    std::uint32_t frames = 0;
};

Opened open(const std::filesystem::path& path)
{
    Opened o;
    o.file = new loop::CFile(path);
    auto parser = o.file->getFileParserRef();
    parser->parse(IFileParser::kParseAll);
    parser->getFormatInfo(o.format);
    o.frames = std::uint32_t(parser->getSampleLengthInBytes() / o.format.mBytesPerFrame);
    return o;
}

} // namespace

TEST(FileData, RateConversionMatchesTheParsersConvertedLengthAndKeepsPitch)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "tone.aiff";
    // Three seconds: longer than the pieces the converter streams the file in.
    writeAIFF(path, sine(1000.0, 44100.0, 3 * 44100, 2), 44100.0, 2);
    Opened o = open(path);
    auto parser = o.file->getFileParserRef();
    auto data = o.file->getFileDataRef();

    const FormatInfo wanted = FormatInfo::linearPCM(48000.0, 2, 32, true, loop::kFormatFlagsNativeEndian);
    data->setReadSetup(o.format, o.frames, 0, parser->getSampleOffset(), wanted);
    parser->setSampleRateConversion(48000.0);
    const std::uint64_t frames = parser->getSRConvertedSampleLengthInBytes() / o.format.mBytesPerFrame;
    EXPECT_EQ(frames, 3 * 48000u);
    EXPECT_EQ(data->getSampleCount(), frames * 2);
    ASSERT_TRUE(data->isLoaded(0, frames * 2 - 1));

    std::uint64_t last = 0;
    const auto* samples = static_cast<const float*>(data->getData(0, frames * 2 - 1, last, false));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(last, frames * 2 - 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(samples) % 32, 0u);
    // 1 kHz stays 1 kHz: count rising zero crossings of the left channel over the middle second.
    int crossings = 0;
    for (std::uint64_t i = 1000; i < 47000; ++i)
        crossings += samples[2 * (i - 1)] < 0.0f && samples[2 * i] >= 0.0f;
    EXPECT_NEAR(crossings, 1000 * 46000 / 48000, 2);

    // Transients move to the new rate with the same rule.
    parser->setTransients({ IFileParser::TransientStruct { 0, 1, 0, 0, 44100 / 2, 0, 0 } });
    std::vector<IFileParser::TransientStruct> converted;
    ASSERT_TRUE(parser->getSRConvertedTransients(converted));
    EXPECT_EQ(converted[0].mSamplePosition, 24000u);

    // The whole file through the converter in one go gives the same samples as the setup's piecewise stream.
    std::vector<float> floats(std::size_t(o.frames) * 2), expected(frames * 2);
    const auto tone = sine(1000.0, 44100.0, 3 * 44100, 2);
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(tone[i]) / 32768.0f;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t made = 0;
    ASSERT_EQ(soxr_oneshot(44100.0, 48000.0, 2, floats.data(), o.frames, nullptr, expected.data(), frames, &made, &io,
                  &quality, nullptr),
        nullptr);
    ASSERT_EQ(made, frames);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(samples[i], expected[i]) << i;

    // Asking for the same setup again keeps the same memory.
    data->setReadSetup(o.format, o.frames, 0, parser->getSampleOffset(), wanted);
    std::uint64_t again = 0;
    EXPECT_EQ(data->getData(0, 1, again, false), samples);
}

TEST(FileData, LongFilesLoadChunkByChunkAndTheRenderThreadNeverAllocates)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "long.aiff";
    // More than the immediate-load size once converted to float.
    const std::size_t frames = loop::CFileData::kImmediateLoadBytes / 8 + 50000;
    writeAIFF(path, sine(440.0, 44100.0, frames, 2), 44100.0, 2);
    Opened o = open(path);
    auto data = o.file->getFileDataRef();
    const FormatInfo wanted = FormatInfo::linearPCM(44100.0, 2, 32, true, loop::kFormatFlagsNativeEndian);
    data->setReadSetup(o.format, o.frames, o.file->getFileParserRef()->getSampleOffset(), wanted);

    const std::uint64_t samples = data->getSampleCount();
    ASSERT_EQ(samples, frames * 2);
    const std::uint64_t farFirst = samples / 2, farLast = samples / 2 + 9999;
    std::uint64_t last = 0;
    {
        testsupport::resetRealtimeCounts();
        testsupport::RealtimeThreadScope realtime;
        EXPECT_FALSE(data->isLoaded(farFirst, farLast));
        EXPECT_EQ(data->getData(farFirst, farLast, last, false), nullptr);
        EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    }
    data->load(farFirst, farLast);
    {
        testsupport::RealtimeThreadScope realtime;
        EXPECT_TRUE(data->isLoaded(farFirst, farLast));
        const auto* p = static_cast<const float*>(data->getData(farFirst, farLast, last, false));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(last, farLast);
        EXPECT_FALSE(data->isLoaded(0, 10));
        EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    }
    // A read that asks for loading fills the gap; ranges past the end are cut.
    const void* all = data->getData(0, samples + 100, last, true);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(last, samples - 1);
}

// In the file's own layout the loaded samples are its bytes; in this machine's byte order (read in place and
// turned there) they are its samples.
TEST(FileData, SamplesInTheWantedLayoutAreTheFilesBytesHoweverTheyAreLoaded)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "raw.aiff";
    // Past the immediate-load size, so that pieces load as asked and gaps fill later.
    const std::size_t frames = loop::CFileData::kImmediateLoadBytes / 4 + 70000;
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(i * 7919 + i / 3);
    writeAIFF(path, samples, 44100.0, 2);
    Opened o = open(path);
    const auto bytes = fileBytes(path);
    const std::uint64_t offset = o.file->getFileParserRef()->getSampleOffset();
    const FormatInfo native = FormatInfo::linearPCM(44100.0, 2, 16, false, loop::kFormatFlagsNativeEndian);
    for (const FormatInfo& wanted : { o.format, native }) {
        loop::IFileDataRef data = new loop::CFileData(path);
        data->setReadSetup(o.format, o.frames, offset, wanted);
        const std::uint64_t count = data->getSampleCount();
        ASSERT_EQ(count, samples.size());
        data->load(count / 2, count / 2 + 5);
        data->load(count - 3, count - 1);
        std::uint64_t last = 0;
        const auto* stored = static_cast<const std::uint8_t*>(data->getData(0, count - 1, last, true));
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(last, count - 1);
        if (wanted == o.format)
            EXPECT_EQ(0, std::memcmp(stored, bytes.data() + offset, count * 2));
        else
            EXPECT_EQ(0, std::memcmp(stored, samples.data(), count * 2));
    }
}

// Offline readers stream a setup from the file without keeping it, converted in rate where asked;
// setting the same setup up for playback afterwards loads it whole, with the very samples the stream gave.
TEST(FileData, StreamedSamplesEqualTheLoadedOnesAndNothingIsKeptUntilPlaybackAsks)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "streamed.aiff";
    // Longer than the pieces a conversion in rate reads the file in.
    const std::size_t frames = 150000;
    writeAIFF(path, sine(440.0, 44100.0, frames, 2), 44100.0, 2);
    Opened o = open(path);
    const std::uint64_t offset = o.file->getFileParserRef()->getSampleOffset();
    const FormatInfo layouts[] = {
        FormatInfo::linearPCM(44100.0, 2, 16, false, loop::kFormatFlagsNativeEndian),
        FormatInfo::linearPCM(44100.0, 2, 32, true, loop::kFormatFlagsNativeEndian),
        FormatInfo::linearPCM(48000.0, 2, 32, true, loop::kFormatFlagsNativeEndian),
        FormatInfo::linearPCM(32000.0, 2, 16, false, loop::kFormatFlagsNativeEndian),
    };
    for (const FormatInfo& wanted : layouts) {
        SCOPED_TRACE(testing::Message() << wanted.mSampleRate << " Hz, " << wanted.mBitsPerChannel << " bits");
        loop::IFileDataRef data = new loop::CFileData(path);
        data->prepareReadSetup(o.format, o.frames, offset, wanted);
        const std::uint64_t count = data->getSampleCount();
        ASSERT_EQ(count / 2, std::uint64_t(std::llround(frames * wanted.mSampleRate / 44100.0)));
        EXPECT_FALSE(data->isLoaded(0, 1));
        const std::size_t bytes = wanted.bytesPerSample();
        const std::uint64_t piece = 2 * 7000;
        std::vector<std::uint8_t> streamed(count * bytes);
        // In pieces that end past the last sample: the last piece comes out short.
        for (std::uint64_t first = 0; first < count; first += piece)
            EXPECT_EQ(data->readSamples(first, first + piece - 1, streamed.data() + first * bytes),
                std::min<std::uint64_t>(piece, count - first));
        EXPECT_FALSE(data->isLoaded(0, count - 1));
        EXPECT_EQ(data->readSamples(count, count + 10, streamed.data()), 0u);
        // Reads that go back to the start, or jump ahead, give the same samples.
        std::vector<std::uint8_t> again(piece * bytes);
        for (const std::uint64_t first : { std::uint64_t(0), 5 * piece, std::uint64_t(0) }) {
            ASSERT_EQ(data->readSamples(first, first + piece - 1, again.data()), piece);
            EXPECT_EQ(0, std::memcmp(again.data(), streamed.data() + first * bytes, again.size())) << first;
        }
        EXPECT_FALSE(data->isLoaded(0, count - 1));

        data->setReadSetup(o.format, o.frames, offset, wanted);
        ASSERT_TRUE(data->isLoaded(0, count - 1));
        std::uint64_t last = 0;
        const void* loaded = data->getData(0, count - 1, last, false);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(0, std::memcmp(loaded, streamed.data(), streamed.size()));
    }
}

TEST(FileData, WiderFilesAreMixedToTheChannelsAsked)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "six.wav";
    if (!run("sox -D -n -r 48000 -c 6 -b 16 " + quoted(path) + " synth 0.1 sine 300"))
        GTEST_SKIP() << "sox is not installed";
    Opened o = open(path);
    ASSERT_EQ(o.format.mChannelsPerFrame, 6u);
    auto data = o.file->getFileDataRef();
    const FormatInfo stereo = FormatInfo::linearPCM(48000.0, 2, 16, false, loop::kFormatFlagsNativeEndian);
    data->setReadSetup(o.format, o.frames, o.file->getFileParserRef()->getSampleOffset(), stereo);
    EXPECT_EQ(data->getSampleCount(), std::uint64_t(o.frames) * 2);
    const FormatInfo bad = FormatInfo::linearPCM(48000.0, 2, 12, false, false);
    EXPECT_THROW(data->setReadSetup(o.format, o.frames, 0, bad), zeltrix::CException);
}

TEST(FileAudioSource, LengthsKindAndRootNoteComeFromTheFile)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop one.aiff";
    writeAIFF(path, sine(220.0, 44100.0, 88200, 2), 44100.0, 2);
    {
        loop::IFileParserRef parser = new loop::CAIFFileParser(path);
        parser->parse(IFileParser::kParseAll);
        tagging::BasicTaggingChunk basic {};
        basic.mTaggingVersion = 1;
        basic.mNumberOfBeats = 4;
        basic.mKey = 55; // G
        basic.mFileType = tagging::kFileTypeOneShot;
        parser->setBasicTaggingChunk(basic);
        std::vector<std::int16_t> audio = sine(220.0, 44100.0, 88200, 2);
        loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, false);
        writer->write(audio.data(), 0, audio.size());
    }
    loop::CFileAudioSourceRef source = new loop::CFileAudioSource(path);
    EXPECT_DOUBLE_EQ(source->getLengthInSeconds(), 2.0);
    EXPECT_DOUBLE_EQ(source->getLengthInBeats(), 4.0);
    EXPECT_DOUBLE_EQ(source->getTempo(), 120.0);
    EXPECT_EQ(source->getKind(), loop::IAudioSource::kKindOneShot);
    EXPECT_EQ(source->getMidiRootNote(), 67);
    EXPECT_EQ(source->getNumberOfChannels(), 2u);
    EXPECT_EQ(source->getURL().rfind("file://", 0), 0u);
    EXPECT_NE(source->getURL().find("loop%20one.aiff"), std::string::npos);
    EXPECT_TRUE(loop::CFileAudioSource::isFileAIFF(path));
    EXPECT_FALSE(loop::CFileAudioSource::isFileWAVE(path));
    EXPECT_THROW(loop::CFileAudioSource(folder / "missing.aiff"), zeltrix::CException);
}
