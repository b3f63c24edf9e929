#pragma once
// The main of the tagging application's benchmarks: an application object on Qt's offscreen
// platform with the device without sound, alive while the registered benchmarks run (and gone
// before main returns, since Qt's own statics go before a static application object would).
#include <cstdlib>
#include <memory>

#include "BenchmarkMain.h"
#include "UI/Application/Application.h"

namespace benchsupport {

// shared, when given, points at the application while the benchmarks run.
inline int runBenchmarksOffscreen(int argc, char** argv, const char* name, ui::Application** shared = nullptr)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    int qtArgc = 1;
    std::string program(name);
    char* qtArgv[] = { program.data(), nullptr };
    auto application = std::make_unique<ui::Application>(qtArgc, qtArgv);
    if (shared)
        *shared = application.get();
    const int status = runBenchmarks(argc, argv);
    if (shared)
        *shared = nullptr;
    return status;
}

} // namespace benchsupport
