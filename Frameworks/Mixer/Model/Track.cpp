/*
 * Builds one mixer strip and keeps it consistent while it may be rendering. Initialize creates the
 * requested stages and chains them, after which the pass unit's callback pulls samples from a
 * supplier chain, with a rate converter placed at its head when the input and mix rates differ.
 * Format, mute and solo changes all end in a recomputation from the stored state, so setters
 * record the new value first and then call the matching update. Supplier swaps, buffer changes and
 * teardown hold the render gate shared with the mixer's graph. Enable values and fades act on the
 * scoper at the end of the chain.
 */
#include "Mixer/Model/Track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"
#include "AudioUnitBase/AURenderFootprint.h"
#include "AudioUnitBase/CAStreamBasicDescription.h"
#include "Mixer/Model/ConverterQuality.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/GraphEditScope.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/RateConvertingSupplier.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/SharedRenderBuffers.h"
#include "Mixer/Model/StageFormats.h"
#include "Mixer/Model/TrackOwner.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

const char* const kTrackSource = "Model/Track";

// Used as a position in the scoper module's parameter list, where 0 means enabled and 1 disabled.
constexpr AudioUnitParameterID kScoperDisabled = 0;
// Written straight to the panner module by TryUpdateMuteState, which leaves the flags in the track
// as the reference.
constexpr AudioUnitParameterID kPannerMute = 2;
// Bounds the rewrites of the panner's mute, which may run on the render thread.
constexpr int kMuteWritePasses = 4;

ComponentDescription BuiltIn(OSType subtype)
{
    return { kAudioUnitType_Mixer, subtype, kBuiltInUnitManufacturer, 0, 0 };
}

AudioUnitParameterInfo SyntheticInfo(const char* name)
{
    AudioUnitParameterInfo info {};
    // The struct starts zeroed and the last byte is never copied over, so even an overlong name
    // stays terminated.
    std::strncpy(info.name, name, sizeof(info.name) - 1);
    info.unit = kAudioUnitParameterUnit_Boolean;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = 0.0f;
    info.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable | 1u;
    return info;
}

// A parameter of the track itself rather than of a unit: its timed values go to the track's own queue.
class TrackSyntheticParameter : public KVParameter {
public:
    TrackSyntheticParameter(KVTrack* track, const char* name)
        : KVParameter(nullptr, 0, SyntheticInfo(name), kAudioUnitScope_Global, 0)
        , mTrack(track)
    {
    }
    // Queued events refer to their target by address, so any still waiting must go before the
    // parameter does. This needs a live track, which is why the track's destructor releases these
    // parameters itself.
    ~TrackSyntheticParameter() override { mTrack->FlushEventsForParameter(this); }

    void PostValueAtTime(Float32 value, Float64 time) override { mTrack->PostParameterValueAtTime(this, value, time); }
    void PostRamp(Float32 startValue, Float64 startTime, Float32 endValue, Float64 endTime) override
    {
        mTrack->PostParameterRamp(this, startValue, startTime, endValue, endTime);
    }
    void PostComplexRamp(KVValueSupplierUPP supplier, void* context, Float64 startTime, Float64 endTime) override
    {
        mTrack->PostComplexParameterRamp(this, supplier, context, startTime, endTime);
    }
    bool IsGraphRunning() const override { return mTrack->IsRenderingConcurrently(); }

protected:
    KVTrack* mTrack;
};

// Mute or solo: the track's flag read and set through the track.
class TrackFlagParameter : public TrackSyntheticParameter {
public:
    using Getter = bool (KVTrack::*)() const;
    using Setter = OSStatus (KVTrack::*)(bool);

