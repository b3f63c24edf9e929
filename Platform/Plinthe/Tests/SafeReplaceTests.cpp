// A save that fails, for whatever reason, leaves the original file byte for
// byte as it was and reports the failure; it leaves no temporary file for long,
// and targets that may not be replaced are refused before anything is written.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Plinthe/IO/CFile.h"
#include "Plinthe/Tests/LoopFileTestSupport.h"
#include "Plinthe/Tests/TagSave.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"

using namespace looptest;

namespace {

// Fails once a given number of bytes has been written, as a failing disk would.
class FailingWriter : public loop::CAIFWriter {
public:
    // The budget covers the whole life of the writer, over all its calls, so a test picks how far
    // a save gets before the error.
    FailingWriter(const std::filesystem::path& path, const loop::IFileParserRef& parser, bool isNew, std::size_t budget)
        : loop::CAIFWriter(path, parser, isNew)
        , m_budget(budget)
    {
    }

protected:
    // Refuses a request larger than what is left of the budget and writes no part of it; otherwise
    // it counts the bytes off and passes them on. With a budget of 100, a write of 60 bytes goes
    // through and leaves 40, and a following one of 54 throws.
    void writeBytesAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        // Compared before the subtraction, since the budget is unsigned and would wrap round to a
        // huge number. A write of exactly the bytes left still passes.
        if (size > m_budget)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Input/output error");
        m_budget -= size;
        loop::CAIFWriter::writeBytesAt(offset, data, size);
    }

private:
    // Bytes that may still be written; it only goes down.
    std::size_t m_budget;
};

// Interleaved stereo, so 20000 frames give 40000 samples, or 80000 bytes of 16 bits. The same
// count gives the same samples in every run.
std::vector<std::int16_t> someAudio(std::size_t frames)
{
    std::vector<std::int16_t> samples(frames * 2);
    // The multiplier is odd, so no value repeats within 65536 samples. The unsigned subtraction
    // wraps for small remainders and the cast brings the value back into range: sample 0 is -32768
    // and sample 1 is 7919 - 32768 = -24849.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t((i * 7919) % 65536 - 32768);
    return samples;
}

// Counts the entries directly in the folder: hidden files, links and subfolders count one each,
// and what lies inside a subfolder does not count. A forgotten hidden temporary file therefore
// shows up in the number.
std::size_t filesIn(const std::filesystem::path& folder)
{
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Changes the tags through the file's parser, after a full parse; the disk keeps its old bytes
// until saveFile. Tests that read the result back find the second string as mAuthor and the last
// as mComment.
void editTags(const loop::IFileRef& file)
{
    auto parser = file->getFileParserRef();
    parser->parse(loop::IFileParser::kParseAll);
    parser->setFileInformation({ "name", "someone else", "", "changed" });
}

} // namespace

TEST(SafeReplace, InjectedWriteErrorLeavesOriginalAndNoTemporaryFile)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    writeAIFF(path, someAudio(20000), 44100, 2);
    const auto original = fileBytes(path);

    // The audio alone is 80000 bytes, so each budget runs out before the file is complete: at the
    // first byte, after a small start, and well into the data.
    for (std::size_t budget : { std::size_t(0), std::size_t(100), std::size_t(40000) }) {
        SCOPED_TRACE(budget);
        // A new file object for each budget, so that nothing a failed save left in memory reaches
        // the next round.
        loop::IFileRef file = new loop::CFile(path);
        editTags(file);
        auto failing = [budget](const std::filesystem::path& p, const loop::IFileParserRef& parser, bool isNew) {
            return loop::CAIFWriterRef(new FailingWriter(p, parser, isNew, budget));
        };
        try {
            saveFile(file, path, false, failing);
            // Returns from the test at once, so the remaining budgets are not tried after a save
            // that wrongly succeeds.
            FAIL() << "the save reported success";
        } catch (const zeltrix::CException& error) {
            // Looks for the injected text, as a CException thrown for some other reason would
            // otherwise pass for the expected one.
            EXPECT_NE(std::string(error.what()).find("Input/output error"), std::string::npos) << error.what();
        }
        EXPECT_TRUE(fileBytes(path) == original);
        EXPECT_EQ(filesIn(folder.path()), 1u);
    }
}

