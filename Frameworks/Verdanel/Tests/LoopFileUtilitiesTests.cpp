// The loop file utilities on a temporary folder, and opening files in the tagging application
// through a desktop entry that starts a stand-in program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/statvfs.h>

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Desktop/LaunchServices.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "Verdanel/LoopFileUtilities.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// An existing file is overwritten.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(LoopFileUtilities, UniqueFileNamesCountUpInTheSameFolder)
{
    testsupport::TemporaryDirectory folder;
    const std::string take = (folder / "Take.aif").string();
    // A free name comes back unchanged, and asking for it does not create the file.
    EXPECT_EQ(LoopFileUtilities::uniqueFileName(take), take);
    touch(take);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // Each round asks about the same first name. Only the touch below makes the number taken,
        // and without it every round would give Take-1.aif.
        const std::string next = LoopFileUtilities::uniqueFileName(take);
        names.push_back(fs::path(next).filename().string());
        EXPECT_EQ(fs::path(next).parent_path(), folder.path());
        touch(next);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "Take-1.aif", "Take-2.aif", "Take-3.aif" }));

    // A link to nowhere takes its name too; other delimiters and names without extension.
    fs::create_symlink(folder / "gone", folder / "Loop 1.wav");
    touch(folder / "Loop.wav");
    EXPECT_EQ(
        fs::path(LoopFileUtilities::uniqueFileName((folder / "Loop.wav").string(), " ")).filename(), "Loop 2.wav");
    touch(folder / "Notes");
    EXPECT_EQ(fs::path(LoopFileUtilities::uniqueFileName((folder / "Notes").string())).filename(), "Notes-1");
}

TEST(LoopFileUtilities, OneOrMoreFilesExist)
{
    testsupport::TemporaryDirectory folder;
    touch(folder / "b.aif");
    // An empty list has no existing file, and one existing file among missing ones is enough.
    EXPECT_FALSE(LoopFileUtilities::oneOrMoreFilesExists({}));
    EXPECT_FALSE(LoopFileUtilities::oneOrMoreFilesExists({ (folder / "a.aif").string() }));
    EXPECT_TRUE(LoopFileUtilities::oneOrMoreFilesExists({ (folder / "a.aif").string(), (folder / "b.aif").string() }));
}

TEST(LoopFileUtilities, EnsureDirectoryExistsMakesTheMissingFolders)
{
    testsupport::TemporaryDirectory home;
    // The tilde is expanded from HOME, so pointing it at the temporary folder keeps the test out
    // of the user's real home.
    testsupport::ScopedVariable variable("HOME", home.path().string());
    fs::create_directory(home / "x");
    EXPECT_TRUE(LoopFileUtilities::ensureDirectoryExists("~/x/y/z"));
    EXPECT_TRUE(fs::is_directory(home / "x/y/z"));
    EXPECT_TRUE(LoopFileUtilities::ensureDirectoryExists("~/x/y/z/"));
    // The path is tidied before folders are made: "x/./y/../w//v" comes down to x/w/v.
    EXPECT_TRUE(LoopFileUtilities::ensureDirectoryExists((home / "x/./y/../w//v").string()));
    EXPECT_TRUE(fs::is_directory(home / "x/w/v"));

    touch(home / "file");
    // A plain file in the way is a failure, both as a parent and as the folder asked for, and so
    // is an empty path.
    EXPECT_FALSE(LoopFileUtilities::ensureDirectoryExists((home / "file/sub").string()));
    EXPECT_FALSE(LoopFileUtilities::ensureDirectoryExists((home / "file").string()));
    EXPECT_FALSE(LoopFileUtilities::ensureDirectoryExists(""));
    EXPECT_EQ(LoopFileUtilities::standardizedPath("~"), home.path().string());
}

TEST(LoopFileUtilities, FreeSpaceIsMeasuredOnTheNearestExistingFolder)
{
    testsupport::TemporaryDirectory folder;
    // Measures independently of the utilities: block size times the blocks open to ordinary users,
    // so 1000 blocks of 4096 bytes are 4,096,000. Both factors are widened to 64 bits before they
    // are multiplied.
    auto available = [](const fs::path& path) {
        struct statvfs info;
        EXPECT_EQ(::statvfs(path.c_str(), &info), 0);
        return static_cast<std::int64_t>(info.f_frsize) * static_cast<std::int64_t>(info.f_bavail);
    };
    const std::int64_t before = available(folder.path());
    // "New Folder" does not exist and could not be measured itself, so the answer has to come from
    // the folder above it.
    const auto measured = static_cast<std::int64_t>(
        LoopFileUtilities::calculateFreeDiskSpace((folder / "New Folder/take.aif").string()));
    const std::int64_t after = available(folder.path());
    // Other programs may write meanwhile.
    constexpr std::int64_t slack = 256LL << 20;
    // Free space may rise or fall between the two readings, so the smaller one bounds the result
    // from below and the larger from above, each with 268,435,456 bytes to spare.
    EXPECT_GE(measured, std::min(before, after) - slack);
    EXPECT_LE(measured, std::max(before, after) + slack);
    EXPECT_GT(measured, 0);
    EXPECT_EQ(LoopFileUtilities::calculateFreeDiskSpace(""), 0u);
}

