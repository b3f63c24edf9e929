// The properties every unit serves through the base.
#include <cstring>
#include <memory>

#include "Audio/Realtime.h"
#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "Foundation/PropertyList.h"

namespace {
// Answers the size, read and write requests for the properties the base handles, and passes
// unknown IDs to the unit's own virtual methods. A get is expected to ask DispatchGetPropertyInfo
// first, since scope and element are checked there, and then DispatchGetProperty, which writes the
// whole value without knowing the room available. A set checks interface version and minimum size
// before it reads the value. Values cross as untyped bytes and are copied with memcpy, so the
// caller's memory need not be aligned for the type.
template <class T> void store(void* out, const T& value) { std::memcpy(out, &value, sizeof(T)); }

// Reads sizeof(T) bytes without knowing how many there are, so the size must have been checked
// before. T has to be a type that may be copied byte by byte.
template <class T> T load(const void* in)
{
    T value;
    std::memcpy(&value, in, sizeof(T));
    return value;
}

using ProcedureAddress = void (*)();

// The smallest value a set of a property the base serves accepts; 0 for the ones it leaves to the unit.
UInt32 minimumSetSize(AudioUnitPropertyID id)
{
    // These are lower bounds: a longer value is accepted and its extra bytes are ignored, because
    // load reads only the size of its type.
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return sizeof(const foundation::PropertyList*);
    case kAudioUnitProperty_MakeConnection:
        return sizeof(AudioUnitConnection);
    case kAudioUnitProperty_SampleRate:
        return sizeof(Float64);
    case kAudioUnitProperty_SetInputCallback:
        return sizeof(AudioUnitInputCallback);
    case kAudioUnitProperty_StreamFormat:
        return sizeof(AudioStreamBasicDescription);
    case kAudioUnitProperty_BusCount:
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return sizeof(UInt32);
    case kAudioUnitProperty_SetExternalBuffer:
        return sizeof(AudioUnitExternalBuffer);
    case kAudioUnitProperty_SetRenderCallback:
        return sizeof(AURenderCallbackStruct);
    case kAudioUnitProperty_CurrentPreset:
        return sizeof(AUPreset);
    default:
        // Host callbacks end up here as well, since their set copies however many bytes it is
        // given, up to the size of the structure.
        return 0;
    }
}
} // namespace

