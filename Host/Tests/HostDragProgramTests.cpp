// Loops dragged out of the browser's Computer and Favorites tables with a real mouse (xdotool's
// press, moves and release on a virtual X server): onto a place that reads the dragged paths, and
// into the host program's song window onto a track, which then holds the loop (read back from the
// song the program saved). Drags from the host's own browser while its preview plays and from
// another program enter the song window over the master row, the empty area and a track: each
// lands on the track it is dropped on at the song's playhead, or is refused with an alert.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>

#include <sys/stat.h>

#include <QImage>
#include <QProcess>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyListSerialization.h"
#include "Host/Tests/HostSongFiles.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"
#include "Verdanel/Tests/BrowserLoopFiles.h"
#include "Verdanel/Tests/BrowserTyping.h"

namespace {

namespace fs = std::filesystem;

// The first band of the selection's colour going down the screen at x between two heights: its
// top and height; none when there is none.
std::optional<std::pair<int, int>> selectionBand(const QImage& screen, int x, int fromY, int toY)
{
    auto selected = [&](int y) {
        const QColor c = screen.pixelColor(x, y);
        return c.blue() > 160 && c.red() < 100 && c.green() > 100 && c.green() < 180;
    };
    for (int y = fromY; y < toY && y < screen.height(); ++y) {
        if (!selected(y))
            continue;
        const int top = y;
        while (y < screen.height() && selected(y))
            ++y;
        return std::pair(top, y - top);
    }
    return std::nullopt;
}

// A test's own settings, and a song of tracks beside a folder of loops of four beats.
struct SongAndLoops {
    SongAndLoops(std::initializer_list<const char*> names, int tracks)
    {
        for (const char* name : names)
            browsertest::writeClickLoop(loops / name, {});
        hosttest::writeSongOfTracks(songFile, tracks);
    }
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    fs::path loops = data / "Drum Loops";
    fs::path songFile = data / "Session.tsong";
};

// The programs on a virtual X server without a window manager, as the tests drive them: the
// host with a song of tracks, xdotool, pictures of the screen and drags made as a hand makes them.
class DragDesk {
public:
    DragDesk(const uitest::XvfbServer& server, const fs::path& settings, const fs::path& data)
        : environment(server.programEnvironment(settings))
        , m_display(QString::fromStdString(server.display()))
    {
        environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
        environment.insert(QStringLiteral("TESSARYN_MIDI_BACKEND"), QStringLiteral("loopback"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((data / "share").string()));
    }

    QString xdotool(const QStringList& arguments) const
    {
        return uitest::runXdotool(environment, arguments).split('\n').value(0);
    }
    void shoot(const char* name) const
    {
        QProcess grab;
        grab.setProcessEnvironment(environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-i", m_display, "-frames:v", "1",
                uitest::screenshotFolder() + "/" + name });
        EXPECT_TRUE(grab.waitForFinished(uitest::kPatienceMilliseconds));
    }
    QImage screen() const
    {
        QProcess capture;
        capture.setProcessEnvironment(environment);
        capture.start("/bin/sh", { "-c", "xwd -root -silent | xwdtopnm 2>/dev/null" });
        if (!capture.waitForFinished(uitest::kPatienceMilliseconds))
            capture.kill();
        return QImage::fromData(capture.readAllStandardOutput(), "PPM");
    }
    // Where the window's contents are on the screen.
    QPoint originOf(const QString& window) const
    {
        const QStringList position = uitest::runXdotool(environment, { "getwindowgeometry", window })
                                         .split('\n')
                                         .value(1)
                                         .section(':', 1)
                                         .section('(', 0, 0)
                                         .trimmed()
                                         .split(',');
        return QPoint(position.value(0).toInt(), position.value(1).toInt());
    }
    // Pressed at the first point, moved through the others in steps, as a hand moves (a pause between
    // steps), released a little past the last. A drag out of another program of ours (a browser window
    // program, which says how its drag stands) is released once its target has accepted it, and is
    // over, its drop sent, when this returns; within one program a drag is answered at once.
    void drag(const std::vector<QPoint>& path, QProcess* source = nullptr) const
    {
        auto dragState = [&] {
            source->write("drag\n");
            return uitest::lineStartingWith(*source, QStringLiteral("drag")).value(1);
        };
        xdotool(
            { "mousemove", "--sync", QString::number(path[0].x()), QString::number(path[0].y()), "mousedown", "1" });
        for (std::size_t leg = 1; leg < path.size(); ++leg)
            for (int step = 1; step <= 8; ++step) {
                const QPoint at = path[leg - 1] + (path[leg] - path[leg - 1]) * step / 8;
                xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.05" });
            }
        const QPoint last = path.back();
        xdotool({ "mousemove", QString::number(last.x()), QString::number(last.y() + 2) });
        if (source) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return dragState() == QLatin1String("accepted"); }))
                << "the target accepts the drag";
        }
        xdotool({ "mouseup", "1" });
        if (source) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return dragState() == QLatin1String("none"); }))
                << "the drag is over";
        }
    }

    // Starts the host with the song; answers its window, moved clear of the browsers' windows.
    QString startHost(QProcess& host, const fs::path& songFile) const
    {
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
        EXPECT_TRUE(host.waitForStarted(uitest::kPatienceMilliseconds));
        const QString window = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
        EXPECT_FALSE(window.isEmpty()) << host.readAllStandardError().toStdString();
        xdotool({ "windowmove", "--sync", window, "560", "300" });
        return window;
    }
    // The middle of the song window's rows by number, from the master row (0) that the window
    // chooses at first, found by its band of the selection's colour once the window is drawn; none
    // when the band is not seen.
    std::function<QPoint(int)> songRows(const QString& songWindow) const
    {
        const QPoint song = originOf(songWindow);
        std::optional<std::pair<int, int>> master;
        testsupport::waitUntil([&] {
            master = selectionBand(screen(), song.x() + 60, song.y() + 40, song.y() + 300);
            return master.has_value();
        });
        if (!master)
            return {};
        return [x = song.x() + 120, band = *master](
                   int row) { return QPoint(x, band.first + row * band.second + band.second / 2); };
    }
    // The alert a refused drop shows, a window of the host's own besides those named, pictured and
    // answered with a click on its button (at its bottom right).
    void answerAlert(const QProcess& host, const QStringList& others, const char* picture) const
    {
        QString alert;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (const QString& window : uitest::runXdotool(environment,
                     { "search", "--all", "--onlyvisible", "--pid", QString::number(host.processId()), "--name", "." },
                     false)
                                             .split('\n', Qt::SkipEmptyParts))
                if (!others.contains(window))
                    alert = window;
            return !alert.isEmpty();
        })) << "an alert is shown";
        shoot(picture);
        const QStringList box
            = uitest::runXdotool(environment, { "getwindowgeometry", "--shell", alert }, false).split('\n');
        auto value = [&](const char* name) {
            for (const QString& line : box)
                if (line.startsWith(QString::fromLatin1(name) + "="))
                    return line.section('=', 1).toInt();
            return 0;
        };
        xdotool({ "mousemove", "--sync", QString::number(value("X") + value("WIDTH") - 52),
            QString::number(value("Y") + value("HEIGHT") - 23), "click", "1" });
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return uitest::runXdotool(environment, { "search", "--onlyvisible", "--name", "." }, false)
                       .split('\n', Qt::SkipEmptyParts)
                       .indexOf(alert)
                < 0;
        })) << "the alert is gone";
    }
    // The alerts of refused drops the host has logged so far (each "... failed for ..."), with
    // everything it wrote to its error channel kept in the log.
    std::size_t refusals(QProcess& host, std::string& log) const
    {
        host.waitForReadyRead(100); // reads what the program wrote to either channel
        log += host.readAllStandardError().toStdString();
        std::size_t count = 0;
        for (std::size_t at = log.find(" failed for "); at != std::string::npos; at = log.find(" failed for ", at + 1))
            ++count;
        return count;
    }

    // The host's own browser, opened from the song window (Ctrl+B), with the file of the folder whose
    // name starts with the text typed chosen: the browser's window, and the middle of the chosen row
    // once it shows the selection (none when that is not seen).
    std::pair<QString, std::optional<QPoint>> chooseInHostBrowser(
        const QString& songWindow, const fs::path& folder, const char* typed) const
    {
        xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+b" });
        const QString browserWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Loop Browser$" });
        if (browserWindow.isEmpty())
            return {};
        xdotool({ "windowfocus", "--sync", browserWindow });
        browsertest::typeDownToFolder(environment, folder);
        xdotool({ "type", "--delay", "60", QString::fromLatin1(typed) });
        const QPoint browserOrigin = originOf(browserWindow);
        const int nameX = browserOrigin.x() + 300;
        std::optional<std::pair<int, int>> band;
        testsupport::waitUntil([&] {
            band = selectionBand(screen(), nameX, browserOrigin.y() + 60, browserOrigin.y() + 400);
            return band.has_value();
        });
        if (!band)
            return { browserWindow, std::nullopt };
        return { browserWindow, QPoint(nameX, band->first + band->second / 2) };
    }

    // Starts the browser window program at the folder; answers whether it said it is ready.
    bool startBrowser(QProcess& browser, const fs::path& folder) const
    {
        browser.setProcessEnvironment(environment);
        browser.start(QStringLiteral(BROWSER_WINDOW_PROGRAM), { QString::fromStdString(folder.string()) });
        const bool ready = browser.waitForStarted(uitest::kPatienceMilliseconds)
            && !uitest::lineStartingWith(browser, QStringLiteral("ready")).isEmpty();
        EXPECT_TRUE(ready) << browser.readAllStandardError().toStdString();
        return ready;
    }

    // Saves the song with Ctrl+S, quits the host with Ctrl+Q and reads the song back.
    foundation::Ref<LoopModel> saveAndQuit(QProcess& host, const QString& songWindow, const fs::path& songFile) const
    {
        const auto before = fs::last_write_time(songFile);
        xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
        EXPECT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != before; }))
            << host.readAllStandardError().toStdString();
        xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
        EXPECT_TRUE(host.waitForFinished(uitest::kPatienceMilliseconds));
        std::ifstream file(songFile, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return SongArchive::songWithData(bytes);
    }

    QProcessEnvironment environment;

