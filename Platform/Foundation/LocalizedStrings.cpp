/*
 * Turns string tables into key-to-text maps and answers lookups from them. A file's bytes are
 * checked for size, sniffed for their format, then read either as a property list or by the
 * character parser, and both routes fill the same map. Errors from either reader are thrown again
 * with the file's path in front. The bundle-level lookup sits on top: it loads a table on first
 * use, keeps it in a process-wide map guarded by one mutex, and turns load failures into an empty
 * table instead of passing them on.
 */
#include "Foundation/LocalizedStrings.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Foundation/Bundle.h"
#include "Foundation/Exception.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"

namespace foundation {

namespace {

constexpr const char* kExceptionName = "LocalizedStringsException";

// Reads "key" = "value"; entries, one character at a time.
class TableParser {
public:
    explicit TableParser(std::string_view text)
        : m_text(text)
    {
        // A UTF-8 byte order mark is skipped here because the parser would otherwise refuse it as
        // something other than a quoted key.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_position = 3;
    }

    std::map<std::string, std::string, std::less<>> parse()
    {
        std::map<std::string, std::string, std::less<>> strings;
        while (skipSpaceAndComments()) {
            std::string key = quoted();
            // An entry may leave out its value, in which case the key is its own text: "Quit";
            // maps Quit to Quit.
            std::string value = key;
            skipSpaceAndComments();
            if (peek() == '=') {
                ++m_position;
                skipSpaceAndComments();
                value = quoted();
                skipSpaceAndComments();
            }
            if (peek() != ';')
                fail("expected \";\"");
            ++m_position;
            // When a key occurs twice, the later entry replaces the earlier one.
            strings.insert_or_assign(std::move(key), std::move(value));
        }
        return strings;
    }

private:
    // Gives NUL at the end of the text, which matches none of the characters the callers look for,
    // so truncated input ends in their failure branches.
    char peek() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }

    [[noreturn]] void fail(const std::string& what) const
    {
        std::size_t line = 1;
        // The position can lie past the end when the text stops inside an escape, hence the second
        // bound.
        for (std::size_t i = 0; i < m_position && i < m_text.size(); ++i)
            line += m_text[i] == '\n';
        throw Exception(kExceptionName, "line " + std::to_string(line) + ": " + what);
    }

    // Answers whether anything but space and comments remains.
    bool skipSpaceAndComments()
    {
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_position;
            } else if (m_text.substr(m_position).starts_with("//")) {
                auto end = m_text.find('\n', m_position);
                m_position = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(m_position).starts_with("/*")) {
                auto end = m_text.find("*/", m_position + 2);
                if (end == std::string_view::npos)
                    fail("unterminated comment");
                m_position = end + 2;
            } else {
                return true;
            }
        }
        return false;
    }

    // Expects the position on the opening quote and leaves it just after the closing one. Raw line
    // breaks inside the quotes are kept as part of the string.
    std::string quoted()
    {
        if (peek() != '"')
            fail("expected a quoted string");
        ++m_position;
        std::string result;
        while (m_position < m_text.size()) {
            char c = m_text[m_position++];
            if (c == '"')
                return result;
            if (c != '\\') {
                result += c;
                continue;
            }
            char escaped = peek();
            ++m_position;
            switch (escaped) {
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            case 'r':
                result += '\r';
                break;
            case '"':
            case '\\':
            case '\'':
                result += escaped;
                break;
            case 'u':
            case 'U':
                appendCodePoint(result, hexDigits());
                break;
            default:
                fail("unknown escape");
            }
        }
        fail("unterminated string");
    }

    // Reads exactly four digits, most significant first: 00e9 gives 0, 0, 14, then 14 * 16 + 9 =
    // 233.
    std::uint32_t hexDigits()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = peek();
            ++m_position;
            std::uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                fail("expected four hex digits after \\u");
            value = value * 16 + digit;
        }
        return value;
    }

    void appendCodePoint(std::string& out, std::uint32_t codePoint)
    {
        // Surrogate halves are refused, even in pairs, so a character above U+FFFF has to stand in
        // the table as plain UTF-8.
        if (codePoint == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            fail("\\u names no character");
        // Encodes as UTF-8 in one to three bytes, enough for four hex digits. For example, 0xE9
        // becomes C3 A9, and 0x20AC becomes E2 82 AC.
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            out += static_cast<char>(0xC0 | (codePoint >> 6));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (codePoint >> 12));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }

    // Only a view: the caller's text must outlive the parser.
    std::string_view m_text;
    std::size_t m_position = 0;
};

