#include "Audio/AudioOutputUnit.h"
#include "Audio/Realtime.h"

namespace {
OSStatus callWithoutArguments(AudioUnit ci, SInt16 selector)
{
    ComponentParameters params { 0, 0, selector, nullptr };
    return CallComponentDispatch(ci, &params);
}
} // namespace

OSStatus AudioOutputUnitStart(AudioUnit ci)
{
    NOT_REALTIME;
    return callWithoutArguments(ci, kAudioOutputUnitStartSelect);
}

OSStatus AudioOutputUnitStop(AudioUnit ci)
{
    NOT_REALTIME;
    return callWithoutArguments(ci, kAudioOutputUnitStopSelect);
}
