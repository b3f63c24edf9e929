/*
 * Turns bytes in UTF-8 or Mac Roman into text held as well-formed UTF-8, and turns that text back
 * into bytes. The byte constructors go through decode, which picks the converter for the encoding,
 * while the string_view constructor calls normalisedUTF8 directly. Either way the cleaning happens
 * once, on the way in, and length and getBytes count on it afterwards. decodeUTF8 serves both
 * directions: it checks input during construction and reads the stored text for getBytes.
 */
#include "Zeltrix/CString.h"

#include <array>
#include <cstring>

#include "Zeltrix/CException.h"

namespace zeltrix {
namespace {

// Unicode of the Mac Roman bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char32_t, 128> kMacRomanHighHalf = {
    0x00C4,
    0x00C5,
    0x00C7,
    0x00C9,
    0x00D1,
    0x00D6,
    0x00DC,
    0x00E1,
    0x00E0,
    0x00E2,
    0x00E4,
    0x00E3,
    0x00E5,
    0x00E7,
    0x00E9,
    0x00E8,
    0x00EA,
    0x00EB,
    0x00ED,
    0x00EC,
    0x00EE,
    0x00EF,
    0x00F1,
    0x00F3,
    0x00F2,
    0x00F4,
    0x00F6,
    0x00F5,
    0x00FA,
    0x00F9,
    0x00FB,
    0x00FC,
    0x2020,
    0x00B0,
    0x00A2,
    0x00A3,
    0x00A7,
    0x2022,
    0x00B6,
    0x00DF,
    0x00AE,
    0x00A9,
    0x2122,
    0x00B4,
    0x00A8,
    0x2260,
    0x00C6,
    0x00D8,
    0x221E,
    0x00B1,
    0x2264,
    0x2265,
    0x00A5,
    0x00B5,
    0x2202,
    0x2211,
    0x220F,
    0x03C0,
    0x222B,
    0x00AA,
    0x00BA,
    0x03A9,
    0x00E6,
    0x00F8,
    0x00BF,
    0x00A1,
    0x00AC,
    0x221A,
    0x0192,
    0x2248,
    0x2206,
    0x00AB,
    0x00BB,
    0x2026,
    0x00A0,
    0x00C0,
    0x00C3,
    0x00D5,
    0x0152,
    0x0153,
    0x2013,
    0x2014,
    0x201C,
    0x201D,
    0x2018,
    0x2019,
    0x00F7,
    0x25CA,
    0x00FF,
    0x0178,
    0x2044,
    0x20AC,
    0x2039,
    0x203A,
    0xFB01,
    0xFB02,
    0x2021,
    0x00B7,
    0x201A,
    0x201E,
    0x2030,
    0x00C2,
    0x00CA,
    0x00C1,
    0x00CB,
    0x00C8,
    0x00CD,
    0x00CE,
    0x00CF,
    0x00CC,
    0x00D3,
    0x00D4,
    0xF8FF,
    0x00D2,
    0x00DA,
    0x00DB,
    0x00D9,
    0x0131,
    0x02C6,
    0x02DC,
    0x00AF,
    0x02D8,
    0x02D9,
    0x02DA,
    0x00B8,
    0x02DD,
    0x02DB,
    0x02C7,
};

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Writes c in the shortest UTF-8 form, with the lead byte first and six bits in each byte after
// it. U+00E9 becomes C3 A9, and U+2022 becomes E2 80 A2. It does not reject surrogates or values
// past U+10FFFF, so callers must pass a real code point.
void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Lies outside Unicode, so it cannot be mistaken for a decoded character. U+FFFD would not do as
// the signal, because it may itself occur in valid input.
constexpr char32_t kMalformed = 0xFFFFFFFF;

// Decodes one code point at pos and advances past it. A malformed sequence
// (stray continuation, truncated, overlong, surrogate, beyond U+10FFFF)
// answers kMalformed and skips only its longest well-formed prefix.
char32_t decodeUTF8(std::string_view in, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    // The caller must make sure that pos is inside the text. The lead byte is consumed even when
    // it proves malformed, so loops over decodeUTF8 always move forward.
    unsigned char lead = byte(pos++);
    if (lead < 0x80)
        return lead;
    int count;
    char32_t c;
    char32_t lowest;
    // The gaps between the ranges are deliberate: 80 to BF are continuation bytes, C0 and C1 could
    // only start overlong forms, and F5 and above would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, c = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, c = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, c = lead & 0x07, lowest = 0x10000;
    } else {
        return kMalformed;
    }
    for (int i = 0; i < count; ++i) {
        if (pos >= in.size() || (byte(pos) & 0xC0) != 0x80)
            return kMalformed;
        char32_t next = (c << 6) | (byte(pos) & 0x3F);
        // The second byte already shows an overlong form, a surrogate or a
        // value past U+10FFFF; leave it to be read afresh.
        if (i == 0) {
            // shift is the number of bits still to come, so smallest and largest bound every value
            // this prefix can reach. For ED A0 the range is D800 to D83F, all surrogates; for E0
            // 80 it is 0 to 3F, below the 0x800 a three-byte form needs. Both are refused with pos
            // still on the second byte.
            char32_t shift = 6 * (count - 1);
            char32_t smallest = next << shift;
            char32_t largest = smallest | ((char32_t(1) << shift) - 1);
            if (largest < lowest || smallest > 0x10FFFF || (smallest >= 0xD800 && largest <= 0xDFFF))
                return kMalformed;
        }
        c = next;
        ++pos;
    }
    return c;
}

