#include "TestSupport/JackTestServer.h"

#include "TestSupport/WaitUntil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <jack/jack.h>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

using namespace std::chrono_literals;

namespace {

std::string ExitOf(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "status " + std::to_string(status);
}

// Whether a server answers under the name, asked by a client in a process of its own (jack_wait, which
// comes with jackd); nothing where jack_wait cannot be run. The client library starts a thread for the
// first client a process opens, and lets go of it if it has not begun within about a second: one that
// begins later, as on a loaded machine, ends the process or leaves the library's locks held for good.
// Every client opened while no server runs is such a first one, so a test program opens its own only
// once a server answers.
std::optional<bool> AnswersApart(const std::string& name)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string args[] = { "jack_wait", "--check", "--server", name };
    char* argv[] = { args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr };
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "jack_wait", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string said;
    char buffer[64];
    for (ssize_t length = 0; spawned && (length = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (length > 0)
            said.append(buffer, std::size_t(length));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 127))
        return std::nullopt;
    // It says "running" or "not running"; one that the library ended did not find out.
    return WIFEXITED(status) && said.rfind("running", 0) == 0;
}

} // namespace

JackTestServer::JackTestServer(int captureChannels, Cycles cycles)
    : m_captureChannels(captureChannels)
    , m_cycles(cycles)
{
    WaitForTurn();
    Spawn();
}

void JackTestServer::WaitForTurn()
{
    // JACK servers on one machine share the user's metadata store and registry, and a server that
    // starts or stops beside another now and then makes that one refuse its clients: test servers
    // run one at a time across all test programs. The wait has no limit of its own: a test that
    // waited and then ran without a server would say the wrong thing, and the test's time limit ends
    // a wait that is too long, after the line below has said why it waited. Where the lock file
    // cannot be opened at all, the server starts without waiting for a turn.
    m_machineLock = open("/tmp/tessaryn-jack-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (m_machineLock < 0)
        return;
    if (flock(m_machineLock, LOCK_EX | LOCK_NB) != 0) {
        char holder[256] = {};
        const ssize_t length = pread(m_machineLock, holder, sizeof holder - 1, 0);
        std::fprintf(stderr, "waiting for the machine's turn at a JACK test server, held by %s\n",
            length > 0 ? holder : "another test program");
        flock(m_machineLock, LOCK_EX);
    }
    // Who holds the turn, for the next one that waits.
    char self[256];
    const int length
        = std::snprintf(self, sizeof self, "process %d (%s)", int(getpid()), program_invocation_short_name);
    if (ftruncate(m_machineLock, 0) == 0 && length > 0 && pwrite(m_machineLock, self, std::size_t(length), 0) < 0) {
        // Only the next waiter's message is the poorer for it.
    }
}

bool JackTestServer::Installed()
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = std::min(rest.find(':'), rest.size());
        if (access((std::string(rest.substr(0, colon)) + "/jackd").c_str(), X_OK) == 0)
            return true;
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return false;
}

bool JackTestServer::Answers(const std::string& name)
{
    if (const std::optional<bool> answers = AnswersApart(name))
        return *answers;
    jack_status_t status;
    jack_client_t* probe
        = jack_client_open("probe", jack_options_t(JackNoStartServer | JackServerName), &status, name.c_str());
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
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
        m_whyNotReady = "every JACK test server name (" + std::to_string(kNames)
            + ") is held by another test program or by a server that is no test's";
        return;
    }
    m_name = "tessaryn-test-" + std::to_string(m_slot);
    Launch();
}

void JackTestServer::TakeNextName()
{
    Stop();
    ++m_slot;
    Spawn();
}

void JackTestServer::Launch()
{
    // A server that is no test's of ours holds the name (ours start only under a name's lock): a
    // client asking for the name would meet that one, so the next name is taken.
    if (Answers(m_name)) {
        TakeNextName();
        return;
    }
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
    // What jackd says goes to a file of its own: the reason it gives when it cannot start.
    if (m_output >= 0)
        close(m_output);
    m_output = memfd_create("jackd-output", MFD_CLOEXEC);
    m_scanned = 0;
    const int output = m_output >= 0 ? m_output : open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // Only calls that are safe between fork and exec in a threaded program.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(output, 1);
        dup2(output, 2);
        execvp("jackd", argv.data());
        const char failed[] = "execvp jackd failed\n";
        if (write(2, failed, sizeof failed - 1) < 0) {
            // The exit status alone tells it then.
        }
        _exit(127);
    }
    if (output != m_output)
        close(output);
    if (m_pid < 0) {
        m_pid = 0;
        m_whyNotReady = "jackd could not be started: " + std::string(std::strerror(errno));
    }
}

