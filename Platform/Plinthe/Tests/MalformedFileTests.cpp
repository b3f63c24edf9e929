// Damaged and hostile files give a clear error and never a crash or a huge
// allocation; damage that readers commonly tolerate is tolerated, and damaged
// metadata never keeps the audio from opening.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CChunkWalker.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/IO/CFile.h"
#include "Plinthe/IO/CMemoryByteSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "Plinthe/Tests/TagSave.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"

using loop::IFileParser;
using namespace looptest;
using namespace loop::byteorder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds id, 32-bit size, body and pad byte. With the default claimedSize the true body size is
// written; another value makes the header lie while the bytes stay as given. AIFF sizes are
// big-endian, RIFF sizes little-endian.
Bytes chunk(const char* id, const Bytes& body, std::uint32_t claimedSize = UINT32_MAX, bool little = false)
{
    Bytes out(id, id + 4);
    const std::uint32_t size = claimedSize == UINT32_MAX ? std::uint32_t(body.size()) : claimedSize;
    out.resize(8);
    if (little)
        for (int i = 0; i < 4; ++i)
            out[4 + i] = std::uint8_t(size >> (8 * i));
    else
        writeBE32(out.data() + 4, size);
    out.insert(out.end(), body.begin(), body.end());
    // Chunks start on even offsets. The pad follows the real body length and is not counted in the
    // size: a 3-byte body says 3 and occupies 4.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

// The 18 bytes of an AIFF COMM body: channels at 0, frames at 2, sample size at 6 and the rate as
// an 80-bit extended float at 8. Tests alter these offsets to damage single fields.
Bytes comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, double rate)
{
    Bytes body(18);
    writeBE16(body.data(), channels);
    writeBE32(body.data() + 2, frames);
    writeBE16(body.data() + 6, bits);
    writeExtended80(body.data() + 8, rate);
    return body;
}

// Eight header bytes hold the offset and block size, then come offset filler bytes and the sound.
// ssnd(4, 6) is 18 bytes long with its sound starting at byte 12.
Bytes ssnd(std::uint32_t offset, std::size_t dataBytes)
{
    Bytes body(8 + offset + dataBytes, 0x11);
    writeBE32(body.data(), offset);
    writeBE32(body.data() + 4, 0);
    return body;
}

// Only the outer FORM size can be made to lie here; the inner chunks arrive already built, pads
// included.
Bytes form(const char* type, const std::vector<Bytes>& chunks, std::uint32_t claimedSize = UINT32_MAX)
{
    Bytes body(type, type + 4);
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("FORM", body, claimedSize);
}

// The chunks passed in must come from waveChunk, since plain chunk writes big-endian sizes by
// default.
Bytes wave(const std::vector<Bytes>& chunks)
{
    Bytes body { 'W', 'A', 'V', 'E' };
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("RIFF", body, UINT32_MAX, true);
}

Bytes waveChunk(const char* id, const Bytes& body, std::uint32_t claimedSize = UINT32_MAX)
{
    return chunk(id, body, claimedSize, true);
}

// A PCM "fmt " body: the container width is blockAlign / channels, bits the declared sample size.
Bytes fmt(std::uint16_t channels, std::uint16_t containerBits, std::uint32_t rate, std::uint16_t bits)
{
    Bytes body(16);
    const std::uint16_t blockAlign = std::uint16_t(channels * containerBits / 8);
    // The leading 1 marks PCM. The fields go out low byte first at the widths listed below, 16
    // bytes in all. For stereo 16-bit at 44100 the block is 4 bytes and the byte rate 176400.
    const std::uint32_t fields[] = { 1, channels, rate, rate * blockAlign, blockAlign, bits };
    const int widths[] = { 2, 2, 4, 4, 2, 2 };
    std::size_t at = 0;
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < widths[f]; ++i)
            body[at++] = std::uint8_t(fields[f] >> (8 * i));
    return body;
}

// Sample bytes that vary, so that a misplaced byte shows.
Bytes soundBytes(std::size_t count)
{
    // The first bytes are 0x00, 0x20, 0x40 and 0x60, so a shift by one byte or swapped byte order
    // changes the samples.
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = std::uint8_t((i * 37 + i / 7) & 0xF0); // low nibble clear: valid 12-bit samples too
    return bytes;
}

