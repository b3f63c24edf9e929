#pragma once
// The stream formats the audio layer and the mixer share, named once.
#include "Audio/CoreAudioTypes.h"

// 32-bit native float, one buffer per channel: the format the render works in.
constexpr AudioStreamBasicDescription NonInterleavedFloatFormat(Float64 sampleRate, UInt32 channels)
{
    return { sampleRate, kAudioFormatLinearPCM, kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved,
        4, 1, 4, channels, 32, 0 };
}

// What units, outputs and the mixer answer before a format is set: 44.1 kHz stereo float.
inline constexpr AudioStreamBasicDescription kDefaultStreamFormat = NonInterleavedFloatFormat(44100.0, 2);
