#include "Foundation/PropertyListSerialization.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/PropertyListError.h"
#include "Foundation/ReplacementFile.h"

namespace foundation {

namespace {

using Kind = PropertyListError::Kind;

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

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// libplist reads integer text leniently (out-of-range values saturate, trailing garbage is
// ignored), so integers are checked here: an optional sign, decimal or 0x-prefixed hex digits,
// within -2^63 ... 2^64 - 1.
bool isValidIntegerText(std::string_view text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        if (magnitude > (UINT64_MAX - digit) / base)
            return false;
        magnitude = magnitude * base + digit;
    }
    return !negative || magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1;
}

// Checks nesting depth, value count and integer texts of an XML property list before libplist
// (which recurses once per level) sees it.
void checkXML(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t values = 0;
    std::size_t position = 0;
    auto skipPast = [&](std::size_t from, std::string_view terminator, const char* what) {
        auto end = text.find(terminator, from);
        if (end == std::string_view::npos)
            malformed(std::string("unterminated ") + what);
        return end + terminator.size();
    };
    while ((position = text.find('<', position)) != std::string_view::npos) {
        std::string_view rest = text.substr(position);
        if (rest.starts_with("<!--")) {
            position = skipPast(position + 4, "-->", "comment");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            position = skipPast(position + 9, "]]>", "CDATA section");
            continue;
        }
        if (rest.starts_with("<?")) {
            position = skipPast(position + 2, "?>", "processing instruction");
            continue;
        }
        std::size_t tagEnd = text.find('>', position);
        if (tagEnd == std::string_view::npos)
            malformed("unterminated tag");
        if (rest.starts_with("<!")) {
            position = tagEnd + 1;
            continue;
        }
        bool closing = rest.size() > 1 && rest[1] == '/';
        std::size_t nameStart = position + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < tagEnd && (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_'))
            ++nameEnd;
        std::string_view name = text.substr(nameStart, nameEnd - nameStart);
        bool selfClosing = text[tagEnd - 1] == '/';
        position = tagEnd + 1;
        if (closing) {
            if ((name == "array" || name == "dict") && depth > 0)
                --depth;
            continue;
        }
        if (name != "plist" && ++values > PropertyListSerialization::kMaximumValueCount)
            malformed("more than " + std::to_string(PropertyListSerialization::kMaximumValueCount) + " values");
        if ((name == "array" || name == "dict") && !selfClosing && ++depth > PropertyListSerialization::kMaximumDepth)
            malformed(
                "containers nested more than " + std::to_string(PropertyListSerialization::kMaximumDepth) + " deep");
        if (name == "integer" && !selfClosing) {
            auto end = text.find("</integer>", position);
            if (end == std::string_view::npos)
                malformed("unterminated integer");
            if (!isValidIntegerText(text.substr(position, end - position)))
                malformed("\"" + std::string(text.substr(position, std::min<std::size_t>(end - position, 40)))
                    + "\" is not a 64-bit integer");
            position = end;
        }
    }
}

std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Walks the object graph of a binary property list with bounds checks before libplist sees it:
// libplist recurses once per level and copies a container each time it is referenced, so a
// small file could otherwise nest without end or expand exponentially.
void checkBinary(const std::uint8_t* bytes, std::size_t size)
{
    constexpr std::size_t kHeaderSize = 8;
    constexpr std::size_t kTrailerSize = 32;
    if (size < kHeaderSize + kTrailerSize + 1)
        malformed("binary property list is truncated");
    const std::uint8_t* trailer = bytes + size - kTrailerSize;
    const std::size_t offsetSize = trailer[6];
    const std::size_t referenceSize = trailer[7];
    const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
    const std::uint64_t topObject = readBigEndian(trailer + 16, 8);
    const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const std::uint64_t tableLimit = size - kTrailerSize;
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8)
        malformed("binary property list has invalid integer sizes in its trailer");
    if (objectCount == 0 || topObject >= objectCount || tableOffset < kHeaderSize || tableOffset >= tableLimit
        || objectCount > (tableLimit - tableOffset) / offsetSize)
        malformed("binary property list has an invalid trailer or is truncated");

    auto objectOffset = [&](std::uint64_t object) {
        if (object >= objectCount)
            malformed("binary property list refers to a missing object");
        std::uint64_t offset = readBigEndian(bytes + tableOffset + object * offsetSize, offsetSize);
        if (offset < kHeaderSize || offset >= tableOffset)
            malformed("binary property list has an object outside its data");
        return offset;
    };

    struct Frame {
        std::uint64_t next; // byte position of the next reference
        std::uint64_t keysEnd; // a dictionary's key references come first
        std::uint64_t end;
        std::size_t depth;
    };
    std::vector<Frame> stack;
    const std::size_t valueLimit
        = std::min<std::size_t>(PropertyListSerialization::kMaximumValueCount, 4 * size + 1024);
    std::size_t values = 0;
    // libplist copies a shared string or data value for every reference: bound the copies' bytes.
    constexpr std::uint64_t kExpandedBytesLimit = 4 * PropertyListSerialization::kMaximumInputSize;
    std::uint64_t expandedBytes = 0;
    auto addPayload = [&](std::uint64_t payload) {
        expandedBytes += payload;
        if (expandedBytes > kExpandedBytesLimit)
            malformed("binary property list expands to more than " + std::to_string(kExpandedBytesLimit) + " bytes");
    };
    std::vector<bool> checkedStrings(objectCount);

    // The count of an object whose marker is at position - 1; position moves past it.
    auto readCount = [&](std::uint64_t& position) -> std::uint64_t {
        const unsigned info = bytes[position - 1] & 0x0F;
        if (info != 0x0F)
            return info;
        if (position >= tableOffset || (bytes[position] >> 4) != 0x1 || (bytes[position] & 0x0F) > 3)
            malformed("binary property list has an invalid count");
        std::size_t countSize = std::size_t(1) << (bytes[position] & 0x0F);
        if (position + 1 + countSize > tableOffset)
            malformed("binary property list is truncated");
        std::uint64_t count = readBigEndian(bytes + position + 1, countSize);
        position += 1 + countSize;
        return count;
    };

    // Strings must lie within the data and hold no NUL; UTF-16 ones must pair their surrogates.
    // libplist aborts the process on some UTF-16 keys that break these rules.
    auto checkString = [&](std::uint64_t object, std::uint64_t offset) {
        const bool wide = (bytes[offset] >> 4) == 0x6;
        std::uint64_t position = offset + 1;
        const std::uint64_t count = readCount(position);
        const std::uint64_t unitSize = wide ? 2 : 1;
        if (count > (tableOffset - position) / unitSize)
            malformed("binary property list has a string longer than its data");
        addPayload(count * unitSize);
        if (checkedStrings[object])
            return;
        checkedStrings[object] = true;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t unit = readBigEndian(bytes + position + i * unitSize, unitSize);
            if (unit == 0)
                malformed("binary property list has a string holding NUL");
            if (!wide || unit < 0xD800 || unit > 0xDFFF)
                continue;
            std::uint64_t next = i + 1 < count ? readBigEndian(bytes + position + (i + 1) * 2, 2) : 0;
            if (unit > 0xDBFF || next < 0xDC00 || next > 0xDFFF)
                malformed("binary property list has a string with an unpaired surrogate");
            ++i;
        }
    };

