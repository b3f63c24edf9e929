#pragma once
// Whether a sound system offers a device to play into, asked of the system itself (never
// starting a server): a JACK server's playback ports, an ALSA card's playback device, a
// PulseAudio sink. Files a server left behind (a registry in /dev/shm) count for nothing.
// The hardware layer reaches it through the module's entry tessarynSoundSystemOffersOutput.
class SoundSystemOutputs {
public:
    static bool Jack();
    static bool Alsa();
    static bool Pulse();
};

// "jack", "alsa" or "pulse": 1 when that system offers an output device, else 0.
extern "C" int tessarynSoundSystemOffersOutput(const char* system);
