#pragma once
// The sound system's output devices as RtAudio offers them: the one object the
// loadable device module hands to the hardware layer.
#include "Audio/AudioDeviceBackend.h"

class RtAudioBackend : public AudioDeviceBackend {
public:
    OutputDevices FindOutputDevices(const std::vector<std::string>& systems, AudioDeviceID firstID) override;
    void Poll(AudioDevice& device) override;
};
