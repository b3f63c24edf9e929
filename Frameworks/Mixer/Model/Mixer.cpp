/*
 * Builds one signal path (unity mixer, pre-level inserts, level module, post-level inserts,
 * sequence time module, output module) and feeds it from tracks. A track sits on the main list or
 * on an output bus; the busses meet in a joiner that takes the unity mixer input after the last
 * main track. Lists and connections change under the render gate, while graph scopes gather
 * commits and format changes. The output module is installed only by Initialize or
 * SetOutputDevice, so other methods test for it. Offline processing pulls from the post-level tail
 * instead, and a mixer can also feed a track of another mixer.
 */
#include "Mixer/Model/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Audio/AudioConverter.h"
#include "Audio/AudioHardware.h"
#include "Audio/AudioOutputUnit.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/Components.h"
#include "Audio/StreamFormats.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/ConverterQuality.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/GraphEditScope.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/OutputBus.h"
#include "Mixer/Model/ProcessingFormatter.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/SlavedMixerAudioSupplier.h"
#include "Mixer/Model/SlavedMixerPuller.h"
#include "Mixer/Model/StageFormats.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

const char* const kMixerSource = "Model/Mixer";

ComponentDescription BuiltIn(OSType type, OSType subtype) { return { type, subtype, kBuiltInUnitManufacturer, 0, 0 }; }

// Connects output 0 of source to the given input of destination. A null source clears the input,
// which is how tracks, busses and the joiner are disconnected. The text is the expression the
// raised error will carry.
void MakeConnection(AudioUnit destination, UInt32 input, AudioUnit source, const char* text)
{
    AudioUnitConnection connection { source, 0, input };
    if (OSStatus status = ::AudioUnitSetProperty(destination, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input,
            input, &connection, sizeof(connection));
        status != noErr)
        throw KVError(status, text, kMixerSource, __LINE__);
}

} // namespace

const AudioStreamBasicDescription& KVMixer::DefaultFormat() { return kDefaultStreamFormat; }

// ---- track lists

KVMixer::TrackList::~TrackList()
{
    if (!mTracks.empty())
        std::fprintf(
            stderr, "KVMixer: a track list was destroyed with %zu tracks (CountTracks() == 0)\n", mTracks.size());
}

UInt32 KVMixer::TrackList::AddTrack(KVTrack* track)
{
    // Finds the lowest free mixer input. The list stays sorted by input without duplicates, so the
    // first entry whose input differs from its index marks a gap: with inputs 0, 1 and 3, the new
    // track goes in at index 2 with input 2. ConnectOutputBusJoiner relies on this order.
    UInt32 i = 0;
    while (i < mTracks.size() && mTracks[i].mMixerInput == i)
        ++i;
    AudioRenderGateLock lock(mMixer->GetRenderGate());
    mTracks.insert(mTracks.begin() + i, { track, i });
    {
        // A track that could not be connected does not stay in the list.
        foundation::ScopeFailure dropTrack([&] { mTracks.erase(mTracks.begin() + i); });
        SetMixerConnection(i);
    }
    return i;
}

void KVMixer::TrackList::RemoveIndexedTrack(UInt32 index)
{
    KVRequireText(index < CountTracks(), paramErr, "index < CountTracks()", kMixerSource);
    AudioRenderGateLock lock(mMixer->GetRenderGate());
    // Read before the erase, which removes the entry. The remaining tracks keep their inputs:
    // dropping the middle one of 0, 1 and 2 leaves 0 and 2, and the next AddTrack fills input 1.
    const UInt32 input = mTracks[index].mMixerInput;
    mTracks.erase(mTracks.begin() + index);
    SetMixerConnection(input, nullptr);
    SetMixerConnections();
}

void KVMixer::TrackList::SetMixerConnection(UInt32 mixerinput, KVTrack* track)
{
    // AddTrack and RemoveIndexedTrack arrive here with the gate already held, so this relies on a
    // thread being able to lock it again.
    AudioRenderGateLock lock(mMixer->GetRenderGate());
    MakeConnection(mUnityMixer->GetUnit(), mixerinput, track ? track->GetScoperModule()->GetUnit() : nullptr,
        "::AudioUnitSetProperty(mUnityMixer->GetUnit(), kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, "
        "mixerinput, &connection, sizeof(connection))");
}

void KVMixer::TrackList::SetMixerConnection(UInt32 index)
{
    KVRequireText(index < CountTracks(), paramErr, "index < CountTracks()", kMixerSource);
    SetMixerConnection(mTracks[index].mMixerInput, mTracks[index].mTrack);
}

void KVMixer::TrackList::SetMixerConnections()
{
    for (UInt32 i = 0; i < CountTracks(); ++i)
        SetMixerConnection(i);
}

bool KVMixer::TrackList::FindTrack(KVTrack* track, UInt32& index) const
{
    for (UInt32 i = 0; i < CountTracks(); ++i)
        if (mTracks[i].mTrack == track) {
            index = i;
            return true;
        }
    return false;
}

const KVMixer::TrackList::TrackInfo& KVMixer::TrackList::GetIndexedTrackInfo(UInt32 index) const
{
    KVRequireText(index < CountTracks(), paramErr, "index < CountTracks()", kMixerSource);
    return mTracks[index];
}

UInt32 KVMixer::MixerTrackList::AddTrack(KVTrack* track)
{
    // The joiner sits on the input just past the last track, which is the one a new track may
    // need. With tracks on 0 and 1 the joiner is on 2; the new track takes 2 and the joiner comes
    // back on 3. The reconnection also happens when adding the track throws, so the busses are not
    // left silent.
    mMixer->DisconnectOutputBusJoiner();
    foundation::ScopeExit reconnect([this] { mMixer->ConnectOutputBusJoiner(); });
    return TrackList::AddTrack(track);
}

// ---- construction

