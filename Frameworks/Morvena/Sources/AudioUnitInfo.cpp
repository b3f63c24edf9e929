/*
 * Builds the record of one audio unit from its component description and its full component name,
 * and supplies the case-insensitive order used for lists of such records. create fetches the
 * shared manufacturer table first, then splits the full name twice: nameFromAUName takes the part
 * after the colon, and manufacturerFromAUName takes the part before it when the table has no entry
 * for the code. The table is read from the library's bundle on first use and kept in a
 * function-local static, so later records share one copy.
 */
#include "Morvena/AudioUnitInfo.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "Foundation/ParameterAssertion.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/MorvenaBundle.h"

namespace {

// The table as read from the library's resources; nothing when it cannot be read.
std::optional<std::map<std::string, std::string>> readManufacturerTable()
{
    foundation::Ref<foundation::Bundle> library = MorvenaBundle::bundle();
    if (!library)
        return std::nullopt;
    const auto path = library->pathForResource("AUManufacturers", "plist");
    if (!path)
        return std::nullopt;
    // Reading or decoding the file may throw. The catch turns that into the same empty result as a
    // missing bundle or file, so manufacturerTable has a single failure to test for.
    try {
        const foundation::PropertyList table = foundation::PropertyListSerialization::readFile(*path);
        if (!table.is(foundation::PropertyList::Type::Dictionary))
            return std::nullopt;
        std::map<std::string, std::string> names;
        // Entries whose value is not a string are skipped, so one odd entry does not cost the rest
        // of the table.
        for (const auto& [code, name] : table.entries())
            if (name.is(foundation::PropertyList::Type::String))
                names.emplace(code, name.stringValue());
        return names;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

AudioUnitInfo::AudioUnitInfo(const ComponentDescription& description, const std::string& info)
    : m_componentDesc(description)
    , m_info(info)
{
}

// The table is fetched before the object is made, so a table that cannot be read raises here and
// no half-filled record comes into being.
foundation::Ref<AudioUnitInfo> AudioUnitInfo::create(
    const ComponentDescription& description, const std::string& name, const std::string& info)
{
    MAIN_THREAD;
    const std::map<std::string, std::string>& table = manufacturerTable();
    foundation::Ref<AudioUnitInfo> made(new AudioUnitInfo(description, info));
    made->setName(nameFromAUName(name));
    made->setManufacturer(manufacturerFromAUName(name, description, table));
    return made;
}

const std::map<std::string, std::string>& AudioUnitInfo::manufacturerTable()
{
    MAIN_THREAD;
    static std::mutex mutex;
    static std::optional<std::map<std::string, std::string>> table;
    std::lock_guard lock(mutex);
    // A failed read leaves the optional empty, so the next call tries the file again; a successful
    // read is kept for good, and the returned reference stays valid.
    if (!table)
        table = readManufacturerTable();
    FOUNDATION_REQUIRE_DESCRIBED(table, "m_manufacturerDict");
    return *table;
}

void AudioUnitInfo::setName(const std::string& name)
{
    MAIN_THREAD;
    m_name = name;
    m_displayName = displayNameFromName(name);
}

std::string AudioUnitInfo::nameFromAUName(std::string_view fullName)
{
    MAIN_THREAD;
    const std::size_t colon = fullName.find(':');
    if (colon == std::string_view::npos)
        return std::string(fullName);
    // For "Zorbek: Chorus" the colon is at 6 and skip is 2, so the name starts at 8. For "Zorbek:"
    // skip is 1 and the start equals the length, which substr accepts and answers with an empty
    // name.
    const std::size_t skip = fullName.compare(colon, 2, ": ") == 0 ? 2 : 1;
    return std::string(fullName.substr(colon + skip));
}

std::string AudioUnitInfo::displayNameFromName(std::string_view name)
{
    MAIN_THREAD;
    return std::string(name.substr(0, 2) == "AU" ? name.substr(2) : name);
}

std::string AudioUnitInfo::codeString(OSType code)
{
    MAIN_THREAD;
    std::string text(4, ' ');
    // The highest byte comes first: the shifts are 24, 16, 8 and 0, so the text reads the same on
    // any byte order and matches the keys of the table.
    for (int i = 0; i < 4; ++i)
        text[std::size_t(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

std::string AudioUnitInfo::manufacturerFromAUName(std::string_view fullName, const ComponentDescription& component)
{
    MAIN_THREAD;
    return manufacturerFromAUName(fullName, component, manufacturerTable());
}

std::string AudioUnitInfo::manufacturerFromAUName(std::string_view fullName, const ComponentDescription& component,
    const std::map<std::string, std::string>& manufacturerTable)
{
    MAIN_THREAD;
    // The code's entry wins over the prefix, so units with one manufacturer code are grouped under
    // one name even when their prefixes are spelled differently.
    if (auto known = manufacturerTable.find(codeString(component.componentManufacturer));
        known != manufacturerTable.end())
        return known->second;
    const std::size_t colon = fullName.find(':');
    if (colon != std::string_view::npos)
        return std::string(fullName.substr(0, colon));
    return MorvenaBundle::localizedString("Other Manufacturer Name");
}

int AudioUnitInfo::caseInsensitiveCompare(std::string_view a, std::string_view b)
{
    MAIN_THREAD;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // The cast matters: std::tolower is undefined for a negative char, which bytes above 127
        // can be.
        const int left = std::tolower(static_cast<unsigned char>(a[i]));
        const int right = std::tolower(static_cast<unsigned char>(b[i]));
        if (left != right)
            return left < right ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Reached only for texts that differ in case at most. "Echo" sorts before "echo" because 'E'
    // has the smaller byte, and 0 is left for identical texts, so sorting gives one definite
    // order.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int AudioUnitInfo::caseInsensitiveNameCompare(const AudioUnitInfo& a, const AudioUnitInfo& b)
{
    MAIN_THREAD;
    return caseInsensitiveCompare(a.name(), b.name());
}
