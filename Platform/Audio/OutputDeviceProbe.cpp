#include "Audio/OutputDeviceProbe.h"

#include <cstdlib>

#include <dlfcn.h>

#include "Audio/AudioDeviceBackend.h"

namespace {

using SystemOffersOutputEntry = int (*)(const char* system);

// The device module's own answer; null when the module has none or cannot be loaded.
SystemOffersOutputEntry Entry()
{
    static const SystemOffersOutputEntry entry = []() -> SystemOffersOutputEntry {
        const AudioDeviceBackend::Loaded& loaded = AudioDeviceBackend::Shared();
        if (!loaded.backend)
            return nullptr;
        // The module that made the backend, found again by its address: it is loaded already.
        Dl_info module {};
        if (::dladdr(static_cast<const void*>(loaded.backend), &module) == 0 || !module.dli_fname)
            return nullptr;
        void* handle = ::dlopen(module.dli_fname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle)
            return nullptr;
        return reinterpret_cast<SystemOffersOutputEntry>(::dlsym(handle, "tessarynSoundSystemOffersOutput"));
    }();
    return entry;
}

} // namespace

bool OutputDeviceProbe::SystemOffersOutput(const std::string& system)
{
    const SystemOffersOutputEntry entry = Entry();
    return entry && entry(system.c_str()) != 0;
}

bool OutputDeviceProbe::SoundSystemOffersOutput()
{
    const char* chosen = std::getenv("TESSARYN_AUDIO_BACKEND");
    const std::string name = chosen ? chosen : "";
    if (name == "jack" || name == "alsa" || name == "pulse")
        return SystemOffersOutput(name);
    for (const char* system : { "jack", "pulse", "alsa" })
        if (SystemOffersOutput(system))
            return true;
    return false;
}
