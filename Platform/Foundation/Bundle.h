#pragma once
// A bundle: a folder of code and resources.
//
//   Name.bundle/                 (or .component, .framework, .app)
//     Contents/Info.plist        "CFBundleIdentifier", "CFBundleExecutable", "CFBundleName" ...
//     Contents/Resources/        resources; string tables are <table>.strings
//     Contents/Linux/<exe>.so    the executable; <exe> is "CFBundleExecutable", else Name
//
// A folder without a Contents subfolder is a flat bundle: Info.plist, Resources/ and Linux/ lie
// directly inside it.
//
// The main bundle is found from the program's own file (/proc/self/exe), never from the current
// directory: a program at X/Contents/Linux/<program> belongs to bundle X; any other program's
// folder is a flat bundle whose executable is the program. A shared library finds its own bundle
// the same way through bundleForAddress (programs and libraries sharing a flat folder share its
// bundle).
//
// Bundles are unique per folder and live for the whole process. A loaded executable is never
// unloaded: its static initialisers register code (audio units, for one) that must stay.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"

namespace foundation {

class Bundle : public Object {
public:
    // Null only when the program's own file cannot be found.
    static Bundle* mainBundle();
    // Null unless path is absolute and names an existing folder.
    static Ref<Bundle> bundleWithPath(const std::filesystem::path& path);
    // The bundle of the main program or shared library that holds address (a function or object).
    static Ref<Bundle> bundleForAddress(const void* address);
    // Among the main bundle, the bundles made so far and those in the main bundle's Frameworks folder.
    static Ref<Bundle> bundleWithIdentifier(std::string_view identifier);

    const std::filesystem::path& bundlePath() const { return m_bundlePath; }
    std::filesystem::path resourcesPath() const { return m_contentsPath / "Resources"; }
    const std::filesystem::path& executablePath() const { return m_executablePath; }

    const PropertyList& infoDictionary() const { return m_info; }
    const PropertyList* objectForInfoDictionaryKey(std::string_view key) const { return m_info.find(key); }
    // Empty when the Info.plist names none.
    std::string bundleIdentifier() const;

    // name may carry its extension in itself or in type. Names that climb out of the resources
    // folder ("..", absolute paths) are refused.
    std::optional<std::filesystem::path> pathForResource(
        std::string_view name, std::string_view type = {}, std::string_view subdirectory = {}) const;
    // Sorted by name; every file when type is empty.
    std::vector<std::filesystem::path> pathsForResourcesOfType(
        std::string_view type, std::string_view subdirectory = {}) const;

    // True also when the executable was loaded by other means (linked, or opened directly).
    bool isLoaded() const;
    // Loads the executable once; false with loadError() when it is missing or does not load.
    bool load();
    std::string loadError() const;

private:
    Bundle(std::filesystem::path bundlePath, std::filesystem::path contentsPath,
        std::optional<std::filesystem::path> executable);
    static Ref<Bundle> bundleForFile(const std::filesystem::path& file);
    static Ref<Bundle> registered(
        const std::filesystem::path& bundlePath, std::optional<std::filesystem::path> executable);

    std::filesystem::path m_bundlePath;
    std::filesystem::path m_contentsPath;
    std::filesystem::path m_executablePath;
    PropertyList m_info;
    mutable std::mutex m_mutex;
    mutable void* m_handle = nullptr;
    bool m_loadedByDefinition = false;
    std::string m_loadError;
};

} // namespace foundation
