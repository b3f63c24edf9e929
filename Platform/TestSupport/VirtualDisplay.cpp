#include "TestSupport/VirtualDisplay.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

VirtualDisplay::VirtualDisplay()
{
    // The server picks a free display number itself and writes it to the pipe once it takes clients,
    // so tests started side by side never share one.
    int fds[2];
    if (pipe(fds) != 0)
        return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string writeEnd = std::to_string(fds[1]);
    // It ends with its last client (-terminate), so a test that dies leaves none behind, and it holds
    // none of the test's output streams, which would keep a test runner waiting.
    const char* argv[] = { "Xvfb", "-displayfd", writeEnd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
        "-terminate", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        m_pid = 0;
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd ready { fds[0], POLLIN, 0 };
    char c = 0;
    while (number.find('\n') == std::string::npos && poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1)
        number += c;
    close(fds[0]);
    if (number.find('\n') != std::string::npos && Running())
        m_display = ":" + number.substr(0, number.find('\n'));
    else
        Stop();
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
