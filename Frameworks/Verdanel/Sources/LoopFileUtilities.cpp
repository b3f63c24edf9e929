/*
 * Finds, names and makes files and folders through POSIX calls and std::filesystem, and hands
 * paths to other desktop applications. The functions keep no state between calls. Two ways of
 * testing a path run through the code: lstat where a name must be free, stat where something must
 * really be reachable. The two functions that start applications report failure by raising an
 * exception, the others by their return value.
 */
#include "Verdanel/LoopFileUtilities.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Foundation/Exception.h"
#include "Plinthe/Support/StringUtilities.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Desktop/LaunchServices.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CURL.h"

namespace fs = std::filesystem;

namespace {

// Anything at the path, a link to nowhere included: the name is taken.
bool nameIsTaken(const std::string& path)
{
    // lstat looks at a link itself, so one with a missing target still counts.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string homeFolderOf(const std::string& user)
{
    // An empty name means the current user: a non-empty HOME wins, then the password entry of the
    // user id. A named user is looked up in the password database only.
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
    }
    struct passwd entry;
    struct passwd* found = nullptr;
    // The entry's strings lie in this buffer, so the folder is copied into a string before the
    // function returns.
    std::vector<char> buffer(16384);
    const int result = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                    : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    return result == 0 && found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

} // namespace

void LoopFileUtilities::openInEditor(const std::string& path) { openEditorWithPaths({ path }); }

void LoopFileUtilities::openEditorWithPaths(const std::vector<std::string>& paths)
{
    // What fails names the first file, so that the alert says which file was not opened.
    std::optional<ui::ActionSubject> subject;
    // Left unset for an empty list, which has no front; the application is then started without
    // files.
    if (!paths.empty())
        subject.emplace(paths.front());
    const auto application = ui::LaunchServices::applicationForBundleIdentifier(kEditorIdentifier);
    if (!application)
        foundation::Exception::raise("LoopFileUtilities",
            std::string("The tagging application is not installed: no desktop entry \"") + kEditorIdentifier
                + ".desktop\" was found in the applications folders of $XDG_DATA_HOME or $XDG_DATA_DIRS.");
    std::vector<std::string> urls;
    for (const std::string& path : paths) {
        std::error_code error;
        const fs::path absolute = fs::absolute(fs::path(path), error);
        // A path that cannot be made absolute is left out, and the remaining ones are still
        // opened.
        if (error)
            continue;
        try {
            urls.push_back(zeltrix::CURL(absolute.lexically_normal().string()).getURLString());
        } catch (const zeltrix::CException&) {
            // A path with a NUL byte names no file.
        }
    }
    if (!ui::LaunchServices::openApplication(*application, urls))
        foundation::Exception::raise("LoopFileUtilities",
            "The tagging application could not be started from its desktop entry " + application->string() + ".");
}

void LoopFileUtilities::revealInFileViewer(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(path), error);
    // Arguments of a program end at the first NUL byte, so such a path would name a different
    // folder. It is ignored without an error.
    if (error || path.find('\0') != std::string::npos)
        return;
    // Normalized before the last part is cut off: "/loops/a/../Take.aif" gives "/loops".
    const fs::path folder = absolute.lexically_normal().parent_path();
    ui::ActionSubject subject(path);
    // The opener hands the folder to a file manager and ends; when none takes it, it says so by its
    // status. One that is still busy after the wait is taken to be showing it.
    const ui::LaunchServices::Outcome outcome = ui::LaunchServices::startAndWait(
        { "xdg-open", folder.empty() ? std::string("/") : folder.string() }, std::chrono::seconds(3));
    if (!outcome.started)
        foundation::Exception::raise("LoopFileUtilities",
            "No file manager could be asked to show it: the desktop's opener (xdg-open) was not found on the PATH.");
    if (outcome.ended && outcome.status != 0) {
        std::string said = outcome.errors;
        // The cast matters: isspace is undefined for negative values, which bytes of UTF-8 text
        // can be where char is signed.
        while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back())))
            said.pop_back();
        foundation::Exception::raise("LoopFileUtilities",
            "No file manager showed it: the desktop's opener (xdg-open) found no application to show the folder \""
                + folder.string() + "\" (it ended with status " + std::to_string(outcome.status) + ")"
                + (said.empty() ? std::string(".") : ": " + said));
    }
}

