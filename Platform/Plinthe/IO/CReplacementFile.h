#pragma once
// A file written beside its target and put in the target's place in one step,
// so that a failure, a full disk or a killed process never leaves a damaged
// target. Where the file system has unnamed files (O_TMPFILE) nothing is
// visible in the folder until the file is complete; elsewhere a hidden
// temporary file is used, and those that killed saves of the same target left
// behind are removed when the target is saved next. A temporary file is held
// locked while in use, which tells a stale one from one still being written.
// A temporary name is never longer than the folder allows a name to be, however
// long the target's own name is.
//
// A target whose folder does not exist yet (its parent does) is built in the
// parent, and the folder is made only when the file is put in place: a failed
// or killed save leaves no empty folder behind. A folder removed while its file was being
// written is made again when the file is put in place, so what was written is not lost.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace loop {

class CReplacementFile {
public:
    // Throws zeltrix::CException when the target exists but may not be
    // replaced (read-only) or the temporary file cannot be made.
    // mode: the permissions the finished file gets.
    CReplacementFile(const std::filesystem::path& target, mode_t mode);
    // Abandons the file unless it was committed.
    ~CReplacementFile();
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;

    int descriptor() const { return m_fd; }
    const std::filesystem::path& target() const { return m_target; }

    // Flushes the file to disk and puts it in the target's place. Throws
    // zeltrix::CException and abandons the file when that fails; the target
    // then stays as it was.
    void commit();
    // Removes the temporary file; the target stays as it was.
    void abandon() noexcept;

    // The hidden name of a temporary file of the target: "." + name + ".saving-" + six letters,
    // the name cut short where the whole would be longer than a name may be.
    static bool isTemporaryNameOf(const std::string& entry, const std::filesystem::path& target);
    // Removes temporary files of the target that no process holds any more, from the folder
    // where they are made.
    static void removeStaleTemporaryFiles(const std::filesystem::path& target);
    // Where the target's temporary file is made: its folder, or the folder's parent while the
    // folder itself is missing.
    static std::filesystem::path stagingFolderOf(const std::filesystem::path& target);
    // The folder the target lies in: its parent, or the current folder for a bare name.
    static std::filesystem::path folderOf(const std::filesystem::path& target);

private:
    void openUnnamed();
    void openNamed();
    std::filesystem::path temporaryName() const;

    std::filesystem::path m_target;
    std::filesystem::path m_folder;
    // Where the temporary file lives: the folder, or its parent while the folder is missing.
    std::filesystem::path m_stagingFolder;
    bool m_folderMissing = false;
    std::filesystem::path m_temporaryPath; // empty while the file has no name
    int m_fd = -1;
    bool m_unnamed = false;
};

} // namespace loop
