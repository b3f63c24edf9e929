#pragma once
// KVInterleavedAudioSupplierUPPWrapper: a client's interleaved supplier callback
// as a track input; several channels arrive in a buffer of its own and are
// spread to the track's channel buffers.
#include <vector>

#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/AudioSupplier.h"

class KVInterleavedAudioSupplierUPPWrapper : public KVAudioSupplier {
public:
    static constexpr UInt32 kInitialFramesPerChannel = 2048;

    KVInterleavedAudioSupplierUPPWrapper(KVInterleavedAudioSupplierUPP callback, void* context, UInt32 channels);
    bool Supply(Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool& issilence) override;

private:
    KVInterleavedAudioSupplierUPP mCallback;
    void* mContext;
    std::vector<Float32> mInterleaveBuffer;
};