// Unlike ssnd, which fills with one constant byte, this carries real sound behind a zero offset
// and block size.
Bytes ssndOf(const Bytes& sound)
{
    Bytes body(8, 0);
    body.insert(body.end(), sound.begin(), sound.end());
    return body;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on return.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool mentions(const std::vector<std::string>& warnings, const std::string& text)
{
    for (const auto& warning : warnings)
        if (warning.find(text) != std::string::npos)
            return true;
    return false;
}

// After a failure only error is meaningful; format and length may still hold their defaults.
struct ParseResult {
    bool ok = false;
    std::string error;
    loop::FormatInfo format;
    std::uint64_t length = 0;
};

// The bytes go through a real file, named .aiff even when they hold a WAVE, so those cases depend
// on the content and not on the extension.
ParseResult parseBytes(const Bytes& bytes)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "file.aiff";
    writeFile(path, bytes);
    ParseResult result;
    try {
        loop::CAIFFileParser parser(path);
        parser.parse(IFileParser::kParseAll);
        parser.getFormatInfo(result.format);
        result.length = parser.getSampleLengthInBytes();
        result.ok = true;
    } catch (const zeltrix::CException& error) {
        result.error = error.what();
    }
    return result;
}

} // namespace

// Each case must fail to parse and also name its own fault. The message is matched as a fragment,
// so wording around it may change but a different complaint does not pass.
TEST(MalformedFiles, DamageGivesAClearError)
{
    Bytes nanRate = comm(2, 10, 16, 44100);
    // Together with the next line this sets the sign and exponent to 0x7FFF. The mantissa of 44100
    // stays behind it and is not a bare leading bit, which makes the value a NaN and not an
    // infinity.
    std::fill(nanRate.begin() + 8, nanRate.begin() + 10, 0x7F); // exponent of all ones
    nanRate[9] = 0xFF;
    Bytes wideChannels = comm(200, 10, 16, 44100);
    Bytes compressed = comm(1, 10, 16, 44100);
    // AIFF-C extends COMM with a four-letter compression type and a counted name, here empty and
    // padded to an even length.
    compressed.insert(compressed.end(), { 'u', 'l', 'a', 'w', 0, 0 });

    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        { "empty file", {}, "too short" },
        { "not an audio file", Bytes(64, 'x'), "Not an AIFF" },
        { "container smaller than its type", chunk("FORM", { 'A', 'I', 'F', 'F' }, 2), "too small" },
        { "no COMM chunk", form("AIFF", { chunk("SSND", ssnd(0, 8)) }), "without COMM" },
        { "COMM too short", form("AIFF", { chunk("COMM", Bytes(10)), chunk("SSND", ssnd(0, 8)) }), "too short" },
        { "a chunk past the end swallows the sound",
            form("AIFF", { chunk("COMM", comm(1, 4, 16, 44100)), chunk("NAME", { 'a' }, 0x7FFFFFF0) }),
            "without SSND" },
        { "COMM cut off by the end of the file",
            form("AIFF", { chunk("SSND", ssnd(0, 8)), chunk("COMM", comm(1, 4, 16, 44100), 40) }),
            "\"COMM\" chunk runs past the end" },
        { "two COMM chunks with different channel counts",
            form("AIFF",
                { chunk("COMM", comm(1, 4, 16, 44100)), chunk("COMM", comm(2, 2, 16, 44100)),
                    chunk("SSND", ssnd(0, 8)) }),
            "more than one \"COMM\" chunk" },
        { "two fmt chunks",
            wave({ waveChunk("fmt ", fmt(1, 16, 44100, 16)), waveChunk("fmt ", fmt(2, 16, 44100, 16)),
                waveChunk("data", soundBytes(8)) }),
            "more than one \"fmt \" chunk" },
        { "SSND offset past its chunk",
            form("AIFF",
                { chunk("COMM", comm(1, 4, 16, 44100)),
                    chunk("SSND",
                        [] {
                            Bytes b = ssnd(0, 8);
                            // The offset now points 1000 bytes into a chunk that holds only 8
                            // bytes of sound.
                            writeBE32(b.data(), 1000);
                            return b;
                        }()) }),
            "SSND offset" },
        { "NaN sample rate", form("AIFF", { chunk("COMM", nanRate), chunk("SSND", ssnd(0, 8)) }), "Unsupported" },
        { "zero sample rate", form("AIFF", { chunk("COMM", comm(1, 4, 16, 0.0)), chunk("SSND", ssnd(0, 8)) }),
            "Unsupported" },
        { "200 channels", form("AIFF", { chunk("COMM", wideChannels), chunk("SSND", ssnd(0, 8)) }), "Unsupported" },
        { "compressed AIFF-C", form("AIFC", { chunk("COMM", compressed), chunk("SSND", ssnd(0, 8)) }), "compressed" },
        { "WAVE without data",
            chunk(
                "RIFF",
                [] {
                    Bytes body { 'W', 'A', 'V', 'E' };
                    // A local fmt hides the helper of that name. Its bytes set PCM, one channel
                    // and a block of 2, leaving the rate at zero, so the missing data chunk must
                    // be what gets reported, not the rate.
                    Bytes fmt(16, 0);
                    fmt[0] = 1;
                    fmt[2] = 1;
                    fmt[12] = 2;
                    const Bytes c = chunk("fmt ", fmt, UINT32_MAX, true);
                    body.insert(body.end(), c.begin(), c.end());
                    return body;
                }(),
                UINT32_MAX, true),
            "without a data chunk" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult result = parseBytes(c.bytes);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
}

TEST(MalformedFiles, WhatIsNoRegularFileUnderALoopsNameIsRefusedWithoutWaitingForIt)
{
    // A named pipe that no program ever writes into: read, it would hold the reader for good.
    testsupport::TemporaryDirectory folder;
    // Asserted, since without the pipe the open would fail for another reason. Should the refusal
    // ever be lost, the test would hang here rather than fail, as a pipe with no writer blocks its
    // reader.
    ASSERT_EQ(::mkfifo((folder / "pipe.aif").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0644), 0);
    std::filesystem::create_directory(folder / "folder.aif");
    for (const char* name : { "pipe.aif", "pipe.wav", "folder.aif" }) {
        SCOPED_TRACE(name);
        try {
            // Construction and parsing share one try block, so either may be the place that
            // refuses.
            loop::IFileRef file = new loop::CFile(folder / name);
            file->getFileParserRef()->parse(IFileParser::kParseAll);
            // Reached only when neither step threw.
            ADD_FAILURE() << "read as a loop";
        } catch (const zeltrix::CException& error) {
            EXPECT_NE(std::string(error.what()).find("is not a regular file"), std::string::npos) << error.what();
        }
    }
}

TEST(MalformedFiles, CommonDamageIsTolerated)
{
    // A sound chunk cut short (a writer that never fixed its header) gives the frames that are there.
    Bytes truncated = form("AIFF", { chunk("COMM", comm(2, 1000, 16, 44100)), chunk("SSND", ssnd(0, 40)) });
    // The SSND chunk is the last 56 bytes: 8 of header, 8 of offset and block size, 40 of sound.
    // Adding 4 skips the id to reach the size, and 4008 is 8 + 1000 frames of 4 bytes.
    writeBE32(truncated.data() + truncated.size() - 56 + 4, 4008); // the SSND size claims 1000 frames
    // Proves that the count of 56 landed on the chunk; a change to the fixture would otherwise
    // corrupt some other bytes unnoticed.
    ASSERT_EQ(std::string(truncated.end() - 56, truncated.end() - 52), "SSND");
    ParseResult result = parseBytes(truncated);
    ASSERT_TRUE(result.ok) << result.error;
    // The length follows the 40 bytes present, 10 frames, and not the 1000 frames that both
    // headers claim.
    EXPECT_EQ(result.length, 40u);

    // A container size of all ones (streaming writers) and a 12-bit sample size.
    result = parseBytes(form("AIFF", { chunk("COMM", comm(1, 3, 12, 22050)), chunk("SSND", ssnd(4, 6)) }, 0xFFFFFFFF));
    ASSERT_TRUE(result.ok) << result.error;
    // Twelve-bit samples occupy 16-bit containers, and the format reports the container width.
    EXPECT_EQ(result.format.mBitsPerChannel, 16u);
    // The 18-byte body less 8 header bytes and the 4-byte offset leaves 6, three mono frames of 2
    // bytes.
    EXPECT_EQ(result.length, 6u);

    // An odd-sized chunk with its pad byte before the sound, and trailing bytes after the container.
    Bytes padded = form(
        "AIFF", { chunk("COMM", comm(1, 2, 8, 8000)), chunk("ANNO", { 'h', 'i', '!' }), chunk("SSND", ssnd(0, 2)) });
    // Added after form has computed its size, so these bytes lie outside the container.
    padded.insert(padded.end(), { 'j', 'u', 'n', 'k' });
    result = parseBytes(padded);
    ASSERT_TRUE(result.ok) << result.error;
    // A reader that missed the pad after the 3-byte ANNO would look for the next id one byte early
    // and not find SSND.
    EXPECT_EQ(result.length, 2u);
}

TEST(MalformedFiles, WalkerRefusesEndlessChunkLists)
{
    Bytes body { 'A', 'I', 'F', 'F' };
    // One chunk beyond the limit. The chunks are empty and otherwise well formed, so their number
    // is the only reason to refuse.
    for (std::size_t i = 0; i < loop::CChunkWalker::kMaximumChunkCount + 1; ++i) {
        const Bytes empty = chunk("XXXX", {});
        body.insert(body.end(), empty.begin(), empty.end());
    }
    const Bytes bytes = chunk("FORM", body);
    loop::CMemoryByteSource source(bytes.data(), bytes.size());
    // The walk happens in the constructor, so no further call is needed to provoke the exception.
    EXPECT_THROW(loop::CChunkWalker walker(source), zeltrix::CException);
}

TEST(MalformedFiles, TagChunksOfAnUnknownVersionAreIgnored)
{
    using Codec = loop::CTagChunkCodec;
    // Records start with a two-byte big-endian version. This one says 2, where the records in the
    // later damage cases say 1; decoding must return nothing rather than throw or guess at the
    // layout.
    const Bytes future { 0, 2, 1, 2, 3 };
    EXPECT_FALSE(Codec::decodeBasic(future));
    EXPECT_FALSE(Codec::decodeTransients(future));
    EXPECT_FALSE(Codec::decodeFileInformation(future));
    // Texts longer than 49 bytes are cut to fit their 50-byte fields.
    IFileParser::GenreStruct genre;
    Codec::copyTagText(genre.mGenre, std::string(80, 'g'));
    // Encoding and decoding again checks the cut and the terminator together: 80 letters go in and
    // 49 come back.
    const auto decoded = Codec::decodeGenre(Codec::encodeGenre(genre));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->mGenre), std::string(49, 'g'));
}

