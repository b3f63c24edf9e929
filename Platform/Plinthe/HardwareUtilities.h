#pragma once
// Questions about the machine's audio hardware asked before audio starts.

class HardwareUtilities {
public:
    // True when sound can be played: an ALSA playback device, a PulseAudio or
    // JACK server, or the null device chosen with TESSARYN_AUDIO_DEVICE=null
    // (machines without sound, such as test servers).
    static bool hasAudioOutput();
};
