// The host program started for real on a virtual X server with songs named on its command line:
// names of any bytes (not UTF-8, '#', '?', '%', no extension) open, and the song saves at the same
// bytes; songs it cannot open are told in an alert, answered with Return, after which an untitled
// song's window is there (as at a launch without songs), never a program without a window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <QImage>
#include <QProcess>

#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Host/Tests/HostSongFiles.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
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
        std::string given = argument;
        char* argv[] = { program.data(), given.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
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
    void keys(const QString& window, const QStringList& keys) const
    {
        xdotool(QStringList { "windowfocus", "--sync", window, "key", "--clearmodifiers" } + keys);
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
    } cases[] = {
        { "missing", "Missing.tsong", nullptr },
        { "damaged", "Damaged.tsong", "bplist00 this is no song" },
        { "not UTF-8 and damaged", "D\xe9g\xe2t \xff.tsong", "<?xml version=\"1.0\"?><plist><dict>" },
        { "not UTF-8 and missing", "Manqu\xe9.tsong", nullptr },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        testsupport::TemporaryDirectory songs;
        const fs::path songFile = songs / each.name;
        if (each.bytes)
            std::ofstream(songFile, std::ios::binary) << each.bytes;

        LaunchedHost host(*environment, songFile.string(), data / "errors.txt");
        ASSERT_TRUE(host.started());
        // The alert, the program's only window, names the file; Return answers it.
        const QString alert = onlyWindowOf(host);
        ASSERT_FALSE(alert.isEmpty()) << host.errors();
        const std::string told = host.errors();
        EXPECT_NE(told.find(" failed for " + songFile.string() + ": "), std::string::npos)
            << "the file and the reason, at its own bytes: " << told;
        if (each.bytes) {
            EXPECT_EQ(told.find("No such file"), std::string::npos) << "the file there is read: " << told;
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
        EXPECT_FALSE(fs::exists(songFile) && !each.bytes) << "nothing made in place of the missing song";
    }
}

} // namespace