    auto visit = [&](std::uint64_t object, std::size_t depth) {
        if (++values > valueLimit)
            malformed("binary property list expands to more than " + std::to_string(valueLimit) + " values");
        std::uint64_t offset = objectOffset(object);
        const std::uint8_t marker = bytes[offset];
        const unsigned type = marker >> 4;
        const unsigned info = marker & 0x0F;
        if (type == 0x1 && info == 4) {
            // A 16-byte integer holds a value beyond INT64_MAX only when its upper half is zero.
            if (offset + 17 > tableOffset || readBigEndian(bytes + offset + 1, 8) != 0)
                malformed("binary property list holds an integer beyond 64 bits");
            return;
        }
        if (type == 0x5 || type == 0x6) {
            checkString(object, offset);
            return;
        }
        if (type == 0x4) {
            std::uint64_t position = offset + 1;
            std::uint64_t count = readCount(position);
            if (count > tableOffset - position)
                malformed("binary property list has data longer than the file");
            addPayload(count);
            return;
        }
        if (type != 0xA && type != 0xC && type != 0xD)
            return;
        if (depth > PropertyListSerialization::kMaximumDepth)
            malformed(
                "containers nested more than " + std::to_string(PropertyListSerialization::kMaximumDepth) + " deep");
        std::uint64_t position = offset + 1;
        std::uint64_t count = readCount(position);
        const std::uint64_t perEntry = type == 0xD ? 2 : 1;
        if (count > (tableOffset - position) / referenceSize / perEntry)
            malformed("binary property list has a container larger than its data");
        std::uint64_t keysEnd = type == 0xD ? position + count * referenceSize : position;
        stack.push_back({ position, keysEnd, position + count * perEntry * referenceSize, depth });
    };

