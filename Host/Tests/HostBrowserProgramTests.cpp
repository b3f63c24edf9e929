// The loop browser in the host program, once for real on a virtual X server and a JACK server,
// driven by the keyboard through xdotool: Ctrl+B shows the browser, typing and Return walk the
// Computer tab down to a folder of loops, typing chooses a loop, which is heard on the server at
// the song's tempo; Ctrl+I shows its information and Escape closes it; Backspace goes back to the
// enclosing folder, where the loops' folder is made a favourite with Ctrl+D and shown in the
// Favorites tab. Screenshots of each step are written; the favourite is read back from the
// program's defaults after it quits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include "Document/CRow.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Host/Tests/HostProgramEnvironment.h"
#include "Host/Tests/HostSongFiles.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"
#include "Verdanel/Tests/BrowserLoopFiles.h"
#include "Verdanel/Tests/BrowserTyping.h"

namespace {

namespace fs = std::filesystem;

void writeSongAtTempo(const fs::path& path, float tempo)
{
    foundation::Ref<LoopModel> song = LoopModel::create();
    song->createPattern("Main", 0);
    song->createRowWithName("Track 1", 0);
    song->setTempo(tempo);
    song->masterRow()
        ->envelopeForParameterID(loop::CRow::kTempoParameter)
        ->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, tempo).get());
    song->updateTempoMap();
    hosttest::writeSongFile(path, *song);
}

