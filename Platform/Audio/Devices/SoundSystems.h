#pragma once
// The sound systems the device module knows: JACK through its own client library, ALSA and
// PulseAudio through RtAudio. The first one asked for that has a device with output serves
// the process.
#include <memory>

#include "Audio/AudioDeviceBackend.h"
#include "Audio/Devices/JackSystem.h"
#include "Audio/Devices/RtAudioSystem.h"

class SoundSystems : public AudioDeviceBackend {
public:
    bool Open(const std::vector<std::string>& systems, Host& host) override;
    AudioDeviceID DefaultDevice(bool input) override;
    void Poll(Host& host) override;
    void Refresh(Host& host) override;

private:
    std::unique_ptr<JackSystem> m_jack;
    std::unique_ptr<RtAudioSystem> m_rtAudio;
};