KVMixer::KVMixer()
    : mTrackList(this)
    , mMixFormat(DefaultFormat())
{
    // The destructor does not run if a later step throws, so the tracker has to be detached from
    // the graph here.
    foundation::ScopeFailure detachHooks([&] { mRenderHookTracker.Detach(); });
    mRenderHookTracker.AttachToGraph(GetGraph());
    mCallbackEventQueue = std::make_unique<KVMixerCallbackQueue>();

    mUnityMixer = std::make_unique<KVModule>();
    mUnityMixer->Initialize(BuiltIn(kAudioUnitType_Mixer, kUnityMixerSubtype));
    // The second argument of Install is the module that feeds the new one, and null means there is
    // none yet. The modules are therefore built in signal order, since each needs its predecessor
    // to exist.
    mUnityMixer->Install(this, nullptr);

    mPreLevelInserts = std::make_unique<KVModuleChain>();
    mPreLevelInserts->Install(this, mUnityMixer.get());

    mOverallLevelModule = std::make_unique<KVModule>();
    mOverallLevelModule->Initialize(BuiltIn(kAudioUnitType_Effect, kMeterSubtype));
    mOverallLevelModule->Install(this, mPreLevelInserts->GetTail());

    mPostLevelInserts = std::make_unique<KVModuleChain>();
    mPostLevelInserts->Install(this, mOverallLevelModule.get());

    mSequenceTimeModule = std::make_unique<KVModule>();
    mSequenceTimeModule->Initialize(BuiltIn(kAudioUnitType_Mixer, kSequenceTimeSubtype));
    mSequenceTimeModule->Install(this, mPostLevelInserts->GetTail());

    // Created empty and not installed, so that the pointer can be used with IsInstalled before an
    // output unit has been chosen.
    mOutputModule = std::make_unique<KVModule>();

    // The transport needs the sequence time module, and its time mapper and output time collector
    // can be hooked in only once it exists. The destructor takes the time mapper out again before
    // the transport goes.
    mTransport = std::make_unique<KVTransport>(this, mSequenceTimeModule.get());
    mOverallLevelModule->GetRenderHookTracker().AddHook(&mTransport->GetTimeMapper());
    mRenderHookTracker.AddHook(&mTransport->GetOutputTimeCollector());

    mPostLevelInserts->GetTail()->GetRenderHookTracker().AddHook(mCallbackEventQueue.get());
    AttachParameterEventQueue(mPostLevelInserts->GetTail());

    mTrackList.Initialize(mUnityMixer.get());
}

KVMixer::~KVMixer()
{
    // Output stops first, so the graph is no longer being driven by its output unit while the
    // hooks and modules below are taken apart.
    Boolean running = false;
    if (::AUGraphIsRunning(GetGraph(), &running) == noErr && running)
        ::AUGraphStop(GetGraph());
    // The puller was given the sequence time module's unit and the formatter the post-level tail's
    // unit, so both go before those modules do.
    mSlavedMixerPuller.reset();
    mProcessingFormatter.reset();
    try {
        RemoveOutputStoppedListener();
        mRenderHookTracker.Detach();
        if (mPostLevelInserts) {
            mPostLevelInserts->GetTail()->GetRenderHookTracker().RemoveHook(mCallbackEventQueue.get());
            DetachParameterEventQueue(mPostLevelInserts->GetTail());
        }
        if (mOverallLevelModule && mTransport)
            mOverallLevelModule->GetRenderHookTracker().RemoveHook(&mTransport->GetTimeMapper());
        // Destroying a bus also destroys its tracks, so the loop after this one meets only tracks
        // of the main list. Both loops need the unity mixer and the joiner, which are released
        // further down.
        while (!mOutputBusses.empty())
            DestroyOutputBusAt(0);
        while (CountTracks() > 0)
            DestroyTrack(GetIndexedTrack(0));
    } catch (const KVError& error) {
        std::fprintf(stderr, "KVMixer: tearing down failed: %s (%d)\n", error.Expression(), int(error.Status()));
    }
    // The modules go from the output back towards the source, while the graph they were installed
    // in still exists. The base class disposes of the graph after this destructor has finished.
    mCallbackEventQueue.reset();
    mOutputModule.reset();
    mSequenceTimeModule.reset();
    mPostLevelInserts.reset();
    mMasterMuterModule.reset();
    mOverallLevelModule.reset();
    mPreLevelInserts.reset();
    mUnityMixer.reset();
    mOutputBusJoiner.reset();
    mTransport.reset();
}

void KVMixer::Initialize()
{
    // The output unit has to be installed before its converter quality can be set, and
    // ChangeMixFormat connects it only when it is installed.
    mOutputModule->Initialize(
        { kAudioUnitType_Output, kAudioUnitSubType_DefaultOutput, kAudioUnitManufacturer_Platform, 0, 0 });
    mOutputModule->Install(this, mSequenceTimeModule.get());
    UpdateOutputUnitSRCQuality();
    // ChangeMixFormat is used instead of SetMixFormat so that the level module's parameter values
    // are refreshed once, after the graph has been initialised again, and not before it as well.
    ChangeMixFormat(mMixFormat);
    KVGraphOwner::Initialize();
    KVRefreshParameterValues(mOverallLevelModule.get());
}

void KVMixer::Reset()
{
    // One lock covers the whole reset, so no render runs between modules that have been reset and
    // modules that still hold old state. The inner Reset of the base class locks the same gate
    // again.
    AudioRenderGateLock lock(GetRenderGate());
    if (mSlavedMixerPuller)
        mSlavedMixerPuller->Reset();
    mUnityMixer->Reset();
    mPreLevelInserts->Reset();
    mOverallLevelModule->Reset();
    if (mMasterMuterModule)
        mMasterMuterModule->Reset();
    mPostLevelInserts->Reset();
    mSequenceTimeModule->Reset();
    if (mOutputModule->IsInstalled())
        mOutputModule->Reset();
    KVGraphOwner::Reset();
    mCallbackEventQueue->Flush();
    for (UInt32 i = 0; i < CountTracks(); ++i) {
        KVTrack* track = GetIndexedTrack(i);
        track->Reset();
        // A mixer feeding one of the tracks is reset too, and so are the mixers feeding it in
        // turn. The recursion ends because AttachOutputToTrack refuses loops.
        if (KVMixer* slave = GetSlaveMixerOfTrack(track))
            slave->Reset();
    }
}

