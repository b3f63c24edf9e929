#include "Foundation/PropertyListSerialization.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/PropertyListError.h"
#include "Foundation/RegularFile.h"
#include "Foundation/ReplacementFile.h"
#include "Foundation/ScopeGuard.h"

namespace foundation {

namespace {

using Kind = PropertyListError::Kind;
using Format = PropertyListSerialization::Format;

// Seconds from the Unix epoch to the property-list epoch, 1 January 2001 UTC.
constexpr std::int64_t kReferenceDateOffset = 978307200;

[[noreturn]] void malformed(const std::string& reason)
{
    throw PropertyListError(Kind::Malformed, "malformed property list: " + reason);
}

[[noreturn]] void unwritable(const std::string& reason)
{
    throw PropertyListError(Kind::Unwritable, "cannot write the property list: " + reason);
}

[[noreturn]] void fileError(const std::string& action, const std::filesystem::path& path, int error)
{
    throw PropertyListError(
        Kind::FileError, "cannot " + action + " \"" + path.string() + "\": " + std::strerror(error));
}

// The limits that readers and writers share: a writer checks its output against them, so that what it
// writes reads back.
namespace limits {

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

void requireContainerDepth(std::size_t enclosing, void (*refuse)(const std::string&))
{
    if (enclosing >= PropertyListSerialization::kMaximumDepth)
        refuse("containers nested more than " + std::to_string(PropertyListSerialization::kMaximumDepth) + " deep");
}

// The values a binary list may expand to: one for each reference its containers can hold, and its top.
// A list that shares no container (all our writer makes) never holds more; sharing makes it build the
// shared container again for each parent, which this bounds by the list's own size.
std::uint64_t binaryValueLimit(std::uint64_t tableOffset, std::size_t referenceSize)
{
    constexpr std::uint64_t kHeaderSize = 8;
    return 1 + (tableOffset - kHeaderSize) / referenceSize;
}

std::string tooManyValues(std::uint64_t limit, std::uint64_t size)
{
    return "binary property list expands to more than " + std::to_string(limit) + " values, more than its "
        + std::to_string(size) + " bytes can hold without sharing";
}

std::string tooManyBytes(std::uint64_t size)
{
    return "binary property list expands to more than "
        + megabytes(PropertyListSerialization::maximumExpandedBytes(size)) + " of text and data, more than its "
        + std::to_string(size) + " bytes may";
}

std::string tooLarge(std::uint64_t size)
{
    return std::to_string(size) + " bytes, more than the " + megabytes(PropertyListSerialization::kMaximumInputSize)
        + " a property list may hold";
}

} // namespace limits

std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

bool isValidUTF8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kMinimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < kMinimum[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Text read is held to what the writer can store again, so a list that loads can be saved.
void requireReadableText(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        malformed("a string holds a NUL character");
    if (!isValidUTF8(text))
        malformed("a string is not valid UTF-8");
}

void checkWritableText(const std::string& text, Format format)
{
    if (text.find('\0') != std::string::npos)
        unwritable("a string holds a NUL character");
    if (!isValidUTF8(text))
        unwritable("a string is not valid UTF-8");
    if (format == Format::XML) {
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
                unwritable("a string holds a control character that XML cannot carry");
        }
    }
}

void appendUTF8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// A date of seconds since 2001: ours count nanoseconds in 64 bits, about 292 years either side of 1970.
PropertyList::Date dateFromSeconds(double seconds)
{
    constexpr double kLimit = 8e9;
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimit)
        malformed("a date lies outside the years we can represent");
    using namespace std::chrono;
    auto micro = microseconds(std::llround(seconds * 1e6)) + std::chrono::seconds(kReferenceDateOffset);
    return PropertyList::Date(duration_cast<system_clock::duration>(micro));
}

// A date as the format holds it: seconds since 2001 and microseconds.
struct DateParts {
    std::int32_t seconds;
    std::int32_t microseconds;
};

DateParts dateParts(const PropertyList& value, Format format)
{
    using namespace std::chrono;
    auto sinceUnixEpoch = floor<microseconds>(value.dateValue().time_since_epoch());
    auto sinceReference = sinceUnixEpoch - seconds(kReferenceDateOffset);
    auto wholeSeconds = floor<seconds>(sinceReference);
    // The XML form holds whole seconds.
    auto micro = format == Format::XML ? 0 : (sinceReference - wholeSeconds).count();
    if (wholeSeconds.count() < INT32_MIN || wholeSeconds.count() > INT32_MAX)
        unwritable("a date lies beyond the 68 years either side of 2001 that the format holds");
    return { static_cast<std::int32_t>(wholeSeconds.count()), static_cast<std::int32_t>(micro) };
}

// An integer's 64 bits, as the formats store them.
std::uint64_t integerBits(const PropertyList& value)
{
    if (auto signedValue = value.numberAs<std::int64_t>())
        return static_cast<std::uint64_t>(*signedValue);
    return value.uint64Value();
}

// A dictionary of one integer under "CF$UID" is how the XML form writes a UID; it reads as one in
// either form.
PropertyList dictionaryOrUid(std::vector<PropertyList::Entry> entries)
{
    PropertyList dictionary = PropertyList::dictionary(std::move(entries));
    if (dictionary.count() == 1) {
        const auto& [key, value] = dictionary.entries().front();
        if (key == "CF$UID" && value.is(PropertyList::Type::Integer))
            return PropertyList::uid(integerBits(value));
    }
    return dictionary;
}

// The binary form, read in one walk that checks each object as it builds it. An object shared by
// several parents is built for each; a container that holds itself is refused.
class BinaryReader {
public:
    BinaryReader(const std::uint8_t* bytes, std::size_t size)
        : m_bytes(bytes)
        , m_size(size)
    {
    }

