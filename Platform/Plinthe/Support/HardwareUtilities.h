#pragma once
// Questions about the machine's audio hardware asked before audio starts.
#include <functional>

class HardwareUtilities {
public:
    // True when sound can be played: a sound system answers that it has a device to play into
    // (a JACK server's playback ports, an ALSA card, a PulseAudio sink), or the user chose the
    // device without sound (nullDeviceChosen).
    static bool hasAudioOutput();
    // The device without sound was chosen explicitly: TESSARYN_AUDIO_BACKEND=null in the
    // environment (the audio layer's choice of sound system), or LoopUseNullAudioDeviceKey.
    static bool nullDeviceChosen();

    // Tests: replaces the look at the machine's sound systems (an empty function restores it).
    static void setOutputProbe(std::function<bool()> probe);
};
