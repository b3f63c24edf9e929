#pragma once
// The one rule for naming a file written beside its target before it takes the target's place:
// "." + the target's name + ".saving-" + six random letters. However long the target's name is,
// the temporary name fits a name of the folder it is made in: the target's name is cut short
// (never inside a UTF-8 character) where the whole would be too long.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace foundation {

struct TemporaryFileName {
    static constexpr std::size_t kRandomLetters = 6;

    // "." + name + ".saving-", cut to leave room for the random letters in a name of `folder`.
    static std::string prefix(const std::filesystem::path& target, const std::filesystem::path& folder);
    // A fresh name: the prefix and its random letters.
    static std::string make(const std::filesystem::path& target, const std::filesystem::path& folder);
    // Whether `entry` is a name that make() gives for a target whose prefix() is `prefix`.
    static bool matches(std::string_view entry, std::string_view prefix);
    // The longest name the folder takes; the usual limit where it cannot say.
    static std::size_t longestName(const std::filesystem::path& folder);
};

} // namespace foundation