private:
    QString m_display;
};

TEST(BrowserDrags, RowsOfTheComputerAndFavoritesTablesAreDraggedOntoADropPlaceAndOntoASongsTrack)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    const fs::path loops = data / "Drum Loops #1";
    browsertest::writeClickLoop(loops / "kick 100%.aif", {});
    browsertest::writeClickLoop(loops / "snare.aif", {});
    const fs::path songFile = data / "Session.tsong";
    hosttest::writeSongOfTracks(songFile, 1);
    const DragDesk desk(server, settings.path(), data.path());
    auto xdotool = [&](const QStringList& arguments) { return desk.xdotool(arguments); };

    QProcess host;
    const QString songWindow = desk.startHost(host, songFile);
    ASSERT_FALSE(songWindow.isEmpty());

    QProcess browser;
    ASSERT_TRUE(desk.startBrowser(browser, loops));
    auto where = [&](const QString& order) {
        browser.write((order + "\n").toUtf8());
        const QStringList said = uitest::lineStartingWith(browser, QStringLiteral("at"));
        EXPECT_EQ(said.size(), 3) << order.toStdString() << ": " << said.join(' ').toStdString();
        return QPoint(said.value(1).toInt(), said.value(2).toInt());
    };
    // What the place took last (each drag is over before it is asked).
    auto dropped = [&] {
        browser.write("dropped\n");
        return uitest::lineStartingWith(browser, QStringLiteral("dropped")).mid(1).join(' ').toStdString();
    };

    // Out of each table onto the place that reads what is dropped.
    const QPoint target = where(QStringLiteral("drop"));
    desk.drag({ where(QStringLiteral("row computer kick 100%.aif")), target }, &browser);
    EXPECT_EQ(dropped(), "|" + (loops / "kick 100%.aif").string()) << "from the Computer table";
    desk.drag({ where(QStringLiteral("row favorites snare.aif")), target }, &browser);
    EXPECT_EQ(dropped(), "|" + (loops / "snare.aif").string()) << "from the Favorites table";

    // Onto the song window's first track (the row below the master row): the song window shows itself
    // edited once the drop has reached the other program.
    desk.drag({ where(QStringLiteral("row computer kick 100%.aif")), desk.originOf(songWindow) + QPoint(120, 114) },
        &browser);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return xdotool({ "getwindowname", songWindow }).endsWith('*');
    })) << "the drop reached the song";
    desk.shoot("host-drop-on-track.png");

    // Saved and read back: the track holds the loop.
    foundation::Ref<LoopModel> song = desk.saveAndQuit(host, songWindow, songFile);
    browser.write("quit\n");
    EXPECT_TRUE(browser.waitForFinished(uitest::kPatienceMilliseconds));
    ASSERT_TRUE(song);
    RowInstance* track = song->patternAtIndex(0)->rowInstanceAtIndex(0);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->numberOfObjects(), 1u);
    auto* section = dynamic_cast<AudioSection*>(track->objectAtIndex(0));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->toolTip(), "kick 100%.aif");
}

