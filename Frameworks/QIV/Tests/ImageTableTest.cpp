/*
 * Compares the image table with an independent inventory of names, sizes and colour types. Records
 * are fetched by name, their PNG streams decoded and their check values recomputed. Further tests
 * cover the table's order, the identity of the exported records, the behaviour of the three lookup
 * functions on unknown names, and the pixel layout of the button strips.
 */
#include "QIV/Tests/DecodedPng.h"

#include "QIV/FourCharCode.h"
#include "QIV/GResManager.h"
#include "QIV/ImageRecords.h"
#include "QIV/ResourceMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <zlib.h>

namespace {

// Expected properties of one image. colorType uses the PNG header's numbering, as returned by
// libpng.
struct InventoryEntry {
    const char* name;
    uint32_t width;
    uint32_t height;
    int colorType;
};

constexpr InventoryEntry kInventory[] = {
#include "QIV/Tests/ImageInventory.inc"
};

// Turns the status and out-parameter of Get into one pointer, null when the name is not found.
const QIV::GResFormat* lookUp(const char* name)
{
    const QIV::GResFormat* record = nullptr;
    return QIV::GResManager::Get(name, &record) ? record : nullptr;
}

TEST(ImageTable, EveryImageIsACompletePngOfItsSizeAndColourType)
{
    // Both counts are needed: the loop walks the inventory, so an extra table entry would not show
    // up there.
    ASSERT_EQ(ResMapElements, 130);
    ASSERT_EQ(std::size(kInventory), 130u);
    size_t totalBytes = 0;
    for (const InventoryEntry& entry : kInventory) {
        SCOPED_TRACE(entry.name);
        const QIV::GResFormat* record = lookUp(entry.name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->GetName(), entry.name);
        EXPECT_EQ(record->GetType(), QIV::FourCharCode("imag"));
        EXPECT_EQ(record->GetSubType(), QIV::FourCharCode("png "));
        EXPECT_EQ(record->GetID(), 0);
        // The encoded bytes must start on a four-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(record->GetData()) % 4, 0u);

        DecodedPng png = DecodedPng::decode(record->GetData(), record->GetSize());
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_EQ(png.width, entry.width);
        EXPECT_EQ(png.height, entry.height);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colorType, entry.colorType);
        // Equality rules out trailing bytes after IEND that would be counted in the record's size.
        EXPECT_EQ(png.bytesRead, record->GetSize()) << "the stream must end with IEND";

        // Records hold the CRC-32 without its final inversion, hence the complement. For the text
        // "123456789" zlib gives 0xCBF43926, and a record would hold 0x340BC6D9.
        uint32_t standardCrc = static_cast<uint32_t>(crc32(0L, record->GetData(), record->GetSize()));
        EXPECT_EQ(record->GetCRC(), ~standardCrc);
        totalBytes += record->GetSize();
    }
    EXPECT_GT(totalBytes, 0u);
}

TEST(ImageTable, MapStartsWithAutofilterAndListsTheRestInByteOrder)
{
    ASSERT_STREQ(ResMap[0].name, "fx_back_autofilter");
    EXPECT_STREQ(ResMap[ResMapElements - 1].name, "su_vert_02");
    std::set<std::string> expected;
    for (const InventoryEntry& entry : kInventory)
        expected.insert(entry.name);
    std::set<std::string> listed;
    for (int32_t i = 0; i < ResMapElements; ++i) {
        listed.insert(ResMap[i].name);
        EXPECT_STREQ(ResMap[i].record->GetName(), ResMap[i].name);
        // Entry 0 is out of order, so the first pair compared is entries 1 and 2. The strict
        // comparison also rules out duplicates among the sorted entries.
        if (i > 1) {
            EXPECT_LT(std::strcmp(ResMap[i - 1].name, ResMap[i].name), 0) << ResMap[i].name;
        }
    }
    // Comparing sets ignores order, which the loop has checked, and reports names missing on
    // either side.
    EXPECT_EQ(listed, expected);
}

// Compares addresses, not contents: lookup must return the exported objects themselves, and a
// record must point at its exported array instead of a copy.
TEST(ImageTable, ExportedRecordsAndArraysAreTheOnesLookupReturns)
{
    EXPECT_EQ(lookUp("fx_back_compressor"), &fx_back_compressor);
    EXPECT_EQ(fx_back_compressor.GetData(), Data_fx_back_compressor);
    EXPECT_EQ(fx_back_compressor.GetSize(), sizeof Data_fx_back_compressor);
    EXPECT_EQ(lookUp("fx_thumb_03_00"), &fx_thumb_03_00);
    EXPECT_EQ(ResMap[0].record, &fx_back_autofilter);
}

