// The interface functions of the transport, the mixer, its output busses and
// its tracks.
#include <cmath>
#include <memory>

#include "Audio/Realtime.h"
#include "Foundation/PropertyList.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/API/InterfaceCall.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/InterleavedAudioSupplierUPPWrapper.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/OutputBus.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"

namespace {

// A track without a supplier fails every render of the mix it plays in, and a null procedure would be
// called on the render thread: a supplier is required. A rate of 0 keeps the track's rate; a negative
// or endless one has no converter.
template <typename UPP> void RequireInput(UPP supplier, Float64 samplerate)
{
    KVRequire(supplier != NULL, paramErr, kKVInterfaceSource);
    // The finite test also refuses NaN, not only the infinities. So 0 and 44100 pass, while -1 is
    // stopped by the second half of the condition.
    KVRequire(std::isfinite(samplerate) && samplerate >= 0.0, paramErr, kKVInterfaceSource);
}

// Wraps a plain procedure and its refcon in the supplier object that the track takes. Unlike the
// interleaved variant it needs no channel count, so it does not depend on the track's format.
void SetPlainSupplier(KVTrack* track, KVAudioSupplierUPP supplier, void* refcon)
{
    track->SetInputSupplier(new KVAudioSupplierUPPWrapper(supplier, refcon), true);
}

// Sized for the track's channel count, which a count of 0 leaves as it was.
void SetInterleavedSupplier(KVTrack* track, KVInterleavedAudioSupplierUPP supplier, void* refcon)
{
    // The channel count is read back from the track, not taken from the caller, so SetInputFormat
    // must have run before. With a track at 2 channels and a call that passes 0, the wrapper is
    // built for 2.
    track->SetInputSupplier(
        new KVInterleavedAudioSupplierUPPWrapper(supplier, refcon, track->GetInputChannelCount()), true);
}

// Creates a track, fits its input and hands it its supplier. A track that fails after it joined the
// mixer is taken out again, so a failed call leaves no half-made track playing in the mix.
template <typename InstallSupplier>
void CreateTrack(KVMixer* mixer, UInt32 channels, Float64 samplerate, Boolean startdisabled, UInt32 features,
    KVTrack** outtrack, InstallSupplier&& install)
{
    KVTrack* track = mixer->CreateTrack(features);
    {
        // The guard is set up directly after the track is created, so it covers the format, the
        // supplier and the enabling. It acts only when the scope is left by an exception; on
        // success the track stays in the mixer.
        foundation::ScopeFailure destroyTrack([&] { mixer->DestroyTrack(track); });
        // The format comes before the supplier because the interleaved installer sizes its wrapper
        // from the track's channel count. In the other order the wrapper would be built for the
        // count the track had before.
        track->SetInputFormat(channels, samplerate);
        install(track);
        // Enabling is the last step, so the track is not switched on before it has both its format
        // and its supplier.
        if (!startdisabled)
            track->SetEnabledImmediate(true);
    }
    // Reached only when every step has succeeded, so a failed call never hands out a pointer to a
    // destroyed track. A caller that passes NULL still gets the track created in the mixer.
    if (outtrack != NULL)
        *outtrack = track;
}

// Stores whichever of the two times the caller asked for. It is shared by the mixer and the track
// query, which both make sure beforehand that at least one pointer is set.
void StoreSeamingTimes(Float64 rampup, Float64 tail, Float64* totalrampup, Float64* totaltail)
{
    if (totalrampup != NULL)
        *totalrampup = rampup;
    if (totaltail != NULL)
        *totaltail = tail;
}

} // namespace

// Transport.

OSStatus KVTransportMapHostTime(
    KVTransport* transport, UInt64 hosttime, Float64* bufferstart, Float64* bufferend) noexcept
{
    return KVInterfaceCall([&] {
        // The mapping writes to locals first, so a host time that cannot be mapped gives failedErr
        // and leaves both outputs untouched. Either output may be NULL.
        Float64 start = 0.0;
        Float64 last = 0.0;
        KVRequire(transport->MapHostTime(hosttime, start, last), failedErr, kKVInterfaceSource);
        if (bufferstart != NULL)
            *bufferstart = start;
        if (bufferend != NULL)
            *bufferend = last;
    });
}

