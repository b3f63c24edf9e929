#pragma once
// A string table: keys to display texts (English here). A table is the file <table>.strings in a
// bundle's Resources folder, either a property-list dictionary of strings or lines of the form
//   "key" = "value";   with /* block */ and // line comments and the escapes \" \\ \n \t \r \uXXXX.
// Looking up a key that a table lacks answers the given default, else the key itself, so a
// missing text shows its key rather than nothing.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class Bundle;
class PropertyList;

class LocalizedStrings {
public:
    static constexpr std::size_t kMaximumFileSize = 16 * 1024 * 1024;
    static constexpr const char* kDefaultTable = "Localizable";

    LocalizedStrings() = default;

    // Raise foundation::Exception for an unreadable or malformed table, naming the file and line.
    static LocalizedStrings fromFile(const std::filesystem::path& path);
    static LocalizedStrings fromText(std::string_view text);
    static LocalizedStrings fromPropertyList(const PropertyList& dictionary);

    const std::string* find(std::string_view key) const;
    std::string lookup(std::string_view key, std::string_view defaultValue = {}) const;
    std::size_t count() const { return m_strings.size(); }

    // The text for key in the table (kDefaultTable when empty) of bundle's resources. Tables are
    // read once and kept; a malformed table is reported once on stderr and acts as empty.
    static std::string localizedString(
        const Bundle& bundle, std::string_view key, std::string_view defaultValue = {}, std::string_view table = {});

private:
    std::map<std::string, std::string, std::less<>> m_strings;
};

} // namespace foundation
