/*
 * Switches a signal on and off, if needed at exact frames within a buffer. SetParameter either
 * changes the lasting state at once or queues a switch with its offset, and Render uses up the
 * queue. A buffer that is off throughout is zeroed without pulling the input; otherwise the output
 * is pointed at the input's buffers and the stretches that are off are cleared there.
 */
#include "Mixer/Units/AUScoper.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "Mixer/Units/UnitBuffers.h"
#include "Mixer/Units/UnitParameterInfo.h"

namespace {
constexpr AudioUnitParameterID kDisabled = 0;
}

AUScoper::AUScoper(ComponentInstance instance)
    : AUEffectBase(instance)
{
    std::strcpy(GetUnitName(), "AUScoper");
    Globals()->SetParameter(kDisabled, 1.0f);
}

AUScoper::~AUScoper() = default;

OSStatus AUScoper::GetParameterInfo(AudioUnitScope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    if (id != kDisabled)
        return kAudioUnitErr_InvalidParameter;
    FillParameterInfo(outInfo, "disabled", kAudioUnitParameterUnit_SampleFrames, 0.0f, 1.0f, 1.0f, kWriteOnlyGlobal);
    return noErr;
}

OSStatus AUScoper::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
    AudioUnitParameterValue value, UInt32 bufferOffset)
{
    if (id == kDisabled) {
        // Only timed events of the render thread come with an offset into the next buffer.
        if (bufferOffset > 0 && mTimedSwitchCount < kMaximumTimedSwitches)
            mTimedSwitches[mTimedSwitchCount++] = { bufferOffset, value != 0.0f };
        else
            mDisabled.store(value != 0.0f);
    }
    return AUBase::SetParameter(id, scope, element, value, bufferOffset);
}

OSStatus AUScoper::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    AUInputElement* input = GetInput(0);
    if (!input)
        return kAudioUnitErr_InvalidElement;
    if (!input->IsActive())
        return kAudioUnitErr_NoConnection;
    AUOutputElement* output = GetOutput(0);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    // The output takes over the input's buffers as they are, so the channel counts have to match.
    if (input->GetStreamFormat().mChannelsPerFrame != output->GetStreamFormat().mChannelsPerFrame)
        return kAudioUnitErr_FormatNotSupported;
    // Empties the queue for this buffer. The returns above come earlier and leave the switches
    // queued.
    const std::size_t switches = std::exchange(mTimedSwitchCount, 0);
    bool disabled = mDisabled.load();
    bool playsAtAll = !disabled;
    // One switch to on is enough to need the input, even if the buffer starts and ends off.
    for (std::size_t i = 0; i < switches; ++i)
        playsAtAll = playsAtAll || !mTimedSwitches[i].disabled;
    // The last switch decides the state in which the next buffer begins.
    if (switches > 0)
        mDisabled.store(mTimedSwitches[switches - 1].disabled);
    if (!playsAtAll) {
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        AudioBufferList* out = PreparedList(*output);
        if (!out)
            return failedErr;
        ZeroBufferList(*out);
        return noErr;
    }
    OSStatus status = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (status == noErr)
        status = PointOutputAtInput(*input, *output);
    if (status != noErr || switches == 0)
        return status;
    // Switched within the buffer: silence where the track is off.
    AudioBufferList* out = PreparedList(*output);
    if (!out)
        return failedErr;
    UInt32 from = 0;
    // One round more than there are switches covers the rest of the buffer. Starting off, with 512
    // frames, on at 100 and off at 300, it clears 0 to 100 and 300 to 512.
    for (std::size_t i = 0; i <= switches; ++i) {
        // Clamping to from keeps stretches from running backwards: an offset of 200 after one of
        // 300 becomes 300 and its stretch is empty.
        const UInt32 to = i < switches ? std::clamp(mTimedSwitches[i].offset, from, inNumberFrames) : inNumberFrames;
        for (UInt32 b = 0; disabled && b < out->mNumberBuffers; ++b) {
            const std::size_t channels = out->mBuffers[b].mNumberChannels;
            auto* samples = static_cast<Float32*>(out->mBuffers[b].mData);
            // A buffer without data or too short for the stretch is not written to.
            if (samples && std::size_t(to) * channels * sizeof(Float32) <= out->mBuffers[b].mDataByteSize)
                std::fill(samples + from * channels, samples + to * channels, 0.0f);
        }
        // A switch governs the frames after its offset, so the state changes only once the stretch
        // before it is done.
        if (i < switches)
            disabled = mTimedSwitches[i].disabled;
        from = to;
    }
    return noErr;
}