    PropertyList read()
    {
        constexpr std::size_t kHeaderSize = 8;
        constexpr std::size_t kTrailerSize = 32;
        if (m_size < kHeaderSize + kTrailerSize + 1)
            malformed("binary property list is truncated");
        const std::uint8_t* trailer = m_bytes + m_size - kTrailerSize;
        m_offsetSize = trailer[6];
        m_referenceSize = trailer[7];
        m_objectCount = readBigEndian(trailer + 8, 8);
        const std::uint64_t topObject = readBigEndian(trailer + 16, 8);
        m_tableOffset = readBigEndian(trailer + 24, 8);
        const std::uint64_t tableLimit = m_size - kTrailerSize;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            malformed("binary property list has invalid integer sizes in its trailer");
        if (m_objectCount == 0 || topObject >= m_objectCount || m_tableOffset < kHeaderSize
            || m_tableOffset >= tableLimit || m_objectCount > (tableLimit - m_tableOffset) / m_offsetSize)
            malformed("binary property list has an invalid trailer or is truncated");
        m_valueLimit = limits::binaryValueLimit(m_tableOffset, m_referenceSize);
        m_textChecked.assign(m_objectCount, false);
        m_open.assign(m_objectCount, false);
        return value(topObject, 0);
    }

private:
    std::uint64_t objectOffset(std::uint64_t object) const
    {
        if (object >= m_objectCount)
            malformed("binary property list refers to a missing object");
        const std::uint64_t offset = readBigEndian(m_bytes + m_tableOffset + object * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            malformed("binary property list has an object outside its data");
        return offset;
    }

    std::uint64_t reference(std::uint64_t position) const { return readBigEndian(m_bytes + position, m_referenceSize); }

    // Requires size bytes at position, before the offset table.
    void require(std::uint64_t position, std::uint64_t size) const
    {
        if (position > m_tableOffset || size > m_tableOffset - position)
            malformed("binary property list is truncated");
    }

    // The count of an object whose marker is at position - 1; position moves past it.
    std::uint64_t readCount(std::uint64_t& position) const
    {
        const unsigned info = m_bytes[position - 1] & 0x0F;
        if (info != 0x0F)
            return info;
        if (position >= m_tableOffset || (m_bytes[position] >> 4) != 0x1 || (m_bytes[position] & 0x0F) > 3)
            malformed("binary property list has an invalid count");
        const std::size_t countSize = std::size_t(1) << (m_bytes[position] & 0x0F);
        require(position + 1, countSize);
        const std::uint64_t count = readBigEndian(m_bytes + position + 1, countSize);
        position += 1 + countSize;
        return count;
    }

    void countValue()
    {
        if (++m_values > m_valueLimit)
            malformed(limits::tooManyValues(m_valueLimit, m_size));
    }

    void addExpandedBytes(std::uint64_t bytes)
    {
        m_expandedBytes += bytes;
        if (m_expandedBytes > PropertyListSerialization::maximumExpandedBytes(m_size))
            malformed(limits::tooManyBytes(m_size));
    }

    // A string or key object: ASCII (or UTF-8) bytes, or UTF-16 big-endian.
    std::string text(std::uint64_t object, std::uint64_t offset)
    {
        const bool wide = (m_bytes[offset] >> 4) == 0x6;
        std::uint64_t position = offset + 1;
        const std::uint64_t count = readCount(position);
        const std::uint64_t unitSize = wide ? 2 : 1;
        if (count > (m_tableOffset - position) / unitSize)
            malformed("binary property list has a string longer than its data");
        addExpandedBytes(count * unitSize);
        const std::uint8_t* units = m_bytes + position;
        if (!wide) {
            std::string result(reinterpret_cast<const char*>(units), count);
            if (!m_textChecked[object]) {
                requireReadableText(result);
                m_textChecked[object] = true;
            }
            return result;
        }
        std::string result;
        result.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t unit = std::uint32_t(readBigEndian(units + 2 * i, 2));
            if (unit == 0)
                malformed("a string holds a NUL character");
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                const std::uint32_t next = i + 1 < count ? std::uint32_t(readBigEndian(units + 2 * (i + 1), 2)) : 0;
                if (unit > 0xDBFF || next < 0xDC00 || next > 0xDFFF)
                    malformed("binary property list has a string with an unpaired surrogate");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
            appendUTF8(result, unit);
        }
        return result;
    }

    PropertyList value(std::uint64_t object, std::size_t depth)
    {
        countValue();
        const std::uint64_t offset = objectOffset(object);
        const std::uint8_t marker = m_bytes[offset];
        const unsigned info = marker & 0x0F;
        const std::uint8_t* payload = m_bytes + offset + 1;
        switch (marker >> 4) {
        case 0x0:
            if (info == 0x8 || info == 0x9)
                return PropertyList(info == 0x9);
            break;
        case 0x1: {
            if (info > 4)
                break;
            const std::size_t size = std::size_t(1) << info;
            require(offset + 1, size);
            if (size == 16) {
                // Sixteen bytes hold a value beyond INT64_MAX only when their upper half is zero.
                if (readBigEndian(payload, 8) != 0)
                    malformed("binary property list holds an integer beyond 64 bits");
                const std::uint64_t bits = readBigEndian(payload + 8, 8);
                return bits > std::uint64_t(INT64_MAX) ? PropertyList(bits) : PropertyList(std::int64_t(bits));
            }
            // One, two and four bytes are unsigned; eight are the bits of a signed value.
            return PropertyList(static_cast<std::int64_t>(readBigEndian(payload, size)));
        }
        case 0x2:
            if (info == 2) {
                require(offset + 1, 4);
                return PropertyList(std::bit_cast<float>(std::uint32_t(readBigEndian(payload, 4))));
            }
            if (info == 3) {
                require(offset + 1, 8);
                return PropertyList(std::bit_cast<double>(readBigEndian(payload, 8)));
            }
            break;
        case 0x3:
            if (info == 3) {
                require(offset + 1, 8);
                return PropertyList(dateFromSeconds(std::bit_cast<double>(readBigEndian(payload, 8))));
            }
            break;
        case 0x4: {
            std::uint64_t position = offset + 1;
            const std::uint64_t count = readCount(position);
            if (count > m_tableOffset - position)
                malformed("binary property list has data longer than the file");
            addExpandedBytes(count);
            return PropertyList::data(m_bytes + position, count);
        }
        case 0x5:
        case 0x6:
            return PropertyList(text(object, offset));
        case 0x8: {
            const std::size_t size = info + 1;
            if (size > 8)
                break;
            require(offset + 1, size);
            const std::uint64_t uid = readBigEndian(payload, size);
            if (uid > UINT32_MAX)
                malformed("binary property list holds a UID beyond 32 bits");
            return PropertyList::uid(uid);
        }
        case 0xA:
        case 0xC:
        case 0xD:
            return container(object, offset, depth);
        default:
            break;
        }
        malformed("binary property list holds a value of an unknown kind");
    }

