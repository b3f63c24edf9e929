#pragma once
// What the engine library exports besides its interfaces: the level
// conversions and the names of the distributed notifications it posts (with no
// object and no user information).

// 10^(dB / 20), computed in double.
float dbToGain(float dB);
// -96 for a gain of 0 or less, else 20 log10(gain).
float GainTodB(float gain);

extern const char* const EngineFinishedPreviewingOneShotNotification;
extern const char* const EngineAudioThreadNearOverloadNotification;
extern const char* const EngineAudioThreadOverloadNotification;
extern const char* const EngineDiskOverloadNotification;