// Reports size and writability, and vets scope and element. The outputs are set before the checks
// in most cases, so they may hold values even when the request fails. Failures come back either as
// a status or as a thrown OSStatus, so callers must be ready for both.
OSStatus AUBase::DispatchGetPropertyInfo(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize, Boolean& outWritable)
{
    // Switched off where the element argument is no element: it carries a parameter ID for
    // ParameterInfo and ParameterValueStrings and a selector for FastDispatch, and a bus count
    // concerns the scope as a whole.
    bool validateElement = true;
    // Throws because a return inside the lambda would leave only the lambda, not the request.
    auto globalOnly = [&] {
        if (scope != kAudioUnitScope_Global)
            throw OSStatus(kAudioUnitErr_InvalidScope);
    };
    auto globalOrInput = [&] {
        if (scope != kAudioUnitScope_Global && scope != kAudioUnitScope_Input)
            throw OSStatus(kAudioUnitErr_InvalidScope);
    };
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        outDataSize = sizeof(foundation::PropertyList*);
        outWritable = true;
        globalOnly();
        break;
    case kAudioUnitProperty_MakeConnection:
        outDataSize = sizeof(AudioUnitConnection);
        outWritable = true;
        globalOrInput();
        break;
    case kAudioUnitProperty_SampleRate:
        outDataSize = sizeof(Float64);
        outWritable = IsStreamFormatWritable(scope, element);
        break;
    case kAudioUnitProperty_ParameterList: {
        UInt32 count = 0;
        // A null list asks for the count alone. Three parameters of 4 bytes each give a size of
        // 12. The element is not checked on this path.
        OSStatus status = GetParameterList(scope, nullptr, count);
        outDataSize = count * sizeof(AudioUnitParameterID);
        outWritable = false;
        return status;
    }
    case kAudioUnitProperty_ParameterInfo:
        outDataSize = sizeof(AudioUnitParameterInfo);
        outWritable = false;
        validateElement = false;
        break;
    case kAudioUnitProperty_FastDispatch:
        outDataSize = sizeof(ProcedureAddress);
        outWritable = false;
        globalOnly();
        validateElement = false;
        break;
    case kAudioUnitProperty_SetInputCallback:
        // Exactly one of SetInputCallback and SetRenderCallback exists for a unit: this one for
        // version 1, the other for the rest.
        if (m_interfaceVersion != 1)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = sizeof(AudioUnitInputCallback);
        outWritable = true;
        globalOrInput();
        break;
    case kAudioUnitProperty_StreamFormat:
        outDataSize = sizeof(AudioStreamBasicDescription);
        outWritable = IsStreamFormatWritable(scope, element);
        break;
    case kAudioUnitProperty_BusCount:
        outDataSize = sizeof(UInt32);
        outWritable = BusCountWritable(scope);
        validateElement = false;
        break;
    case kAudioUnitProperty_Latency:
        outDataSize = sizeof(Float64);
        outWritable = false;
        globalOnly();
        break;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* info = nullptr;
        UInt32 count = SupportedNumChannels(&info);
        outDataSize = count * sizeof(AUChannelInfo);
        outWritable = false;
        globalOnly();
        // A unit that declares no channel configurations is treated as not having the property,
        // rather than as having an empty list.
        if (count == 0)
            return kAudioUnitErr_InvalidProperty;
        break;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        outDataSize = sizeof(UInt32);
        outWritable = true;
        globalOnly();
        break;
    case kAudioUnitProperty_ParameterValueStrings:
        // The value is a pointer to a vector, so the size is that of the pointer however many
        // strings there are.
        outDataSize = sizeof(std::vector<std::string>*);
        outWritable = false;
        validateElement = false;
        break;
    case kAudioUnitProperty_TailTime:
        outDataSize = sizeof(Float64);
        outWritable = false;
        globalOnly();
        // Only units that support tails have this property; DispatchGetProperty repeats the test.
        if (!SupportsRampAndTail())
            return kAudioUnitErr_InvalidProperty;
        break;
    case kAudioUnitProperty_LastRenderError:
        outDataSize = sizeof(OSStatus);
        outWritable = false;
        globalOnly();
        break;
    case kAudioUnitProperty_SetRenderCallback:
        if (m_interfaceVersion == 1)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        globalOrInput();
        break;
    case kAudioUnitProperty_FactoryPresets:
        outDataSize = sizeof(std::vector<AUPreset>*);
        outWritable = false;
        globalOnly();
        break;
    case kAudioUnitProperty_HostCallbacks:
        outDataSize = sizeof(HostCallbackInfo);
        outWritable = true;
        globalOnly();
        break;
    case kAudioUnitProperty_CurrentPreset:
        outDataSize = sizeof(AUPreset);
        outWritable = true;
        globalOnly();
        break;
    default:
        // Returns at once, so for its own properties the unit must check scope and element itself.
        return GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }
    if (validateElement)
        SafeGetElement(scope, element);
    return noErr;
}

