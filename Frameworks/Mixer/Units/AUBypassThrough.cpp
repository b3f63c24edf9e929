/*
 * Implements both halves of a bypass pair in one class; the parameter that is switched on decides
 * which half a unit plays. A render collects switch requests from parameter values and events,
 * pulls the input, and, for the lower half, fetches the partner's kept copy through the link and
 * fades between it and the input. The output is settled next, then the bypass states are updated,
 * and finally the upper half copies its output into its own kept buffer. The link is read from the
 * upper unit and set on the lower one through the same property.
 */
#include "Mixer/Units/AUBypassThrough.h"

#include <algorithm>
#include <cstring>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "Mixer/Units/UnitBuffers.h"
#include "Mixer/Units/UnitParameterInfo.h"

// A later request in the same direction replaces the earlier offset, so a render ends up with at
// most one switch-on and one switch-off.
void AUBypassThrough::Switch::Request(bool value, UInt32 offset)
{
    if (value) {
        on = true;
        onOffset = offset;
    } else {
        off = true;
        offOffset = offset;
    }
}

// An offset never requested stays 0, so a lone switch passes its comparison at any frame. With on
// at 40 and off at 60 only the second test holds and the state ends false; with on at 60 and off
// at 40 only the first does. At equal frames both hold, and the switch-off wins because it runs
// last.
void AUBypassThrough::Switch::Apply(bool& state) const
{
    if (on && onOffset >= offOffset)
        state = true;
    if (off && onOffset <= offOffset)
        state = false;
}

AUBypassThrough::AUBypassThrough(ComponentInstance instance)
    : RealtimeParameters(instance)
{
    std::strcpy(GetUnitName(), "AUBypassThrough");
    SetParameterDefault(kUpperBypass, 0.0f);
    SetParameterDefault(kLowerBypass, 0.0f);
    // With a null proc and object, rendering finds no partner and passes the input on until a link
    // is set.
    mPartner.update([](AUBypassThroughLink& link) { link = {}; });
}

AUBypassThrough::~AUBypassThrough() { DeallocateUnprocessedBuffer(); }

OSStatus AUBypassThrough::GetParameterInfo(AudioUnitScope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    // The ids are unsigned and the two bypass switches are 0 and 1, so one comparison rejects
    // everything else.
    if (id > kLowerBypass)
        return kAudioUnitErr_InvalidParameter;
    FillParameterInfo(outInfo, "Bypass", kAudioUnitParameterUnit_Boolean, 0.0f, 1.0f, 0.0f, kReadWriteGlobal);
    return noErr;
}

OSStatus AUBypassThrough::GetPropertyInfo(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize, Boolean& outWritable)
{
    if (id == kAudioUnitProperty_BypassLink && scope == kAudioUnitScope_Global) {
        outDataSize = sizeof(AUBypassThroughLink);
        outWritable = true;
        return noErr;
    }
    return RealtimeParameters::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUBypassThrough::GetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    if (id == kAudioUnitProperty_BypassLink) {
        if (!outData)
            return kAudioUnitErr_InvalidPropertyValue;
        if (scope != kAudioUnitScope_Global)
            return noErr;
        // The link carries a bare pointer to this unit, so a partner must not render with it after
        // this unit is gone.
        AUBypassThroughLink link { GetUnprocessedBufferHelper, this };
        std::memcpy(outData, &link, sizeof(link));
        return noErr;
    }
    return RealtimeParameters::GetProperty(id, scope, element, outData);
}

OSStatus AUBypassThrough::SetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    if (id == kAudioUnitProperty_BypassLink) {
        if (!inData)
            return kAudioUnitErr_InvalidPropertyValue;
        if (scope != kAudioUnitScope_Global)
            return noErr;
        // A larger block is accepted, but only the link's own bytes are read from it.
        if (inDataSize < sizeof(AUBypassThroughLink))
            return kAudioUnitErr_InvalidPropertyValue;
        AUBypassThroughLink link;
        std::memcpy(&link, inData, sizeof(link));
        // Proc and object are replaced together in one update, since calling one link's proc with
        // another's object would hand it the wrong unit.
        mPartner.update([&](AUBypassThroughLink& current) { current = link; });
        return noErr;
    }
    return RealtimeParameters::SetProperty(id, scope, element, inData, inDataSize);
}

// Hands out a pointer to the unit's own list, not a copy. It holds only until the buffer is
// reallocated, so the render asks for it afresh each time.
void AUBypassThrough::GetUnprocessedBufferHelper(void* object, AudioBufferList** outList)
{
    if (!object || !outList)
        return;
    auto* unit = static_cast<AUBypassThrough*>(object);
    *outList = unit->mHasUnprocessedBuffer ? &unit->mUnprocessedBuffer.GetBufferList() : nullptr;
}

// The kept copy takes the input's format, so it can only be allocated when input 0 exists;
// otherwise the status is thrown.
void AUBypassThrough::ReallocateBuffers()
{
    RealtimeParameters::ReallocateBuffers();
    AUInputElement* input = GetInput(0);
    if (!input)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    AllocateUnprocessedBuffer(input->GetStreamFormat());
}