    PropertyList container(std::uint64_t object, std::uint64_t offset, std::size_t depth)
    {
        limits::requireContainerDepth(depth, malformed);
        if (m_open[object])
            malformed("binary property list has a container that holds itself");
        const bool dictionary = (m_bytes[offset] >> 4) == 0xD;
        std::uint64_t position = offset + 1;
        const std::uint64_t count = readCount(position);
        const std::uint64_t perEntry = dictionary ? 2 : 1;
        if (count > (m_tableOffset - position) / m_referenceSize / perEntry)
            malformed("binary property list has a container larger than its data");
        m_open[object] = true;
        PropertyList result;
        if (dictionary) {
            std::vector<PropertyList::Entry> entries;
            entries.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t key = reference(position + i * m_referenceSize);
                countValue();
                const std::uint64_t keyOffset = objectOffset(key);
                const unsigned keyType = m_bytes[keyOffset] >> 4;
                if (keyType != 0x5 && keyType != 0x6)
                    malformed("binary property list has a dictionary key that is not a string");
                std::string name = text(key, keyOffset);
                entries.emplace_back(
                    std::move(name), value(reference(position + (count + i) * m_referenceSize), depth + 1));
            }
            result = dictionaryOrUid(std::move(entries));
        } else {
            std::vector<PropertyList> elements;
            elements.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i)
                elements.push_back(value(reference(position + i * m_referenceSize), depth + 1));
            result = PropertyList::array(std::move(elements));
        }
        m_open[object] = false;
        return result;
    }

    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_offsetSize = 0;
    std::size_t m_referenceSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_tableOffset = 0;
    std::uint64_t m_valueLimit = 0;
    std::uint64_t m_values = 0;
    std::uint64_t m_expandedBytes = 0;
    std::vector<bool> m_textChecked;
    std::vector<bool> m_open;
};

// The text of an XML integer: an optional sign, decimal or 0x-prefixed hex digits, within
// -2^63 ... 2^64 - 1, with white space around. Its value, or nothing.
struct IntegerText {
    std::uint64_t magnitude = 0;
    bool negative = false;
};

std::optional<IntegerText> integerText(std::string_view text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    IntegerText result;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        result.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (result.magnitude > (UINT64_MAX - digit) / base)
            return std::nullopt;
        result.magnitude = result.magnitude * base + digit;
    }
    if (result.negative && result.magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)
        return std::nullopt;
    return result;
}

// The reals of the XML form read as C's strtod reads them in the C locale, whatever locale the program
// runs in: a number at the start of the text (decimal, hex, "inf", "nan"), else 0.
double realFromText(std::string_view text)
{
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string copy(text);
    return ::strtod_l(copy.c_str(), nullptr, cLocale);
}

// A date of the XML form, "2001-01-01T00:00:00Z": the time may be left out in part or whole, and what
// follows the seconds (a fraction, the zone letter) is not read.
PropertyList::Date dateFromText(std::string_view text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    int fields[6] = { 0, 1, 1, 0, 0, 0 };
    static constexpr char kSeparators[] = { '-', '-', 'T', ':', ':' };
    static constexpr int kMaximum[] = { 9999, 12, 31, 23, 59, 60 };
    std::size_t position = 0;
    int read = 0;
    for (; read < 6; ++read) {
        if (read > 0) {
            if (position >= text.size() || text[position] != kSeparators[read - 1])
                break;
            ++position;
        }
        const auto [end, error] = std::from_chars(text.data() + position, text.data() + text.size(), fields[read]);
        if (error != std::errc() || end == text.data() + position || end - (text.data() + position) > 4
            || fields[read] < (read == 1 || read == 2 ? 1 : 0) || fields[read] > kMaximum[read])
            malformed("\"" + std::string(text.substr(0, 40)) + "\" is not a date");
        position = std::size_t(end - text.data());
    }
    // What follows may be a fraction of a second, a zone letter or white space, which are not read.
    if (read < 3
        || (position < text.size() && text[position] != '.' && text[position] != 'Z' && text[position] != 'z'
            && !std::isspace(static_cast<unsigned char>(text[position]))))
        malformed("\"" + std::string(text.substr(0, 40)) + "\" is not a date");
    std::tm parts {};
    parts.tm_year = fields[0] - 1900;
    parts.tm_mon = fields[1] - 1;
    parts.tm_mday = fields[2];
    parts.tm_hour = fields[3];
    parts.tm_min = fields[4];
    parts.tm_sec = fields[5];
    return dateFromSeconds(double(::timegm(&parts) - kReferenceDateOffset));
}

// Base64 as the XML form's data holds it: what is not of its alphabet (white space) is passed over,
// and a last group of fewer than four letters is dropped.
PropertyList::Data dataFromText(std::string_view text)
{
    auto letter = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return c == '=' ? 64 : -1;
    };
    PropertyList::Data result;
    result.reserve(text.size() / 4 * 3);
    int group[4];
    int filled = 0;
    for (char c : text) {
        const int value = letter(c);
        if (value < 0)
            continue;
        group[filled++] = value;
        if (filled < 4)
            continue;
        filled = 0;
        // A group ends at its first padding letter.
        int letters = 0;
        while (letters < 4 && group[letters] != 64)
            ++letters;
        if (letters < 2)
            continue;
        const std::uint32_t bits = std::uint32_t(group[0]) << 18 | std::uint32_t(group[1]) << 12
            | std::uint32_t(letters > 2 ? group[2] : 0) << 6 | std::uint32_t(letters > 3 ? group[3] : 0);
        result.push_back(std::uint8_t(bits >> 16));
        if (letters > 2)
            result.push_back(std::uint8_t(bits >> 8));
        if (letters > 3)
            result.push_back(std::uint8_t(bits));
    }
    return result;
}

// The XML form, read in one pass. Comments, processing instructions and a document type may stand
// between elements; what follows the first value is not read.
class XMLReader {
public:
    explicit XMLReader(std::string_view text)
        : m_text(text)
    {
    }

    PropertyList read()
    {
        Tag tag = firstTag();
        // The value may stand inside plist elements, or alone; what follows it is not read.
        while (tag.name == "plist") {
            if (tag.empty)
                malformed("the XML form holds no value");
            tag = firstTag();
        }
        PropertyList result = value(tag, 0);
        requireWholeTags();
        return result;
    }

private:
    struct Tag {
        std::string_view name;
        bool closing = false;
        bool empty = false; // <name/>
    };

    [[noreturn]] static void unterminated(const char* what) { malformed(std::string("unterminated ") + what); }

    bool startsWith(std::string_view prefix) const { return m_text.substr(m_position).starts_with(prefix); }

