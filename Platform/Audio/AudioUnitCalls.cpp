/*
 * Turns each host call on an audio unit into one CallComponent with that call's selector, and
 * returns the resulting status unchanged. Arguments are first packed into a block on the stack,
 * which lives just until the call returns. Pointers are passed on as given, with no null check
 * here, so the component works on the caller's own memory. Setup calls are marked NOT_REALTIME and
 * the two renders REALTIME; resets, reads and parameter changes carry neither mark.
 */
#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"

OSStatus AudioUnitInitialize(AudioUnit ci)
{
    NOT_REALTIME;
    return CallComponent(ci, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit ci)
{
    NOT_REALTIME;
    return CallComponent(ci, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitReset(AudioUnit ci, AudioUnitScope inScope, AudioUnitElement inElement)
{
    AudioUnitResetArgs args { inScope, inElement };
    return CallComponent(ci, kAudioUnitResetSelect, args);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable)
{
    AudioUnitGetPropertyInfoArgs args { inID, inScope, inElement, outDataSize, outWritable };
    return CallComponent(ci, kAudioUnitGetPropertyInfoSelect, args);
}

OSStatus AudioUnitGetProperty(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, void* outData, UInt32* ioDataSize)
{
    // The size goes in by pointer because it works both ways: the room at outData on the way in,
    // the bytes delivered on the way out.
    AudioUnitGetPropertyArgs args { inID, inScope, inElement, outData, ioDataSize };
    return CallComponent(ci, kAudioUnitGetPropertySelect, args);
}

OSStatus AudioUnitSetProperty(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, const void* inData, UInt32 inDataSize)
{
    NOT_REALTIME;
    // Here the size goes by value, since a set has no size to report back.
    AudioUnitSetPropertyArgs args { inID, inScope, inElement, inData, inDataSize };
    return CallComponent(ci, kAudioUnitSetPropertySelect, args);
}

OSStatus AudioUnitAddPropertyListener(
    AudioUnit ci, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inProcRefCon)
{
    NOT_REALTIME;
    AudioUnitAddPropertyListenerArgs args { inID, inProc, inProcRefCon };
    return CallComponent(ci, kAudioUnitAddPropertyListenerSelect, args);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit ci, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc)
{
    NOT_REALTIME;
    // The block carries no refcon, so property and procedure alone name the listener: one
    // procedure added with two refcons cannot be told apart by this call.
    AudioUnitRemovePropertyListenerArgs args { inID, inProc };
    return CallComponent(ci, kAudioUnitRemovePropertyListenerSelect, args);
}

OSStatus AudioUnitGetParameter(AudioUnit ci, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue* outValue)
{
    AudioUnitGetParameterArgs args { inID, inScope, inElement, outValue };
    return CallComponent(ci, kAudioUnitGetParameterSelect, args);
}

OSStatus AudioUnitSetParameter(AudioUnit ci, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames)
{
    AudioUnitSetParameterArgs args { inID, inScope, inElement, inValue, inBufferOffsetInFrames };
    return CallComponent(ci, kAudioUnitSetParameterSelect, args);
}

OSStatus AudioUnitScheduleParameters(
    AudioUnit ci, const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumParamEvents)
{
    // Packs the pointer and the count, not the events themselves, so the array must stay valid
    // until the call returns.
    AudioUnitScheduleParametersArgs args { inParameterEvent, inNumParamEvents };
    return CallComponent(ci, kAudioUnitScheduleParametersSelect, args);
}

OSStatus AudioUnitRender(AudioUnit ci, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
    UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData)
{
    REALTIME;
    // The flags go by pointer, so the unit can change them for the caller; AudioUnitRenderSlice
    // passes them by value and gets none back.
    AudioUnitRenderArgs args { ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData };
    return CallComponent(ci, kAudioUnitRenderSelect, args);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit ci, AURenderCallback inProc, void* inProcRefCon)
{
    NOT_REALTIME;
    // Adding and removing share this block type, so the selector alone decides which one happens.
    AudioUnitRenderNotifyArgs args { inProc, inProcRefCon };
    return CallComponent(ci, kAudioUnitAddRenderNotifySelect, args);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit ci, AURenderCallback inProc, void* inProcRefCon)
{
    NOT_REALTIME;
    // The refcon is part of the match here, unlike in the removal of a property listener.
    AudioUnitRenderNotifyArgs args { inProc, inProcRefCon };
    return CallComponent(ci, kAudioUnitRemoveRenderNotifySelect, args);
}

OSStatus AudioUnitRenderSlice(AudioUnit ci, AudioUnitRenderActionFlags inActionFlags, const AudioTimeStamp* inTimeStamp,
    UInt32 inOutputBusNumber, AudioBuffer* ioData)
{
    REALTIME;
    // No frame count is passed, and there is a single buffer instead of a list.
    AudioUnitRenderSliceArgs args { inActionFlags, inTimeStamp, inOutputBusNumber, ioData };
    return CallComponent(ci, kAudioUnitRenderSliceSelect, args);
}

OSStatus AudioUnitSetRenderNotification(AudioUnit ci, AudioUnitRenderCallback inProc, void* inProcRefCon)
{
    NOT_REALTIME;
    // This callback type has its own block and selectors; keep it apart from the AURenderCallback
    // pair above.
    AudioUnitRenderNotificationArgs args { inProc, inProcRefCon };
    return CallComponent(ci, kAudioUnitSetRenderNotificationSelect, args);
}

OSStatus AudioUnitRemoveRenderNotification(AudioUnit ci, AudioUnitRenderCallback inProc, void* inProcRefCon)
{
    NOT_REALTIME;
    AudioUnitRenderNotificationArgs args { inProc, inProcRefCon };
    return CallComponent(ci, kAudioUnitRemoveRenderNotificationSelect, args);
}
