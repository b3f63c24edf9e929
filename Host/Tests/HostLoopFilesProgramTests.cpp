// The host program started for real on a virtual X server with a song whose loop files are deleted
// while it opens: after the song was read and its window shown, at the very step before its engine
// reads them (the program holds there for the test). One alert names a loop file and the reason; the
// song's window stays, Space plays it (its loops silent) and stops it, an edit is saved with the
// loops still naming their files, and the program quits normally.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <QImage>
#include <QProcess>

#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Host/Tests/HostProgramEnvironment.h"
#include "Host/Tests/HostSongFiles.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

// The window as the screen shows it, with its frame, among the screenshots.
void saveLoopFilesPicture(const QProcessEnvironment& environment, const QString& window, const QString& name)
{
    QProcess capture;
    capture.setProcessEnvironment(environment);
    capture.start("/bin/sh", { "-c", "xwd -silent -frame -id \"$0\" | xwdtopnm 2>/dev/null", window });
    if (!capture.waitForFinished(uitest::kPatienceMilliseconds))
        capture.kill();
    const QImage shot = QImage::fromData(capture.readAllStandardOutput(), "PPM");
    EXPECT_TRUE(!shot.isNull() && shot.save(uitest::screenshotFolder() + "/" + name)) << name.toStdString();
}

TEST(HostLoopFiles, LoopFilesDeletedWhileTheSongOpensAreToldOnceAndTheSongStaysWithItsEdits)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    std::optional<middlemantest::PlaybackSong> song(std::in_place);
    song->makeSteady();
    song->loopWholePattern();
    const std::set<std::string> loops = hosttest::loopFilesOf(song->model.get());
    ASSERT_FALSE(loops.empty());
    const std::uint32_t rows = song->model->numberOfRows();
    const fs::path songFile = data / "Session.tsong";
    hosttest::writeSongFile(songFile, *song->model);

    // The program holds before its engine reads the song while this file exists.
    const fs::path hold = data / "hold";
    std::ofstream(hold).close();
    QProcessEnvironment environment = hosttest::hostProgramEnvironment(server, settings.path(), data.path(), "null");
    environment.insert("TESSARYN_TEST_HOLD_BEFORE_ENGINE", QString::fromStdString(hold.string()));
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };
    auto keys = [&](const QString& window, const QStringList& keys) {
        xdotool(QStringList { "windowfocus", "--sync", window, "key", "--clearmodifiers" } + keys);
    };

    const fs::path errorFile = data / "errors.txt";
    QProcess program;
    ASSERT_TRUE(hosttest::startLoggedProgram(program, QStringLiteral(HOST_PROGRAM), environment, songFile, errorFile));
    std::string errors;
    auto errorsNow = [&] { return errors = hosttest::programLog(errorFile); };

    // The song read, its engine not built yet: the loop files go (their folder with them).
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(hold.string() + ".held"); })) << errorsNow();
    song.reset();
    fs::remove(hold);

    // One alert, naming a loop file and the reason; Return answers it.
    // The alert is the window of the program that is not the song's.
    QString alert;
    testsupport::waitUntil([&] {
        const QStringList windows = uitest::runXdotool(environment,
            { "search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()), "--name", "." }, false)
                                        .split('\n', Qt::SkipEmptyParts);
        for (const QString& window : windows)
            if (!xdotool({ "getwindowname", window }).startsWith("Session"))
                alert = window;
        return !alert.isEmpty();
    });
    ASSERT_FALSE(alert.isEmpty()) << errorsNow();
    saveLoopFilesPicture(environment, alert, "host-loop-file-gone-while-opening.png");
    const std::size_t told = errorsNow().find("Open failed for ");
    ASSERT_NE(told, std::string::npos) << errors;
    const std::string named = errors.substr(told + 16, errors.find(": ", told) - told - 16);
    EXPECT_TRUE(loops.contains(named)) << errors;
    EXPECT_NE(errors.find("No such file or directory", told), std::string::npos) << errors;
    keys(alert, { "Return" });

    // The song's window: a row chosen, Space plays and stops (the loops are offline now, with no
    // further alert), Ctrl+S saves.
    const QString songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << errorsNow();
    keys(songWindow, { "End", "space" });
    keys(songWindow, { "space" });
    const auto written = fs::last_write_time(songFile);
    keys(songWindow, { "ctrl+s" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != written; })) << errorsNow();
    foundation::Ref<LoopModel> saved = hosttest::readSongFile(songFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->numberOfRows(), rows);
    EXPECT_TRUE(saved->rowAtIndex(rows - 1)->selected()) << "the edit is saved";
    EXPECT_EQ(hosttest::loopFilesOf(saved.get()), loops) << "the loops still name their files";

    keys(songWindow, { "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << errorsNow();
    errorsNow();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    std::size_t failures = 0;
    for (std::size_t at = errorsNow().find(" failed"); at != std::string::npos; at = errors.find(" failed", at + 1))
        ++failures;
    EXPECT_EQ(failures, 1u) << "told once: " << errors;
    EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
}

} // namespace
