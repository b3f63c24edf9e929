/*
 * Gives hosts and units a common vocabulary for calls made through the component interface. A call
 * is a selector number with an argument block, and results come back through the pointers in that
 * block and an OSStatus. Property values cross as untyped memory with a size, so the property ID
 * is what tells both sides which record lies there. Two render interfaces stand side by side, and
 * their callbacks, argument blocks and selectors must not be mixed.
 */
#pragma once
// Codes, records and callback types of the audio-unit interface.
#include "Audio/Components.h"
#include "Audio/CoreAudioTypes.h"

using AudioUnit = ComponentInstance;
using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

// In a component search, one of these codes in componentType limits the matches to that type,
// while zero there matches any type.
inline constexpr OSType kAudioUnitType_Output = FourCharCode("auou");
inline constexpr OSType kAudioUnitType_MusicDevice = FourCharCode("aumu");
inline constexpr OSType kAudioUnitType_FormatConverter = FourCharCode("aufc");
inline constexpr OSType kAudioUnitType_Effect = FourCharCode("aufx");
inline constexpr OSType kAudioUnitType_Mixer = FourCharCode("aumx");
inline constexpr OSType kAudioUnitType_Panner = FourCharCode("aupn");
inline constexpr OSType kAudioUnitType_Generator = FourCharCode("augn");
inline constexpr OSType kAudioUnitType_View = FourCharCode("auvw");
// Components of this type speak the first audio-unit interface: interleaved buffers, render slices.
inline constexpr OSType kAudioUnitType_FirstInterface = FourCharCode("aunt");

// The values double as bit positions: the parameter flags Global, Input, Output and Group are 1u
// << scope, so scope Output, 2, corresponds to flag value 4. Renumbering a scope would break that
// match.
enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
};

// Each value is a single bit, so they combine: PreRender with OutputIsSilence is 4 + 16 = 20. Test
// for one with a bitwise and, not with equality, since other bits may be set too.
enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_Accumulate = 1u << 1,
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

// Values that are references: ClassInfo is a foundation::PropertyList* (get: a new dictionary the
// caller deletes; set: the caller's dictionary); ParameterValueStrings a std::vector<std::string>*
// and FactoryPresets a std::vector<AUPreset>*, both new arrays the caller deletes.
enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_FastDispatch = 5,
    kAudioUnitProperty_CPULoad = 6,
    kAudioUnitProperty_SetInputCallback = 7,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_SRCAlgorithm = 9,
    kAudioUnitProperty_ReverbRoomType = 10,
    kAudioUnitProperty_BusCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_SetExternalBuffer = 15,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_MIDIControlMapping = 17,
    kAudioUnitProperty_GetUIComponentList = 18,
    kAudioUnitProperty_AudioChannelLayout = 19,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_ContextName = 25,
    kAudioUnitProperty_RenderQuality = 26,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_CurrentPreset = 28,
    kAudioUnitProperty_PresentPreset = 36,
};

enum : OSStatus {
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidProperty = -10879,
};

// The number decides which argument block the receiver reads, and nothing checks the pairing at
// compile time: RenderSlice, 8, goes with AudioUnitRenderSliceArgs of the first interface, Render,
// 14, with AudioUnitRenderArgs of the current one.
enum : SInt16 {
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitRenderSliceSelect = 8,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitSetRenderNotificationSelect = 12,
    kAudioUnitRemoveRenderNotificationSelect = 13,
    kAudioUnitRenderSelect = 14,
    kAudioUnitAddRenderNotifySelect = 15,
    kAudioUnitRemoveRenderNotifySelect = 16,
    kAudioUnitScheduleParametersSelect = 17,
};

// Render callback and render notification of the current interface.
using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);
// Render callback and render notification of the first interface: flags by value, one interleaved buffer.
using AudioUnitRenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags inActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, AudioBuffer* ioData);
using AudioUnitPropertyListenerProc = void (*)(
    void* inRefCon, AudioUnit ci, AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement);

