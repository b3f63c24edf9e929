#pragma once
// The one way a file is saved whole or not at all: written beside its target and put in the
// target's place in one step, so that a failure, a full disk or a killed process never leaves a
// damaged target. Where the file system has unnamed files (O_TMPFILE) nothing is visible in the
// folder until the file is complete; elsewhere, and for the moment between naming the finished
// file and renaming it, a hidden temporary file named by TemporaryFileName is used. A temporary
// file is held locked (flock) for as long as its writer lives, which tells a stale one, left by a
// save that was killed, from one that another save, of this process or another, is writing now:
// stale ones of the target are removed when the target is saved next, and when a caller opening
// it asks (removeStaleTemporaryFiles), reading their folder once for many files within a
// SweepOnce. Only regular files of this naming, owned by the user and locked by nobody, are ever
// removed.
//
// Where the caller asks for it (Folder::MadeWithFile), a target whose folder does not exist yet (its
// parent does) is built in the parent, and the folder is made only when the file is put in place: a
// failed or killed save leaves no empty folder behind; and a folder removed while its file was being
// written is made again when the file is put in place, so what was written is not lost. Otherwise a
// missing folder fails the save.
//
// A recording (Kind::Recording) is written under a hidden name of its own from the start, never
// unnamed, with ".recording-" in place of ".saving-": a program that ends without warning leaves
// what reached the disk there for its next start to recover, and no sweep of stale saves removes it.
//
// A target that is a symbolic link is saved through it: the file the link names (in the end, through
// a chain of links; a relative link read from the link's own folder) is the one replaced, and the
// link stays a link. A link that names no file yet makes that file. A hard link is replaced by a new
// file at the name, as any replacement by rename replaces it.
//
// Errors raise foundation::Exception named kWriteExceptionName, whose reason reads
// "Cannot write "<target>": <why>".
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace foundation {

class ReplacementFile {
public:
    static constexpr const char* kWriteExceptionName = "FileWriteException";
    enum class Folder { MustExist, MadeWithFile };
    enum class Kind { Save, Recording };

    // Raises when the target exists but may not be replaced (read-only) or no temporary file can
    // be made. mode: the permissions the finished file gets; without one, those of the file it
    // replaces, or those of a new file (the umask applied).
    explicit ReplacementFile(const std::filesystem::path& target, std::optional<mode_t> mode = std::nullopt,
        Folder folder = Folder::MustExist, Kind kind = Kind::Save);
    // Abandons the file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    int descriptor() const { return m_fd; }
    // The file replaced: the target, or the file its links name.
    const std::filesystem::path& target() const { return m_target; }
    // Asked by commit right before the file takes the target's place: a reason not to (empty: it
    // may) abandons the file and raises with that reason, the target staying as it was. A caller
    // that read the target first makes sure there that it is still the file it read.
    void setReplaceCheck(std::function<std::string()> check) { m_replaceCheck = std::move(check); }

    // Writes all of the bytes at the file's end; raises on failure (the target stays as it was).
    void write(const void* bytes, std::size_t size);
    // Flushes the file to disk and puts it in the target's place. Raises and abandons the file
    // when that fails; the target then stays as it was.
    void commit();
    // Removes the temporary file; the target stays as it was.
    void abandon() noexcept;

    // Whether the entry is a hidden temporary name of the target: "." + name + ".saving-" + six
    // letters, the name cut short where the whole would be longer than a name may be.
    static bool isTemporaryNameOf(const std::string& entry, const std::filesystem::path& target);
    // Removes temporary files of the target that no process holds any more, from the folder where
    // they are made. Never raises: what cannot be removed stays.
    static void removeStaleTemporaryFiles(const std::filesystem::path& target) noexcept;
    // While one lives, a folder is read for stale temporaries once on this thread: the first save
    // or sweep there reads it, later ones of other files there take theirs from what was read. A
    // listing or a save of many files in one folder then reads it once, not once per file; what
    // goes stale meanwhile goes the next time. A scope within another adds nothing.
    class SweepOnce {
    public:
        SweepOnce();
        ~SweepOnce();
        SweepOnce(const SweepOnce&) = delete;
        SweepOnce& operator=(const SweepOnce&) = delete;

    private:
        friend class ReplacementFile;
        bool m_active = false;
        // The temporaries' names found in each folder read.
        std::map<std::filesystem::path, std::vector<std::string>> m_found;
    };
    // Where the target's temporary file is made: its folder, or the folder's parent while the
    // folder itself is missing.
    static std::filesystem::path stagingFolderOf(const std::filesystem::path& target);
    // The folder the target lies in: its parent, or the current folder for a bare name.
    static std::filesystem::path folderOf(const std::filesystem::path& target);
    // The file a save of the path writes: the path itself, or the file its symbolic links name in
    // the end, whether or not that file exists; a link still where links go round in a circle or
    // deeper than the system follows them (a save of it is refused).
    static std::filesystem::path fileBehindLinks(const std::filesystem::path& path);

private:
    [[noreturn]] void fail(const std::string& why) const;
    void openUnnamed();
    void openNamed();
    // The file's bytes into a new named temporary file in the folder, which takes its place (a
    // named file that went with its folder cannot be given a name again).
    void copyIntoNewFile();
    std::string_view infix() const;
    // Removes the entry of the folder when it is a stale temporary; answers whether it went.
    static bool removeIfStale(int folder, const char* entry) noexcept;

    std::filesystem::path m_target;
    Kind m_kind = Kind::Save;
    std::filesystem::path m_folder;
    // Where the temporary file lives: the folder, or its parent while the folder is missing.
    std::filesystem::path m_stagingFolder;
    bool m_makesFolder = false;
    bool m_folderMissing = false;
    std::filesystem::path m_temporaryPath; // empty while the file has no name
    int m_fd = -1;
    bool m_unnamed = false;
    std::function<std::string()> m_replaceCheck;
};

} // namespace foundation