// ---- tracks

KVTrack* KVMixer::CreateTrack(UInt32 features)
{
    // Holds back the graph commit until the track is complete and connected. The track is declared
    // after the scope, so if a step throws it is destroyed before the scope closes and commits.
    KVGraphEditScope scope(this, false);
    auto track = std::make_unique<KVTrack>(this);
    track->Initialize(features);
    track->UpdateMixFormat();
    track->SetSampleRateConverter(mSRCQuality);
    mTrackList.AddTrack(track.get());
    // Ownership passes to the mixer only after AddTrack has succeeded. From then on the track is
    // deleted by DestroyTrack, directly or when its bus or the mixer goes.
    return track.release();
}

// Takes a track made elsewhere. Once listed it belongs to the mixer like one from CreateTrack:
// DestroyTrack or the mixer's destructor will delete it, so the caller must not.
void KVMixer::AddTrack(KVTrack* track)
{
    track->UpdateMixFormat();
    track->SetSampleRateConverter(mSRCQuality);
    mTrackList.AddTrack(track);
}

// Returns false and deletes nothing when the track is on none of this mixer's lists. Otherwise the
// track is disconnected under the gate and deleted only after the gate is released, when the mixer
// no longer renders from it.
bool KVMixer::DestroyTrack(KVTrack* track)
{
    UInt32 index = 0;
    TrackList* list = FindTrack(track, index);
    if (!list)
        return false;
    {
        AudioRenderGateLock lock(GetRenderGate());
        if (track->IsSoloed()) {
            track->SetSoloFlag(false);
        }
        list->RemoveIndexedTrack(index);
    }
    delete track;
    return true;
}

// The index returned is the position within the list returned. It equals the mixer-wide index of
// GetIndexedTrack only for tracks on the main list, and it is left unset when the result is null.
KVMixer::TrackList* KVMixer::FindTrack(KVTrack* track, UInt32& index)
{
    if (mTrackList.FindTrack(track, index))
        return &mTrackList;
    for (auto& bus : mOutputBusses)
        if (bus->FindTrack(track, index))
            return bus.get();
    return nullptr;
}

void KVMixer::RefreshTrackConnection(KVTrack* track)
{
    UInt32 index = 0;
    if (TrackList* list = FindTrack(track, index))
        list->SetMixerConnection(index);
}

UInt32 KVMixer::CountTracks() const
{
    UInt32 count = mTrackList.CountTracks();
    for (auto& bus : mOutputBusses)
        count += bus->CountTracks();
    return count;
}

KVTrack* KVMixer::GetIndexedTrack(UInt32 index) const
{
    KVTrack* track = nullptr;
    if (index < mTrackList.CountTracks()) {
        track = mTrackList.GetIndexedTrackInfo(index).mTrack;
    } else {
        // The mixer-wide index counts the main list first, then each bus in list order. With 3
        // main tracks and busses of 2 and 4 tracks, index 6 becomes 3, passes the first bus as 1,
        // and picks the second track of the second bus. An index past the end leaves track null
        // and raises paramErr.
        index -= mTrackList.CountTracks();
        for (auto& bus : mOutputBusses) {
            if (index < bus->CountTracks()) {
                track = bus->GetIndexedTrackInfo(index).mTrack;
                break;
            }
            index -= bus->CountTracks();
        }
    }
    KVRequireText(track != NULL, paramErr, "track != NULL", kMixerSource);
    return track;
}

// Raises or lowers the solo count within 0 and the number of tracks, and reports trouble as a
// status instead of throwing. A failed exchange reloads count, so the limits are tested again on
// the value that will actually be replaced.
OSStatus KVMixer::TryChangeSoloTrackCount(bool remember)
{
    // Counted from the control side and by timed solo values on the render thread at once.
    UInt32 count = mSoloTrackCount.load();
    do {
        if (remember ? count >= CountTracks() : count == 0)
            return paramErr;
    } while (!mSoloTrackCount.compare_exchange_weak(count, remember ? count + 1 : count - 1));
    // Only the first solo and the last one gone change what the other tracks play.
    if (count != (remember ? 0u : 1u))
        return noErr;
    // count is the value from before the change, so this point is reached only on 0 to 1 or 1 to
    // 0. Going from 1 to 2 solos has already returned. The first track that fails ends the walk
    // with its status.
    for (UInt32 i = 0; i < CountTracks(); ++i)
        if (OSStatus status = GetIndexedTrack(i)->TryUpdateMuteState(); status != noErr)
            return status;
    return noErr;
}

OSStatus KVMixer::TryRememberSoloTrack(KVTrack*) { return TryChangeSoloTrackCount(true); }

OSStatus KVMixer::TryForgetSoloTrack(KVTrack*) { return TryChangeSoloTrackCount(false); }

void KVMixer::RememberSoloTrack(KVTrack* track)
{
    // This check names the broken condition in the error. The count may still change on the render
    // thread before the next line, so the exchange inside TryRememberSoloTrack has the final say.
    KVRequireText(mSoloTrackCount < CountTracks(), paramErr, "mSoloTrackCount < CountTracks()", kMixerSource);
    KVRequireNoErr(TryRememberSoloTrack(track), kMixerSource);
}

void KVMixer::ForgetSoloTrack(KVTrack* track)
{
    KVRequireText(mSoloTrackCount > 0, paramErr, "mSoloTrackCount > 0", kMixerSource);
    KVRequireNoErr(TryForgetSoloTrack(track), kMixerSource);
}

void KVMixer::UpdateMuteStates()
{
    for (UInt32 i = 0; i < CountTracks(); ++i)
        GetIndexedTrack(i)->UpdateMuteState();
}