namespace {

// Files of 100 stereo 16-bit frames with one kind of damage each, in both containers.
const Bytes kSound = soundBytes(400);

// The damaged chunks come after intact COMM and SSND chunks, so a size that runs too far can
// swallow only the end of the file and never the sound.
Bytes aiffWith(std::vector<Bytes> extra)
{
    std::vector<Bytes> chunks { chunk("COMM", comm(2, 100, 16, 44100)), chunk("SSND", ssndOf(kSound)) };
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return form("AIFF", chunks);
}

Bytes waveWith(std::vector<Bytes> extra)
{
    // The same 400 sound bytes as in the AIFF, but read low byte first, so the two files hold
    // different sample values.
    std::vector<Bytes> chunks { waveChunk("fmt ", fmt(2, 16, 44100, 16)), waveChunk("data", kSound) };
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return wave(chunks);
}

// The samples of kSound as left-justified integers, in the container's byte order.
std::vector<std::int32_t> expectedSamples(bool littleEndian)
{
    std::vector<std::int32_t> samples;
    for (std::size_t i = 0; i < kSound.size(); i += 2) {
        // The first two bytes are 0x00 and 0x20: big-endian gives 0x00200000, little-endian
        // 0x20000000.
        const std::uint8_t high = littleEndian ? kSound[i + 1] : kSound[i];
        const std::uint8_t low = littleEndian ? kSound[i] : kSound[i + 1];
        // Shifting as unsigned keeps a high byte of 0x80 or more clear of signed overflow before
        // the cast makes it negative.
        samples.push_back(std::int32_t(std::uint32_t(high) << 24 | std::uint32_t(low) << 16));
    }
    return samples;
}

using TagPresent = bool (*)(const IFileParser&);

} // namespace

