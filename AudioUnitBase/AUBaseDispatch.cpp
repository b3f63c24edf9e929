// The component entry of every unit and the fast entries units call on each other.
#include <cstring>
#include <memory>
#include <new>

#include "AudioUnitBase/AUBase.h"

namespace {
// Routes host calls to the unit: ComponentEntryDispatch switches on the selector, checks the
// argument block and calls the matching AUBase method, while the four AudioUnitBase functions
// reach the same methods straight from the instance's storage. Both render selectors go through
// those functions, so a slice takes one path however it was asked for. The interface version
// decides which render, notification and scheduling selectors a unit answers. Storage travels as a
// void pointer to the ComponentBase part, so it must be cast back to ComponentBase before going
// down to AUBase, which has a second base class.
AUBase* unitOf(void* storage) { return static_cast<AUBase*>(static_cast<ComponentBase*>(storage)); }

// Turns an exception into a status, for calls whose caller expects a plain result code or still
// has output values to write after a failure. The render entries do without it because DoRender
// and DoRenderSlice are noexcept.
template <class F> OSStatus guarded(F&& call) noexcept
{
    try {
        return call();
    } catch (...) {
        return ComponentBase::StatusOfCurrentException();
    }
}

// Serves a get in two forms. A null outData asks for the size alone; otherwise ioDataSize gives
// the room on entry and the bytes written on return. With 8 bytes announced, a caller with room
// for 16 gets 8 and the size becomes 8, while a caller with room for 4 gets the first 4 and the
// size stays 4.
OSStatus getPropertyProtocol(AUBase* unit, const AudioUnitGetPropertyArgs& args)
{
    if (!args.ioDataSize)
        return paramErr;
    UInt32 announced = 0;
    Boolean writable = false;
    if (!args.outData) {
        // The size is passed on even when the query fails or throws, so the status alone tells
        // whether it can be used.
        OSStatus status = guarded([&] {
            return unit->DispatchGetPropertyInfo(args.inID, args.inScope, args.inElement, announced, writable);
        });
        *args.ioDataSize = announced;
        return status;
    }
    if (*args.ioDataSize == 0)
        return paramErr;
    // This query runs before the value is fetched because it checks scope and element;
    // DispatchGetProperty leaves most of those checks to it.
    OSStatus status = unit->DispatchGetPropertyInfo(args.inID, args.inScope, args.inElement, announced, writable);
    if (status != noErr)
        return status;
    bool shortBuffer = *args.ioDataSize < announced;
    // A reference the caller would own cannot be handed over in part.
    if (shortBuffer
        && (args.inID == kAudioUnitProperty_ClassInfo || args.inID == kAudioUnitProperty_ParameterValueStrings
            || args.inID == kAudioUnitProperty_FactoryPresets))
        return paramErr;
    std::unique_ptr<UInt8[]> temporary;
    // DispatchGetProperty is not told how much room there is and writes the whole value, so a
    // short caller needs a full-sized buffer in between.
    if (shortBuffer)
        temporary = std::make_unique<UInt8[]>(announced);
    void* target = shortBuffer ? temporary.get() : args.outData;
    status = guarded([&] { return unit->DispatchGetProperty(args.inID, args.inScope, args.inElement, target); });
    // A size of 0 tells the caller that no value was delivered.
    if (status != noErr) {
        *args.ioDataSize = 0;
        return status;
    }
    if (shortBuffer)
        std::memcpy(args.outData, temporary.get(), *args.ioDataSize);
    else
        *args.ioDataSize = announced;
    return noErr;
}
} // namespace

