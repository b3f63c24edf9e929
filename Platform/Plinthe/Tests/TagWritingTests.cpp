// Tags and audio written by us read back identically, in our parser and in
// the peers; chunks we do not know survive a rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/Formats/CTagChunkCodec.h"
#include "Plinthe/IO/CFile.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "Plinthe/Tests/TagSave.h"
#include "TestSupport/TemporaryDirectory.h"

using namespace looptest;
using loop::IFileParser;

namespace {

// Appends a chunk to an IFF file and fixes the FORM size.
void appendChunk(const std::filesystem::path& path, const char* id, const std::string& body)
{
    auto bytes = fileBytes(path);
    const std::size_t at = bytes.size();
    // Eight bytes of id and size come before the body, and an odd body gets a zero byte after it:
    // a body of 3 bytes adds 12 to the file. The chunk's own size field still says 3, because IFF
    // does not count the padding there.
    bytes.resize(at + 8 + body.size() + (body.size() & 1), 0);
    std::memcpy(bytes.data() + at, id, 4);
    loop::byteorder::writeBE32(bytes.data() + at + 4, std::uint32_t(body.size()));
    std::memcpy(bytes.data() + at + 8, body.data(), body.size());
    // The FORM size leaves out the first 8 bytes of the file but does count the new chunk with its
    // padding. With the old size, a reader could stop before the new chunk.
    loop::byteorder::writeBE32(bytes.data() + 4, std::uint32_t(bytes.size() - 8));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Both sides are strings with a known length, so a needle with zero bytes in it is matched in
// full.
bool containsBytes(const std::vector<std::uint8_t>& haystack, const std::string& needle)
{
    return std::string(haystack.begin(), haystack.end()).find(needle) != std::string::npos;
}

// Nearly every field gets a value other than its default, so that a record lost in the save shows
// up. The signature stands in both the basic chunk and its own record, and the two must agree.
TagSet sampleTags()
{
    TagSet tags;
    tags.information = { "Funky Break", "Ada Example", "(c) 2026 Example", "Tight, dry ünïcode" };
    tags.basic = {};
    tags.basic.mTaggingVersion = 1;
    tags.basic.mNumberOfBeats = 8;
    tags.basic.mKey = 52;
    tags.basic.mScaleType = 2;
    tags.basic.mTimeSignatureTop = 3;
    tags.basic.mTimeSignatureBottom = 4;
    tags.basic.mFileType = tagging::kFileTypeLoop;
    tags.signature = { 3, 4 };
    loop::CTagChunkCodec::copyTagText(tags.instrument.mCategory, "Drums");
    loop::CTagChunkCodec::copyTagText(tags.instrument.mInstrument, "Drum Kit");
    loop::CTagChunkCodec::copyTagText(tags.genre.mGenre, "Funk");
    for (const char* word : { "Dry", "Ensemble", "Processed" }) {
        IFileParser::DescriptorStruct d;
        loop::CTagChunkCodec::copyTagText(d.mDescriptor, word);
        tags.descriptors.push_back(d);
    }
    // Half a second at 44100 frames a second is 22050 frames, so in the test below the last two
    // positions lie at and beyond the end of the sound. They must come back unchanged all the
    // same.
    for (std::uint32_t position : { 0u, 11025u, 22050u, 30000u }) {
        IFileParser::TransientStruct t;
        t.mSamplePosition = position;
        // One marker has a different type, so the comparison covers the type as well as the
        // position.
        t.mType = position == 30000u ? 1 : 0;
        tags.transients.push_back(t);
    }
    tags.division = 16;
    // 73.5 has an exact float value, which lets expectTags compare it with plain equality.
    tags.percentage = 73.5f;
    return tags;
}

// The memcmp checks take in every byte of a record, including what follows the end of a text in
// its fixed buffer. The descriptors are compared as C strings, up to the terminator only.
void expectTags(IFileParser& parser, const TagSet& expected)
{
    TagSet actual = readTags(parser);
    EXPECT_EQ(actual.information, expected.information);
    EXPECT_EQ(0, std::memcmp(&actual.basic, &expected.basic, sizeof actual.basic));
    EXPECT_EQ(actual.signature.mTop, expected.signature.mTop);
    EXPECT_EQ(actual.signature.mBottom, expected.signature.mBottom);
    EXPECT_EQ(0, std::memcmp(&actual.instrument, &expected.instrument, sizeof actual.instrument));
    EXPECT_EQ(0, std::memcmp(&actual.genre, &expected.genre, sizeof actual.genre));
    // The loop below indexes both lists, so unequal lengths must stop here. ASSERT leaves this
    // function only; the calling test goes on.
    ASSERT_EQ(actual.descriptors.size(), expected.descriptors.size());
    for (std::size_t i = 0; i < actual.descriptors.size(); ++i)
        EXPECT_STREQ(actual.descriptors[i].mDescriptor, expected.descriptors[i].mDescriptor);
    ASSERT_EQ(actual.transients.size(), expected.transients.size());
    for (std::size_t i = 0; i < actual.transients.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&actual.transients[i], &expected.transients[i], sizeof actual.transients[i]));
    EXPECT_EQ(actual.division, expected.division);
    EXPECT_EQ(actual.percentage, expected.percentage);
}

// Raw big-endian-free frames as a peer decodes them.
std::vector<std::int32_t> decodeWith(const std::string& command, const std::filesystem::path& raw)
{
    // A failed command gives an empty list, which then fails the comparison with the reference
    // sound.
    if (!run(command))
        return {};
    const auto bytes = fileBytes(raw);
    // Each sample takes 4 bytes and is copied in the host's byte order, so the command has to
    // write 32-bit integers in that order.
    std::vector<std::int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// The extension decides more than the file's type: "aiff" is saved over itself, while the others
// are converted into a new AIFF file.
struct SourceCase {
    const char* name;
    const char* soxOptions; // format of the source file that sox makes
    const char* extension;
};

// The AIFF entry is the one that exercises a rewrite in place and the survival of a foreign chunk.
// The float entry takes the branch that compares doubles.
const SourceCase kSources[] = {
    { "AIFF 24-bit stereo", "-b 24 -e signed-integer -c 2", "aiff" },
    { "WAVE 16-bit mono", "-b 16 -e signed-integer -c 1", "wav" },
    { "WAVE 8-bit stereo", "-b 8 -e unsigned-integer -c 2", "wav" },
    { "WAVE float stereo", "-b 32 -e floating-point -c 2", "wav" },
};

} // namespace

// Each source is made by sox, read once for reference, tagged and saved. The result is then read
// by a fresh parser, by libsndfile and, for integer sound, by sox and ffmpeg, while ffprobe lists
// the texts.
TEST(TagWriting, TagsAndAudioSurviveASaveAndThePeersAgree)
{
    for (const char* tool : { "sox", "ffmpeg", "ffprobe" })
        if (!haveTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    testsupport::TemporaryDirectory folder;
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.name);
        const auto source = folder / (std::string("source.") + c.extension);
        // The -D option turns dither off. With two channels, one gets the sweep and the other the
        // noise, so swapped channels would not compare equal. The gain leaves headroom below full
        // scale.
        ASSERT_TRUE(run(std::string("sox -D -n -r 44100 ") + c.soxOptions + " " + quoted(source)
            + " synth 0.5 sine 220-3000 whitenoise gain -6"));
        const bool isAIFF = std::string(c.extension) == "aiff";
        if (isAIFF)
            appendChunk(source, "XTRA", "odd-sized private data");
        // This has to be read before the save, because the AIFF case overwrites its own source.
        const OurAudio before = readWithPlinthe(source);

        loop::IFileRef file = new loop::CFile(source);
        auto parser = file->getFileParserRef();
        // The parse comes before the tags and the save, since saveFile asks this parser for the
        // format, the sample offset and the length.
        parser->parse(IFileParser::kParseAll);
        const TagSet tags = sampleTags();
        writeTags(*parser, tags);
        const auto target = isAIFF ? source : folder / "converted.aiff";
        // The last argument is false for the AIFF case, which rewrites an existing file, and true
        // for a conversion.
        saveFile(file, target, !isAIFF);

        // Our parser reads every tag back, and the audio unchanged.
        loop::IFileParserRef reread = new loop::CAIFFileParser(target);
        // This parser was opened on the saved file, so the tags it returns come from disk and not
        // from the parser they were set on.
        reread->parse(IFileParser::kParseAll);
        expectTags(*reread, tags);
        const OurAudio after = readWithPlinthe(target);
        EXPECT_TRUE(after.ints == before.ints);
        EXPECT_TRUE(after.doubles == before.doubles);

        // The peers read the same frames.
        const ReferenceAudio reference = readWithLibsndfile(target);
        // Float sound is compared as doubles and integer sound as 32-bit integers, the form in
        // which the reference reader and the peers below are compared too.
        if (before.format.isFloat())
            EXPECT_TRUE(reference.doubles == before.doubles);
        else
            EXPECT_TRUE(reference.ints == before.ints);
        if (!before.format.isFloat()) {
            // Both peers write to this one file in turn, which is why ffmpeg needs -y to replace
            // what sox left there.
            const auto raw = folder / "peer.raw";
            EXPECT_TRUE(decodeWith("sox " + quoted(target) + " -t s32 " + quoted(raw), raw) == reference.ints);
            EXPECT_TRUE(
                decodeWith("ffmpeg -nostdin -loglevel error -y -i " + quoted(target) + " -f s32le " + quoted(raw), raw)
                == reference.ints);
        }
        const auto probe = folder / "probe.txt";
        ASSERT_TRUE(run("(ffprobe -loglevel error -show_entries format_tags -of default=nw=1 " + quoted(target) + " > "
            + quoted(probe) + ")"));
        const auto probed = fileBytes(probe);
        // The comment text has letters outside ASCII, so this also checks that ffprobe prints them
        // as the same bytes that were set.
        for (const std::string& text : { tags.information.mFileName, tags.information.mAuthor,
                 tags.information.mCopyright, tags.information.mComment })
            EXPECT_TRUE(containsBytes(probed, text)) << text;

        if (isAIFF) {
            // The id and size take 8 bytes and the text 22, which is 0x16, making 30. The length
            // must be given because the size field has zero bytes in it, and a string built
            // without it would end after XTRA.
            EXPECT_TRUE(containsBytes(fileBytes(target), std::string("XTRA\0\0\0\x16odd-sized private data", 30)));
        }
    }
}

