// The private JACK server says why jackd did not start, in jackd's own words; a name another server holds,
// or one jackd ended under, is passed over for the next; the test program opens no client of its own
// before its server answers.
#include "TestSupport/JackTestServer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <jack/jack.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"

extern char** environ;

namespace {

using testsupport::JackTestServer;

// A jackd of no test's under the name, with the driver and ports a test server has, so that only its
// name tells it from one.
class OtherServer {
public:
    explicit OtherServer(const std::string& name)
    {
        std::string args[]
            = { "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "44100", "-p", "256", "-C", "2", "-P", "2" };
        char* argv[std::size(args) + 1] = {};
        for (std::size_t i = 0; i < std::size(args); ++i)
            argv[i] = args[i].data();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "jackd", &actions, nullptr, argv, environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~OtherServer()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    OtherServer(const OtherServer&) = delete;
    OtherServer& operator=(const OtherServer&) = delete;

private:
    pid_t m_pid = 0;
};

// How many times the stand-in jackd in the folder was run.
int Runs(const testsupport::TemporaryDirectory& folder)
{
    std::ifstream runs(folder / "runs");
    return int(std::count(std::istreambuf_iterator<char>(runs), std::istreambuf_iterator<char>(), '\n'));
}

} // namespace

TEST(JackTestServer, AJackdThatCannotStartIsReportedWithItsOwnReasonUnderTheFirstName)
{
    if (!JackTestServer::Installed())
        GTEST_SKIP() << JackTestServer::kNotInstalled;
    const std::string path = std::getenv("PATH");
    struct Case {
        const char* what;
        std::string script; // after a line that counts the runs
        std::vector<std::string> said;
    };
    const Case cases[] = {
        { "the real jackd, given a driver that does not exist",
            "for argument; do shift; [ \"$argument\" = dummy ] && argument=nosuchdriver; set -- \"$@\" \"$argument\"; "
            "done\nPATH='"
                + path + "' exec jackd \"$@\"\n",
            { "exit status 255", "Unknown driver \"nosuchdriver\"" } },
        { "a jackd that finds no room for its shared memory and says so on its standard output",
            "echo 'cannot create shared memory segment: No space left on device'\nexit 3\n",
            { "exit status 3", "it said:\ncannot create shared memory segment: No space left on device" } },
        { "a jackd that crashes without a word", "kill -SEGV $$\n", { "signal 11", "it said nothing" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TemporaryDirectory folder;
        testsupport::writeTextFile(
            folder / "jackd", "#!/bin/sh\necho run >> '" + (folder / "runs").string() + "'\n" + c.script);
        std::filesystem::permissions(folder / "jackd", std::filesystem::perms::owner_all);
        testsupport::ScopedVariable searched("PATH", folder.path().string() + ":" + path);

        JackTestServer server;
        EXPECT_FALSE(server.WaitUntilReady());
        const std::string why = server.WhyNotReady();
        EXPECT_EQ(why.rfind("jackd -n tessaryn-test-", 0), 0u) << why;
        EXPECT_NE(why.find(" ended before it took a client"), std::string::npos) << why;
        for (const std::string& text : c.said)
            EXPECT_NE(why.find(text), std::string::npos) << why;
        EXPECT_EQ(why.find("held"), std::string::npos) << why;
        const int runs = Runs(folder);
        EXPECT_GE(runs, 1);
        if (runs > 1) {
            EXPECT_NE(why.find("under " + std::to_string(runs - 1) + " other test server name(s)"), std::string::npos)
                << why;
        }
    }
}

TEST(JackTestServer, ANameAnotherServerHoldsIsPassedOverForTheNext)
{
    JackTestServer server;
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
    const std::string held = server.Name();
    server.End();
    // Started while this program holds the machine's turn at a test server.
    OtherServer other(held);
    ASSERT_TRUE(testsupport::waitUntil([&] { return JackTestServer::Answers(held); }));

    server.StartAgain();
    ASSERT_TRUE(server.WaitUntilReady()) << server.WhyNotReady();
    EXPECT_NE(server.Name(), held) << "the test's clients would have met the other server";
    EXPECT_TRUE(JackTestServer::Answers(held)) << "the other server was left alone";
}

// The client library lets go of the thread it starts for a process's first client where it has not begun
// within about a second, and one that begins later, as on a loaded machine, ends the program. Every client
// a program opens while no server runs is such a first one: a test program opens none while it waits for
// its server to start (the library says nothing else while a client opens that a running server takes).
TEST(JackTestServer, NoClientOfTheTestProgramIsOpenedBeforeItsServerAnswers)
{
    if (!JackTestServer::Installed())
        GTEST_SKIP() << JackTestServer::kNotInstalled;
    static std::atomic<int> complaints { 0 };
    jack_set_error_function([](const char*) { complaints.fetch_add(1); });
    bool ready = false;
    std::string why;
    {
        JackTestServer server;
        ready = server.WaitUntilReady();
        why = server.WhyNotReady();
    }
    jack_set_error_function([](const char* message) { std::fprintf(stderr, "%s\n", message); });
    ASSERT_TRUE(ready) << why;
    EXPECT_EQ(complaints.load(), 0) << "the test program opened clients while no server answered";
}
