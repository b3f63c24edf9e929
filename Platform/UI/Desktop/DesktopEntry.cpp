/*
 * Reads desktop entry files and builds the command lines that start their programs. parse keeps
 * the main group's keys as raw text, and value undoes the escapes each time a key is asked for.
 * Exec is then decoded in a second layer: splitExec resolves quotes into arguments, and
 * commandsForItems fills in the field codes. isLaunchable tells beforehand whether an entry
 * describes a program that can be started.
 */
#include "UI/Desktop/DesktopEntry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include <unistd.h>

#include "Zeltrix/CException.h"
#include "Zeltrix/CURL.h"

namespace ui {

namespace {

// Also strips a carriage return, so files with Windows line ends parse alike. The result is a view
// into the argument and lives no longer than it.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isExecutable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// A name with a slash is checked as a path; a bare name is looked for in each PATH folder, or in a
// standard list when PATH is not set. Empty PATH entries are skipped.
bool programExists(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return isExecutable(program);
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && isExecutable(std::filesystem::path(folder) / program))
            return true;
    return false;
}

enum class ItemCode { None, File, FileList, URL, URLList };

// Finds the first field code in the argument that takes items; a percent sign from inside quotes
// does not count.
ItemCode itemCodeOf(const DesktopEntry::Argument& argument)
{
    const std::string& text = argument.text;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%' || argument.quoted[i])
            continue;
        switch (text[i + 1]) {
        case 'f':
            return ItemCode::File;
        case 'u':
            return ItemCode::URL;
        case 'F':
            return ItemCode::FileList;
        case 'U':
            return ItemCode::URLList;
        default:
            // Steps over the character after the percent sign, so in "%%f" the second percent does
            // not start a code.
            ++i;
        }
    }
    return ItemCode::None;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    return parse(text.str(), file);
}

// Gives nothing only when the main group is missing; lines without an equals sign are passed over.
std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::filesystem::path file)
{
    DesktopEntry entry;
    entry.m_file = std::move(file);
    bool inMainGroup = false;
    bool sawMainGroup = false;
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        if (content.front() == '[') {
            // Any other group header, such as one for an additional action, switches collecting
            // off until the main group appears again.
            inMainGroup = content == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const auto equals = content.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(content.substr(0, equals));
        // Translations of a key ("Name[de]") are not needed to start a program.
        if (key.empty() || key.find('[') != std::string_view::npos)
            continue;
        // emplace does not overwrite, so the first of repeated keys counts. The strings are copies
        // because the views point into line, which the next read replaces.
        entry.m_values.emplace(std::string(key), std::string(trimmed(content.substr(equals + 1))));
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    const std::string& raw = found->second;
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            text += raw[i];
            continue;
        }
        switch (raw[++i]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            // An unknown escape keeps its backslash, because Exec has escapes of its own:
            // splitExec still needs to see the one in "\$".
            text += '\\';
            text += raw[i];
        }
    }
    return text;
}

// Only the exact text "true" counts; a missing key, "True" or "1" is false.
bool DesktopEntry::booleanValue(std::string_view key) const { return value(key) == std::optional<std::string>("true"); }

