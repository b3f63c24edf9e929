/*
 * Starts and stops an output unit through component calls without arguments, returning the
 * component's status.
 */
#include "Audio/AudioOutputUnit.h"
#include "Audio/Realtime.h"

OSStatus AudioOutputUnitStart(AudioUnit ci)
{
    NOT_REALTIME;
    return CallComponent(ci, kAudioOutputUnitStartSelect);
}

OSStatus AudioOutputUnitStop(AudioUnit ci)
{
    NOT_REALTIME;
    return CallComponent(ci, kAudioOutputUnitStopSelect);
}
