/*
 * Pulls input 0 and points the output's buffer list at the result. The unit creates its own output
 * element, which asks for no sample memory, and RenderBus checks the bus and its connection before
 * it pulls.
 */
#include "Mixer/Units/AUPassThrough.h"

#include <cstring>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUInputElement.h"
#include "Mixer/Units/UnitBuffers.h"

AUPassThrough::OutputElement::OutputElement(AUBase* unit)
    : AUOutputElement(unit)
{
    // The base constructor made room as for a bus that needs space; give it back.
    DeallocateBuffer();
    // In this constructor body a virtual call already reaches the NeedsBufferSpace override, which
    // it could not do while the base constructor ran.
    AllocateBuffer();
}

AUPassThrough::AUPassThrough(ComponentInstance instance)
    : AUBase(instance, 1, 1)
{
    CreateElements();
    std::strcpy(GetUnitName(), "AUPassThrough");
}

AUPassThrough::~AUPassThrough() = default;

std::unique_ptr<AUElement> AUPassThrough::CreateElement(AudioUnitScope scope, AudioUnitElement element)
{
    if (scope == kAudioUnitScope_Output)
        return std::make_unique<OutputElement>(this);
    return AUBase::CreateElement(scope, element);
}

OSStatus AUPassThrough::InputStatus(UInt32 bus)
{
    if (bus != 0)
        return kAudioUnitErr_NoConnection;
    AUInputElement* input = GetInput(0);
    if (!input)
        return kAudioUnitErr_InvalidElement;
    return input->IsActive() ? noErr : kAudioUnitErr_NoConnection;
}

OSStatus AUPassThrough::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
    UInt32 inBusNumber, UInt32 inNumberFrames)
{
    REALTIME;
    if (OSStatus status = InputStatus(inBusNumber); status != noErr)
        return status;
    // Needs no null check, since InputStatus answers noErr only when input 0 exists.
    AUInputElement* input = GetInput(0);
    // The caller's own flags go to the input, so what it reports in them reaches the caller
    // directly.
    OSStatus status = input->PullInput(ioActionFlags, inTimeStamp, 0, inNumberFrames);
    if (status != noErr)
        return status;
    AUOutputElement* output = GetOutput(0);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    return PointOutputAtInput(*input, *output);
}
