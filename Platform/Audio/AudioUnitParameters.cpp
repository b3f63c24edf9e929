#include "Audio/AudioUnitParameters.h"

#include "Audio/AudioUnitCalls.h"
#include "Audio/ParameterListenerRegistry.h"

OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, void* inRunLoop, const char* inRunLoopMode,
    Float32 inNotificationInterval, AUParameterListenerRef* outListener)
{
    if (!inProc || !outListener)
        return paramErr;
    *outListener = ParameterListenerRegistry::shared().create(inProc, inUserData, inNotificationInterval);
    return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef inListener)
{
    return ParameterListenerRegistry::shared().dispose(inListener) ? noErr : paramErr;
}

OSStatus AUListenerAddParameter(
    AUParameterListenerRef inListener, void* inObject, const AudioUnitParameter* inParameter)
{
    if (!inParameter)
        return paramErr;
    return ParameterListenerRegistry::shared().addParameter(inListener, inObject, *inParameter) ? noErr : paramErr;
}

OSStatus AUListenerRemoveParameter(
    AUParameterListenerRef inListener, void* inObject, const AudioUnitParameter* inParameter)
{
    if (!inParameter)
        return paramErr;
    return ParameterListenerRegistry::shared().removeParameter(inListener, inObject, *inParameter) ? noErr : paramErr;
}

OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
    const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames)
{
    if (!inParameter)
        return paramErr;
    OSStatus status = AudioUnitSetParameter(inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope,
        inParameter->mElement, inValue, inBufferOffsetInFrames);
    if (status == noErr)
        if (auto* registry = ParameterListenerRegistry::existing())
            registry->notify(inSendingListener, inSendingObject, *inParameter, inValue);
    return status;
}

OSStatus AUParameterListenerNotify(
    AUParameterListenerRef inSendingListener, void* inSendingObject, const AudioUnitParameter* inParameter)
{
    if (!inParameter)
        return paramErr;
    AudioUnitParameterValue value = 0;
    OSStatus status = AudioUnitGetParameter(
        inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope, inParameter->mElement, &value);
    if (status == noErr)
        if (auto* registry = ParameterListenerRegistry::existing())
            registry->notify(inSendingListener, inSendingObject, *inParameter, value);
    return status;
}
