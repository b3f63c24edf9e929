#pragma once
// KVMixer: one processing graph that sums any number of tracks into a master
// path and plays it on an output unit:
// unity mixer -> pre-level inserts -> meter -> post-level inserts -> sequence time -> output.
// Tracks are graphs of their own joined to inputs of a unity mixer; output
// busses give a channel range of the mix a unity mixer of its own, and meet in
// one joiner that feeds one more input of the master unity mixer. The mixer
// owns the transport, the timed-callback queue, the mix format, the output
// device choice, the playback speed and the converter quality.
#include <atomic>
#include <memory>
#include <vector>

#include "Audio/AudioConverter.h"
#include "Audio/AudioDevice.h"
#include "Audio/AudioUnitTypes.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/GraphOwner.h"
#include "Mixer/Model/MixerCallbackQueue.h"
#include "Mixer/Model/RenderHookTracker.h"
#include "Mixer/Model/SharedRenderBuffers.h"
#include "Mixer/Model/TrackOwner.h"

class KVModule;
class KVModuleChain;
class KVOutputBus;
class KVProcessingFormatter;
class KVSlavedMixerPuller;
class KVTrack;
class KVTransport;

class KVMixer : public KVGraphOwner, public KVTrackOwner {
public:
    using SlavedMixerPuller = KVSlavedMixerPuller;
    using ProcessingFormatter = KVProcessingFormatter;

    // Mix rates the converters and units can work at; others are refused before anything changes.
    static constexpr Float64 kMinMixSampleRate = 1000.0;
    static constexpr Float64 kMaxMixSampleRate = 10'000'000.0;

    // The tracks that feed one unity mixer, sorted by the input each occupies.
    class TrackList {
    public:
        struct TrackInfo {
            KVTrack* mTrack;
            UInt32 mMixerInput;
        };

        explicit TrackList(KVMixer* mixer)
            : mMixer(mixer)
        {
        }
        // The mixer empties its lists before destroying them.
        virtual ~TrackList();
        TrackList(const TrackList&) = delete;
        TrackList& operator=(const TrackList&) = delete;

        virtual void Initialize(KVModule* unitymixer) { mUnityMixer = unitymixer; }
        // Gives the track the lowest free input and answers it.
        virtual UInt32 AddTrack(KVTrack* track);
        virtual void RemoveIndexedTrack(UInt32 index);
        virtual void SetMixerConnection(UInt32 mixerinput, KVTrack* track);
        virtual void SetMixerConnection(UInt32 index);
        virtual void SetMixerConnections();

        bool FindTrack(KVTrack* track, UInt32& index) const;
        const TrackInfo& GetIndexedTrackInfo(UInt32 index) const;
        UInt32 CountTracks() const { return UInt32(mTracks.size()); }
        KVModule* GetUnityMixer() const { return mUnityMixer; }

    protected:
        KVMixer* mMixer;
        std::vector<TrackInfo> mTracks;
        KVModule* mUnityMixer = nullptr;
    };

    // The main list keeps the output-bus joiner above every track input.
    class MixerTrackList : public TrackList {
    public:
        using TrackList::TrackList;
        UInt32 AddTrack(KVTrack* track) override;
    };

    // 44100 Hz, 2 channels, 32-bit float, native order, packed, non-interleaved.
    static const AudioStreamBasicDescription& DefaultFormat();

    // Builds the master path; Initialize completes it with the default output unit.
    KVMixer();
    ~KVMixer() override;

    void Initialize() override;
    void Reset() override;

    KVTrack* CreateTrack(UInt32 features);
    void AddTrack(KVTrack* track);
    bool DestroyTrack(KVTrack* track);
    TrackList* FindTrack(KVTrack* track, UInt32& index);
    UInt32 CountTracks() const;
    // Connects the track's input of its unity mixer again, after its output format changed.
    void RefreshTrackConnection(KVTrack* track) override;
    KVTrack* GetIndexedTrack(UInt32 index) const;