std::string JackTestServer::Output() const
{
    constexpr off_t kMost = 4096;
    if (m_output < 0)
        return "what it said was not kept";
    const off_t size = lseek(m_output, 0, SEEK_END);
    if (size <= 0)
        return "it said nothing";
    std::string text(std::size_t(std::min(size, kMost)), '\0');
    const ssize_t read = pread(m_output, text.data(), text.size(), size - off_t(text.size()));
    text.resize(read > 0 ? std::size_t(read) : 0);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return (size > kMost ? "it said, last:\n" : "it said:\n") + text;
}

std::string JackTestServer::Broken()
{
    // jackd tells of a cycle that did not end within its limit by these words (a driver's or the engine's
    // wait for its clients that ran out), and of a client it could not take out of its graph in time.
    static constexpr const char* kWords[]
        = { "SuspendRefNum error", "behave abnormally", "wait error", "cannot be removed from the graph" };
    if (m_output < 0)
        return m_broken;
    const off_t size = lseek(m_output, 0, SEEK_END);
    std::string text;
    while (m_scanned < size) {
        char bytes[65536];
        const ssize_t read = pread(m_output, bytes, sizeof bytes, m_scanned);
        if (read <= 0)
            break;
        text.append(bytes, std::size_t(read));
        m_scanned += read;
        // Only whole lines: the rest is read again next time.
        const std::size_t end = text.rfind('\n');
        const std::string_view lines(text.data(), end == std::string::npos ? 0 : end + 1);
        for (std::size_t from = 0; from < lines.size();) {
            const std::size_t to = lines.find('\n', from);
            const std::string_view line = lines.substr(from, to - from);
            from = to + 1;
            for (const char* words : kWords)
                if (line.find(words) != std::string_view::npos && m_broken.size() < 2000) {
                    m_broken += (m_broken.empty() ? "" : "\n") + std::string(line);
                    break;
                }
        }
        m_scanned -= off_t(text.size() - lines.size());
        text.clear();
        if (lines.empty())
            break;
    }
    return m_broken;
}

void JackTestServer::StartFresh()
{
    End();
    m_broken.clear();
    m_scanned = 0;
    StartAgain();
}

JackTestServer::~JackTestServer()
{
    Stop();
    if (m_machineLock >= 0) {
        if (ftruncate(m_machineLock, 0) != 0) {
            // The next waiter may name a holder that has gone: only its message is the poorer.
        }
        close(m_machineLock);
    }
}

void JackTestServer::Pause(std::chrono::milliseconds duration)
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGSTOP);
    std::this_thread::sleep_for(duration);
    kill(m_pid, SIGCONT);
}

void JackTestServer::End()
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
    m_pid = 0;
}

void JackTestServer::StartAgain()
{
    if (m_pid == 0 && m_lock >= 0)
        Launch();
}

void JackTestServer::Stop()
{
    End();
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
    if (m_output >= 0)
        close(m_output);
    m_output = -1;
}

bool JackTestServer::WaitUntilReady()
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        jack_status_t status;
        jack_client_t* probe
            = AnswersApart(m_name).value_or(true) ? jack_client_open("probe", JackNoStartServer, &status) : nullptr;
        if (probe) {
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
        int exitStatus = 0;
        if (waitpid(m_pid, &exitStatus, WNOHANG) != 0) {
            m_pid = 0;
            // A server that is no test's took the name after we asked: the next name.
            if (Answers(m_name)) {
                TakeNextName();
                continue;
            }
            // Anything else is jackd's own failure, told in its own words. Another name is still
            // tried: a name whose server is stopped or ending answers no client yet keeps jackd from
            // opening it, and a fault of jackd's own only repeats under each name.
            const std::string why
                = "jackd -n " + m_name + " ended before it took a client (" + ExitOf(exitStatus) + "); " + Output();
            if (m_firstFailure.empty())
                m_firstFailure = why;
            ++m_failedNames;
            if (m_slot + 1 < kNames) {
                TakeNextName();
                if (m_pid > 0)
                    continue;
            }
            m_whyNotReady = m_firstFailure;
            if (m_failedNames > 1)
                m_whyNotReady += "\n(jackd ended the same way under " + std::to_string(m_failedNames - 1)
                    + " other test server name(s) tried after it)";
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (m_pid > 0)
        m_whyNotReady = "jackd -n " + m_name + " ran but took no client with its playback ports within "
            + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPatience).count()) + " s; " + Output();
    return false;
}

} // namespace testsupport