    // The two member pointers are all that tells mute from solo, so one class serves both.
    TrackFlagParameter(KVTrack* track, const char* name, Getter getter, Setter setter)
        : TrackSyntheticParameter(track, name)
        , mGetter(getter)
        , mSetter(setter)
    {
    }
    Float32 GetCurrentValue() override { return (mTrack->*mGetter)() ? 1.0f : 0.0f; }

protected:
    // Any value other than 0 counts as on: 0.5 sets the flag, and GetCurrentValue then answers
    // 1.0. The sample offset is ignored, so a timed change is not placed within the buffer.
    // Notifiers get the value as it was passed in.
    OSStatus TrySetValue(Float32 value, UInt32) override
    {
        const OSStatus status = (mTrack->*mSetter)(value != 0.0f);
        FireNotifiers(value);
        return status;
    }

private:
    Getter mGetter;
    Setter mSetter;
};

} // namespace

KVTrack::KVTrack(KVTrackOwner* mixer)
    : mMixer(mixer)
    , mSharedRenderBuffers(mixer->GetSharedRenderBuffers())
{
    // The mixer's graph pulls this one: one gate covers both.
    KVRequireNoErr(::AUGraphShareRenderGate(GetGraph(), mixer->GetMixGraph()), kTrackSource);
    mFadeList.SetMixer(mixer);
    mMuteParameter = std::make_unique<TrackFlagParameter>(this, "mute", &KVTrack::IsMuted, &KVTrack::SetMuteFlag);
    mSoloParameter = std::make_unique<TrackFlagParameter>(this, "solo", &KVTrack::IsSoloed, &KVTrack::SetSoloFlag);
    // The pass module is installed at once, with no upstream, because it heads the chain whatever
    // the features are. The scoper is only initialised here: its upstream is unknown until
    // InstallModules has placed the optional stages.
    mPassModule = std::make_unique<KVModule>();
    mPassModule->Initialize(BuiltIn(kPassThroughSubtype));
    mPassModule->Install(this, nullptr);
    mScoperModule = std::make_unique<KVModule>();
    mScoperModule->Initialize(BuiltIn(kScoperSubtype));
}

