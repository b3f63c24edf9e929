#include "TestSupport/VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

VirtualDisplay::VirtualDisplay()
{
    for (int n = 91; n < 190 && m_pid == 0; ++n) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")
            || std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            continue;
        const std::string display = ":" + std::to_string(n);
        // The server ends with its last client (-terminate), so a test that dies leaves none behind, and
        // it holds none of the test's output streams, which would keep a test runner waiting.
        const char* argv[]
            = { "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-terminate", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = 0;
            return;
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waiting for the server's socket to appear: there is nothing to be told by.
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline && Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::filesystem::exists(socket))
            m_display = display;
        else
            Stop();
    }
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

bool VirtualDisplay::Running() { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

void VirtualDisplay::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = 0;
}

} // namespace testsupport