// Splits at spaces and tabs outside quotes and gives nothing when a quote is left open. Each
// character added to text adds one flag to quoted, so both keep the same length and the expansion
// can tell a literal percent sign from a field code. Quoted and bare parts that touch join up: a"b
// c" becomes the one argument "ab c".
std::optional<std::vector<DesktopEntry::Argument>> DesktopEntry::splitExec(std::string_view exec)
{
    std::vector<Argument> arguments;
    Argument current;
    bool inArgument = false;
    bool inQuotes = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\' && i + 1 < exec.size()
                && (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
                current.text += exec[++i];
                current.quoted.push_back(true);
            } else {
                current.text += c;
                current.quoted.push_back(true);
            }
        } else if (c == ' ' || c == '\t') {
            if (inArgument)
                arguments.push_back(std::exchange(current, Argument {}));
            inArgument = false;
        } else if (c == '"') {
            inQuotes = true;
            // Set at the opening quote, so that "" yields an empty argument rather than none.
            inArgument = true;
        } else {
            current.text += c;
            current.quoted.push_back(false);
            inArgument = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

// Needs the type Application, no Hidden flag and an Exec line that splits and names a program.
// Whether a program is installed is checked only through TryExec, when the entry has one.
bool DesktopEntry::isLaunchable() const
{
    if (value("Type") != std::optional<std::string>("Application") || booleanValue("Hidden"))
        return false;
    const std::optional<std::string> exec = value("Exec");
    if (!exec)
        return false;
    const auto arguments = splitExec(*exec);
    if (!arguments || arguments->empty() || arguments->front().text.empty())
        return false;
    const std::optional<std::string> tryExec = value("TryExec");
    return !tryExec || programExists(*tryExec);
}

// Gives one command per process to start. With three files, "viewer %f" gives three commands,
// "viewer %F" one command with three paths, and "viewer" one command without them. An Exec line
// that is missing or cannot be split gives no commands.
std::vector<std::vector<std::string>> DesktopEntry::commandsForItems(const std::vector<std::string>& itemURLs) const
{
    const std::optional<std::string> exec = value("Exec");
    const auto arguments = exec ? splitExec(*exec) : std::nullopt;
    if (!arguments || arguments->empty())
        return {};

    // The first item code on the line decides for the whole line whether items are passed as paths
    // or URLs, and one by one or together.
    ItemCode code = ItemCode::None;
    for (const Argument& argument : *arguments)
        if (code == ItemCode::None)
            code = itemCodeOf(argument);
    const bool takesFiles = code == ItemCode::File || code == ItemCode::FileList;
    std::vector<std::string> items;
    for (const std::string& url : itemURLs) {
        if (!takesFiles)
            items.push_back(url);
        else
            try {
                items.push_back(zeltrix::CURL(url).getPath());
            } catch (const zeltrix::CException&) {
                // Not a file of this machine: a program that takes paths cannot open it.
            }
    }

    auto expand = [&](const std::vector<std::string>& chosen) {
        std::vector<std::string> command;
        for (const Argument& argument : *arguments) {
            // List codes and the icon code can yield several arguments or none, so they are
            // expanded only where they make up a whole argument.
            const bool alone = argument.text.size() == 2 && argument.text[0] == '%' && !argument.quoted[0];
            if (alone && (argument.text[1] == 'F' || argument.text[1] == 'U')) {
                command.insert(command.end(), chosen.begin(), chosen.end());
                continue;
            }
            if (alone && argument.text[1] == 'i') {
                if (const std::optional<std::string> icon = value("Icon"); icon && !icon->empty()) {
                    command.push_back("--icon");
                    command.push_back(*icon);
                }
                continue;
            }
            std::string text;
            bool hadCode = false;
            for (std::size_t i = 0; i < argument.text.size(); ++i) {
                // Quoted percent signs and one at the end of the argument are plain text.
                if (argument.text[i] != '%' || argument.quoted[i] || i + 1 == argument.text.size()) {
                    text += argument.text[i];
                    continue;
                }
                hadCode = true;
                switch (argument.text[++i]) {
                case '%':
                    text += '%';
                    break;
                case 'f':
                case 'u':
                    // Without items the code stands for nothing: "viewer %f" then becomes just
                    // "viewer".
                    if (!chosen.empty())
                        text += chosen.front();
                    break;
                case 'c':
                    text += value("Name").value_or(std::string());
                    break;
                case 'k':
                    text += m_file.string();
                    break;
                default:
                    // Deprecated and unknown codes stand for nothing.
                    break;
                }
            }
            // An argument that consisted only of codes that came out empty is dropped, while one
            // written as "" stays. "--file=%f" without an item remains as "--file=".
            if (!text.empty() || !hadCode)
                command.push_back(std::move(text));
        }
        return command;
    };

    std::vector<std::vector<std::string>> commands;
    // Single-item codes take one item per command, so several items need several commands. With
    // one item or none, the other branch makes a single command.
    if ((code == ItemCode::File || code == ItemCode::URL) && items.size() > 1) {
        for (const std::string& item : items)
            commands.push_back(expand({ item }));
    } else {
        commands.push_back(expand(items));
    }
    // A line whose program is a field code leaves no program.
    std::erase_if(commands, [](const std::vector<std::string>& command) { return command.empty(); });
    return commands;
}

} // namespace ui