// Converts between procedure types that share one stored slot; call only through the original type.
template <class To, class From> To CallbackCast(From proc)
{
    // Casting by way of void (*)() avoids the mismatched-cast warning some compilers give for a
    // direct cast. Casting back to From yields the original pointer, but calling through any other
    // type is undefined behaviour, so whoever owns the slot must remember which type went in.
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(proc));
}

// The fast entries a unit hands out through kAudioUnitProperty_FastDispatch; they take the instance's storage.
using AudioUnitGetParameterProc = OSStatus (*)(void* inComponentStorage, AudioUnitParameterID inID,
    AudioUnitScope inScope, AudioUnitElement inElement, AudioUnitParameterValue* outValue);
using AudioUnitSetParameterProc = OSStatus (*)(void* inComponentStorage, AudioUnitParameterID inID,
    AudioUnitScope inScope, AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
using AudioUnitRenderSliceProc = OSStatus (*)(void* inComponentStorage, AudioUnitRenderActionFlags inActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, AudioBuffer* ioData);
using AudioUnitRenderProc = OSStatus (*)(void* inComponentStorage, AudioUnitRenderActionFlags* ioActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);

// Describes one link: output sourceOutputNumber of the source feeds input destInputNumber. The
// record holds only a handle, so copying or dropping it neither opens nor closes the source unit.
struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};

struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

// Has the same shape as AURenderCallbackStruct and differs only in the procedure's signature.
// Passed as untyped property data the two have equal sizes, so a size check cannot tell them
// apart; only the property ID can.
struct AudioUnitInputCallback {
    AudioUnitRenderCallback inputProc;
    void* inputProcRefCon;
};

enum : UInt32 {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
    kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
    kAudioUnitParameterUnit_Pan = 18,
    kAudioUnitParameterUnit_Meters = 19,
    kAudioUnitParameterUnit_AbsoluteCents = 20,
    kAudioUnitParameterUnit_Octaves = 21,
    kAudioUnitParameterUnit_BPM = 22,
    kAudioUnitParameterUnit_Beats = 23,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
};

