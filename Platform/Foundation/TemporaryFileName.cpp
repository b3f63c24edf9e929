/*
 * Builds and recognises names of the form "." + target name + infix + random letters. make() takes
 * the shortened start from prefix() and adds the letters; matches() and targetOf() work the other
 * way, from a name found in a folder. Both directions rely on the same kRandomLetters, so a change
 * of form has to be made in all of them together.
 */
#include "Foundation/TemporaryFileName.h"

#include <cctype>
#include <random>
#include <unistd.h>

namespace foundation {

std::size_t TemporaryFileName::longestName(const std::filesystem::path& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : 255;
}

std::string TemporaryFileName::prefix(
    const std::filesystem::path& target, const std::filesystem::path& folder, std::string_view infix)
{
    std::string name = target.filename().string();
    // The leading dot counts as 1: with ".saving-" this is 1 + 8 + 6 = 15, so a limit of 255
    // leaves 240 bytes for the target's name.
    const std::size_t fixed = 1 + infix.size() + kRandomLetters;
    const std::size_t longest = longestName(folder);
    const std::size_t room = longest > fixed ? longest - fixed : 0;
    if (name.size() > room) {
        // name[cut] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx)
        // the cut would split a character, so it moves back to that character's first byte.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return "." + name + std::string(infix);
}

std::string TemporaryFileName::make(
    const std::filesystem::path& target, const std::filesystem::path& folder, std::string_view infix)
{
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = prefix(target, folder, infix);
    for (std::size_t i = 0; i < kRandomLetters; ++i)
        name += kLetters[random() % kLetters.size()];
    return name;
}

bool TemporaryFileName::matches(std::string_view entry, std::string_view start)
{
    if (entry.size() != start.size() + kRandomLetters || entry.compare(0, start.size(), start) != 0)
        return false;
    for (std::size_t i = start.size(); i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

std::string TemporaryFileName::targetOf(std::string_view entry, std::string_view infix)
{
    if (entry.size() < 1 + infix.size() + kRandomLetters || entry[0] != '.')
        return {};
    const std::size_t at = entry.size() - kRandomLetters - infix.size();
    const std::string_view start = entry.substr(0, at + infix.size());
    // For ".a.saving-ABCDEF" `at` is 16 - 6 - 8 = 2, which gives "a"; `at` of 1 would mean an
    // empty target name.
    if (entry.compare(at, infix.size(), infix) != 0 || !matches(entry, start) || at == 1)
        return {};
    return std::string(entry.substr(1, at - 1));
}

} // namespace foundation
