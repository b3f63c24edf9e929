/*
 * Defines the access flags for global parameters and declares the function that stores them in a
 * description with name, unit and range.
 */
#pragma once
// Fills the parameter descriptions of the built-in units.
#include "Audio/AudioUnitTypes.h"

inline constexpr UInt32 kReadWriteGlobal
    = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_Global;
inline constexpr UInt32 kWriteOnlyGlobal = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_Global;
inline constexpr UInt32 kReadOnlyGlobal = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_Global;

// The minimum, maximum and default are stored as given, without checking their order.
void FillParameterInfo(AudioUnitParameterInfo& info, const char* name, UInt32 unit, AudioUnitParameterValue minValue,
    AudioUnitParameterValue maxValue, AudioUnitParameterValue defaultValue, UInt32 flags);