    void RememberSoloTrack(KVTrack* track);
    void ForgetSoloTrack(KVTrack* track);
    // The same, answering a status; timed solo values reach them on the render thread.
    OSStatus TryRememberSoloTrack(KVTrack* track) override;
    OSStatus TryForgetSoloTrack(KVTrack* track) override;
    UInt32 GetSoloTrackCount() const override { return mSoloTrackCount.load(); }
    void UpdateMuteStates();

    void ScheduleCallback(KVScheduledCallbackUPP callback, void* context, Float64 time, bool callbeforerender) override;
    void CancelCallbacks(KVScheduledCallbackUPP callback, void* context) override;
    KVMixerCallbackQueue& GetCallbackQueue() { return *mCallbackEventQueue; }
    AudioRenderGate* GetRenderGate() const override { return KVGraphOwner::GetRenderGate(); }

    void SetSpeedAdjustment(Float32 speed);
    // 1.0 when no adjustment is stored.
    Float32 GetSpeedAdjustment() const { return mSpeedAdjustment == 0.0f ? 1.0f : mSpeedAdjustment; }
    void SetMixFormat(const AudioStreamBasicDescription& format);
    void SetMixFormat(UInt32 channels, Float64 samplerate, bool force);
    const AudioStreamBasicDescription& GetMixFormat() const override { return mMixFormat; }
    AUGraph GetMixGraph() const override { return GetGraph(); }
    UInt32 GetMixChannelCount() const { return mMixFormat.mChannelsPerFrame; }

    void SetOutputDevice(OSType devicesubtype, AudioDeviceID deviceid);
    void GetOutputDevice(AudioDeviceID* deviceid);
    void Start() override;
    void Stop() override;
    void InstallOutputStoppedListener() override;

    KVOutputBus* CreateOutputBus(UInt32 startchannel, UInt32 numchannels);
    void DestroyOutputBus(KVOutputBus* bus);
    void RouteTrackToOutputBus(KVTrack* track, KVOutputBus* bus);
    KVOutputBus* GetTrackOutputBusRouting(KVTrack* track);
    UInt32 CountOutputBusses() const { return UInt32(mOutputBusses.size()); }
    KVOutputBus* GetIndexedOutputBus(UInt32 index) const;
    // The input of the master unity mixer the joiner occupies; meaningful while a bus exists.
    UInt32 GetOutputBusJoinerMixInput() const { return mOutputBusJoinerMixInput; }

    // Offline processing: the caller pulls the mix, converted to format (none: the mix format), from the
    // transport's start time to its end time.
    void StartProcessing(const AudioStreamBasicDescription* format);
    const AudioStreamBasicDescription& GetProcessingFormat() const;
    // Writes in packets how many it produced; false once nothing more comes.
    bool Process(AudioBufferList& buffer, UInt32& packets, Float64& outtime);
    void StopProcessing();
    ProcessingFormatter* GetProcessingFormatter() const { return mProcessingFormatter.get(); }

    // Makes this mixer the input of a track of another mixer: channels start to start + count - 1
    // of the mix, or every channel from start on when count is 0.
    void AttachOutputToTrack(KVTrack* track, UInt32 startchannel, UInt32 numchannels);
    SlavedMixerPuller* MakeSlavedMixerPuller();
    SlavedMixerPuller* GetSlavedMixerPuller() const { return mSlavedMixerPuller.get(); }
    // The mixer a track reads as its innermost input, or none.
    static KVMixer* GetSlaveMixerOfTrack(const KVTrack* track);

    void EnterUpdateScope() override;
    void ExitUpdateScope() override;

    Float64 CalculateLatency();
    Float64 CalculateTailTime();
    Float64 CalculateRampUpTime() const { return 0.0; }
    Float64 CalculateTimeBasedProperty(AudioUnitPropertyID property);
    Float64 CalculateTimeBasedPropertyFrames(AudioUnitPropertyID property);
    Float64 CalculateTimeBasedPropertyForTrack(AudioUnitPropertyID property, KVTrack* track);
    Float64 CalculateTimeBasedPropertyForTrackFrames(AudioUnitPropertyID property, KVTrack* track) override;

