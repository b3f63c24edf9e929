/*
 * Pulls a single track through its muter unit with AudioUnitRender, on whichever thread calls
 * Process. Construction hooks the event queue to that unit and gives the track its own buffers;
 * destruction undoes both. In between, one sample clock stamps each pull and moves on by the
 * frames rendered.
 */
#include "Mixer/Model/TrackProcessor.h"

#include <cstdio>

#include "Audio/AudioUnitCalls.h"
#include "Audio/RealtimeThreadMark.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/Track.h"

namespace {
const char* const kTrackProcessorSource = "Model/TrackProcessor";
} // namespace

KVTrackProcessor::KVTrackProcessor(KVTrack* track, Float64 starttime)
    : mTrack(track)
    , mCurrentSampleTime(starttime)
    , mNumberChannels(0)
{
    // Process dereferences the same muter without a check, so the track must keep it for the
    // processor's lifetime.
    KVModule* muter = mTrack->GetMuterModule();
    KVRequireText(
        muter != NULL && muter->GetUnit() != NULL, paramErr, "mTrack->GetMuteModule() != NULL", kTrackProcessorSource);
    // Read once; a later change of the mix format does not reach this processor.
    mNumberChannels = mTrack->GetMixer()->GetMixFormat().mChannelsPerFrame;
    mTracker.AttachTo(muter->GetUnit());
    mTracker.AddHook(&mEventQueue);
    // This thread pulls the track beside the mixer's render, which lends every track the same memory.
    mTrack->UsePrivateRenderBuffers(true);
}

KVTrackProcessor::~KVTrackProcessor()
{
    // Destructors are noexcept by default, so a KVError leaving here would terminate the program.
    try {
        mTrack->UsePrivateRenderBuffers(false);
        mTracker.RemoveHook(&mEventQueue);
        if (mTracker.IsAttached())
            mTracker.Detach();
    } catch (const KVError& error) {
        std::fprintf(stderr, "KVTrackProcessor: %s failed with %d\n", error.Expression(), int(error.Status()));
    }
}

void KVTrackProcessor::Process(UInt32 frames, Float32** buffers)
{
    // A manual pull: the caller's thread renders the track.
    RealtimeThreadMark renderThread;
    // The buffer list below has room for kMaxChannels entries, and the loop fills one per channel.
    KVRequire(mNumberChannels <= 64, paramErr, kTrackProcessorSource);
    AudioBufferListN<kMaxChannels> bufferlist;
    bufferlist->mNumberBuffers = mNumberChannels;
    // One mono buffer per channel: 512 frames make 2048 bytes each.
    for (UInt32 i = 0; i < mNumberChannels; ++i)
        bufferlist->mBuffers[i] = { 1, UInt32(frames * sizeof(Float32)), buffers[i] };
    AudioTimeStamp timestamp {};
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    timestamp.mSampleTime = mCurrentSampleTime;
    AudioUnitRenderActionFlags flags = 0;
    KVRequireNoErr(
        ::AudioUnitRender(mTrack->GetMuterModule()->GetUnit(), &flags, &timestamp, 0, frames, bufferlist.list()),
        kTrackProcessorSource);
    // A failed render throws before this. From 1000, two pulls of 512 frames lead to 2024.
    mCurrentSampleTime += frames;
}

void KVTrackProcessor::PostParameterValueAtTime(KVTimedValueTarget* param, Float64 time, Float32 value)
{
    mEventQueue.PostValueAtTime(param, time, value);
}

void KVTrackProcessor::PostParameterRamp(
    KVTimedValueTarget* param, Float32 startvalue, Float64 starttime, Float32 endvalue, Float64 endtime)
{
    mEventQueue.PostRamp(param, startvalue, starttime, endvalue, endtime);
}
