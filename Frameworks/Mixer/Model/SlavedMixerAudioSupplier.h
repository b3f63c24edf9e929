#pragma once
// SlavedMixerAudioSupplier: a master track's input that reads a channel range
// of a slave mixer's mix through the slave's puller. The reading track owns it.
#include "Mixer/Model/AudioSupplier.h"

class AudioRenderGate;
class KVMixer;
class KVSlavedMixerPuller;

class SlavedMixerAudioSupplier : public KVAudioSupplier {
public:
    // Reads through the slave's puller under the slave's gate; readergate is the render gate of the reading track.
    SlavedMixerAudioSupplier(KVMixer* slavemixer, KVSlavedMixerPuller* puller, AudioRenderGate* slavegate,
        UInt32 firstchannel, AudioRenderGate* readergate);
    ~SlavedMixerAudioSupplier() override;

    bool Supply(Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool& issilence) override;

    // None once the slave mixer is gone; the track then reads silence.
    KVMixer* GetSlaveMixer() const { return mSlaveMixer; }
    UInt32 GetFirstChannel() const { return mFirstChannel; }
    // Called by the slave's puller as the slave goes away, with the reader's gate held.
    void SlaveMixerIsInvalid()
    {
        mSlaveMixer = nullptr;
        mPuller = nullptr;
    }
    AudioRenderGate* GetReaderGate() const { return mReaderGate; }

private:
    KVMixer* mSlaveMixer;
    KVSlavedMixerPuller* mPuller;
    AudioRenderGate* mSlaveGate;
    UInt32 mFirstChannel;
    AudioRenderGate* mReaderGate;
};