std::string LoopFileUtilities::uniqueFileName(const std::string& path, const std::string& delimiter)
{
    const fs::path original(path);
    const fs::path folder = original.parent_path();
    // Only the last extension is split off, so "Take.tar.gz" counts up in "Take.tar" and keeps
    // ".gz".
    const std::string extension = original.extension().string();
    std::string base = original.stem().string();
    std::string candidate = path;
    // The raised base is carried into the next round, so each pass counts on from the last name
    // tried. Nothing is created here; the name is only known to be free when it was tested.
    while (nameIsTaken(candidate)) {
        base = StringUtilities::incrementTrailingCount(base, delimiter);
        candidate = (folder / (base + extension)).string();
    }
    return candidate;
}

bool LoopFileUtilities::oneOrMoreFilesExists(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        struct stat info;
        // Follows links, so a dangling link does not count here although uniqueFileName() treats
        // its name as taken. Folders count as well.
        if (::stat(path.c_str(), &info) == 0)
            return true;
    }
    return false;
}

std::string LoopFileUtilities::standardizedPath(const std::string& path)
{
    std::string expanded = path;
    if (!path.empty() && path.front() == '~') {
        const std::size_t slash = path.find('/');
        // For "~user/Loops" the slash is at 5, so the four characters after the tilde are the
        // name. For "~" or "~/Loops" the name is empty.
        const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::string home = homeFolderOf(user);
        // With no home folder found, the tilde stays in the path as an ordinary character.
        if (!home.empty())
            expanded = home + (slash == std::string::npos ? std::string() : path.substr(slash));
    }
    if (expanded.empty())
        return expanded;
    // Works on the text alone: ".." removes the part before it even where that is a link.
    std::string normal = fs::path(expanded).lexically_normal().string();
    // "/loops/a/../b//" normalizes to "/loops/b/" and loses its slash here; the size test keeps
    // the root "/" whole.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

bool LoopFileUtilities::ensureDirectoryExists(const std::string& path)
{
    const std::string standard = standardizedPath(path);
    if (!standard.empty() && isDirectory(standard))
        return true;
    if (standard.empty())
        return false;
    fs::path prefix;
    // For "/loops/new" the prefixes are "/", "/loops" and "/loops/new", so each parent exists
    // before its child is made.
    for (const fs::path& component : fs::path(standard)) {
        prefix /= component;
        // A plain file also passes here; the next mkdir below it, or the final isDirectory(), then
        // gives false.
        if (nameIsTaken(prefix.string()))
            continue;
        // EEXIST is no failure, as another process may have made the folder since the test. The
        // process's umask narrows the mode.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return isDirectory(standard);
}

std::uint64_t LoopFileUtilities::calculateFreeDiskSpace(const std::string& path)
{
    std::string current = path;
    while (!current.empty()) {
        struct statvfs info;
        if (::statvfs(current.c_str(), &info) == 0) {
            // f_bavail counts units of f_frsize; f_bsize stands in when that is 0. With 4096 byte
            // units, 1000 available ones give 4096000 bytes.
            const auto blockSize = static_cast<std::int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
            return static_cast<std::uint64_t>(blockSize * static_cast<std::int64_t>(info.f_bavail));
        }
        // A path not made yet is measured on its nearest existing folder.
        const std::string parent = fs::path(current).parent_path().string();
        // The root is its own parent, so without this test a failure there would loop forever.
        if (parent == current)
            break;
        current = parent;
    }
    return 0;
}