OSStatus KVTransportSetStartTime(KVTransport* transport, Float64 time) noexcept
{
    return KVInterfaceCall([&] { transport->SetStartTime(time); });
}

OSStatus KVTransportSetEndTime(KVTransport* transport, Float64 time) noexcept
{
    return KVInterfaceCall([&] { transport->SetEndTime(time); });
}

OSStatus KVTransportGetCurrentTime(KVTransport* transport, Float64* frame) noexcept
{
    // The lambda delays the read until KVInterfaceGet runs it, so an exception from the transport
    // arises inside that call and not while its arguments are evaluated. One that escaped from
    // this noexcept function would end the program. The other simple getters follow the same
    // pattern.
    return KVInterfaceGet(frame, [&] { return transport->GetCurrentTime(); });
}

// Observers are called on the locating and the render threads: a null one is refused here.
OSStatus KVTransportAddLocateObserver(KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(observer != NULL, paramErr, kKVInterfaceSource);
        // Locate and transport observers share one procedure type and one AddObserver; only the
        // constant tells them apart. An observer must therefore be removed with the function that
        // matches the one that added it.
        transport->AddObserver(observer, refcon, KVTransport::kLocateObservers);
    });
}

OSStatus KVTransportRemoveLocateObserver(KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept
{
    return KVInterfaceCall([&] {
        // RemoveObserver tells by its result whether it removed anything, and false becomes
        // failedErr. A null observer is not refused separately here, as it is when adding.
        KVRequire(
            transport->RemoveObserver(observer, refcon, KVTransport::kLocateObservers), failedErr, kKVInterfaceSource);
    });
}

OSStatus KVTransportAddTransportObserver(KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(observer != NULL, paramErr, kKVInterfaceSource);
        transport->AddObserver(observer, refcon, KVTransport::kTransportObservers);
    });
}

OSStatus KVTransportRemoveTransportObserver(KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(transport->RemoveObserver(observer, refcon, KVTransport::kTransportObservers), failedErr,
            kKVInterfaceSource);
    });
}

OSStatus KVTransportStart(KVTransport* transport) noexcept
{
    return KVInterfaceCall([&] { transport->Start(); });
}

OSStatus KVTransportStop(KVTransport* transport) noexcept
{
    return KVInterfaceCall([&] { transport->Stop(); });
}

OSStatus KVTransportIsPlaying(KVTransport* transport, Boolean* playing) noexcept
{
    return KVInterfaceGet(playing, [&] { return transport->IsPlaying(); });
}

OSStatus KVTransportAddStopNotifier(
    KVTransport* transport, KVTransportStoppedNotifierUPP notifier, void* refcon) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(notifier != NULL, paramErr, kKVInterfaceSource);
        transport->AddStopNotifier(notifier, refcon);
    });
}

OSStatus KVTransportRemoveStopNotifier(
    KVTransport* transport, KVTransportStoppedNotifierUPP notifier, void* refcon) noexcept
{
    return KVInterfaceCall([&] {
        // A null notifier gives paramErr before the transport is asked, so the caller can tell it
        // from a notifier that could not be removed, which gives failedErr.
        KVRequire(notifier != NULL, paramErr, kKVInterfaceSource);
        KVRequire(transport->RemoveStopNotifier(notifier, refcon), failedErr, kKVInterfaceSource);
    });
}

// Mixers.

OSStatus KVMixerCreate(KVMixer** mixer) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] {
        KVRequire(mixer != NULL, paramErr, kKVInterfaceSource);
        *mixer = nullptr;
        // The output was cleared first and is set only after Initialize has returned. If
        // Initialize throws, the unique_ptr deletes the mixer and the caller is left with NULL,
        // not with a half-initialized object.
        auto created = std::make_unique<KVMixer>();
        created->Initialize();
        *mixer = created.release();
    });
}

OSStatus KVMixerDestroy(KVMixer* mixer) noexcept
{
    NOT_REALTIME;
    // Deleting a null pointer does nothing in C++, so NULL is accepted here.
    return KVInterfaceCall([&] { delete mixer; });
}

