#include "TestSupport/JackTestServer.h"

#include "TestSupport/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <jack/jack.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

using namespace std::chrono_literals;

JackTestServer::JackTestServer(std::string name)
    : m_name(std::move(name))
{
    setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::vector<std::string> args { "jackd", "--no-realtime", "-n", m_name, "-d", "dummy", "-r", "44100", "-p", "256" };
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "jackd", &quiet, nullptr, argv.data(), environ) != 0)
        m_pid = 0;
    posix_spawn_file_actions_destroy(&quiet);
}

JackTestServer::~JackTestServer()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
}

bool JackTestServer::WaitUntilReady()
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        jack_status_t status;
        if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status)) {
            jack_client_close(probe);
            return true;
        }
        if (waitpid(m_pid, nullptr, WNOHANG) != 0) {
            m_pid = 0;
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace testsupport
