// A save that a kill ends leaves the file as it was, and what it left beside the file goes at the
// file's next save; only temporaries of this program's own naming that no live save holds are ever
// removed, whoever else keeps files of similar names there.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ReplacementFile.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using foundation::PropertyListSerialization;
using foundation::ReplacementFile;
using Bytes = std::vector<std::uint8_t>;

Bytes contentsOf(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 31 + seed);
    return bytes;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A process that holds the file (made if need be) locked as a save of ours does, until it is killed.
pid_t holdLocked(const fs::path& file)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_CREAT | O_RDWR, 0600);
        ::flock(fd, LOCK_EX);
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    char byte = 0;
    const bool held = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    return held ? child : -1;
}

void kill(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace

TEST(ReplacementFile, ASaveKilledPartWayLeavesTheFileAsItWasAndTheNextSaveLeavesNothingBeside)
{
    testsupport::TemporaryDirectory folder;
    const fs::path file = folder / "song.tsong";
    Bytes saved = pattern(4 << 20, 1);
    PropertyListSerialization::writeFileAtomically(file, saved.data(), saved.size());
    constexpr int kChunks = 8;
    const Bytes after = pattern(kChunks << 20, 2);

    // A process saving the file is killed after each number of its chunks written, and once with
    // all of them written, before it puts the file in place.
    for (int written = 0; written <= kChunks; ++written) {
        SCOPED_TRACE(written);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ReplacementFile saving(file);
            for (int chunk = 0; chunk < kChunks; ++chunk) {
                saving.write(after.data() + (std::size_t(chunk) << 20), std::size_t(1) << 20);
                const char byte = 1;
                (void)!::write(progress[1], &byte, 1);
            }
            for (;;)
                ::pause();
        }
        ::close(progress[1]);
        for (int chunk = 0; chunk < written; ++chunk) {
            char byte = 0;
            ASSERT_EQ(::read(progress[0], &byte, 1), 1);
        }
        kill(child);
        ::close(progress[0]);
        EXPECT_TRUE(contentsOf(file) == saved) << "the file is as it was";

        saved = pattern(std::size_t(1 + written) << 16, std::uint8_t(3 + written));
        PropertyListSerialization::writeFileAtomically(file, saved.data(), saved.size());
        EXPECT_TRUE(contentsOf(file) == saved);
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string> { "song.tsong" }) << "nothing left beside it";
    }
}

TEST(ReplacementFile, OnlyStaleTemporariesOfItsOwnNamingGoAtTheNextSave)
{
    testsupport::TemporaryDirectory folder;
    const fs::path file = folder / "state.plist";
    const Bytes first = pattern(1000, 1);
    PropertyListSerialization::writeFileAtomically(file, first.data(), first.size());

    // Left by saves that were killed: one whose writer held its lock, one of a writer that took none.
    const pid_t killed = holdLocked(folder / ".state.plist.saving-Killed");
    ASSERT_GT(killed, 0);
    kill(killed);
    std::ofstream(folder / ".state.plist.saving-NoLock") << "a killed save's";
    // What stays: a save of ours under way in another process, another file's temporaries, names
    // that only look like ours, what is not a plain file, a file of another user, and a recording
    // left by a program killed while it recorded (its next start recovers it).
    const pid_t saving = holdLocked(folder / ".state.plist.saving-Saving");
    ASSERT_GT(saving, 0);
    std::ofstream(folder / ".other.plist.saving-Others") << "another file's";
    std::ofstream(folder / ".state.plist.recording-Killed") << "a killed recording's";
    std::ofstream(folder / ".state.plist.saving-toolong") << "not of our naming";
    std::ofstream(folder / "state.plist.saving-NotHid") << "not hidden";
    fs::create_symlink(folder / "state.plist", folder / ".state.plist.saving-Symlnk");
    fs::create_directory(folder / ".state.plist.saving-Folder");
    std::ofstream(folder / ".state.plist.saving-Strngr") << "another user's";
    ASSERT_EQ(::chown((folder / ".state.plist.saving-Strngr").c_str(), 65534, 65534), 0);

    const Bytes second = pattern(2000, 2);
    PropertyListSerialization::writeFileAtomically(file, second.data(), second.size());
    EXPECT_TRUE(contentsOf(file) == second);
    EXPECT_EQ(namesIn(folder.path()),
        (std::set<std::string> { "state.plist", ".state.plist.saving-Saving", ".other.plist.saving-Others",
            ".state.plist.saving-toolong", "state.plist.saving-NotHid", ".state.plist.saving-Symlnk",
            ".state.plist.saving-Folder", ".state.plist.saving-Strngr", ".state.plist.recording-Killed" }));

    // Once its writer is gone, the save that was under way left a stale temporary too: it goes
    // when a reader of the file asks, as opening it does.
    kill(saving);
    ReplacementFile::removeStaleTemporaryFiles(file);
    EXPECT_FALSE(fs::exists(folder / ".state.plist.saving-Saving"));
    EXPECT_TRUE(fs::exists(folder / ".other.plist.saving-Others"));
}