OSStatus AUBypassThrough::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
    const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat)
{
    OSStatus status = RealtimeParameters::ChangeStreamFormat(scope, element, prevFormat, newFormat);
    // The copy of the input must keep the input's layout.
    if (status == noErr && IsInitialized())
        if (AUInputElement* input = GetInput(0))
            AllocateUnprocessedBuffer(input->GetStreamFormat());
    return status;
}

// Room is made for the largest slice and zeroed, so a partner reading before the first copy gets
// silence. The flag is set last: if the allocation throws, the unit still reports having no
// buffer.
void AUBypassThrough::AllocateUnprocessedBuffer(const CAStreamBasicDescription& format)
{
    DeallocateUnprocessedBuffer();
    mUnprocessedBuffer.Allocate(format, GetMaxFramesPerSlice());
    ZeroBufferList(mUnprocessedBuffer.PrepareBuffer(format, GetMaxFramesPerSlice()));
    mHasUnprocessedBuffer = true;
}

void AUBypassThrough::DeallocateUnprocessedBuffer()
{
    // Clearing the flag first makes the helper answer null from here on instead of a list whose
    // memory is being released.
    mHasUnprocessedBuffer = false;
    mUnprocessedBuffer.Deallocate();
}

// Copies only what both sides have room for and leaves the kept list's byte sizes alone. After a
// short render the frames beyond it still hold older samples, so a reader must limit itself to the
// frames of its own render.
void AUBypassThrough::CopyToUnprocessedBuffer(const AudioBufferList& source)
{
    if (!mHasUnprocessedBuffer)
        return;
    AudioBufferList& kept = mUnprocessedBuffer.GetBufferList();
    UInt32 count = std::min(kept.mNumberBuffers, source.mNumberBuffers);
    for (UInt32 b = 0; b < count; ++b) {
        const AudioBuffer& from = source.mBuffers[b];
        AudioBuffer& to = kept.mBuffers[b];
        if (from.mData && to.mData && from.mData != to.mData)
            std::memcpy(to.mData, from.mData, std::min(from.mDataByteSize, to.mDataByteSize));
    }
}

// Samples are interleaved. Weights run from 0 to just under 1: over 100 frames, frame 25 mixes
// 0.75 of the old signal with 0.25 of the new, and frame 99 reaches 0.99. Each sample is read
// before it is written, so out may be the same buffer as from or to. The caller must not pass 0
// frames, because the step divides by it.
void AUBypassThrough::CrossfadeAlgorithm(
    const Float32* from, const Float32* to, Float32* out, UInt32 channels, UInt32 frames)
{
    // Over a whole fade the weight of the new signal rises by 0.01 a frame; a shorter one rises faster.
    const Float32 step = 1.0f / Float32(frames);
    for (UInt32 k = 0; k < frames; ++k) {
        Float32 t = Float32(k) * step;
        for (UInt32 c = 0; c < channels; ++c) {
            std::size_t i = std::size_t(k) * channels + c;
            out[i] = (1.0f - t) * from[i] + t * to[i];
        }
    }
}

// Writes from up to the offset, a fade, then to for the remainder. For 512 frames and offset 50,
// frames 0 to 49 are old, 50 to 149 fade and 150 to 511 are new. The render passes its input as
// out and also as one of the sources, so the part already in place is skipped.
void AUBypassThrough::CrossfadeBuffers(
    UInt32 offset, const AudioBufferList& from, const AudioBufferList& to, AudioBufferList& out, UInt32 frames)
{
    UInt32 buffers = std::min({ out.mNumberBuffers, from.mNumberBuffers, to.mNumberBuffers });
    for (UInt32 b = 0; b < buffers; ++b) {
        UInt32 channels = std::max<UInt32>(out.mBuffers[b].mNumberChannels, 1);
        auto* o = static_cast<Float32*>(out.mBuffers[b].mData);
        const auto* f = static_cast<const Float32*>(from.mBuffers[b].mData);
        const auto* t = static_cast<const Float32*>(to.mBuffers[b].mData);
        if (!o || !f || !t)
            continue;
        // Never past the shortest of the three buffers.
        UInt32 bytesPerFrame = channels * sizeof(Float32);
        UInt32 usable = std::min({ frames, out.mBuffers[b].mDataByteSize / bytesPerFrame,
            from.mBuffers[b].mDataByteSize / bytesPerFrame, to.mBuffers[b].mDataByteSize / bytesPerFrame });
        UInt32 start = std::min(offset, usable);
        // A render shorter than the fade fits the whole fade into the frames it has.
        UInt32 fade = std::min(kCrossfadeFrames, usable - start);
        if (f != o)
            std::memmove(o, f, std::size_t(start) * bytesPerFrame);
        if (fade)
            CrossfadeAlgorithm(f + std::size_t(start) * channels, t + std::size_t(start) * channels,
                o + std::size_t(start) * channels, channels, fade);
        std::size_t rest = start + fade;
        if (t != o)
            std::memmove(o + rest * channels, t + rest * channels, (usable - rest) * bytesPerFrame);
    }
}

