#pragma once
// KVTrackOwner: what a track asks of the mixer that owns it, besides what its transport and fades ask
// (KVPartOwner): the mix's format, graph and shared render buffers, the mixer's queue for the timed
// values of its enable state, the solo count, its input of the mix, and time properties measured to the
// mix. A track holds this in place of the whole mixer, so it builds without it.
#include <memory>

#include "Audio/AudioUnitTypes.h"
#include "Mixer/Model/PartOwner.h"

class KVParameter;
class KVSharedRenderBuffers;
class KVTrack;

class KVTrackOwner : public KVPartOwner {
public:
    virtual const AudioStreamBasicDescription& GetMixFormat() const = 0;
    virtual AUGraph GetMixGraph() const = 0;
    virtual const std::shared_ptr<KVSharedRenderBuffers>& GetSharedRenderBuffers() const = 0;

    virtual void PostMixParameterValueAtTime(KVParameter* parameter, Float32 value, Float64 time) = 0;
    virtual void FlushMixEventsForParameter(KVParameter* parameter) = 0;

    virtual UInt32 GetSoloTrackCount() const = 0;
    // Render thread too: answer a status instead of throwing.
    virtual OSStatus TryRememberSoloTrack(KVTrack* track) = 0;
    virtual OSStatus TryForgetSoloTrack(KVTrack* track) = 0;
    // The track's input of the mix follows its channel count again.
    virtual void RefreshTrackConnection(KVTrack* track) = 0;
    virtual Float64 CalculateTimeBasedPropertyForTrackFrames(AudioUnitPropertyID property, KVTrack* track) = 0;
};