enum : UInt32 {
    kAudioUnitParameterFlag_Global = 1u << 0,
    kAudioUnitParameterFlag_Input = 1u << 1,
    kAudioUnitParameterFlag_Output = 1u << 2,
    kAudioUnitParameterFlag_Group = 1u << 3,
    kAudioUnitParameterFlag_NonRealTime = 1u << 24,
    kAudioUnitParameterFlag_CanRamp = 1u << 25,
    kAudioUnitParameterFlag_HasName = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// Texts are UTF-8 and stay owned by the unit.
struct AudioUnitParameterInfo {
    char name[52];
    const char* unitName;
    UInt32 clumpID;
    const char* nameString;
    UInt32 unit;
    // The range that AUParameterValueToLinear maps to positions 0 to 1: minValue stands at 0 and
    // maxValue at 1, and a value beyond either end is limited to it.
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

enum : UInt32 {
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

// A tagged record: eventType says which union member is filled, immediate for
// kParameterEvent_Immediate and ramp for kParameterEvent_Ramped. Set the tag and its member
// together, since reading the member that was not written gives meaningless values.
struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    UInt32 eventType;
    union {
        struct {
            // Signed, unlike bufferOffset, so that a ramp can be described as already under way: a
            // start of -128 with a duration of 512 leaves 384 frames from the start of the buffer.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};
// Four 4-byte fields make 16 bytes and the larger union member, ramp, adds another 16. Events are
// passed as a pointer and a count, so both sides must step by the same 32 bytes; a new field that
// changes the size stops the build here.
static_assert(sizeof(AudioUnitParameterEvent) == 32);

struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

struct AudioUnitExternalBuffer {
    UInt8* buffer;
    UInt32 size;
};

using HostCallback_GetBeatAndTempo
    = OSStatus (*)(void* inHostUserData, Float64* outCurrentBeat, Float64* outCurrentTempo);
using HostCallback_GetMusicalTimeLocation = OSStatus (*)(void* inHostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
    Float32* outTimeSigNumerator, UInt32* outTimeSigDenominator, Float64* outCurrentMeasureDownBeat);
// One hostUserData serves both procedures as their first argument, so any state they need
// separately has to be reachable from that single pointer.
struct HostCallbackInfo {
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
};

// One parameter of one unit, as parameter listeners name it.
struct AudioUnitParameter {
    // All four fields together identify a parameter: the same ID on another element or scope is a
    // different one. The handle is not owned, so the record does not keep the unit open.
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

// Argument blocks, one per selector, in the call's own order.
struct AudioUnitGetPropertyInfoArgs {
    AudioUnitPropertyID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    UInt32* outDataSize;
    Boolean* outWritable;
};
struct AudioUnitGetPropertyArgs {
    AudioUnitPropertyID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    void* outData;
    // Carries a size both ways: the room available at outData goes in, and the size of the value
    // comes back. Set it before each call, because the previous call may have changed it.
    UInt32* ioDataSize;
};
struct AudioUnitSetPropertyArgs {
    AudioUnitPropertyID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    const void* inData;
    UInt32 inDataSize;
};
struct AudioUnitGetParameterArgs {
    AudioUnitParameterID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    AudioUnitParameterValue* outValue;
};
struct AudioUnitSetParameterArgs {
    AudioUnitParameterID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    AudioUnitParameterValue inValue;
    UInt32 inBufferOffsetInFrames;
};
// Has no frame count, unlike AudioUnitRenderArgs, so the slice length has to follow from the
// buffer: 4096 bytes of interleaved stereo Float32 are 4096 / (2 * 4) = 512 frames. The flags go
// by value, so the unit cannot report any back.
struct AudioUnitRenderSliceArgs {
    AudioUnitRenderActionFlags inActionFlags;
    const AudioTimeStamp* inTimeStamp;
    UInt32 inOutputBusNumber;
    AudioBuffer* ioData;
};
struct AudioUnitResetArgs {
    AudioUnitScope inScope;
    AudioUnitElement inElement;
};
struct AudioUnitAddPropertyListenerArgs {
    AudioUnitPropertyID inID;
    AudioUnitPropertyListenerProc inProc;
    void* inProcRefCon;
};
// Without a reference pointer, removal names a listener by property and procedure alone, so this
// block cannot tell apart two registrations of one procedure that differ only in inProcRefCon.
struct AudioUnitRemovePropertyListenerArgs {
    AudioUnitPropertyID inID;
    AudioUnitPropertyListenerProc inProc;
};
struct AudioUnitRenderNotificationArgs {
    AudioUnitRenderCallback inProc;
    void* inProcRefCon;
};
struct AudioUnitRenderArgs {
    // A pointer, so the unit can change the caller's flags, for instance to set
    // kAudioUnitRenderAction_OutputIsSilence.
    AudioUnitRenderActionFlags* ioActionFlags;
    const AudioTimeStamp* inTimeStamp;
    UInt32 inOutputBusNumber;
    UInt32 inNumberFrames;
    AudioBufferList* ioData;
};
// Matches AudioUnitRenderNotificationArgs except for the procedure type. The stored procedure must
// later be called with the signature of the interface it was added through.
struct AudioUnitRenderNotifyArgs {
    AURenderCallback inProc;
    void* inProcRefCon;
};
struct AudioUnitScheduleParametersArgs {
    const AudioUnitParameterEvent* inParameterEvent;
    // Counts records, not bytes: 3 events occupy 96 bytes.
    UInt32 inNumParamEvents;
};

// A preset: a number (negative for a user preset) and a UTF-8 name that stays
// owned by whoever handed the record out.
struct AUPreset {
    SInt32 presetNumber;
    // Copying a preset copies only this pointer, so a copy that outlives the name's owner needs
    // its own text. Deleting a FactoryPresets array does not free the names.
    const char* presetName;
};