// Saves of several files of one folder within one sweep read the folder once: each still loses its
// own stale temporaries, one a save holds stays until it is let go, and those of files not saved stay.
TEST(ReplacementFile, WithinOneSweepEveryFileSavedLosesItsOwnStaleTemporariesAndNoOther)
{
    testsupport::TemporaryDirectory folder;
    const Bytes bytes = pattern(100, 1);
    std::ofstream(folder / ".a.plist.saving-Killed") << "a killed save's";
    std::ofstream(folder / ".b.plist.saving-Killed") << "a killed save's";
    std::ofstream(folder / ".c.plist.saving-Killed") << "a killed save of a file not saved";
    const pid_t saving = holdLocked(folder / ".b.plist.saving-Saving");
    ASSERT_GT(saving, 0);
    const ReplacementFile::SweepOnce sweep;
    for (const char* name : { "a.plist", "b.plist" })
        PropertyListSerialization::writeFileAtomically(folder / name, bytes.data(), bytes.size());
    EXPECT_EQ(namesIn(folder.path()),
        (std::set<std::string> { "a.plist", "b.plist", ".b.plist.saving-Saving", ".c.plist.saving-Killed" }));
    kill(saving);
    PropertyListSerialization::writeFileAtomically(folder / "b.plist", bytes.data(), bytes.size());
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string> { "a.plist", "b.plist", ".c.plist.saving-Killed" }));
}

TEST(ReplacementFile, TwoProcessesSavingOneFileEachPutAWholeFileInPlace)
{
    // Neither save removes the other's temporary while it is written: every save succeeds, and the
    // file is always one of them, whole.
    testsupport::TemporaryDirectory folder;
    const fs::path file = folder / "shared.plist";
    const Bytes a = pattern(1 << 18, 1);
    const Bytes b = pattern(1 << 18, 2);
    PropertyListSerialization::writeFileAtomically(file, a.data(), a.size());
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        int failed = 0;
        for (int i = 0; i < 20; ++i) {
            try {
                PropertyListSerialization::writeFileAtomically(file, b.data(), b.size());
            } catch (...) {
                ++failed;
            }
        }
        ::_exit(failed);
    }
    int failed = 0;
    for (int i = 0; i < 20; ++i) {
        try {
            PropertyListSerialization::writeFileAtomically(file, a.data(), a.size());
        } catch (...) {
            ++failed;
        }
        const Bytes now = contentsOf(file);
        EXPECT_TRUE(now == a || now == b) << "a whole file of one of the saves";
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's saves failed";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string> { "shared.plist" });
}