// Writes the complete value, so outData must have at least the size DispatchGetPropertyInfo
// reports. The properties limited to the global scope are not checked for it again here.
OSStatus AUBase::DispatchGetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        // Null goes out first, so a failing or throwing SaveState leaves the caller with no
        // dangling pointer. The list is released to the caller only on success; otherwise the
        // unique_ptr frees it.
        store<foundation::PropertyList*>(outData, nullptr);
        auto state = std::make_unique<foundation::PropertyList>();
        OSStatus status = SaveState(*state);
        if (status == noErr)
            store(outData, state.release());
        return status;
    }
    case kAudioUnitProperty_SampleRate:
        store(outData, GetStreamFormat(scope, element).mSampleRate);
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        // The count only satisfies the call; the caller knows the number of IDs from the size
        // reported earlier.
        UInt32 count = 0;
        return GetParameterList(scope, static_cast<AudioUnitParameterID*>(outData), count);
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info {};
        // The element argument carries the parameter ID here.
        OSStatus status = GetParameterInfo(scope, element, info);
        if (status == noErr)
            store(outData, info);
        return status;
    }
    // The element argument names the selector whose direct entry is wanted, and a render entry is
    // given only for the unit's own interface. The address is stored under a generic function
    // type, so the caller must cast it back to the entry's real signature before calling it.
    case kAudioUnitProperty_FastDispatch: {
        ProcedureAddress proc = nullptr;
        if (element == kAudioUnitGetParameterSelect)
            proc = reinterpret_cast<ProcedureAddress>(AudioUnitBaseGetParameter);
        else if (element == kAudioUnitSetParameterSelect)
            proc = reinterpret_cast<ProcedureAddress>(AudioUnitBaseSetParameter);
        else if (element == kAudioUnitRenderSliceSelect && m_interfaceVersion == 1)
            proc = reinterpret_cast<ProcedureAddress>(AudioUnitBaseRenderSlice);
        else if (element == kAudioUnitRenderSelect && m_interfaceVersion == 2)
            proc = reinterpret_cast<ProcedureAddress>(AudioUnitBaseRender);
        else
            return kAudioUnitErr_InvalidElement;
        store(outData, proc);
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat:
        // The explicit type fixes the copy at the announced size, whatever the size of the class
        // GetStreamFormat returns.
        store<AudioStreamBasicDescription>(outData, GetStreamFormat(scope, element));
        return noErr;
    case kAudioUnitProperty_BusCount:
        // Reading the bus count can initialise the unit. The flag keeps a unit that has already
        // begun from being initialised again, and the result is judged by m_initialized below, not
        // by the returned status.
        if (!m_initializeCalled)
            DoInitialize();
        if (!m_initialized)
            return kAudioUnitErr_Uninitialized;
        store(outData, GetScope(scope).GetNumberOfElements());
        return noErr;
    case kAudioUnitProperty_Latency:
        store(outData, GetLatency());
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* info = nullptr;
        UInt32 count = SupportedNumChannels(&info);
        // The array stays the unit's; the caller gets a copy of its entries.
        if (count && info)
            std::memcpy(outData, info, count * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        store(outData, m_maxFramesPerSlice);
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings: {
        std::vector<std::string>* strings = nullptr;
        // Stored before the call so that the caller holds null if it throws. The second store
        // passes on whatever pointer the unit set.
        store(outData, strings);
        OSStatus status = GetParameterValueStrings(scope, element, strings);
        store(outData, strings);
        return status;
    }
    case kAudioUnitProperty_TailTime:
        if (!SupportsRampAndTail())
            return kAudioUnitErr_InvalidProperty;
        store(outData, GetTailTime());
        return noErr;
    case kAudioUnitProperty_LastRenderError:
        // Reading the error also clears it, in one atomic step, so an error recorded by a render
        // at the same moment is not wiped unseen. A second read gives noErr unless another error
        // has occurred since.
        store(outData, m_lastRenderError.exchange(noErr));
        return noErr;
    case kAudioUnitProperty_FactoryPresets: {
        std::vector<AUPreset>* presets = nullptr;
        // Null is stored first for the same reason as with the value strings.
        store(outData, presets);
        OSStatus status = GetPresets(presets);
        store(outData, presets);
        return status;
    }
    case kAudioUnitProperty_HostCallbacks:
        store(outData, m_hostCallbackInfo);
        return noErr;
    case kAudioUnitProperty_CurrentPreset:
        // This copies the name's pointer, not its text: the name stays in the unit's storage, and
        // the caller must not free it.
        store(outData, m_currentPreset);
        return noErr;
    default:
        return GetProperty(id, scope, element, outData);
    }
}

// Shared by the stream format and sample rate sets; each passes null for the part it does not
// have. A rate alone is laid over the current format: 48000 on a 44100 stereo format asks for the
// same stereo format at 48000.
OSStatus AUBase::ChangeFormatProperty(
    AudioUnitScope scope, AudioUnitElement element, const CAStreamBasicDescription* format, const Float64* sampleRate)
{
    if (!IsStreamFormatWritable(scope, element))
        return kAudioUnitErr_PropertyNotWritable;
    // A copy, because ChangeStreamFormat gets it as the previous format while the element's own
    // format is being changed.
    CAStreamBasicDescription current = GetStreamFormat(scope, element);
    CAStreamBasicDescription requested = format ? *format : current;
    if (sampleRate)
        requested.mSampleRate = *sampleRate;
    // Tested before the comparison, so even an unchanged format is refused if the unit does not
    // accept it.
    if (!ValidFormat(scope, element, requested))
        return kAudioUnitErr_FormatNotSupported;
    // Setting the format already in place succeeds without reaching ChangeStreamFormat.
    if (requested == current)
        return noErr;
    return ChangeStreamFormat(scope, element, current, requested);
}

OSStatus AUBase::SetCurrentPresetProperty(AudioUnitScope scope, const AUPreset& preset)
{
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    // A missing name is refused before anything in the unit changes.
    if (!preset.presetName)
        return kAudioUnitErr_InvalidPropertyValue;
    if (preset.presetNumber >= 0 && NewFactoryPresetSet(preset) == noErr)
        return kAudioUnitErr_InvalidPropertyValue;
    StorePreset(preset.presetNumber, preset.presetName);
    return noErr;
}