    // Past the terminator of what starts at the position with an opener of that length.
    void skipPast(std::size_t opener, std::string_view terminator, const char* what)
    {
        const auto end = m_text.find(terminator, m_position + opener);
        if (end == std::string_view::npos)
            unterminated(what);
        m_position = end + terminator.size();
    }

    // Passes white space, comments, processing instructions and document types.
    void skipMisc()
    {
        for (;;) {
            while (m_position < m_text.size() && isSpace(m_text[m_position]))
                ++m_position;
            if (startsWith("<!--")) {
                skipPast(4, "-->", "comment");
            } else if (startsWith("<?")) {
                skipPast(2, "?>", "processing instruction");
            } else if (startsWith("<!DOCTYPE")) {
                // Its quoted names and its internal subset, in brackets, may hold ">".
                std::size_t at = m_position + 9;
                while (at < m_text.size() && m_text[at] != '>') {
                    const char c = m_text[at];
                    const auto close = c == '"' || c == '\'' ? m_text.find(c, at + 1)
                        : c == '['                           ? m_text.find(']', at + 1)
                                                             : at;
                    if (close == std::string_view::npos)
                        unterminated("document type");
                    at = close + 1;
                }
                if (at >= m_text.size())
                    unterminated("document type");
                m_position = at + 1;
            } else {
                return;
            }
        }
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameCharacter(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
    }

    // The position past the next ">" outside quotes, from at.
    std::size_t pastTagEnd(std::size_t at, const char* what) const
    {
        while (at < m_text.size() && m_text[at] != '>') {
            if (m_text[at] == '"' || m_text[at] == '\'') {
                const auto close = m_text.find(m_text[at], at + 1);
                if (close == std::string_view::npos)
                    unterminated(what);
                at = close;
            }
            ++at;
        }
        if (at >= m_text.size())
            unterminated(what);
        return at + 1;
    }

    // The tag at the position, which must be one; its attributes are passed over.
    Tag readTag()
    {
        if (m_position >= m_text.size())
            malformed("the XML form ends where an element belongs");
        if (m_text[m_position] != '<')
            malformed("the XML form holds text where an element belongs");
        Tag tag;
        std::size_t at = m_position + 1;
        if (at < m_text.size() && m_text[at] == '/') {
            tag.closing = true;
            ++at;
        }
        const std::size_t nameStart = at;
        while (at < m_text.size() && isNameCharacter(m_text[at]))
            ++at;
        if (at == nameStart)
            malformed("the XML form holds a tag without a name");
        tag.name = m_text.substr(nameStart, at - nameStart);
        // Attributes, passed over, follow white space after the name.
        if (!tag.closing && at < m_text.size() && isSpace(m_text[at])) {
            m_position = pastTagEnd(at, "tag");
            tag.empty = m_text[m_position - 2] == '/';
            return tag;
        }
        while (tag.closing && at < m_text.size() && isSpace(m_text[at]))
            ++at;
        if (!tag.closing && at + 1 < m_text.size() && m_text[at] == '/' && m_text[at + 1] == '>') {
            tag.empty = true;
            m_position = at + 2;
            return tag;
        }
        if (at >= m_text.size())
            unterminated("tag");
        if (m_text[at] != '>')
            malformed("the XML form holds a malformed tag <" + std::string(tag.closing ? "/" : "")
                + std::string(tag.name) + ">");
        m_position = at + 1;
        return tag;
    }

    // What follows the value is not read, but a tag, comment or section begun there must end.
    void requireWholeTags()
    {
        static constexpr std::pair<std::string_view, std::string_view> kEnds[]
            = { { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" }, { "<", ">" } };
        while ((m_position = m_text.find('<', m_position)) != std::string_view::npos) {
            for (const auto& [start, end] : kEnds) {
                if (startsWith(start)) {
                    skipPast(start.size(), end, "tag");
                    break;
                }
            }
        }
    }

    Tag firstTag()
    {
        skipMisc();
        if (m_position >= m_text.size())
            malformed("the XML form holds no value");
        Tag tag = readTag();
        if (tag.closing)
            malformed("the XML form holds no value");
        return tag;
    }

    void expectClosing(std::string_view name)
    {
        const Tag tag = readTag();
        if (!tag.closing || tag.name != name)
            malformed(
                "<" + std::string(name) + "> is closed by <" + (tag.closing ? "/" : "") + std::string(tag.name) + ">");
    }

    // The text of an element up to its closing tag, without its comments. Of a string or key, references
    // are resolved and sections of character data taken as they stand (resolved), and the text is held to
    // what the writer stores again; of a number, date, data or boolean, the text is as it stands (raw).
    // No element stands inside either.
    std::string text(std::string_view name, bool resolved = true)
    {
        std::string result;
        for (;;) {
            const auto special = m_text.find_first_of(resolved ? "<&" : "<", m_position);
            if (special == std::string_view::npos)
                malformed("unterminated <" + std::string(name) + ">");
            result.append(m_text.substr(m_position, special - m_position));
            m_position = special;
            if (m_text[special] == '&') {
                reference(result);
            } else if (startsWith("<!--")) {
                skipPast(4, "-->", "comment");
            } else if (resolved && startsWith("<![CDATA[")) {
                const auto end = m_text.find("]]>", m_position + 9);
                if (end == std::string_view::npos)
                    unterminated("CDATA section");
                result.append(m_text.substr(m_position + 9, end - m_position - 9));
                m_position = end + 3;
            } else if (startsWith("</")) {
                expectClosing(name);
                if (resolved)
                    requireReadableText(result);
                return result;
            } else {
                malformed("<" + std::string(name) + "> holds an element");
            }
        }
    }

    std::string rawText(std::string_view name) { return text(name, false); }

    // A character or entity reference at the position, appended as UTF-8.
    void reference(std::string& out)
    {
        const auto end = m_text.find(';', m_position);
        if (end == std::string_view::npos || end - m_position > 12)
            malformed("the XML form holds a \"&\" that begins no reference");
        const std::string_view name = m_text.substr(m_position + 1, end - m_position - 1);
        m_position = end + 1;
        static constexpr std::pair<std::string_view, char> kEntities[]
            = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
        for (const auto& [entity, character] : kEntities) {
            if (name == entity) {
                out += character;
                return;
            }
        }
        std::uint32_t codePoint = 0;
        std::from_chars_result parsed { nullptr, std::errc::invalid_argument };
        if (name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
            parsed = std::from_chars(name.data() + 2, name.data() + name.size(), codePoint, 16);
        else if (name.size() > 1 && name[0] == '#')
            parsed = std::from_chars(name.data() + 1, name.data() + name.size(), codePoint, 10);
        if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size())
            malformed("the XML form holds the unknown reference &" + std::string(name) + ";");
        if (codePoint == 0)
            malformed("a string holds a NUL character");
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            malformed("a string is not valid UTF-8");
        appendUTF8(out, codePoint);
    }

    PropertyList value(const Tag& tag, std::size_t depth)
    {
        if (tag.closing)
            malformed("the XML form holds </" + std::string(tag.name) + "> where a value belongs");
        const std::string_view name = tag.name;
        if (name == "dict")
            return tag.empty ? PropertyList::dictionary() : dictionary(depth);
        if (name == "array")
            return tag.empty ? PropertyList::array() : array(depth);
        if (name == "string" || name == "key")
            return PropertyList(tag.empty ? std::string() : text(name));
        if (name == "integer") {
            if (tag.empty)
                return PropertyList(0);
            const std::string raw = rawText(name);
            const auto integer = integerText(raw);
            if (!integer)
                malformed("\"" + std::string(raw.substr(0, 40)) + "\" is not a 64-bit integer");
            if (integer->negative)
                return PropertyList(static_cast<std::int64_t>(0 - integer->magnitude));
            if (integer->magnitude > std::uint64_t(INT64_MAX))
                return PropertyList(integer->magnitude);
            return PropertyList(static_cast<std::int64_t>(integer->magnitude));
        }
        if (name == "real")
            return PropertyList(tag.empty ? 0.0 : realFromText(rawText(name)));
        if (name == "true" || name == "false") {
            if (!tag.empty)
                rawText(name);
            return PropertyList(name == "true");
        }
        if (name == "date")
            return PropertyList(tag.empty ? dateFromSeconds(0) : dateFromText(rawText(name)));
        if (name == "data")
            return PropertyList(tag.empty ? PropertyList::Data() : dataFromText(rawText(name)));
        malformed("the XML form holds the unknown element <" + std::string(name) + ">");
    }

    // The next element of a container, or nothing at the container's closing tag.
    std::optional<Tag> nextInside(std::string_view container)
    {
        skipMisc();
        const Tag tag = readTag();
        if (!tag.closing)
            return tag;
        if (tag.name != container)
            malformed("<" + std::string(container) + "> is closed by </" + std::string(tag.name) + ">");
        return std::nullopt;
    }

    PropertyList dictionary(std::size_t depth)
    {
        limits::requireContainerDepth(depth, malformed);
        std::vector<PropertyList::Entry> entries;
        while (const auto keyTag = nextInside("dict")) {
            if (keyTag->name != "key" || keyTag->empty)
                malformed("a dictionary of the XML form holds a value without a key");
            std::string key = text("key");
            // A key without a value at the end of a dictionary is passed over.
            const auto valueTag = nextInside("dict");
            if (!valueTag)
                break;
            if (valueTag->name == "key")
                malformed("a dictionary of the XML form holds a key without a value");
            entries.emplace_back(std::move(key), value(*valueTag, depth + 1));
        }
        return dictionaryOrUid(std::move(entries));
    }

    PropertyList array(std::size_t depth)
    {
        limits::requireContainerDepth(depth, malformed);
        std::vector<PropertyList> elements;
        while (const auto tag = nextInside("array"))
            elements.push_back(value(*tag, depth + 1));
        return PropertyList::array(std::move(elements));
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};
// The binary form, byte for byte as libplist writes it (the files already written stay as they are), in
// time that grows with the list's size alone: libplist looks objects up in a table of a fixed 4096 slots,
// which makes its writing of large archives quadratic. Objects are numbered in the order a depth-first
// walk meets them, a dictionary's keys before each value; equal keys, strings, numbers, booleans, dates
// and UIDs are written once, data and containers every time. The output is held to the limits the
// reader applies: what could not be read back is refused before a byte is written.
class BinaryWriter {
public:
    std::vector<std::uint8_t> write(const PropertyList& root)
    {
        // The references sized once from a count of the list: grown step by step, each step would copy
        // them into memory the process takes anew from the system.
        m_children.reserve(referenceCount(root));
        visit(root, 0);
        const std::uint64_t count = m_objects.size();
        if (count > UINT32_MAX)
            unwritable("the list holds more than " + std::to_string(UINT32_MAX) + " objects");
        m_referenceSize = neededBytes(count);
        // At most: the text and data, the references, and for each object its marker, a count or scalar of
        // at most 17 bytes and its offset.
        m_out.reserve(m_textBytes + m_children.size() * std::size_t(m_referenceSize) + 26 * count + 64);
        m_out.insert(m_out.end(), { 'b', 'p', 'l', 'i', 's', 't', '0', '0' });
        // Each object's offset takes the place of its references' start once it is written.
        for (Object& object : m_objects) {
            const std::uint64_t offset = m_out.size();
            writeObject(object);
            if (offset > UINT32_MAX)
                unwritable("it would take " + limits::tooLarge(offset));
            object.firstChild = std::uint32_t(offset);
        }
        const std::uint64_t tableOffset = m_out.size();
        const int offsetSize = neededBytes(tableOffset);
        for (const Object& object : m_objects)
            appendBigEndian(object.firstChild, offsetSize);
        m_out.insert(m_out.end(), 6, 0);
        m_out.push_back(std::uint8_t(offsetSize));
        m_out.push_back(std::uint8_t(m_referenceSize));
        appendBigEndian(count, 8);
        appendBigEndian(0, 8); // the root is the first object
        appendBigEndian(tableOffset, 8);
        if (m_out.size() > PropertyListSerialization::kMaximumInputSize)
            unwritable("it would take " + limits::tooLarge(m_out.size()));
        // Never crossed, as no container is shared; checked as the reader checks it all the same.
        if (m_values > limits::binaryValueLimit(tableOffset, std::size_t(m_referenceSize)))
            unwritable(limits::tooManyValues(
                limits::binaryValueLimit(tableOffset, std::size_t(m_referenceSize)), m_out.size()));
        // Crossed only by many references to long keys or strings.
        if (m_expandedBytes > PropertyListSerialization::maximumExpandedBytes(m_out.size()))
            unwritable(limits::tooManyBytes(m_out.size()));
        return std::move(m_out);
    }

private:
    enum class Kind : std::uint8_t {
        Key,
        String,
        Data,
        Integer,
        WideInteger,
        Real,
        Boolean,
        Date,
        Uid,
        Array,
        Dictionary
    };
    static constexpr std::size_t kScalarKinds = 6; // Integer .. Uid

    struct Object {
        const void* value; // the text of a key or string, the PropertyList of data and containers
        std::uint64_t bits; // numbers, booleans, dates and UIDs; the bytes a reader copies of a text
        std::uint32_t firstChild; // containers: where their references start in m_children
        Kind kind;
    };

    // The bytes libplist gives a count or an object number: 3 stands, where an integer takes 4.
    static int neededBytes(std::uint64_t value)
    {
        return value < (1ULL << 8) ? 1
            : value < (1ULL << 16) ? 2
            : value < (1ULL << 24) ? 3
            : value < (1ULL << 32) ? 4
                                   : 8;
    }

    // The references the list's containers hold.
    static std::uint64_t referenceCount(const PropertyList& value)
    {
        std::uint64_t references = 0;
        if (value.is(PropertyList::Type::Dictionary)) {
            references += 2 * value.count();
            for (const auto& entry : value.entries())
                references += referenceCount(entry.second);
        } else if (value.is(PropertyList::Type::Array)) {
            references += value.count();
            for (const auto& element : value.elements())
                references += referenceCount(element);
        }
        return references;
    }

    std::uint64_t add(Kind kind, const void* value, std::uint64_t bits)
    {
        m_objects.push_back({ value, bits, 0, kind });
        return m_objects.size() - 1;
    }

    // The bytes the reader copies for each reference to a text: its UTF-8, or two bytes a UTF-16 unit.
    static std::uint64_t storedTextBytes(const std::string& value)
    {
        std::uint64_t units = 0;
        bool ascii = true;
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            ascii = ascii && byte < 0x80;
            // A lead byte starts one unit, or two beyond the basic plane.
            if ((byte & 0xC0) != 0x80)
                units += byte >= 0xF0 ? 2 : 1;
        }
        return ascii ? value.size() : 2 * units;
    }

    std::uint64_t text(Kind kind, const std::string& value, Format format)
    {
        auto& known = kind == Kind::Key ? m_keys : m_strings;
        if (auto found = known.find(value); found != known.end()) {
            m_expandedBytes += m_objects[found->second].bits;
            return found->second;
        }
        checkWritableText(value, format);
        m_textBytes += 2 * value.size();
        const std::uint64_t stored = storedTextBytes(value);
        m_expandedBytes += stored;
        const std::uint64_t index = add(kind, &value, stored);
        known.emplace(value, index);
        return index;
    }

    std::uint64_t scalar(Kind kind, std::uint64_t bits)
    {
        auto& known = m_scalars[std::size_t(kind) - std::size_t(Kind::Integer)];
        if (auto found = known.find(bits); found != known.end())
            return found->second;
        const std::uint64_t index = add(kind, nullptr, bits);
        known.emplace(bits, index);
        return index;
    }

    // depth: the containers around the value.
    std::uint64_t visit(const PropertyList& value, std::size_t depth)
    {
        constexpr auto format = Format::Binary;
        ++m_values;
        switch (value.type()) {
        case PropertyList::Type::Dictionary: {
            limits::requireContainerDepth(depth, unwritable);
            const auto& entries = value.entries();
            m_values += entries.size();
            const std::uint64_t index = add(Kind::Dictionary, &value, 0);
            const std::size_t first = m_children.size();
            m_objects[index].firstChild = std::uint32_t(first);
            m_children.resize(first + 2 * entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                m_children[first + i] = text(Kind::Key, entries[i].first, format);
                m_children[first + entries.size() + i] = visit(entries[i].second, depth + 1);
            }
            return index;
        }
        case PropertyList::Type::Array: {
            limits::requireContainerDepth(depth, unwritable);
            const auto& elements = value.elements();
            const std::uint64_t index = add(Kind::Array, &value, 0);
            const std::size_t first = m_children.size();
            m_objects[index].firstChild = std::uint32_t(first);
            m_children.resize(first + elements.size());
            for (std::size_t i = 0; i < elements.size(); ++i)
                m_children[first + i] = visit(elements[i], depth + 1);
            return index;
        }
        case PropertyList::Type::String:
            return text(Kind::String, value.stringValue(), format);
        case PropertyList::Type::Data:
            m_textBytes += value.dataValue().size();
            m_expandedBytes += value.dataValue().size();
            return add(Kind::Data, &value, 0);
        case PropertyList::Type::Integer:
            if (value.numberAs<std::int64_t>())
                return scalar(Kind::Integer, integerBits(value));
            return scalar(Kind::WideInteger, value.uint64Value());
        case PropertyList::Type::Real:
            return scalar(Kind::Real, std::bit_cast<std::uint64_t>(value.doubleValue()));
        case PropertyList::Type::Boolean:
            return scalar(Kind::Boolean, value.boolValue() ? 1 : 0);
        case PropertyList::Type::Date: {
            const DateParts parts = dateParts(value, format);
            const double seconds = double(parts.seconds) + double(parts.microseconds) / 1000000;
            return scalar(Kind::Date, std::bit_cast<std::uint64_t>(seconds));
        }
        case PropertyList::Type::Uid:
            // The form holds thirty-two bits, and the reader refuses more: cut short, it would name another.
            if (value.uidValue() > UINT32_MAX)
                unwritable("the UID " + std::to_string(value.uidValue()) + " is beyond the 32 bits the form holds");
            return scalar(Kind::Uid, value.uidValue());
        }
        unwritable("unknown value type");
    }

    void appendBigEndian(std::uint64_t value, int size)
    {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            m_out.push_back(std::uint8_t(value >> shift));
    }

    // An integer object: one, two, four or eight bytes, big-endian.
    void appendInteger(std::uint64_t value)
    {
        const int size = neededBytes(value) == 3 ? 4 : neededBytes(value);
        m_out.push_back(std::uint8_t(0x10 | std::countr_zero(unsigned(size))));
        appendBigEndian(value, size);
    }

    // A marker with a count: in its low four bits below 15, else in an integer after it.
    void appendMarker(std::uint8_t marker, std::uint64_t count)
    {
        m_out.push_back(std::uint8_t(marker | (count < 15 ? count : 0xF)));
        if (count >= 15)
            appendInteger(count);
    }

    void appendReferences(const Object& object, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            appendBigEndian(m_children[object.firstChild + i], m_referenceSize);
    }

    void appendText(const std::string& value)
    {
        if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            appendMarker(0x50, value.size());
            m_out.insert(m_out.end(), value.begin(), value.end());
            return;
        }
        // UTF-16, big-endian; the text was checked to be valid UTF-8.
        std::vector<std::uint16_t> units;
        units.reserve(value.size());
        for (std::size_t i = 0; i < value.size();) {
            const auto lead = static_cast<unsigned char>(value[i]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
            for (int k = 1; k < length; ++k)
                codePoint = (codePoint << 6) | (static_cast<unsigned char>(value[i + k]) & 0x3F);
            i += std::size_t(length);
            if (codePoint >= 0x10000) {
                codePoint -= 0x10000;
                units.push_back(std::uint16_t(0xD800 | (codePoint >> 10)));
                units.push_back(std::uint16_t(0xDC00 | (codePoint & 0x3FF)));
            } else {
                units.push_back(std::uint16_t(codePoint));
            }
        }
        appendMarker(0x60, units.size());
        for (std::uint16_t unit : units)
            appendBigEndian(unit, 2);
    }

    void writeObject(const Object& object)
    {
        switch (object.kind) {
        case Kind::Key:
        case Kind::String:
            appendText(*static_cast<const std::string*>(object.value));
            break;
        case Kind::Data: {
            const auto& data = static_cast<const PropertyList*>(object.value)->dataValue();
            appendMarker(0x40, data.size());
            m_out.insert(m_out.end(), data.begin(), data.end());
            break;
        }
        case Kind::Integer:
            appendInteger(object.bits);
            break;
        case Kind::WideInteger:
            // Sixteen bytes, the upper eight zero.
            m_out.push_back(0x14);
            appendBigEndian(0, 8);
            appendBigEndian(object.bits, 8);
            break;
        case Kind::Real: {
            const double value = std::bit_cast<double>(object.bits);
            const float narrow = static_cast<float>(value);
            // Four bytes where a float holds the value exactly, as libplist writes it.
            if (static_cast<double>(narrow) == value) {
                m_out.push_back(0x22);
                appendBigEndian(std::bit_cast<std::uint32_t>(narrow), 4);
            } else {
                m_out.push_back(0x23);
                appendBigEndian(object.bits, 8);
            }
            break;
        }
        case Kind::Boolean:
            m_out.push_back(object.bits ? 0x09 : 0x08);
            break;
        case Kind::Date:
            m_out.push_back(0x33);
            appendBigEndian(object.bits, 8);
            break;
        case Kind::Uid: {
            // Thirty-two bits at most, as libplist writes them.
            const std::uint64_t value = object.bits;
            const int size = neededBytes(value) == 3 ? 4 : neededBytes(value);
            m_out.push_back(std::uint8_t(0x80 | (size - 1)));
            appendBigEndian(value, size);
            break;
        }
        case Kind::Array: {
            const std::size_t count = static_cast<const PropertyList*>(object.value)->count();
            appendMarker(0xA0, count);
            appendReferences(object, count);
            break;
        }
        case Kind::Dictionary: {
            const std::size_t count = static_cast<const PropertyList*>(object.value)->count();
            appendMarker(0xD0, count);
            appendReferences(object, 2 * count);
            break;
        }
        }
    }

    std::vector<Object> m_objects;
    // Object numbers, of at most 32 bits as the list is at most kMaximumInputSize bytes.
    std::vector<std::uint32_t> m_children;
    std::unordered_map<std::string_view, std::uint64_t> m_keys;
    std::unordered_map<std::string_view, std::uint64_t> m_strings;
    std::array<std::unordered_map<std::uint64_t, std::uint64_t>, kScalarKinds> m_scalars;
    std::size_t m_textBytes = 0;
    // What a reader of the output counts: values met, and bytes of text and data copied.
    std::uint64_t m_values = 0;
    std::uint64_t m_expandedBytes = 0;
    int m_referenceSize = 1;
    std::vector<std::uint8_t> m_out;
};

// The XML form, byte for byte as libplist writes it (the files already written stay as they are), in time
// that grows with the list's size alone: libplist looks up every key it adds to a dictionary, which makes
// its writing of large dictionaries quadratic.
class XMLWriter {
public:
    std::vector<std::uint8_t> write(const PropertyList& root)
    {
        append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n");
        value(root, 0);
        append("</plist>\n");
        if (m_out.size() > PropertyListSerialization::kMaximumInputSize)
            unwritable("it would take " + limits::tooLarge(m_out.size()));
        return std::move(m_out);
    }

private:
    void append(std::string_view text) { m_out.insert(m_out.end(), text.begin(), text.end()); }
    void indent(std::size_t depth) { m_out.insert(m_out.end(), depth, '\t'); }

    void escaped(const std::string& text)
    {
        checkWritableText(text, Format::XML);
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
            if (!entity)
                continue;
            append(std::string_view(text).substr(start, i - start));
            append(entity);
            start = i + 1;
        }
        append(std::string_view(text).substr(start));
    }

    void element(std::size_t depth, std::string_view name, std::string_view text)
    {
        indent(depth);
        m_out.push_back('<');
        append(name);
        m_out.push_back('>');
        append(text);
        append("</");
        append(name);
        append(">\n");
    }

    void integer(std::size_t depth, std::uint64_t bits, bool isUnsigned)
    {
        char text[24];
        const auto end = isUnsigned ? std::to_chars(text, text + sizeof text, bits).ptr
                                    : std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(bits)).ptr;
        element(depth, "integer", std::string_view(text, std::size_t(end - text)));
    }

    // Seventeen significant digits, as printf's %.17g writes them in the C locale; zero of either sign
    // as 0.0.
    void real(std::size_t depth, double number)
    {
        char text[32];
        std::string_view written;
        if (std::isnan(number))
            written = "nan";
        else if (std::isinf(number))
            written = number > 0 ? "+infinity" : "-infinity";
        else if (number == 0)
            written = "0.0";
        else
            written = std::string_view(text,
                std::size_t(
                    std::to_chars(text, text + sizeof text, number, std::chars_format::general, 17).ptr - text));
        element(depth, "real", written);
    }

    void date(std::size_t depth, const PropertyList& value)
    {
        const std::time_t seconds = std::time_t(dateParts(value, Format::XML).seconds) + kReferenceDateOffset;
        std::tm parts {};
        ::gmtime_r(&seconds, &parts);
        char text[32];
        const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
        element(depth, "date", std::string_view(text, length));
    }

    // Base64 in lines of 76 letters, 8 fewer for each tab before them (8 tabs at most).
    void data(std::size_t depth, const PropertyList::Data& bytes)
    {
        static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::size_t lineIndent = std::min<std::size_t>(depth, 8);
        const std::size_t lineLength = 76 - 8 * lineIndent;
        indent(depth);
        append("<data>\n");
        std::size_t column = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::size_t left = bytes.size() - i;
            const std::uint32_t bits = std::uint32_t(bytes[i]) << 16 | (left > 1 ? std::uint32_t(bytes[i + 1]) << 8 : 0)
                | (left > 2 ? bytes[i + 2] : 0);
            const char group[4] = { kLetters[(bits >> 18) & 63], kLetters[(bits >> 12) & 63],
                left > 1 ? kLetters[(bits >> 6) & 63] : '=', left > 2 ? kLetters[bits & 63] : '=' };
            for (char letter : group) {
                if (column == 0)
                    indent(lineIndent);
                m_out.push_back(letter);
                if (++column == lineLength) {
                    m_out.push_back('\n');
                    column = 0;
                }
            }
        }
        if (column != 0)
            m_out.push_back('\n');
        indent(depth);
        append("</data>\n");
    }