TEST(ImageTable, AllThreeLookupsAgreeAndUnknownNamesLeaveTheOutPointerAlone)
{
    // Its address is a value no lookup can return, so an out pointer that still holds it was not
    // written.
    const QIV::GResFormat sentinelRecord;
    struct Case {
        const char* name;
        bool found;
    };
    // The misses cover other spelling, other case, a trailing space, a shortened name, an empty
    // name and null, so only exact matches count.
    const Case cases[] = {
        { "fx_back_autofilter", true },
        { "su_vert_02", true },
        { "fx_back_bitcruscher", true },
        // The bitcrusher background is stored under its own spelling only.
        { "fx_back_bitcrusher", false },
        { "FX_BACK_COMPRESSOR", false },
        { "fx_back_Compressor", false },
        { "fx_back_compressor ", false },
        { "fx_back_compresso", false },
        { "", false },
        { nullptr, false },
    };
    using Lookup = int (*)(const char*, const QIV::GResFormat**);
    // One pointer type fits the static method and both C functions, so every case runs through all
    // three.
    const Lookup lookups[] = { &QIV::GResManager::Get, &GetRessource, &GetLibRessource };
    for (const Case& c : cases) {
        for (Lookup lookup : lookups) {
            SCOPED_TRACE(c.name ? c.name : "(null)");
            const QIV::GResFormat* out = &sentinelRecord;
            EXPECT_EQ(lookup(c.name, &out), c.found ? 1 : 0);
            if (c.found) {
                EXPECT_STREQ(out->GetName(), c.name);
            } else {
                EXPECT_EQ(out, &sentinelRecord);
            }
        }
    }
    // A known name is used so that the null out pointer alone causes the 0.
    EXPECT_EQ(GetRessource("fx_back_compressor", nullptr), 0);
}

TEST(ImageTable, ButtonStripsHoldThreeStateColumnsOfFramesInOnePixelGutters)
{
    // Rows are the pictures a strip offers; the editors address them by the button's value.
    struct Strip {
        const char* name;
        int rows;
        int frameWidth;
        int frameHeight;
    };
    const Strip strips[] = {
        { "fx_button_01", 5, 25, 25 },
        { "fx_button_02", 19, 30, 24 },
        { "fx_button_03", 8, 24, 30 },
        { "fx_button_04", 4, 35, 27 },
        { "fx_button_05", 1, 13, 13 },
        { "fx_button_06", 1, 12, 4 },
        { "fx_button_07", 1, 19, 5 },
        { "fx_button_08", 4, 40, 19 },
        { "fx_button_09", 1, 11, 11 },
        { "fx_button_10", 1, 14, 14 },
        { "fx_button_11", 1, 80, 31 },
        { "fx_button_12", 5, 27, 21 },
    };
    for (const Strip& strip : strips) {
        SCOPED_TRACE(strip.name);
        const QIV::GResFormat* record = lookUp(strip.name);
        ASSERT_NE(record, nullptr);
        DecodedPng png = DecodedPng::decode(record->GetData(), record->GetSize());
        ASSERT_TRUE(png.ok);
        // Three frames, each followed by a gutter, plus the leading gutter. For fx_button_01 the
        // width is 3 * 26 + 1 = 79 and the height 5 * 26 + 1 = 131.
        ASSERT_EQ(png.width, uint32_t(3 * (strip.frameWidth + 1) + 1));
        ASSERT_EQ(png.height, uint32_t(strip.rows * (strip.frameHeight + 1) + 1));
        const uint8_t* gutter = png.pixel(0, 0);
        // Colour type 6 has its own alpha, and its gutters must be fully transparent. Other types
        // are compared with the top-left pixel, which always lies in a gutter.
        auto isGutter = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = png.pixel(x, y);
            return png.colorType == 6 ? p[3] == 0 : std::memcmp(p, gutter, 4) == 0;
        };
        // Vertical gutters repeat every frameWidth + 1 pixels: for fx_button_01 at x = 0, 26, 52
        // and 78, the last being the right edge.
        for (uint32_t y = 0; y < png.height; ++y)
            for (uint32_t x = 0; x < png.width; x += strip.frameWidth + 1)
                ASSERT_TRUE(isGutter(x, y)) << x << "," << y;
        for (uint32_t y = 0; y < png.height; y += strip.frameHeight + 1)
            for (uint32_t x = 0; x < png.width; ++x)
                ASSERT_TRUE(isGutter(x, y)) << x << "," << y;
        // Every frame is drawn, and the on state differs from the off state.
        for (int row = 0; row < strip.rows; ++row) {
            std::vector<uint8_t> columns[3];
            for (int column = 0; column < 3; ++column)
                for (int y = 0; y < strip.frameHeight; ++y)
                    for (int x = 0; x < strip.frameWidth; ++x) {
                        // The leading 1 skips the outer gutter. In fx_button_01, column 1 starts
                        // at x = 1 + 26 = 27.
                        const uint8_t* p
                            = png.pixel(1 + column * (strip.frameWidth + 1) + x, 1 + row * (strip.frameHeight + 1) + y);
                        columns[column].insert(columns[column].end(), p, p + 4);
                    }
            // Neighbouring columns are compared within the same row, first with second and second
            // with third.
            EXPECT_NE(columns[0], columns[1]) << "row " << row;
            EXPECT_NE(columns[1], columns[2]) << "row " << row;
        }
    }
}

} // namespace