OSStatus AUBypassThrough::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
    UInt32 inBusNumber, UInt32 inNumberFrames)
{
    REALTIME;
    if (inBusNumber != 0)
        return kAudioUnitErr_NoConnection;
    AUInputElement* input = GetInput(0);
    AUOutputElement* output = GetOutput(0);
    if (!input || !output)
        return kAudioUnitErr_InvalidElement;
    if (!input->IsActive())
        return kAudioUnitErr_NoConnection;

    Switch upper, lower;
    // A stored value that differs from the state left by the last render counts as a switch at
    // frame 0. The states change only near the end, so if this render fails early the difference
    // is found again next time.
    bool upperValue = RealtimeValue(kUpperBypass) != 0.0f;
    bool lowerValue = RealtimeValue(kLowerBypass) != 0.0f;
    if (upperValue != mUpperBypassed)
        upper.Request(upperValue, 0);
    if (lowerValue != mLowerBypassed)
        lower.Request(lowerValue, 0);
    // A switch late in the render moves back so that its fade still fits; a short render fades from frame 0.
    const UInt32 latest = inNumberFrames > kCrossfadeFrames ? inNumberFrames - kCrossfadeFrames : 0;
    const AudioUnitParameterEvent* events = GetParameterEvents();
    for (UInt32 i = 0; i < GetNumberOfParameterEvents(); ++i) {
        const AudioUnitParameterEvent& event = events[i];
        if (event.parameter != kUpperBypass && event.parameter != kLowerBypass)
            return kAudioUnitErr_InvalidParameter;
        // A ramp makes no sense for an on/off value, so it counts as a switch to its end value at
        // its start. The start is signed and may lie before this render, hence the clamp to 0. In
        // a 512-frame render an event at frame 500 moves to 412; in an 80-frame one it moves to 0.
        bool ramped = event.eventType == kParameterEvent_Ramped;
        SInt64 offset = ramped ? std::max<SInt32>(event.eventValues.ramp.startBufferOffset, 0)
                               : event.eventValues.immediate.bufferOffset;
        AudioUnitParameterValue value = ramped ? event.eventValues.ramp.endValue : event.eventValues.immediate.value;
        (event.parameter == kUpperBypass ? upper : lower)
            .Request(value != 0.0f, UInt32(std::min<SInt64>(offset, latest)));
    }

    // The input is pulled before the partner is asked, so that an upper unit further up the chain
    // has rendered this slice and refreshed its copy first.
    OSStatus status = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (status != noErr)
        return status;
    AudioBufferList* in = PreparedList(*input);
    if (!in)
        return failedErr;

    AudioBufferList* unprocessed = nullptr;
    // Switching off from a bypassed state is covered by the old state, which is still set here.
    // Without a link the list stays null and the input passes through.
    if (mLowerBypassed || lower.on) {
        RealtimeSnapshot<AUBypassThroughLink>::Reader link(mPartner);
        if (link->proc && link->object)
            link->proc(link->object, &unprocessed);
    }
    bool outputIsUnprocessed = false;
    if (unprocessed) {
        // Two opposite switches in one render are not faded: the whole render follows the state it
        // began with. A single switch fades in place, leaving the result in the input's list.
        if (lower.on && lower.off)
            outputIsUnprocessed = mLowerBypassed;
        else if (lower.on)
            CrossfadeBuffers(lower.onOffset, *in, *unprocessed, *in, inNumberFrames);
        else if (lower.off)
            CrossfadeBuffers(lower.offOffset, *unprocessed, *in, *in, inNumberFrames);
        else
            outputIsUnprocessed = true;
    }
    AUBufferList& out = output->GetBufferList();
    if (outputIsUnprocessed) {
        if ((status = out.CopyBufferListFrom(*unprocessed)) != noErr)
            return status;
        // The kept copy holds a whole slice; the output describes this render's frames only.
        AudioBufferList& list = out.GetBufferList();
        for (UInt32 b = 0; b < list.mNumberBuffers; ++b) {
            // For 256 mono frames this is 1024 bytes, so a kept buffer of 4096 bytes is described
            // as 1024.
            UInt64 bytes
                = UInt64(inNumberFrames) * std::max<UInt32>(list.mBuffers[b].mNumberChannels, 1) * sizeof(Float32);
            list.mBuffers[b].mDataByteSize = UInt32(std::min<UInt64>(list.mBuffers[b].mDataByteSize, bytes));
        }
    } else if ((status = PointOutputAtInput(*input, *output)) != noErr) {
        return status;
    }

    // Applied only now, because the choice of output above depends on the state before this
    // render.
    upper.Apply(mUpperBypassed);
    lower.Apply(mLowerBypassed);
    // The request is tested besides the state because on at 40 and off at 60 leaves the state
    // false, yet the copy was needed in between.
    if (mUpperBypassed || upper.on)
        CopyToUnprocessedBuffer(out.GetBufferList());
    return noErr;
}
