#pragma once
// KVAudioSupplierUPPWrapper: a client's plain supplier callback as a track input.
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/AudioSupplier.h"

class KVAudioSupplierUPPWrapper : public KVAudioSupplier {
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
