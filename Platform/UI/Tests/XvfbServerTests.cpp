// The virtual X server of real-window tests starts when the server says it takes clients, and a
// server that does not says why: programs named Xvfb, first on the search path, stand in for the
// server's ways of failing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/XvfbServer.h"

namespace {

// An Xvfb of the script given, first on the search path while the object lives (alone on it for a
// program that cannot run, which the search would otherwise pass over for the real one).
class StandInServer {
public:
    explicit StandInServer(const std::string& script, mode_t mode = 0755)
        : m_program(writeProgram(m_folder / "Xvfb", script, mode))
        , m_path("PATH", pathWith(m_folder.path(), mode))
    {
    }

private:
    static std::filesystem::path writeProgram(
        const std::filesystem::path& program, const std::string& script, mode_t mode)
    {
        testsupport::writeTextFile(program, "#!/bin/sh\n" + script + "\n");
        ::chmod(program.c_str(), mode);
        return program;
    }
    static std::string pathWith(const std::filesystem::path& folder, mode_t mode)
    {
        const char* path = std::getenv("PATH");
        return folder.string() + ((mode & S_IXUSR) ? ":" + std::string(path ? path : "/usr/bin:/bin") : "");
    }

    testsupport::TemporaryDirectory m_folder;
    std::filesystem::path m_program;
    testsupport::ScopedVariable m_path;
};

TEST(XvfbServer, AServerThatEndsBeforeItTakesClientsIsReportedWithItsOwnWords)
{
    struct Case {
        const char* what;
        std::string script;
        mode_t mode;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        { "an error and an exit status",
            "echo '(EE) Fatal server error:' >&2\necho '(EE) Cannot establish any listening sockets' >&2\nexit 1", 0755,
            { "Xvfb exited with status 1 before it took clients", "Cannot establish any listening sockets" } },
        { "a signal", "echo 'about to crash' >&2\nkill -SEGV $$", 0755,
            { "Xvfb was ended by signal Segmentation fault", "about to crash" } },
        { "a program that cannot run", "exit 0", 0644, { "Xvfb could not be run", "Xvfb could not be executed" } },
        { "silence", "exit 3", 0755, { "Xvfb exited with status 3", "nothing on its error output" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInServer standIn(c.script, c.mode);
        uitest::XvfbServer server;
        EXPECT_FALSE(server.isRunning());
        for (const std::string& words : c.said)
            EXPECT_NE(server.error().find(words), std::string::npos) << server.error();
        EXPECT_EQ(server.error().find("installed"), std::string::npos) << "Xvfb is there: " << server.error();
    }
}

TEST(XvfbServer, AServerThatNeverTakesClientsIsStoppedAtTheLimit)
{
    StandInServer standIn("echo 'waiting for nothing' >&2\nexec sleep 600");
    uitest::XvfbServer server(std::chrono::seconds(1));
    EXPECT_FALSE(server.isRunning());
    EXPECT_NE(server.error().find("Xvfb gave no display number within 1 s and was stopped"), std::string::npos)
        << server.error();
    EXPECT_NE(server.error().find("waiting for nothing"), std::string::npos) << server.error();
}

TEST(XvfbServer, TheDisplayIsTheOneTheServerNamesOnceItTakesClients)
{
    // Writes its number on the descriptor -displayfd names, and stays until it is stopped.
    StandInServer standIn("while [ \"$1\" != -displayfd ]; do shift; done\nprintf '417\\n' >&\"$2\"\nexec sleep 600");
    uitest::XvfbServer server;
    EXPECT_TRUE(server.isRunning()) << server.error();
    EXPECT_EQ(server.display(), ":417");
}

// A search for a window while other windows come and go finds it every time: a window closed between
// xdotool's listing and its question about that window is not taken for a failed search.
TEST(XvfbServer, AWindowIsFoundWhileOthersComeAndGo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclock")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xlogo")).isEmpty())
        GTEST_SKIP() << "xclock and xlogo are needed (package x11-apps)";
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    QProcess target;
    target.setProcessEnvironment(environment);
    target.start(QStringLiteral("xclock"), { "-title", "Searched" });
    const QString window
        = uitest::runXdotool(environment, { "search", "--sync", "--onlyvisible", "--name", "^Searched$" });
    ASSERT_FALSE(window.isEmpty());

    QProcess churn;
    churn.setProcessEnvironment(environment);
    churn.start(QStringLiteral("sh"), { "-c", "while :; do xlogo & p=$!; sleep 0.02; kill $p; done" });
    ASSERT_TRUE(churn.waitForStarted());
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uitest::runXdotool(environment, { "search", "--onlyvisible", "--name", "^Searched$" }), window);
    }
    churn.kill();
    churn.waitForFinished();
    target.kill();
    target.waitForFinished();
}

} // namespace
