#pragma once
// The host program's environment on a test's X server: its sound on the backend named, MIDI on the
// loopback, its settings in one of the test's folders and its data (the search index among them)
// below another.
#include <filesystem>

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

} // namespace hosttest