// A desktop entry for the tagging application whose program records what it is asked to open.
class InstalledEditor : public ::testing::Test {
protected:
    // The field code decides how the files are handed over: %F gives all of them to one program,
    // %f one file to each. The quotes in Exec keep paths with spaces whole, and the second Exec
    // belongs to another group, so it must not be the one that is started.
    void install(const std::string& fieldCode)
    {
        fs::create_directories(dataHome / "applications");
        std::ofstream entry(dataHome / "applications" / "com.orvane.TessarynLoopUtility.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Tessaryn Loop Utility\n"
              << "Exec=\"" << EDITOR_STAND_IN << "\" \"" << (records / "opened").string() << "\" " << fieldCode << "\n"
              << "[Desktop Action New]\nExec=false\n";
    }

    // What each started program was asked to open, once all of them have written it.
    std::vector<std::vector<std::string>> waitForRecords(std::size_t count)
    {
        std::vector<std::vector<std::string>> opened;
        testsupport::waitUntil([&] {
            // Each poll reads the folder afresh. Without clearing, records found by an earlier
            // poll would be counted twice.
            opened.clear();
            for (const fs::directory_entry& file : fs::directory_iterator(records.path())) {
                if (file.path().extension() == ".partial")
                    continue;
                std::ifstream stream(file.path(), std::ios::binary);
                std::stringstream bytes;
                bytes << stream.rdbuf();
                std::vector<std::string> arguments;
                std::string argument;
                // Every argument ends with a NUL byte, the last one too, so "a" and "b" are read
                // as exactly two strings and spaces or line breaks in names survive.
                while (std::getline(bytes, argument, '\0'))
                    arguments.push_back(argument);
                opened.push_back(arguments);
            }
            return opened.size() >= count;
        });
        // Neither the order of the programs nor that of the folder listing is fixed, so the
        // records are sorted before a test compares them.
        std::sort(opened.begin(), opened.end());
        return opened;
    }

    // The folders come before the variables that take their paths. Destruction runs the other way,
    // so the environment is restored before the folders are removed.
    testsupport::TemporaryDirectory dataHome;
    testsupport::TemporaryDirectory noSystemEntries;
    testsupport::TemporaryDirectory records;
    testsupport::TemporaryDirectory loops;
    testsupport::ScopedVariable home { "XDG_DATA_HOME", dataHome.path().string() };
    testsupport::ScopedVariable system { "XDG_DATA_DIRS", noSystemEntries.path().string() };
};

TEST_F(InstalledEditor, OpensFilesWithAnyNameAsArgumentsWithoutAShell)
{
    install("%F");
    // Spaces, quotes, accents and shell syntax in one launch. Had a shell seen the last name, it
    // would have run touch and left a file called "pwned", which the end of the test looks for.
    const std::vector<std::string> names { "Drum Loop 1.aif", "it's a \"quoted\" loop.wav", "Ünïcødé Bäss – 120.aif",
        "$(touch pwned); `touch pwned`.aif" };
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back((loops / name).string());
        touch(loops / name);
    }
    LoopFileUtilities::openEditorWithPaths(paths);
    const auto opened = waitForRecords(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], paths);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(loops / "pwned"));
}

TEST_F(InstalledEditor, AProgramThatTakesOneFileAtATimeIsStartedForEach)
{
    install("--open=%f");
    const fs::path previous = fs::current_path();
    // Gives the bare name "a b.aif" a folder to be resolved against. The program must receive the
    // full path, because it need not share this working folder.
    fs::current_path(loops.path());
    LoopFileUtilities::openEditorWithPaths({ "a b.aif", (loops / "c.aif").string() });
    fs::current_path(previous);
    const auto opened = waitForRecords(2);
    EXPECT_EQ(opened,
        (std::vector<std::vector<std::string>> {
            { "--open=" + (loops / "a b.aif").string() }, { "--open=" + (loops / "c.aif").string() } }));
}

