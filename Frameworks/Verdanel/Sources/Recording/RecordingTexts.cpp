/*
 * Gives the recording windows their texts. A key goes first to the bundle's localized strings and,
 * when those hand it back unchanged, to a built-in English table; a key found in neither serves as
 * its own text. Filling builds on that lookup and puts one value into one placeholder.
 */
#include "Verdanel/Recording/RecordingTexts.h"

#include <map>

#include "Plinthe/Support/LocalizedString.h"
#include "Verdanel/VerdanelBundle.h"

namespace recordingtexts {

std::string text(const std::string& key)
{
    static const std::map<std::string, std::string> kEnglish = {
        { "TakeFmt", "Take %d" },
        { "Selection", "Selection" },
        { "Recording Alert", "Recording Alert" },
        { "OK", "OK" },
        { "Writing AIFF session failed!", "Writing AIFF session failed!" },
        { "Writing AIFF section failed!", "Writing AIFF section failed!" },
        { "Failure occurred when preparing the device %@", "Failure occurred when preparing the device %@" },
        { "Device %@ was removed.", "Device %@ was removed." },
        { "Unknown Internal Situation: %@", "Unknown Internal Situation: %@" },
        { "Destination directory is not writable!\n(%@)", "Destination directory is not writable!\n(%@)" },
        { "Audio device config changed", "The audio device's set-up changed: the recording was stopped." },
        { "Unknown device", "(unknown device)" },
        { "RecordingFmt", "%@ Recording" },
        { "FileExistsFmt", "A file already exists at %@" },
        { "Cannot Record. File exists at %@", "Cannot record: a file already exists at %@" },
    };
    std::string localized = LocalizedString::forKey(key, VerdanelBundle::kIdentifier);
    // Getting the key back is read as no translation found, even where a translation happens to
    // equal its key.
    if (localized == key)
        if (auto english = kEnglish.find(key); english != kEnglish.end())
            return english->second;
    return localized;
}

std::string filled(const std::string& key, const std::string& value)
{
    std::string format = text(key);
    // The order of this list decides, not the place in the text: "Take %d" with "3" holds neither
    // "%@" nor "%ld", so "%d" is replaced and gives "Take 3".
    for (const char* placeholder : { "%@", "%ld", "%d", "%i" })
        if (const auto at = format.find(placeholder); at != std::string::npos)
            return format.replace(at, std::char_traits<char>::length(placeholder), value);
    return format;
}

} // namespace recordingtexts