    visit(topObject, 1);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.end) {
            stack.pop_back();
            continue;
        }
        std::uint64_t reference = readBigEndian(bytes + frame.next, referenceSize);
        bool isKey = frame.next < frame.keysEnd;
        frame.next += referenceSize;
        std::size_t depth = frame.depth + 1;
        if (isKey) {
            // libplist aborts the process on a dictionary key that is not a string.
            unsigned keyType = bytes[objectOffset(reference)] >> 4;
            if (keyType != 0x5 && keyType != 0x6)
                malformed("binary property list has a dictionary key that is not a string");
        }
        visit(reference, depth);
    }
}

// libplist hands dates out as seconds truncated toward zero and an unsigned fraction, which
// loses the sign of dates within a second before 2001; its binary form holds the exact seconds.
PropertyList::Date dateFromNode(plist_t node)
{
    Node copy(plist_copy(node));
    char* binary = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(copy.get(), &binary, &length);
    constexpr std::size_t kValueOffset = 9; // "bplist00", then the date marker
    if (!binary || length < kValueOffset + 8 || static_cast<std::uint8_t>(binary[8]) != 0x33) {
        plist_to_bin_free(binary);
        malformed("a date cannot be decoded");
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits = (bits << 8) | static_cast<std::uint8_t>(binary[kValueOffset + i]);
    plist_to_bin_free(binary);
    double seconds;
    std::memcpy(&seconds, &bits, sizeof seconds);
    // Our dates count nanoseconds in 64 bits, about 292 years either side of 1970.
    constexpr double kLimit = 8e9;
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLimit)
        malformed("a date lies outside the years we can represent");
    using namespace std::chrono;
    auto micro = microseconds(std::llround(seconds * 1e6)) + std::chrono::seconds(kReferenceDateOffset);
    return PropertyList::Date(duration_cast<system_clock::duration>(micro));
}

// libplist keeps every integer as 64 unsigned bits with a hidden width: a value above INT64_MAX
// is negative unless the list stored it as a wide (unsigned) integer, which its XML form shows.
bool isWideUnsigned(plist_t node)
{
    Node copy(plist_copy(node));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    if (!xml)
        return false;
    bool negative = std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
    plist_to_xml_free(xml);
    return !negative;
}

bool isValidUTF8(std::string_view text);

// Text read is held to what the writer can store again, so a list that loads can be saved.
std::string readableText(const char* text, std::size_t length)
{
    std::string result(text ? text : "", text ? length : 0);
    if (result.find('\0') != std::string::npos)
        malformed("a string holds a NUL character");
    if (!isValidUTF8(result))
        malformed("a string is not valid UTF-8");
    return result;
}

