#include "Audio/AudioOutputUnit.h"

namespace {
OSStatus callWithoutArguments(AudioUnit ci, SInt16 selector)
{
    ComponentParameters params { 0, 0, selector, nullptr };
    return CallComponentDispatch(ci, &params);
}
} // namespace

OSStatus AudioOutputUnitStart(AudioUnit ci) { return callWithoutArguments(ci, kAudioOutputUnitStartSelect); }

OSStatus AudioOutputUnitStop(AudioUnit ci) { return callWithoutArguments(ci, kAudioOutputUnitStopSelect); }
