#include "TestSupport/JackTestServer.h"

#include "TestSupport/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <jack/jack.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

JackTestServer::JackTestServer(int captureChannels, Cycles cycles)
    : m_captureChannels(captureChannels)
    , m_cycles(cycles)
{
    // JACK servers on one machine share the user's metadata store and registry, and a server that
    // starts or stops beside another now and then makes that one refuse its clients: test servers
    // run one at a time across all test programs. A test that cannot have its turn within the
    // limit finds no server, as where jackd cannot start. Where the lock file cannot be opened at
    // all, the server starts without waiting for a turn.
    m_machineLock = open("/tmp/tessaryn-jack-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    const auto deadline = std::chrono::steady_clock::now() + kTurnPatience;
    while (m_machineLock >= 0 && flock(m_machineLock, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            close(m_machineLock);
            m_machineLock = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    Spawn();
}

void JackTestServer::Spawn()
{
    // A name is ours while we hold its lock: the system drops the lock when a test program dies.
    for (; m_slot < kNames; ++m_slot) {
        const std::string lock = "/tmp/tessaryn-jack-test-" + std::to_string(m_slot) + ".lock";
        m_lock = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_lock >= 0 && flock(m_lock, LOCK_EX | LOCK_NB) == 0)
            break;
        if (m_lock >= 0)
            close(m_lock);
        m_lock = -1;
    }
    if (m_slot == kNames) {
        m_pid = 0;
        return;
    }
    m_name = "tessaryn-test-" + std::to_string(m_slot);
    setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // Patient with clients: on a loaded machine a test's client may answer the server late.
    std::vector<std::string> args { "jackd", "--no-realtime", "-t", "5000", "-n", m_name, "-d", "dummy", "-r", "44100",
        "-p", "256", "-C", std::to_string(m_captureChannels), "-P", std::to_string(kPlaybackChannels) };
    if (m_cycles == Cycles::kWaitForEveryClient)
        args.insert(args.begin() + 6, "--sync");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // Only calls that are safe between fork and exec in a threaded program.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execvp("jackd", argv.data());
        _exit(127);
    }
    if (m_pid < 0)
        m_pid = 0;
}

JackTestServer::~JackTestServer()
{
    Stop();
    if (m_machineLock >= 0)
        close(m_machineLock);
}

void JackTestServer::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    m_pid = 0;
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
}

bool JackTestServer::WaitUntilReady()
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        jack_status_t status;
        if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status)) {
            // The server takes clients before its driver has registered the playback ports, and
            // a client that looks in between finds no device: ready means the ports are there.
            const char** ports
                = jack_get_ports(probe, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
            int count = 0;
            while (ports && ports[count])
                ++count;
            const bool playing = count == kPlaybackChannels;
            jack_free(ports);
            jack_client_close(probe);
            if (playing)
                return true;
            std::this_thread::sleep_for(50ms);
            continue;
        }
        if (waitpid(m_pid, nullptr, WNOHANG) != 0) {
            // Its name is held by a server that is no test's of ours: the next name.
            m_pid = 0;
            Stop();
            ++m_slot;
            Spawn();
            continue;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace testsupport
