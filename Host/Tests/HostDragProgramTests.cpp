// Loops dragged out of the browser's Computer and Favorites tables with a real mouse (xdotool's
// press, moves and release on a virtual X server): onto a place that reads the dragged paths, and
// into the host program's song window onto a track, which then holds the loop (read back from the
// song the program saved).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QImage>
#include <QProcess>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"
#include "Verdanel/Tests/BrowserLoopFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(BrowserDrags, RowsOfTheComputerAndFavoritesTablesAreDraggedOntoADropPlaceAndOntoASongsTrack)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    const fs::path loops = data / "Drum Loops #1";
    browsertest::writeClickLoop(loops / "kick 100%.aif", {});
    browsertest::writeClickLoop(loops / "snare.aif", {});
    const fs::path songFile = data / "Session.tsong";
    {
        foundation::Ref<LoopModel> song = LoopModel::create();
        song->createPattern("Main", 0);
        song->createRowWithName("Track 1", 0);
        const auto bytes = SongArchive::archivedData(*song);
        foundation::PropertyListSerialization::writeFileAtomically(songFile, bytes.data(), bytes.size());
    }
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
    environment.insert(QStringLiteral("TESSARYN_MIDI_BACKEND"), QStringLiteral("loopback"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((data / "share").string()));
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };
    auto shoot = [&](const char* name) {
        const QString output = uitest::screenshotFolder() + "/" + name;
        QProcess grab;
        grab.setProcessEnvironment(environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-i", QString::fromStdString(server.display()), "-frames:v",
                "1", output });
        EXPECT_TRUE(grab.waitForFinished(20000));
    };
    // Pressed at one point, moved there in steps, released: a drag as a hand makes it.
    auto drag = [&](QPoint from, QPoint to) {
        xdotool({ "mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "mousedown", "1" });
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = from + (to - from) * step / 8;
            xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.05" });
        }
        xdotool({ "mousemove", QString::number(to.x()), QString::number(to.y() + 2), "sleep", "0.2", "mouseup", "1",
            "sleep", "0.3" });
    };

    // The host with its song, moved clear of the browser's windows.
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
    ASSERT_TRUE(host.waitForStarted(10000));
    const QString songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << host.readAllStandardError().toStdString();
    xdotool({ "windowmove", "--sync", songWindow, "560", "300" });

    QProcess browser;
    browser.setProcessEnvironment(environment);
    browser.start(QStringLiteral(BROWSER_WINDOW_PROGRAM), { QString::fromStdString(loops.string()) });
    ASSERT_TRUE(browser.waitForStarted(10000));
    ASSERT_FALSE(uitest::lineStartingWith(browser, QStringLiteral("ready")).isEmpty())
        << browser.readAllStandardError().toStdString();
    auto where = [&](const QString& order) {
        browser.write((order + "\n").toUtf8());
        const QStringList said = uitest::lineStartingWith(browser, QStringLiteral("at"));
        EXPECT_EQ(said.size(), 3) << order.toStdString() << ": " << said.join(' ').toStdString();
        return QPoint(said.value(1).toInt(), said.value(2).toInt());
    };
    // What the place took last, once it changed from what it held before (a drop between two
    // programs ends a moment after the button comes up).
    std::string last;
    auto dropped = [&] {
        std::string now;
        for (int tries = 0; tries < 50; ++tries) {
            browser.write("dropped\n");
            now = uitest::lineStartingWith(browser, QStringLiteral("dropped")).mid(1).join(' ').toStdString();
            if (now != last)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last = now;
    };

    // Out of each table onto the place that reads what is dropped.
    const QPoint target = where(QStringLiteral("drop"));
    drag(where(QStringLiteral("row computer kick 100%.aif")), target);
    EXPECT_EQ(dropped(), "|" + (loops / "kick 100%.aif").string()) << "from the Computer table";
    drag(where(QStringLiteral("row favorites snare.aif")), target);
    EXPECT_EQ(dropped(), "|" + (loops / "snare.aif").string()) << "from the Favorites table";

    // Onto the song window's first track (the row below the master row).
    const QStringList geometry = uitest::runXdotool(environment, { "getwindowgeometry", songWindow }).split('\n');
    const QStringList position = geometry.value(1).section(':', 1).section('(', 0, 0).trimmed().split(',');
    const QPoint songOrigin(position.value(0).toInt(), position.value(1).toInt());
    drag(where(QStringLiteral("row computer kick 100%.aif")), songOrigin + QPoint(120, 114));
    xdotool({ "sleep", "1" }); // the drop reaches the other program
    shoot("host-drop-on-track.png");

    // Saved and read back: the track holds the loop.
    const auto before = fs::last_write_time(songFile);
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return fs::last_write_time(songFile) != before; }, std::chrono::seconds(20)))
        << host.readAllStandardError().toStdString();
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    EXPECT_TRUE(host.waitForFinished(30000));
    browser.write("quit\n");
    EXPECT_TRUE(browser.waitForFinished(20000));
    std::ifstream file(songFile, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    foundation::Ref<LoopModel> song = SongArchive::songWithData(bytes);
    ASSERT_TRUE(song);
    RowInstance* track = song->patternAtIndex(0)->rowInstanceAtIndex(0);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->numberOfObjects(), 1u);
    auto* section = dynamic_cast<AudioSection*>(track->objectAtIndex(0));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->toolTip(), "kick 100%.aif");
}

} // namespace
