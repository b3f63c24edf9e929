/*
 * Looks up the library's texts and turns file paths into locations for display.
 */
#include "Verdanel/Files/BrowserText.h"

#include <filesystem>
#include <map>

#include "Plinthe/Support/LocalizedString.h"

namespace {

const std::map<std::string, std::string>& englishFormats()
{
    static const std::map<std::string, std::string> s_formats {
        { "%f_seconds", "%.2f seconds" },
        { "MovieFrameRate", "%@ fps" },
    };
    return s_formats;
}

} // namespace

std::string BrowserText::localized(const std::string& key)
{
    std::string text = LocalizedString::forKey(key, "Verdanel");
    // Getting the key itself back is taken to mean there is no translation.
    if (text == key)
        if (auto english = englishFormats().find(key); english != englishFormats().end())
            return english->second;
    return text;
}

std::string BrowserText::displayLocation(const std::string& path)
{
    std::string joined;
    // "/srv/loops/" gives "srv", "loops" and an empty last component, which is skipped, so
    // "srv:loops" results. "/" gives no names and is returned unchanged.
    for (const auto& component : std::filesystem::path(path).relative_path()) {
        if (component.empty())
            continue;
        if (!joined.empty())
            joined += ':';
        joined += component.string();
    }
    return joined.empty() ? path : joined;
}
