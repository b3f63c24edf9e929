#pragma once
// An effect of the library as an audio-unit effect: its faders become the
// unit's parameters (their values are fader positions), four private
// properties convert between positions and real values and hand the unit to
// its view, the unit's state carries the effect's settings chunk, and each
// render runs the effect over the pulled input.
#include "AudioUnitBase/AUEffectBase.h"
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/PlugIn/CDuskoPlugin.h"
#include "Strennic/Drawing/Rect.h"
#include "VORNv2/CarbonEvent.h"
#include "Zeltrix/CMutex.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class CVORNEditorSurface;
class QTimer;

class CVORNPlugin : public AUEffectBase {
public:
    enum : AudioUnitPropertyID {
        kVORNProperty_TextBoxValue = 45678,
        kVORNProperty_TextBoxValueToParameter = 45679,
        kVORNProperty_ParameterToTextBoxValue = 45680,
        kVORNProperty_Plugin = 64000,
    };
    static constexpr OSType kManufacturer = FourCharCode("ZRBK");
    // Answered when a parameter change meets another one of any wrapped unit: the caller may try again.
    static constexpr OSStatus kErrBusy = kAudioUnitErr_CannotDoInCurrentContext;

    explicit CVORNPlugin(ComponentInstance instance);
    ~CVORNPlugin() override;

    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(
        AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue& outValue) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    OSStatus GetParameterList(AudioUnitScope scope, AudioUnitParameterID* outList, UInt32& outNumParameters) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    OSStatus SaveState(foundation::PropertyList& outData) override;
    OSStatus RestoreState(const foundation::PropertyList& data) override;
    OSStatus GetParameterValueStrings(
        AudioUnitScope scope, AudioUnitParameterID id, std::vector<std::string>*& outStrings) override;
    Float64 GetLatency() override { return 0.0; }
    Float64 GetRampUpTime() override { return 0.0; }
    Float64 GetTailTime() override;
    bool SupportsRampAndTail() override { return true; }
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
        const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat) override;

    // The component entry of every wrapped effect.
    static ComponentResult Dispatch(ComponentParameters* params, void* storage);
    // Registers one effect component per published effect; a second call replaces the first set.
    static void Enter();
    // Unregisters what Enter registered and ends the registry.
    static void Exit();
    // The wrapper unit behind an open audio unit, only when the unit answers with one that is alive.
    static CVORNPlugin* FromAudioUnit(AudioUnit unit);

    // One editor tick: the effect's editor gets a null event, unless another tick is running.
    void IdleTick();

    // The effect's editor in the window, its frame moved to the offsets; installs the event handler and
    // the idle timer. 0, or -108 when the effect has no editor to open.
    OSStatus OpenEditor(QWidget* window, Float32 xOffset, Float32 yOffset);
    void CloseEditor();
    // A window or mouse event for the editor; true when the effect handled it.
    bool HandleEvent(const CarbonEvent& event);
    // The installed handler: 0 for an event the editor handled, eventNotHandledErr for any other.
    static OSStatus EventHandler(const CarbonEvent& event, CVORNPlugin* unit);
    // The idle timer's procedure.
    static void IdleProc(QTimer* timer, CVORNPlugin* unit);
    Rect GetRect() const { return m_editorRect; }
    bool IsEditorOpen() const { return m_editorWindow != nullptr; }
    QTimer* GetIdleTimer() const { return m_idleTimer.get(); }
    bool HasEditorEventHandler() const;

    UInt32 GetEffectID() const { return m_effectID; }
    UInt32 GetParameterCount() const { return m_parameterCount; }

    static std::unique_ptr<CDuskoLoader> s_pcLoader;
    static std::vector<Component> s_atComponent;
    static std::vector<Component> s_atView;
    static zeltrix::CMutex s_setParameterValueMutex;
    static zeltrix::CMutex s_idleProcMutex;

private:
    struct ParameterRecord {
        AudioUnitParameterInfo info;
        std::vector<std::string> valueStrings;
    };

    bool HasEffect() const { return m_effect != nullptr; }
    bool ValidParameter(AudioUnitParameterID id) const { return id >= 1 && id <= m_parameterCount; }
    // Sets the effect up for the current channel count, making it anew (with its settings) when it
    // was set up for another count.
    void SetUpEffect();
    void BuildParameterTable();
    ParameterRecord MakeRecord(long fader);
    // Position ↔ value conversions of properties 45679 and 45680, in place in the buffer.
    OSStatus ValueToPosition(AudioUnitElement fader, void* data);
    OSStatus PositionToValue(AudioUnitElement fader, void* data);
    static bool IsLive(const void* candidate);

    class EditorEvents;
    // Sends the effect an editor event of the kind at a point of the window.
    bool SendEvent(std::int32_t what, Float32 x = 0.0f, Float32 y = 0.0f);
    bool InEditor(Float32 x, Float32 y) const;

    std::unique_ptr<CDuskoPlugin> m_effect;
    std::vector<ParameterRecord> m_parameters;
    QPointer<QWidget> m_editorWindow;
    std::unique_ptr<CVORNEditorSurface> m_editorSurface;
    std::unique_ptr<QTimer> m_idleTimer;
    Rect m_editorRect {};
    UInt32 m_channelCount = 2;
    UInt32 m_parameterCount = 0;
    UInt32 m_effectID = 0;
    UInt32 m_initialised = 0;
    // The channel count the effect was set up with; 0 before its first set-up.
    UInt32 m_setUpChannels = 0;
    bool m_dragging = false;
    std::unique_ptr<EditorEvents> m_eventHandler;
};
