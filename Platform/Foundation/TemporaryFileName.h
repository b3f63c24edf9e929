#pragma once
// The one rule for naming a file written beside its target before it takes the target's place:
// "." + the target's name + ".saving-" + six random letters (".recording-" for a recording, which
// a program that ends without warning leaves to be recovered rather than swept away). However
// long the target's name is, the temporary name fits a name of the folder it is made in: the
// target's name is cut short (never inside a UTF-8 character) where the whole would be too long.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace foundation {

struct TemporaryFileName {
    static constexpr std::size_t kRandomLetters = 6;
    static constexpr std::string_view kSaving = ".saving-";
    static constexpr std::string_view kRecording = ".recording-";

    // "." + name + infix, cut to leave room for the random letters in a name of `folder`.
    static std::string prefix(
        const std::filesystem::path& target, const std::filesystem::path& folder, std::string_view infix = kSaving);
    // A fresh name: the prefix and its random letters.
    static std::string make(
        const std::filesystem::path& target, const std::filesystem::path& folder, std::string_view infix = kSaving);
    // Whether `entry` is a name that make() gives for a target whose prefix() is `prefix`.
    static bool matches(std::string_view entry, std::string_view prefix);
    // The target's name (as far as the prefix kept it) of a name make() gave with the infix, for
    // any target; empty for any other name.
    static std::string targetOf(std::string_view entry, std::string_view infix);
    // The longest name the folder takes; the usual limit where it cannot say.
    static std::size_t longestName(const std::filesystem::path& folder);
};

} // namespace foundation
