/*
 * Pulls one input and lets a panner kernel write it to the output. The base class stores pan, gain
 * and mute, and the kernel works from the values handed to it, so they are passed on after each
 * change, state restore or kernel swap. The output's channel count picks the kernel: the
 * constructor installs the first one and an output format change replaces it. Render checks the
 * buffer layout before the kernel runs, because the kernel does not.
 */
#include "Mixer/Units/AUSurroundPanner.h"

#include <cstring>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "Mixer/Units/UnitBuffers.h"
#include "Mixer/Units/UnitParameterInfo.h"

namespace {
constexpr AudioUnitParameterID kPan = 0, kGain = 1, kMute = 2;
}

AUSurroundPanner::AUSurroundPanner(ComponentInstance instance)
    : RealtimeParameters(instance, 1, 1)
{
    // The output element has to exist before its channel count can choose the kernel below.
    CreateElements();
    std::strcpy(GetUnitName(), "AUSurroundPanner");
    // Defaults come before InstallPanner, which reads them back to set up the new kernel.
    SetParameterDefault(kPan, 0.0f);
    SetParameterDefault(kGain, 1.0f);
    SetParameterDefault(kMute, 0.0f);
    AUOutputElement* output = GetOutput(0);
    if (!output)
        throw OSStatus(kAudioUnitErr_InvalidElement);
    InstallPanner(output->GetStreamFormat().mChannelsPerFrame);
}

AUSurroundPanner::~AUSurroundPanner() = default;

void AUSurroundPanner::InstallPanner(UInt32 outputChannels)
{
    mPanner.reset(Panner::Create(outputChannels));
    if (!mPanner)
        throw OSStatus(kAudioUnitErr_FormatNotSupported);
    mPanner->mOwner = this;
    // A new kernel knows none of the unit's values and has not rendered yet, so it jumps to these
    // at its first Process and does not glide.
    HandPannerParameters();
}

void AUSurroundPanner::HandPannerParameters()
{
    for (AudioUnitParameterID id : { kPan, kGain, kMute })
        mPanner->SetParameter(id, RealtimeValue(id));
}

OSStatus AUSurroundPanner::GetParameterInfo(
    AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    switch (id) {
    case kPan:
        FillParameterInfo(outInfo, "pan", kAudioUnitParameterUnit_Pan, -1.0f, 1.0f, 0.0f, kReadWriteGlobal);
        return noErr;
    case kGain:
        FillParameterInfo(outInfo, "gain", kAudioUnitParameterUnit_LinearGain, 0.0f, 1.0f, 1.0f, kReadWriteGlobal);
        return noErr;
    case kMute:
        FillParameterInfo(outInfo, "mute", kAudioUnitParameterUnit_Boolean, 0.0f, 1.0f, 0.0f, kReadWriteGlobal);
        return noErr;
    default:
        return AUBase::GetParameterInfo(scope, id, outInfo);
    }
}

OSStatus AUSurroundPanner::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
    AudioUnitParameterValue value, UInt32 bufferOffset)
{
    OSStatus status = RealtimeParameters::SetParameter(id, scope, element, value, bufferOffset);
    // The kernel takes only the global values of element 0, read back so that it gets what the
    // base class holds.
    if (status == noErr && scope == kAudioUnitScope_Global && element == 0 && id <= kMute)
        mPanner->SetParameter(id, RealtimeValue(id));
    return status;
}

OSStatus AUSurroundPanner::RestoreState(const foundation::PropertyList& data)
{
    OSStatus status = RealtimeParameters::RestoreState(data);
    // Done even when the restore fails, so that the kernel agrees with whatever values the base is
    // left with.
    HandPannerParameters();
    return status;
}

bool AUSurroundPanner::ValidFormat(
    AudioUnitScope scope, AudioUnitElement element, const CAStreamBasicDescription& format)
{
    if (!AUBase::ValidFormat(scope, element, format))
        return false;
    if (scope == kAudioUnitScope_Input)
        return true;
    UInt32 channels = format.mChannelsPerFrame;
    // The range test guards the index: 6 channels find the surround kernel at entry 5, while 3
    // find null at entry 2 and are refused.
    return channels >= 1 && channels <= Panner::kMaxChannels && Panner::sPannerFactories[channels - 1];
}

OSStatus AUSurroundPanner::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
    const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat)
{
    OSStatus status = AUBase::ChangeStreamFormat(scope, element, prevFormat, newFormat);
    if (status != noErr || scope == kAudioUnitScope_Input)
        return status;
    InstallPanner(newFormat.mChannelsPerFrame);
    return status;
}

OSStatus AUSurroundPanner::Reset(AudioUnitScope, AudioUnitElement)
{
    // The parameters keep their values; a kernel that does not override Reset, such as the mono
    // one, keeps its gains too.
    mPanner->Reset();
    return noErr;
}

OSStatus AUSurroundPanner::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    AUInputElement* input = GetInput(0);
    AUOutputElement* output = GetOutput(0);
    if (!input || !output)
        return kAudioUnitErr_InvalidElement;
    OSStatus status = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (status != noErr)
        return status;
    AudioBufferList* out = PreparedList(*output);
    if (!out)
        return failedErr;
    // The kernel is skipped on silence, so a pending gain change waits for the next sounding
    // buffer.
    if (ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) {
        ZeroBufferList(*out);
        return noErr;
    }
    AudioBufferList* in = PreparedList(*input);
    if (!in)
        return failedErr;
    UInt32 inputChannels = input->GetStreamFormat().mChannelsPerFrame;
    UInt32 outputChannels = output->GetStreamFormat().mChannelsPerFrame;
    // Interleaved stereo, two channels in one buffer, is refused here.
    if (inputChannels != in->mNumberBuffers)
        return kAudioUnitErr_FormatNotSupported;
    // The kernels index buffers by channel: a caller's list must hold every channel's frames.
    if (!ListHoldsFrames(*in, inputChannels, inNumberFrames) || !ListHoldsFrames(*out, outputChannels, inNumberFrames))
        return kAudioUnitErr_FormatNotSupported;
    mPanner->Process(*in, inputChannels, *out, outputChannels, inNumberFrames);
    // Set after Process, so that the first sounding buffer still jumps to its gains and later
    // changes ramp.
    mPanner->mHasRendered.store(true);
    return noErr;
}