// Here the failure comes from the callback handed to saveFile and not from the writer. It is no
// CException, and EXPECT_THROW names its type, so it has to come out of the save unchanged.
TEST(SafeReplace, WriterReleasedBeforeTheLastSampleLeavesOriginal)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    writeAIFF(path, someAudio(5000), 44100, 2);
    const auto original = fileBytes(path);
    loop::IFileRef file = new loop::CFile(path);
    editTags(file);
    EXPECT_THROW(
        saveFile(file, path, false, {}, [] { throw std::runtime_error("the copy stopped"); }), std::runtime_error);
    EXPECT_TRUE(fileBytes(path) == original);
    EXPECT_EQ(filesIn(folder.path()), 1u);
}

TEST(SafeReplace, KilledProcessLeavesOriginal)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    writeAIFF(path, someAudio(50000), 44100, 2);
    const auto original = fileBytes(path);

    // The save runs in a child so that the kill ends only that process, while the parent lives on
    // to look at the folder.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        loop::IFileRef file = new loop::CFile(path);
        editTags(file);
        // Killed in the middle of writing the audio.
        saveFile(file, path, false, {}, [] { ::kill(::getpid(), SIGKILL); });
        // Reached only if the save returned without the kill, which the parent then notices
        // because no signal ended the child. Leaving by _exit keeps the child from returning into
        // the test runner and destroying its own copy of the temporary folder object.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // SIGKILL cannot be caught, so no destructor or handler ran in the child; whatever state the
    // folder is in now was reached without any tidying up.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fileBytes(path) == original);
    loop::IFileRef reopened = new loop::CFile(path); // still a good file
    // 50000 frames of two channels.
    EXPECT_EQ(readWithPlinthe(path).ints.size(), 100000u);
    EXPECT_EQ(filesIn(folder.path()), 1u) << "the killed save left a temporary file behind";
}

TEST(SafeReplace, TemporaryFilesOfKilledSavesAreRemovedAtTheNextSave)
{
    // Where the file system has no unnamed files a killed save leaves its hidden
    // file behind: a process that holds one locked and is then killed stands for it.
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    writeAIFF(path, someAudio(1000), 44100, 2);
    // Starts a process that creates the named file, locks it and sleeps until killed. The byte
    // sent through the pipe comes after the lock, so once this returns the lock is held. The
    // caller has to kill and reap the process it gets back.
    auto holder = [&](const char* name) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            // Opened in the child, so no other process shares this open file and its lock ends
            // with the child, while the file itself stays in the folder.
            const int fd = ::open((folder / name).c_str(), O_CREAT | O_RDWR, 0600);
            ::flock(fd, LOCK_EX);
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
        }
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    };
    // Both names have the form of a temporary file of loop.aiff, with six characters after the
    // dash; only the lock tells an abandoned one from one in use.
    const pid_t killed = holder(".loop.aiff.saving-Killed");
    const pid_t saving = holder(".loop.aiff.saving-Saving");
    // Two near misses that must survive: the first has the right form but belongs to another file
    // name, the second has seven characters after the dash instead of six.
    std::ofstream(folder / ".other.aiff.saving-Others") << "another file's";
    std::ofstream(folder / ".loop.aiff.saving-toolong") << "not one of ours";
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);

    // The killed process has been waited for, so its lock is certainly gone before the save looks
    // for abandoned files.
    loop::IFileRef file = new loop::CFile(path);
    editTags(file);
    saveFile(file, path, false);
    EXPECT_FALSE(std::filesystem::exists(folder / ".loop.aiff.saving-Killed"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".loop.aiff.saving-Saving")) << "a save in progress keeps its file";
    EXPECT_TRUE(std::filesystem::exists(folder / ".other.aiff.saving-Others"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".loop.aiff.saving-toolong"));
    // The loop itself and the three files that had to stay.
    EXPECT_EQ(filesIn(folder.path()), 4u);
    ::kill(saving, SIGKILL);
    ::waitpid(saving, nullptr, 0);
}

