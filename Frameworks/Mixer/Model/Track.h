#pragma once
// KVTrack: one input strip of a mixer. It owns a graph of its own, fed by a
// chain of audio suppliers through its pass unit and read by one input of a
// unity mixer through its scoper unit:
// pass -> pre-fader inserts -> level -> panner -> post-fader inserts -> muter -> scoper,
// with the stages its features ask for. It carries enable state, mute and solo
// (as synthetic parameters), fades and the input format.
#include <atomic>
#include <memory>

#include "Audio/AudioUnitTypes.h"
#include "Foundation/PropertyList.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/AudioSupplier.h"
#include "Mixer/Model/FadeSupport.h"
#include "Mixer/Model/GraphOwner.h"

class KVModule;
class KVSharedRenderBuffers;
class KVTrackOwner;
class KVModuleChain;
class KVParameter;

class KVTrack : public KVGraphOwner {
public:
    using KVAudioSupplier = ::KVAudioSupplier;

    explicit KVTrack(KVTrackOwner* mixer);
    ~KVTrack() override;

    // Builds the track's stages for the feature word; the graph owner's own Initialize re-initialises the graph.
    using KVGraphOwner::Initialize;
    void Initialize(UInt32 features);
    void RequireFeatures(UInt32 features) const;
    bool CheckFeatures(UInt32 features) const { return (features & ~mFeatures) == 0; }
    UInt32 GetFeatures() const { return mFeatures; }
    void Reset() override;

    void SetInputChannelCount(UInt32 channels);
    void SetInputSampleRate(Float64 rate);
    void SetInputFormat(UInt32 channels, Float64 rate);
    UInt32 GetInputChannelCount() const { return mInputChannelCount; }
    Float64 GetInputSampleRate() const { return mInputSampleRate; }

    // Installs a supplier (or none) inside any rate converter at the head of the chain.
    void SetInputSupplier(KVAudioSupplier* supplier, bool owned);
    KVAudioSupplier* GetInputSupplier() const;
    KVAudioSupplier* GetHeadSupplier() const { return mInputSupplier; }
    void SetupSampleRateConverter();
    void SetSampleRateConverter(KVMixerSRCQuality quality);

    void UpdateMixFormat();
    void PropagateFormatChanges();
    void PropagatePanValenceChange(UInt32 channels);

    void UpdateMuteState();
    // The same, answering a status; for the render thread.
    OSStatus TryUpdateMuteState();
    bool IsMuted() const { return mMuted.load(); }
    bool IsSoloed() const { return mSoloed.load(); }
    // The synthetic parameters' actions; answer a status since timed values apply them on the render thread.
    OSStatus SetMuteFlag(bool muted);
    OSStatus SetSoloFlag(bool soloed);

    void SetEnabledImmediate(bool enabled);
    bool IsEnabled();
    void ScheduleEnable(Float64 time);
    void ScheduleDisable(Float64 time);
    void ScheduleFadeIn(Float64 time, UInt32 length, KVFadeCurve curve);
    void ScheduleFadeOut(Float64 time, UInt32 length, KVFadeCurve curve);

    void PutInputUserData(const foundation::PropertyList* data);
    std::unique_ptr<foundation::PropertyList> CopyInputUserData() const;

    Float64 CalculateTimeBasedProperty(AudioUnitPropertyID property);
    Float64 CalculateTimeBasedPropertyFrames(AudioUnitPropertyID property);
    Float64 CalculateLatency();
    Float64 CalculateTailTime();
    Float64 CalculateRampUpTime() const { return 0.0; }

    // The track's entry of a mixer state list. Deserialize completes a newly constructed track in
    // place of Initialize; its stored solo flag is left to the mixer, which counts solo tracks
    // only once they have joined a list.
    foundation::PropertyList Serialize();
    void Deserialize(const foundation::PropertyList& state);

    KVTrackOwner* GetMixer() const { return mMixer; }
    KVModule* GetInputModule() const { return mPassModule.get(); }
    KVModule* GetScoperModule() const { return mScoperModule.get(); }
    KVModule* GetLevelModule() const { return mLevelModule.get(); }
    KVModule* GetMuterModule() const { return mMuterModule.get(); }
    KVModule* GetPannerModule() const { return mPannerModule.get(); }
    KVModuleChain* GetPreFaderInserts() const { return mPreFaderInserts.get(); }
    KVModuleChain* GetPostFaderInserts() const { return mPostFaderInserts.get(); }
    KVParameter* GetMuteParameter() const { return mMuteParameter.get(); }
    KVParameter* GetSoloParameter() const { return mSoloParameter.get(); }
    KVFadeList& GetFadeList() { return mFadeList; }

    // While a caller pulls the track on its own thread, the track renders into memory of its own instead of
    // the mixer's shared buffers; nested calls count.
    void UsePrivateRenderBuffers(bool use);

    // The pass unit's input callback; the context is the track.
    static OSStatus RenderInputHelper(void* context, AudioUnitRenderActionFlags* ioactionflags,
        const AudioTimeStamp* timestamp, UInt32 bus, UInt32 frames, AudioBufferList* data);

protected:
    void GraphInitialized() override;

private:
    void InitializeFeatures(UInt32 features);
    // Points the buffers that the chain writes afresh each render (the feeder's input, the panner's and
    // the scoper's output) at the render buffers. Never throws: without them the units keep their own.
    void LendRenderBuffers() noexcept;
    void InstallModules();
    void Initialized();
    OSStatus RenderInput(AudioUnitRenderActionFlags* ioactionflags, const AudioTimeStamp& timestamp, UInt32 frames,
        AudioBufferList& data);
    KVParameter* GetDisabledParameter() const;
    void ScheduleDisabledValue(Float32 value, Float64 time);
    // Reconnects and refits the stages below the panner, or below upstream when there is no panner.
    void ReconnectBelowPanner(KVModule* upstream);
    bool ShouldBeMuted() const;

    KVTrackOwner* mMixer;
    // Declared before the modules, so that both outlive the units that point into them: a unit that refused
    // a block keeps pointing at the one it had.
    std::shared_ptr<KVSharedRenderBuffers> mSharedRenderBuffers;
    std::unique_ptr<KVSharedRenderBuffers> mPrivateRenderBuffers; // made at the first private use, then kept
    UInt32 mPrivateRenderBufferUsers = 0;
    UInt32 mFeatures = 0;
    // Set from the control side and by timed values on the render thread.
    std::atomic<bool> mMuted { false };
    std::atomic<bool> mSoloed { false };
    std::unique_ptr<KVParameter> mMuteParameter;
    std::unique_ptr<KVParameter> mSoloParameter;
    std::unique_ptr<KVModule> mPassModule;
    std::unique_ptr<KVModule> mMuterModule;
    std::unique_ptr<KVModule> mScoperModule;
    std::unique_ptr<KVModule> mLevelModule;
    std::unique_ptr<KVModule> mPannerModule;
    std::unique_ptr<KVModuleChain> mPreFaderInserts;
    std::unique_ptr<KVModuleChain> mPostFaderInserts;
    Float64 mInputSampleRate = 0.0;
    UInt32 mInputChannelCount = 1;
    KVAudioSupplier* mInputSupplier = nullptr;
    bool mSupplierOwned = false;
    std::unique_ptr<foundation::PropertyList> mInputUserData;
    KVFadeList mFadeList;
    // The stage whose renders apply the track's timed values, once initialised.
    KVModule* mQueueModule = nullptr;
};
