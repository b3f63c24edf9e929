#pragma once
// One installed effect audio unit as the effect chooser lists it: its component description,
// its name split from the manufacturer prefix of the component name ("Zorbek: Chorus" gives
// "Chorus"), the name shown (without a leading "AU"), the manufacturer's display name and the
// component's info text. The manufacturer comes from the library's table "AUManufacturers"
// (code → name), else from the name's prefix, else it is the localized "Other Manufacturer Name".
// Main thread only.
#include <map>
#include <string>
#include <string_view>

#include "Audio/Components.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class AudioUnitInfo : public foundation::Object {
public:
    // Raises "Invalid parameter not satisfying: m_manufacturerDict" when the library's
    // manufacturer table cannot be read.
    static foundation::Ref<AudioUnitInfo> create(
        const ComponentDescription& description, const std::string& name, const std::string& info);

    const std::string& name() const { return m_name; }
    const std::string& displayName() const { return m_displayName; }
    const std::string& manufacturer() const { return m_manufacturer; }
    const std::string& info() const { return m_info; }
    const ComponentDescription& component() const { return m_componentDesc; }

    // Copies the name and recomputes the display name.
    void setName(const std::string& name);
    void setManufacturer(const std::string& manufacturer) { m_manufacturer = manufacturer; }

    // The unit name after the first ":" (and the blank after it), else the whole name.
    static std::string nameFromAUName(std::string_view fullName);
    // The name without a leading "AU".
    static std::string displayNameFromName(std::string_view name);
    // The manufacturer by the rules above, with the library's table.
    static std::string manufacturerFromAUName(std::string_view fullName, const ComponentDescription& component);
    // The same with a table of one's own.
    static std::string manufacturerFromAUName(std::string_view fullName, const ComponentDescription& component,
        const std::map<std::string, std::string>& manufacturerTable);
    // The four characters of a code as text ('ZRBK' → "ZRBK").
    static std::string codeString(OSType code);

    // Negative, 0 or positive as a's name sorts before, with or after b's without regard to case.
    static int caseInsensitiveNameCompare(const AudioUnitInfo& a, const AudioUnitInfo& b);
    // Letters compared without regard to case (ASCII); texts equal so compare bytewise.
    static int caseInsensitiveCompare(std::string_view a, std::string_view b);
    static bool caseInsensitiveLess(std::string_view a, std::string_view b) { return caseInsensitiveCompare(a, b) < 0; }

    // The library's manufacturer table, read once; raises as create does when it cannot be read.
    static const std::map<std::string, std::string>& manufacturerTable();

private:
    AudioUnitInfo(const ComponentDescription& description, const std::string& info);

    ComponentDescription m_componentDesc;
    std::string m_name;
    std::string m_displayName;
    std::string m_manufacturer;
    std::string m_info;
};
