#pragma once
// User defaults: values by key in two layers, the user's own values, kept in the property-list
// file $XDG_CONFIG_HOME/tessaryn/<domain>.plist ($HOME/.config when the variable is unset or not
// absolute), over registered defaults that live only in memory. A getter answers the user's
// value when it has one of a usable type, else the registered one, else zero or empty.
//
// Numbers convert as the usual defaults system does: a real read as an integer is truncated
// (saturating at the type's range), booleans read as 0 or 1, and a string that holds a whole
// number, a real, or YES/NO/true/false reads as that value.
//
// A defaults file that cannot be read as a dictionary is moved aside (renamed with the suffix
// ".corrupt-<date and time>") with a warning on stderr; the registered defaults then apply and
// nothing else is lost. A file that cannot be read for another reason (permissions) is left
// alone, and this object will not write over it.
//
// All members are safe to call from several threads; none may be called from the render thread.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"

namespace foundation {

class UserDefaults : public Object {
public:
    // The application's defaults: the domain is the main bundle's identifier, else the program's
    // file name. Unsaved changes are written when the process exits.
    static UserDefaults& standardUserDefaults();
    // The folder of every defaults file.
    static std::filesystem::path defaultsFolder();

    // domain names the file; it must be a plain file name (no "/", not "." or "..").
    explicit UserDefaults(std::string domain);
    // Writes unsaved changes.
    ~UserDefaults() override;

    const std::string& domain() const { return m_domain; }
    const std::filesystem::path& path() const { return m_path; }

    // Adds to (and replaces within) the registered defaults; dictionary must be a dictionary.
    void registerDefaults(const PropertyList& dictionary);

    std::optional<PropertyList> objectForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    int intForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::string stringForKey(std::string_view key) const;
    PropertyList::Data dataForKey(std::string_view key) const;
    std::vector<PropertyList> arrayForKey(std::string_view key) const;
    // An empty dictionary when neither layer holds a dictionary.
    PropertyList dictionaryForKey(std::string_view key) const;

    void setObject(std::string_view key, PropertyList value);
    void setBool(std::string_view key, bool value) { setObject(key, PropertyList(value)); }
    void setInt(std::string_view key, int value) { setObject(key, PropertyList(value)); }
    void setInteger(std::string_view key, std::int64_t value) { setObject(key, PropertyList(value)); }
    void setFloat(std::string_view key, float value) { setObject(key, PropertyList(value)); }
    void setDouble(std::string_view key, double value) { setObject(key, PropertyList(value)); }
    void setString(std::string_view key, std::string value) { setObject(key, PropertyList(std::move(value))); }
    void removeObjectForKey(std::string_view key);

    // Writes the user's values atomically when they changed; false (with a message on stderr)
    // when the file cannot be written. A value the file cannot hold (text that is not UTF-8) is
    // left out with a message on stderr and kept for the session; every other value is written.
    bool synchronize();

private:
    void load();
    // The file's bytes: the user's values that it can hold, all of them but for those it cannot.
    std::vector<std::uint8_t> writableBytes() const;
    template <class T> T read(std::string_view key, std::optional<T> (*convert)(const PropertyList&), T fallback) const;

    std::string m_domain;
    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    PropertyList m_values;
    PropertyList m_registered;
    bool m_dirty = false;
    bool m_writable = true;
};

} // namespace foundation