// For a record the file lacks, the getter returns false and leaves the caller's struct alone. The
// 4/4 set beforehand would otherwise come back as zeros.
TEST(TagWriting, UntaggedFileReportsNoRecordsAndKeepsCallerPresets)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "plain.aiff";
    writeAIFF(path, std::vector<std::int16_t>(2000, 0), 44100, 2);
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kParseAll);
    tagging::BasicTaggingChunk basic {};
    basic.mTimeSignatureTop = 4;
    basic.mTimeSignatureBottom = 4;
    EXPECT_FALSE(parser.getBasicTaggingChunk(basic));
    EXPECT_EQ(basic.mTimeSignatureTop, 4);
    IFileParser::TimeSignature signature { 4, 4 };
    EXPECT_FALSE(parser.getTimeSignature(signature));
    std::vector<IFileParser::TransientStruct> transients;
    EXPECT_FALSE(parser.getTransients(transients));
    EXPECT_EQ(parser.getNumberOfBeats(), 0u);
}

// Sets a transient list and a beat count after the first parse, then parses the same records
// again. The file has neither, so a parse that reset them would lose the edit.
TEST(TagWriting, ParsingAgainKeepsTagsSetSince)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "edited.aiff";
    writeAIFF(path, std::vector<std::int16_t>(2000, 0), 44100, 2);
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kParseAll);
    std::vector<IFileParser::TransientStruct> edited(2);
    edited[1].mSamplePosition = 500;
    parser.setTransients(edited);
    parser.setNumberOfBeats(4);
    // The engine parses again while the user's edits are unsaved.
    parser.parse(IFileParser::kBasicTaggingInfo | IFileParser::kTransients | IFileParser::kFormatInfo);
    std::vector<IFileParser::TransientStruct> transients;
    ASSERT_TRUE(parser.getTransients(transients));
    // The next line reads element 1, so a shorter list must end the test here.
    ASSERT_EQ(transients.size(), 2u);
    EXPECT_EQ(transients[1].mSamplePosition, 500u);
    EXPECT_EQ(parser.getNumberOfBeats(), 4u);
}

