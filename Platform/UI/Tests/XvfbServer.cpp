#include "UI/Tests/XvfbServer.h"

#include <algorithm>
#include <cerrno>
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

XvfbServer::XvfbServer()
{
    int ready[2];
    if (::pipe(ready) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        ::close(ready[0]);
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd wait { ready[0], POLLIN, 0 };
    while (::poll(&wait, 1, 15000) > 0) {
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        m_error = "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    m_display = ":" + number;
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
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool finished = tool.waitForFinished(20000);
    if (!finished)
        tool.kill();
    if (mustSucceed) {
        EXPECT_TRUE(finished) << arguments.join(' ').toStdString();
        EXPECT_EQ(tool.exitCode(), 0) << arguments.join(' ').toStdString() << tool.readAllStandardError().toStdString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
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
