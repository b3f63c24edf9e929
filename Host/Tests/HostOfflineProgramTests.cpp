// A song in the host program, for real under a window manager on a virtual X server and a JACK
// server: it plays, its loop files are overwritten with bytes of no sound, Ctrl+N makes a new
// song, and clicks go back and forth between the two windows. The song's loops go offline as in
// the song opened now, which is silent: no alert comes back on each activation, the program
// answers, and the song saves with its loops' files as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <jack/jack.h>

#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Host/Tests/HostProgramEnvironment.h"
#include "Host/Tests/HostSongFiles.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

TEST(HostOffline, LoopsThatTurnUnreadableUnderAPlayingSongGoOfflineWithoutAnAlertOnEachActivation)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "no window manager to activate the windows clicked";
    UITEST_START_XVFB(server);
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    middlemantest::PlaybackSong song;
    song.makeSteady();
    song.loopWholePattern();
    const std::set<std::string> loops = hosttest::loopFilesOf(song.model.get());
    ASSERT_FALSE(loops.empty());
    const fs::path songFile = data / "Session.tsong";
    hosttest::writeSongFile(songFile, *song.model);

    const QProcessEnvironment environment
        = hosttest::hostProgramEnvironment(server, settings.path(), data.path(), "jack");
    QProcess windowManager;
    ASSERT_TRUE(uitest::startWindowManager(windowManager, environment));
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };

    // What the program logs goes to a file: read whole at any time, and never a pipe left full.
    const fs::path errorFile = data / "errors.txt";
    QProcess program;
    ASSERT_TRUE(hosttest::startLoggedProgram(program, QStringLiteral(HOST_PROGRAM), environment, songFile, errorFile));
    std::string errors;
    auto errorsNow = [&] { return errors = hosttest::programLog(errorFile); };
    const QString songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << errorsNow();
    xdotool({ "windowmove", "--sync", songWindow, "20", "60" });
    auto keys = [&](const QString& window, const QStringList& keys) {
        xdotool(QStringList { "windowfocus", "--sync", window, "key", "--clearmodifiers" } + keys);
    };

    // Space plays: the program's output ports are there once it plays.
    jack_status_t status {};
    jack_client_t* watcher = jack_client_open("portwatcher", JackNoStartServer, &status);
    ASSERT_TRUE(watcher);
    keys(songWindow, { "space" });
    EXPECT_TRUE(testsupport::waitUntil([&] { return jack_port_by_name(watcher, "Tessaryn:outport 0") != nullptr; }))
        << "the song plays: " << errorsNow();
    jack_client_close(watcher);

    // Every loop file now holds what is no sound; then a new song, in a window beside the first.
    for (const std::string& loop : loops)
        std::ofstream(loop, std::ios::binary | std::ios::trunc) << "These bytes are no sound at all.\n";
    keys(songWindow, { "ctrl+n" });
    const QString newWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Untitled$" });
    ASSERT_FALSE(newWindow.isEmpty()) << errorsNow();
    xdotool({ "windowmove", "--sync", newWindow, "640", "60" });

    // Clicks back and forth: each makes its window the active one.
    auto clickInto = [&](const QString& window) {
        const QStringList shape
            = uitest::runXdotool(environment, { "getwindowgeometry", "--shell", window }).split('\n');
        auto value = [&](const char* name) {
            for (const QString& line : shape)
                if (line.startsWith(QString::fromLatin1(name) + "="))
                    return line.section('=', 1).toInt();
            return 0;
        };
        // A click the window manager let go by on a loaded machine is clicked again, as a user
        // would; the window must still become the active one.
        QString active;
        const bool activated = testsupport::waitUntil([&] {
            xdotool({ "mousemove", "--sync", QString::number(value("X") + value("WIDTH") / 2),
                QString::number(value("Y") + value("HEIGHT") - 40), "click", "1" });
            return testsupport::waitUntil(
                [&] { return (active = xdotool({ "getactivewindow" })) == window; }, std::chrono::seconds(10));
        });
        EXPECT_TRUE(activated) << "the window clicked is active, not " << active.toStdString() << ": " << errorsNow();
    };
    for (int round = 0; round < 4; ++round) {
        clickInto(songWindow);
        clickInto(newWindow);
    }
    clickInto(songWindow);

    // The program answers: the song saves, its sections still naming the files they named.
    const auto written = fs::last_write_time(songFile);
    keys(songWindow, { "ctrl+s" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != written; })) << errorsNow();
    std::ifstream file(songFile, std::ios::binary);
    const std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    foundation::Ref<LoopModel> read = SongArchive::songWithData(saved);
    ASSERT_TRUE(read);
    EXPECT_EQ(hosttest::loopFilesOf(read.get()), loops);
    EXPECT_EQ(read->numberOfRows(), song.model->numberOfRows());

    // No alert came: the program's only windows are the two songs', and no failure was logged.
    const QStringList windows = uitest::runXdotool(environment,
        { "search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()), "--name", "." }, false)
                                    .split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(QSet<QString>(windows.begin(), windows.end()), QSet<QString>({ songWindow, newWindow }));
    EXPECT_EQ(errorsNow().find(" failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("is offline"), std::string::npos) << "the loops went offline: " << errors;

    keys(songWindow, { "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    EXPECT_EQ(program.exitCode(), 0) << errorsNow();
    EXPECT_EQ(errorsNow().find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    windowManager.terminate();
    windowManager.waitForFinished(uitest::kPatienceMilliseconds);
}

} // namespace
