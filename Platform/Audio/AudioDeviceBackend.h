#pragma once
// What the hardware layer asks of the sound system's devices. They live in a module of
// their own beside this library and are loaded when the hardware layer first looks for a
// sound system, so that a program that never does (an offline export, a file tool) never
// maps the sound system's client libraries.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioDevice.h"

class AudioDeviceBackend {
public:
    // What the hardware layer offers the sound system; any thread but an I/O thread.
    class Host {
    public:
        virtual ~Host() = default;
        // The ID of the device of that key (the system and its name for the device), the same
        // whenever the device comes back.
        virtual AudioDeviceID IDForKey(const std::string& key) = 0;
        virtual void DeviceCame(std::unique_ptr<AudioDevice> device) = 0;
        virtual void DeviceWent(AudioDeviceID id) = 0;
    };

    struct Loaded {
        AudioDeviceBackend* backend = nullptr;
        // Why backend is null.
        std::string failure;
    };

    virtual ~AudioDeviceBackend() = default;

    // Hands the host the devices of the first sound system named in systems ("jack", "alsa",
    // "pulse"; empty for every one compiled in) that has a device with output; answers whether
    // one had.
    virtual bool Open(const std::vector<std::string>& systems, Host& host) = 0;
    // The sound system's default device of a side, or kAudioDeviceUnknown.
    virtual AudioDeviceID DefaultDevice(bool input) = 0;
    // Event thread: notes the streams the sound system closed and the devices that came or went.
    virtual void Poll(Host& host) = 0;
    // Any thread, before the devices are listed: a sound system that went away and came back
    // (a server started again) is asked at once for its devices, not at the next poll.
    virtual void Refresh(Host& host) { }

    // The devices, loaded on the first call from the module beside this library
    // (never from a searched path); the process keeps them to its end.
    static const Loaded& Shared();
    // Loads the module at an absolute path.
    static Loaded Load(const std::filesystem::path& module);
};

// The module's one entry point; answers an object that lives as long as the process.
extern "C" AudioDeviceBackend* tessarynAudioDeviceBackend();
