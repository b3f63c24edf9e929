/*
 * Copies a range of channels from a slave mixer's shared buffers into a track's own. The supplier
 * registers with the puller on construction and unregisters on destruction, unless the slave went
 * away first and cleared the pointer. Supply keeps the slave's gate until the copy is done,
 * because the puller owns the source buffers and may refill them.
 */
#include "Mixer/Model/SlavedMixerAudioSupplier.h"

#include <algorithm>

#include "Audio/AudioRenderGate.h"
#include "Mixer/Model/SlavedMixerPuller.h"

namespace {

void Silence(UInt32 channels, UInt32 frames, Float32** buffers)
{
    for (UInt32 c = 0; c < channels; ++c)
        std::fill_n(buffers[c], frames, 0.0f);
}

} // namespace

SlavedMixerAudioSupplier::SlavedMixerAudioSupplier(KVMixer* slavemixer, KVSlavedMixerPuller* puller,
    AudioRenderGate* slavegate, UInt32 firstchannel, AudioRenderGate* readergate)
    : mSlaveMixer(slavemixer)
    , mPuller(puller)
    , mSlaveGate(slavegate)
    , mFirstChannel(firstchannel)
    , mReaderGate(readergate)
{
    mPuller->AddReader(this);
}

SlavedMixerAudioSupplier::~SlavedMixerAudioSupplier()
{
    if (mPuller)
        mPuller->RemoveReader(this);
}

bool SlavedMixerAudioSupplier::Supply(
    Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool& issilence)
{
    if (!mPuller) {
        Silence(channels, frames, buffers);
        issilence = true;
        return true;
    }
    // The slave is a render domain of its own: while it is being edited it plays silence, as a device would.
    AudioRenderGate* gate = mSlaveGate;
    // Records whether this call took the gate, so a gate the thread held on entry is still held on
    // return.
    const bool locked = !gate->IsHeldByCurrentThread();
    if (locked && !gate->TryLockForRender()) {
        Silence(channels, frames, buffers);
        issilence = true;
        return true;
    }
    AudioBufferList* list = nullptr;
    const bool supplied = mPuller->Supply(sampletime, frames, list, issilence);
    // After a failed pull the caller's buffers stay unwritten and the result is false.
    if (supplied) {
        for (UInt32 i = 0; i < channels; ++i) {
            // A slave whose mix lost channels since it was attached leaves the missing ones silent.
            const UInt64 channel = UInt64(mFirstChannel) + i;
            // First channel 2 with two outputs reads buffers 2 and 3; a mix of three buffers
            // leaves the second output silent. The 64-bit sum cannot wrap to a low channel.
            const AudioBuffer* source = channel < list->mNumberBuffers ? &list->mBuffers[channel] : nullptr;
            if (source && source->mData && source->mDataByteSize >= frames * sizeof(Float32))
                std::copy_n(static_cast<const Float32*>(source->mData), frames, buffers[i]);
            else
                std::fill_n(buffers[i], frames, 0.0f);
        }
    }
    if (locked)
        gate->UnlockForRender();
    return supplied;
}