OSStatus KVMixerReset(KVMixer* mixer) noexcept
{
    return KVInterfaceCall([&] { mixer->Reset(); });
}

OSStatus KVMixerGetAUGraph(KVMixer* mixer, AUGraph* outAUGraph) noexcept
{
    return KVInterfaceGet(outAUGraph, [&] { return mixer->GetGraph(); });
}

OSStatus KVMixerCreateTrack(KVMixer* mixer, KVAudioSupplierUPP supplier, void* refcon, UInt32 channels,
    Float64 samplerate, Boolean startdisabled, UInt32 features, KVTrack** outtrack) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] {
        // The supplier and the rate are checked before the mixer is touched, so a refused argument
        // creates no track that would have to be taken out again.
        RequireInput(supplier, samplerate);
        CreateTrack(mixer, channels, samplerate, startdisabled, features, outtrack,
            [&](KVTrack* track) { SetPlainSupplier(track, supplier, refcon); });
    });
}

OSStatus KVMixerCreateTrackInterleavedSupplier(KVMixer* mixer, KVInterleavedAudioSupplierUPP supplier, void* refcon,
    UInt32 channels, Float64 samplerate, Boolean startdisabled, UInt32 features, KVTrack** outtrack) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] {
        RequireInput(supplier, samplerate);
        // Runs the same steps as KVMixerCreateTrack; only the installer differs. It is called
        // after the format is set, which its wrapper relies on for the channel count.
        CreateTrack(mixer, channels, samplerate, startdisabled, features, outtrack,
            [&](KVTrack* track) { SetInterleavedSupplier(track, supplier, refcon); });
    });
}

OSStatus KVMixerDestroyTrack(KVMixer* mixer, KVTrack* track) noexcept
{
    NOT_REALTIME;
    // DestroyTrack reports by its result whether the track was destroyed, and false is passed on
    // as failedErr.
    return KVInterfaceCall([&] { KVRequire(mixer->DestroyTrack(track), failedErr, kKVInterfaceSource); });
}

OSStatus KVMixerCountTracks(KVMixer* mixer, UInt32* count) noexcept
{
    return KVInterfaceGet(count, [&] { return mixer->CountTracks(); });
}

OSStatus KVMixerGetIndexedTrack(KVMixer* mixer, UInt32 index, KVTrack** track) noexcept
{
    return KVInterfaceGet(track, [&] { return mixer->GetIndexedTrack(index); });
}

OSStatus KVMixerGetMixFormat(KVMixer* mixer, UInt32* channels, Float64* samplerate) noexcept
{
    // Reads both values from the mixer's own format. Each output is optional, and passing NULL for
    // both is accepted and returns noErr, unlike in the queries for the seaming times and the bus
    // info.
    const AudioStreamBasicDescription& format = mixer->GetMixFormat();
    if (channels != NULL)
        *channels = format.mChannelsPerFrame;
    if (samplerate != NULL)
        *samplerate = format.mSampleRate;
    return noErr;
}

OSStatus KVMixerSetMixFormat(KVMixer* mixer, UInt32 channels, Float64 samplerate) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] { mixer->SetMixFormat(channels, samplerate, false); });
}

OSStatus KVMixerGetPlaybackSpeed(KVMixer* mixer, Float32* speedscale) noexcept
{
    return KVInterfaceGet(speedscale, [&] { return mixer->GetSpeedAdjustment(); });
}

OSStatus KVMixerSetPlaybackSpeed(KVMixer* mixer, Float32 speedscale) noexcept
{
    return KVInterfaceCall([&] { mixer->SetSpeedAdjustment(speedscale); });
}

OSStatus KVMixerSetSampleRateConversionQuality(KVMixer* mixer, KVMixerSRCQuality quality) noexcept
{
    return KVInterfaceCall([&] { mixer->SetSampleRateConverter(quality); });
}

OSStatus KVMixerGetTransport(KVMixer* mixer, KVTransport** transport) noexcept
{
    // The transport handed out here is what the KVTransport functions take as their first
    // argument.
    return KVInterfaceGet(transport, [&] { return mixer->GetTransport(); });
}