TEST(TagWriting, WaveMetadataChunksFillTheRecords)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "tagged.wav";
    ASSERT_TRUE(run("sox -D -n -r 44100 -b 16 -c 1 " + quoted(path) + " synth 0.1 sine 440"));
    // A loop chunk (one-shot, root note D, 6 beats in 3/4 at 96 BPM) and INFO texts, little-endian.
    std::vector<std::uint8_t> bytes = fileBytes(path);
    // Writes the id, the size with its low byte first, the body, and a zero byte after an odd
    // body. The size is taken before the padding and does not count it.
    auto add = [&](const char* id, std::vector<std::uint8_t> body) {
        const std::uint32_t size = std::uint32_t(body.size());
        bytes.insert(bytes.end(), id, id + 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(size >> (8 * i)));
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (size & 1)
            bytes.push_back(0);
    };
    const float tempo = 96.0f;
    std::uint8_t tempoBytes[4];
    // The float's bytes are copied in host order, which matches the file on a little-endian
    // machine.
    std::memcpy(tempoBytes, &tempo, 4);
    // The root note 62 is at byte 4 and the 6 beats at byte 12. The signature follows with its
    // lower number first, 4 at byte 16 and 3 at byte 18, and the tempo fills the last four of the
    // 24 bytes.
    add("acid",
        { 0x03, 0, 0, 0, 62, 0, 0x80, 0, 0, 0, 0, 0, 6, 0, 0, 0, 4, 0, 3, 0, tempoBytes[0], tempoBytes[1],
            tempoBytes[2], tempoBytes[3] });
    // The two texts end differently: the artist's size of 4 counts a terminating zero, while the
    // name's size of 3 does not and the zero after it is padding. Both must read back without a
    // trailing zero.
    add("LIST",
        { 'I', 'N', 'F', 'O', 'I', 'A', 'R', 'T', 4, 0, 0, 0, 'A', 'd', 'a', 0, 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'H',
            'i', 't', 0 });
    // The RIFF size at byte 4 leaves out the first 8 bytes and must now cover the two added
    // chunks.
    const std::uint32_t riffSize = std::uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = std::uint8_t(riffSize >> (8 * i));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kParseAll);
    tagging::BasicTaggingChunk basic {};
    ASSERT_TRUE(parser.getBasicTaggingChunk(basic));
    EXPECT_EQ(basic.mNumberOfBeats, 6u);
    EXPECT_EQ(basic.mFileType, tagging::kFileTypeOneShot);
    // The note keeps its place in the octave but moves to the one that starts at 48: 62 % 12 is 2,
    // so the key is 50.
    EXPECT_EQ(basic.mKey, 48 + 62 % 12);
    EXPECT_EQ(basic.mTimeSignatureTop, 3);
    EXPECT_EQ(parser.getTaggedTempo(), 96.0f);
    IFileParser::FileInformation information;
    ASSERT_TRUE(parser.getFileInformation(information));
    EXPECT_EQ(information.mAuthor, "Ada");
    EXPECT_EQ(information.mFileName, "Hit");
}

