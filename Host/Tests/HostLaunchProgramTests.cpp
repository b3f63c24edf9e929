// The host program started for real on a virtual X server with songs named on its command line:
// names of any bytes (not UTF-8, '#', '?', '%', no extension) open, and the song saves at the same
// bytes; songs it cannot open (a named pipe among them) are told in an alert, answered with Return,
// after which an untitled song's window is there (as at a launch without songs), never a program
// without a window; a song named through symbolic links is the song they name, and is saved there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include <QImage>
#include <QProcess>

#include "Document/CRow.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Foundation/PropertyListSerialization.h"
#include "Host/Tests/HostSongFiles.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using foundation::Ref;

// The host started with one argument given as bytes (QProcess would take it through QString),
// its error output kept in a file; killed if the test leaves it running.
class LaunchedHost {
public:
    LaunchedHost(const QProcessEnvironment& environment, const std::string& argument, const fs::path& errorFile)
        : LaunchedHost(environment, std::vector<std::string> { argument }, errorFile)
    {
    }
    LaunchedHost(const QProcessEnvironment& environment, std::vector<std::string> arguments, const fs::path& errorFile)
        : m_errorFile(errorFile)
    {
        std::vector<std::string> variables;
        for (const QString& variable : environment.toStringList())
            variables.push_back(variable.toStdString());
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = HOST_PROGRAM;
        std::vector<char*> argv { program.data() };
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LaunchedHost()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    LaunchedHost(const LaunchedHost&) = delete;
    LaunchedHost& operator=(const LaunchedHost&) = delete;

    bool started() const { return m_pid > 0; }
    QString pid() const { return QString::number(m_pid); }
    // The wait status once it ended.
    std::optional<int> ended()
    {
        int status = 0;
        if (!m_status && m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
        return m_status;
    }
    bool endedWithStatusZero()
    {
        testsupport::waitUntil([&] { return ended().has_value(); });
        return ended() && WIFEXITED(*m_status) && WEXITSTATUS(*m_status) == 0;
    }
    std::string errors() const
    {
        std::ifstream file(m_errorFile, std::ios::binary);
        return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    }

private:
    fs::path m_errorFile;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

class HostLaunch : public testing::Test {
protected:
    QString xdotool(const QStringList& arguments) const
    {
        return uitest::runXdotool(*environment, arguments).split('\n').value(0);
    }
    // The visible windows of the program now.
    QStringList windowsOf(const LaunchedHost& host) const
    {
        return uitest::runXdotool(
            *environment, { "search", "--all", "--onlyvisible", "--pid", host.pid(), "--name", "." }, false)
            .split('\n', Qt::SkipEmptyParts);
    }
    // The one visible window of the program, once there is one.
    QString onlyWindowOf(const LaunchedHost& host) const
    {
        QStringList windows;
        testsupport::waitUntil([&] { return (windows = windowsOf(host)).size() == 1; });
        return windows.size() == 1 ? windows.front() : QString();
    }
    QString titleOf(const QString& window) const { return xdotool({ "getwindowname", window }); }
    // The first window a search finds now, or none.
    QString found(const QStringList& search) const
    {
        return uitest::runXdotool(*environment, QStringList { "search" } + search, false).split('\n').value(0);
    }
    void keys(const QString& window, const QStringList& keys) const
    {
        xdotool(QStringList { "windowfocus", "--sync", window, "key", "--clearmodifiers" } + keys);
    }
    // The panel the shortcut shows in the window (Ctrl+O: "Open Song", Ctrl+Shift+S: "Save Song"),
    // given the file's path typed into its name field.
    void choosePathInPanel(
        const QString& window, const QString& shortcut, const QString& title, const fs::path& file) const
    {
        const QString named = "^" + title + "$";
        keys(window, { shortcut });
        for (int attempt = 0; attempt < 10; ++attempt) {
            const QString panel = found({ "--onlyvisible", "--name", named });
            if (panel.isEmpty() && attempt > 0)
                break;
            if (panel.isEmpty()) {
                testsupport::waitUntil([&] { return !found({ "--onlyvisible", "--name", named }).isEmpty(); });
                continue;
            }
            keys(panel, { "alt+n" });
            keys(panel, { "ctrl+a" });
            xdotool({ "windowfocus", "--sync", panel, "type", "--delay", "10", QString::fromStdString(file.string()) });
            keys(panel, { "Return" });
            testsupport::waitUntil([&] { return found({ "--onlyvisible", "--name", named }).isEmpty(); });
        }
    }
    void savePicture(const QString& window, const QString& name) const
    {
        QProcess capture;
        capture.setProcessEnvironment(*environment);
        capture.start("/bin/sh", { "-c", "xwd -silent -id \"$0\" | xwdtopnm 2>/dev/null", window });
        if (!capture.waitForFinished(uitest::kPatienceMilliseconds))
            capture.kill();
        const QImage shot = QImage::fromData(capture.readAllStandardOutput(), "PPM");
        EXPECT_TRUE(!shot.isNull() && shot.save(uitest::screenshotFolder() + "/" + name)) << name.toStdString();
    }

    void SetUp() override
    {
        if (const std::string missing = uitest::XvfbServer::missingTools(); !missing.empty())
            GTEST_SKIP() << missing;
        server.emplace();
        ASSERT_TRUE(server->isRunning()) << server->error();
        environment = server->programEnvironment(settings.path());
        environment->insert("TESSARYN_AUDIO_BACKEND", "null");
        environment->insert("TESSARYN_MIDI_BACKEND", "loopback");
        environment->insert("XDG_DATA_HOME", QString::fromStdString((data / "share").string()));
    }

    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    std::optional<uitest::XvfbServer> server;
    std::optional<QProcessEnvironment> environment;
};

std::set<fs::path> namesIn(const fs::path& folder)
{
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

TEST_F(HostLaunch, ASongNamedWithAnyBytesOpensChangesAndSavesAtTheSameName)
{
    const struct {
        const char* what;
        std::string folder, name;
    } cases[] = {
        { "not UTF-8", "", "Caf\xe9 \xff\xfe.tsong" },
        { "a folder not in UTF-8", "Mixes \xc3\x28", "Take.tsong" },
        { "'#' and '?'", "", "Take #1?.tsong" },
        { "'%' as in a URL", "", "100%25 mix %.tsong" },
        { "no extension", "", "Session" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        testsupport::TemporaryDirectory songs;
        const fs::path folder = each.folder.empty() ? songs.path() : songs / each.folder;
        fs::create_directories(folder);
        const fs::path songFile = folder / each.name;
        hosttest::writeSongOfTracks(songFile, 2);
        const auto written = fs::last_write_time(songFile);

        LaunchedHost host(*environment, songFile.string(), data / "errors.txt");
        ASSERT_TRUE(host.started());
        const QString songWindow = onlyWindowOf(host);
        ASSERT_FALSE(songWindow.isEmpty()) << host.errors();
        EXPECT_NE(titleOf(songWindow), "Untitled") << "the song is open: " << host.errors();
        // The last track chosen (the window's rows: the master row, then the tracks), then saved.
        keys(songWindow, { "End", "ctrl+s" });
        EXPECT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != written; })) << host.errors();
        Ref<LoopModel> song = hosttest::readSongFile(songFile);
        ASSERT_TRUE(song) << "the song saved is read back at the same bytes";
        ASSERT_EQ(song->numberOfRows(), 2u);
        EXPECT_FALSE(song->rowAtIndex(0)->selected());
        EXPECT_TRUE(song->rowAtIndex(1)->selected()) << "the change is saved";
        EXPECT_EQ(namesIn(folder), std::set<fs::path> { each.name }) << "no file of another name";

        keys(songWindow, { "ctrl+q" });
        EXPECT_TRUE(host.endedWithStatusZero()) << host.errors();
        const std::string errors = host.errors();
        EXPECT_EQ(errors.find(" failed"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    }
}

TEST_F(HostLaunch, ASongThatCannotBeOpenedIsToldAndAnUntitledSongsWindowFollows)
{
    const struct {
        const char* what;
        std::string name;
        const char* bytes; // null: no such file
        bool namedPipe = false; // no other program ever writes into it
    } cases[] = {
        { "missing", "Missing.tsong", nullptr },
        { "damaged", "Damaged.tsong", "bplist00 this is no song" },
        { "not UTF-8 and damaged", "D\xe9g\xe2t \xff.tsong", "<?xml version=\"1.0\"?><plist><dict>" },
        { "not UTF-8 and missing", "Manqu\xe9.tsong", nullptr },
        { "a named pipe", "Pipe.tsong", nullptr, true },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        testsupport::TemporaryDirectory songs;
        const fs::path songFile = songs / each.name;
        if (each.bytes)
            std::ofstream(songFile, std::ios::binary) << each.bytes;
        if (each.namedPipe) {
            ASSERT_EQ(::mkfifo(songFile.c_str(), 0644), 0);
        }

        LaunchedHost host(*environment, songFile.string(), data / "errors.txt");
        ASSERT_TRUE(host.started());
        // The alert, the program's only window, names the file; Return answers it.
        const QString alert = onlyWindowOf(host);
        ASSERT_FALSE(alert.isEmpty()) << host.errors();
        const std::string told = host.errors();
        EXPECT_NE(told.find(" failed for " + songFile.string() + ": "), std::string::npos)
            << "the file and the reason, at its own bytes: " << told;
        if (each.bytes || each.namedPipe) {
            EXPECT_EQ(told.find("No such file"), std::string::npos) << "the file there is read: " << told;
        }
        if (each.namedPipe) {
            EXPECT_NE(told.find(": it is not a file"), std::string::npos) << "refused, not waited on: " << told;
        }
        savePicture(alert, QString("host-launch-alert-%1.png").arg(QString::fromLatin1(each.what).replace(' ', '-')));
        keys(alert, { "Return" });

        // Then an untitled song's window, and the program quits from it.
        QString window;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            const QStringList windows = windowsOf(host);
            window = windows.size() == 1 && windows.front() != alert ? windows.front() : QString();
            return !window.isEmpty();
        })) << "a window after the alert: "
            << host.errors();
        EXPECT_FALSE(host.ended()) << "the program runs on with its window";
        ASSERT_FALSE(window.isEmpty());
        EXPECT_EQ(titleOf(window), "Untitled");
        keys(window, { "ctrl+q" });
        EXPECT_TRUE(host.endedWithStatusZero()) << host.errors();
        EXPECT_FALSE(fs::exists(songFile) && !each.bytes && !each.namedPipe)
            << "nothing made in place of the missing song";
    }
}

TEST_F(HostLaunch, ASongAlreadyOpenComesForwardAndAFileChangedOnDiskIsNeverSavedOverInSilence)
{
    QProcess windowManager;
    ASSERT_TRUE(uitest::startWindowManager(windowManager, *environment));
    const auto stopWindowManager = [&] {
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
    };
    testsupport::TemporaryDirectory songs;
    const fs::path session = songs / "Session.tsong";
    const fs::path other = songs / "Other.tsong";
    hosttest::writeSongOfTracks(session, 2);
    hosttest::writeSongOfTracks(other, 1);
    fs::create_symlink(session, songs / "Link.tsong");

    // The same song three times on the command line, once under another name: one window for it,
    // and it is the one in front.
    LaunchedHost host(
        *environment, { session.string(), other.string(), (songs / "Link.tsong").string() }, data / "errors.txt");
    ASSERT_TRUE(host.started());
    QString sessionWindow, otherWindow;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        sessionWindow = found({ "--all", "--onlyvisible", "--pid", host.pid(), "--name", "^Session" });
        otherWindow = found({ "--all", "--onlyvisible", "--pid", host.pid(), "--name", "^Other" });
        return !sessionWindow.isEmpty() && !otherWindow.isEmpty();
    })) << host.errors();
    const auto active = [&] { return uitest::runXdotool(*environment, { "getactivewindow" }, false).trimmed(); };
    EXPECT_TRUE(testsupport::waitUntil([&] { return active() == sessionWindow; }))
        << "the song opened again comes forward: " << titleOf(active()).toStdString() << " " << active().toStdString()
        << " not " << sessionWindow.toStdString() << " of " << windowsOf(host).join(' ').toStdString();
    EXPECT_EQ(windowsOf(host).size(), 2);

    // Ctrl+O of the open song from the other song's window brings its window forward again.
    xdotool({ "windowactivate", "--sync", otherWindow });
    choosePathInPanel(otherWindow, "ctrl+o", "Open Song", session);
    EXPECT_TRUE(testsupport::waitUntil([&] { return active() == sessionWindow; }))
        << "Ctrl+O of the open song brings it forward: " << titleOf(active()).toStdString() << host.errors();
    EXPECT_EQ(windowsOf(host).size(), 2) << "no second window of the song";

    // The question a save asks, answered with the keys given; what the file holds after it.
    const auto saveAnswering = [&](const QStringList& answer, const char* picture) {
        const QStringList before = windowsOf(host);
        keys(sessionWindow, { "End", "ctrl+s" });
        QString question;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (const QString& window : windowsOf(host))
                if (!before.contains(window))
                    question = window;
            return !question.isEmpty();
        })) << "a question before the save: "
            << host.errors();
        if (question.isEmpty())
            return;
        savePicture(question, picture);
        xdotool({ "windowactivate", "--sync", question });
        keys(question, answer);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !windowsOf(host).contains(question); }));
    };
    const auto tracksIn = [](const fs::path& file) {
        const Ref<LoopModel> song = fs::exists(file) ? hosttest::readSongFile(file) : nullptr;
        return song ? int(song->numberOfRows()) : -1;
    };

    // Another program saves the song with three tracks while the window shows two: Escape keeps
    // the other program's file; Save Anyway (Tab to it, then space) writes the window's song.
    hosttest::writeSongOfTracks(session, 3);
    saveAnswering({ "Escape" }, "host-song-changed-on-disk.png");
    EXPECT_EQ(tracksIn(session), 3) << "Cancel writes nothing";
    EXPECT_EQ(namesIn(songs.path()), (std::set<fs::path> { "Session.tsong", "Other.tsong", "Link.tsong" }));
    saveAnswering({ "Tab", "space" }, "host-song-changed-on-disk-again.png");
    EXPECT_TRUE(testsupport::waitUntil([&] { return tracksIn(session) == 2; })) << host.errors();
    // Saved by the window itself, the file is the window's: the next save asks nothing.
    const auto saved = fs::last_write_time(session);
    testsupport::markModifiedLater(session);
    const auto marked = fs::last_write_time(session);
    keys(sessionWindow, { "Home", "ctrl+s" });
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(session) != marked; })) << host.errors();
    EXPECT_NE(fs::last_write_time(session), saved);
    EXPECT_EQ(windowsOf(host).size(), 2) << "no question for a file only touched";

    // The song moved away by another program: a save asks before it writes it at its place again.
    fs::rename(session, songs / "Moved.tsong");
    saveAnswering({ "Escape" }, "host-song-moved-away.png");
    EXPECT_FALSE(fs::exists(session)) << "Cancel writes nothing";
    saveAnswering({ "Tab", "space" }, "host-song-moved-away-again.png");
    EXPECT_TRUE(testsupport::waitUntil([&] { return tracksIn(session) == 2; })) << host.errors();
    EXPECT_EQ(tracksIn(songs / "Moved.tsong"), 2);

    keys(sessionWindow, { "ctrl+q" });
    EXPECT_TRUE(host.endedWithStatusZero()) << host.errors();
    stopWindowManager();
}