TEST(SafeReplace, NamesAsLongAsTheFolderAllowsAreSaved)
{
    testsupport::TemporaryDirectory folder;
    // Up to 255 bytes, the longest name of the usual file systems, in plain letters and in letters
    // of two bytes, whose temporary name must not end inside a letter.
    std::vector<std::string> names;
    // Judging by the names in the test above, a temporary name adds a leading dot and fourteen
    // characters at the end. A name of 240 bytes then comes to exactly 255 and fits whole; from
    // 247 on, the full form would be too long.
    for (const std::size_t length : { 240u, 247u, 251u, 254u, 255u }) {
        names.push_back(std::string(length - 5, 'L') + ".aiff");
        std::string accented;
        // Adds two-byte letters as long as they fit before the four bytes of the extension. For a
        // length of 247 that is 121 letters, or 242 bytes of the 243 wanted.
        while (accented.size() + 2 <= length - 4)
            accented += "\u00e9";
        // Fills the one byte left over when the room is odd, so the name has exactly the length
        // under test.
        accented.resize(length - 4, 'L');
        names.push_back(accented + ".aif");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const auto path = folder / name;
        writeAIFF(path, someAudio(2000), 44100, 2);
        loop::IFileRef file = new loop::CFile(path);
        editTags(file);
        saveFile(file, path, false);
        loop::IFileRef reopened = new loop::CFile(path);
        auto parser = reopened->getFileParserRef();
        parser->parse(loop::IFileParser::kParseAll);
        loop::IFileParser::FileInformation information;
        parser->getFileInformation(information);
        EXPECT_EQ(information.mComment, "changed");
        // Each name starts with an empty folder, so anything still there after the removal was
        // left by this save.
        std::filesystem::remove(path);
        EXPECT_EQ(filesIn(folder.path()), 0u) << "a temporary file was left behind";
    }
}