void KVMixer::ScheduleCallback(KVScheduledCallbackUPP callback, void* context, Float64 time, bool callbeforerender)
{
    // Cut down to a whole frame like the timed parameter values, so callbacks and parameter
    // changes given the same fractional time are queued for the same frame.
    mCallbackEventQueue->ScheduleCallback(callback, context, std::floor(time), callbeforerender);
}

void KVMixer::CancelCallbacks(KVScheduledCallbackUPP callback, void* context)
{
    mCallbackEventQueue->CancelCallbacks(callback, context);
}

// ---- formats, speed and device

void KVMixer::SetMixFormat(const AudioStreamBasicDescription& format)
{
    ChangeMixFormat(format);
    KVRefreshParameterValues(mOverallLevelModule.get());
}

void KVMixer::ChangeMixFormat(const AudioStreamBasicDescription& format)
{
    // Rates and channel counts the units could not work with are refused before anything changes.
    KVRequireText(format.mSampleRate >= kMinMixSampleRate && format.mSampleRate <= kMaxMixSampleRate
            && format.mChannelsPerFrame > 0 && format.mChannelsPerFrame <= 64,
        paramErr, "format is a valid mix format", kMixerSource);
    // Keeps the graph uninitialised and the gate held over everything below. The scope that
    // ResyncSpeedAdjustment opens nests inside it, so the graph is initialised again only once,
    // when this one closes.
    KVGraphEditScope scope(this, true);
    if (!mOutputBusses.empty()) {
        for (auto& bus : mOutputBusses) {
            // First channel past the bus: a bus starting at channel 2 with 2 channels gives 4, so
            // a stereo mix is refused while that bus exists. The throw comes before mMixFormat is
            // replaced.
            const UInt32 lastbuschannel = bus->GetStartChannel() + bus->GetChannelCount();
            KVRequireText(format.mChannelsPerFrame >= lastbuschannel, paramErr,
                "format.mChannelsPerFrame >= lastbuschannel", kMixerSource);
        }
        mOutputBusJoiner->SetOutputFormat(format);
        // The joiner is taken off and put back so that the unity mixer input is connected anew
        // with the joiner's new output format.
        DisconnectOutputBusJoiner();
        ConnectOutputBusJoiner();
    }
    // Stored before the tracks are updated, because UpdateMixFormat is not passed the format.
    mMixFormat = format;
    for (UInt32 i = 0; i < mTrackList.CountTracks(); ++i) {
        mTrackList.GetIndexedTrackInfo(i).mTrack->UpdateMixFormat();
        mTrackList.SetMixerConnection(i);
    }
    mUnityMixer->SetOutputFormat(format);
    // Each call returns the module that feeds the next stage, so these must run in signal order.
    // The last result is what the sequence time module is reconnected to.
    KVModule* upstream = KVFollowUpstream(mPreLevelInserts.get(), mUnityMixer.get());
    upstream = KVFollowUpstream(mOverallLevelModule.get(), upstream);
    upstream = KVFollowUpstream(mPostLevelInserts.get(), upstream);
    mSequenceTimeModule->ReconnectInputTo(upstream);
    mSequenceTimeModule->SetInputFormat(format);
    ResyncSpeedAdjustment();
}

void KVMixer::SetMixFormat(UInt32 channels, Float64 samplerate, bool force)
{
    // A zero rate or channel count keeps the current value. On a stereo mix at 44100 Hz, the
    // arguments 0 and 48000 change only the rate. With nothing changed the format is applied again
    // only when force is set.
    AudioStreamBasicDescription format = mMixFormat;
    bool changed = false;
    if (samplerate != format.mSampleRate && samplerate != 0.0) {
        format.mSampleRate = samplerate;
        changed = true;
    }
    if (channels != format.mChannelsPerFrame && channels != 0) {
        format.mChannelsPerFrame = channels;
        changed = true;
    }
    if (changed || force)
        SetMixFormat(format);
}

void KVMixer::SetSpeedAdjustment(Float32 speed)
{
    // A speed the sample rate cannot be multiplied by is refused.
    KVRequireText(std::isfinite(speed) && speed >= 0.0f, paramErr, "speed >= 0.0", kMixerSource);
    // The comparison also spares a graph rebuild when the speed is set to its present value. Zero
    // is accepted, but ResyncSpeedAdjustment treats it like 1, as no adjustment.
    if (speed == mSpeedAdjustment)
        return;
    mSpeedAdjustment = speed;
    ResyncSpeedAdjustment();
}

void KVMixer::ResyncSpeedAdjustment()
{
    {
        KVGraphEditScope scope(this, true);
        // The output format is first taken afresh from the input, so the speed multiplies the mix
        // rate and not a rate already adjusted. After 1.5, a speed of 2 on a 44100 Hz mix gives
        // 88200 and not 132300.
        mSequenceTimeModule->ResyncFormatFromInput();
        if (mSpeedAdjustment != 0.0f && mSpeedAdjustment != 1.0f) {
            AudioStreamBasicDescription format = mSequenceTimeModule->GetOutputFormat();
            // Declaring a higher rate for the same samples makes the output unit use them up
            // faster: at speed 1.5 a 44100 Hz mix is presented as 66150 Hz, and one second of
            // output consumes one and a half seconds of mix.
            format.mSampleRate *= mSpeedAdjustment;
            mSequenceTimeModule->SetOutputFormat(format);
        }
        if (mOutputModule->IsInstalled()) {
            // The output side of an output unit is its device's: only its input follows the mix.
            mOutputModule->ReconnectInputTo(mSequenceTimeModule.get());
            mOutputModule->SetInputFormat(mSequenceTimeModule->GetOutputFormat());
        }
    }
    if (!mOutputModule->IsInstalled())
        return;
    // The device is dealt with after the scope above has closed, and only when there is an output
    // unit. It is asked for the plain mix rate, without the speed. A device that refuses keeps its
    // own rate, and no error is raised.
    AudioDeviceID device = kAudioDeviceUnknown;
    GetOutputDevice(&device);
    Boolean updated = false;
    KVRequireNoErr(::AUGraphUpdate(GetGraph(), &updated), kMixerSource);
    const Float64 rate = mMixFormat.mSampleRate;
    if (::AudioDeviceSetProperty(device, nullptr, 0, false, kAudioDevicePropertyNominalSampleRate, sizeof(rate), &rate)
        != noErr)
        return;
    KVRequireNoErr(::AUGraphUpdate(GetGraph(), &updated), kMixerSource);
}