OSStatus KVMixerGetOverallLevelModule(KVMixer* mixer, KVModule** module) noexcept
{
    return KVInterfaceGet(module, [&] { return mixer->GetOverallLevelModule(); });
}

OSStatus KVMixerGetMuterModule(KVMixer* mixer, KVModule** module) noexcept
{
    return KVInterfaceGet(module, [&] { return mixer->GetMasterMuterModule(); });
}

OSStatus KVMixerGetPreLevelInserts(KVMixer* mixer, KVModuleChain** inserts) noexcept
{
    return KVInterfaceGet(inserts, [&] { return mixer->GetPreLevelInserts(); });
}

OSStatus KVMixerGetPostLevelInserts(KVMixer* mixer, KVModuleChain** inserts) noexcept
{
    return KVInterfaceGet(inserts, [&] { return mixer->GetPostLevelInserts(); });
}

OSStatus KVMixerSetOutputDevice(KVMixer* mixer, OSType devicesubtype, AudioDeviceID deviceid) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] { mixer->SetOutputDevice(devicesubtype, deviceid); });
}

OSStatus KVMixerGetOutputDevice(KVMixer* mixer, AudioDeviceID* deviceid) noexcept
{
    return KVInterfaceCall([&] {
        // The device is written through the caller's pointer by the mixer itself, so the pointer
        // has to be checked before it is passed on.
        KVRequire(deviceid != NULL, paramErr, kKVInterfaceSource);
        mixer->GetOutputDevice(deviceid);
    });
}

OSStatus KVMixerScheduleCallback(
    KVMixer* mixer, KVScheduledCallbackUPP callback, void* refcon, Float64 time, Boolean beforerender) noexcept
{
    // Boolean is a byte type, so the comparison counts any nonzero value as true: 2 has the same
    // effect as 1.
    return KVInterfaceCall([&] { mixer->ScheduleCallback(callback, refcon, time, beforerender != 0); });
}

OSStatus KVMixerCalculateSeamingTimes(KVMixer* mixer, Float64* totalrampup, Float64* totaltail) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire((totalrampup != NULL) || (totaltail != NULL), paramErr, kKVInterfaceSource);
        // The tail is calculated only when it is wanted, while the ramp-up is calculated in every
        // case, even if only the tail was asked for. The 0.0 never reaches the caller, because
        // StoreSeamingTimes skips a NULL totaltail.
        StoreSeamingTimes(
            mixer->CalculateRampUpTime(), totaltail ? mixer->CalculateTailTime() : 0.0, totalrampup, totaltail);
    });
}

// Output busses.

OSStatus KVMixerCreateOutputBus(KVMixer* mixer, UInt32 startchannel, UInt32 numchannels, KVOutputBus** bus) noexcept
{
    NOT_REALTIME;
    return KVInterfaceGet(bus, [&] { return mixer->CreateOutputBus(startchannel, numchannels); });
}

OSStatus KVMixerDestroyOutputBus(KVMixer* mixer, KVOutputBus* bus) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] { mixer->DestroyOutputBus(bus); });
}

OSStatus KVMixerCountOutputBusses(KVMixer* mixer, UInt32* count) noexcept
{
    return KVInterfaceGet(count, [&] { return mixer->CountOutputBusses(); });
}

OSStatus KVMixerGetIndexedOutputBus(KVMixer* mixer, UInt32 index, KVOutputBus** bus) noexcept
{
    return KVInterfaceGet(bus, [&] { return mixer->GetIndexedOutputBus(index); });
}

OSStatus KVMixerGetOutputBusInfo(KVMixer*, KVOutputBus* bus, UInt32* startchannelp, UInt32* numchannelsp) noexcept
{
    // The bus alone answers this query; the mixer argument is unnamed and not read. One of the
    // outputs may be NULL, but a call that asks for neither is refused with paramErr.
    return KVInterfaceCall([&] {
        KVRequire((startchannelp != NULL) || (numchannelsp != NULL), paramErr, kKVInterfaceSource);
        if (startchannelp != NULL)
            *startchannelp = bus->GetStartChannel();
        if (numchannelsp != NULL)
            *numchannelsp = bus->GetChannelCount();
    });
}

