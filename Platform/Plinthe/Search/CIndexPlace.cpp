#include "Plinthe/Search/CIndexPlace.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace loop {

namespace {

namespace fs = std::filesystem;

// The database and the logs SQLite keeps beside it.
constexpr const char* kFileSuffixes[] = { "", "-wal", "-shm", "-journal" };

// Whether an account other than the user's has the group as its primary group. Such accounts
// are in the group without the group's member list naming them. Where the accounts cannot all be
// read, one is taken to have it.
bool anotherAccountHasPrimaryGroup(gid_t group, uid_t user)
{
    // The account database's walk is one per process.
    static std::mutex s_walk;
    std::lock_guard lock(s_walk);
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    bool another = false;
    ::setpwent();
    for (;;) {
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ENOENT || (error == 0 && !found))
            break;
        if (error != 0) {
            another = true;
            break;
        }
        if (found->pw_gid == group && found->pw_uid != user) {
            another = true;
            break;
        }
    }
    ::endpwent();
    return another;
}

// A group made for the account alone, as many systems give each account (named after it, with
// no other member, and no other account's primary group): its writing a folder is the account's own.
bool groupOfAccountAlone(gid_t group, uid_t user)
{
    std::vector<char> accountBuffer(16384), groupBuffer(16384);
    struct passwd account;
    struct passwd* foundAccount = nullptr;
    if (::getpwuid_r(user, &account, accountBuffer.data(), accountBuffer.size(), &foundAccount) != 0 || !foundAccount
        || foundAccount->pw_gid != group || !foundAccount->pw_name)
        return false;
    const std::string name = foundAccount->pw_name;
    struct group entry;
    struct group* foundGroup = nullptr;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 || !foundGroup
        || !foundGroup->gr_name || name != foundGroup->gr_name)
        return false;
    for (char** member = foundGroup->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return !anotherAccountHasPrimaryGroup(group, user);
}

bool othersMayWrite(const struct stat& status, uid_t user)
{
    return (status.st_mode & S_IWOTH) != 0
        || ((status.st_mode & S_IWGRP) != 0 && !groupOfAccountAlone(status.st_gid, user));
}

// The folders from the index's own up to the root, as the path spells them (a link is judged by
// its owner; where it leads is judged on the resolved path). Missing folders are passed over:
// this account makes them.
std::string folderProblem(const fs::path& own, uid_t user)
{
    for (fs::path folder = own;; folder = folder.parent_path()) {
        struct stat status;
        if (::lstat(folder.c_str(), &status) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                return folder.string() + " cannot be looked at (" + std::strerror(errno) + ")";
        } else if (status.st_uid != user && status.st_uid != 0) {
            return folder.string() + " belongs to another account";
        } else if (S_ISLNK(status.st_mode)) {
            // Where it leads is judged on the resolved path.
        } else if (!S_ISDIR(status.st_mode)) {
            return folder.string() + " is no folder";
        } else if (othersMayWrite(status, user) && (folder == own || (status.st_mode & S_ISVTX) == 0)) {
            return folder.string() + " may be changed by other accounts";
        }
        if (!folder.has_relative_path())
            return {};
    }
}

std::string placeProblem(const fs::path& index, uid_t user)
{
    const fs::path own = index.parent_path();
    if (std::string why = folderProblem(own, user); !why.empty())
        return why;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(own, error);
    if (error)
        return own.string() + " cannot be looked at (" + error.message() + ")";
    if (resolved != own)
        if (std::string why = folderProblem(resolved, user); !why.empty())
            return why;
    return CIndexPlace::filesProblem(index);
}

} // namespace

std::string CIndexPlace::problem(const fs::path& index)
{
    return placeProblem(fs::absolute(index).lexically_normal(), ::geteuid());
}

std::string CIndexPlace::claim(const fs::path& index)
{
    const fs::path path = fs::absolute(index).lexically_normal();
    const fs::path own = path.parent_path();
    const uid_t user = ::geteuid();
    // Judged as found: a folder another account could write into may hold what it put there,
    // which closing the folder now would not take out.
    if (std::string why = folderProblem(own, user); !why.empty())
        return why;
    // The missing levels, from the top down; one that cannot be made leaves the index unopened.
    std::vector<fs::path> missing;
    struct stat status;
    for (fs::path folder = own; folder.has_relative_path() && ::lstat(folder.c_str(), &status) != 0;
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (::mkdir(level->c_str(), 0700) != 0 && errno != EEXIST)
            break;
    if (std::string why = placeProblem(path, user); !why.empty())
        return why;
    keepPrivate(path);
    return {};
}

void CIndexPlace::keepPrivate(const fs::path& index)
{
    const fs::path path = fs::absolute(index).lexically_normal();
    const uid_t user = ::geteuid();
    // The folder first: once no other account may write into it, nobody but this account can
    // swap the files between their look and their change.
    struct stat status;
    const fs::path own = path.parent_path();
    if (::lstat(own.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == user
        && (status.st_mode & 077) != 0)
        ::chmod(own.c_str(), status.st_mode & 07700);
    for (const char* suffix : kFileSuffixes) {
        const std::string file = path.string() + suffix;
        if (::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == user
            && (status.st_mode & 077) != 0)
            ::chmod(file.c_str(), status.st_mode & 0700);
    }
}

std::string CIndexPlace::filesProblem(const fs::path& index)
{
    const uid_t user = ::geteuid();
    for (const char* suffix : kFileSuffixes) {
        const std::string file = index.string() + suffix;
        struct stat status;
        if (::lstat(file.c_str(), &status) != 0)
            continue;
        if (!S_ISREG(status.st_mode))
            return file + " is no plain file";
        if (status.st_uid != user)
            return file + " belongs to another account";
    }
    return {};
}

} // namespace loop