void KVMixer::SetOutputDevice(OSType devicesubtype, AudioDeviceID deviceid)
{
    // A HAL output unit has to be told its device, so an unknown one is refused. For other
    // subtypes the device id is ignored.
    KVRequireText((devicesubtype != kAudioUnitSubType_HALOutput) || (deviceid != kAudioDeviceUnknown), paramErr,
        "(devicesubtype != kAudioUnitSubType_HALOutput) || (deviceid != kAudioDeviceUnknown)", kMixerSource);
    // The zero manufacturer matches any component of this subtype. GetComponentInfo then fills in
    // the description of the one found, which is what the module is initialised with.
    ComponentDescription description { kAudioUnitType_Output, devicesubtype, 0, 0, 0 };
    Component outcomp = FindNextComponent(nullptr, &description);
    KVRequireText(outcomp != 0, cantFindHandler, "outcomp != 0", kMixerSource);
    GetComponentInfo(outcomp, &description, nullptr, nullptr);

    // The new module is initialised while the old one is still in place, so a unit that cannot be
    // opened raises its error before playback or the listener has been touched.
    auto module = std::make_unique<KVModule>();
    module->Initialize(description);
    // Saved now because RemoveOutputStoppedListener clears the flag. The listener is registered on
    // a unit, so it has to leave the old one and be installed again on the new one.
    const bool listening = mStoppedListenerInstalled;
    Boolean running = false;
    ::AUGraphIsRunning(GetGraph(), &running);
    // The old unit stops before it goes, and the new one takes over its running state.
    if (running)
        Stop();
    RemoveOutputStoppedListener();
    {
        KVGraphEditScope scope(this, false);
        // The assignment destroys the old output module. Its replacement is then connected to the
        // sequence time module and takes that module's format, which already includes the speed
        // adjustment.
        mOutputModule = std::move(module);
        mOutputModule->Install(this, mSequenceTimeModule.get());
        mOutputModule->SetInputFormat(mSequenceTimeModule->GetOutputFormat());
        if (devicesubtype == kAudioUnitSubType_HALOutput) {
            if (OSStatus status = ::AudioUnitSetProperty(mOutputModule->GetUnit(),
                    kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &deviceid, sizeof(deviceid));
                status != noErr)
                throw KVError(status,
                    "::AudioUnitSetProperty(mOutputModule->GetUnit(), kAudioOutputUnitProperty_CurrentDevice, "
                    "kAudioUnitScope_Output, 0, &deviceid, sizeof(deviceid))",
                    kMixerSource, __LINE__);
        }
        UpdateOutputUnitSRCQuality();
        if (listening)
            InstallOutputStoppedListener();
    }
    // Started after the scope has closed, so the graph has already committed the new output unit.
    if (running)
        Start();
}

void KVMixer::GetOutputDevice(AudioDeviceID* deviceid)
{
    KVRequireText(deviceid != NULL, paramErr, "(deviceid != NULL)", kMixerSource);
    UInt32 size = sizeof(*deviceid);
    // The installed output unit is asked first. Without one, or when the unit cannot answer, the
    // system's default output device is reported instead.
    if (mOutputModule->IsInstalled()
        && ::AudioUnitGetProperty(mOutputModule->GetUnit(), kAudioOutputUnitProperty_CurrentDevice,
               kAudioUnitScope_Output, 0, deviceid, &size)
            == noErr)
        return;
    UInt32 aSize = 0;
    Boolean aWriteable = false;
    if (OSStatus status
        = ::AudioHardwareGetPropertyInfo(kAudioHardwarePropertyDefaultOutputDevice, &aSize, &aWriteable);
        status != noErr)
        throw KVError(status,
            "::AudioHardwareGetPropertyInfo (kAudioHardwarePropertyDefaultOutputDevice, &aSize, &aWriteable)",
            kMixerSource, __LINE__);
    AudioDeviceID aCurrentOutputDeviceID = kAudioDeviceUnknown;
    aSize = sizeof(aCurrentOutputDeviceID);
    if (OSStatus status
        = ::AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &aSize, &aCurrentOutputDeviceID);
        status != noErr)
        throw KVError(status,
            "::AudioHardwareGetProperty (kAudioHardwarePropertyDefaultOutputDevice, &aSize, &aCurrentOutputDeviceID)",
            kMixerSource, __LINE__);
    *deviceid = aCurrentOutputDeviceID;
}

void KVMixer::Start() { KVRequireNoErr(::AUGraphStart(GetGraph()), kMixerSource); }

void KVMixer::Stop() { KVRequireNoErr(::AUGraphStop(GetGraph()), kMixerSource); }

void KVMixer::InstallOutputStoppedListener()
{
    // Calling this twice registers the listener once. Without an installed output unit nothing
    // happens and the flag stays false, so it has to be called again after one is installed.
    if (mStoppedListenerInstalled || !mOutputModule->IsInstalled())
        return;
    KVRequireNoErr(::AudioUnitAddPropertyListener(
                       mOutputModule->GetUnit(), kAudioOutputUnitProperty_IsRunning, StoppedListenerHelper, this),
        kMixerSource);
    mStoppedListenerInstalled = true;
}

