/*
 * Works out where an effect's user presets are stored, and reads the preset files found there into
 * a sorted tree of folders and presets. A root from the environment plus the unit's manufacturer
 * and name gives the effect's folder; a walk below it parses each preset file and keeps those
 * whose component codes match the unit. Lists from several roots can then be merged, with earlier
 * entries taking precedence, and searched by path. No state is kept between calls, so each walk
 * shows the disk as it is then.
 */
#include "Morvena/PresetFolders.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Foundation/PropertyListSerialization.h"
#include "Foundation/RegularFile.h"
#include "Foundation/ScopeGuard.h"
#include "Morvena/AudioUnitInfo.h"

namespace fs = std::filesystem;

namespace {

// An absolute folder from the environment, else the fallback.
fs::path environmentFolder(const char* variable, const fs::path& fallback)
{
    const char* value = std::getenv(variable);
    if (value && *value && fs::path(value).is_absolute())
        return fs::path(value);
    return fallback;
}

bool codeEquals(const foundation::PropertyList& preset, const char* key, OSType code)
{
    const foundation::PropertyList* value = preset.find(key);
    if (!value)
        return false;
    // Stored signed or unsigned: the four characters are the low 32 bits either way.
    const std::optional<std::int64_t> number = value->numberAs<std::int64_t>();
    // Both spellings of a code pass this range: 0xFFFFFFFE may be stored as -2 or as 4294967294,
    // and the cast below makes them equal. A number outside it is refused first, since the cast
    // would drop its high bits and could produce a false match.
    if (!number || *number < INT32_MIN || *number > std::int64_t(UINT32_MAX))
        return false;
    return static_cast<std::uint32_t>(*number) == code;
}

void sortByName(UserPresets& presets)
{
    // Names equal but for case, or a folder and a preset of one name, in one order every time.
    std::sort(presets.begin(), presets.end(), [](const UserPresetEntry& a, const UserPresetEntry& b) {
        if (AudioUnitInfo::caseInsensitiveLess(a.name, b.name))
            return true;
        if (AudioUnitInfo::caseInsensitiveLess(b.name, a.name))
            return false;
        // "Warm" and "warm" are equal but for case, so the byte order decides and "Warm" comes
        // first; a folder precedes a preset of exactly the same name.
        return a.name != b.name ? a.name < b.name : a.isFolder > b.isFolder;
    });
}

// Walks one folder and calls itself for each subfolder with depth one higher. The effect folder is
// handed down unchanged, because links are judged against the top of the walk and not against the
// subfolder they lie in.
UserPresets presetsBelow(const fs::path& folder, const fs::path& effectFolder, const ComponentDescription& unit,
    int depth, std::vector<std::string>* warnings)
{
    UserPresets presets;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that is missing or cannot be opened counts as one without presets, and no warning
    // is given.
    if (error)
        return presets;
    auto warn = [&](const fs::path& path, const std::string& reason) {
        if (warnings)
            warnings->push_back(path.string() + ": " + reason);
    };
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        // Asked separately because the directory and regular file tests look through a link at its
        // target. Following linked folders could lead the walk in circles or out of the effect's
        // folder.
        const bool link = entry.is_symlink(error);
        if (entry.is_directory(error)) {
            if (link) {
                warn(path, "a link to a folder is not followed");
                continue;
            }
            UserPresetEntry folderEntry { path.filename().string(), path.string(), true, {} };
            // A folder met at the depth limit is still listed, but with no children.
            if (depth < PresetFolders::kMaximumDepth)
                folderEntry.children = presetsBelow(path, effectFolder, unit, depth + 1, warnings);
            else
                warn(path, "folders nested this deep are not read");
            PresetFolders::merge(presets, { std::move(folderEntry) });
            continue;
        }
        if (!PresetFolders::hasPresetExtension(path) || !entry.is_regular_file(error))
            continue;
        if (link && !PresetFolders::isInside(path, effectFolder)) {
            warn(path, "a link to a file outside the presets folder is not read");
            continue;
        }
        std::string reason;
        std::optional<foundation::PropertyList> preset = PresetFolders::readPreset(path, &reason);
        if (!preset) {
            warn(path, reason);
            continue;
        }
        // A preset of another unit is no error, so it is left out without a warning.
        if (!PresetFolders::presetMatchesUnit(*preset, unit))
            continue;
        PresetFolders::merge(presets, { UserPresetEntry { path.stem().string(), path.string(), false, {} } });
    }
    return presets;
}

} // namespace

std::vector<fs::path> PresetFolders::roots()
{
    // The user's root goes first: merge keeps the entry it already has, so lists merged in this
    // order let the user's presets win.
    std::vector<fs::path> folders { userRoot() };
    const char* dataFolders = std::getenv("XDG_DATA_DIRS");
    std::string list = dataFolders && *dataFolders ? dataFolders : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        // Without a further colon the end is the list's length, and the next start lies past it,
        // which ends the loop. In "/a::/b" the middle piece is empty, hence not absolute, and is
        // skipped.
        const std::size_t end = std::min(list.find(':', start), list.size());
        const fs::path folder(list.substr(start, end - start));
        if (folder.is_absolute()) {
            const fs::path root = folder / kPresetsSubfolder;
            if (std::find(folders.begin(), folders.end(), root) == folders.end())
                folders.push_back(root);
        }
        start = end + 1;
    }
    return folders;
}

fs::path PresetFolders::userRoot()
{
    const char* home = std::getenv("HOME");
    const fs::path fallback = fs::path(home && *home ? home : "/") / ".local/share";
    return environmentFolder("XDG_DATA_HOME", fallback) / kPresetsSubfolder;
}

