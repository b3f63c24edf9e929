#pragma once
// What the hardware layer asks of the sound system's output devices. They live in
// a module of their own beside this library and are loaded when the hardware
// layer first looks for a sound system, so that a program that never does (an
// offline export, a file tool) never maps the sound system's client libraries.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioDevice.h"

class AudioDeviceBackend {
public:
    struct OutputDevices {
        std::vector<std::unique_ptr<AudioDevice>> devices;
        // One of devices' IDs, or kAudioDeviceUnknown when there is none.
        AudioDeviceID defaultDevice = kAudioDeviceUnknown;
    };

    struct Loaded {
        AudioDeviceBackend* backend = nullptr;
        // Why backend is null.
        std::string failure;
    };

    virtual ~AudioDeviceBackend() = default;

    // The output devices of the first sound system named in systems ("jack", "alsa",
    // "pulse"; empty for every one compiled in) that has any, numbered from firstID.
    virtual OutputDevices FindOutputDevices(const std::vector<std::string>& systems, AudioDeviceID firstID) = 0;
    // Event thread: notes whether the sound system closed the stream of one of the
    // devices FindOutputDevices made.
    virtual void Poll(AudioDevice& device) = 0;

    // The devices, loaded on the first call from the module beside this library
    // (never from a searched path); the process keeps them to its end.
    static const Loaded& Shared();
    // Loads the module at an absolute path.
    static Loaded Load(const std::filesystem::path& module);
};

// The module's one entry point; answers an object that lives as long as the process.
extern "C" AudioDeviceBackend* tessarynAudioDeviceBackend();
