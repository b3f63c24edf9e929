#pragma once
// Whether a place may hold this account's loop index. Every folder on the way to it belongs to
// this account or to the system, and one that other accounts may write into is sticky, so that
// nothing this account keeps below it can be swapped (a group's writing counts as the account's
// own only where no other account can be in the group); the index's own folder is written by
// this account alone; the index and its logs, where they exist, are plain files of this account's,
// which no other account reads.
// An index another account made, or could change, is neither searched nor written.
#include <filesystem>
#include <string>

namespace loop {

class CIndexPlace {
public:
    // Why the index at the path is not this account's to search; empty when it is.
    static std::string problem(const std::filesystem::path& index);
    // The same for an index this account writes: its missing folders are made first, for this
    // account alone, and its own folder and files, once judged this account's, are closed to
    // other accounts (keepPrivate). A folder that other accounts could write into is judged as
    // found, not after it was closed.
    static std::string claim(const std::filesystem::path& index);
    // Makes the index's own folder and its files (the database and its logs), where they belong
    // to this account, readable and writable by this account alone, however they were found.
    static void keepPrivate(const std::filesystem::path& index);
    // Why a file of the index (the database or a log) that exists is not a plain file of this
    // account's; empty when none is.
    static std::string filesProblem(const std::filesystem::path& index);
};

} // namespace loop
