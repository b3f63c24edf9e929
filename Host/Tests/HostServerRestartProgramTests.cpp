// The sound server ending and starting again under a playing song, in the host program for real on a
// virtual X server, with its keys: the song says once, in words, that it stopped; Space while the
// server is away says in words that nothing can play; once the server is back, Space plays the song
// again, measured on the new server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <QProcess>
#include <QSet>

#include "Host/Tests/HostLevelMeter.h"
#include "Host/Tests/HostProgramEnvironment.h"
#include "Host/Tests/HostSongFiles.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

std::size_t timesSaid(const std::string& log, const std::string& words)
{
    std::size_t count = 0;
    for (std::size_t at = log.find(words); at != std::string::npos; at = log.find(words, at + 1))
        ++count;
    return count;
}

TEST(HostServerRestart, TheSongSaysOnceThatItStoppedAndSpacePlaysItAgainOnceTheServerIsBack)
{
    UITEST_START_XVFB(server);
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    auto meter = std::make_unique<hosttest::LevelMeter>();
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    middlemantest::PlaybackSong song;
    song.makeSteady();
    song.loopWholePattern();
    const fs::path songFile = data / "Session.tsong";
    hosttest::writeSongFile(songFile, *song.model);

    const QProcessEnvironment environment
        = hosttest::hostProgramEnvironment(server, settings.path(), data.path(), "jack");
    auto xdotool = [&](const QStringList& arguments, bool mustSucceed = true) {
        return uitest::runXdotool(environment, arguments, mustSucceed).split('\n').value(0);
    };
    // What the program logs goes to a file: read whole at any time, and never a pipe left full.
    const fs::path errorFile = data / "errors.txt";
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardErrorFile(QString::fromStdString(errorFile.string()));
    program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    auto errors = [&] {
        std::ifstream log(errorFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    };
    const QString songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << errors();
    auto keys = [&](const QString& window, const QStringList& keys) {
        xdotool(QStringList { "windowfocus", "--sync", window, "key", "--clearmodifiers" } + keys);
    };
    // The program's visible windows other than the song's: its alerts.
    auto alerts = [&] {
        QStringList windows = uitest::runXdotool(environment,
            { "search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()), "--name", "." }, false)
                                  .split('\n', Qt::SkipEmptyParts);
        windows.removeAll(songWindow);
        return windows;
    };
    // The one alert there is, answered with Return once it is there; false when none came.
    auto answerTheAlert = [&] {
        QStringList shown;
        if (!testsupport::waitUntil([&] { return (shown = alerts()).size() == 1; }))
            return false;
        keys(shown.front(), { "Return" });
        return testsupport::waitUntil([&] { return alerts().isEmpty(); });
    };

    // Space plays: the song is heard on the server.
    keys(songWindow, { "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter->connect("Tessaryn:outport 0"); }))
        << "Space played nothing: " << errors();
    const double before = meter->levelOnceASecond([](double level) { return level > 0.02; });
    ASSERT_GT(before, 0.02) << "the song is heard";

    // The server ends under the song: one alert says so, in words.
    jack.End();
    ASSERT_TRUE(answerTheAlert()) << "an alert says the song stopped: " << errors();
    const std::string told = "The sound output went away";
    EXPECT_EQ(timesSaid(errors(), told), 1u) << errors();

    // Space while the server is away: nothing can play, and the alert says why in words.
    keys(songWindow, { "space" });
    ASSERT_TRUE(answerTheAlert()) << "an alert says nothing can play: " << errors();
    EXPECT_EQ(timesSaid(errors(), "The sound output could not be started"), 1u) << errors();

    // The server is back under its name: Space plays the song again, heard on the new server.
    meter.reset();
    jack.StartAgain();
    ASSERT_TRUE(jack.WaitUntilReady()) << "the server started again: " << jack.WhyNotReady();
    meter = std::make_unique<hosttest::LevelMeter>();
    keys(songWindow, { "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter->connect("Tessaryn:outport 0"); }))
        << "Space did not play again: " << errors();
    const double after = meter->levelOnceASecond([&](double level) { return level > before * 0.5; });
    EXPECT_GT(after, before * 0.5) << "the song plays again as loud as before: " << before << " then " << after;
    EXPECT_LT(after, before * 2.0) << "the song plays once, not twice over: " << before << " then " << after;
    EXPECT_TRUE(alerts().isEmpty()) << "no alert when it plays";
    EXPECT_EQ(timesSaid(errors(), told), 1u) << "told once: " << errors();

    keys(songWindow, { "space" });
    keys(songWindow, { "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    EXPECT_EQ(program.exitCode(), 0) << errors();
    EXPECT_EQ(errors().find("ERROR: AddressSanitizer"), std::string::npos) << errors();
}

} // namespace