void KVMixer::RemoveOutputStoppedListener()
{
    if (!mStoppedListenerInstalled)
        return;
    if (mOutputModule && mOutputModule->IsInstalled())
        ::AudioUnitRemovePropertyListener(
            mOutputModule->GetUnit(), kAudioOutputUnitProperty_IsRunning, StoppedListenerHelper);
    mStoppedListenerInstalled = false;
}

void KVMixer::StoppedListenerHelper(
    void* refcon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    try {
        UInt32 running = 0;
        UInt32 size = sizeof(running);
        // The property changes on starting as well as on stopping; only a value read back as 0
        // fires the stopped notifiers.
        if (::AudioUnitGetProperty(unit, id, scope, element, &running, &size) == noErr && running == 0)
            KVTransport::FireStoppedNotifiers(static_cast<KVMixer*>(refcon)->GetTransport());
    } catch (...) {
        // A listener has no one to report to.
    }
}

// ---- output busses

void KVMixer::ConnectOutputBusJoiner()
{
    if (!mOutputBusJoiner)
        return;
    // One past the input of the last track, which is the highest because the list is sorted by
    // input. Tracks on 0, 1 and 4 give 5, and an empty list gives 0.
    const UInt32 bustoinput
        = mTrackList.CountTracks() ? mTrackList.GetIndexedTrackInfo(mTrackList.CountTracks() - 1).mMixerInput + 1 : 0;
    // Remembered because the track list may change before the joiner is disconnected. Working the
    // input out again from a shorter list could clear a different input and leave the joiner
    // connected.
    mOutputBusJoinerMixInput = bustoinput;
    MakeConnection(mUnityMixer->GetUnit(), bustoinput, mOutputBusJoiner->GetUnit(),
        "::AudioUnitSetProperty(mUnityMixer->GetUnit(), kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, "
        "bustoinput, &connection, sizeof(connection))");
}

void KVMixer::DisconnectOutputBusJoiner()
{
    if (!mOutputBusJoiner)
        return;
    MakeConnection(mUnityMixer->GetUnit(), mOutputBusJoinerMixInput, nullptr,
        "::AudioUnitSetProperty(mUnityMixer->GetUnit(), kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, "
        "mOutputBusJoinerMixInput, &connection, sizeof(connection))");
}

KVOutputBus* KVMixer::CreateOutputBus(UInt32 startchannel, UInt32 numchannels)
{
    KVRequireText(numchannels > 0, paramErr, "numchannels > 0", kMixerSource);
    // The sum is formed in 64 bits: in 32 bits a start channel near the maximum would wrap to a
    // small number and pass the test.
    KVRequireText((UInt64(startchannel) + numchannels) <= GetMixChannelCount(), paramErr,
        "(startchannel + numchannels) <= GetMixChannelCount()", kMixerSource);
    // The joiner and the bus mixer are new nodes: the graph takes them in when the scope commits.
    KVGraphEditScope scope(this, false);
    AudioRenderGateLock lock(GetRenderGate());
    // The joiner is made with the first bus and removed with the last. For later busses it already
    // exists and is connected, so only the channel ranges need checking.
    if (mOutputBusses.empty()) {
        if (!mOutputBusJoiner) {
            mOutputBusJoiner = std::make_unique<KVModule>();
            mOutputBusJoiner->Initialize(BuiltIn(kAudioUnitType_Mixer, kOutputBusJoinerSubtype));
            mOutputBusJoiner->Install(this, nullptr);
        }
        mOutputBusJoiner->SetOutputFormat(mMixFormat);
        ConnectOutputBusJoiner();
    } else {
        // Busses may touch but not overlap. Beside a bus on channels 2 and 3, a new one at 0 with
        // 2 channels passes because 2 >= 2; with 3 channels it is refused, and so is a start at 3,
        // because 2 + 2 > 3.
        for (auto& bus : mOutputBusses) {
            KVRequireText(bus->GetStartChannel() != startchannel, paramErr, "bus->GetStartChannel() != startchannel",
                kMixerSource);
            if (bus->GetStartChannel() < startchannel)
                KVRequireText((bus->GetStartChannel() + bus->GetChannelCount()) <= startchannel, paramErr,
                    "(bus->GetStartChannel() + bus->GetChannelCount()) <= startchannel", kMixerSource);
            else
                KVRequireText(bus->GetStartChannel() >= (startchannel + numchannels), paramErr,
                    "bus->GetStartChannel() >= (startchannel + numchannels)", kMixerSource);
        }
    }
    auto bus = std::make_unique<KVOutputBus>(this, startchannel, numchannels);
    // The bus's start channel doubles as its input number on the joiner. It is unique because
    // overlapping ranges were refused above, and DestroyOutputBusAt clears the same input.
    MakeConnection(mOutputBusJoiner->GetUnit(), bus->GetStartChannel(), bus->GetUnityMixer()->GetUnit(),
        "::AudioUnitSetProperty(mOutputBusJoiner->GetUnit(), kAudioUnitProperty_MakeConnection, "
        "kAudioUnitScope_Input, newbus->GetStartChannel(), &connection, sizeof(connection))");
    // Listed only once it is connected, so a bus whose connection fails is destroyed on the way
    // out and never appears among the busses.
    mOutputBusses.push_back(std::move(bus));
    return mOutputBusses.back().get();
}

void KVMixer::DestroyOutputBus(KVOutputBus* bus)
{
    auto it = std::find_if(mOutputBusses.begin(), mOutputBusses.end(), [&](auto& b) { return b.get() == bus; });
    const bool foundbus = it != mOutputBusses.end();
    KVRequireText(foundbus, paramErr, "foundbus", kMixerSource);
    DestroyOutputBusAt(std::size_t(it - mOutputBusses.begin()));
}

