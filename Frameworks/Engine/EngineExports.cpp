/*
 * Converts between decibels and linear gain, and gives the engine's notification names their
 * single definition.
 */
#include "Engine/EngineExports.h"

#include <cmath>

float dbToGain(float dB) { return static_cast<float>(std::pow(10.0, static_cast<double>(dB) / 20.0)); }

float GainTodB(float gain)
{
    // The logarithm has no finite value here. Positive gains are not clamped: 0.00001 gives -100,
    // below this floor.
    if (gain <= 0.0f)
        return -96.0f;
    return static_cast<float>(20.0 * (std::log(static_cast<double>(gain)) / std::log(10.0)));
}

const char* const EngineFinishedPreviewingOneShotNotification = "Finished Previewing OneShot";
const char* const EngineAudioThreadNearOverloadNotification = "Audio Thread Near Overload";
const char* const EngineAudioThreadOverloadNotification = "Audio Thread Overload";
const char* const EngineDiskOverloadNotification = "Disk Overload";
const char* const EngineOutputStoppedNotification = "Audio Output Stopped";
