#include "Mixer/Units/AUScoper.h"

#include <cstring>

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
    if (id == kDisabled)
        mDisabled.store(value != 0.0f);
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
    if (input->GetStreamFormat().mChannelsPerFrame != output->GetStreamFormat().mChannelsPerFrame)
        return kAudioUnitErr_FormatNotSupported;
    if (mDisabled.load()) {
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        AudioBufferList* out = PreparedList(*output);
        if (!out)
            return failedErr;
        ZeroBufferList(*out);
        return noErr;
    }
    OSStatus status = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (status != noErr)
        return status;
    return PointOutputAtInput(*input, *output);
}
