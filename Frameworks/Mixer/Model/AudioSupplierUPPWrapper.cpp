/*
 * Passes each request for samples to a client's callback and translates the answer: any status but
 * noErr becomes false, and the silence flag travels in and out through a Boolean, since the
 * callback takes a pointer to that type and not a bool.
 */
#include "Mixer/Model/AudioSupplierUPPWrapper.h"

#include "AudioUnitBase/AURenderFootprint.h"

bool KVAudioSupplierUPPWrapper::Supply(
    Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool& issilence)
{
    Boolean silence = issilence;
    AURenderFootprint::Note({ mContext });
    const OSStatus status
        = InvokeKVAudioSupplierUPP(mContext, sampletime, channels, frames, buffers, &silence, mCallback);
    issilence = silence != 0;
    return status == noErr;
}
