#pragma once
// KVMixer::SlavedMixerPuller: renders a slave mixer's mix on demand for the
// master tracks that read it. However many tracks ask for one span, the slave
// renders it once; they all read the same buffers. Its buffers follow the slave
// sequence-time unit's format and slice size through property listeners.
#include <vector>

#include "AudioUnitBase/AUBufferList.h"
#include "Mixer/Model/Mixer.h"

class SlavedMixerAudioSupplier;

class KVMixer::SlavedMixerPuller {
public:
    explicit SlavedMixerPuller(KVMixer* slavemixer);
    virtual ~SlavedMixerPuller();
    SlavedMixerPuller(const SlavedMixerPuller&) = delete;
    SlavedMixerPuller& operator=(const SlavedMixerPuller&) = delete;

    // Render thread, with the slave's render gate held: renders the span unless it is the one
    // rendered last, and points outlist at the rendered buffers. False when the render failed.
    bool Supply(Float64 sampletime, UInt32 frames, AudioBufferList*& outlist, bool& issilence) noexcept;
    // The next supply renders again, even at the same sample time.
    void Reset() { mLastRenderedSampleTime = -1.0; }
    void SetBuffers();

    // The master-side suppliers reading this slave, so they learn when the slave goes away.
    void AddReader(SlavedMixerAudioSupplier* reader);
    void RemoveReader(SlavedMixerAudioSupplier* reader);
    const std::vector<SlavedMixerAudioSupplier*>& GetReaders() const { return mReaders; }

    KVMixer* GetSlaveMixer() const { return mSlaveMixer; }

    static void PropertyListenerHelper(
        void* refcon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

private:
    void PropertyListener(AudioUnitPropertyID id, AudioUnitScope scope);

    AUBufferList mBuffers;
    Float64 mLastRenderedSampleTime = -1.0;
    KVMixer* mSlaveMixer;
    AudioUnit mPullFromUnit;
    CAStreamBasicDescription mFormat;
    UInt32 mLastRenderedFrames = 0;
    bool mLastRenderWasSilent = false;
    std::vector<SlavedMixerAudioSupplier*> mReaders;
};
