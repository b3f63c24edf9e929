#pragma once
// What the engine library exports besides its interfaces: the level
// conversions and the names of the distributed notifications it posts (with no
// object and no user information, unless said).

// 10^(dB / 20), computed in double.
float dbToGain(float dB);
// -96 for a gain of 0 or less, else 20 log10(gain).
float GainTodB(float gain);

extern const char* const EngineFinishedPreviewingOneShotNotification;
extern const char* const EngineAudioThreadNearOverloadNotification;
extern const char* const EngineAudioThreadOverloadNotification;
extern const char* const EngineDiskOverloadNotification;
// The engine's sound output stopped while it played without the engine asking (its device went
// away with the sound server, or would not start again after a change): object, the engine's
// identity as an IEngine; posted once per stop.
extern const char* const EngineOutputStoppedNotification;