// Checks interface version, then size, then what the single property demands, so a property of the
// other interface answers InvalidProperty whatever its size.
OSStatus AUBase::DispatchSetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    NOT_REALTIME;
    if ((id == kAudioUnitProperty_SetInputCallback && m_interfaceVersion != 1)
        || (id == kAudioUnitProperty_SetRenderCallback && m_interfaceVersion == 1))
        return kAudioUnitErr_InvalidProperty;
    // The loads below rely on this test to stay within the caller's value. A sample rate passed as
    // 4 bytes fails, since a Float64 needs 8.
    if (inDataSize < minimumSetSize(id))
        return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        // The value is a pointer to the list, not the list itself. RestoreState gets it as const,
        // and the caller keeps ownership.
        auto* state = load<const foundation::PropertyList*>(inData);
        if (!state)
            return kAudioUnitErr_InvalidPropertyValue;
        return RestoreState(*state);
    }
    case kAudioUnitProperty_MakeConnection:
        // Scope and element are not used, because the connection itself names the input it feeds.
        return SetConnection(load<AudioUnitConnection>(inData));
    case kAudioUnitProperty_SampleRate: {
        auto rate = load<Float64>(inData);
        return ChangeFormatProperty(scope, element, nullptr, &rate);
    }
    case kAudioUnitProperty_StreamFormat: {
        CAStreamBasicDescription format = load<AudioStreamBasicDescription>(inData);
        return ChangeFormatProperty(scope, element, &format, nullptr);
    }
    case kAudioUnitProperty_SetInputCallback: {
        // Both callback properties meet in SetInputCallback, with the ID telling them apart. The
        // older procedure type is cast only for storage and has to be called through its real
        // type.
        auto callback = load<AudioUnitInputCallback>(inData);
        return SetInputCallback(
            id, element, CallbackCast<AURenderCallback>(callback.inputProc), callback.inputProcRefCon);
    }
    case kAudioUnitProperty_SetRenderCallback: {
        auto callback = load<AURenderCallbackStruct>(inData);
        return SetInputCallback(id, element, callback.inputProc, callback.inputProcRefCon);
    }
    case kAudioUnitProperty_BusCount:
        if (!BusCountWritable(scope))
            return kAudioUnitErr_PropertyNotWritable;
        // Unlike a read of the bus count, a set does not initialise the unit by itself.
        if (!m_initialized)
            return kAudioUnitErr_Uninitialized;
        SetNumberOfElements(scope, load<UInt32>(inData));
        // Sent after the change, so a listener that reads the count sees the new one.
        PropertyChanged(id, scope, element);
        return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        SetMaxFramesPerSlice(load<UInt32>(inData));
        return noErr;
    case kAudioUnitProperty_SetExternalBuffer: {
        if (!m_initialized)
            return kAudioUnitErr_Uninitialized;
        auto buffer = load<AudioUnitExternalBuffer>(inData);
        // The buffer must start on a 16-byte boundary: 0x1010 passes and 0x1008 is refused. A null
        // pointer also passes this test.
        if (reinterpret_cast<std::uintptr_t>(buffer.buffer) % 16 != 0)
            return paramErr;
        // The casts give both branches one type, the base shared by input and output elements.
        AUIOElement* io = scope == kAudioUnitScope_Input ? static_cast<AUIOElement*>(GetInput(element))
                                                         : static_cast<AUIOElement*>(GetOutput(element));
        if (!io)
            return kAudioUnitErr_InvalidElement;
        io->GetBufferList().UseExternalBuffer(buffer);
        return noErr;
    }
    case kAudioUnitProperty_HostCallbacks:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        // Accepts a structure of another length: 16 bytes replace the first 16 and leave the
        // remaining fields as they were, and anything beyond the structure is ignored.
        std::memcpy(&m_hostCallbackInfo, inData, std::min<std::size_t>(inDataSize, sizeof(m_hostCallbackInfo)));
        return noErr;
    case kAudioUnitProperty_CurrentPreset:
        return SetCurrentPresetProperty(scope, load<AUPreset>(inData));
    default: {
        // No minimum size was enforced for the unit's own properties, so SetProperty must check
        // inDataSize itself. Listeners are told only after a successful set.
        OSStatus status = SetProperty(id, scope, element, inData, inDataSize);
        if (status == noErr)
            PropertyChanged(id, scope, element);
        return status;
    }
    }
}