TEST(BrowserDrags, LoopsEnteringTheSongWindowAnywhereLandOnTheTrackDroppedOnAtTheSongsPlayheadOrAreRefused)
{
    UITEST_START_XVFB(server);
    const SongAndLoops files({ "kick.aif", "snare.aif", "hat.aif" }, 3);
    const fs::path &loops = files.loops, &songFile = files.songFile;
    // On the device without sound, which plays in real time: the host's previews run.
    const DragDesk desk(server, files.settings.path(), files.data.path());
    auto xdotool = [&](const QStringList& arguments) { return desk.xdotool(arguments); };

    QProcess host;
    const QString songWindow = desk.startHost(host, songFile);
    ASSERT_FALSE(songWindow.isEmpty());
    const QPoint song = desk.originOf(songWindow);
    const std::function<QPoint(int)> rowAt = desk.songRows(songWindow);
    ASSERT_TRUE(rowAt) << "the chosen master row is seen";
    const QPoint master = rowAt(0), emptyArea = rowAt(8);
    const int outsideX = song.x() - 20; // the desktop beside the song window
    std::string errors;
    auto refusals = [&] { return desk.refusals(host, errors); };
    QString browserWindow;
    auto answerAlert = [&](const char* picture) { desk.answerAlert(host, { songWindow, browserWindow }, picture); };

    // The host's own browser, its loop chosen by typing: the preview plays from here on.
    std::optional<QPoint> chosen;
    std::tie(browserWindow, chosen) = desk.chooseInHostBrowser(songWindow, loops, "hat");
    ASSERT_FALSE(browserWindow.isEmpty());
    desk.shoot("host-drag-browser-previewing.png");
    ASSERT_TRUE(chosen) << "the chosen loop is seen";
    const QPoint hat = *chosen;

    // From the browser, with its preview playing: in over the master row, dropped on Track 3.
    desk.drag({ hat, QPoint(outsideX, master.y()), master, rowAt(3) });
    desk.shoot("host-drag-from-browser.png");
    EXPECT_EQ(refusals(), 0u) << errors;

    // From another program: in over the master row onto Track 1, in over the empty area onto Track 2.
    QProcess browser;
    ASSERT_TRUE(desk.startBrowser(browser, loops));
    const QString otherBrowser = xdotool({ "search", "--all", "--onlyvisible", "--pid",
        QString::number(browser.processId()), "--name", "^Loop Browser$" });
    auto rowOf = [&](const char* name) {
        browser.write(QStringLiteral("row computer %1\n").arg(QString::fromLatin1(name)).toUtf8());
        const QStringList said = uitest::lineStartingWith(browser, QStringLiteral("at"));
        EXPECT_EQ(said.size(), 3) << name;
        return QPoint(said.value(1).toInt(), said.value(2).toInt());
    };
    desk.drag({ rowOf("kick.aif"), QPoint(outsideX, master.y()), master, rowAt(1) }, &browser);
    desk.drag({ rowOf("snare.aif"), QPoint(outsideX, emptyArea.y()), emptyArea, rowAt(2) }, &browser);
    EXPECT_EQ(refusals(), 0u) << errors;

    // Entering over a track and dropped on the master row or in the empty area: refused, and said.
    desk.drag({ rowOf("hat.aif"), QPoint(outsideX, rowAt(3).y()), rowAt(3), master }, &browser);
    EXPECT_TRUE(testsupport::waitUntil([&] { return refusals() == 1; })) << errors;
    EXPECT_NE(errors.find("\u201chat.aif\u201d was dropped on Master Effects"), std::string::npos) << errors;
    answerAlert("host-drag-refused-on-master.png");
    // The browser's window has the keyboard again, as the user's next click there gives it.
    xdotool({ "windowfocus", "--sync", otherBrowser });
    desk.drag({ rowOf("kick.aif"), QPoint(outsideX, rowAt(1).y()), rowAt(1), emptyArea }, &browser);
    EXPECT_TRUE(testsupport::waitUntil([&] { return refusals() == 2; })) << errors;
    EXPECT_NE(errors.find("\u201ckick.aif\u201d was dropped outside the tracks"), std::string::npos) << errors;
    answerAlert("host-drag-refused-outside.png");
    browser.write("quit\n");
    EXPECT_TRUE(browser.waitForFinished(uitest::kPatienceMilliseconds));

    // Saved and read back: each track holds its loop at the song's playhead, which never moved.
    foundation::Ref<LoopModel> saved = desk.saveAndQuit(host, songWindow, songFile);
    ASSERT_TRUE(saved);
    const std::vector<std::string> expected { "kick.aif", "snare.aif", "hat.aif" };
    for (std::uint32_t track = 0; track < 3; ++track) {
        SCOPED_TRACE("Track " + std::to_string(track + 1));
        RowInstance* instance = saved->patternAtIndex(0)->rowInstanceAtIndex(track);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->numberOfObjects(), 1u);
        auto* section = dynamic_cast<AudioSection*>(instance->objectAtIndex(0));
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->toolTip(), expected[track]);
        EXPECT_EQ(section->position(), 0.0);
    }
}