TEST_F(HostLaunch, ASongOpenedThroughSymbolicLinksIsTheSongTheyNameWhereverItIsSavedFrom)
{
    // A project folder keeping relative links to songs kept elsewhere: a chain of two to the song,
    // and one to a song not saved yet.
    testsupport::TemporaryDirectory folder;
    const fs::path project = folder / "Project", songs = folder / "Songs";
    fs::create_directories(project);
    fs::create_directories(songs);
    const fs::path song = songs / "Song.tsong";
    hosttest::writeSongOfTracks(song, 2);
    const std::map<fs::path, fs::path> links { { "Link.tsong", "Hop.tsong" }, { "Hop.tsong", "../Songs/Song.tsong" },
        { "New.tsong", "../Songs/New.tsong" } };
    for (const auto& [link, named] : links)
        fs::create_symlink(named, project / link);
    const auto linksStay = [&] {
        for (const auto& [link, named] : links)
            EXPECT_TRUE(fs::is_symlink(project / link) && fs::read_symlink(project / link) == named)
                << link << " is a link to " << named << " still";
        EXPECT_EQ(namesIn(project), (std::set<fs::path> { "Link.tsong", "Hop.tsong", "New.tsong" }));
    };
    const auto selectedTrack = [&](const fs::path& file) {
        const Ref<LoopModel> read = hosttest::readSongFile(file);
        for (std::uint32_t i = 0; read && i < read->numberOfRows(); ++i)
            if (read->rowAtIndex(i)->selected())
                return int(i);
        return read ? -1 : -2;
    };
    // Saved when the song's time is another than the one it is given now.
    const auto saveWith = [&](const QString& window, const QStringList& keysPressed) {
        testsupport::markModifiedLater(song);
        const auto marked = fs::last_write_time(song);
        keys(window, keysPressed);
        EXPECT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(song) != marked; }))
            << "saved into the song";
    };

    LaunchedHost host(*environment, (project / "Link.tsong").string(), data / "errors.txt");
    ASSERT_TRUE(host.started());
    const QString window = onlyWindowOf(host);
    ASSERT_FALSE(window.isEmpty()) << host.errors();
    EXPECT_TRUE(titleOf(window).startsWith("Song")) << "known as the song: " << titleOf(window).toStdString();

    // Ctrl+S writes the song the links name; they stay links.
    saveWith(window, { "End", "ctrl+s" });
    EXPECT_EQ(selectedTrack(song), 1) << "the last track chosen is saved in the song";
    linksStay();

    // Opening the song by its own name, then through the link again, brings the same window: its
    // next save is the song's still, and there is no second window.
    choosePathInPanel(window, "ctrl+o", "Open Song", song);
    choosePathInPanel(window, "ctrl+o", "Open Song", project / "Link.tsong");
    saveWith(window, { "Home", "ctrl+s" });
    EXPECT_EQ(selectedTrack(song), -1);
    EXPECT_EQ(windowsOf(host).join(' ').toStdString(), window.toStdString()) << "one window: " << host.errors();
    linksStay();

    // Another program saves the song: the next save asks first, looking at the song, not at the
    // link; Escape keeps the other program's song.
    hosttest::writeSongOfTracks(song, 3);
    keys(window, { "End", "ctrl+s" });
    QString question;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const QStringList windows = windowsOf(host);
        question = windows.size() == 2 ? windows.value(windows.indexOf(window) == 0 ? 1 : 0) : QString();
        return !question.isEmpty();
    })) << "a question before the save: "
        << host.errors();
    if (!question.isEmpty())
        keys(question, { "Escape" });
    EXPECT_TRUE(testsupport::waitUntil([&] { return windowsOf(host).size() == 1; }));
    ASSERT_TRUE(hosttest::readSongFile(song));
    EXPECT_EQ(hosttest::readSongFile(song)->numberOfRows(), 3u) << "Cancel writes nothing";
    linksStay();

    // Save As onto a link to a song not saved yet: the song is saved where the link points, the
    // link stays, and the window is known as the new song.
    choosePathInPanel(window, "ctrl+shift+s", "Save Song", project / "New.tsong");
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(songs / "New.tsong"); })) << host.errors();
    EXPECT_EQ(selectedTrack(songs / "New.tsong"), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return titleOf(window).startsWith("New"); }))
        << titleOf(window).toStdString();
    EXPECT_EQ(namesIn(songs), (std::set<fs::path> { "Song.tsong", "New.tsong" }));
    linksStay();

    keys(window, { "ctrl+q" });
    EXPECT_TRUE(host.endedWithStatusZero()) << host.errors();
    EXPECT_EQ(host.errors().find(" failed"), std::string::npos) << host.errors();
}

