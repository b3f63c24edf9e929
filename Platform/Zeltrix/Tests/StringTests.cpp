/*
 * Checks that CString keeps text intact between Mac Roman and UTF-8, and how it treats input it
 * cannot represent. Bytes go in through a constructor that names their encoding, getStringRef
 * answers UTF-8, and getBytes converts back. Decoding replaces bad UTF-8, while encoding refuses
 * the whole text rather than lose a character.
 */
#include "Zeltrix/CString.h"

#include <gtest/gtest.h>

using namespace zeltrix;

TEST(CString, EveryMacRomanByteRoundTripsThroughUTF8)
{
    for (int b = 1; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        CString fromMacRoman(&byte, 1, kTextEncodingMacRoman);
        // The length is not the number of UTF-8 bytes: 0xA5 turns into three bytes yet counts as
        // 1.
        EXPECT_EQ(fromMacRoman.length(), 1u) << "byte " << b;
        CString fromUTF8(fromMacRoman.getStringRef());
        EXPECT_EQ(fromUTF8, fromMacRoman) << "byte " << b;
        auto back = fromUTF8.getBytes(kTextEncodingMacRoman);
        ASSERT_TRUE(back.has_value()) << "byte " << b;
        EXPECT_EQ(*back, std::string(1, byte)) << "byte " << b;
    }
    // All 256 in one text, NUL included, through the counted constructor.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    CString text(all.data(), all.size(), kTextEncodingMacRoman);
    EXPECT_EQ(text.length(), 256u);
    EXPECT_EQ(text.getBytes(kTextEncodingMacRoman), all);
}

// The round trip above would also pass with two characters swapped in the table, so these entries
// pin bytes to known characters.
TEST(CString, MacRomanHighHalfMapsToItsCharacters)
{
    struct Case {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        { 0x80, "\xC3\x84" }, // A with diaeresis
        { 0xA5, "\xE2\x80\xA2" }, // bullet
        { 0xCA, "\xC2\xA0" }, // no-break space
        { 0xDB, "\xE2\x82\xAC" }, // euro sign
        { 0xF0, "\xEF\xA3\xBF" }, // private-use logo
        { 0xFF, "\xCB\x87" }, // caron
    };
    for (const auto& c : cases) {
        const char byte = static_cast<char>(c.byte);
        EXPECT_EQ(CString(&byte, 1, kTextEncodingMacRoman).getStringRef(), c.utf8) << int(c.byte);
    }
}

TEST(CString, MalformedUTF8BecomesReplacementCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut sequence that was valid so far yields one replacement, as with E2 82 at the end. Where
    // a byte cannot follow the one before, each is replaced alone, so E0 80 AF yields three.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        { "plain", "plain" }, { "a\x80z", "a" + fffd + "z" }, // stray continuation byte
        { "a\xC3", "a" + fffd }, // truncated at the end
        { "\xC0\xAF", fffd + fffd }, // overlong slash
        { "\xE0\x80\xAF", fffd + fffd + fffd }, // overlong three-byte form
        { "\xED\xA0\x80", fffd + fffd + fffd }, // surrogate half
        { "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd }, // beyond U+10FFFF
        { "\xFF", fffd }, { "\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + fffd }, // good euro, then a cut one
        { fffd, fffd }, // a real replacement character stays
    };
    for (const auto& c : cases) {
        CString fromBytes(c.in.data(), c.in.size(), kTextEncodingUTF8);
        EXPECT_EQ(fromBytes.getStringRef(), c.out);
        EXPECT_EQ(CString(c.in).getStringRef(), c.out);
    }
}

TEST(CString, CharactersOutsideMacRomanAreRefusedNotDropped)
{
    CString text(std::string("caf\xC3\xA9 \xE2\x82\xAC")); // "café €": all representable
    auto bytes = text.getBytes(kTextEncodingMacRoman);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, "caf\x8E \xDB");

    CString cyrillic(std::string("\xD0\x96"));
    // One character without a Mac Roman byte is enough to leave the whole answer empty.
    EXPECT_FALSE(cyrillic.getBytes(kTextEncodingMacRoman).has_value());
    // An unknown encoding gives an empty answer when converting out but an exception when
    // converting in.
    EXPECT_FALSE(text.getBytes(0x12345678).has_value());
    EXPECT_THROW(CString("x", 0x12345678), CParamException);
}

TEST(CString, ValueSemanticsAndSharedReferences)
{
    CString a("Main", kTextEncodingUTF8);
    CString b = a;
    EXPECT_EQ(a, b);
    // Giving b another text must leave a with its own.
    b = CString("Other", kTextEncodingUTF8);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a.getCharPtr(), "Main");
    EXPECT_TRUE(CString(nullptr, kTextEncodingUTF8).isEmpty());

    CStringRef ref = CSTR("name");
    EXPECT_EQ(ref->GetRefCount(), 1);
    EXPECT_EQ(ref->getStringRef(), "name");
    EXPECT_EQ(CSTR("").getPtr()->length(), 0u);
}