void KVMixer::DestroyOutputBusAt(std::size_t index)
{
    AudioRenderGateLock lock(GetRenderGate());
    KVOutputBus* bus = mOutputBusses[index].get();
    // The bus is cut off from the joiner before its tracks and its own mixer are destroyed, so
    // nothing downstream still refers to them.
    MakeConnection(mOutputBusJoiner->GetUnit(), bus->GetStartChannel(), nullptr,
        "::AudioUnitSetProperty(mOutputBusJoiner->GetUnit(), kAudioUnitProperty_MakeConnection, "
        "kAudioUnitScope_Input, bus->GetStartChannel(), &connection, sizeof(connection))");
    // The tracks go while the bus is still listed, so the mixer finds them on it.
    while (bus->CountTracks() > 0)
        DestroyTrack(bus->GetIndexedTrackInfo(0).mTrack);
    mOutputBusses.erase(mOutputBusses.begin() + std::ptrdiff_t(index));
    if (mOutputBusses.empty()) {
        // The joiner has to be disconnected before it is released, because
        // DisconnectOutputBusJoiner does nothing once the pointer is null.
        DisconnectOutputBusJoiner();
        mOutputBusJoiner.reset();
    }
}

void KVMixer::RouteTrackToOutputBus(KVTrack* track, KVOutputBus* bus)
{
    // A null bus means the main mix. A track already on the target list is refused, while one on
    // no list yet is simply added.
    TrackList* routetolist = bus ? static_cast<TrackList*>(bus) : &mTrackList;
    const UInt32 channels = bus ? bus->GetChannelCount() : GetMixChannelCount();
    UInt32 index = 0;
    TrackList* foundonlist = FindTrack(track, index);
    KVRequireText(foundonlist != routetolist, paramErr, "foundonlist != routetolist", kMixerSource);
    // Held from the removal to the new connection, so no render falls between the two and leaves
    // the track out.
    AudioRenderGateLock lock(GetRenderGate());
    // Passes on the channel count of the destination: the bus's own width, or that of the whole
    // mix when the track returns to the main list.
    track->PropagatePanValenceChange(channels);
    if (foundonlist)
        foundonlist->RemoveIndexedTrack(index);
    routetolist->AddTrack(track);
}

KVOutputBus* KVMixer::GetTrackOutputBusRouting(KVTrack* track)
{
    UInt32 index = 0;
    TrackList* foundonlist = FindTrack(track, index);
    KVRequireText(foundonlist != NULL, paramErr, "foundonlist != NULL", kMixerSource);
    // Null means the track is on the main list. A track this mixer does not know has raised an
    // error above, so the two cases cannot be confused.
    return foundonlist == &mTrackList ? nullptr : static_cast<KVOutputBus*>(foundonlist);
}

KVOutputBus* KVMixer::GetIndexedOutputBus(UInt32 index) const
{
    KVRequireText(index < CountOutputBusses(), paramErr, "index < CountOutputBusses()", kMixerSource);
    return mOutputBusses[index].get();
}

// ---- update scopes, time-based properties, converter quality

void KVMixer::EnterUpdateScope() { KVGraphOwner::EnterUpdateScope(); }

void KVMixer::ExitUpdateScope() { KVGraphOwner::ExitUpdateScope(); }

Float64 KVMixer::CalculateTimeBasedPropertyForTrack(AudioUnitPropertyID property, KVTrack* track)
{
    // The time is in seconds. For a track fed by another mixer, that mixer's own time comes before
    // the track's, so the two add up.
    Float64 seconds = track->CalculateTimeBasedProperty(property);
    if (KVMixer* slave = GetSlaveMixerOfTrack(track))
        seconds += slave->CalculateTimeBasedProperty(property);
    return seconds;
}

Float64 KVMixer::CalculateTimeBasedPropertyForTrackFrames(AudioUnitPropertyID property, KVTrack* track)
{
    // Rounded up so that a part of a frame counts as a whole one: 0.0101 seconds at 44100 Hz is
    // 445.41 frames and gives 446.
    return std::ceil(CalculateTimeBasedPropertyForTrack(property, track) * mMixFormat.mSampleRate);
}

Float64 KVMixer::CalculateTimeBasedProperty(AudioUnitPropertyID property)
{
    // Tracks play side by side, so only the longest counts, while the insert chains follow one
    // another and are added. Tracks of 0.01 and 0.03 seconds with inserts of 0.005 and 0.002 give
    // 0.037.
    Float64 largest = 0.0;
    for (UInt32 i = 0; i < CountTracks(); ++i)
        largest = std::max(largest, CalculateTimeBasedPropertyForTrack(property, GetIndexedTrack(i)));
    return largest + mPreLevelInserts->CalculateTimeBasedProperty(property)
        + mPostLevelInserts->CalculateTimeBasedProperty(property);
}

Float64 KVMixer::CalculateTimeBasedPropertyFrames(AudioUnitPropertyID property)
{
    return std::ceil(CalculateTimeBasedProperty(property) * mMixFormat.mSampleRate);
}

Float64 KVMixer::CalculateLatency() { return CalculateTimeBasedPropertyFrames(kAudioUnitProperty_Latency); }

Float64 KVMixer::CalculateTailTime() { return CalculateTimeBasedPropertyFrames(kAudioUnitProperty_TailTime); }

void KVMixer::SetConverterQuality(AudioConverterRef converter, KVMixerSRCQuality quality, const char* source)
{
    KVSetConverterQuality(converter, quality, source);
}

UInt32 KVMixer::SampleRateConverterQualityToAlgorithm(KVMixerSRCQuality quality)
{
    return KVConverterAlgorithmForQuality(quality);
}

void KVMixer::UpdateOutputUnitSRCQuality()
{
    UInt32 srctype = SampleRateConverterQualityToAlgorithm(mSRCQuality);
    if (OSStatus status = ::AudioUnitSetProperty(mOutputModule->GetUnit(), kAudioUnitProperty_SRCAlgorithm,
            kAudioUnitScope_Global, 0, &srctype, sizeof(srctype));
        status != noErr)
        throw KVError(status,
            "::AudioUnitSetProperty(mOutputModule->GetUnit(), kAudioUnitProperty_SRCAlgorithm, kAudioUnitScope_Global, "
            "0, &srctype, sizeof(srctype))",
            kMixerSource, __LINE__);
}