TEST_F(HostLaunch, ASongNamedWithBytesThatAreNotUTF8LeavesEveryPreferenceSaved)
{
    // The song's path goes into the recent songs at its own bytes, and the window's frame is saved
    // beside it: no value keeps the others out of the preferences file.
    QProcess windowManager;
    ASSERT_TRUE(uitest::startWindowManager(windowManager, *environment));
    testsupport::TemporaryDirectory songs;
    const fs::path songFile = songs / "Caf\xe9 \xff.tsong";
    hosttest::writeSongOfTracks(songFile, 2);
    LaunchedHost host(*environment, songFile.string(), data / "errors.txt");
    ASSERT_TRUE(host.started());
    const QString songWindow = onlyWindowOf(host);
    ASSERT_FALSE(songWindow.isEmpty()) << host.errors();
    xdotool({ "windowmove", "--sync", songWindow, "140", "120" });
    keys(songWindow, { "ctrl+q" });
    EXPECT_TRUE(host.endedWithStatusZero()) << host.errors();
    windowManager.terminate();
    windowManager.waitForFinished(5000);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(settings / "tessaryn"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << "one preferences file, nothing left beside it";
    const foundation::PropertyList preferences = foundation::PropertyListSerialization::readFile(files.front());
    const foundation::PropertyList* frame = preferences.find("NSWindow Frame SongWindow");
    ASSERT_TRUE(frame) << "the window's frame is saved: " << host.errors();
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_EQ(std::sscanf(frame->stringValue().c_str(), "%d %d %d %d", &x, &y, &width, &height), 4);
    EXPECT_NEAR(x, 140, 20) << "where the window was moved to: " << frame->stringValue();
    const foundation::PropertyList* recent = preferences.find(ui::DocumentController::kRecentDocumentsKey);
    ASSERT_TRUE(recent && !recent->elements().empty());
    const std::string path = songFile.string();
    EXPECT_EQ(recent->elements().front(), foundation::PropertyList::data(path.data(), path.size()));
}

TEST_F(HostLaunch, ASaveKilledPartWayLeavesTheSongWholeAndWhatItLeftGoesAtTheNextOpenAndSave)
{
    testsupport::TemporaryDirectory songs;
    const fs::path songFile = songs / "Session.tsong";
    // A song big enough that its save takes a while: sixty tracks of automation.
    Ref<LoopModel> big = LoopModel::create();
    big->createPattern("Main", 0);
    for (int i = 0; i < 60; ++i) {
        LoopRow* row = big->createRowWithName("Track " + std::to_string(i + 1), std::uint32_t(i));
        Envelope* volume = row->envelopeForParameterID(loop::CRow::kVolumeParameter);
        ASSERT_TRUE(volume);
        for (int point = 1; point < 1500; ++point)
            volume->appendObject(EnvelopePoint::create(point * 0.25, 0, float(point % 12) - 6.0f).get());
    }
    hosttest::writeSongFile(songFile, *big);
    const auto tracksIn = [&] {
        const Ref<LoopModel> song = hosttest::readSongFile(songFile);
        return song ? int(song->numberOfRows()) : -1;
    };

    // Killed right after Ctrl+S: the song is whole, as it was or as saved.
    {
        LaunchedHost host(*environment, songFile.string(), data / "errors.txt");
        ASSERT_TRUE(host.started());
        const QString songWindow = onlyWindowOf(host);
        ASSERT_FALSE(songWindow.isEmpty()) << host.errors();
        keys(songWindow, { "End", "ctrl+s" });
        ::kill(::pid_t(host.pid().toLongLong()), SIGKILL);
        EXPECT_TRUE(host.ended() || testsupport::waitUntil([&] { return host.ended().has_value(); }));
    }
    EXPECT_EQ(tracksIn(), 60) << "the song reads whole";

    // What a save killed on a file system without unnamed files leaves, and files it must not touch.
    const std::set<fs::path> others { "Session.tsong", ".Other.tsong.saving-Others", ".Session.tsong.saving-long" };
    std::ofstream(songs / ".Session.tsong.saving-Killed") << "half a song";
    std::ofstream(songs / ".Other.tsong.saving-Others") << "another song's";
    std::ofstream(songs / ".Session.tsong.saving-long") << "not of this program's naming";
    LaunchedHost host(*environment, songFile.string(), data / "errors.txt");
    ASSERT_TRUE(host.started());
    const QString songWindow = onlyWindowOf(host);
    ASSERT_FALSE(songWindow.isEmpty()) << host.errors();
    EXPECT_EQ(namesIn(songs.path()), others) << "the open removed the killed save's file";
    std::ofstream(songs / ".Session.tsong.saving-Second") << "half a song";
    const auto written = fs::last_write_time(songFile);
    keys(songWindow, { "Home", "ctrl+s" });
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::last_write_time(songFile) != written; })) << host.errors();
    EXPECT_EQ(namesIn(songs.path()), others) << "the save removed the killed save's file";
    EXPECT_EQ(tracksIn(), 60);
    keys(songWindow, { "ctrl+q" });
    EXPECT_TRUE(host.endedWithStatusZero()) << host.errors();
}

} // namespace
