/*
 * Pulls input 0, lets the kernels overwrite the pulled samples unless bypassed, then hands that
 * input to output 0 through PassInputThrough.
 */
#include "AudioUnitBase/AUInlineEffectBase.h"

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInlineOutputElement.h"
#include "AudioUnitBase/AUInputElement.h"

std::unique_ptr<AUElement> AUInlineEffectBase::CreateElement(AudioUnitScope scope, AudioUnitElement element)
{
    if (scope == kAudioUnitScope_Output)
        return std::make_unique<AUInlineOutputElement>(this);
    return AUEffectBase::CreateElement(scope, element);
}

OSStatus AUInlineEffectBase::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    AUInputElement* input = GetInput(0);
    if (!input)
        return kAudioUnitErr_InvalidElement;
    if (!input->IsActive())
        return kAudioUnitErr_NoConnection;
    OSStatus status = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (status != noErr)
        return status;
    if (!IsBypassEffect()) {
        AUBufferList& in = input->GetBufferList();
        if (!in.IsValid())
            return failedErr;
        // The same list is source and destination because AUInlineKernelBase::Handles accepts only
        // equal pointers.
        status = ProcessBufferLists(ioActionFlags, in.GetBufferList(), in.GetBufferList(), inNumberFrames);
    }
    AUOutputElement* output = GetOutput(0);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    // Reached even when processing returned an error: a failure to pass the buffers on takes
    // precedence, otherwise the processing status is returned.
    OSStatus passed = PassInputThrough(*input, *output);
    return passed != noErr ? passed : status;
}