ComponentResult AUBase::ComponentEntryDispatch(ComponentParameters* params, AUBase* This)
{
    // Must come first, since the next step already reads a field of the unit.
    if (!This)
        return paramErr;
    // Version 1 units answer RenderSlice and the SetRenderNotification pair; other units answer
    // Render, the RenderNotify pair and ScheduleParameters. The wrong set gets
    // badComponentSelector before its arguments are looked at.
    const bool firstInterface = This->m_interfaceVersion == 1;
    switch (params->what) {
    // Selectors from Initialize to ScheduleParameters, both ends included, are answered here;
    // other selectors, or a missing argument block, go to the component base.
    case kComponentCanDoSelect: {
        auto* args = ComponentArguments<ComponentCanDoArgs>(params);
        if (args && args->selector >= kAudioUnitInitializeSelect
            && args->selector <= kAudioUnitScheduleParametersSelect)
            return 1;
        return ComponentBase::ComponentEntryDispatch(params, This);
    }
    case kAudioUnitInitializeSelect:
        return This->DoInitialize();
    case kAudioUnitUninitializeSelect:
        This->DoCleanup();
        return noErr;
    case kAudioUnitGetPropertyInfoSelect: {
        auto* args = ComponentArguments<AudioUnitGetPropertyInfoArgs>(params);
        if (!args)
            return paramErr;
        UInt32 size = 0;
        Boolean writable = false;
        // Guarded so that the outputs below are still written when a scope or element check
        // throws. Either output pointer may be null.
        OSStatus status = guarded(
            [&] { return This->DispatchGetPropertyInfo(args->inID, args->inScope, args->inElement, size, writable); });
        if (args->outDataSize)
            *args->outDataSize = size;
        if (args->outWritable)
            *args->outWritable = writable;
        return status;
    }
    case kAudioUnitGetPropertySelect: {
        auto* args = ComponentArguments<AudioUnitGetPropertyArgs>(params);
        return args ? getPropertyProtocol(This, *args) : paramErr;
    }
    case kAudioUnitSetPropertySelect: {
        auto* args = ComponentArguments<AudioUnitSetPropertyArgs>(params);
        // An empty value is refused here, so property code never sees a null pointer or a size of
        // 0 from this selector.
        if (!args || !args->inData || args->inDataSize == 0)
            return paramErr;
        return This->DispatchSetProperty(args->inID, args->inScope, args->inElement, args->inData, args->inDataSize);
    }
    case kAudioUnitGetParameterSelect: {
        auto* args = ComponentArguments<AudioUnitGetParameterArgs>(params);
        if (!args || !args->outValue)
            return paramErr;
        return This->GetParameter(args->inID, args->inScope, args->inElement, *args->outValue);
    }
    case kAudioUnitSetParameterSelect: {
        auto* args = ComponentArguments<AudioUnitSetParameterArgs>(params);
        if (!args)
            return paramErr;
        return This->SetParameter(
            args->inID, args->inScope, args->inElement, args->inValue, args->inBufferOffsetInFrames);
    }
    case kAudioUnitResetSelect: {
        auto* args = ComponentArguments<AudioUnitResetArgs>(params);
        if (!args)
            return paramErr;
        // Puts back the value the field has before any render, so no time from before the reset is
        // reported. It happens for every scope and before the virtual Reset, whose result does not
        // affect it.
        This->m_lastRenderSampleTime = -1.0;
        return This->Reset(args->inScope, args->inElement);
    }
    case kAudioUnitAddPropertyListenerSelect: {
        auto* args = ComponentArguments<AudioUnitAddPropertyListenerArgs>(params);
        if (!args)
            return paramErr;
        return This->AddPropertyListener(args->inID, args->inProc, args->inProcRefCon);
    }
    case kAudioUnitRemovePropertyListenerSelect: {
        auto* args = ComponentArguments<AudioUnitRemovePropertyListenerArgs>(params);
        if (!args)
            return paramErr;
        return This->RemovePropertyListener(args->inID, args->inProc);
    }
    case kAudioUnitRenderSliceSelect: {
        if (!firstInterface)
            return badComponentSelector;
        auto* args = ComponentArguments<AudioUnitRenderSliceArgs>(params);
        if (!args)
            return paramErr;
        return AudioUnitBaseRenderSlice(static_cast<ComponentBase*>(This), args->inActionFlags, args->inTimeStamp,
            args->inOutputBusNumber, args->ioData);
    }
    case kAudioUnitSetRenderNotificationSelect:
    case kAudioUnitRemoveRenderNotificationSelect: {
        if (!firstInterface)
            return badComponentSelector;
        auto* args = ComponentArguments<AudioUnitRenderNotificationArgs>(params);
        if (!args)
            return paramErr;
        // Adding and removing use the same cast, so both hand over the same pointer for the same
        // procedure. The 1 or 2 given to SetRenderNotification records which interface the
        // callback was written for.
        auto proc = CallbackCast<AURenderCallback>(args->inProc);
        return params->what == kAudioUnitSetRenderNotificationSelect
            ? This->SetRenderNotification(1, proc, args->inProcRefCon)
            : This->RemoveRenderNotification(proc, args->inProcRefCon);
    }
    case kAudioUnitRenderSelect: {
        if (firstInterface)
            return badComponentSelector;
        auto* args = ComponentArguments<AudioUnitRenderArgs>(params);
        if (!args)
            return paramErr;
        return AudioUnitBaseRender(static_cast<ComponentBase*>(This), args->ioActionFlags, args->inTimeStamp,
            args->inOutputBusNumber, args->inNumberFrames, args->ioData);
    }
    case kAudioUnitAddRenderNotifySelect:
    case kAudioUnitRemoveRenderNotifySelect: {
        if (firstInterface)
            return badComponentSelector;
        auto* args = ComponentArguments<AudioUnitRenderNotifyArgs>(params);
        if (!args)
            return paramErr;
        return params->what == kAudioUnitAddRenderNotifySelect
            ? This->SetRenderNotification(2, args->inProc, args->inProcRefCon)
            : This->RemoveRenderNotification(args->inProc, args->inProcRefCon);
    }
    case kAudioUnitScheduleParametersSelect: {
        if (firstInterface)
            return badComponentSelector;
        auto* args = ComponentArguments<AudioUnitScheduleParametersArgs>(params);
        // A null list is accepted only with a count of 0.
        if (!args || (!args->inParameterEvent && args->inNumParamEvents))
            return paramErr;
        return This->ScheduleParameter(args->inParameterEvent, args->inNumParamEvents);
    }
    default:
        return ComponentBase::ComponentEntryDispatch(params, This);
    }
}

