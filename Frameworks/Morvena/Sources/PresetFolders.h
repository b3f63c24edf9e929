#pragma once
// Where user presets ("aupreset" files) live and how they are read. Roots in the order the
// platform's data folders go, the first one's preset hiding a later one's of the same name: the
// user's ($XDG_DATA_HOME, else ~/.local/share), then each folder of $XDG_DATA_DIRS (else
// /usr/local/share, then /usr/share), each followed by "Audio/Presets". An effect's presets lie
// in root/manufacturer/unit name, grouped below that in folders to any depth. File names are
// bytes, kept as they are from the folder to the file applied, renamed or removed.
//
// A preset file is a property-list dictionary of the unit's class-info state whose
// "manufacturer", "type" and "subtype" numbers name the unit. Nothing is read or written
// outside an effect's preset folder: names from units and from users become one path
// component each, folders reached through links are not walked, and a file reached through a
// link counts only when it resolves inside the folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/Components.h"
#include "Foundation/PropertyList.h"

class AudioUnitInfo;

// One entry of the user presets: a preset file or a folder of entries.
struct UserPresetEntry {
    std::string name;
    // The file's, or the folder's, full path.
    std::string path;
    bool isFolder = false;
    // A folder's entries, sorted by name without regard to case.
    std::vector<UserPresetEntry> children;

    bool operator==(const UserPresetEntry&) const = default;
};
// Sorted by name without regard to case; a name is one preset's and one folder's at most.
using UserPresets = std::vector<UserPresetEntry>;

class PresetFolders {
public:
    static constexpr const char* kExtension = "aupreset";
    static constexpr const char* kPresetsSubfolder = "Audio/Presets";
    // Folders below an effect's folder that are walked, at most.
    static constexpr int kMaximumDepth = 16;
    // Larger files are no presets and are not read: an effect's settings take a few kilobytes,
    // and a scan of the folders (on the main thread, at every pop-up) reads every file whole.
    static constexpr std::uintmax_t kMaximumFileSize = 256 * 1024;
    // Bytes of a name as a file name, its extension included.
    static constexpr std::size_t kMaximumFileNameBytes = 255;

    // The roots in merge order: the user's first.
    static std::vector<std::filesystem::path> roots();
    static std::filesystem::path userRoot();
    // root/manufacturer/name of the unit, each made a single path component.
    static std::filesystem::path effectFolder(const std::filesystem::path& root, const AudioUnitInfo& unit);
    // A unit's or manufacturer's name as one folder name: "/" becomes "-", "." and ".." "_".
    static std::string folderComponent(std::string_view name);
    // A name a user may give a preset: not empty nor only spaces, one file name with its
    // extension, no "/", no control characters, not starting with ".". Why not, in reason, when
    // it is refused.
    static bool isValidPresetName(std::string_view name, std::string* reason = nullptr);
    // Empty, or spaces only.
    static bool isBlankName(std::string_view name);
    static std::filesystem::path presetFile(const std::filesystem::path& folder, std::string_view name);

    // The preset dictionary of a file; nothing, with the reason, when the file is too large,
    // unreadable, no regular file (a named pipe is refused, never waited on), not a property list or
    // not a dictionary. The file's bytes as read, in bytes when asked for.
    static std::optional<foundation::PropertyList> readPreset(
        const std::filesystem::path& file, std::string* reason, std::vector<std::uint8_t>* bytes = nullptr);
    // The dictionary names the unit of the description (manufacturer, type and subtype).
    static bool presetMatchesUnit(const foundation::PropertyList& preset, const ComponentDescription& unit);
    // The presets of the unit below a folder (a missing folder has none). Files that are damaged
    // are left out, each with a warning.
    static UserPresets presetsBelow(const std::filesystem::path& folder, const ComponentDescription& unit,
        std::vector<std::string>* warnings = nullptr);
    // Adds what into lacks: a preset of a name into already holds is hidden, a folder of a name
    // it holds adds its entries to that folder's, in the same way.
    static void merge(UserPresets& into, const UserPresets& from);
    // The file lies in (or below) the folder once links are resolved.
    static bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder);
    // The entry of a path among the presets, or null.
    static const UserPresetEntry* find(const UserPresets& presets, std::string_view path);
    static bool hasPresetExtension(const std::filesystem::path& file);
};