    // An empty container as <name/>, else its opening tag; answers whether its elements follow.
    bool openContainer(std::size_t depth, std::string_view name, bool empty)
    {
        limits::requireContainerDepth(depth, unwritable);
        indent(depth);
        m_out.push_back('<');
        append(name);
        append(empty ? "/>\n" : ">\n");
        return !empty;
    }

    void closeContainer(std::size_t depth, std::string_view name)
    {
        indent(depth);
        append("</");
        append(name);
        append(">\n");
    }

    // depth: the containers around the value.
    void value(const PropertyList& value, std::size_t depth)
    {
        switch (value.type()) {
        case PropertyList::Type::Dictionary:
            if (openContainer(depth, "dict", value.count() == 0)) {
                for (const auto& [key, element] : value.entries()) {
                    indent(depth + 1);
                    append("<key>");
                    escaped(key);
                    append("</key>\n");
                    this->value(element, depth + 1);
                }
                closeContainer(depth, "dict");
            }
            return;
        case PropertyList::Type::Array:
            if (openContainer(depth, "array", value.count() == 0)) {
                for (const auto& element : value.elements())
                    this->value(element, depth + 1);
                closeContainer(depth, "array");
            }
            return;
        case PropertyList::Type::String:
            indent(depth);
            append("<string>");
            escaped(value.stringValue());
            append("</string>\n");
            return;
        case PropertyList::Type::Data:
            data(depth, value.dataValue());
            return;
        case PropertyList::Type::Integer:
            integer(depth, integerBits(value), !value.numberAs<std::int64_t>());
            return;
        case PropertyList::Type::Real:
            real(depth, value.doubleValue());
            return;
        case PropertyList::Type::Boolean:
            indent(depth);
            append(value.boolValue() ? "<true/>\n" : "<false/>\n");
            return;
        case PropertyList::Type::Date:
            date(depth, value);
            return;
        case PropertyList::Type::Uid:
            // The dictionary { "CF$UID" = n }, n as a signed integer of the UID's bits.
            openContainer(depth, "dict", false);
            indent(depth + 1);
            append("<key>CF$UID</key>\n");
            integer(depth + 1, value.uidValue(), false);
            closeContainer(depth, "dict");
            return;
        }
        unwritable("unknown value type");
    }

