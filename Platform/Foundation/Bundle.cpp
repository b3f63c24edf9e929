/*
 * Finds bundles on disk, reads their information lists and loads their executables. Lookups by
 * path, address or program end in registered(), which keeps one object per folder in a
 * process-wide table; its callers resolve paths to canonical form first, so different spellings of
 * a folder meet in one entry. The registry's mutex guards that table, while each bundle's own
 * mutex guards its library handle and load error.
 */
#include "Foundation/Bundle.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"

namespace foundation {

namespace {

namespace fs = std::filesystem;

struct Registry {
    std::mutex mutex;
    std::map<fs::path, Ref<Bundle>> bundles;
};

// Never destroyed: bundles outlive every static that might still ask for one.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

// A relative path that stays inside its base folder.
std::optional<fs::path> containedPath(std::string_view text)
{
    fs::path path(text);
    if (path.is_absolute() || path.has_root_name())
        return std::nullopt;
    // Whole components are compared, so "a..b" passes, while "a/../b" is refused although it would
    // stay inside.
    for (const auto& part : path) {
        if (part == "..")
            return std::nullopt;
    }
    return path;
}

bool isPlainFileName(const std::string& name)
{
    // The name comes from Info.plist and is appended to the Linux folder; a slash in it could lead
    // elsewhere.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The file mapped at address, read from the process's own memory map.
std::optional<fs::path> mappedFile(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    auto target = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        // The path is the rest of the line, so spaces in it survive. Anonymous mappings have none
        // and entries like "[heap]" do not start with a slash; both are skipped below.
        std::getline(fields >> std::ws, path);
        auto dash = range.find('-');
        if (dash == std::string::npos || path.empty() || path.front() != '/')
            continue;
        std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The end address is exclusive: it may already be the start of the next mapping.
        if (target >= start && target < end)
            return fs::path(path);
    }
    return std::nullopt;
}

} // namespace

Bundle::Bundle(fs::path bundlePath, fs::path contentsPath, std::optional<fs::path> executable)
    : m_bundlePath(std::move(bundlePath))
    , m_contentsPath(std::move(contentsPath))
    , m_loadedByDefinition(executable.has_value())
{
    auto infoPath = m_contentsPath / "Info.plist";
    std::error_code ignored;
    if (fs::exists(infoPath, ignored)) {
        // A list that cannot be read, or is no dictionary, leaves m_info empty; the bundle itself
        // stays usable.
        try {
            PropertyList info = PropertyListSerialization::readFile(infoPath);
            if (info.is(PropertyList::Type::Dictionary))
                m_info = std::move(info);
            else
                std::fprintf(stderr, "Bundle: \"%s\" does not hold a dictionary; it is ignored\n", infoPath.c_str());
        } catch (const PropertyListError& error) {
            std::fprintf(stderr, "Bundle: %s; the information list is ignored\n", error.reason().c_str());
        }
    }
    // A given executable is the file already running or mapped in this process, so it takes
    // precedence over CFBundleExecutable.
    if (executable) {
        m_executablePath = std::move(*executable);
        return;
    }
    // Without a usable CFBundleExecutable, a folder "Name.bundle" gives "Name" and then "Name.so";
    // a name that already ends in ".so" is not extended.
    std::string name = m_bundlePath.stem().string();
    if (const auto* named = m_info.find("CFBundleExecutable");
        named && named->is(PropertyList::Type::String) && isPlainFileName(named->stringValue()))
        name = named->stringValue();
    if (!name.ends_with(".so"))
        name += ".so";
    m_executablePath = m_contentsPath / "Linux" / name;
}

Ref<Bundle> Bundle::registered(const fs::path& bundlePath, std::optional<fs::path> executable)
{
    auto& shared = registry();
    // Held from the search to the insertion, so two threads asking for one folder cannot create
    // two bundles. The constructor runs under this lock and must not look up bundles itself.
    std::lock_guard lock(shared.mutex);
    auto found = shared.bundles.find(bundlePath);
    // The first registration wins: an executable passed for a folder already known is ignored.
    if (found != shared.bundles.end())
        return found->second;
    std::error_code ignored;
    fs::path contents = fs::is_directory(bundlePath / "Contents", ignored) ? bundlePath / "Contents" : bundlePath;
    Ref<Bundle> bundle(new Bundle(bundlePath, contents, std::move(executable)));
    shared.bundles.emplace(bundlePath, bundle);
    return bundle;
}

Ref<Bundle> Bundle::bundleForFile(const fs::path& file)
{
    fs::path folder = file.parent_path();
    // "/a/X.app/Contents/Linux/tool" belongs to "/a/X.app", whereas "/opt/t/tool" belongs to
    // "/opt/t".
    if (folder.filename() == "Linux" && folder.parent_path().filename() == "Contents")
        return registered(folder.parent_path().parent_path(), file);
    return registered(folder, file);
}

Bundle* Bundle::mainBundle()
{
    // Worked out once, failure included. The plain pointer stays valid because the registry keeps
    // a reference to the bundle.
    static Bundle* main = [] {
        std::error_code error;
        fs::path program = fs::canonical("/proc/self/exe", error);
        return error ? nullptr : bundleForFile(program).get();
    }();
    return main;
}

Ref<Bundle> Bundle::bundleWithPath(const fs::path& path)
{
    if (!path.is_absolute())
        return nullptr;
    std::error_code error;
    fs::path folder = fs::canonical(path, error);
    if (error || !fs::is_directory(folder, error))
        return nullptr;
    return registered(folder, std::nullopt);
}

Ref<Bundle> Bundle::bundleForAddress(const void* address)
{
    // An address outside any file mapping, such as one on the heap, has no bundle.
    auto file = mappedFile(address);
    if (!file)
        return nullptr;
    std::error_code error;
    fs::path canonical = fs::canonical(*file, error);
    return error ? nullptr : bundleForFile(canonical);
}

Ref<Bundle> Bundle::bundleWithIdentifier(std::string_view identifier)
{
    if (identifier.empty())
        return nullptr;
    // Must come before the lock: the first call registers the main bundle and takes the same
    // mutex, which is not recursive. It also puts the main bundle in the table searched next.
    Bundle* main = mainBundle();
    {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& [path, bundle] : shared.bundles) {
            if (bundle->bundleIdentifier() == identifier)
                return bundle;
        }
    }
    if (!main)
        return nullptr;
    std::error_code error;
    // The registry lock is released by now, since bundleWithPath takes it again. If the Frameworks
    // folder is missing, the iterator starts at its end and the loop does not run.
    for (const auto& entry : fs::directory_iterator(main->m_contentsPath / "Frameworks", error)) {
        if (!entry.is_directory(error))
            continue;
        // Candidates that do not match are registered too, so a later search finds them in the
        // table.
        Ref<Bundle> candidate = bundleWithPath(entry.path());
        if (candidate && candidate->bundleIdentifier() == identifier)
            return candidate;
    }
    return nullptr;
}

