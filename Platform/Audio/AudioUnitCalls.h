/*
 * Declares the calls that take an open unit through its life: configure it, initialize it, render,
 * then uninitialize it. The functions keep no state between calls; the unit comes in as the first
 * argument each time, and the result is a status, noErr on success.
 */
#pragma once
// The calls a host makes on an open audio unit; each becomes one component
// call with its argument block. None of them allocates or locks, so the
// render calls may be made on a render thread.
#include "Audio/AudioUnitTypes.h"

OSStatus AudioUnitInitialize(AudioUnit ci);
OSStatus AudioUnitUninitialize(AudioUnit ci);
OSStatus AudioUnitReset(AudioUnit ci, AudioUnitScope inScope, AudioUnitElement inElement);

// Asks for a property's size before its value, so that a caller can make enough room for data of
// varying length.
OSStatus AudioUnitGetPropertyInfo(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable);
// Set ioDataSize to the room at outData before each call; a size left over from an earlier call
// may be smaller than the buffer.
OSStatus AudioUnitGetProperty(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, const void* inData, UInt32 inDataSize);

OSStatus AudioUnitAddPropertyListener(
    AudioUnit ci, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inProcRefCon);
OSStatus AudioUnitRemovePropertyListener(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc);

OSStatus AudioUnitGetParameter(AudioUnit ci, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue* outValue);
// The offset counts frames into the buffer being rendered; 0 means from its start.
OSStatus AudioUnitSetParameter(AudioUnit ci, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
OSStatus AudioUnitScheduleParameters(
    AudioUnit ci, const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumParamEvents);

// Needs an initialized unit. The buffers in ioData have to suit inNumberFrames frames of the
// chosen output bus.
OSStatus AudioUnitRender(AudioUnit ci, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
    UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);
OSStatus AudioUnitAddRenderNotify(AudioUnit ci, AURenderCallback inProc, void* inProcRefCon);
// Pass the same procedure and refcon that were given when adding.
OSStatus AudioUnitRemoveRenderNotify(AudioUnit ci, AURenderCallback inProc, void* inProcRefCon);

// The first interface's render and render notifications.
OSStatus AudioUnitRenderSlice(AudioUnit ci, AudioUnitRenderActionFlags inActionFlags, const AudioTimeStamp* inTimeStamp,
    UInt32 inOutputBusNumber, AudioBuffer* ioData);
OSStatus AudioUnitSetRenderNotification(AudioUnit ci, AudioUnitRenderCallback inProc, void* inProcRefCon);
OSStatus AudioUnitRemoveRenderNotification(AudioUnit ci, AudioUnitRenderCallback inProc, void* inProcRefCon);
