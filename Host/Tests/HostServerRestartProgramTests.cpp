// The sound server ending and starting again under a playing song, in the host program for real on a
// virtual X server, with its keys: the song says once, in words, that it stopped; Space while the
// server is away says in words that nothing can play; once the server is back, Space plays the song
// again, measured on the new server. And the same from a launch while the server did not run yet.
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

// The host program on the test's X server and JACK server with a song that loops and is heard, its
// keys, its alerts and what it logs.
class HostWithSong {
public:
    explicit HostWithSong(const uitest::XvfbServer& server)
        : environment(hosttest::hostProgramEnvironment(server, m_settings.path(), m_data.path(), "jack"))
    {
        m_song.makeSteady();
        m_song.loopWholePattern();
        const fs::path songFile = m_data / "Session.tsong";
        hosttest::writeSongFile(songFile, *m_song.model);
        // What the program logs goes to a file: read whole at any time, and never a pipe left full.
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(QString::fromStdString(errorFile().string()));
        program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
        if (program.waitForStarted(uitest::kPatienceMilliseconds))
            songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    }

    QString xdotool(const QStringList& arguments, bool mustSucceed = true) const
    {
        return uitest::runXdotool(environment, arguments, mustSucceed).split('\n').value(0);
    }
    std::string errors() const
    {
        std::ifstream log(errorFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
    void keys(const QString& window, const QStringList& keys) const
    {
        xdotool(QStringList { "windowfocus", "--sync", window, "key", "--clearmodifiers" } + keys);
    }
    // The program's visible windows other than the song's: its alerts.
    QStringList alerts() const
    {
        QStringList windows = uitest::runXdotool(environment,
            { "search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()), "--name", "." }, false)
                                  .split('\n', Qt::SkipEmptyParts);
        windows.removeAll(songWindow);
        return windows;
    }
    // The one alert there is, answered with Return once it is there; false when none came.
    bool answerTheAlert() const
    {
        QStringList shown;
        if (!testsupport::waitUntil([&] { return (shown = alerts()).size() == 1; }))
            return false;
        keys(shown.front(), { "Return" });
        return testsupport::waitUntil([&] { return alerts().isEmpty(); });
    }
    // Ctrl+Q, and what the program said to the end.
    void quit()
    {
        keys(songWindow, { "ctrl+q" });
        ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
        EXPECT_EQ(program.exitCode(), 0) << errors();
        EXPECT_EQ(errors().find("ERROR: AddressSanitizer"), std::string::npos) << errors();
    }

private:
    fs::path errorFile() const { return m_data / "errors.txt"; }
    testsupport::TemporaryDirectory m_settings;
    testsupport::TemporaryDirectory m_data;
    // Its loops' files, there for as long as the program plays them.
    middlemantest::PlaybackSong m_song;

public:
    const QProcessEnvironment environment;
    QProcess program;
    QString songWindow;
};

TEST(HostServerRestart, TheSongSaysOnceThatItStoppedAndSpacePlaysItAgainOnceTheServerIsBack)
{
    UITEST_START_XVFB(server);
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    auto meter = std::make_unique<hosttest::LevelMeter>();
    HostWithSong host(server);
    const QString& songWindow = host.songWindow;
    ASSERT_FALSE(songWindow.isEmpty()) << host.errors();

    // Space plays: the song is heard on the server.
    host.keys(songWindow, { "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter->connect("Tessaryn:outport 0"); }))
        << "Space played nothing: " << host.errors();
    const double before = meter->levelOnceASecond([](double level) { return level > 0.02; });
    ASSERT_GT(before, 0.02) << "the song is heard";

    // The server ends under the song: one alert says so, in words.
    jack.End();
    ASSERT_TRUE(host.answerTheAlert()) << "an alert says the song stopped: " << host.errors();
    const std::string told = "The sound output went away";
    EXPECT_EQ(timesSaid(host.errors(), told), 1u) << host.errors();

    // Space while the server is away: nothing can play, and the alert says why in words.
    host.keys(songWindow, { "space" });
    ASSERT_TRUE(host.answerTheAlert()) << "an alert says nothing can play: " << host.errors();
    EXPECT_EQ(timesSaid(host.errors(), "The sound output could not be started"), 1u) << host.errors();

    // The server is back under its name: Space plays the song again, heard on the new server.
    meter.reset();
    jack.StartAgain();
    ASSERT_TRUE(jack.WaitUntilReady()) << "the server started again: " << jack.WhyNotReady();
    meter = std::make_unique<hosttest::LevelMeter>();
    host.keys(songWindow, { "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter->connect("Tessaryn:outport 0"); }))
        << "Space did not play again: " << host.errors();
    const double after = meter->levelOnceASecond([&](double level) { return level > before * 0.5; });
    EXPECT_GT(after, before * 0.5) << "the song plays again as loud as before: " << before << " then " << after;
    EXPECT_LT(after, before * 2.0) << "the song plays once, not twice over: " << before << " then " << after;
    EXPECT_TRUE(host.alerts().isEmpty()) << "no alert when it plays";
    EXPECT_EQ(timesSaid(host.errors(), told), 1u) << "told once: " << host.errors();

    host.keys(songWindow, { "space" });
    host.quit();
}

TEST(HostServerRestart, FromALaunchWithoutTheServerSpaceSaysNothingCanPlayUntilTheServerRunsAndThenPlays)
{
    UITEST_START_XVFB(server);
    // The server's name is the program's, but no server runs under it when the program starts.
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    jack.End();
    HostWithSong host(server);
    const QString& songWindow = host.songWindow;
    ASSERT_FALSE(songWindow.isEmpty()) << host.errors();

    // Space, twice: each time an alert says in words that nothing can play. Had the song taken
    // itself for playing (the menu turned to Stop), the second Space would have stopped it in silence.
    const std::string cannot = "The sound output could not be started";
    for (std::size_t press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        host.keys(songWindow, { "space" });
        ASSERT_TRUE(host.answerTheAlert()) << "an alert says nothing can play: " << host.errors();
        EXPECT_EQ(timesSaid(host.errors(), cannot), press) << host.errors();
    }

    // The server starts: Space plays the song, heard on it.
    jack.StartAgain();
    ASSERT_TRUE(jack.WaitUntilReady()) << "the server started: " << jack.WhyNotReady();
    hosttest::LevelMeter meter;
    host.keys(songWindow, { "space" });
    ASSERT_TRUE(testsupport::waitUntil([&] { return meter.connect("Tessaryn:outport 0"); }))
        << "Space played nothing: " << host.errors();
    EXPECT_GT(meter.levelOnceASecond([](double level) { return level > 0.02; }), 0.02) << "the song is heard";
    EXPECT_TRUE(host.alerts().isEmpty()) << "no alert when it plays";
    EXPECT_EQ(timesSaid(host.errors(), cannot), 2u) << host.errors();

    host.keys(songWindow, { "space" });
    host.quit();
}

} // namespace
