#include "UI/Tests/XvfbServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace uitest {

QStringList lineStartingWith(QProcess& program, const QString& word, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        while (program.canReadLine()) {
            const QStringList words = QString::fromUtf8(program.readLine()).trimmed().split(' ');
            if (words.value(0) == word)
                return words;
        }
        program.waitForReadyRead(static_cast<int>(std::max<qint64>(1, milliseconds - waited.elapsed())));
    }
    return {};
}

namespace {

// What the server wrote to its error output, its last lines, for a report.
std::string tailOf(int file)
{
    std::string text;
    char block[4096];
    ssize_t got = 0;
    for (off_t at = 0; (got = ::pread(file, block, sizeof block, at)) > 0; at += got)
        text.append(block, std::size_t(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    constexpr std::size_t kMost = 2000;
    if (text.size() > kMost)
        text = "..." + text.substr(text.size() - kMost);
    return text.empty() ? "nothing on its error output" : "its error output: " + text;
}

} // namespace

XvfbServer::XvfbServer(std::chrono::seconds startPatience)
{
    // The server's error output goes to a file of its own, read back only to say why it did not
    // start; a pipe could fill and stop a server that writes much.
    char errorName[] = "/tmp/tessaryn-xvfb-XXXXXX";
    const int errors = ::mkostemp(errorName, O_CLOEXEC);
    if (errors >= 0)
        ::unlink(errorName);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        if (errors >= 0)
            ::close(errors);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only calls that are safe between fork and exec in a threaded program.
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0)
            ::dup2(quiet, STDOUT_FILENO);
        if (errors >= 0)
            ::dup2(errors, STDERR_FILENO);
        else if (quiet >= 0)
            ::dup2(quiet, STDERR_FILENO);
        // The display number comes back on descriptor 3, which exec keeps open (dup2 onto itself
        // keeps the close-on-exec flag, so that case clears it).
        if (ready[1] == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(ready[1], 3) != 3)
            ::_exit(126);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
        static const char kNotRun[] = "Xvfb could not be executed\n";
        const ssize_t ignored = ::write(STDERR_FILENO, kNotRun, sizeof kNotRun - 1);
        static_cast<void>(ignored);
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        ::close(ready[0]);
        if (errors >= 0)
            ::close(errors);
        return;
    }
    // The server writes its display number and a new line once it accepts clients, however long a
    // loaded machine makes that take; it ends the pipe when it exits first. The limit only guards
    // against a server that hangs.
    std::string number;
    bool hung = false;
    const auto deadline = std::chrono::steady_clock::now() + startPatience;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            hung = true;
            break;
        }
        pollfd wait { ready[0], POLLIN, 0 };
        const int polled = ::poll(&wait, 1, int(std::min<std::chrono::milliseconds::rep>(left.count(), 1000)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            continue;
        char c = 0;
        const ssize_t got = polled > 0 ? ::read(ready[0], &c, 1) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(ready[0]);
    if (!number.empty() && !hung) {
        m_display = ":" + number;
        if (errors >= 0)
            ::close(errors);
        return;
    }
    int status = 0;
    if (hung) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_error = "Xvfb gave no display number within " + std::to_string(startPatience.count()) + " s and was stopped; "
            + (errors >= 0 ? tailOf(errors) : "its error output was not kept");
    } else {
        ::waitpid(m_pid, &status, 0);
        std::string how;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            how = "could not be run";
        else if (WIFEXITED(status))
            how = "exited with status " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            how = std::string("was ended by signal ") + ::strsignal(WTERMSIG(status));
        else
            how = "closed its display pipe without a display number";
        m_error = "Xvfb " + how + " before it took clients; "
            + (errors >= 0 ? tailOf(errors) : "its error output was not kept");
    }
    if (errors >= 0)
        ::close(errors);
    m_pid = -1;
}

XvfbServer::~XvfbServer()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

QString runXdotool(const QProcessEnvironment& environment, const QStringList& arguments, bool mustSucceed)
{
    // A search lists the screen's windows and then asks about each: one that a program closes in
    // between (a menu, a window being framed or replaced) ends xdotool with an X error about a window
    // that is no more, though nothing is wrong. Such a search is made again; what follows a search in
    // the same command only looks or focuses, so running it twice changes nothing.
    const bool search = arguments.value(0) == QLatin1String("search");
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        const bool finished
            = tool.waitForFinished(static_cast<int>(std::max<qint64>(1, kPatienceMilliseconds - waited.elapsed())));
        if (!finished)
            tool.kill();
        const QByteArray errors = tool.readAllStandardError();
        if (search && finished && tool.exitCode() != 0 && errors.contains("BadWindow")
            && waited.elapsed() < kPatienceMilliseconds)
            continue;
        if (mustSucceed) {
            EXPECT_TRUE(finished) << arguments.join(' ').toStdString();
            EXPECT_EQ(tool.exitCode(), 0) << arguments.join(' ').toStdString() << errors.toStdString();
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
}

bool startWindowManager(QProcess& process, const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("openbox"), { "--sm-disable" });
    return process.waitForStarted(kPatienceMilliseconds)
        && !runXdotool(environment, { "search", "--sync", "--classname", "openbox" }, false).isEmpty();
}

std::string XvfbServer::missingTools()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "Xvfb and xdotool are needed (packages xvfb and xdotool)";
    return {};
}

QProcessEnvironment XvfbServer::programEnvironment(const std::filesystem::path& settingsFolder) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(m_display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(settingsFolder.string()));
    return environment;
}

} // namespace uitest