namespace {

// A file of the given sample size by hand: no tool writes 12 or 20-bit samples on demand.
std::vector<std::uint8_t> narrowSampleFile(bool wave, std::uint16_t channels, std::uint16_t container,
    std::uint16_t bits, const std::vector<std::uint8_t>& sound)
{
    using namespace loop::byteorder;
    std::vector<std::uint8_t> out;
    // Sizes are written high byte first for AIFF and turned round for WAVE. As above, an odd body
    // is padded without its size changing.
    auto put = [&](const char* id, const std::vector<std::uint8_t>& body) {
        out.insert(out.end(), id, id + 4);
        std::uint8_t size[4];
        writeBE32(size, std::uint32_t(body.size()));
        if (wave)
            std::reverse(size, size + 4);
        out.insert(out.end(), size, size + 4);
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() & 1)
            out.push_back(0);
    };
    // Frames are counted by the container, not the declared bits: 1800 bytes of stereo in 24-bit
    // containers are 1800 / 6 = 300 frames.
    const std::uint32_t frames = std::uint32_t(sound.size() / (channels * container / 8));
    // Holds the place of the file's id and size. The id is filled in by the branch below and the
    // size at the end, when the length is known.
    out = { 0, 0, 0, 0, 0, 0, 0, 0 };
    if (wave) {
        std::memcpy(out.data(), "RIFF", 4);
        out.insert(out.end(), { 'W', 'A', 'V', 'E' });
        const std::uint16_t align = std::uint16_t(channels * container / 8);
        // Format 1 is plain PCM, and 0x44, 0xAC is 44100 with the low byte first.
        std::vector<std::uint8_t> fmt = { 1, 0, std::uint8_t(channels), 0, 0x44, 0xAC, 0, 0 };
        const std::uint32_t bytesPerSecond = 44100u * align;
        for (int i = 0; i < 4; ++i)
            fmt.push_back(std::uint8_t(bytesPerSecond >> (8 * i)));
        // The alignment follows the container and the bits are the declared size: 12-bit stereo
        // has 4 bytes a frame, but 12 in the bits field.
        fmt.insert(fmt.end(), { std::uint8_t(align), 0, std::uint8_t(bits), 0 });
        put("fmt ", fmt);
        put("data", sound);
    } else {
        std::memcpy(out.data(), "FORM", 4);
        out.insert(out.end(), { 'A', 'I', 'F', 'F' });
        // The 18 bytes are 2 for channels, 4 for frames, 2 for bits and 10 for the
        // extended-precision rate. AIFF has no field for the container; it follows from rounding
        // the bits up to whole bytes, so 20 bits take 3.
        std::vector<std::uint8_t> comm(18);
        writeBE16(comm.data(), channels);
        writeBE32(comm.data() + 2, frames);
        writeBE16(comm.data() + 6, bits);
        writeExtended80(comm.data() + 8, 44100.0);
        put("COMM", comm);
        // The sound in an SSND chunk comes after two 4-byte fields, offset and block size, both
        // zero here.
        std::vector<std::uint8_t> ssnd(8, 0);
        ssnd.insert(ssnd.end(), sound.begin(), sound.end());
        put("SSND", ssnd);
    }
    const std::uint32_t size = std::uint32_t(out.size() - 8);
    // The same 32-bit size in either order: the first byte written is the lowest for WAVE and the
    // highest for AIFF.
    for (int i = 0; i < 4; ++i)
        out[4 + i] = std::uint8_t(wave ? size >> (8 * i) : size >> (24 - 8 * i));
    return out;
}