PropertyList fromNode(plist_t node, std::size_t depth)
{
    if (depth > PropertyListSerialization::kMaximumDepth + 1)
        malformed("containers nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        if (plist_dict_get_size(node) == 1) {
            plist_t reference = plist_dict_get_item(node, "CF$UID");
            if (reference && plist_get_node_type(reference) == PLIST_UINT) {
                std::uint64_t uid = 0;
                plist_get_uint_val(reference, &uid);
                return PropertyList::uid(uid);
            }
        }
        PropertyList result = PropertyList::dictionary();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
            if (!value)
                break;
            result.set(readableText(key, key ? std::strlen(key) : 0), fromNode(value, depth + 1));
        }
        return result;
    }
    case PLIST_ARRAY: {
        std::vector<PropertyList> elements;
        std::uint32_t count = plist_array_get_size(node);
        elements.reserve(count);
        // libplist finds an element by index by walking the list, so large arrays are walked once.
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        for (std::uint32_t i = 0; i < count; ++i) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item)
                break;
            elements.push_back(fromNode(item, depth + 1));
        }
        return PropertyList::array(std::move(elements));
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return PropertyList(readableText(text, length));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return PropertyList::data(bytes, bytes ? length : 0);
    }
    case PLIST_UINT: {
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        if (bits > static_cast<std::uint64_t>(INT64_MAX) && isWideUnsigned(node))
            return PropertyList(bits);
        return PropertyList(static_cast<std::int64_t>(bits));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PropertyList(value);
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PropertyList(value != 0);
    }
    case PLIST_DATE: {
        return PropertyList(dateFromNode(node));
    }
    case PLIST_UID: {
        std::uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return PropertyList::uid(uid);
    }
    default:
        malformed("unknown value type");
    }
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

void checkWritableText(const std::string& text, PropertyListSerialization::Format format)
{
    if (text.find('\0') != std::string::npos)
        unwritable("a string holds a NUL character");
    if (!isValidUTF8(text))
        unwritable("a string is not valid UTF-8");
    if (format == PropertyListSerialization::Format::XML) {
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
                unwritable("a string holds a control character that XML cannot carry");
        }
    }
}

// A date as the format holds it: seconds since 2001 and microseconds.
struct DateParts {
    std::int32_t seconds;
    std::int32_t microseconds;
};

DateParts dateParts(const PropertyList& value, PropertyListSerialization::Format format)
{
    using namespace std::chrono;
    auto sinceUnixEpoch = floor<microseconds>(value.dateValue().time_since_epoch());
    auto sinceReference = sinceUnixEpoch - seconds(kReferenceDateOffset);
    auto wholeSeconds = floor<seconds>(sinceReference);
    // The XML form holds whole seconds, and libplist would truncate a negative fraction upward.
    auto micro = format == PropertyListSerialization::Format::XML ? 0 : (sinceReference - wholeSeconds).count();
    if (wholeSeconds.count() < INT32_MIN || wholeSeconds.count() > INT32_MAX)
        unwritable("a date lies beyond the 68 years either side of 2001 that the format holds");
    return { static_cast<std::int32_t>(wholeSeconds.count()), static_cast<std::int32_t>(micro) };
}

// libplist has no public way to make a wide (unsigned) integer; its XML reader makes one.
Node wideUnsignedNode(std::uint64_t value)
{
    char xml[96];
    int length = std::snprintf(xml, sizeof xml, "<plist version=\"1.0\"><integer>%" PRIu64 "</integer></plist>", value);
    plist_t node = nullptr;
    plist_from_xml(xml, static_cast<std::uint32_t>(length), &node);
    if (!node)
        unwritable("cannot encode the integer " + std::to_string(value));
    return Node(node);
}