TEST(HostBrowser, AFolderIsBrowsedALoopHeardAtTheSongsTempoItsInformationShownAndTheFolderMadeAFavourite)
{
    UITEST_START_XVFB(server);
    // The server waits for every client in every cycle: the program's sound and the capture lose no
    // frames to a loaded machine.
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    const fs::path songFile = data / "Session.tsong";
    writeSongAtTempo(songFile, 90.0f);
    // Clicks between the beats as well as on them, each marked: 0, 3/4, 1 1/2, 2 1/2 and 3 1/4 beats.
    const std::vector<double> clickBeats { 0.0, 0.75, 1.5, 2.5, 3.25 };
    browsertest::ClickLoop loop;
    loop.genre = "Funk";
    for (const double beat : clickBeats)
        loop.clicks.push_back(std::uint32_t(beat * 22050.0));
    loop.transients = loop.clicks;
    browsertest::writeClickLoop(data / "Drum Loops" / "Funky Kick.aif", loop);
    browsertest::writeClickLoop(data / "Drum Loops" / "Other.aif", {});

    // Taken after the JACK server named itself in this process's environment.
    const QProcessEnvironment environment
        = hosttest::hostProgramEnvironment(server, settings.path(), data.path(), "jack");
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };
    auto shoot = [&](const char* name) {
        const QString output = uitest::screenshotFolder() + "/" + name;
        QFile::remove(output);
        QProcess grab;
        grab.setProcessEnvironment(environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-i", QString::fromStdString(server.display()), "-frames:v",
                "1", output });
        EXPECT_TRUE(grab.waitForFinished(uitest::kPatienceMilliseconds));
        EXPECT_FALSE(QImage(output).isNull()) << grab.readAllStandardError().toStdString();
    };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QString songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << program.readAllStandardError().toStdString();
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+b" });
    const QString browser = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Loop Browser$" });
    ASSERT_FALSE(browser.isEmpty());

    // Down the Computer tab to the loops by typing each folder's name.
    xdotool({ "windowfocus", "--sync", browser });
    browsertest::typeDownToFolder(environment, data / "Drum Loops");

    // Choosing the loop plays it: its clicks, in two seconds (120 BPM), heard at the song's 90 BPM.
    const std::size_t frames = 44100 * 4;
    testsupport::JackCapture capture("browsercapture", frames, 0.01f);
    xdotool({ "type", "--delay", "60", "Funky" });
    // The program's output ports are there once it plays.
    ASSERT_TRUE(testsupport::waitUntil([&] { return capture.Connect("Tessaryn:outport 0"); }))
        << program.readAllStandardError().toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return capture.Count() >= frames; }))
        << "the loop was heard on the server";
    shoot("host-browser-playing.png");
    if (capture.Count() >= frames) {
        // The capture starts anywhere in the loop: the gaps heard follow the marks' gaps at 90 BPM
        // round the loop, from one of its clicks on.
        const auto onsets = middlemantest::PlaybackSong::onsets(capture.Samples());
        std::vector<double> expected;
        for (std::size_t i = 0; i < clickBeats.size(); ++i)
            expected.push_back(
                ((i + 1 < clickBeats.size() ? clickBeats[i + 1] : 4.0 + clickBeats[0]) - clickBeats[i]) * 60.0 / 90.0);
        // Gaps between clicks, in runs that no cycle the busy server ran without the capture cuts into.
        const std::vector<std::size_t> lost = capture.Gaps();
        std::vector<std::vector<double>> runs(1);
        for (std::size_t i = 1; i < onsets.size(); ++i) {
            const bool cut = std::any_of(lost.begin(), lost.end(),
                [&](std::size_t at) { return at + 1024 > onsets[i - 1].frame && at < onsets[i].frame + 1024; });
            if (cut) {
                runs.emplace_back();
                continue;
            }
            runs.back().push_back(double(onsets[i].frame - onsets[i - 1].frame) / 44100.0);
        }
        std::size_t compared = 0;
        for (const std::vector<double>& heard : runs) {
            if (heard.size() < 2)
                continue;
            compared += heard.size();
            bool matched = false;
            for (std::size_t first = 0; first < expected.size() && !matched; ++first) {
                matched = true;
                for (std::size_t i = 0; i < heard.size(); ++i)
                    matched = matched && std::abs(heard[i] - expected[(first + i) % expected.size()]) < 0.006;
            }
            EXPECT_TRUE(matched) << "heard " << ::testing::PrintToString(heard) << ", marks "
                                 << ::testing::PrintToString(expected);
        }
        if (lost.empty()) {
            EXPECT_GE(compared, 6u) << onsets.size() << " clicks heard";
        }
    }

    // Its information, and away with Escape.
    xdotool({ "windowfocus", "--sync", browser, "key", "--clearmodifiers", "ctrl+i" });
    const QString panel = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^File Information$" });
    ASSERT_FALSE(panel.isEmpty());
    shoot("host-browser-information.png");
    xdotool({ "windowfocus", "--sync", panel, "key", "Escape" });
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return uitest::runXdotool(environment, { "search", "--onlyvisible", "--name", "^File Information$" }, false)
            .isEmpty();
    }));

    // Back in the enclosing folder, the loops' folder becomes a favourite, and the Favorites tab lists it.
    // The pause before the name is the typist's: the list's typing starts afresh after one (by the
    // keys' own times); the one after the keys only lets the picture show the tab.
    xdotool({ "windowfocus", "--sync", browser, "key", "--clearmodifiers", "alt+Left", "sleep", "0.7", "type",
        "--delay", "60", "Drum" });
    xdotool({ "key", "--clearmodifiers", "ctrl+d", "alt+a", "sleep", "0.7" });
    shoot("host-browser-favorites.png");

    xdotool({ "windowfocus", "--sync", browser, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    // What the browser keeps: the favourite and the tab chosen last.
    QFile defaults(QString::fromStdString((settings / "tessaryn" / "com.orvane.TessarynHost.plist").string()));
    for (const QString& name : QDir(QString::fromStdString((settings / "tessaryn").string())).entryList(QDir::Files))
        if (name.endsWith(QLatin1String(".plist")))
            defaults.setFileName(QString::fromStdString((settings / "tessaryn").string()) + "/" + name);
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly)) << defaults.fileName().toStdString();
    const QByteArray stored = defaults.readAll();
    EXPECT_TRUE(stored.contains(QByteArray::fromStdString((data / "Drum Loops").string()))) << stored.toStdString();
    EXPECT_TRUE(QString::fromUtf8(stored).contains(
        QRegularExpression(QStringLiteral("LoopFileBrowserSelectedTabKey</key>\\s*<string>Favorites</string>"))))
        << "Alt+A chose the Favorites tab: " << stored.toStdString();
}

} // namespace
