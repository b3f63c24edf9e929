// Binds songs read from arbitrary bytes to the transport over the real engine on the device
// without sound, as a host does with a song it opens: every row becomes a track, every effect
// the song names is looked up and made with its parameters and preset, every section is handed
// over. A song that binds must unbind again and leave the transport able to bind the next one.
// No file is read from disk meanwhile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Audio/AudioHardware.h"
#include "Document/LoopModel.h"
#include "Document/SongArchive.h"
#include "Foundation/Exception.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Plinthe/Sources/MediaManager.h"

namespace {

struct Host {
    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;

    Host()
    {
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        MediaManager::sharedMediaManager()->setLoader(nullptr);
        configuration = Configuration::create();
        middleMan = MiddleMan::create();
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    ::setenv("TESSARYN_MIDI_BACKEND", "loopback", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Host* host = new Host; // lives as long as the process: its threads outlive any input
    foundation::Ref<LoopModel> song;
    try {
        song = SongArchive::songWithData(data, size);
    } catch (const foundation::Exception&) {
        return 0;
    }
    if (!song)
        return 0;
    try {
        host->configuration->setCurrentModel(song.get());
    } catch (const foundation::Exception&) {
        // A song the engine cannot take is refused with a platform exception, never a crash.
    }
    foundation::MainThread::pumped().pump();
    host->configuration->releaseCurrentModel();
    foundation::MainThread::pumped().pump();
    song = nullptr;
    MediaManager::sharedMediaManager()->removeAllSources();
    return 0;
}