// Valid sequences are copied byte for byte, and each malformed one becomes a single U+FFFD. That
// takes three bytes, so "a", FF, "b" grows from three bytes to five, and the result can outgrow
// the reserved size.
std::string normalisedUTF8(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t pos = 0; pos < in.size();) {
        std::size_t start = pos;
        if (decodeUTF8(in, pos) == kMalformed)
            appendUTF8(out, kReplacementCharacter);
        else
            out.append(in.substr(start, pos - start));
    }
    return out;
}

std::string macRomanToUTF8(std::string_view in)
{
    std::string out;
    out.reserve(in.size() * 2);
    for (char ch : in) {
        auto b = static_cast<unsigned char>(ch);
        appendUTF8(out, b < 0x80 ? char32_t(b) : kMacRomanHighHalf[b - 0x80]);
    }
    return out;
}

// Searches the table backwards from code point to byte, so U+00C4 at index 0 gives 0x80.
// Characters missing from the table give nullopt.
std::optional<char> macRomanByte(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kMacRomanHighHalf.size(); ++i) {
        if (kMacRomanHighHalf[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

std::string decode(const void* bytes, std::size_t byteCount, TextEncoding encoding)
{
    // A null pointer gives an empty view whatever byteCount says, so it is never read through.
    std::string_view in(static_cast<const char*>(bytes), bytes ? byteCount : 0);
    switch (encoding) {
    case kTextEncodingUTF8:
        return normalisedUTF8(in);
    case kTextEncodingMacRoman:
        return macRomanToUTF8(in);
    default:
        throw CParamException("unsupported text encoding 0x%08x", static_cast<unsigned>(encoding));
    }
}

} // namespace

// The text ends at the first NUL here, whereas the constructor taking a byte count keeps NULs
// inside the text.
CString::CString(const char* bytes, TextEncoding encoding)
    : m_text(decode(bytes, bytes ? std::strlen(bytes) : 0, encoding))
{
}

CString::CString(const void* bytes, std::size_t byteCount, TextEncoding encoding)
    : m_text(decode(bytes, byteCount, encoding))
{
}

CString::CString(std::string_view utf8)
    : m_text(normalisedUTF8(utf8))
{
}

// Counts the bytes that are not continuation bytes, which equals the number of code points only
// because m_text is well-formed. The two bytes C3 A9 count as one.
std::size_t CString::length() const noexcept
{
    std::size_t count = 0;
    for (char ch : m_text) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::optional<std::string> CString::getBytes(TextEncoding encoding) const
{
    if (encoding == kTextEncodingUTF8)
        return m_text;
    if (encoding != kTextEncodingMacRoman)
        return std::nullopt;
    std::string out;
    out.reserve(m_text.size());
    for (std::size_t pos = 0; pos < m_text.size();) {
        char32_t c = decodeUTF8(m_text, pos);
        // One character without a Mac Roman byte discards the whole result. U+FFFD has none, so
        // text that had malformed input replaced cannot be written as Mac Roman.
        auto byte = c == kMalformed ? std::nullopt : macRomanByte(c);
        if (!byte)
            return std::nullopt;
        out += *byte;
    }
    return out;
}

CStringRef CSTR(std::string_view text) { return CStringRef(new CString(text)); }

} // namespace zeltrix
