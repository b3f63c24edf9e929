#pragma once
// Base of every audio unit: scopes and elements, life cycle, parameters and
// their scheduling, properties, saved state, listeners, render observers,
// input connections, stream formats and the render of one output bus.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioUnitTypes.h"
#include "Audio/RealtimeSnapshot.h"
#include "AudioUnitBase/AUElementCreator.h"
#include "AudioUnitBase/AUScope.h"
#include "AudioUnitBase/CAStreamBasicDescription.h"
#include "AudioUnitBase/ComponentBase.h"

namespace foundation {
class PropertyList;
}
class AUInputElement;
class AUOutputElement;
class AUIOElement;
class CModuleTimer;

class alignas(64) AUBase : public ComponentBase, public AUElementCreator {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1024;
    // Room for scheduled parameter events; the list never grows while rendering.
    static constexpr UInt32 kMaxParameterEvents = 256;

    struct RenderCallback {
        AURenderCallback proc; // an AudioUnitRenderCallback for a unit of the first interface
        void* refCon;
        bool operator==(const RenderCallback&) const = default;
    };
    struct PropertyListener {
        AudioUnitPropertyID propertyID;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };

    // 0 not yet known, 1 no vector unit, 2 vector unit present.
    static std::atomic<SInt32> sHaveAltivec;

    AUBase(ComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements, UInt32 numGroupElements = 0);
    ~AUBase() override;

    void PostConstructor() override { CreateElements(); }

    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() { }
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);

    // A unit's own properties; the base serves none of these.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData);
    virtual OSStatus SetProperty(
        AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize);

    virtual OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    virtual OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc);
    virtual OSStatus SetRenderNotification(UInt32 kind, AURenderCallback proc, void* refCon);
    virtual OSStatus RemoveRenderNotification(AURenderCallback proc, void* refCon);

    virtual OSStatus GetParameter(
        AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset);
    virtual OSStatus ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 count);

    // Render code answers statuses; it never throws on the render path.
    virtual OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
        UInt32 inBusNumber, UInt32 inNumberFrames);
    virtual OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames);

    virtual bool BusCountWritable(AudioUnitScope scope) { return false; }
    virtual OSStatus SetConnection(const AudioUnitConnection& connection);
    virtual OSStatus SetInputCallback(UInt32 propertyID, AudioUnitElement element, AURenderCallback proc, void* refCon);

    // The IDs of the scope's fullest element; outList may be null to learn the count.
    virtual OSStatus GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters);
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo);

    // The class-info dictionary: see AUBaseState.cpp for its keys.
    virtual OSStatus SaveState(foundation::PropertyList& outData);
    virtual OSStatus RestoreState(const foundation::PropertyList& data);
    // Texts for the values of an indexed parameter; the caller owns the array.
    virtual OSStatus GetParameterValueStrings(
        AudioUnitScope scope, AudioUnitParameterID id, std::vector<std::string>*& outStrings);
    // Factory presets; the caller owns the array, the names stay the unit's.
    virtual OSStatus GetPresets(std::vector<AUPreset>*& outData);
    virtual OSStatus NewFactoryPresetSet(const AUPreset& preset);

    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetRampUpTime() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsRampAndTail() { return false; }

    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) = 0;
    // The unit's channel configurations (owned by the unit) and their count; 0 for none.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) { return 0; }
    virtual bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const CAStreamBasicDescription& format);
    virtual const CAStreamBasicDescription& GetStreamFormat(AudioUnitScope scope, AudioUnitElement element);
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
        const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat);
    std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element) override;
#ifdef AUBASE_WRAPPER_REVISION
    // The effect wrapper's revision: buffers are always allocated this way, whatever a subclass declares.
    void ReallocateBuffers();
#else
    virtual void ReallocateBuffers();
