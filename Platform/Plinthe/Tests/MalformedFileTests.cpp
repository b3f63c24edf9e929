// Damaged and hostile files give a clear error and never a crash or a huge
// allocation; damage that readers commonly tolerate is tolerated.
#include <gtest/gtest.h>

#include <fstream>

#include "Plinthe/ByteOrder.h"
#include "Plinthe/CAIFFileParser.h"
#include "Plinthe/CChunkWalker.h"
#include "Plinthe/CMemoryByteSource.h"
#include "Plinthe/CTagChunkCodec.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"

using loop::IFileParser;
using namespace loop::byteorder;
using Bytes = std::vector<std::uint8_t>;

namespace {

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
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

Bytes comm(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, double rate)
{
    Bytes body(18);
    writeBE16(body.data(), channels);
    writeBE32(body.data() + 2, frames);
    writeBE16(body.data() + 6, bits);
    writeExtended80(body.data() + 8, rate);
    return body;
}

Bytes ssnd(std::uint32_t offset, std::size_t dataBytes)
{
    Bytes body(8 + offset + dataBytes, 0x11);
    writeBE32(body.data(), offset);
    writeBE32(body.data() + 4, 0);
    return body;
}

Bytes form(const char* type, const std::vector<Bytes>& chunks, std::uint32_t claimedSize = UINT32_MAX)
{
    Bytes body(type, type + 4);
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("FORM", body, claimedSize);
}

struct ParseResult {
    bool ok = false;
    std::string error;
    loop::FormatInfo format;
    std::uint64_t length = 0;
};

ParseResult parseBytes(const Bytes& bytes)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "file.aiff";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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

TEST(MalformedFiles, DamageGivesAClearError)
{
    Bytes nanRate = comm(2, 10, 16, 44100);
    std::fill(nanRate.begin() + 8, nanRate.begin() + 10, 0x7F); // exponent of all ones
    nanRate[9] = 0xFF;
    Bytes wideChannels = comm(200, 10, 16, 44100);
    Bytes compressed = comm(1, 10, 16, 44100);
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
        { "chunk past the end",
            form("AIFF", { chunk("COMM", comm(1, 4, 16, 44100)), chunk("NAME", { 'a' }, 0x7FFFFFF0) }),
            "runs past the end" },
        { "huge tag chunk claim",
            form("AIFF", { chunk("COMM", comm(1, 4, 16, 44100)), chunk("PLtr", { 0, 1 }, 0xFFFFFF00) }),
            "runs past the end" },
        { "SSND offset past its chunk",
            form("AIFF",
                { chunk("COMM", comm(1, 4, 16, 44100)),
                    chunk("SSND",
                        [] {
                            Bytes b = ssnd(0, 8);
                            writeBE32(b.data(), 1000);
                            return b;
                        }()) }),
            "SSND offset" },
        { "NaN sample rate", form("AIFF", { chunk("COMM", nanRate), chunk("SSND", ssnd(0, 8)) }), "Unsupported" },
        { "zero sample rate", form("AIFF", { chunk("COMM", comm(1, 4, 16, 0.0)), chunk("SSND", ssnd(0, 8)) }),
            "Unsupported" },
        { "200 channels", form("AIFF", { chunk("COMM", wideChannels), chunk("SSND", ssnd(0, 8)) }), "Unsupported" },
        { "compressed AIFF-C", form("AIFC", { chunk("COMM", compressed), chunk("SSND", ssnd(0, 8)) }), "compressed" },
        { "damaged transient chunk",
            form("AIFF",
                { chunk("COMM", comm(1, 4, 16, 44100)), chunk("PLtr", { 0, 1, 0xFF, 0xFF, 0xFF, 0xFF }),
                    chunk("SSND", ssnd(0, 8)) }),
            "Damaged tag chunk" },
        { "descriptor count beyond the chunk",
            form("AIFF",
                { chunk("COMM", comm(1, 4, 16, 44100)), chunk("PLds", { 0, 1, 0x7F, 0xFF }),
                    chunk("SSND", ssnd(0, 8)) }),
            "Damaged tag chunk" },
        { "WAVE without data",
            chunk(
                "RIFF",
                [] {
                    Bytes body { 'W', 'A', 'V', 'E' };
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

TEST(MalformedFiles, CommonDamageIsTolerated)
{
    // A sound chunk cut short (a writer that never fixed its header) gives the frames that are there.
    Bytes truncated = form("AIFF", { chunk("COMM", comm(2, 1000, 16, 44100)), chunk("SSND", ssnd(0, 40)) });
    writeBE32(truncated.data() + truncated.size() - 56 + 4, 4008); // the SSND size claims 1000 frames
    ASSERT_EQ(std::string(truncated.end() - 56, truncated.end() - 52), "SSND");
    ParseResult result = parseBytes(truncated);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.length, 40u);

    // A container size of all ones (streaming writers) and a 12-bit sample size.
    result = parseBytes(form("AIFF", { chunk("COMM", comm(1, 3, 12, 22050)), chunk("SSND", ssnd(4, 6)) }, 0xFFFFFFFF));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.format.mBitsPerChannel, 16u);
    EXPECT_EQ(result.length, 6u);

    // An odd-sized chunk with its pad byte before the sound, and trailing bytes after the container.
    Bytes padded = form(
        "AIFF", { chunk("COMM", comm(1, 2, 8, 8000)), chunk("ANNO", { 'h', 'i', '!' }), chunk("SSND", ssnd(0, 2)) });
    padded.insert(padded.end(), { 'j', 'u', 'n', 'k' });
    result = parseBytes(padded);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.length, 2u);
}

TEST(MalformedFiles, WalkerRefusesEndlessChunkLists)
{
    Bytes body { 'A', 'I', 'F', 'F' };
    for (std::size_t i = 0; i < loop::CChunkWalker::kMaximumChunkCount + 1; ++i) {
        const Bytes empty = chunk("XXXX", {});
        body.insert(body.end(), empty.begin(), empty.end());
    }
    const Bytes bytes = chunk("FORM", body);
    loop::CMemoryByteSource source(bytes.data(), bytes.size());
    EXPECT_THROW(loop::CChunkWalker walker(source), zeltrix::CException);
}

TEST(MalformedFiles, TagChunksOfAnUnknownVersionAreIgnored)
{
    using Codec = loop::CTagChunkCodec;
    const Bytes future { 0, 2, 1, 2, 3 };
    EXPECT_FALSE(Codec::decodeBasic(future));
    EXPECT_FALSE(Codec::decodeTransients(future));
    EXPECT_FALSE(Codec::decodeFileInformation(future));
    // Texts longer than 49 bytes are cut to fit their 50-byte fields.
    IFileParser::GenreStruct genre;
    Codec::copyTagText(genre.mGenre, std::string(80, 'g'));
    const auto decoded = Codec::decodeGenre(Codec::encodeGenre(genre));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->mGenre), std::string(49, 'g'));
}