// Each case adds one broken chunk behind good audio and checks three things: the file opens by
// each route, the parser warns about that chunk, and the broken record reads as absent instead of
// half filled.
TEST(MalformedFiles, DamagedMetadataLeavesTheAudioReadableAndReadsAsAbsent)
{
    const struct {
        const char* name;
        Bytes bytes;
        const char* warning;
        TagPresent present; // the record the damage takes away, if any
    } cases[] = {
        { "AIFF: JUNK after the sound claims 10,000,000 bytes with 10 present",
            aiffWith({ chunk("JUNK", Bytes(10, 'j'), 10000000) }), "chunk \"JUNK\" runs past the end", nullptr },
        { "WAVE: the same", waveWith({ waveChunk("JUNK", Bytes(10, 'j'), 10000000) }),
            "chunk \"JUNK\" runs past the end", nullptr },
        { "WAVE: a 2-byte loop chunk", waveWith({ waveChunk("acid", { 1, 0 }) }), "acid chunk too short",
            [](const IFileParser& p) {
                // Two bytes cannot hold the fixed fields of the chunk, so no beat information may
                // be returned at all.
                tagging::BasicTaggingChunk basic;
                return p.getBasicTaggingChunk(basic);
            } },
        { "AIFF: a 3-byte beat tag", aiffWith({ chunk("PLbt", { 0, 1, 7 }) }), "basic record too short",
            [](const IFileParser& p) {
                tagging::BasicTaggingChunk basic;
                return p.getBasicTaggingChunk(basic);
            } },
        { "AIFF: a transient count beyond its chunk", aiffWith({ chunk("PLtr", { 0, 1, 0, 1, 0, 0 }) }),
            "transient count exceeds the chunk",
            [](const IFileParser& p) {
                // The count stands at the end of the chunk with no records behind it, so it must
                // be checked before anything is sized by it.
                std::vector<IFileParser::TransientStruct> transients;
                return p.getTransients(transients);
            } },
        { "AIFF: a descriptor count beyond its chunk", aiffWith({ chunk("PLds", { 0, 1, 0x7F, 0xFF }) }),
            "descriptor count exceeds the chunk",
            [](const IFileParser& p) {
                std::vector<IFileParser::DescriptorStruct> descriptors;
                return p.getDescriptors(descriptors);
            } },
        { "AIFF: file information texts past their chunk", aiffWith({ chunk("PLfi", { 0, 1, 0, 50, 'a' }) }),
            "file information texts run past the chunk",
            [](const IFileParser& p) {
                // The text length says 50 but a single byte follows.
                IFileParser::FileInformation information;
                return p.getFileInformation(information);
            } },
        { "WAVE: an INFO entry past its list",
            waveWith({ waveChunk("LIST", { 'I', 'N', 'F', 'O', 'I', 'A', 'R', 'T', 50, 0, 0, 0, 'x', 'y' }) }),
            "INFO entry runs past the list",
            [](const IFileParser& p) {
                // The entry claims 50 bytes while its list ends after 2, so the inner size has to
                // be checked against the list, not only against the file.
                IFileParser::FileInformation information;
                return p.getFileInformation(information);
            } },
        { "AIFF: a genre chunk cut off by the end of the file", aiffWith({ chunk("PLgn", { 0, 1, 0, 4, 'F' }, 200) }),
            "chunk \"PLgn\" runs past the end",
            [](const IFileParser& p) {
                // The header claims 200 bytes and 5 are present, so the damage is caught by the
                // chunk walk before the genre record is decoded.
                IFileParser::GenreStruct genre;
                return p.getGenre(genre);
            } },
    };
    testsupport::TemporaryDirectory folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first letter of the name chooses the extension and the expected byte order, so a new
        // case must begin with WAVE or AIFF to match its bytes.
        const bool isWave = c.name[0] == 'W';
        const auto path = folder / (isWave ? "damaged.wav" : "damaged.aiff");
        writeFile(path, c.bytes);

        // Every way in opens the file: the file object, the source the media manager makes, a full parse.
        loop::IFileRef file;
        ASSERT_NO_THROW(file = new loop::CFile(path));
        loop::IAudioSourceRef source;
        ASSERT_NO_THROW(source = new loop::CFileAudioSource(path));
        // 400 bytes of sound at 4 bytes per frame, whatever the damaged chunk behind them claims.
        EXPECT_EQ(source->getLengthInFrames(), 100u);
        auto parser = file->getFileParserRef();
        ASSERT_NO_THROW(parser->parse(IFileParser::kParseAll));
        EXPECT_TRUE(mentions(parser->getWarnings(), c.warning)) << ::testing::PrintToString(parser->getWarnings());
        // The JUNK cases carry no function, because no record is lost with that chunk.
        if (c.present) {
            EXPECT_FALSE(c.present(*parser));
        }

        EXPECT_EQ(readWithPlinthe(path).ints, expectedSamples(isWave));
        // Confirms with an independent reader that the expected samples are right and that the
        // damage leaves the sound itself intact.
        EXPECT_EQ(readWithLibsndfile(path).ints, expectedSamples(isWave)) << "the outside reader disagrees";
    }
}