bool looksLikePropertyList(std::string_view text)
{
    if (text.starts_with("bplist00"))
        return true;
    auto start = text.find_first_not_of(" \t\r\n");
    // A text table can only begin with a quote or a comment, so a leading "<" marks XML.
    return start != std::string_view::npos && text.substr(start).starts_with("<");
}

} // namespace

LocalizedStrings LocalizedStrings::fromText(std::string_view text)
{
    LocalizedStrings table;
    table.m_strings = TableParser(text).parse();
    return table;
}

LocalizedStrings LocalizedStrings::fromPropertyList(const PropertyList& dictionary)
{
    if (!dictionary.is(PropertyList::Type::Dictionary))
        throw Exception(kExceptionName, "a string table must be a dictionary");
    LocalizedStrings table;
    for (const auto& [key, value] : dictionary.entries()) {
        if (!value.is(PropertyList::Type::String))
            throw Exception(kExceptionName, "the value for \"" + key + "\" is not a string");
        table.m_strings.emplace(key, value.stringValue());
    }
    return table;
}

LocalizedStrings LocalizedStrings::fromFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    // The error_code overload reports failure without throwing, so a missing file ends in the same
    // exception as an unreadable one.
    auto size = std::filesystem::file_size(path, error);
    if (!file || error)
        throw Exception(kExceptionName, "cannot read the string table \"" + path.string() + "\"");
    if (size > kMaximumFileSize)
        throw Exception(kExceptionName, "the string table \"" + path.string() + "\" is too large");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    try {
        if (looksLikePropertyList(text))
            return fromPropertyList(PropertyListSerialization::read(text.data(), text.size()));
        return fromText(text);
    } catch (const Exception& failure) {
        // The inner reason is kept, so a parser's line number follows the path.
        throw Exception(kExceptionName, "\"" + path.string() + "\": " + failure.reason());
    }
}

// The pointer refers into the map and is good only while this table lives and keeps the entry.
const std::string* LocalizedStrings::find(std::string_view key) const
{
    auto found = m_strings.find(key);
    return found == m_strings.end() ? nullptr : &found->second;
}

std::string LocalizedStrings::lookup(std::string_view key, std::string_view defaultValue) const
{
    if (const auto* text = find(key))
        return *text;
    // Reached only when the key is absent; an entry whose text is empty is returned as empty.
    return std::string(defaultValue.empty() ? key : defaultValue);
}

std::string LocalizedStrings::localizedString(
    const Bundle& bundle, std::string_view key, std::string_view defaultValue, std::string_view table)
{
    static std::mutex mutex;
    // Allocated once and never destroyed, so lookups made while the process exits still find it.
    static auto* tables = new std::map<std::filesystem::path, LocalizedStrings>;
    std::string name(table.empty() ? kDefaultTable : table);
    // The full path is the map's key, which keeps tables of the same name in different bundles
    // apart.
    std::filesystem::path path = bundle.resourcesPath() / (name + ".strings");

    // Held through loading as well, so two threads asking for a new table do not both read it;
    // others wait meanwhile.
    std::lock_guard lock(mutex);
    auto found = tables->find(path);
    if (found == tables->end()) {
        LocalizedStrings loaded;
        if (auto file = bundle.pathForResource(name, "strings")) {
            try {
                loaded = fromFile(*file);
            } catch (const Exception& failure) {
                std::fprintf(
                    stderr, "LocalizedStrings: %s; its keys stand for their texts\n", failure.reason().c_str());
            }
        }
        // Stored even when the file is absent or failed to load, so later lookups neither search
        // nor report again.
        found = tables->emplace(path, std::move(loaded)).first;
    }
    return found->second.lookup(key, defaultValue);
}

} // namespace foundation