void KVMixer::SetSampleRateConverter(KVMixerSRCQuality quality)
{
    // The result is not used. Because the call comes before the assignment, a quality it raises an
    // error for leaves the mixer as it was.
    SampleRateConverterQualityToAlgorithm(quality);
    mSRCQuality = quality;
    if (mOutputModule->IsInstalled())
        UpdateOutputUnitSRCQuality();
    if (mProcessingFormatter)
        mProcessingFormatter->SetSampleRateConverter(quality);
    for (UInt32 i = 0; i < CountTracks(); ++i)
        GetIndexedTrack(i)->SetSampleRateConverter(quality);
    // Passed on to the mixers feeding the tracks, which pass it on to theirs, so the whole tree
    // ends up with one quality.
    for (UInt32 i = 0; i < CountTracks(); ++i)
        if (KVMixer* slave = GetSlaveMixerOfTrack(GetIndexedTrack(i)))
            slave->SetSampleRateConverter(quality);
}

// ---- offline processing

void KVMixer::StartProcessing(const AudioStreamBasicDescription* format)
{
    // The source is the tail of the post-level inserts, which lies before the sequence time
    // module, so the speed adjustment does not affect offline output. Start and end times are read
    // from the transport at this call. Without a format the result is in the mix format.
    auto formatter = std::make_unique<ProcessingFormatter>(GetRenderGate(), mPostLevelInserts->GetTail()->GetUnit(),
        mMixFormat, mTransport->GetStartTime(), mTransport->GetEndTime(), format ? *format : mMixFormat);
    formatter->SetSampleRateConverter(mSRCQuality);
    // The formatter is made and set up before the gate is taken, so a failure leaves an earlier
    // one in place. Only the exchange, which also destroys the earlier one, needs the gate.
    AudioRenderGateLock lock(GetRenderGate());
    mProcessingFormatter = std::move(formatter);
}

const AudioStreamBasicDescription& KVMixer::GetProcessingFormat() const
{
    KVRequireText(mProcessingFormatter != NULL, paramErr, "mProcessingFormatter != NULL", kMixerSource);
    return mProcessingFormatter->GetOutputFormat();
}

bool KVMixer::Process(AudioBufferList& buffer, UInt32& packets, Float64& outtime)
{
    // StartProcessing has to come first; after StopProcessing this raises paramErr again.
    KVRequireText(mProcessingFormatter != NULL, paramErr, "mProcessingFormatter != NULL", kMixerSource);
    return mProcessingFormatter->Process(buffer, packets, outtime);
}

void KVMixer::StopProcessing()
{
    AudioRenderGateLock lock(GetRenderGate());
    mProcessingFormatter.reset();
}

// ---- slaved mixers

KVMixer::SlavedMixerPuller* KVMixer::MakeSlavedMixerPuller()
{
    // Made on first use and then shared by the suppliers of all tracks this mixer is attached to.
    if (!mSlavedMixerPuller)
        mSlavedMixerPuller = std::make_unique<SlavedMixerPuller>(mSequenceTimeModule->GetUnit(), GetRenderGate());
    return mSlavedMixerPuller.get();
}

KVMixer* KVMixer::GetSlaveMixerOfTrack(const KVTrack* track)
{
    // The cast gives null for a track without a supplier and for any other kind of supplier, so
    // null means the track is not fed by a mixer.
    auto* supplier = dynamic_cast<SlavedMixerAudioSupplier*>(track->GetInputSupplier());
    return supplier ? supplier->GetSlaveMixer() : nullptr;
}

namespace {

// Whether mixer reads, through its tracks and theirs, from source.
bool ReadsFrom(const KVMixer* mixer, const KVMixer* source)
{
    // Searches depth first. It ends because AttachOutputToTrack runs this test before each
    // connection and so lets no loop form.
    for (UInt32 i = 0; i < mixer->CountTracks(); ++i)
        if (const KVMixer* slave = KVMixer::GetSlaveMixerOfTrack(mixer->GetIndexedTrack(i)))
            if (slave == source || ReadsFrom(slave, source))
                return true;
    return false;
}

} // namespace

void KVMixer::AttachOutputToTrack(KVTrack* track, UInt32 startchannel, UInt32 numchannels)
{
    // A count of zero stands for all channels from startchannel up: in an 8-channel mix, a start
    // of 2 gives 6.
    if (numchannels == 0) {
        KVRequireText(startchannel < (mMixFormat.mChannelsPerFrame - 1), paramErr,
            "startchannel < (mMixFormat.mChannelsPerFrame - 1)", kMixerSource);
        numchannels = mMixFormat.mChannelsPerFrame - startchannel;
    } else {
        KVRequireText(UInt64(startchannel) + numchannels <= mMixFormat.mChannelsPerFrame, paramErr,
            "(startchannel + numchannels) <= mMixFormat.mChannelsPerFrame", kMixerSource);
    }
    // A mixer that fed itself, directly or through others, would render itself without end.
    // Tracks are made by mixers only: the owner of one is a mixer.
    KVMixer* master = static_cast<KVMixer*>(track->GetMixer());
    // If mixer B already reads from A, attaching B to a track of A is refused: this is B, master
    // is A, and ReadsFrom(B, A) is true. The test comes before the supplier is created, so a
    // refusal changes nothing.
    KVRequireText(
        master != this && !ReadsFrom(this, master), paramErr, "!ReadsFrom(this, track->GetMixer())", kMixerSource);
    track->SetInputSupplier(new SlavedMixerAudioSupplier(
                                this, MakeSlavedMixerPuller(), GetRenderGate(), startchannel, track->GetRenderGate()),
        true);
    // The track's input takes this mixer's sample rate, which may differ from that of the mixer
    // the track belongs to.
    track->SetInputFormat(numchannels, mMixFormat.mSampleRate);
}