TEST_F(InstalledEditor, WithoutTheApplicationTheFileAndWhatIsMissingAreSaid)
{
    EXPECT_FALSE(ui::LaunchServices::applicationForBundleIdentifier(LoopFileUtilities::kEditorIdentifier));
    // Gives the last alert as title and message in one string, or an empty string if none was
    // shown. The dialog service is made anew for each call, so an earlier alert cannot be mistaken
    // for this one.
    auto failureOpening = [&](const fs::path& file) {
        ui::ScriptedDialogService dialogs;
        ui::ActionBoundary::perform(
            "Open in Tagging Application", nullptr, [&] { LoopFileUtilities::openInEditor(file.string()); });
        return dialogs.alerts().empty() ? std::string()
                                        : dialogs.alerts().back().title + "|" + dialogs.alerts().back().message;
    };
    const std::string said = failureOpening(loops / "a #1.aif");
    EXPECT_NE(said.find("a #1.aif"), std::string::npos) << said;
    EXPECT_NE(said.find("com.orvane.TessarynLoopUtility.desktop"), std::string::npos) << said;
    // A hidden entry hides the application, as the desktop has it.
    install("%F");
    EXPECT_TRUE(ui::LaunchServices::applicationForBundleIdentifier(LoopFileUtilities::kEditorIdentifier));
    {
        // Opening the stream empties the file, so this replaces the whole entry, and the braces
        // close it before the lookup. The changed answer shows that the entry is read again and
        // not remembered.
        std::ofstream hidden(dataHome / "applications" / "com.orvane.TessarynLoopUtility.desktop");
        hidden << "[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\nHidden=true\n";
    }
    EXPECT_FALSE(ui::LaunchServices::applicationForBundleIdentifier(LoopFileUtilities::kEditorIdentifier));
    EXPECT_NE(failureOpening(loops / "b.aif").find("not installed"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(records.path()));
}

TEST_F(InstalledEditor, WithoutAnOpenerShowingAFileSaysWhichFileAndWhatIsMissing)
{
    // The search path holds only an empty folder, so xdg-open cannot be found even on a machine
    // that has it.
    testsupport::ScopedVariable path { "PATH", noSystemEntries.path().string() };
    ui::ScriptedDialogService dialogs;
    ui::ActionBoundary::perform("Show in File Manager", nullptr,
        [&] { LoopFileUtilities::revealInFileViewer((loops / "kick 100%.aif").string()); });
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    const std::string said = dialogs.alerts().back().title + "|" + dialogs.alerts().back().message;
    EXPECT_NE(said.find("kick 100%.aif"), std::string::npos) << said;
    EXPECT_NE(said.find("xdg-open"), std::string::npos) << said;
}

TEST_F(InstalledEditor, AnOpenerThatFindsNoFileManagerIsToldWithTheFileAndWhatItSaid)
{
    // Stand-in openers on the PATH: one that finds nothing to show a folder with, one that shows it,
    // and one still busy (as an opener that runs the file manager itself).
    auto opener = [&](const std::string& body) {
        std::ofstream script(noSystemEntries / "xdg-open");
        script << "#!/bin/sh\n" << body << "\n";
        // Closed before it can be started: the whole text must be on disk, and Linux may refuse to
        // run a file that is still open for writing.
        script.close();
        fs::permissions(noSystemEntries / "xdg-open", fs::perms::owner_all);
    };
    testsupport::ScopedVariable path { "PATH", noSystemEntries.path().string() };
    auto reveal = [&](const fs::path& file) {
        ui::ScriptedDialogService dialogs;
        ui::ActionBoundary::perform(
            "Show in File Manager", nullptr, [&] { LoopFileUtilities::revealInFileViewer(file.string()); });
        return dialogs.alerts().empty() ? std::string()
                                        : dialogs.alerts().back().title + "|" + dialogs.alerts().back().message;
    };
    // Writes its reason to the error output and ends with status 3. The alert must carry both,
    // along with the file's name.
    opener("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
    const std::string said = reveal(loops / "kick 100%.aif");
    EXPECT_NE(said.find("kick 100%.aif"), std::string::npos) << said;
    EXPECT_NE(said.find("no method available"), std::string::npos) << said;
    EXPECT_NE(said.find("status 3"), std::string::npos) << said;
    // Ended without a word: the status alone is told.
    opener("exit 4");
    EXPECT_NE(reveal(loops / "b.aif").find("status 4"), std::string::npos);

    opener("exit 0");
    EXPECT_EQ(reveal(loops / "b.aif"), "");
    // One still busy: it runs on until the test ends it (or the patience has passed), and the reveal is
    // over while it runs.
    testsupport::TemporaryDirectory busy;
    // The shell writes its own process id first, then sleeps in steps of a tenth of a second. A
    // patience count of 10000 would give 100 rounds, about 10 seconds, so the script ends by
    // itself even if the test never reaches the kill.
    opener("echo $$ > \"" + (busy / "pid").string() + "\"; i=0; while [ $i -lt "
        + std::to_string(testsupport::kPatience.count() / 100) + " ]; do /bin/sleep 0.1; i=$((i + 1)); done");
    EXPECT_EQ(reveal(loops / "b.aif"), "");
    pid_t running = 0;
    // The file may be missing or still empty at first. Reading then fails and the wait tries
    // again.
    EXPECT_TRUE(testsupport::waitUntil([&] { return (std::ifstream(busy / "pid") >> running) && running > 0; }));
    // The check for a positive number matters because kill with 0 would signal the test's own
    // process group. The kill succeeds only while the process still exists, and it also ends the
    // script early.
    EXPECT_TRUE(running > 0 && ::kill(running, SIGKILL) == 0) << "the reveal did not wait for the opener to end";
}

} // namespace
