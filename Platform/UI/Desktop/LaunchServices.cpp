/*
 * Resolves an application identifier to a desktop entry and starts programs through posix_spawnp.
 * A lookup walks the data folders in order and hands back a path; opening reads that entry again,
 * lets it build the command lines and spawns each in turn. Both spawning methods refuse an empty
 * command and give the child the same signal state and a new session, but one returns at once
 * while the other polls for the end up to a deadline. A child that is still running is left to a
 * detached thread that collects its exit.
 */
#include "UI/Desktop/LaunchServices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "UI/Desktop/DesktopEntry.h"

extern char** environ;

namespace ui {

namespace {

// With no slash and no leading dot allowed, the name built from the identifier stays a plain file
// directly inside the applications folder.
bool isPlainIdentifier(std::string_view identifier)
{
    return !identifier.empty() && identifier.front() != '.' && identifier.size() < 250
        && std::all_of(identifier.begin(), identifier.end(),
            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; });
}

// Folders in order of precedence, the user's own before the shared ones. Relative entries are
// skipped: XDG_DATA_HOME=data falls back to $HOME/.local/share, and XDG_DATA_DIRS=/a::b:/c gives
// /a and /c.
std::vector<std::filesystem::path> dataFolders()
{
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home == '/')
        folders.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        folders.push_back(std::filesystem::path(user) / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list((dirs && *dirs) ? dirs : "/usr/local/share:/usr/share");
    std::string folder;
    while (std::getline(list, folder, ':'))
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
    return folders;
}

} // namespace

std::optional<std::filesystem::path> LaunchServices::applicationForBundleIdentifier(std::string_view identifier)
{
    if (!isPlainIdentifier(identifier))
        return std::nullopt;
    const std::string name = std::string(identifier) + ".desktop";
    for (const std::filesystem::path& folder : dataFolders()) {
        const std::filesystem::path file = folder / "applications" / name;
        // With an error_code a folder that cannot be examined counts as having no file instead of
        // throwing, so the search goes on.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        // The first entry found decides, as the desktop does: a hidden one hides the others.
        const std::optional<DesktopEntry> entry = DesktopEntry::read(file);
        if (entry && entry->isLaunchable())
            return file;
        return std::nullopt;
    }
    return std::nullopt;
}

bool LaunchServices::openApplication(
    const std::filesystem::path& desktopEntry, const std::vector<std::string>& itemURLs)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::read(desktopEntry);
    if (!entry || !entry->isLaunchable())
        return false;
    const std::vector<std::vector<std::string>> commands = entry->commandsForItems(itemURLs);
    bool started = !commands.empty();
    // The call stands left of && so that one failed command does not keep the later ones from
    // starting.
    for (const std::vector<std::string>& command : commands)
        started = startDetached(command) && started;
    return started;
}

bool LaunchServices::startDetached(const std::vector<std::string>& command)
{
    if (command.empty() || command.front().empty())
        return false;
    // The pointers borrow the strings of command, which must stay alive and unchanged until the
    // spawn call returns; the null pointer ends the list.
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The program starts clean: default signal handling, nothing blocked, its own session (so
    // closing this program's terminal does not take it along).
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv.front(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp hands back an error number rather than setting errno; pid names a child only
    // when it is 0.
    if (result != 0)
        return false;
    // Collected when it ends, so it never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        // pid is captured by value because the thread outlives this call; a wait broken by a
        // signal is repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

LaunchServices::Outcome LaunchServices::startAndWait(
    const std::vector<std::string>& command, std::chrono::milliseconds wait)
{
    Outcome outcome;
    if (command.empty() || command.front().empty())
        return outcome;
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Its standard error goes to a file without a name, never a pipe: a program that outlives the
    // wait (or a file manager it starts) may write there long after we stop reading.
    char name[] = "/tmp/tessaryn-launch-XXXXXX";
    // When no file can be made the program still starts: it inherits this process's standard error
    // and outcome.errors stays empty.
    const int errors = ::mkstemp(name);
    if (errors >= 0)
        ::unlink(name);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (errors >= 0)
        posix_spawn_file_actions_adddup2(&files, errors, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv.front(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (result != 0) {
        if (errors >= 0)
            ::close(errors);
        return outcome;
    }
    outcome.started = true;
    // A steady clock, so that setting the system time neither stretches nor cuts the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            outcome.ended = true;
            // A program that exits with 3 gives 3; one killed by SIGKILL (9) gives 137.
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Tested after the look at the child, so even a wait of zero checks once. An error other
        // than EINTR also stops the loop, with ended left false.
        if ((ended < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only an uncollected child may be waited for again: once waitpid has returned its pid, the
    // system can give that number to another process.
    if (!outcome.ended)
        std::thread([pid] {
            int later = 0;
            while (::waitpid(pid, &later, 0) < 0 && errno == EINTR) { }
        }).detach();
    if (errors >= 0) {
        // The child's standard error shares this descriptor's offset. Rewinding while the program
        // still runs would make it write over its own text.
        if (outcome.ended) {
            char buffer[1024];
            ::lseek(errors, 0, SEEK_SET);
            // The size is tested before each read: four full buffers of 1024 bytes make 4096 and
            // stop the loop, so longer output is cut.
            for (ssize_t count; outcome.errors.size() < 4096 && (count = ::read(errors, buffer, sizeof buffer)) > 0;)
                outcome.errors.append(buffer, std::size_t(count));
        }
        ::close(errors);
    }
    return outcome;
}

} // namespace ui