// The sound bytes of a file as our parser locates them.
std::vector<std::uint8_t> soundOf(const std::filesystem::path& path)
{
    loop::CAIFFileParser parser(path);
    parser.parse(IFileParser::kFormatInfo);
    const auto bytes = fileBytes(path);
    // The slice is taken from the raw file with no decoding, so two results are equal only if the
    // stored bytes are.
    const auto begin = bytes.begin() + std::ptrdiff_t(parser.getSampleOffset());
    return { begin, begin + std::ptrdiff_t(parser.getSampleLengthInBytes()) };
}

} // namespace

// Saves hand-made files whose declared sample size may be smaller than its container. The declared
// size has to survive, and so does every decoded sample; for AIFF the stored bytes must be
// identical too.
TEST(TagWriting, ASaveKeepsTheStoredSampleSizeAndCopiesTheSoundAsItIs)
{
    const struct {
        const char* name;
        bool wave;
        std::uint16_t channels, container, bits;
    } cases[] = {
        { "AIFF 12-bit mono", false, 1, 16, 12 },
        { "AIFF 20-bit stereo", false, 2, 24, 20 },
        { "AIFF 16-bit stereo", false, 2, 16, 16 },
        { "WAVE 12-bit stereo", true, 2, 16, 12 },
    };
    testsupport::TemporaryDirectory folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Samples left-justified, the bits below the declared size clear, as the formats require.
        std::vector<std::uint8_t> sound(std::size_t(c.channels) * c.container / 8 * 300);
        // With 12 bits in a 16-bit container the 4 spare bits give a mask of 0xF0; with 16 in 16
        // it is 0xFF and clears nothing.
        const std::uint8_t mask = std::uint8_t(0xFF << ((c.container - c.bits) % 8));
        for (std::size_t i = 0; i < sound.size(); ++i) {
            // The spare bits are in the lowest byte of a sample, which comes first in WAVE and
            // last in AIFF. For 24-bit containers in AIFF that is each byte where i % 3 is 2.
            const bool lowest = c.wave ? i % (c.container / 8) == 0 : i % (c.container / 8) == c.container / 8u - 1;
            // In the 12-bit AIFF case byte 3 is 3 * 53 + 11 = 170, or 0xAA, and the mask makes it
            // 0xA0.
            sound[i] = std::uint8_t((i * 53 + 11) & (lowest ? mask : 0xFF));
        }
        const auto source = folder / (c.wave ? "narrow.wav" : "narrow.aiff");
        const auto bytes = narrowSampleFile(c.wave, c.channels, c.container, c.bits, sound);
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const OurAudio before = readWithPlinthe(source);

        loop::IFileRef file = new loop::CFile(source);
        file->getFileParserRef()->parse(IFileParser::kParseAll);
        // Changes only the texts, so the save has new tags to write while the sound should stay
        // the same.
        file->getFileParserRef()->setFileInformation({ "Narrow", "Someone", "", "" });
        const auto target = c.wave ? folder / "narrow-converted.aiff" : source;
        saveFile(file, target, c.wave);

        loop::CAIFFileParser saved(target);
        saved.parse(IFileParser::kParseAll);
        // A save that took the container for the sample size would report 16 here for the 12-bit
        // cases.
        EXPECT_EQ(saved.getStoredBitsPerSample(), c.bits);
        EXPECT_EQ(readWithPlinthe(target).ints, before.ints);
        EXPECT_EQ(readWithLibsndfile(target).ints, before.ints);
        // WAVE stores samples low byte first and AIFF high byte first, so a conversion reorders
        // the bytes. For that case the decoded comparisons above have to do.
        if (!c.wave) {
            EXPECT_TRUE(soundOf(target) == sound) << "the sound bytes changed";
        }
        // This check is extra: without the tool it is left out and the test still runs.
        if (haveTool("sndfile-info")) {
            const auto info = folder / "info.txt";
            ASSERT_TRUE(run("(sndfile-info " + quoted(target) + " > " + quoted(info) + ")"));
            const auto text = fileBytes(info);
            // The line break after the number makes it match as a whole, so 12 is not found inside
            // a longer number such as 120.
            EXPECT_NE(std::string(text.begin(), text.end()).find("Sample Size : " + std::to_string(c.bits) + "\n"),
                std::string::npos)
                << "as libsndfile reads the header";
        }
    }
}
