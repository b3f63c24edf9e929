#pragma once
// Questions about the machine's audio hardware asked before audio starts.
#include <functional>

class HardwareUtilities {
public:
    // True when sound can be played: an ALSA playback device, a PulseAudio or JACK server, or
    // the device without sound when the user chose it (nullDeviceChosen).
    static bool hasAudioOutput();
    // The device without sound was chosen explicitly: TESSARYN_AUDIO_BACKEND=null in the
    // environment (the audio layer's choice of sound system), or LoopUseNullAudioDeviceKey.
    static bool nullDeviceChosen();

    // Tests: replaces the look at the machine's sound systems (an empty function restores it).
    static void setOutputProbe(std::function<bool()> probe);
};
