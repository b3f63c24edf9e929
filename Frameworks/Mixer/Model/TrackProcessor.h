#pragma once
// KVTrackProcessor: renders one track of a mixer offline, outside the mixer's
// graph run. Each Process call pulls the next frames of the track's own units,
// up to and including its muter, at a sample time the processor keeps. Values
// and ramps posted to the processor go into its own event queue, which runs on
// the muter's render notifications so that they apply to what Process renders.
#include "Audio/AudioUnitTypes.h"
#include "Mixer/Model/ParameterEventQueue.h"
#include "Mixer/Model/RenderHookTracker.h"

class KVTrack;

class KVTrackProcessor {
public:
    static constexpr UInt32 kMaxChannels = 64;

    // Refuses a track without a muter unit with -50: there is nothing to render then.
    KVTrackProcessor(KVTrack* track, Float64 starttime);
    ~KVTrackProcessor();
    KVTrackProcessor(const KVTrackProcessor&) = delete;
    KVTrackProcessor& operator=(const KVTrackProcessor&) = delete;

    // Fills buffers[0 .. channels-1] with frames samples each; a failure leaves the time where it was.
    void Process(UInt32 frames, Float32** buffers);

    // Times are not floored.
    void PostParameterValueAtTime(KVTimedValueTarget* param, Float64 time, Float32 value);
    void PostParameterRamp(
        KVTimedValueTarget* param, Float32 startvalue, Float64 starttime, Float32 endvalue, Float64 endtime);

    KVTrack* GetTrack() const { return mTrack; }
    Float64 GetCurrentSampleTime() const { return mCurrentSampleTime; }
    UInt32 GetNumberChannels() const { return mNumberChannels; }

private:
    KVTrack* mTrack;
    Float64 mCurrentSampleTime;
    UInt32 mNumberChannels;
    KVRenderHookTracker mTracker;
    KVParameterEventQueue mEventQueue;
};