    std::vector<std::uint8_t> m_out;
};

} // namespace

PropertyList PropertyListSerialization::read(const void* bytes, std::size_t size, Format* format)
{
    if (size == 0)
        malformed("no bytes");
    if (size > kMaximumInputSize)
        malformed("larger than " + std::to_string(kMaximumInputSize) + " bytes");
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    const bool binary = size >= 8 && std::memcmp(data, "bplist00", 8) == 0;
    PropertyList result = binary ? BinaryReader(data, size).read()
                                 : XMLReader(std::string_view(reinterpret_cast<const char*>(data), size)).read();
    if (format)
        *format = binary ? Format::Binary : Format::XML;
    return result;
}

std::vector<std::uint8_t> PropertyListSerialization::write(const PropertyList& value, Format format)
{
    if (format == Format::Binary)
        return BinaryWriter().write(value);
    return XMLWriter().write(value);
}

PropertyList PropertyListSerialization::readFile(const std::filesystem::path& path, Format* format)
{
    const RegularFile file = openRegularFile(path);
    if (!file && file.error != 0)
        fileError("open", path, file.error);
    if (!file)
        throw PropertyListError(Kind::FileError, file.failure(path));
    const ScopeExit closeFile([&file] { ::close(file.descriptor); });
    return readBytesOfFile(readOpenFile(file, path), path, format);
}