OSStatus AudioUnitBaseGetParameter(void* inComponentStorage, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue* outValue)
{
    if (!inComponentStorage || !outValue)
        return paramErr;
    // GetParameter is virtual and may throw, and a caller of this entry expects only a status.
    return guarded([&] { return unitOf(inComponentStorage)->GetParameter(inID, inScope, inElement, *outValue); });
}

OSStatus AudioUnitBaseSetParameter(void* inComponentStorage, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames)
{
    if (!inComponentStorage)
        return paramErr;
    return guarded([&] {
        return unitOf(inComponentStorage)->SetParameter(inID, inScope, inElement, inValue, inBufferOffsetInFrames);
    });
}

OSStatus AudioUnitBaseRenderSlice(void* inComponentStorage, AudioUnitRenderActionFlags inActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, AudioBuffer* ioData)
{
    if (!inComponentStorage || !inTimeStamp || !ioData)
        return paramErr;
    // The first interface passes a single buffer, while rendering works on a list, so the buffer's
    // description is wrapped in a list of one.
    AudioBufferListN<1> list;
    list->mBuffers[0] = *ioData;
    // The description is copied back whatever the status, because the render may have changed its
    // data pointer or byte size. The samples themselves are not copied here.
    OSStatus status
        = unitOf(inComponentStorage)->DoRenderSlice(inActionFlags, *inTimeStamp, inOutputBusNumber, *list.list());
    *ioData = list->mBuffers[0];
    return status;
}

OSStatus AudioUnitBaseRender(void* inComponentStorage, AudioUnitRenderActionFlags* ioActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData)
{
    if (!inComponentStorage || !inTimeStamp || !ioData)
        return paramErr;
    // DoRender needs a flags reference; without flags from the caller it writes to this local, and
    // the result is dropped.
    AudioUnitRenderActionFlags noFlags = 0;
    return unitOf(inComponentStorage)
        ->DoRender(ioActionFlags ? *ioActionFlags : noFlags, *inTimeStamp, inOutputBusNumber, inNumberFrames, *ioData);
}
