#pragma once
// A private JACK server with the dummy driver for tests that play in real time:
// pointed at through JACK_DEFAULT_SERVER, stopped by its process id when the
// object goes, and stopped by the system when the test program dies first.
// One runs on the machine at a time: another test program's server waits its turn, for as long as
// it takes (the test's own time limit is the guard), saying once whose turn it is.
#include <chrono>
#include <string>
#include <sys/types.h>

namespace testsupport {

class JackTestServer {
public:
    // How the server meets a client that is late: it goes on without it (its cycles are lost to it
    // and to the clients after it, as on a loaded machine), or it waits for every client in every
    // cycle, so that none loses a cycle however loaded the machine is.
    enum class Cycles { kGoOnWithoutLateClients, kWaitForEveryClient };

    // captureChannels: the dummy driver's capture ports (they capture silence).
    explicit JackTestServer(int captureChannels = 2, Cycles cycles = Cycles::kGoOnWithoutLateClients);
    ~JackTestServer();
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    // Waits until a client can connect and the driver's playback ports are there; false when no
    // server could start or it died, and WhyNotReady() says why: where jackd ended, with its exit
    // status and what it said.
    bool WaitUntilReady();
    const std::string& WhyNotReady() const { return m_whyNotReady; }

    // Whether jackd can be run here at all: the one reason a test that needs a server may skip.
    static bool Installed();
    static constexpr const char* kNotInstalled
        = "this machine lacks jackd (package jackd2; scripts/install-deps.sh installs it)";
    // Whether a JACK server answers under the name: a client can connect to it.
    static bool Answers(const std::string& name);

    // Ends the server as a user or a crash would, cutting its clients off, but keeps its name;
    // StartAgain starts it anew under that name (then WaitUntilReady), as a user does after a restart, or under
    // the next one where a server that is no test's took the name meanwhile.
    void End();
    void StartAgain();
    const std::string& Name() const { return m_name; }
    // What jackd said, in its own words, where a client kept one of its cycles from ending within the
    // server's limit (then its cycles and the connections its clients see can no longer be trusted); empty
    // while it said nothing of the kind. Such a server is started anew by StartFresh.
    std::string Broken();
    // Ends the server and starts it anew under its name, for the next test.
    void StartFresh();
    // Holds the server still for the while given, as a machine that does not run it for so long does:
    // no cycle runs, and then it goes on.
    void Pause(std::chrono::milliseconds duration);

private:
    // Takes a free name and starts the server under it.
    void Spawn();
    // The name is held by a server that is no test's, or jackd ended under it: gives it up for the next.
    void TakeNextName();
    void Launch();
    void Stop();
    // The last of what jackd wrote to its standard output and error, for a reason it did not start.
    std::string Output() const;

    // JACK keeps a machine-wide table of a few server names, and frees the entry of a server
    // that died without stopping only when a server of the same name starts. Test servers take
    // their names from this small set, each held through a lock file while in use, so that a
    // killed test run leaves no entry behind for good.
    static constexpr int kNames = 6;
    void WaitForTurn();
    int m_machineLock = -1;
    static constexpr int kPlaybackChannels = 2;
    int m_captureChannels = 2;
    Cycles m_cycles = Cycles::kGoOnWithoutLateClients;
    int m_slot = 0;
    int m_lock = -1;
    std::string m_name;
    pid_t m_pid = 0;
    int m_output = -1; // what jackd writes
    std::string m_whyNotReady;
    off_t m_scanned = 0; // how far Broken() has read what jackd said
    std::string m_broken;
    std::string m_firstFailure; // jackd's reason under the first name it ended under
    int m_failedNames = 0;
};

} // namespace testsupport

// In a test body or SetUp: skips where jackd is not installed, and fails with the reason where it is
// but the server did not start.
#define TESSARYN_ASSERT_JACK_SERVER_READY(server)                                                                      \
    do {                                                                                                               \
        if (!testsupport::JackTestServer::Installed())                                                                 \
            GTEST_SKIP() << testsupport::JackTestServer::kNotInstalled;                                                \
        ASSERT_TRUE((server).WaitUntilReady()) << (server).WhyNotReady();                                              \
    } while (false)