TEST(MalformedFiles, ASaveAfterDamageWritesAValidFile)
{
    testsupport::TemporaryDirectory folder;
    // Three bytes of body, so the chunk also carries a pad byte; the later search covers id, size,
    // body and pad as one run.
    const Bytes unknown = chunk("XTRA", { 'o', 'd', 'd' });
    const auto aiff = folder / "damaged.aiff";
    writeFile(aiff,
        aiffWith(
            { chunk("PLtr", { 0, 1, 0xFF, 0xFF, 0xFF, 0xFF }), unknown, chunk("JUNK", Bytes(10, 'j'), 10000000) }));
    const auto wav = folder / "damaged.wav";
    writeFile(wav, waveWith({ waveChunk("acid", { 1, 0 }), waveChunk("JUNK", Bytes(10, 'j'), 10000000) }));

    // The AIFF is saved over itself, the WAVE converted into a new AIFF beside it. Both targets
    // are therefore AIFF files.
    for (const auto& [source, target] : { std::pair { aiff, aiff }, std::pair { wav, folder / "converted.aiff" } }) {
        SCOPED_TRACE(source.filename().string());
        loop::IFileRef file = new loop::CFile(source);
        auto parser = file->getFileParserRef();
        parser->parse(IFileParser::kParseAll);
        // One warning for the broken record and one for JUNK. The unknown XTRA chunk is well
        // formed and adds none.
        EXPECT_EQ(parser->getWarnings().size(), 2u);
        // What the tagging window saves: every record, the damaged ones among them.
        TagSet tags;
        tags.information = { "Loop", "Someone", "", "" };
        tags.basic.mTaggingVersion = 1;
        tags.basic.mNumberOfBeats = 2;
        tags.basic.mFileType = tagging::kFileTypeLoop;
        tags.transients.resize(2);
        tags.transients[1].mSamplePosition = 50;
        // The records reach the save through the parser that belongs to the file; saveFile itself
        // is not given the tags.
        writeTags(*parser, tags);
        saveFile(file, target, source != target);

        // A fresh parser sees only what reached the disk, not the records still held by the one
        // used for saving.
        loop::CAIFFileParser reread(target);
        reread.parse(IFileParser::kParseAll);
        // No warnings means the broken record was replaced by the new one and not written beside
        // it.
        EXPECT_TRUE(reread.getWarnings().empty()) << ::testing::PrintToString(reread.getWarnings());
        std::vector<IFileParser::TransientStruct> transients;
        ASSERT_TRUE(reread.getTransients(transients));
        ASSERT_EQ(transients.size(), 2u);
        EXPECT_EQ(transients[1].mSamplePosition, 50u);
        tagging::BasicTaggingChunk basic {};
        ASSERT_TRUE(reread.getBasicTaggingChunk(basic));
        EXPECT_EQ(basic.mNumberOfBeats, 2u);

        const auto bytes = fileBytes(target);
        // Built from a range, the string keeps its zero bytes, so find searches the whole file.
        const std::string text(bytes.begin(), bytes.end());
        // The sound cannot spell JUNK by chance, as its bytes have a clear low nibble and J is
        // 0x4A.
        EXPECT_EQ(text.find("JUNK"), std::string::npos) << "a chunk cut off by the end cannot be copied whole";
        if (source == aiff) {
            EXPECT_NE(text.find(std::string(unknown.begin(), unknown.end())), std::string::npos)
                << "unknown chunks are copied as they are";
        }
        // The byte order is that of the source: a converted WAVE must keep its sample values, so
        // 0x20000000 stays that even though the AIFF stores its bytes the other way round.
        const auto expected = expectedSamples(source == wav);
        EXPECT_EQ(readWithPlinthe(target).ints, expected);
        EXPECT_EQ(readWithLibsndfile(target).ints, expected);
    }
}