KVTrack::~KVTrack()
{
    // Held for the whole teardown. The gate also covers the mixer's graph, so no render can enter
    // the chain while it is taken apart.
    AudioRenderGateLock lock(GetRenderGate());
    mInputUserData.reset();
    if (mInputSupplier && mSupplierOwned)
        delete mInputSupplier;
    mInputSupplier = nullptr;
    // The callback's context is this track, so the unit must let go of it before the track is
    // gone.
    if (mPassModule->IsInstalled())
        ::AudioUnitSetProperty(
            mPassModule->GetUnit(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, nullptr, 0);
    // The enable values wait in the mixer's queue, and the fade activations in its callback queue.
    if (KVParameter* disabled = GetDisabledParameter())
        mMixer->FlushMixEventsForParameter(disabled);
    mFadeList.Reset();
    // The hook is a member of this track, so the scoper's tracker must drop the pointer while both
    // still exist.
    if (mScoperModule->IsInstalled())
        mScoperModule->GetRenderHookTracker().RemoveHook(&mFadeList);
    // Null when the track is destroyed without having been through Initialized.
    if (mQueueModule)
        DetachParameterEventQueue(mQueueModule);
    // Stages go from the end of the chain to its head, so each is released before the one it reads
    // from. The synthetic parameters follow last; their destructors call back into the track.
    mScoperModule.reset();
    mMuterModule.reset();
    mPostFaderInserts.reset();
    mPannerModule.reset();
    mLevelModule.reset();
    mPreFaderInserts.reset();
    mPassModule.reset();
    mSoloParameter.reset();
    mMuteParameter.reset();
}

// The order matters: modules must exist and have their unit before InstallModules links them, and
// Initialized attaches the queue and the fade hook to installed stages.
void KVTrack::Initialize(UInt32 features)
{
    InitializeFeatures(features);
    // InitializeFeatures creates the panner module but, unlike the level and muter modules, does
    // not give it a unit; that happens here.
    if (mPannerModule)
        mPannerModule->Initialize(BuiltIn(kSurroundPannerSubtype));
    InstallModules();
    Initialized();
}

// Every requested bit must be present. A track with features 5 passes for 4, but fails for 6,
// since 6 & ~5 leaves 2. A request of 0 passes.
void KVTrack::RequireFeatures(UInt32 features) const
{
    KVRequireText(CheckFeatures(features), paramErr, "CheckFeatures(features)", kTrackSource);
}

void KVTrack::InitializeFeatures(UInt32 features)
{
    // Unknown bits are refused before anything is stored or created.
    KVRequireText((features & ~kKVTrackFeaturesAllMask) == 0, paramErr, "(features & ~kKVTrackFeaturesAllMask) == 0",
        kTrackSource);
    mFeatures = features;
    if (features & kKVTrackFeaturePreFaderInserts)
        mPreFaderInserts = std::make_unique<KVModuleChain>();
    if (features & kKVTrackFeatureLevel) {
        mLevelModule = std::make_unique<KVModule>();
        mLevelModule->Initialize(BuiltIn(kVolumeLevelSubtype));
    }
    if (features & kKVTrackFeaturePostFaderInserts)
        mPostFaderInserts = std::make_unique<KVModuleChain>();
    if (features & kKVTrackFeaturePanner)
        mPannerModule = std::make_unique<KVModule>();
    if (features & kKVTrackFeatureMuter) {
        mMuterModule = std::make_unique<KVModule>();
        mMuterModule->Initialize(BuiltIn(kMuterSubtype));
    }
}

void KVTrack::InstallModules()
{
    // Upstream holds the last stage placed, and absent stages simply leave it alone. With only the
    // level feature the result is pass, level, scoper.
    KVModule* upstream = mPassModule.get();
    if (mPreFaderInserts) {
        mPreFaderInserts->Install(this, upstream);
        upstream = mPreFaderInserts->GetTail();
    }
    for (KVModule* module : { mLevelModule.get(), mPannerModule.get() })
        if (module) {
            module->Install(this, upstream);
            upstream = module;
        }
    if (mPostFaderInserts) {
        mPostFaderInserts->Install(this, upstream);
        upstream = mPostFaderInserts->GetTail();
    }
    if (mMuterModule) {
        mMuterModule->Install(this, upstream);
        upstream = mMuterModule.get();
    }
    mScoperModule->Install(this, upstream);
}

void KVTrack::Initialized()
{
    // The later of the two candidates is not always chosen: the muter takes the queue whenever
    // there is one, and the scoper, which is always present, stands in otherwise. The choice is
    // kept so that the destructor detaches from the same module.
    mQueueModule = mMuterModule ? mMuterModule.get() : mScoperModule.get();
    AttachParameterEventQueue(mQueueModule);
    KVGraphOwner::Initialize();
    mScoperModule->GetRenderHookTracker().AddHook(&mFadeList);
    for (KVModule* module : { mLevelModule.get(), mPannerModule.get(), mMuterModule.get(), mScoperModule.get() })
        if (module)
            KVRefreshParameterValues(module);
    // Has to come after the refresh, which would otherwise put the panner's stored mute back over
    // the state derived from mute and solo.
    UpdateMuteState();
}

void KVTrack::Reset()
{
    // One lock spans all the resets, so a render sees the chain either before or after them and
    // not half way.
    AudioRenderGateLock lock(GetRenderGate());
    for (KVModule* module : { mMuterModule.get(), mLevelModule.get(), mPannerModule.get() })
        if (module && module->IsInstalled())
            module->Reset();
    if (mPreFaderInserts)
        mPreFaderInserts->Reset();
    if (mPostFaderInserts)
        mPostFaderInserts->Reset();
    mPassModule->Reset();
    KVGraphOwner::Reset();
    mFadeList.Reset();
}

void KVTrack::SetInputChannelCount(UInt32 channels)
{
    // Zero and an unchanged count are ignored, which spares the graph a needless rebuild.
    if (channels == 0 || channels == mInputChannelCount)
        return;
    // Stored first, because both calls below read the member: one for the pass unit's format, the
    // other for the converter's channel count.
    mInputChannelCount = channels;
    PropagateFormatChanges();
    SetupSampleRateConverter();
    // Without a panner the track's output follows its input: the unity mixer's input must follow too.
    mMixer->RefreshTrackConnection(this);
}

void KVTrack::SetInputSampleRate(Float64 rate)
{
    // Zero means the rate is unknown and keeps the old one. An equal rate needs no test here, as
    // SetupSampleRateConverter leaves a matching converter in place.
    if (rate == 0.0)
        return;
    mInputSampleRate = rate;
    SetupSampleRateConverter();
}

void KVTrack::SetInputFormat(UInt32 channels, Float64 rate)
{
    // The rate goes first, and the channel step corrects the converter if needed. In a 48000 mix,
    // going from 1 channel at 48000 to 2 at 44100 first adds a one-channel converter, then
    // replaces it with a two-channel one.
    if (rate != mInputSampleRate && rate != 0.0) {
        mInputSampleRate = rate;
        SetupSampleRateConverter();
    }
    SetInputChannelCount(channels);
}

void KVTrack::SetInputSupplier(KVAudioSupplier* supplier, bool owned)
{
    KVAudioSupplier* dispose = nullptr;
    bool disposeOwned = false;
    {
        // The render calls the chain under the gate, so nothing is swapped or freed under its feet.
        AudioRenderGateLock lock(GetRenderGate());
        // A converter at the head stays where it is and only its inner supplier is exchanged.
        // Otherwise the supplier itself is the head. Either way the old one is remembered with its
        // own ownership flag, since the flag about to be stored belongs to the new one.
        if (auto* converter = dynamic_cast<KVRateConvertingSupplier*>(mInputSupplier)) {
            dispose = converter->GetChainedSupplier();
            disposeOwned = converter->OwnsChainedSupplier();
            converter->SetInputSupplier(supplier, owned);
        } else {
            dispose = mInputSupplier;
            disposeOwned = mSupplierOwned;
            mInputSupplier = supplier;
            mSupplierOwned = owned;
        }
        // Tests the head of the chain, not the argument: with a converter there the callback stays
        // connected even when the supplier is null.
        AURenderCallbackStruct callback { mInputSupplier ? RenderInputHelper : nullptr, this };
        if (OSStatus status = ::AudioUnitSetProperty(GetInputModule()->GetUnit(), kAudioUnitProperty_SetRenderCallback,
                kAudioUnitScope_Input, 0, &callback, sizeof(callback));
            status != noErr)
            throw KVError(status,
                "::AudioUnitSetProperty(GetInputModule()->GetUnit(), kAudioUnitProperty_SetRenderCallback, "
                "kAudioUnitScope_Input, 0, &callback, sizeof(callback))",
                kTrackSource, __LINE__);
        // Connecting the callback made the pass unit room of its own.
        LendRenderBuffers();
        // Installing the same supplier again, perhaps only to change its ownership, must not
        // delete it. The delete happens under the gate, when no render can still be inside the old
        // supplier.
        if (dispose && disposeOwned && dispose != supplier)
            delete dispose;
    }
}

// An uninitialised unit may have refused its block, so the loan is offered again once the graph is
// ready.
void KVTrack::GraphInitialized() { LendRenderBuffers(); }

void KVTrack::UsePrivateRenderBuffers(bool use)
{
    AudioRenderGateLock lock(GetRenderGate());
    if (use) {
        // Only the first user switches buffers and only the last switches back: for true, true,
        // false, false the loan is renewed on the first and fourth calls. A false without a
        // matching true is ignored, so the count cannot wrap below zero.
        if (mPrivateRenderBufferUsers++ != 0)
            return;
        if (!mPrivateRenderBuffers)
            mPrivateRenderBuffers = std::make_unique<KVSharedRenderBuffers>();
    } else if (mPrivateRenderBufferUsers == 0 || --mPrivateRenderBufferUsers != 0) {
        return;
    }
    LendRenderBuffers();
}

// Callers other than GraphInitialized hold the render gate here. Each unit is handled on its own,
// so one that cannot be queried or refuses its block does not keep the others from theirs.
void KVTrack::LendRenderBuffers() noexcept
{
    auto lend = [this](KVModule* module, AudioUnitScope scope, UInt32 slot) {
        if (!module || !module->GetUnit())
            return;
        CAStreamBasicDescription format;
        UInt32 size = sizeof(format);
        UInt32 frames = 0;
        UInt32 framesSize = sizeof(frames);
        if (::AudioUnitGetProperty(module->GetUnit(), kAudioUnitProperty_StreamFormat, scope, 0, &format, &size)
                != noErr
            || ::AudioUnitGetProperty(module->GetUnit(), kAudioUnitProperty_MaximumFramesPerSlice,
                   kAudioUnitScope_Global, 0, &frames, &framesSize)
                != noErr)
            return;
        // The room the element's own allocation has: a smaller block would be refused.
        const UInt64 bytes = UInt64(format.NumberChannelStreams()) * frames * format.mBytesPerFrame;
        // Two separate streams of 512 frames at 4 bytes each need 4096 bytes. The product is
        // formed in 64 bits so that one too large for the property's 32-bit size is caught here
        // instead of wrapping in the cast below.
        if (bytes == 0 || bytes > UINT32_MAX)
            return;
        // Never smaller than the shared block, which a unit may have been lent: a unit keeps a block it cannot
        // swap for a smaller one, and a track pulled on another thread must not keep writing into the shared one.
        KVSharedRenderBuffers& buffers = mPrivateRenderBufferUsers > 0 ? *mPrivateRenderBuffers : *mSharedRenderBuffers;
        AudioUnitExternalBuffer buffer
            = buffers.Get(slot, std::max(UInt32(bytes), mSharedRenderBuffers->SlotSize(slot)));
        // A refusal (an uninitialised unit, a bus without room) leaves the unit its own memory.
        ::AudioUnitSetProperty(
            module->GetUnit(), kAudioUnitProperty_SetExternalBuffer, scope, 0, &buffer, sizeof(buffer));
    };
    // Fetching a block can run out of memory, and an exception leaving a noexcept function would
    // end the process.
    try {
        // The panner's and the scoper's output share slot 1, while the input of the pass unit has
        // slot 0 to itself.
        lend(mPassModule.get(), kAudioUnitScope_Input, 0);
        lend(mPannerModule.get(), kAudioUnitScope_Output, 1);
        lend(mScoperModule.get(), kAudioUnitScope_Output, 1);
    } catch (const std::bad_alloc&) {
        // Each unit keeps the memory it has.
    }
}

KVTrack::KVAudioSupplier* KVTrack::GetInputSupplier() const
{
    // Walks past patching suppliers such as the rate converter to the one the client installed.
    // The cast of a null pointer gives null, so an empty chain ends the loop and answers null.
    KVAudioSupplier* supplier = mInputSupplier;
    while (auto* patching = dynamic_cast<KVPatchingSupplier*>(supplier))
        supplier = patching->GetChainedSupplier();
    return supplier;
}

void KVTrack::SetupSampleRateConverter()
{
    const Float64 mixRate = mMixer->GetMixFormat().mSampleRate;
    // Until both rates are known the chain stays as it is; a later format change calls this again.
    if (mInputSampleRate == 0.0 || mixRate == 0.0 || mInputChannelCount == 0)
        return;
    AudioRenderGateLock lock(GetRenderGate());
    if (auto* converter = dynamic_cast<KVRateConvertingSupplier*>(mInputSupplier)) {
        // A converter that already fits is kept instead of being rebuilt.
        if (converter->GetInputSampleRate() == mInputSampleRate && converter->GetOutputSampleRate() == mixRate
            && converter->GetChannelCount() == mInputChannelCount)
            return;
        // The inner supplier and its ownership move back to the track first. The converter's link
        // is then cleared, so that deleting the converter cannot take the supplier with it.
        mInputSupplier = converter->GetChainedSupplier();
        mSupplierOwned = converter->OwnsChainedSupplier();
        converter->SetInputSupplier(nullptr, false);
        delete converter;
    }
    if (mInputSampleRate == mixRate)
        return;
    auto converter = std::make_unique<KVRateConvertingSupplier>(mInputSampleRate, mixRate, mInputChannelCount);
    // The supplier's ownership flag moves into the converter, while the track always owns the
    // converter itself. The supplier may still be null: SetInputSupplier later places one inside
    // the waiting converter.
    converter->SetInputSupplier(mInputSupplier, mSupplierOwned);
    mInputSupplier = converter.release();
    mSupplierOwned = true;
}

void KVTrack::SetSampleRateConverter(KVMixerSRCQuality quality)
{
    KVConverterAlgorithmForQuality(quality);
    AudioRenderGateLock lock(GetRenderGate());
    // Visits the whole run of patching suppliers, so a converter is reached at any depth. Without
    // one the call changes nothing.
    for (KVAudioSupplier* supplier = mInputSupplier; auto* patching = dynamic_cast<KVPatchingSupplier*>(supplier);
         supplier = patching->GetChainedSupplier())
        if (auto* converter = dynamic_cast<KVRateConvertingSupplier*>(patching))
            converter->SetSampleRateConverter(quality);
}

OSStatus KVTrack::RenderInputHelper(void* context, AudioUnitRenderActionFlags* ioactionflags,
    const AudioTimeStamp* timestamp, UInt32, UInt32 frames, AudioBufferList* data)
{
    REALTIME;
    if (!context || !timestamp || !data || !ioactionflags)
        return paramErr;
    return static_cast<KVTrack*>(context)->RenderInput(ioactionflags, *timestamp, frames, *data);
}

OSStatus KVTrack::RenderInput(
    AudioUnitRenderActionFlags* ioactionflags, const AudioTimeStamp& timestamp, UInt32 frames, AudioBufferList& data)
{
    // A fixed array on the stack spares the render thread an allocation, so the channel count must
    // be checked against its size before it is filled.
    Float32* buffers[KVRateConvertingSupplier::kMaxChannels];
    const UInt32 channels = data.mNumberBuffers;
    if (channels > KVRateConvertingSupplier::kMaxChannels || !mInputSupplier)
        return failedErr;
    // Each buffer is taken as one channel of floats, so the data has to be non-interleaved.
    for (UInt32 c = 0; c < channels; ++c)
        buffers[c] = static_cast<Float32*>(data.mBuffers[c].mData);
    bool issilence = false;
    AURenderFootprint::Note({ mInputSupplier });
    if (!mInputSupplier->Supply(timestamp.mSampleTime, channels, frames, buffers, issilence))
        return failedErr;
    // The flag is cleared as well as set, since the caller's word may carry a silence mark that
    // does not hold for these samples.
    if (issilence)
        *ioactionflags |= kAudioUnitRenderAction_OutputIsSilence;
    else
        *ioactionflags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

void KVTrack::UpdateMixFormat()
{
    PropagateFormatChanges();
    for (KVModule* module : { mLevelModule.get(), mPannerModule.get(), mMuterModule.get() })
        if (module)
            KVRefreshParameterValues(module);
    // The refresh hands the panner its stored mute, which mute and solo never write: apply theirs again.
    UpdateMuteState();
    // The converter's output rate is the mix rate, which may just have changed.
    SetupSampleRateConverter();
}

void KVTrack::PropagateFormatChanges()
{
    KVGraphEditScope scope(this, true);
    const AudioStreamBasicDescription& mix = mMixer->GetMixFormat();

    AudioStreamBasicDescription input = mPassModule->GetInputFormat();
    // The pass unit already runs at the mix rate, because any conversion happens before it in the
    // supplier chain. Its channel count, however, is still the input's.
    input.mSampleRate = mix.mSampleRate;
    input.mChannelsPerFrame = mInputChannelCount;
    mPassModule->SetInputFormat(input);
    mPassModule->SetOutputFormat(input);
    KVModule* upstream = mPassModule.get();
    if (mPreFaderInserts)
        upstream = KVFollowUpstream(mPreFaderInserts.get(), upstream);
    if (mLevelModule)
        upstream = KVFollowUpstream(mLevelModule.get(), upstream);
    // The channel count changes here: the input side follows the stage above and the output takes
    // the mix's count. A mono track in a six-channel mix carries 1 channel down to the panner and
    // 6 below it.
    if (mPannerModule) {
        AudioStreamBasicDescription output = mPannerModule->GetOutputFormat();
        output.mSampleRate = mix.mSampleRate;
        output.mChannelsPerFrame = mix.mChannelsPerFrame;
        mPannerModule->ReconnectInputTo(upstream);
        mPannerModule->SetInputFormat(upstream->GetOutputFormat());
        mPannerModule->SetOutputFormat(output);
    }
    ReconnectBelowPanner(upstream);
}

void KVTrack::PropagatePanValenceChange(UInt32 channels)
{
    // With no panner nothing in the strip can change the channel count, so only the input's own
    // count is acceptable.
    if (!mPannerModule) {
        KVRequireText(channels == mInputChannelCount, paramErr, "numchannels == mInputChannelCount", kTrackSource);
        return;
    }
    AudioStreamBasicDescription output = mPannerModule->GetOutputFormat();
    if (output.mChannelsPerFrame == channels)
        return;
    KVGraphEditScope scope(this, true);
    output.mChannelsPerFrame = channels;
    // Set before reconnecting, because the stages below take their format from the panner's
    // output. Those above it are not affected.
    mPannerModule->SetOutputFormat(output);
    ReconnectBelowPanner(mPannerModule.get());
}

void KVTrack::ReconnectBelowPanner(KVModule* upstream)
{
    // The panner, when present, replaces whatever the caller passed, so both callers get the same
    // result.
    if (mPannerModule)
        upstream = mPannerModule.get();
    if (mPostFaderInserts)
        upstream = KVFollowUpstream(mPostFaderInserts.get(), upstream);
    if (mMuterModule)
        upstream = KVFollowUpstream(mMuterModule.get(), upstream);
    KVFollowUpstream(mScoperModule.get(), upstream);
}

// Solo wins over mute. With track A soloed and track B not, the count is 1 and B is silenced even
// when unmuted, while A stays audible even when its own mute is set.
bool KVTrack::ShouldBeMuted() const { return !mSoloed.load() && (mMuted.load() || mMixer->GetSoloTrackCount() > 0); }

OSStatus KVTrack::TryUpdateMuteState()
{
    // Without an installed panner there is nothing to write; the flags are still kept and take
    // effect through a later UpdateMuteState.
    if (!mPannerModule || !mPannerModule->IsInstalled())
        return noErr;
    // Mute and solo change on both sides of the render boundary: a change made meanwhile on the other
    // side may have been overwritten by this write, so write again while the state moved under it.
    bool muted = ShouldBeMuted();
    for (int pass = 0; pass < kMuteWritePasses; ++pass) {
        if (OSStatus status
            = mPannerModule->TrySetParameterValue(kPannerMute, kAudioUnitScope_Global, 0, muted ? 1.0f : 0.0f, 0);
            status != noErr)
            return status;
        // Say 1 was written and the track is unmuted meanwhile: the state now reads false, and the
        // next pass writes 0. A pass that finds the state unchanged ends the loop.
        if (const bool now = ShouldBeMuted(); now != muted)
            muted = now;
        else
            break;
    }
    return noErr;
}

void KVTrack::UpdateMuteState() { KVRequireNoErr(TryUpdateMuteState(), kTrackSource); }

OSStatus KVTrack::SetMuteFlag(bool muted)
{
    // Setting the value it already has writes nothing to the panner.
    if (mMuted.exchange(muted) == muted)
        return noErr;
    return TryUpdateMuteState();
}

OSStatus KVTrack::SetSoloFlag(bool soloed)
{
    // The exchange lets one of two racing setters count the change.
    if (mSoloed.exchange(soloed) == soloed)
        return noErr;
    // The mixer's count must change once for each real change of the flag, and before the mute
    // state is derived, since ShouldBeMuted reads that count.
    OSStatus status = soloed ? mMixer->TryRememberSoloTrack(this) : mMixer->TryForgetSoloTrack(this);
    if (status != noErr) {
        // Undone so that the flag agrees with the mixer, which did not take the change.
        mSoloed.store(!soloed);
        return status;
    }
    return TryUpdateMuteState();
}

KVParameter* KVTrack::GetDisabledParameter() const
{
    // Null while the scoper module is missing or has no such parameter. The destructor checks for
    // this; the enable methods dereference the result, so they need a scoper that has its
    // parameters.
    return mScoperModule && mScoperModule->CountParameters() > kScoperDisabled
        ? mScoperModule->GetIndexedParameter(kScoperDisabled)
        : nullptr;
}

void KVTrack::SetEnabledImmediate(bool enabled) { GetDisabledParameter()->SetCurrentValue(enabled ? 0.0f : 1.0f); }

// Asks the unit itself, not the value remembered by the parameter object.
bool KVTrack::IsEnabled() { return GetDisabledParameter()->GetCurrentValueFromAudioUnit() == 0.0f; }

void KVTrack::ScheduleDisabledValue(Float32 value, Float64 time)
{
    // Times are cut to whole samples before the test, so 0.7 becomes 0 and acts at once, while
    // 100.9 is queued for 100.
    time = std::floor(time);
    KVParameter* disabled = GetDisabledParameter();
    if (time == 0.0) {
        // Values still queued are dropped first, or an older one would later override this
        // immediate change.
        mMixer->FlushMixEventsForParameter(disabled);
        disabled->SetCurrentValue(value);
    } else {
        mMixer->PostMixParameterValueAtTime(disabled, value, time);
    }
}

void KVTrack::ScheduleEnable(Float64 time) { ScheduleDisabledValue(0.0f, time); }

void KVTrack::ScheduleDisable(Float64 time) { ScheduleDisabledValue(1.0f, time); }

void KVTrack::ScheduleFadeIn(Float64 time, UInt32 length, KVFadeCurve curve)
{
    // Rounded down as enable times are, so a fade and an enable given the same time start on the
    // same sample.
    mFadeList.AddFadeIn(std::floor(time), length, curve);
}

void KVTrack::ScheduleFadeOut(Float64 time, UInt32 length, KVFadeCurve curve)
{
    mFadeList.AddFadeOut(std::floor(time), length, curve);
}

void KVTrack::PutInputUserData(const foundation::PropertyList* data)
{
    // Keeps a copy, so the caller's list may change or go away afterwards; null clears the stored
    // data.
    mInputUserData = data ? std::make_unique<foundation::PropertyList>(*data) : nullptr;
}

std::unique_ptr<foundation::PropertyList> KVTrack::CopyInputUserData() const
{
    // The caller gets a copy of its own, or null when nothing is stored.
    return mInputUserData ? std::make_unique<foundation::PropertyList>(*mInputUserData) : nullptr;
}

Float64 KVTrack::CalculateTimeBasedProperty(AudioUnitPropertyID property)
{
    // Only the insert chains contribute, and they run in series, so their times add up: 0.010
    // before the fader and 0.005 after it give 0.015 seconds. With neither chain the answer is 0.
    Float64 seconds = 0.0;
    if (mPreFaderInserts)
        seconds += mPreFaderInserts->CalculateTimeBasedProperty(property);
    if (mPostFaderInserts)
        seconds += mPostFaderInserts->CalculateTimeBasedProperty(property);
    return seconds;
}

Float64 KVTrack::CalculateTimeBasedPropertyFrames(AudioUnitPropertyID property)
{
    // The mixer gives the answer in frames; the sum in seconds above is a separate query.
    return mMixer->CalculateTimeBasedPropertyForTrackFrames(property, this);
}

Float64 KVTrack::CalculateLatency() { return CalculateTimeBasedPropertyFrames(kAudioUnitProperty_Latency); }

Float64 KVTrack::CalculateTailTime() { return CalculateTimeBasedPropertyFrames(kAudioUnitProperty_TailTime); }