std::vector<std::uint8_t> PropertyListSerialization::readOpenFile(
    const RegularFile& file, const std::filesystem::path& path)
{
    if (file.size > kMaximumInputSize)
        malformed("\"" + path.string() + "\" is larger than " + std::to_string(kMaximumInputSize) + " bytes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fileError("read", path, errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

PropertyList PropertyListSerialization::readBytesOfFile(
    const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path, Format* format)
{
    try {
        return read(bytes, format);
    } catch (const PropertyListError& error) {
        throw PropertyListError(error.kind(), "\"" + path.string() + "\": " + error.reason());
    }
}

void PropertyListSerialization::writeFile(const PropertyList& value, const std::filesystem::path& path, Format format)
{
    auto bytes = write(value, format);
    writeFileAtomically(path, bytes.data(), bytes.size());
}

void PropertyListSerialization::writeFileAtomically(
    const std::filesystem::path& path, const void* bytes, std::size_t size)
{
    try {
        ReplacementFile file(path);
        file.write(bytes, size);
        file.commit();
    } catch (const Exception& failure) {
        if (failure.name() != ReplacementFile::kWriteExceptionName)
            throw;
        // In the form of this class's other file errors ("cannot read \"<path>\": ...").
        std::string reason = failure.reason();
        if (!reason.empty())
            reason.front() = char(std::tolower(static_cast<unsigned char>(reason.front())));
        throw PropertyListError(Kind::FileError, reason);
    }
}

} // namespace foundation
