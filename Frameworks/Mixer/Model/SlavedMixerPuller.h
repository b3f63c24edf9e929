#pragma once
// KVSlavedMixerPuller (KVMixer::SlavedMixerPuller): renders a slave mixer's mix
// on demand for the master tracks that read it. However many tracks ask for one
// span, the slave renders it once; they all read the same buffers. Its buffers
// follow the slave sequence-time unit's format and slice size through property
// listeners. It is given that unit and the slave's gate rather than the mixer.
#include <vector>

#include "Audio/AudioUnitTypes.h"
#include "AudioUnitBase/AUBufferList.h"
#include "AudioUnitBase/CAStreamBasicDescription.h"

class AudioRenderGate;

class SlavedMixerAudioSupplier;

class KVSlavedMixerPuller {
public:
    // pullfrom: the slave's sequence-time unit; slavegate: the slave's render gate.
    KVSlavedMixerPuller(AudioUnit pullfrom, AudioRenderGate* slavegate);
    virtual ~KVSlavedMixerPuller();
    KVSlavedMixerPuller(const KVSlavedMixerPuller&) = delete;
    KVSlavedMixerPuller& operator=(const KVSlavedMixerPuller&) = delete;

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

    static void PropertyListenerHelper(
        void* refcon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

private:
    void PropertyListener(AudioUnitPropertyID id, AudioUnitScope scope);

    AUBufferList mBuffers;
    Float64 mLastRenderedSampleTime = -1.0;
    AudioRenderGate* mSlaveGate;
    AudioUnit mPullFromUnit;
    CAStreamBasicDescription mFormat;
    UInt32 mLastRenderedFrames = 0;
    bool mLastRenderWasSilent = false;
    std::vector<SlavedMixerAudioSupplier*> mReaders;
};
