/*
 * Loads the device module with dlopen, asks its entry point for the backend, and keeps the outcome
 * of the first load, be it a backend or the reason for having none, for every later caller.
 */
#include "Audio/AudioDeviceBackend.h"

#include <dlfcn.h>

AudioDeviceBackend::Loaded AudioDeviceBackend::Load(const std::filesystem::path& module)
{
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror forgets its message once read, so it is called a single time and the answer
        // tested for null.
        const char* error = ::dlerror();
        return { nullptr, error ? error : module.string() + " cannot be loaded" };
    }
    auto* entry = reinterpret_cast<AudioDeviceBackend* (*)()>(::dlsym(handle, "tessarynAudioDeviceBackend"));
    AudioDeviceBackend* backend = entry ? entry() : nullptr;
    if (!backend) {
        ::dlclose(handle);
        return { nullptr, module.string() + " has no audio devices" };
    }
    // The handle is dropped here without dlclose, so the module stays mapped while the backend's
    // code is in use.
    return { backend, {} };
}

const AudioDeviceBackend::Loaded& AudioDeviceBackend::Shared()
{
    static const Loaded loaded = [] {
        // Beside this library, as the build and the installation place it: an
        // absolute path, so that dlopen searches nothing.
        Dl_info self {};
        if (::dladdr(reinterpret_cast<void*>(&AudioDeviceBackend::Shared), &self) == 0 || !self.dli_fname)
            return Loaded { nullptr, "the audio layer cannot find its own library" };
        return Load(std::filesystem::absolute(
            std::filesystem::path(self.dli_fname).parent_path() / TESSARYN_AUDIO_DEVICE_MODULE));
    }();
    return loaded;
}