std::string Bundle::bundleIdentifier() const
{
    const auto* identifier = m_info.find("CFBundleIdentifier");
    return identifier && identifier->is(PropertyList::Type::String) ? identifier->stringValue() : std::string();
}

std::optional<fs::path> Bundle::pathForResource(
    std::string_view name, std::string_view type, std::string_view subdirectory) const
{
    std::string fileName(name);
    // "png" and ".png" both turn "icon" into "icon.png".
    if (!type.empty())
        fileName += (type.front() == '.' ? "" : ".") + std::string(type);
    auto file = containedPath(fileName);
    auto folder = containedPath(subdirectory);
    // An empty file name would otherwise stand for the folder itself, which may well exist.
    if (fileName.empty() || !file || !folder)
        return std::nullopt;
    fs::path candidate = resourcesPath() / *folder / *file;
    std::error_code error;
    if (!fs::exists(candidate, error))
        return std::nullopt;
    return candidate;
}

std::vector<fs::path> Bundle::pathsForResourcesOfType(std::string_view type, std::string_view subdirectory) const
{
    std::vector<fs::path> result;
    auto folder = containedPath(subdirectory);
    if (!folder)
        return result;
    // extension() includes the dot and covers only the last suffix, so "strings" becomes
    // ".strings", and "tar.gz" would match nothing.
    std::string extension = type.empty() || type.front() == '.' ? std::string(type) : "." + std::string(type);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(resourcesPath() / *folder, error)) {
        if (extension.empty() || entry.path().extension() == extension)
            result.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(result.begin(), result.end());
    return result;
}

bool Bundle::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    if (m_loadedByDefinition || m_handle)
        return true;
    // Opened elsewhere (linked, or by another path to the same file): take a reference to it.
    m_handle = ::dlopen(m_executablePath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    return m_handle != nullptr;
}

bool Bundle::load()
{
    // Called before locking because isLoaded() takes m_mutex itself. Another thread may load the
    // executable in between, hence the second look at m_handle.
    if (isLoaded())
        return true;
    std::lock_guard lock(m_mutex);
    if (m_handle)
        return true;
    std::error_code error;
    if (!fs::is_regular_file(m_executablePath, error)) {
        m_loadError = "the bundle has no executable at \"" + m_executablePath.string() + "\"";
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here rather than at their first call, and
    // RTLD_LOCAL keeps the symbols from libraries loaded later. Static initialisers run inside
    // this call with m_mutex held, so they must not ask this bundle whether it is loaded.
    m_handle = ::dlopen(m_executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror() clears its message when read, so it is called once and the result kept.
        const char* reason = ::dlerror();
        m_loadError = reason ? reason : "the executable does not load";
        return false;
    }
    // A failed load may be tried again; success removes the message of the earlier attempt.
    m_loadError.clear();
    return true;
}

std::string Bundle::loadError() const
{
    std::lock_guard lock(m_mutex);
    return m_loadError;
}

} // namespace foundation