// Drags of another program naming files as text or as file URLs, as file managers and editors
// offer them: several loops named as lines of text land on the track together; a drag naming a
// file that is gone is taken like any drag of files, places nothing, and its alert names the file.
TEST(BrowserDrags, ADragOfAnotherProgramPlacesAllTheLoopsItNamesOrNoneAndSaysWhichCannotBe)
{
    UITEST_START_XVFB(server);
    const SongAndLoops files({ "kick.aif", "snare #2.aif", "hat.aif" }, 2); // loops of four beats
    const fs::path &loops = files.loops, &songFile = files.songFile;
    const fs::path gone = loops / "gone 100%.aif";
    const DragDesk desk(server, files.settings.path(), files.data.path());
    QProcess host;
    const QString songWindow = desk.startHost(host, songFile);
    ASSERT_FALSE(songWindow.isEmpty());
    const std::function<QPoint(int)> rowAt = desk.songRows(songWindow);
    ASSERT_TRUE(rowAt) << "the chosen master row is seen";

    QProcess program;
    ASSERT_TRUE(desk.startBrowser(program, loops));
    // The place the program's drag starts from, carrying the text as the type.
    auto offer = [&](const char* type, const std::string& text) {
        program.write("offer " + QByteArray(type) + " " + QByteArray::fromStdString(text).toPercentEncoding() + "\n");
        const QStringList said = uitest::lineStartingWith(program, QStringLiteral("at"));
        EXPECT_EQ(said.size(), 3) << type;
        return QPoint(said.value(1).toInt(), said.value(2).toInt());
    };
    std::string errors;
    const QStringList ours { songWindow };

    // Two loops as two lines of text, dropped on Track 1: both placed, one after the other.
    desk.drag({ offer("text/plain", (loops / "kick.aif").string() + "\n" + (loops / "snare #2.aif").string() + "\n"),
                  rowAt(1) },
        &program);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return desk.xdotool({ "getwindowname", songWindow }).endsWith('*');
    })) << "the drop reached the song";
    EXPECT_EQ(desk.refusals(host, errors), 0u) << errors;

    // A loop and a file that is gone, as text and as a file URL list, dropped on Track 2: the drags are
    // taken (the pointer says a drop may happen), nothing is placed, and the alert names the file.
    const struct {
        const char* type;
        std::string text;
        const char* picture;
    } refused[] = {
        { "text/plain", (loops / "hat.aif").string() + "\n" + gone.string(), "host-drop-refused-gone-text.png" },
        { "text/uri-list", loop::fileURLOfPath(loops / "hat.aif") + "\r\n" + loop::fileURLOfPath(gone) + "\r\n",
            "host-drop-refused-gone-urls.png" },
    };
    for (std::size_t drop = 0; drop < std::size(refused); ++drop) {
        SCOPED_TRACE(refused[drop].type);
        desk.drag({ offer(refused[drop].type, refused[drop].text), rowAt(2) }, &program);
        EXPECT_TRUE(testsupport::waitUntil([&] { return desk.refusals(host, errors) == drop + 1; })) << errors;
        EXPECT_NE(errors.find("Add Loops failed for " + gone.string() + ": There is no such file."), std::string::npos)
            << errors;
        desk.answerAlert(host, ours, refused[drop].picture);
    }
    program.write("quit\n");
    EXPECT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));

    // Saved and read back: Track 1 holds both loops, Track 2 nothing.
    foundation::Ref<LoopModel> saved = desk.saveAndQuit(host, songWindow, songFile);
    ASSERT_TRUE(saved);
    RowInstance* first = saved->patternAtIndex(0)->rowInstanceAtIndex(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->numberOfObjects(), 2u);
    const std::pair<const char*, double> expected[] = { { "kick.aif", 0.0 }, { "snare #2.aif", 4.0 } };
    for (std::uint32_t i = 0; i < 2; ++i) {
        auto* section = dynamic_cast<AudioSection*>(first->objectAtIndex(i));
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->toolTip(), expected[i].first);
        EXPECT_EQ(section->position(), expected[i].second);
    }
    EXPECT_EQ(saved->patternAtIndex(0)->rowInstanceAtIndex(1)->numberOfObjects(), 0u);
}

} // namespace

