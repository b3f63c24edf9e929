#pragma once
// Whether the machine can play sound at all, asked of the sound systems themselves (none is
// started): a JACK server's playback ports, an ALSA card's playback device, a PulseAudio sink
// that plays somewhere. What servers leave behind on disk counts for nothing. The device module
// is loaded for the question, as the hardware layer would load it.
#include <string>

class OutputDeviceProbe {
public:
    // The sound system TESSARYN_AUDIO_BACKEND names ("jack", "alsa", "pulse"), or every one.
    static bool SoundSystemOffersOutput();
    // One system by that name; false for any other name or when the module cannot be loaded.
    static bool SystemOffersOutput(const std::string& system);
};
