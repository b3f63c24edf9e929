#pragma once
// ALSA's or PulseAudio's devices as RtAudio offers them, listed once when the system is opened.
// Each device keeps its ID for the process, made from the system and the device's name.
#include <string>
#include <vector>

#include "Audio/AudioDeviceBackend.h"

class RtAudioDevice;

class RtAudioSystem {
public:
    // system: "alsa" or "pulse". False when the system has no device with output.
    bool Open(const std::string& system, AudioDeviceBackend::Host& host);
    AudioDeviceID DefaultDevice(bool input) const { return input ? m_defaultInput : m_defaultOutput; }
    // Event thread: notes the streams the sound system closed.
    void Poll();

private:
    // Owned by the hardware layer for the life of the process.
    std::vector<RtAudioDevice*> m_devices;
    AudioDeviceID m_defaultInput = kAudioDeviceUnknown;
    AudioDeviceID m_defaultOutput = kAudioDeviceUnknown;
};
