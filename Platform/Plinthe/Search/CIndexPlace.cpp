#include "Plinthe/Search/CIndexPlace.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace loop {

namespace {

namespace fs = std::filesystem;

// A group made for the account alone, as many systems give each account (named after it, with
// no other member): its writing a folder is the account's own.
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
    return true;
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
    struct stat status;
    if (::lstat(own.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == user
        && othersMayWrite(status, user))
        ::chmod(own.c_str(), (status.st_mode & 07777) & ~mode_t(S_IWGRP | S_IWOTH));
    if (std::string why = folderProblem(own, user); !why.empty())
        return why;
    // The missing levels, from the top down; one that cannot be made leaves the index unopened.
    std::vector<fs::path> missing;
    for (fs::path folder = own; folder.has_relative_path() && ::lstat(folder.c_str(), &status) != 0;
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (::mkdir(level->c_str(), 0700) != 0 && errno != EEXIST)
            break;
    return placeProblem(path, user);
}

std::string CIndexPlace::filesProblem(const fs::path& index)
{
    const uid_t user = ::geteuid();
    for (const char* suffix : { "", "-wal", "-shm", "-journal" }) {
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