// A named pipe with a loop's name, dropped on a track from another program and from the host's own
// browser (both list it as a plain file): refused at once, its alert naming it, and the window goes on
// (Ctrl+S saves) while no program ever writes into the pipe.
TEST(BrowserDrags, ANamedPipeDroppedOnATrackIsRefusedAtOnceAndTheSongWindowGoesOn)
{
    UITEST_START_XVFB(server);
    const SongAndLoops files({ "kick.aif" }, 2);
    const fs::path pipe = files.loops / "pipe.aif";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const DragDesk desk(server, files.settings.path(), files.data.path());
    auto xdotool = [&](const QStringList& arguments) { return desk.xdotool(arguments); };
    QProcess host;
    const QString songWindow = desk.startHost(host, files.songFile);
    ASSERT_FALSE(songWindow.isEmpty());
    const std::function<QPoint(int)> rowAt = desk.songRows(songWindow);
    ASSERT_TRUE(rowAt) << "the chosen master row is seen";
    std::string errors;
    const std::string refusal = "Add Loop failed for " + pipe.string() + ": It is not a regular file";
    auto refusals = [&] {
        desk.refusals(host, errors);
        std::size_t count = 0;
        for (std::size_t at = errors.find(refusal); at != std::string::npos; at = errors.find(refusal, at + 1))
            ++count;
        return count;
    };

    // From another program's Computer table onto Track 1.
    QProcess browser;
    ASSERT_TRUE(desk.startBrowser(browser, files.loops));
    browser.write("row computer pipe.aif\n");
    const QStringList said = uitest::lineStartingWith(browser, QStringLiteral("at"));
    ASSERT_EQ(said.size(), 3);
    desk.drag({ QPoint(said.value(1).toInt(), said.value(2).toInt()), rowAt(1) }, &browser);
    EXPECT_TRUE(testsupport::waitUntil([&] { return refusals() == 1; })) << "refused, not waited on: " << errors;
    const QString otherBrowser = xdotool({ "search", "--all", "--onlyvisible", "--pid",
        QString::number(browser.processId()), "--name", "^Loop Browser$" });
    desk.answerAlert(host, { songWindow, otherBrowser }, "host-drop-refused-pipe-from-another-program.png");
    browser.write("quit\n");
    EXPECT_TRUE(browser.waitForFinished(uitest::kPatienceMilliseconds));

    // From the host's own browser, the pipe chosen by typing, onto Track 2.
    const auto [browserWindow, chosen] = desk.chooseInHostBrowser(songWindow, files.loops, "pipe");
    ASSERT_FALSE(browserWindow.isEmpty());
    ASSERT_TRUE(chosen) << "the chosen pipe is seen";
    desk.drag({ *chosen, QPoint(desk.originOf(songWindow).x() - 20, rowAt(2).y()), rowAt(2) });
    EXPECT_TRUE(testsupport::waitUntil([&] { return refusals() == 2; })) << "refused, not waited on: " << errors;
    desk.answerAlert(host, { songWindow, browserWindow }, "host-drop-refused-pipe-from-the-browser.png");

    // The window answers at once: Ctrl+S saves, and the song holds nothing from the pipe.
    foundation::Ref<LoopModel> saved = desk.saveAndQuit(host, songWindow, files.songFile);
    ASSERT_TRUE(saved);
    for (std::uint32_t track = 0; track < 2; ++track)
        EXPECT_EQ(saved->patternAtIndex(0)->rowInstanceAtIndex(track)->numberOfObjects(), 0u) << track;
    EXPECT_TRUE(fs::is_fifo(pipe));
}