OSStatus KVMixerRouteTrackToOutputBus(KVMixer* mixer, KVTrack* track, KVOutputBus* bus) noexcept
{
    return KVInterfaceCall([&] { mixer->RouteTrackToOutputBus(track, bus); });
}

OSStatus KVMixerGetTrackOutputBus(KVMixer* mixer, KVTrack* track, KVOutputBus** bus) noexcept
{
    return KVInterfaceGet(bus, [&] { return mixer->GetTrackOutputBusRouting(track); });
}

// Tracks.

OSStatus KVTrackSetInput(
    KVTrack* track, KVAudioSupplierUPP supplier, void* refcon, UInt32 channels, Float64 samplerate) noexcept
{
    return KVInterfaceCall([&] {
        // Checked before the format is set, so a call refused for its supplier or its rate leaves
        // the track with the input it had.
        RequireInput(supplier, samplerate);
        track->SetInputFormat(channels, samplerate);
        SetPlainSupplier(track, supplier, refcon);
    });
}

OSStatus KVTrackSetInputInterleaved(
    KVTrack* track, KVInterleavedAudioSupplierUPP supplier, void* refcon, UInt32 channels, Float64 samplerate) noexcept
{
    return KVInterfaceCall([&] {
        RequireInput(supplier, samplerate);
        // Must stay ahead of the supplier: the wrapper takes its channel count from the track.
        // When a 2-channel track is given 6 channels, the reverse order would build the wrapper
        // for 2.
        track->SetInputFormat(channels, samplerate);
        SetInterleavedSupplier(track, supplier, refcon);
    });
}

OSStatus KVTrackGetLevelModule(KVTrack* track, KVModule** module) noexcept
{
    return KVInterfaceGet(module, [&] { return track->GetLevelModule(); });
}

OSStatus KVTrackGetPanModule(KVTrack* track, KVModule** module) noexcept
{
    return KVInterfaceGet(module, [&] { return track->GetPannerModule(); });
}

// A track without the post-fader chain has no metering stage: NULL and -50.
OSStatus KVTrackGetMeteringModule(KVTrack* track, KVModule** module) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(module != NULL, paramErr, kKVInterfaceSource);
        *module = nullptr;
        // The metering module is found by its position: it is whatever stands at the tail of the
        // post-fader chain at the time of the call. The output is already NULL here, so a track
        // without that chain leaves no stale pointer behind.
        KVModuleChain* inserts = track->GetPostFaderInserts();
        KVRequire(inserts != NULL, paramErr, kKVInterfaceSource);
        *module = inserts->GetTail();
    });
}

OSStatus KVTrackGetMuteState(KVTrack* track, Boolean* mute) noexcept
{
    return KVInterfaceGet(mute, [&] { return track->IsMuted(); });
}

OSStatus KVTrackSetMuteState(KVTrack* track, Boolean mute) noexcept
{
    // Mute is not a separate flag but the value of the parameter that KVTrackGetMuteParameter
    // hands out, so both ways act on the same object. Any nonzero Boolean is stored as 1.0, and 0
    // as 0.0.
    return KVInterfaceCall([&] { track->GetMuteParameter()->SetCurrentValue(mute ? 1.0f : 0.0f); });
}

OSStatus KVTrackGetSoloState(KVTrack* track, Boolean* solo) noexcept
{
    return KVInterfaceGet(solo, [&] { return track->IsSoloed(); });
}

OSStatus KVTrackSetSoloState(KVTrack* track, Boolean solo) noexcept
{
    // Works like the mute state: the value goes to the parameter that KVTrackGetSoloParameter
    // hands out, as 1.0 or 0.0.
    return KVInterfaceCall([&] { track->GetSoloParameter()->SetCurrentValue(solo ? 1.0f : 0.0f); });
}

OSStatus KVTrackGetMuteParameter(KVTrack* track, KVParameter** param) noexcept
{
    return KVInterfaceGet(param, [&] { return track->GetMuteParameter(); });
}

OSStatus KVTrackGetSoloParameter(KVTrack* track, KVParameter** param) noexcept
{
    return KVInterfaceGet(param, [&] { return track->GetSoloParameter(); });
}

