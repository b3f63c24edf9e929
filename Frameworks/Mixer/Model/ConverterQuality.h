#pragma once
// The sample-rate converter algorithm for a mixer's converter quality, and putting it on a converter:
// the mixer, its tracks' rate converters, its preprocessors and its offline formatter all do it alike.
#include "Audio/AudioConverter.h"
#include "Mixer/API/MixerAPI.h"

// 0: medium, 1 and 2: polyphase; any other quality throws KVError (paramErr).
UInt32 KVConverterAlgorithmForQuality(KVMixerSRCQuality quality);
// Throws KVError naming source when the converter refuses the algorithm.
void KVSetConverterQuality(AudioConverterRef converter, KVMixerSRCQuality quality, const char* source);
