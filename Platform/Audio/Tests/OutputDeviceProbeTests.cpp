// The check for a sound output asks the sound system, not its files: a JACK server with playback
// ports counts, and the files in /dev/shm that a server killed earlier left behind (its registry,
// sockets and shared memory) do not, nor does an empty /dev/shm. Those two run in a private mount
// namespace of their own (unshare), so that the machine's /dev/shm and its servers are untouched.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Audio/OutputDeviceProbe.h"
#include "TestSupport/JackTestServer.h"

namespace {

// Set in the child that runs in the private namespace: it answers the probe on its output.
constexpr const char* kChildVariable = "TESSARYN_OUTPUT_PROBE_CHILD";
constexpr const char* kAnswerPrefix = "jack offers output: ";

struct ChildRun {
    // The namespace or what the set-up needs is not there (exit status 77).
    bool unavailable = true;
    std::string output;
};

// Runs this program's child test under a new user and mount namespace whose /dev/shm is an empty
// file system; setUp (shell) runs there first.
ChildRun runInPrivateSharedMemory(const std::string& setUp)
{
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string script = "mount -t tmpfs tmpfs /dev/shm || exit 77\n" + setUp + "\nexec \"$0\" "
        + "--gtest_also_run_disabled_tests --gtest_filter=OutputDeviceProbeChild.DISABLED_AnswersInAPrivateNamespace "
          "2>&1";
    // The script travels in the environment: no quoting of it on a command line.
    ::setenv("TESSARYN_OUTPUT_PROBE_SCRIPT", script.c_str(), 1);
    const std::string command = std::string(kChildVariable) + "=1 unshare -rm /bin/sh -c "
        + "\"$TESSARYN_OUTPUT_PROBE_SCRIPT\" '" + std::string(self, std::size_t(length)) + "' 2>&1";
    ChildRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    run.unavailable = false;
    std::array<char, 512> buffer {};
    while (std::fgets(buffer.data(), int(buffer.size()), pipe))
        run.output += buffer.data();
    const int status = ::pclose(pipe);
    run.unavailable = WIFEXITED(status) && WEXITSTATUS(status) == 77;
    return run;
}

// The child's answer: "0" or "1", empty when it gave none.
std::string childAnswer(const ChildRun& run)
{
    const std::size_t at = run.output.find(kAnswerPrefix);
    return at == std::string::npos ? std::string() : run.output.substr(at + std::string(kAnswerPrefix).size(), 1);
}

} // namespace

// Run only as the child of the namespace tests, which ask for it by name: disabled in a plain run.
TEST(OutputDeviceProbeChild, DISABLED_AnswersInAPrivateNamespace)
{
    ASSERT_NE(std::getenv(kChildVariable), nullptr) << "runs only as the child of the namespace tests";
    std::printf("%s%d\n", kAnswerPrefix, OutputDeviceProbe::SystemOffersOutput("jack") ? 1 : 0);
}

TEST(OutputDeviceProbe, AJackServerWithPlaybackPortsIsAnOutputAndAStoppedOneIsNot)
{
    {
        testsupport::JackTestServer server;
        TESSARYN_ASSERT_JACK_SERVER_READY(server);
        EXPECT_TRUE(OutputDeviceProbe::SystemOffersOutput("jack"));
        ::setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
        EXPECT_TRUE(OutputDeviceProbe::SoundSystemOffersOutput());
    }
    // The server's name is still the one asked for; nothing answers to it now.
    EXPECT_FALSE(OutputDeviceProbe::SystemOffersOutput("jack"));
    EXPECT_FALSE(OutputDeviceProbe::SoundSystemOffersOutput());
    ::unsetenv("TESSARYN_AUDIO_BACKEND");
    EXPECT_FALSE(OutputDeviceProbe::SystemOffersOutput("no such system"));
}

TEST(OutputDeviceProbe, AnEmptySharedMemoryFolderIsNoOutput)
{
    const ChildRun run = runInPrivateSharedMemory("unset JACK_DEFAULT_SERVER");
    if (run.unavailable)
        GTEST_SKIP() << "no private mount namespace here (unshare -rm): " << run.output;
    EXPECT_EQ(childAnswer(run), "0") << run.output;
}

TEST(OutputDeviceProbe, TheRegistryOfAKilledServerIsNoOutput)
{
    // A server started and killed there leaves its registry, sockets and shared memory behind, as
    // one that crashed does. Its /dev/shm is its own, so it needs no turn among the test servers.
    const std::string name = "tessaryn-probe-" + std::to_string(::getpid());
    const std::string setUp = "export JACK_DEFAULT_SERVER=" + name + "\n" + "jackd --no-realtime -n " + name
        + " -d dummy -r 44100 -p 256 >/dev/null 2>&1 &\n" + "server=$!\n"
        + "jack_wait -w -t 20 >/dev/null 2>&1 || exit 77\n" + "kill -9 $server; wait $server\n"
        + "[ -e /dev/shm/jack-shm-registry ] || { echo 'no registry left behind'; exit 1; }";
    const ChildRun run = runInPrivateSharedMemory(setUp);
    if (run.unavailable)
        GTEST_SKIP() << "no private namespace or no JACK server to kill there: " << run.output;
    EXPECT_EQ(childAnswer(run), "0") << run.output;
}
