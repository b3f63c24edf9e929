#pragma once
// Parameter listeners: a host learns of parameter changes made through
// AUParameterSet. Setting a parameter may happen on a render thread; the
// notification then only enters the listener's lock-free queue, and the
// platform's listener thread calls the listener's procedure.
#include "Audio/AudioUnitTypes.h"

struct AUListenerBase;
using AUParameterListenerRef = AUListenerBase*;
using AUParameterListenerProc = void (*)(
    void* inUserData, void* inObject, const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue);

// The run loop and its mode are accepted for the original call shape; every
// listener is called on the platform's listener thread, at most once per
// interval, with the latest value of each parameter that changed.
OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, void* inRunLoop, const char* inRunLoopMode,
    Float32 inNotificationInterval, AUParameterListenerRef* outListener);
// After this returns, the procedure is not called again. Listener procedures must not create or
// dispose listeners themselves.
OSStatus AUListenerDispose(AUParameterListenerRef inListener);
OSStatus AUListenerAddParameter(
    AUParameterListenerRef inListener, void* inObject, const AudioUnitParameter* inParameter);
OSStatus AUListenerRemoveParameter(
    AUParameterListenerRef inListener, void* inObject, const AudioUnitParameter* inParameter);

// Sets the parameter on its unit, then notifies every listener of it except
// the sending listener-object pair. Neither blocks nor allocates.
OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
    const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
// Notifies the listeners of a parameter with its current value, without setting it.
OSStatus AUParameterListenerNotify(
    AUParameterListenerRef inSendingListener, void* inSendingObject, const AudioUnitParameter* inParameter);

// A parameter value as a position from 0 to 1 along its range (as a slider shows it), and back;
// the parameter's range comes from its information. Values outside the range are limited to it.
Float32 AUParameterValueToLinear(AudioUnitParameterValue inParameterValue, const AudioUnitParameter* inParameter);
AudioUnitParameterValue AUParameterValueFromLinear(Float32 inLinearValue, const AudioUnitParameter* inParameter);
// The value as text with inDigits significant digits (at least one before the point) into outText,
// which holds 32 characters; answers outText.
char* AUParameterFormatValue(
    Float64 inParameterValue, const AudioUnitParameter* inParameter, char* outText, UInt32 inDigits);