TEST(SafeReplace, AFolderToSaveIntoIsMadeOnlyWithTheCompleteFile)
{
    testsupport::TemporaryDirectory folder;
    const auto source = folder / "loop.aiff";
    writeAIFF(source, someAudio(50000), 44100, 2);
    const auto converted = folder / "Converted" / "loop.aiff";

    // A failing disk, and a save killed half-way, leave no folder.
    {
        loop::IFileRef file = new loop::CFile(source);
        editTags(file);
        // 40000 bytes are a fifth of the 200000 bytes of audio, so the disk fails in the middle of
        // the data.
        auto failing = [](const std::filesystem::path& p, const loop::IFileParserRef& parser, bool isNew) {
            return loop::CAIFWriterRef(new FailingWriter(p, parser, isNew, 40000));
        };
        EXPECT_THROW(saveFile(file, converted, true, failing), zeltrix::CException);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        loop::IFileRef file = new loop::CFile(source);
        editTags(file);
        saveFile(file, converted, true, {}, [] { ::kill(::getpid(), SIGKILL); });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(std::filesystem::exists(converted.parent_path()));
    // The source alone: neither failed save left a file beside it or a folder.
    EXPECT_EQ(filesIn(folder.path()), 1u) << "a temporary file was left behind";

    loop::IFileRef file = new loop::CFile(source);
    editTags(file);
    saveFile(file, converted, true);
    EXPECT_EQ(filesIn(converted.parent_path()), 1u);
    EXPECT_EQ(readWithPlinthe(converted).ints.size(), 100000u);
    // The source and the new folder, which counts as one entry.
    EXPECT_EQ(filesIn(folder.path()), 2u);
}

TEST(SafeReplace, TargetsTheWriterMayNotReplaceAreRefusedClearly)
{
    testsupport::TemporaryDirectory folder;
    const auto source = folder / "loop.aiff";
    writeAIFF(source, someAudio(1000), 44100, 2);
    const auto wave = folder / "loop.wav";
    ASSERT_TRUE(run("sox -q -n -r 44100 -c 2 -b 16 " + quoted(wave) + " synth 0.05 sine 440"));
    const auto readOnly = folder / "locked.aiff";
    std::filesystem::copy_file(source, readOnly);
    std::filesystem::permissions(readOnly,
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // The contents of the two targets that already exist, to compare after all the refusals.
    const auto before = std::pair { fileBytes(wave), fileBytes(readOnly) };

    // Each message is only a part of the expected text. The upper-case name expects the lower-case
    // extension in its message, so the extension is compared and reported without regard to case.
    const struct {
        std::filesystem::path target;
        bool isNew;
        const char* message;
    } cases[] = {
        { wave, false, "cannot be saved under a \".wav\" name" },
        { folder / "New.WAV", true, "cannot be saved under a \".wav\" name" },
        { folder / "loop.flac", true, "cannot be saved under a \".flac\" name" },
        { readOnly, false, "the file is read-only" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.filename().string());
        // The source is the same good file in every case, so only the target can be the cause of a
        // refusal.
        loop::IFileRef file = new loop::CFile(source);
        editTags(file);
        try {
            saveFile(file, c.target, c.isNew);
            // Unlike FAIL, this does not leave the test, so the other targets are still tried.
            ADD_FAILURE() << "the save went ahead";
        } catch (const zeltrix::CException& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(before == std::pair(fileBytes(wave), fileBytes(readOnly)));
    EXPECT_EQ(std::filesystem::status(readOnly).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // The source and the two existing targets: the refused new names were not created, not even as
    // empty files.
    EXPECT_EQ(filesIn(folder.path()), 3u);
}

TEST(SafeReplace, ASaveThroughASymbolicLinkReplacesTheFileTheLinkNamesAndKeepsTheLink)
{
    // A loop kept in one folder, tagged through a relative link in another.
    testsupport::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "Loops");
    std::filesystem::create_directories(folder / "Project");
    const auto loopFile = folder / "Loops" / "loop.aiff";
    const auto link = folder / "Project" / "loop.aiff";
    writeAIFF(loopFile, someAudio(5000), 44100, 2);
    // A relative target counts from the folder of the link, not from the working directory of the
    // process, so the save has to resolve it from there.
    std::filesystem::create_symlink("../Loops/loop.aiff", link);
    const auto original = fileBytes(loopFile);

    loop::IFileRef file = new loop::CFile(link);
    editTags(file);
    saveFile(file, link, false);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(std::filesystem::read_symlink(link), "../Loops/loop.aiff");
    EXPECT_FALSE(fileBytes(loopFile) == original) << "the loop holds the new tags";
    loop::IFileRef saved = new loop::CFile(loopFile);
    auto parser = saved->getFileParserRef();
    parser->parse(loop::IFileParser::kParseAll);
    loop::IFileParser::FileInformation information;
    ASSERT_TRUE(parser->getFileInformation(information));
    EXPECT_EQ(information.mAuthor, "someone else");
    EXPECT_EQ(readWithPlinthe(loopFile).ints.size(), 10000u);
    EXPECT_EQ(filesIn(folder / "Loops"), 1u);
    // The link only; no temporary file stays beside it either.
    EXPECT_EQ(filesIn(folder / "Project"), 1u);
}

TEST(SafeReplace, FullDiskLeavesOriginalAndReportsTheError)
{
    testsupport::TemporaryDirectory folder;
    const auto mountPoint = folder / "small";
    std::filesystem::create_directory(mountPoint);
    // Mounting needs rights the test may not have, and without them the case is skipped rather
    // than failed.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=300k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the injected-error and killed-process cases cover the rest";
    // Unmounts on every way out of the test, the early return of FAIL included. Declared after the
    // temporary folder, it is destroyed before it, so the mount is gone when the folder goes.
    // MNT_DETACH works even while something in the mount is still open.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount { mountPoint };

    const auto path = mountPoint / "loop.aiff";
    writeAIFF(path, someAudio(50000), 44100, 2); // 200 kB: a second copy does not fit
    const auto original = fileBytes(path);
    loop::IFileRef file = new loop::CFile(path);
    editTags(file);
    try {
        saveFile(file, path, false);
        FAIL() << "the save reported success on a full disk";
    } catch (const zeltrix::CException& error) {
        EXPECT_NE(std::string(error.what()).find("No space left"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fileBytes(path) == original);
    // Counted inside the small file system, where the loop lies.
    EXPECT_EQ(filesIn(mountPoint), 1u);
}
