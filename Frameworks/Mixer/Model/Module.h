#pragma once
// KVModule: one audio unit as a node of a graph owner's graph. It learns the
// unit's parameters and abilities once in a private staging graph, and can then
// be installed into a graph, connected to an upstream module, given stream
// formats, bypassed, metered and asked for latency and tail time. It owns its
// parameters, which keep their values while the module is not installed.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AUGraph.h"
#include "Audio/AudioUnitTypes.h"
#include "Mixer/Model/RenderHook.h"
#include "Mixer/Model/RenderHookTracker.h"

class KVGraphOwner;
class KVParameter;
namespace foundation {
class PropertyList;
}

class KVModule {
public:
    // Feature bits learned by Initialize.
    enum : UInt32 {
        kFeatureChannelLayout = 1,
        kFeatureTailTime = 2,
        kFeatureBypass = 4,
        kFeatureSupportedChannels = 8,
    };

    // Records the per-channel maxima of the last eight renders of the unit's output.
    // The render thread writes a record while readers may read it, so each record
    // carries a sequence number that is odd while it is being written.
    class LevelsCollector : public KVRenderHook {
    public:
        static constexpr UInt32 kRecords = 8;
        static constexpr UInt32 kMaxChannels = 16;

        LevelsCollector() { Reset(); }
        OSStatus PostRender(UInt32 actionflags, const AudioTimeStamp& timestamp, UInt32 bus, UInt32 frames,
            const AudioBufferList& data) override;
        void Reset();
        // Maxima of every record overlapping [start, end]; lowers channels to the fewest such a record holds.
        bool GetPastMeterValues(Float64 start, Float64 end, UInt32& channels, Float32* values) const;

    private:
        struct Record {
            std::atomic<UInt32> sequence { 0 };
            std::atomic<Float64> sampleTime { 0.0 };
            std::atomic<UInt32> frames { 0 };
            std::atomic<UInt32> channels { 0 };
            std::atomic<Float32> maxima[kMaxChannels] {};
        };
        Record mRecords[kRecords];
        UInt32 mNextRecord = 0; // render side only
    };

    // What formats read as while the module is not installed: 44100 Hz, 2 channels, 32-bit float, non-interleaved.
    static const AudioStreamBasicDescription& DefaultFormat();

    KVModule();
    // Destroys the parameters (dropping their timed values) and uninstalls the module.
    virtual ~KVModule();
    KVModule(const KVModule&) = delete;
    KVModule& operator=(const KVModule&) = delete;

    void Initialize(const ComponentDescription& description);
    void Initialize();
    static AUGraph GetStagingGraph();

    void Install(KVGraphOwner* owner, KVModule* upstream);
    void Uninstall();
    void ConnectInputTo(KVModule* upstream);
    void DisconnectInput();
    void ReconnectInputTo(KVModule* upstream);
    void ConnectInputToBus(KVModule* upstream, UInt32 inputbus);
    void DisconnectInputBus(UInt32 inputbus);

    AudioUnit GetUnit() const { return mUnit; }
    AUNode GetNode() const { return mNode; }
    KVGraphOwner* GetGraphOwner() const { return mGraphOwner; }
    bool IsInstalled() const { return mIsInstalled; }
    bool IsConnected() const { return mIsConnected; }
    const ComponentDescription& GetDescriptor() const { return mDescriptor; }
    UInt32 GetFeatureSupport() const { return mFeatureFlags; }
    bool SupportsBypass() const { return mFeatureFlags & kFeatureBypass; }
    KVRenderHookTracker& GetRenderHookTracker() { return mTracker; }

    void Reset();
    void Bypass(bool bypass);
    bool IsBypassed();
    Float64 CalculateTimeBasedProperty(AudioUnitPropertyID property);
    bool SupportsChannels(UInt32 inputChannels, UInt32 outputChannels);

    AudioStreamBasicDescription GetFormat(AudioUnitScope scope);
    AudioStreamBasicDescription GetInputFormat() { return GetFormat(kAudioUnitScope_Input); }
    AudioStreamBasicDescription GetOutputFormat() { return GetFormat(kAudioUnitScope_Output); }
    void SetFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format);
    void SetInputFormat(const AudioStreamBasicDescription& format) { SetFormat(kAudioUnitScope_Input, format); }
    void SetOutputFormat(const AudioStreamBasicDescription& format) { SetFormat(kAudioUnitScope_Output, format); }
    void ResyncFormatFromInput();

    // The component's name and information text, read once; none when it has none.
    std::optional<std::string> CopyName();
    std::optional<std::string> CopyDescription();
    void FillInComponentStrings(bool wantName, bool wantDescription);

    // Not installed: only the caller's cache changes (nothing happens here).
    void SetParameterValue(
        AudioUnitParameterID index, AudioUnitScope scope, AudioUnitElement elem, Float32 value, UInt32 sampleOffset);
    // The same, answering the status instead of raising it; for the render thread.
    OSStatus TrySetParameterValue(
        AudioUnitParameterID index, AudioUnitScope scope, AudioUnitElement elem, Float32 value, UInt32 sampleOffset);
    void GetParameterValue(AudioUnitParameterID index, AudioUnitScope scope, AudioUnitElement elem, Float32& value);
    UInt32 CountParameters() const { return UInt32(mParameters.size()); }
    KVParameter* GetIndexedParameter(UInt32 index) const;

    void EnableMetering();
    void DisableMetering();
    bool GetPastMeterValues(Float64 start, Float64 end, UInt32& channels, Float32* values) const;

    // Channel configurations per component, read from a unit once per process.
    static std::vector<AUChannelInfo> GetSupportedChannels(const ComponentDescription& description, AudioUnit unit);

    // The module's entry of a mixer state list: its description and parameter values. Deserialize
    // learns the unit named there, so it is for a newly constructed module.
    foundation::PropertyList Serialize();
    void Deserialize(const foundation::PropertyList& state);

private:
    void RemoveNodeAfterFailure();

    LevelsCollector mLevelsCollector;
    ComponentDescription mDescriptor {};
    std::optional<std::string> mName;
    std::optional<std::string> mDescription;
    bool mStringsFilled = false;
    KVGraphOwner* mGraphOwner = nullptr;
    AUNode mNode = 0;
    AudioUnit mUnit = nullptr;
    std::vector<std::unique_ptr<KVParameter>> mParameters;
    bool mIsInstalled = false;
    bool mIsConnected = false;
    bool mMetering = false;
    UInt32 mFeatureFlags = 0;
    KVRenderHookTracker mTracker;
};
