#pragma once
// The host program's environment on a test's X server: its sound on the backend named, MIDI on the
// loopback, its settings in one of the test's folders and its data (the search index among them)
// below another.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "UI/Tests/XvfbServer.h"

namespace hosttest {

inline QProcessEnvironment hostProgramEnvironment(const uitest::XvfbServer& server,
    const std::filesystem::path& settings, const std::filesystem::path& data, const char* audioBackend)
{
    QProcessEnvironment environment = server.programEnvironment(settings);
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QString::fromLatin1(audioBackend));
    environment.insert(QStringLiteral("TESSARYN_MIDI_BACKEND"), QStringLiteral("loopback"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((data / "share").string()));
    return environment;
}

// Starts the program on the song, what it logs going to the log file: read whole at any time, and
// never a pipe left full.
inline bool startLoggedProgram(QProcess& program, const QString& path, const QProcessEnvironment& environment,
    const std::filesystem::path& song, const std::filesystem::path& log)
{
    program.setProcessEnvironment(environment);
    program.setStandardErrorFile(QString::fromStdString(log.string()));
    program.start(path, { QString::fromStdString(song.string()) });
    return program.waitForStarted(uitest::kPatienceMilliseconds);
}

// What the program logged so far.
inline std::string programLog(const std::filesystem::path& log)
{
    std::ifstream file(log, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

} // namespace hosttest