OSStatus KVTrackGetPreLevelInserts(KVTrack* track, KVModuleChain** inserts) noexcept
{
    return KVInterfaceGet(inserts, [&] { return track->GetPreFaderInserts(); });
}

OSStatus KVTrackGetPostLevelInserts(KVTrack* track, KVModuleChain** inserts) noexcept
{
    // This is the chain whose tail KVTrackGetMeteringModule returns, so a change at its end also
    // changes what that function hands out.
    return KVInterfaceGet(inserts, [&] { return track->GetPostFaderInserts(); });
}

OSStatus KVTrackCopyInputUserData(KVTrack* track, CFTypeRef* data) noexcept
{
    // The copy arrives in an owning wrapper, and release() detaches it. From then on the caller
    // owns the data and has to release it.
    return KVInterfaceGet(data, [&] { return track->CopyInputUserData().release(); });
}

OSStatus KVTrackSetInputUserData(KVTrack* track, const foundation::PropertyList* data) noexcept
{
    return KVInterfaceCall([&] { track->PutInputUserData(data); });
}

OSStatus KVTrackEnable(KVTrack* track, Float64 time, KVFadeCurve curvetype, UInt32 fadelength) noexcept
{
    return KVInterfaceCall([&] {
        // Without a curve the length is ignored and may be 0. With a curve, a length of 0 is
        // refused before anything is scheduled.
        if (curvetype != kKVFadeNone) {
            KVRequire(fadelength != 0, paramErr, kKVInterfaceSource);
            track->ScheduleFadeIn(time, fadelength, curvetype);
        }
        // Scheduled after the fade, so if the fade is refused or throws, this call does not enable
        // the track either. Both use the same time, so the track comes on where its fade begins.
        track->ScheduleEnable(time);
    });
}

OSStatus KVTrackDisable(KVTrack* track, Float64 time, KVFadeCurve curvetype, UInt32 fadelength) noexcept
{
    return KVInterfaceCall([&] {
        if (curvetype != kKVFadeNone) {
            KVRequire(fadelength != 0, paramErr, kKVInterfaceSource);
            // The time is where the track goes silent, so the fade has to start its own length
            // earlier. For time 48000 and fadelength 480 it starts at 47520 and ends at 48000,
            // exactly when the track is disabled.
            track->ScheduleFadeOut(time - fadelength, fadelength, curvetype);
        }
        track->ScheduleDisable(time);
    });
}

OSStatus KVTrackFadeIn(KVTrack* track, Float64 time, UInt32 fadelength, KVFadeCurve curvetype) noexcept
{
    return KVInterfaceCall([&] {
        // A fade is all this call does, so kKVFadeNone is an error here, whereas KVTrackEnable
        // takes it to mean enabling without a fade. The track is not enabled by this call.
        KVRequire(curvetype != kKVFadeNone, paramErr, kKVInterfaceSource);
        KVRequire(fadelength != 0, paramErr, kKVInterfaceSource);
        track->ScheduleFadeIn(time, fadelength, curvetype);
    });
}

OSStatus KVTrackFadeOut(KVTrack* track, Float64 time, UInt32 fadelength, KVFadeCurve curvetype) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(curvetype != kKVFadeNone, paramErr, kKVInterfaceSource);
        KVRequire(fadelength != 0, paramErr, kKVInterfaceSource);
        // The time is the start of the fade, not its end as in KVTrackDisable: 48000 with a length
        // of 480 fades from 48000 to 48480. The track is not disabled afterwards.
        track->ScheduleFadeOut(time, fadelength, curvetype);
    });
}

OSStatus KVTrackCalculateSeamingTimes(KVTrack* track, Float64* totalrampup, Float64* totaltail) noexcept
{
    return KVInterfaceCall([&] {
        // At least one output is required, as in the mixer's query. The ramp-up is again
        // calculated in every case, the tail only on request.
        KVRequire((totalrampup != NULL) || (totaltail != NULL), paramErr, kKVInterfaceSource);
        StoreSeamingTimes(
            track->CalculateRampUpTime(), totaltail ? track->CalculateTailTime() : 0.0, totalrampup, totaltail);
    });
}
