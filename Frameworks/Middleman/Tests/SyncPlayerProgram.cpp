// This program's transport as another program of the JACK server, for the
// sync tests: the Middleman plays a song at a steady tempo, sending MIDI
// clock through its sync source, and each time the song reaches one beat the
// playhead is set back to another, as a user would, until it is ended
// (SIGTERM or SIGINT): then it stops the song and closes as the program does.
//
//   middleman-sync-player <tempo> <at beat> <to beat>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

std::atomic<bool> g_ending { false };

void End(int) { g_ending.store(true); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: middleman-sync-player <tempo> <at beat> <to beat>\n");
        return 2;
    }
    const double tempo = std::atof(argv[1]), at = std::atof(argv[2]), to = std::atof(argv[3]);
    setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
    setenv("TESSARYN_MIDI_BACKEND", "jack", 1);
    testsupport::TemporaryDirectory preferences;
    setenv("XDG_CONFIG_HOME", preferences.path().c_str(), 1);
    LoopPreferences::setInt(1, LoopClockIntTransmit);

    foundation::Ref<Configuration> configuration = Configuration::create();
    foundation::Ref<MiddleMan> middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    middlemantest::PlaybackSong song;
    song.makeSteady(float(tempo));
    configuration->setCurrentModel(song.model.get());
    configuration->setPlayheadLocation(0.0);
    configuration->startTransport();
    if (!configuration->playingTimeline()) {
        std::fprintf(stderr, "middleman-sync-player: the song does not play\n");
        return 1;
    }
    std::signal(SIGTERM, End);
    std::signal(SIGINT, End);
    while (!g_ending.load()) {
        foundation::MainThread::pumped().runUntil([] { return g_ending.load(); }, std::chrono::milliseconds(5));
        if (configuration->getDisplayPlayheadLocation() >= at)
            configuration->setPlayheadLocation(to);
    }
    configuration->stopTransport();
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    foundation::MainThread::pumped().pump();
    return 0;
}
