/*
 * Pins down the byte layout of an effect's saved settings and the rules for reading them back. The
 * fixture builds chunks by hand with Written, feeds them in through Read and compares fader
 * positions, so the reader is tested apart from the writer. Tests that damage a chunk start from a
 * good one and change a single thing. Writing depends on a process-wide feature, which the fixture
 * switches on before each test.
 */
#include "Harnix/PlugIn/CFXPreset.h"
#include "Harnix/Tests/RecordingShell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

class SettingsChunk : public testing::Test {
protected:
    // One test below clears the feature for the whole process, so it has to be set again each
    // time.
    void SetUp() override { CPROCPlugIn::SetFeature(1); }

    static std::vector<unsigned char> ChunkOf(CPROCFXPlugIn& plugIn)
    {
        std::vector<unsigned char> chunk(static_cast<std::size_t>(plugIn.GetSettings(nullptr)));
        plugIn.GetSettings(chunk.data());
        return chunk;
    }
    // The chunk is taken by value, which gives SetSettings bytes of its own and leaves the
    // caller's unchanged.
    static long Read(CPROCFXPlugIn& plugIn, std::vector<unsigned char> chunk)
    {
        return plugIn.SetSettings(chunk.data(), static_cast<long>(chunk.size()), 0);
    }
    static void PutU32(std::vector<unsigned char>& chunk, std::size_t at, std::uint32_t v)
    {
        // Highest byte first whatever the machine's order: 40 becomes 0, 0, 0, 40.
        for (int i = 0; i < 4; ++i)
            chunk[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
    static void PutFloat(std::vector<unsigned char>& chunk, std::size_t at, float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PutU32(chunk, at, bits);
    }
    // A chunk written by this system for the recording shell's effect, with the given slot values.
    static std::vector<unsigned char> Written(long id, std::vector<float> values)
    {
        // Header layout: total size at 0, version at 5, a reserved zero at 7, value count at 8,
        // tag at 12, effect id at 20, and the values from 24 on.
        std::vector<unsigned char> chunk(24 + 4 * values.size());
        PutU32(chunk, 0, static_cast<std::uint32_t>(chunk.size()));
        chunk[5] = 1;
        chunk[6] = 1;
        PutU32(chunk, 8, static_cast<std::uint32_t>(values.size()));
        std::memcpy(chunk.data() + 12, "ZRBKPPST", 8);
        PutU32(chunk, 20, static_cast<std::uint32_t>(id));
        for (std::size_t i = 0; i < values.size(); ++i)
            PutFloat(chunk, 24 + 4 * i, values[i]);
        return chunk;
    }
    static std::vector<long> Positions(CPROCFXPlugIn& plugIn)
    {
        std::vector<long> positions;
        // Starts at 1 because index 0 is none of the shell's levels, though it does have a slot in
        // the chunk.
        for (long i = 1; i < plugIn.GetNumControllers(); ++i)
            positions.push_back(plugIn.CtrlGetFaderPosition(i));
        return positions;
    }
};

} // namespace

TEST_F(SettingsChunk, IsWrittenBigEndianExactly)
{
    RecordingShell plugIn(3, 164);
    ASSERT_EQ(plugIn.Setup(), 0);
    plugIn.CtrlSetValue(1, -6.0f);
    plugIn.CtrlSetValue(2, 2.0f);
    plugIn.CtrlSetValue(3, 12.0f);
    // Size 24 + 4 * 4 = 40 with four values, the first being slot 0. The floats are IEEE bits: -6
    // is C0C00000, 2 is 40000000 and 12 is 41400000.
    const std::vector<unsigned char> expected = { 0, 0, 0, 40, 0, 1, 1, 0, 0, 0, 0, 4, 'Z', 'R', 'B', 'K', 'P', 'P',
        'S', 'T', 0, 0, 0, 164, 0, 0, 0, 0, 0xC0, 0xC0, 0, 0, 0x40, 0, 0, 0, 0x41, 0x40, 0, 0 };
    EXPECT_EQ(ChunkOf(plugIn), expected);
}

TEST_F(SettingsChunk, IsNotWrittenWithoutTheFeature)
{
    RecordingShell plugIn;
    ASSERT_EQ(plugIn.Setup(), 0);
    // Cleared after Setup, so the feature is looked up when the settings are asked for.
    CPROCPlugIn::ClrFeature(1);
    unsigned char buffer[64] = {};
    EXPECT_EQ(plugIn.GetSettings(nullptr), 0);
    EXPECT_EQ(plugIn.GetSettings(buffer), 0);
}

TEST_F(SettingsChunk, ReadingAppliesTheValuesNotifiesAndTellsTheEditor)
{
    RecordingShell plugIn(3, 164);
    ASSERT_EQ(plugIn.Setup(), 0);
    const long before = plugIn.GetChangeCount();
    ASSERT_EQ(Read(plugIn, Written(164, { 0.0f, 3.0f, -3.0f, 1.0f })), 1);
    // Position is value + 12, so 3, -3 and 1 dB give 15, 9 and 13.
    EXPECT_EQ(Positions(plugIn), (std::vector<long> { 15, 9, 13 }));
    EXPECT_GT(plugIn.GetChangeCount(), before);
    ASSERT_EQ(plugIn.events.size(), 1u);
    EXPECT_EQ(plugIn.events[0].what, 0x4008);
    EXPECT_EQ(plugIn.events[0].message, 0u);
}

TEST_F(SettingsChunk, ShortChunkIsCompletedFromThePresetAndExtraSlotsAreIgnored)
{
    RecordingShell plugIn(4, 164);
    ASSERT_EQ(plugIn.Setup(), 0);
    plugIn.RegisterPreset(new CFXPreset("Default", "", 5, 0.0, 1.0, 2.0, 3.0, 4.0));
    for (long i = 1; i <= 4; ++i)
        plugIn.CtrlSetValue(i, -10.0f);
    // Controllers 1 and 2 come from the chunk (11 and 10), 3 and 4 from the preset's 3 and 4 dB
    // (15 and 16). None stays at the -10 dB set before, which would be position 2.
    ASSERT_EQ(Read(plugIn, Written(164, { 0.0f, -1.0f, -2.0f })), 1);
    EXPECT_EQ(Positions(plugIn), (std::vector<long> { 11, 10, 15, 16 }));

    ASSERT_EQ(Read(plugIn, Written(164, { 0.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f })), 1);
    EXPECT_EQ(Positions(plugIn), (std::vector<long> { 17, 18, 19, 20 }));
}

TEST_F(SettingsChunk, BadChunksAreRefusedAndChangeNothing)
{
    RecordingShell plugIn(3, 164);
    ASSERT_EQ(plugIn.Setup(), 0);
    const std::vector<float> values { 0.0f, 1.0f, 2.0f, 3.0f };
    // Puts the levels at 16, 17 and 18, away from the 13, 14 and 15 of the test values, so a chunk
    // applied even in part would show.
    ASSERT_EQ(Read(plugIn, Written(164, { 0.0f, 4.0f, 5.0f, 6.0f })), 1);
    const std::vector<long> before = Positions(plugIn);

    struct Case {
        const char* what;
        std::vector<unsigned char> chunk;
    };
    std::vector<Case> cases;
    cases.push_back({ "another effect", Written(165, values) });
    auto versioned = Written(164, values);
    versioned[5] = 2;
    cases.push_back({ "another version", versioned });
    auto reserved = Written(164, values);
    reserved[7] = 1;
    cases.push_back({ "reserved byte set", reserved });
    auto tagged = Written(164, values);
    tagged[15] = 'X';
    cases.push_back({ "foreign tag", tagged });
    auto truncated = Written(164, values);
    // The header still claims 40 bytes while 30 are left.
    truncated.resize(30);
    cases.push_back({ "truncated", truncated });
    auto oversized = Written(164, values);
    PutU32(oversized, 0, 4000);
    cases.push_back({ "size beyond the length", oversized });
    auto overcounted = Written(164, values);
    // Four bytes times this count wraps to 0 in 32 bits, so a size check done by such a product
    // would let it pass.
    PutU32(overcounted, 8, 0x40000000);
    cases.push_back({ "count beyond the size", overcounted });
    auto undersized = Written(164, values);
    PutU32(undersized, 0, 12);
    cases.push_back({ "size below the header", undersized });
    // The bad value follows a good one, so the values must be checked before the first is applied.
    cases.push_back({ "not a number", Written(164, { 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f }) });
    cases.push_back({ "header only part", std::vector<unsigned char>(10, 0) });

    for (const Case& c : cases) {
        EXPECT_EQ(Read(plugIn, c.chunk), 0) << c.what;
        EXPECT_EQ(Positions(plugIn), before) << c.what;
    }
    EXPECT_EQ(plugIn.SetSettings(nullptr, 40, 0), 0);
}

TEST_F(SettingsChunk, SwapDataFollowsItsLayoutWithinTheLength)
{
    const char source[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    char destination[12] = {};
    // A positive size reverses that many bytes and a negative one copies them as they are: 4 gives
    // 4 3 2 1, 2 gives 6 5, -2 gives 7 8. The 3 writes nothing although bytes 8 to 10 are within
    // the length of 11, and a further 4 from offset 8 would already reach 12.
    const signed char layout[] = { 4, 2, -2, 3, 4, 0 };
    CPROCFXPlugIn::SwapData(destination, source, layout, 11);
    const char expected[12] = { 4, 3, 2, 1, 6, 5, 7, 8, 0, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(destination, expected, 12), 0);
}