// Turns a name into exactly one path component: "A/B" becomes "A-B", and "..", which would climb
// out of the root, becomes "_". Two names may end up sharing a folder; the component codes in the
// files still tell their presets apart.
std::string PresetFolders::folderComponent(std::string_view name)
{
    std::string component;
    for (char c : name) {
        if (c == '/')
            component += '-';
        else if (c != '\0')
            component += c;
    }
    if (component.empty() || component == "." || component == "..")
        return "_";
    return component;
}

fs::path PresetFolders::effectFolder(const fs::path& root, const AudioUnitInfo& unit)
{
    return root / folderComponent(unit.manufacturer()) / folderComponent(unit.name());
}

bool PresetFolders::isValidPresetName(std::string_view name, std::string* reason)
{
    auto refuse = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Must come first, as reading the front character below needs a name that is not empty.
    if (isBlankName(name))
        return refuse("the name is empty");
    if (name.front() == '.')
        return refuse("a name cannot start with a period");
    // The limit is in bytes and covers the whole file name: the name, the period and the
    // extension.
    if (name.size() + 1 + std::string_view(kExtension).size() > kMaximumFileNameBytes)
        return refuse("the name is too long for a file name");
    for (unsigned char c : name) {
        if (c == '/')
            return refuse("a name cannot contain \u201c/\u201d");
        if (c < 0x20 || c == 0x7F)
            return refuse("a name cannot contain control characters");
    }
    return true;
}

bool PresetFolders::isBlankName(std::string_view name) { return name.find_first_not_of(' ') == std::string_view::npos; }

fs::path PresetFolders::presetFile(const fs::path& folder, std::string_view name)
{
    // The extension is appended, not substituted, so "Lead 1.5" keeps its ".5"; the walk's stem()
    // later strips only the last extension and gets the same name back.
    return folder / (std::string(name) + "." + kExtension);
}

bool PresetFolders::hasPresetExtension(const fs::path& file)
{
    return file.extension() == std::string(".") + kExtension;
}

std::optional<foundation::PropertyList> PresetFolders::readPreset(
    const fs::path& file, std::string* reason, std::vector<std::uint8_t>* bytes)
{
    auto refuse = [&](std::string why) -> std::optional<foundation::PropertyList> {
        if (reason)
            *reason = std::move(why);
        return std::nullopt;
    };
    // A named pipe or a device chosen in the import panel is refused, never waited on.
    const foundation::RegularFile opened = foundation::openRegularFile(file);
    if (!opened)
        return refuse(opened.error != 0 ? std::strerror(opened.error) : "it is not a file");
    // Closes the descriptor on every way out below, including the refusals and exceptions.
    const foundation::ScopeExit closeFile([&opened] { ::close(opened.descriptor); });
    if (opened.size > kMaximumFileSize)
        return refuse("the file is too large to be a preset");
    try {
        // The bytes are read once and parsed from memory, so a caller that asks for them gets the
        // very bytes that were checked. They are handed over only on success.
        std::vector<std::uint8_t> read = foundation::PropertyListSerialization::readOpenFile(opened, file);
        foundation::PropertyList preset = foundation::PropertyListSerialization::readBytesOfFile(read, file);
        if (!preset.is(foundation::PropertyList::Type::Dictionary))
            return refuse("the file holds no preset dictionary");
        if (bytes)
            *bytes = std::move(read);
        return preset;
    } catch (const std::exception& exception) {
        return refuse(std::string("the file is damaged (") + exception.what() + ")");
    }
}

bool PresetFolders::presetMatchesUnit(const foundation::PropertyList& preset, const ComponentDescription& unit)
{
    return preset.is(foundation::PropertyList::Type::Dictionary)
        && codeEquals(preset, "manufacturer", unit.componentManufacturer)
        && codeEquals(preset, "type", unit.componentType) && codeEquals(preset, "subtype", unit.componentSubType);
}

UserPresets PresetFolders::presetsBelow(
    const fs::path& folder, const ComponentDescription& unit, std::vector<std::string>* warnings)
{
    return ::presetsBelow(folder, folder, unit, 0, warnings);
}

// The entry already present wins over a preset of the same name, while folders of the same name
// are joined child by child. A folder and a preset may share a name, as both name and kind must
// agree. The result is sorted again each time.
void PresetFolders::merge(UserPresets& into, const UserPresets& from)
{
    for (const UserPresetEntry& entry : from) {
        auto same = std::find_if(into.begin(), into.end(), [&](const UserPresetEntry& existing) {
            return existing.name == entry.name && existing.isFolder == entry.isFolder;
        });
        if (same == into.end())
            into.push_back(entry);
        else if (entry.isFolder)
            merge(same->children, entry.children);
    }
    sortByName(into);
}

bool PresetFolders::isInside(const fs::path& file, const fs::path& folder)
{
    std::error_code error;
    // Both paths are resolved first, so links and ".." count by where they really lead.
    const fs::path resolvedFile = fs::weakly_canonical(file, error);
    if (error)
        return false;
    const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    std::string prefix = resolvedFolder.string();
    // The closing slash keeps siblings apart: "/p/Fx2/a" does not begin with "/p/Fx/". The folder
    // itself is not inside, as something must follow the prefix.
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    const std::string inside = resolvedFile.string();
    return inside.size() > prefix.size() && inside.compare(0, prefix.size(), prefix) == 0;
}

// Searches depth first, comparing paths as plain text. The result points into the given list and
// holds only while that list is neither changed nor destroyed.
const UserPresetEntry* PresetFolders::find(const UserPresets& presets, std::string_view path)
{
    for (const UserPresetEntry& entry : presets) {
        if (entry.path == path)
            return &entry;
        if (entry.isFolder)
            if (const UserPresetEntry* found = find(entry.children, path))
                return found;
    }
    return nullptr;
}
