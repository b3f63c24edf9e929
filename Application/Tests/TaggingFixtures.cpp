/*
 * Synthesises short 16-bit test recordings, puts them on disk as tagged AIFF, plain AIFF or WAV,
 * and opens such files through the media manager. The tagged writer goes through the loop-media
 * parser and writer, while the two plain ones lay down the bytes themselves, so they don't depend
 * on the code that the tagged path uses. The file-local helpers serve the tag strings and the
 * little-endian WAV fields. Nothing is kept between calls; a file has to be written before it is
 * loaded.
 */
#include "Application/Tests/TaggingFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "Application/ZTDocument.h"
#include "Application/ZTTaggerSettings.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"

namespace tagtest {

namespace {

// Text longer than N - 1 bytes is cut, so the last byte stays zero and the field is always
// terminated. Clearing the whole array first leaves no stray bytes behind a short text.
template <std::size_t N> void copyText(char (&to)[N], const std::string& text)
{
    std::memset(to, 0, N);
    std::memcpy(to, text.data(), std::min(text.size(), N - 1));
}

// Low byte first, as RIFF requires, whatever the byte order of the host.
void put16(std::ofstream& out, std::uint16_t value) { out.put(char(value & 0xFF)).put(char(value >> 8)); }

void put32(std::ofstream& out, std::uint32_t value)
{
    put16(out, std::uint16_t(value & 0xFFFF));
    put16(out, std::uint16_t(value >> 16));
}

} // namespace

std::vector<std::int16_t> clicks()
{
    std::vector<std::int16_t> samples(kFrames, 0);
    // 88200 / 8 = 11025 frames between clicks. The last one starts at 77175 and ends 600 frames
    // later, well inside the buffer.
    const std::size_t step = kFrames / 8;
    for (std::size_t eighth = 0; eighth < 8; ++eighth) {
        const double peak = eighth % 2 == 0 ? 28000.0 : 2500.0;
        for (std::size_t i = 0; i < 600; ++i) {
            const double decay = 1.0 - double(i) / 600.0;
            // A square wave with a period of 8 frames, fading linearly. On a beat, frame 0 is
            // 28000 and frame 4 is -28000 * 596 / 600, cut to -27813.
            samples[eighth * step + i] = std::int16_t(peak * decay * (i % 8 < 4 ? 1.0 : -1.0));
        }
    }
    return samples;
}

std::vector<std::int16_t> sine(double hertz)
{
    std::vector<std::int16_t> samples(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        samples[i] = std::int16_t(12000.0 * std::sin(2.0 * M_PI * hertz * double(i) / kRate));
    return samples;
}

void writeAIFF(const std::filesystem::path& path, const Tags& tags)
{
    loop::IFileParserRef parser = new loop::CAIFFileParser();
    parser->setFormatInfo(loop::FormatInfo::linearPCM(kRate, 1, 16, false, loop::kFormatFlagsNativeEndian));
    parser->setFileInformation(tags.information);
    tagging::BasicTaggingChunk basic {};
    basic.mTaggingVersion = 1;
    basic.mNumberOfBeats = tags.beats;
    basic.mKey = tags.key;
    basic.mScaleType = tags.scale;
    basic.mTimeSignatureTop = tags.top;
    basic.mTimeSignatureBottom = tags.bottom;
    basic.mFileType = tags.fileType;
    parser->setBasicTaggingChunk(basic);
    // Beats and time signature go in twice, in the basic chunk and through these setters, both
    // from the same fields of tags so that they agree.
    parser->setNumberOfBeats(tags.beats);
    parser->setTimeSignature({ tags.top, tags.bottom });
    loop::IFileParser::InstrumentStruct instrument;
    copyText(instrument.mCategory, tags.category);
    copyText(instrument.mInstrument, tags.instrument);
    parser->setInstrument(instrument);
    loop::IFileParser::GenreStruct genre;
    copyText(genre.mGenre, tags.genre);
    parser->setGenre(genre);
    std::vector<loop::IFileParser::DescriptorStruct> descriptors(tags.descriptors.size());
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        copyText(descriptors[i].mDescriptor, tags.descriptors[i]);
    parser->setDescriptors(descriptors);
    std::vector<loop::IFileParser::TransientStruct> transients;
    for (const auto& [position, type] : tags.transients) {
        loop::IFileParser::TransientStruct record;
        record.mSamplePosition = position;
        record.mType = type;
        transients.push_back(record);
    }
    parser->setTransients(transients);
    parser->setForceDivisionsAt(tags.division);
    parser->setTransientDetectionPercentage(tags.percentage);
    // An empty sample list means the default clicks, so this function can't make a file without
    // audio.
    const std::vector<std::int16_t> samples = tags.samples.empty() ? clicks() : tags.samples;
    loop::CAIFWriterRef writer = new loop::CAIFWriter(path, parser, true);
    // The audio is mono, so the number of samples is also the number of frames.
    writer->write(samples.data(), 0, samples.size());
    writer->close();
}

void writeWAV(const std::filesystem::path& path, std::uint16_t channels)
{
    const std::vector<std::int16_t> mono = clicks();
    const std::uint32_t dataBytes = std::uint32_t(mono.size() * channels * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. Mono clicks add 176400 bytes.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, std::uint32_t(kRate));
    put32(out, std::uint32_t(kRate) * channels * 2);
    put16(out, std::uint16_t(channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    // Samples are interleaved, and every channel gets the same one.
    for (const std::int16_t sample : mono)
        for (std::uint16_t c = 0; c < channels; ++c)
            put16(out, std::uint16_t(sample));
}

void writePlainAIFF(const std::filesystem::path& path, const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    auto be16 = [&bytes](std::uint32_t value) {
        bytes.push_back(std::uint8_t(value >> 8));
        bytes.push_back(std::uint8_t(value));
    };
    auto be32 = [&be16](std::uint32_t value) {
        be16(value >> 16);
        be16(value & 0xFFFF);
    };
    auto id = [&bytes](const char* name) { bytes.insert(bytes.end(), name, name + 4); };
    id("FORM");
    // Placeholder for the form size, filled in at the end when the length is known.
    be32(0);
    id("AIFF");
    id("COMM");
    be32(18);
    be16(1);
    be32(std::uint32_t(samples.size()));
    be16(16);
    // 44100 as an 80-bit extended number.
    for (const std::uint8_t byte : { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 })
        bytes.push_back(byte);
    id("INST");
    be32(20);
    for (int i = 0; i < 20; ++i)
        bytes.push_back(std::uint8_t(i == 0 ? 60 : 0));
    id("SSND");
    // The 8 covers the offset and block size fields, both zero, that come before the samples. All
    // chunk sizes here are even, so no pad bytes are needed.
    be32(std::uint32_t(8 + samples.size() * 2));
    be32(0);
    be32(0);
    for (const std::int16_t sample : samples)
        be16(std::uint16_t(sample));
    // Without samples the buffer holds 82 bytes and the size is 74; each sample adds 2. It is
    // stored high byte first at offset 4, over the placeholder.
    const std::uint32_t form = std::uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + std::size_t(i)] = std::uint8_t(form >> (24 - 8 * i));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

foundation::Ref<AudioSource> load(const std::filesystem::path& path)
{
    return MediaManager::sharedMediaManager()->loadWithURLCreateIfEmpty(loop::fileURLOfPath(path), true);
}

foundation::Ref<ZTTaggerSettings> tagger(ZTDocument& document, const std::filesystem::path& path)
{
    foundation::Ref<AudioSource> source = load(path);
    return ZTTaggerSettings::initWithDocument(&document, source.get(), path.string());
}

} // namespace tagtest