TEST(ReplacementFile, ASaveThroughASymbolicLinkWritesTheFileTheLinkNamesAndKeepsTheLink)
{
    // Links kept in one folder to files in another, read from somewhere else altogether.
    testsupport::TemporaryDirectory folder;
    const fs::path links = folder / "Links", files = folder / "Songs";
    fs::create_directories(links);
    fs::create_directories(files);
    const Bytes before = pattern(3000, 1), after = pattern(5000, 2);
    for (const char* name : { "Absolute.tsong", "Relative.tsong", "Chained.tsong", "Hard.tsong" })
        std::ofstream(files / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
    ASSERT_EQ(::chmod((files / "Relative.tsong").c_str(), 0640), 0);
    fs::create_symlink(files / "Absolute.tsong", links / "Absolute.tsong");
    fs::create_symlink("../Songs/Relative.tsong", links / "Relative.tsong");
    fs::create_symlink("Hop.tsong", links / "Chained.tsong");
    fs::create_symlink("../Songs/Chained.tsong", links / "Hop.tsong");
    fs::create_symlink("../Songs/New.tsong", links / "New.tsong");
    fs::create_hard_link(files / "Hard.tsong", links / "Hard.tsong");

    const struct {
        const char* link;
        const char* file; // in Songs: holds the save
    } throughLinks[] = {
        { "Absolute.tsong", "Absolute.tsong" }, { "Relative.tsong", "Relative.tsong" },
        { "Chained.tsong", "Chained.tsong" }, { "New.tsong", "New.tsong" }, // a link to no file yet makes that file
    };
    for (const auto& each : throughLinks) {
        SCOPED_TRACE(each.link);
        const fs::path link = links / each.link;
        const fs::path named = fs::read_symlink(link);
        PropertyListSerialization::writeFileAtomically(link, after.data(), after.size());
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_EQ(fs::read_symlink(link), named) << "naming what it named";
        EXPECT_TRUE(contentsOf(files / each.file) == after) << "the file the link names holds the save";
    }
    EXPECT_EQ(fs::status(files / "Relative.tsong").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the file keeps its own permissions";

    // A hard link is a name of its own: the save puts a new file at that name, the other name keeps
    // the file it had.
    PropertyListSerialization::writeFileAtomically(links / "Hard.tsong", after.data(), after.size());
    EXPECT_TRUE(contentsOf(links / "Hard.tsong") == after);
    EXPECT_TRUE(contentsOf(files / "Hard.tsong") == before);

    // Links in a circle, and a link into a folder that is not there: refused, nothing written.
    fs::create_symlink("Round.tsong", links / "About.tsong");
    fs::create_symlink("About.tsong", links / "Round.tsong");
    fs::create_symlink("../Gone/Song.tsong", links / "Nowhere.tsong");
    const struct {
        const char* link;
        const char* reason;
    } refused[] = {
        { "About.tsong", "Too many levels of symbolic links" },
        { "Nowhere.tsong", "No such file or directory" },
    };
    for (const auto& each : refused) {
        SCOPED_TRACE(each.link);
        try {
            PropertyListSerialization::writeFileAtomically(links / each.link, after.data(), after.size());
            ADD_FAILURE() << "the save went ahead";
        } catch (const std::exception& failure) {
            EXPECT_NE(std::string(failure.what()).find(each.reason), std::string::npos) << failure.what();
        }
        EXPECT_TRUE(fs::is_symlink(links / each.link));
    }
    EXPECT_FALSE(fs::exists(folder / "Gone"));
    EXPECT_EQ(namesIn(links),
        (std::set<std::string> { "Absolute.tsong", "Relative.tsong", "Chained.tsong", "Hop.tsong", "New.tsong",
            "Hard.tsong", "About.tsong", "Round.tsong", "Nowhere.tsong" }));
    EXPECT_EQ(namesIn(files),
        (std::set<std::string> { "Absolute.tsong", "Relative.tsong", "Chained.tsong", "New.tsong", "Hard.tsong" }));
}