#endif

    void CreateElements();
    void SetMaxFramesPerSlice(UInt32 frames);
    OSStatus DoInitialize();
    void DoCleanup();
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
        UInt32 inNumberFrames, AudioBufferList& ioData) noexcept;
    OSStatus DoRenderSlice(AudioUnitRenderActionFlags inActionFlags, const AudioTimeStamp& inTimeStamp,
        UInt32 inBusNumber, AudioBufferList& ioData) noexcept;
    OSStatus DoRenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
        UInt32 inBusNumber, AUOutputElement& output, UInt32 inNumberFrames, AudioBufferList& ioData);
    bool IsStreamFormatWritable(AudioUnitScope scope, AudioUnitElement element);
    void SetNumberOfElements(AudioUnitScope scope, UInt32 numElements);
    bool FormatIsCanonical(const CAStreamBasicDescription& format) const;
    void MakeCanonicalFormat(CAStreamBasicDescription& format, UInt32 channels) const;
    bool SetAFactoryPresetAsCurrent(const AUPreset& preset);

    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData);
    OSStatus DispatchSetProperty(
        AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize);

    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUBase* This);

    UInt8 GetInterfaceVersion() const { return m_interfaceVersion; }
    bool IsInitialized() const { return m_initialized; }
    bool HasBegunInitializing() const { return m_initializeCalled; }
    UInt32 GetMaxFramesPerSlice() const { return m_maxFramesPerSlice; }
    Float64 GetLastRenderSampleTime() const { return m_lastRenderSampleTime; }
    SInt32 GetNumberOfInputsWithSource() const { return m_inputsWithSource; }
    const AUPreset& GetCurrentPreset() const { return m_currentPreset; }
    // Events scheduled for the current render, in order.
    const AudioUnitParameterEvent* GetParameterEvents() const { return m_parameterEvents.get(); }
    UInt32 GetNumberOfParameterEvents() const { return m_numParameterEvents; }
    const HostCallbackInfo& GetHostCallbacks() const { return m_hostCallbackInfo; }
    char* GetUnitName() { return m_unitName; }

    AUScope& GetScope(AudioUnitScope scope); // throws kAudioUnitErr_InvalidScope beyond the group scope
    AUScope& GlobalScope() { return m_scopes[kAudioUnitScope_Global]; }
    AUScope& Inputs() { return m_scopes[kAudioUnitScope_Input]; }
    AUScope& Outputs() { return m_scopes[kAudioUnitScope_Output]; }
    AUScope& Groups() { return m_scopes[kAudioUnitScope_Group]; }
    AUElement* Globals() { return m_scopes[kAudioUnitScope_Global].GetElement(0); }
    // Null when the element does not exist.
    AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element);
    AUInputElement* GetInput(AudioUnitElement element)
    {
        return element == 0 ? m_firstInput : Inputs().GetInputElement(element);
    }
    AUOutputElement* GetOutput(AudioUnitElement element)
    {
        return element == 0 ? m_firstOutput : Outputs().GetOutputElement(element);
    }
    // Throw kAudioUnitErr_InvalidElement (or InvalidScope) when the element does not exist.
    AUElement& SafeGetElement(AudioUnitScope scope, AudioUnitElement element);
    AUIOElement& GetIOElement(AudioUnitScope scope, AudioUnitElement element);

protected:
    void SetModuleTimer(std::unique_ptr<CModuleTimer> timer);
    CModuleTimer* GetModuleTimer() const { return m_moduleTimer.get(); }

private:
    static SInt32 DetermineVectorUnit();
    void NotifyRenderCallbacks(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 bus,
        UInt32 frames, AudioBufferList& data, bool afterRender);
    void RecordRenderError(OSStatus status) noexcept;
    // Notes what a render of the unit reads in the footprint being recorded on this thread, if any.
    void NoteRenderFootprint(const AUOutputElement& output) const noexcept;
    OSStatus ChangeFormatProperty(AudioUnitScope scope, AudioUnitElement element,
        const CAStreamBasicDescription* format, const Float64* sampleRate);
    OSStatus SetCurrentPresetProperty(AudioUnitScope scope, const AUPreset& preset);
    void StorePreset(SInt32 number, const char* name);
    void RememberFirstBuses();

    // What a render of the unit reads, gathered behind the object's first pointers: with the object aligned to
    // a cache line, a render begins with one line of it, not five scattered over a kilobyte.
    UInt32 m_maxFramesPerSlice = 0;
    // How many callbacks the list holds, beside the render fields: a render of a unit without any skips the list.
    std::atomic<UInt32> m_renderCallbackCount { 0 };
    std::atomic<OSStatus> m_lastRenderError { noErr };
    UInt16 m_numParameterEvents = 0; // at most kMaxParameterEvents
    UInt8 m_interfaceVersion = 2;
    bool m_initialized = false;
    // Bus 0 of the input and output scopes, or null; renders ask for them every slice.
    AUInputElement* m_firstInput = nullptr;
    AUOutputElement* m_firstOutput = nullptr;
    Float64 m_lastRenderSampleTime = -1.0;

    bool m_elementsCreated = false;
    bool m_buffersAllocated = false;
    bool m_initializeCalled = false;
    UInt32 m_initNumInputEls;
    UInt32 m_initNumOutputEls;
    UInt32 m_initNumGroupEls;
    AUScope m_scopes[4];
    SInt32 m_inputsWithSource = 0;
    RealtimeSnapshot<std::vector<RenderCallback>> m_renderCallbacks;
    AUPreset m_currentPreset { -1, nullptr };
    std::string m_currentPresetName; // the storage m_currentPreset's name points at
    // Fixed size; the first m_numParameterEvents are live. Left uninitialised: most units never
    // schedule an event, and a program that makes hundreds of units should not touch their pages.
    std::unique_ptr<AudioUnitParameterEvent[]> m_parameterEvents;
    RealtimeSnapshot<std::vector<PropertyListener>> m_propertyListeners;
    HostCallbackInfo m_hostCallbackInfo {};
    std::unique_ptr<CModuleTimer> m_moduleTimer;
    char m_unitName[256] = {};
};

// The fast entries handed out through kAudioUnitProperty_FastDispatch; they take the instance's storage.
OSStatus AudioUnitBaseGetParameter(void* inComponentStorage, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue* outValue);
OSStatus AudioUnitBaseSetParameter(void* inComponentStorage, AudioUnitParameterID inID, AudioUnitScope inScope,
    AudioUnitElement inElement, AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
OSStatus AudioUnitBaseRenderSlice(void* inComponentStorage, AudioUnitRenderActionFlags inActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, AudioBuffer* ioData);
OSStatus AudioUnitBaseRender(void* inComponentStorage, AudioUnitRenderActionFlags* ioActionFlags,
    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData);

// Writes a scheduled parameter event as text, for diagnosis.
void PrintAUParamEvent(const AudioUnitParameterEvent& event, FILE* file);
