#pragma once
// A virtual X server for one test: started on a display number it picks itself (so parallel
// tests never collide) and stopped, by its process id, when the object goes.
#include <chrono>
#include <filesystem>
#include <string>

#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>
#include <sys/types.h>

#include "TestSupport/WaitUntil.h"

class QProcess;

namespace uitest {

// How long a real-window test waits for a program, the server or xdotool: only a guard against a
// hang, so long that a loaded machine never reaches it while the code works.
inline constexpr int kPatienceMilliseconds = int(testsupport::kPatience.count());

// The words of the next line of a program driven by a test that starts with the word; empty
// when none comes in time.
QStringList lineStartingWith(QProcess& program, const QString& word, int milliseconds = kPatienceMilliseconds);
// Runs xdotool with the arguments in the environment of a program on the server (stopped when it
// hangs); expects it to succeed unless told otherwise, and answers its output, trimmed.
QString runXdotool(const QProcessEnvironment& environment, const QStringList& arguments, bool mustSucceed = true);
// Starts a window manager (openbox) as process on the server of the environment, and waits until
// it manages the screen, so that windows come up framed and the keyboard moves between them as on
// a desktop; false when it did not come up.
bool startWindowManager(QProcess& process, const QProcessEnvironment& environment);

class XvfbServer {
public:
    // How long the server may take to accept clients before it counts as hung: far beyond what a
    // loaded machine needs, since the start itself is waited for by its own signal.
    static constexpr std::chrono::seconds kStartPatience { 240 };

    // Starts the server and waits until it takes clients, or ends, or startPatience passes.
    explicit XvfbServer(std::chrono::seconds startPatience = kStartPatience);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return m_pid > 0 && !m_display.empty(); }
    // ":N" once running.
    const std::string& display() const { return m_display; }
    // Why it is not running: how the server ended, or that it hung, with its error output.
    const std::string& error() const { return m_error; }

    // Why a real-window test cannot run here (Xvfb or xdotool missing); empty when it can.
    static std::string missingTools();
    // This process's environment for a program on the server: its display, the X platform, and
    // user settings kept in the folder given.
    QProcessEnvironment programEnvironment(const std::filesystem::path& settingsFolder) const;

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
};

} // namespace uitest

// Opens a real-window test: skips it where the tools are missing, else starts the server `name`
// and fails the test when it does not come up.
#define UITEST_START_XVFB(name)                                                                                        \
    if (const std::string uitestMissing = uitest::XvfbServer::missingTools(); !uitestMissing.empty())                  \
        GTEST_SKIP() << uitestMissing;                                                                                 \
    uitest::XvfbServer name;                                                                                           \
    ASSERT_TRUE(name.isRunning()) << name.error()
