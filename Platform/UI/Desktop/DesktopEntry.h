#pragma once
// A desktop entry: the file by which a Linux desktop knows an installed application (its name,
// its program and how the program takes the files to open). Only the [Desktop Entry] group is
// read. The Exec line is split into a program and its arguments by the entry's own quoting
// rules and its field codes filled in, so the program is started without a shell.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class DesktopEntry {
public:
    // None when the file cannot be read or has no [Desktop Entry] group.
    static std::optional<DesktopEntry> read(const std::filesystem::path& file);
    static std::optional<DesktopEntry> parse(std::string_view text, std::filesystem::path file = {});

    // A key's value with the escapes \s \n \t \r \\ resolved; none when the key is absent.
    std::optional<std::string> value(std::string_view key) const;
    bool booleanValue(std::string_view key) const;
    const std::filesystem::path& file() const { return m_file; }

    // An application that can be started: Type=Application, an Exec line that splits, not
    // hidden, and its TryExec program (when named) present and executable.
    bool isLaunchable() const;

    // The command lines (program first) that open the items, given as URLs. A program that takes
    // one file or URL at a time (%f, %u) gets one command line per item; one that takes a list
    // (%F, %U) or none gets one. Items that are not local files are left out where a program
    // takes file paths. Empty when the Exec line is malformed.
    std::vector<std::vector<std::string>> commandsForItems(const std::vector<std::string>& itemURLs) const;

    // The arguments of an Exec line by its quoting rules, each character marked with whether it
    // stood inside quotes (field codes count only outside them). None when a quote is not closed.
    struct Argument {
        std::string text;
        std::vector<bool> quoted;
    };
    static std::optional<std::vector<Argument>> splitExec(std::string_view exec);

private:
    std::filesystem::path m_file;
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace ui