Node toNode(const PropertyList& value, PropertyListSerialization::Format format, std::size_t depth)
{
    if (depth > PropertyListSerialization::kMaximumDepth)
        unwritable("containers nested more than " + std::to_string(PropertyListSerialization::kMaximumDepth) + " deep");
    switch (value.type()) {
    case PropertyList::Type::Dictionary: {
        Node node(plist_new_dict());
        for (const auto& [key, element] : value.entries()) {
            checkWritableText(key, format);
            plist_dict_set_item(node.get(), key.c_str(), toNode(element, format, depth + 1).release());
        }
        return node;
    }
    case PropertyList::Type::Array: {
        Node node(plist_new_array());
        for (const auto& element : value.elements())
            plist_array_append_item(node.get(), toNode(element, format, depth + 1).release());
        return node;
    }
    case PropertyList::Type::String:
        checkWritableText(value.stringValue(), format);
        return Node(plist_new_string(value.stringValue().c_str()));
    case PropertyList::Type::Data: {
        const auto& data = value.dataValue();
        return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case PropertyList::Type::Integer:
        if (auto signedValue = value.numberAs<std::int64_t>())
            return Node(plist_new_uint(static_cast<std::uint64_t>(*signedValue)));
        return wideUnsignedNode(value.uint64Value());
    case PropertyList::Type::Real:
        return Node(plist_new_real(value.doubleValue()));
    case PropertyList::Type::Boolean:
        return Node(plist_new_bool(value.boolValue() ? 1 : 0));
    case PropertyList::Type::Uid:
        return Node(plist_new_uid(value.uidValue()));
    case PropertyList::Type::Date: {
        const DateParts parts = dateParts(value, format);
        return Node(plist_new_date(parts.seconds, parts.microseconds));
    }
    }
    unwritable("unknown value type");
}

// The binary form, byte for byte as libplist writes it (the files already written stay as they are), in
// time that grows with the list's size alone: libplist looks objects up in a table of a fixed 4096 slots,
// which makes its writing of large archives quadratic. Objects are numbered in the order a depth-first
// walk meets them, a dictionary's keys before each value; equal keys, strings, numbers, booleans, dates
// and UIDs are written once, data and containers every time.
class BinaryWriter {
public:
    std::vector<std::uint8_t> write(const PropertyList& root)
    {
        visit(root, 0);
        const std::uint64_t count = m_objects.size();
        m_referenceSize = neededBytes(count);
        m_out.reserve(m_textBytes + 16 * count + 64);
        m_out.insert(m_out.end(), { 'b', 'p', 'l', 'i', 's', 't', '0', '0' });
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (const Object& object : m_objects) {
            offsets.push_back(m_out.size());
            writeObject(object);
        }
        const std::uint64_t tableOffset = m_out.size();
        const int offsetSize = neededBytes(tableOffset);
        for (std::uint64_t offset : offsets)
            appendBigEndian(offset, offsetSize);
        m_out.insert(m_out.end(), 6, 0);
        m_out.push_back(std::uint8_t(offsetSize));
        m_out.push_back(std::uint8_t(m_referenceSize));
        appendBigEndian(count, 8);
        appendBigEndian(0, 8); // the root is the first object
        appendBigEndian(tableOffset, 8);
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
        Kind kind;
        const void* value; // the text of a key or string, the PropertyList of data and containers
        std::uint64_t bits; // numbers, booleans, dates and UIDs
        std::uint64_t firstChild; // containers: where their references start in m_children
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

    std::uint64_t add(Kind kind, const void* value, std::uint64_t bits)
    {
        m_objects.push_back({ kind, value, bits, 0 });
        return m_objects.size() - 1;
    }

    std::uint64_t text(Kind kind, const std::string& value, PropertyListSerialization::Format format)
    {
        auto& known = kind == Kind::Key ? m_keys : m_strings;
        if (auto found = known.find(value); found != known.end())
            return found->second;
        checkWritableText(value, format);
        m_textBytes += 2 * value.size();
        const std::uint64_t index = add(kind, &value, 0);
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

    std::uint64_t visit(const PropertyList& value, std::size_t depth)
    {
        constexpr auto format = PropertyListSerialization::Format::Binary;
        if (depth > PropertyListSerialization::kMaximumDepth)
            unwritable(
                "containers nested more than " + std::to_string(PropertyListSerialization::kMaximumDepth) + " deep");
        switch (value.type()) {
        case PropertyList::Type::Dictionary: {
            const auto& entries = value.entries();
            const std::uint64_t index = add(Kind::Dictionary, &value, 0);
            const std::uint64_t first = m_children.size();
            m_objects[index].firstChild = first;
            m_children.resize(first + 2 * entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                m_children[first + i] = text(Kind::Key, entries[i].first, format);
                m_children[first + entries.size() + i] = visit(entries[i].second, depth + 1);
            }
            return index;
        }
        case PropertyList::Type::Array: {
            const auto& elements = value.elements();
            const std::uint64_t index = add(Kind::Array, &value, 0);
            const std::uint64_t first = m_children.size();
            m_objects[index].firstChild = first;
            m_children.resize(first + elements.size());
            for (std::size_t i = 0; i < elements.size(); ++i)
                m_children[first + i] = visit(elements[i], depth + 1);
            return index;
        }
        case PropertyList::Type::String:
            return text(Kind::String, value.stringValue(), format);
        case PropertyList::Type::Data:
            m_textBytes += value.dataValue().size();
            return add(Kind::Data, &value, 0);
        case PropertyList::Type::Integer:
            if (auto signedValue = value.numberAs<std::int64_t>())
                return scalar(Kind::Integer, std::uint64_t(*signedValue));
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
            const std::uint64_t value = std::uint32_t(object.bits);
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
    std::vector<std::uint64_t> m_children;
    std::unordered_map<std::string_view, std::uint64_t> m_keys;
    std::unordered_map<std::string_view, std::uint64_t> m_strings;
    std::array<std::unordered_map<std::uint64_t, std::uint64_t>, kScalarKinds> m_scalars;
    std::size_t m_textBytes = 0;
    int m_referenceSize = 1;
    std::vector<std::uint8_t> m_out;
};

} // namespace

PropertyList PropertyListSerialization::read(const void* bytes, std::size_t size, Format* format)
{
    if (size == 0)
        malformed("no bytes");
    if (size > kMaximumInputSize)
        malformed("larger than " + std::to_string(kMaximumInputSize) + " bytes");
    const char* text = static_cast<const char*>(bytes);
    plist_t root = nullptr;
    bool binary = plist_is_binary(text, static_cast<std::uint32_t>(size)) != 0;
    if (binary) {
        checkBinary(static_cast<const std::uint8_t*>(bytes), size);
        plist_from_bin(text, static_cast<std::uint32_t>(size), &root);
    } else {
        checkXML(std::string_view(text, size));
        plist_from_xml(text, static_cast<std::uint32_t>(size), &root);
    }
    if (!root)
        malformed(binary ? "the binary form does not parse" : "the XML form does not parse");
    Node owner(root);
    PropertyList result = fromNode(root, 0);
    if (format)
        *format = binary ? Format::Binary : Format::XML;
    return result;
}

std::vector<std::uint8_t> PropertyListSerialization::write(const PropertyList& value, Format format)
{
    if (format == Format::Binary)
        return BinaryWriter().write(value);
    Node root = toNode(value, format, 0);
    char* output = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &output, &length);
    if (!output)
        unwritable("the library produced no output");
    std::vector<std::uint8_t> result(output, output + length);
    plist_to_xml_free(output);
    return result;
}

PropertyList PropertyListSerialization::readFile(const std::filesystem::path& path, Format* format)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fileError("open", path, errno);
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        int error = errno;
        ::close(fd);
        fileError("examine", path, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw PropertyListError(Kind::FileError, "\"" + path.string() + "\" is not a regular file");
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaximumInputSize) {
        ::close(fd);
        malformed("\"" + path.string() + "\" is larger than " + std::to_string(kMaximumInputSize) + " bytes");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            fileError("read", path, error);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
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
