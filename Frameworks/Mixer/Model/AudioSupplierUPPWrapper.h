#pragma once
// KVAudioSupplierUPPWrapper: a client's plain supplier callback as a track input.
#include "Mixer/Model/Track.h"

class KVAudioSupplierUPPWrapper : public KVTrack::KVAudioSupplier {
public:
    KVAudioSupplierUPPWrapper(KVAudioSupplierUPP callback, void* context)
        : mCallback(callback)
        , mContext(context)
    {
    }
    bool Supply(Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool& issilence) override;

private:
    KVAudioSupplierUPP mCallback;
    void* mContext;
};
