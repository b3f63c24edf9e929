/*
 * Renders one unit into a buffer list it owns, and answers repeated requests for the same span
 * from that list. Property listeners lead changes of slice size or output format back to
 * SetBuffers, which resizes under the slave's gate; callers of Supply must hold the same gate. The
 * puller also tracks its readers without owning them, and tells each one when it is destroyed.
 */
#include "Mixer/Model/SlavedMixerPuller.h"

#include <algorithm>

#include "Audio/AudioRenderGate.h"
#include "Audio/AudioUnitCalls.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/SlavedMixerAudioSupplier.h"

namespace {
const char* const kSlavedMixerPullerSource = "Model/Mixer";
} // namespace

KVSlavedMixerPuller::KVSlavedMixerPuller(AudioUnit pullfrom, AudioRenderGate* slavegate)
    : mSlaveGate(slavegate)
    , mPullFromUnit(pullfrom)
{
    // A constructor that throws gets no destructor call, so each failure from here on must take
    // back the registrations made before it. Otherwise the unit would keep calling back with a
    // pointer to an object that is gone.
    if (OSStatus status = ::AudioUnitAddPropertyListener(
            mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, PropertyListenerHelper, this);
        status != noErr)
        throw KVError(status,
            "::AudioUnitAddPropertyListener(mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, "
            "PropertyListenerHelper, this)",
            kSlavedMixerPullerSource, __LINE__);
    if (OSStatus status
        = ::AudioUnitAddPropertyListener(mPullFromUnit, kAudioUnitProperty_StreamFormat, PropertyListenerHelper, this);
        status != noErr) {
        ::AudioUnitRemovePropertyListener(
            mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, PropertyListenerHelper);
        throw KVError(status,
            "::AudioUnitAddPropertyListener(mPullFromUnit, kAudioUnitProperty_StreamFormat, PropertyListenerHelper, "
            "this)",
            kSlavedMixerPullerSource, __LINE__);
    }
    // Covers an exception from SetBuffers, when both listeners are registered.
    foundation::ScopeFailure removeListeners([&] {
        ::AudioUnitRemovePropertyListener(
            mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, PropertyListenerHelper);
        ::AudioUnitRemovePropertyListener(mPullFromUnit, kAudioUnitProperty_StreamFormat, PropertyListenerHelper);
    });
    // Runs after the listeners are in place, so a change that follows this first reading is still
    // noticed.
    SetBuffers();
}

// The listeners come off first, so that no property change starts SetBuffers during the teardown.
// The readers are told next, and the buffers go last.
KVSlavedMixerPuller::~KVSlavedMixerPuller()
{
    ::AudioUnitRemovePropertyListener(mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, PropertyListenerHelper);
    ::AudioUnitRemovePropertyListener(mPullFromUnit, kAudioUnitProperty_StreamFormat, PropertyListenerHelper);
    // Tracks of other mixers still reading this one hear silence from now on instead of a freed mixer.
    for (SlavedMixerAudioSupplier* reader : mReaders) {
        // Held for one reader at a time and released before the slave's gate is taken below. The
        // call clears the reader's puller pointer, so its own destructor will not come back to
        // RemoveReader.
        AudioRenderGateLock lock(reader->GetReaderGate());
        reader->SlaveMixerIsInvalid();
    }
    AudioRenderGateLock lock(mSlaveGate);
    mBuffers.Deallocate();
}

// Reads both properties before changing a member: if either read fails, it throws with the old
// format and buffers still in place.
void KVSlavedMixerPuller::SetBuffers()
{
    AudioStreamBasicDescription format {};
    UInt32 size = sizeof(format);
    if (OSStatus status = ::AudioUnitGetProperty(
            mPullFromUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, &size);
        status != noErr)
        throw KVError(status,
            "::AudioUnitGetProperty(mPullFromUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, "
            "&format, &size)",
            kSlavedMixerPullerSource, __LINE__);
    UInt32 maxframes = 0;
    // The size is both input and output, so it is set afresh for the second property.
    size = sizeof(maxframes);
    if (OSStatus status = ::AudioUnitGetProperty(
            mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxframes, &size);
        status != noErr)
        throw KVError(status,
            "::AudioUnitGetProperty(mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, "
            "0, "
            "&maxframes, &size)",
            kSlavedMixerPullerSource, __LINE__);
    // The readers render under the slave's gate, so the buffers never change under a render.
    AudioRenderGateLock lock(mSlaveGate);
    mFormat = format;
    mBuffers.Allocate(mFormat, maxframes);
    mBuffers.PrepareBuffer(mFormat, maxframes);
    // The new buffers hold no rendered span yet. -1.0 differs from every sample time of 0 or
    // later, so such a request renders.
    mLastRenderedSampleTime = -1.0;
}

bool KVSlavedMixerPuller::Supply(Float64 sampletime, UInt32 frames, AudioBufferList*& outlist, bool& issilence) noexcept
{
    // Both values must match exactly. After one track pulls 512 frames at 4096, a second asking
    // for the same gets the same buffers without a render, while 256 frames at 4096 renders again.
    if (sampletime != mLastRenderedSampleTime || frames != mLastRenderedFrames) {
        OSStatus status = noErr;
        AudioBufferList* list = mBuffers.PrepareBuffer(mFormat, frames, status);
        if (!list)
            return false;
        AudioTimeStamp timestamp {};
        timestamp.mFlags = kAudioTimeStampSampleTimeValid;
        timestamp.mSampleTime = sampletime;
        AudioUnitRenderActionFlags flags = 0;
        if (::AudioUnitRender(mPullFromUnit, &flags, &timestamp, 0, frames, list) != noErr)
            return false;
        // Later readers of this span skip the render and its flags, so the silence result is kept
        // for them.
        mLastRenderWasSilent = (flags & kAudioUnitRenderAction_OutputIsSilence) != 0;
        mLastRenderedSampleTime = sampletime;
        mLastRenderedFrames = frames;
    }
    if (!mBuffers.IsValid())
        return false;
    // A span with sound leaves issilence as it was passed in, so the caller must start it at
    // false.
    if (mLastRenderWasSilent)
        issilence = true;
    // Points into the puller's own buffers: the contents last until the next render or resize, so
    // the caller reads them before giving up the gate.
    outlist = &mBuffers.GetBufferList();
    return true;
}

void KVSlavedMixerPuller::AddReader(SlavedMixerAudioSupplier* reader) { mReaders.push_back(reader); }

void KVSlavedMixerPuller::RemoveReader(SlavedMixerAudioSupplier* reader)
{
    // Removes every entry for the reader, and does nothing when there is none.
    mReaders.erase(std::remove(mReaders.begin(), mReaders.end(), reader), mReaders.end());
}

void KVSlavedMixerPuller::PropertyListenerHelper(
    void* refcon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement)
{
    static_cast<KVSlavedMixerPuller*>(refcon)->PropertyListener(id, scope);
}

void KVSlavedMixerPuller::PropertyListener(AudioUnitPropertyID id, AudioUnitScope scope)
{
    // A slice size change counts in any scope, a format change only on the output, which is the
    // side SetBuffers reads.
    if (id != kAudioUnitProperty_MaximumFramesPerSlice
        && !(id == kAudioUnitProperty_StreamFormat && scope == kAudioUnitScope_Output))
        return;
    try {
        SetBuffers();
    } catch (...) {
        // A listener has no one to report to; the next supply fails if the buffers do not fit.
    }
}