    void SetSampleRateConverter(KVMixerSRCQuality quality);
    KVMixerSRCQuality GetSampleRateConverter() const { return mSRCQuality; }
    static UInt32 SampleRateConverterQualityToAlgorithm(KVMixerSRCQuality quality);
    // Sets a converter's algorithm for the quality; a refusal is raised with the caller's source.
    static void SetConverterQuality(AudioConverterRef converter, KVMixerSRCQuality quality, const char* source);

    KVTransport* GetTransport() const { return mTransport.get(); }
    KVModule* GetUnityMixer() const { return mUnityMixer.get(); }
    KVModule* GetOverallLevelModule() const { return mOverallLevelModule.get(); }
    KVModule* GetMasterMuterModule() const { return mMasterMuterModule.get(); }
    KVModule* GetSequenceTimeModule() const { return mSequenceTimeModule.get(); }
    KVModule* GetOutputModule() const { return mOutputModule.get(); }
    KVModule* GetOutputBusJoiner() const { return mOutputBusJoiner.get(); }
    KVModuleChain* GetPreLevelInserts() const { return mPreLevelInserts.get(); }
    KVModuleChain* GetPostLevelInserts() const { return mPostLevelInserts.get(); }
    TrackList& GetMainTrackList() { return mTrackList; }
    // The memory the tracks' chains render into, one track after another.
    const std::shared_ptr<KVSharedRenderBuffers>& GetSharedRenderBuffers() const override
    {
        return mSharedRenderBuffers;
    }
    // A track's timed enable values wait in the mixer's queue.
    void PostMixParameterValueAtTime(KVParameter* parameter, Float32 value, Float64 time) override
    {
        PostParameterValueAtTime(parameter, value, time);
    }
    void FlushMixEventsForParameter(KVParameter* parameter) override { FlushEventsForParameter(parameter); }

    // The mixer's state list. Deserialize completes a newly constructed mixer from one, in place of Initialize.
    foundation::PropertyList Serialize();
    void Deserialize(const foundation::PropertyList& state);

private:
    void ChangeMixFormat(const AudioStreamBasicDescription& format);
    void ConnectOutputBusJoiner();
    void DisconnectOutputBusJoiner();
    void ResyncSpeedAdjustment();
    void UpdateOutputUnitSRCQuality();
    static void StoppedListenerHelper(
        void* refcon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    void RemoveOutputStoppedListener();
    void DestroyOutputBusAt(std::size_t index);
    OSStatus TryChangeSoloTrackCount(bool remember);

    std::unique_ptr<KVModule> mUnityMixer;
    std::unique_ptr<KVModule> mOverallLevelModule;
    std::unique_ptr<KVModule> mMasterMuterModule;
    MixerTrackList mTrackList;
    std::atomic<UInt32> mSoloTrackCount { 0 };
    AudioStreamBasicDescription mMixFormat;
    Float32 mSpeedAdjustment = 0.0f;
    std::unique_ptr<KVTransport> mTransport;
    std::unique_ptr<KVModule> mSequenceTimeModule;
    std::unique_ptr<KVModule> mOutputModule;
    KVRenderHookTracker mRenderHookTracker;
    std::unique_ptr<KVMixerCallbackQueue> mCallbackEventQueue;
    KVMixerSRCQuality mSRCQuality = 0;
    bool mStoppedListenerInstalled = false;
    std::vector<std::unique_ptr<KVOutputBus>> mOutputBusses;
    std::unique_ptr<KVModule> mOutputBusJoiner;
    UInt32 mOutputBusJoinerMixInput = 0;
    std::unique_ptr<KVModuleChain> mPreLevelInserts;
    std::unique_ptr<KVModuleChain> mPostLevelInserts;
    std::unique_ptr<ProcessingFormatter> mProcessingFormatter;
    std::unique_ptr<SlavedMixerPuller> mSlavedMixerPuller;
    std::shared_ptr<KVSharedRenderBuffers> mSharedRenderBuffers = std::make_shared<KVSharedRenderBuffers>();
};
