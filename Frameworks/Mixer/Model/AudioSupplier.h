#pragma once
// KVAudioSupplier: fills one float buffer per channel for a span of sequence time, on the render
// thread; what feeds a track (KVTrack::KVAudioSupplier), in a header of its own so that suppliers
// build without the track.
#include "Audio/CoreAudioTypes.h"

class KVAudioSupplier {
public:
    virtual ~KVAudioSupplier() = default;
    // False when the supplier failed to deliver; issilence is false on entry.
    virtual bool Supply(Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool& issilence) = 0;
};
