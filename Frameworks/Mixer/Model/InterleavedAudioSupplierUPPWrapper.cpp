/*
 * Asks a client callback for interleaved samples and spreads them over separate channel buffers.
 * Mono needs no spreading, so the callback then writes straight into the destination. A callback
 * error makes Supply return false with the multichannel destination untouched.
 */
#include "Mixer/Model/InterleavedAudioSupplierUPPWrapper.h"

KVInterleavedAudioSupplierUPPWrapper::KVInterleavedAudioSupplierUPPWrapper(
    KVInterleavedAudioSupplierUPP callback, void* context, UInt32 channels)
    : mCallback(callback)
    , mContext(context)
{
    if (channels > 1)
        mInterleaveBuffer.resize(std::size_t(channels) * kInitialFramesPerChannel);
}

bool KVInterleavedAudioSupplierUPPWrapper::Supply(
    Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool&)
{
    if (channels <= 1)
        return InvokeKVInterleavedAudioSupplierUPP(mContext, sampletime, channels, frames, buffers[0], mCallback)
            == noErr;
    const std::size_t samples = std::size_t(channels) * frames;
    if (samples > mInterleaveBuffer.size())
        mInterleaveBuffer.resize(samples);
    Float32* interleaved = mInterleaveBuffer.data();
    if (InvokeKVInterleavedAudioSupplierUPP(mContext, sampletime, channels, frames, interleaved, mCallback) != noErr)
        return false;
    // Frame f of channel c lies at f * channels + c: in stereo, frame 3 of channel 1 is sample 7.
    for (UInt32 f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c)
            buffers[c][f] = interleaved[std::size_t(f) * channels + c];
    return true;
}
