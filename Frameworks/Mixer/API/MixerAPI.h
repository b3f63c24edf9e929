#pragma once
// The mixer's flat interface: opaque handles, statuses, constants and the
// callback types with their New, Invoke and Dispose functions. Every function
// other than the callback functions answers an OSStatus, 0 on success.
#include "Audio/AUGraph.h"
#include "Audio/AudioDevice.h"
#include "Audio/AudioUnitTypes.h"
#include "Audio/CoreAudioTypes.h"

namespace foundation {
class PropertyList;
}

// Handles are pointers to the inner objects themselves, passed unchanged both ways.
class KVMixer;
class KVTrack;
class KVOutputBus;
class KVModule;
class KVModuleChain;
class KVParameter;
class KVTransport;
class KVPreprocessor;
class KVTrackProcessor;

// Sample types of KVStreamFormatBuildDescription; any other value counts as unsigned integer.
enum : UInt32 {
    kKVSamplesAreFloat = 0,
    kKVSamplesAreSignedInteger = 1,
    kKVSamplesAreUnsignedInteger = 2,
};

using KVFadeCurve = UInt32;
enum : KVFadeCurve {
    kKVFadeNone = 0,
    kKVFadeLinear = 1,
    kKVFadePlus3dB = 2,
    kKVFadeMinus3dB = 3,
};

enum : UInt32 {
    kKVTrackFeaturePreFaderInserts = 1,
    kKVTrackFeaturePostFaderInserts = 2,
    kKVTrackFeatureLevel = 4,
    kKVTrackFeatureMuter = 8,
    kKVTrackFeaturePanner = 16,
    kKVTrackFeaturesAllMask = 31,
};

// The master gain and mute among the overall level module's parameters, after its five meter values.
enum : UInt32 {
    kKVOverallLevelGainParameter = 5,
    kKVOverallLevelMuteParameter = 6,
};

// 0 medium-quality conversion, 1 and 2 polyphase; other values are refused with -50 where applied.
using KVMixerSRCQuality = UInt32;

// Callback types: opaque pointers made from plain procedure pointers.
using KVAudioSupplierProcPtr = OSStatus (*)(
    void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, Boolean* issilence);
using KVInterleavedAudioSupplierProcPtr
    = OSStatus (*)(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32* buffer);
using KVValueSupplierProcPtr = Float32 (*)(void* refcon, Float64 sampletime);
using KVValueNotifierProcPtr = void (*)(void* refcon, Float32 value);
using KVLocateObserverProcPtr = void (*)(void* refcon, Float64 sampletime);
using KVScheduledCallbackProcPtr
    = void (*)(void* refcon, Float64 scheduledtime, Float64 calltime, Float64 bufferstart, Float64 bufferend);
using KVTransportStoppedNotifierProcPtr = void (*)(void* refcon);

using KVAudioSupplierUPP = struct OpaqueKVAudioSupplier*;
using KVInterleavedAudioSupplierUPP = struct OpaqueKVInterleavedAudioSupplier*;
using KVValueSupplierUPP = struct OpaqueKVValueSupplier*;
using KVValueNotifierUPP = struct OpaqueKVValueNotifier*;
using KVLocateObserverUPP = struct OpaqueKVLocateObserver*;
using KVScheduledCallbackUPP = struct OpaqueKVScheduledCallback*;
using KVTransportStoppedNotifierUPP = struct OpaqueKVTransportStoppedNotifier*;

KVAudioSupplierUPP NewKVAudioSupplierUPP(KVAudioSupplierProcPtr procedure);
OSStatus InvokeKVAudioSupplierUPP(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers,
    Boolean* issilence, KVAudioSupplierUPP upp);
void DisposeKVAudioSupplierUPP(KVAudioSupplierUPP upp);

KVInterleavedAudioSupplierUPP NewKVInterleavedAudioSupplierUPP(KVInterleavedAudioSupplierProcPtr procedure);
OSStatus InvokeKVInterleavedAudioSupplierUPP(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames,
    Float32* buffer, KVInterleavedAudioSupplierUPP upp);
void DisposeKVInterleavedAudioSupplierUPP(KVInterleavedAudioSupplierUPP upp);

KVValueSupplierUPP NewKVValueSupplierUPP(KVValueSupplierProcPtr procedure);
Float32 InvokeKVValueSupplierUPP(void* refcon, Float64 sampletime, KVValueSupplierUPP upp);
void DisposeKVValueSupplierUPP(KVValueSupplierUPP upp);

KVValueNotifierUPP NewKVValueNotifierUPP(KVValueNotifierProcPtr procedure);
void InvokeKVValueNotifierUPP(void* refcon, Float32 value, KVValueNotifierUPP upp);
void DisposeKVValueNotifierUPP(KVValueNotifierUPP upp);

KVLocateObserverUPP NewKVLocateObserverUPP(KVLocateObserverProcPtr procedure);
void InvokeKVLocateObserverUPP(void* refcon, Float64 sampletime, KVLocateObserverUPP upp);
void DisposeKVLocateObserverUPP(KVLocateObserverUPP upp);

KVScheduledCallbackUPP NewKVScheduledCallbackUPP(KVScheduledCallbackProcPtr procedure);
void InvokeKVScheduledCallbackUPP(void* refcon, Float64 scheduledtime, Float64 calltime, Float64 bufferstart,
    Float64 bufferend, KVScheduledCallbackUPP upp);
void DisposeKVScheduledCallbackUPP(KVScheduledCallbackUPP upp);

KVTransportStoppedNotifierUPP NewKVTransportStoppedNotifierUPP(KVTransportStoppedNotifierProcPtr procedure);
void InvokeKVTransportStoppedNotifierUPP(void* refcon, KVTransportStoppedNotifierUPP upp);
void DisposeKVTransportStoppedNotifierUPP(KVTransportStoppedNotifierUPP upp);

// Texts and lists handed out "retained for the caller" are property-list values
// (a string, or an array of strings) that the caller deletes.
using CFStringRef = foundation::PropertyList*;
using CFArrayRef = foundation::PropertyList*;
// A mixer's state list and a track's input user data are property-list values too;
// the ones handed out are new values that the caller deletes, the ones handed in stay the caller's.
using CFPropertyListRef = foundation::PropertyList*;
using CFTypeRef = foundation::PropertyList*;

// Transport.
// -1 when no played buffer holds hosttime; otherwise stores each time whose pointer is not NULL.
OSStatus KVTransportMapHostTime(
    KVTransport* transport, UInt64 hosttime, Float64* bufferstart, Float64* bufferend) noexcept;
OSStatus KVTransportSetStartTime(KVTransport* transport, Float64 time) noexcept;
OSStatus KVTransportSetEndTime(KVTransport* transport, Float64 time) noexcept;
OSStatus KVTransportGetCurrentTime(KVTransport* transport, Float64* frame) noexcept;
OSStatus KVTransportAddLocateObserver(KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept;
// -1 when no observer is registered with both values.
OSStatus KVTransportRemoveLocateObserver(KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept;
OSStatus KVTransportAddTransportObserver(KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept;
OSStatus KVTransportRemoveTransportObserver(
    KVTransport* transport, KVLocateObserverUPP observer, void* refcon) noexcept;
OSStatus KVTransportStart(KVTransport* transport) noexcept;
OSStatus KVTransportStop(KVTransport* transport) noexcept;
OSStatus KVTransportIsPlaying(KVTransport* transport, Boolean* playing) noexcept;
OSStatus KVTransportAddStopNotifier(
    KVTransport* transport, KVTransportStoppedNotifierUPP notifier, void* refcon) noexcept;
OSStatus KVTransportRemoveStopNotifier(
    KVTransport* transport, KVTransportStoppedNotifierUPP notifier, void* refcon) noexcept;

// Mixers.
// *mixer is NULL on every failure.
OSStatus KVMixerCreate(KVMixer** mixer) noexcept;
OSStatus KVMixerDestroy(KVMixer* mixer) noexcept;
OSStatus KVMixerCreateFromSerializedRepresentation(const foundation::PropertyList* plist, KVMixer** outmixer) noexcept;
OSStatus KVMixerCopySerializedRepresentation(KVMixer* mixer, CFPropertyListRef* plistelement) noexcept;
OSStatus KVMixerReset(KVMixer* mixer) noexcept;
OSStatus KVMixerGetAUGraph(KVMixer* mixer, AUGraph* outAUGraph) noexcept;
// The supplier is required (-50 without one); samplerate 0 leaves the rate unknown, a negative or
// endless one is refused with -50. A track that fails after it was made is destroyed again.
OSStatus KVMixerCreateTrack(KVMixer* mixer, KVAudioSupplierUPP supplier, void* refcon, UInt32 channels,
    Float64 samplerate, Boolean startdisabled, UInt32 features, KVTrack** outtrack) noexcept;
OSStatus KVMixerCreateTrackInterleavedSupplier(KVMixer* mixer, KVInterleavedAudioSupplierUPP supplier, void* refcon,
    UInt32 channels, Float64 samplerate, Boolean startdisabled, UInt32 features, KVTrack** outtrack) noexcept;
// numchannels 0: every slave mix channel from startchannel on.
OSStatus KVMixerCreateSlaveTrack(KVMixer* mastermixer, KVMixer* slavemixer, UInt32 startchannel, UInt32 numchannels,
    Boolean startdisabled, UInt32 features, KVTrack** outtrack) noexcept;
// -1 when the track is not one of the mixer's.
OSStatus KVMixerDestroyTrack(KVMixer* mixer, KVTrack* track) noexcept;
OSStatus KVMixerCountTracks(KVMixer* mixer, UInt32* count) noexcept;
OSStatus KVMixerGetIndexedTrack(KVMixer* mixer, UInt32 index, KVTrack** track) noexcept;
OSStatus KVMixerGetMixFormat(KVMixer* mixer, UInt32* channels, Float64* samplerate) noexcept;
// A value of 0, or one equal to the current one, changes nothing.
OSStatus KVMixerSetMixFormat(KVMixer* mixer, UInt32 channels, Float64 samplerate) noexcept;
OSStatus KVMixerGetPlaybackSpeed(KVMixer* mixer, Float32* speedscale) noexcept;
OSStatus KVMixerSetPlaybackSpeed(KVMixer* mixer, Float32 speedscale) noexcept;
OSStatus KVMixerSetSampleRateConversionQuality(KVMixer* mixer, KVMixerSRCQuality quality) noexcept;
OSStatus KVMixerGetTransport(KVMixer* mixer, KVTransport** transport) noexcept;
OSStatus KVMixerGetOverallLevelModule(KVMixer* mixer, KVModule** module) noexcept;
OSStatus KVMixerGetMuterModule(KVMixer* mixer, KVModule** module) noexcept;
OSStatus KVMixerGetPreLevelInserts(KVMixer* mixer, KVModuleChain** inserts) noexcept;
OSStatus KVMixerGetPostLevelInserts(KVMixer* mixer, KVModuleChain** inserts) noexcept;
OSStatus KVMixerSetOutputDevice(KVMixer* mixer, OSType devicesubtype, AudioDeviceID deviceid) noexcept;
OSStatus KVMixerGetOutputDevice(KVMixer* mixer, AudioDeviceID* deviceid) noexcept;
// Any non-zero beforerender runs the callback before the buffer that holds time is rendered.
OSStatus KVMixerScheduleCallback(
    KVMixer* mixer, KVScheduledCallbackUPP callback, void* refcon, Float64 time, Boolean beforerender) noexcept;
// In frames, each stored when its pointer is not NULL; -50 when both are NULL.
OSStatus KVMixerCalculateSeamingTimes(KVMixer* mixer, Float64* totalrampup, Float64* totaltail) noexcept;
// Offline processing; format may be NULL.
OSStatus KVMixerStartProcessing(KVMixer* mixer, const AudioStreamBasicDescription* format) noexcept;
OSStatus KVMixerStopProcessing(KVMixer* mixer) noexcept;
// *packets in: the packets wanted (cut to what the buffers hold); out: the packets written, 0 when an
// edit of the mixer held this call off. -39 once nothing more comes; *outtime is stored whenever outtime
// is not NULL.
OSStatus KVMixerProcess(KVMixer* mixer, AudioBufferList* buffer, UInt32* packets, Float64* outtime) noexcept;
OSStatus KVMixerGetProcessingFormat(KVMixer* mixer, AudioStreamBasicDescription* format) noexcept;

// Output busses.
OSStatus KVMixerCreateOutputBus(KVMixer* mixer, UInt32 startchannel, UInt32 numchannels, KVOutputBus** bus) noexcept;
OSStatus KVMixerDestroyOutputBus(KVMixer* mixer, KVOutputBus* bus) noexcept;
OSStatus KVMixerCountOutputBusses(KVMixer* mixer, UInt32* count) noexcept;
OSStatus KVMixerGetIndexedOutputBus(KVMixer* mixer, UInt32 index, KVOutputBus** bus) noexcept;
// Each stored when its pointer is not NULL; -50 when both are NULL.
OSStatus KVMixerGetOutputBusInfo(
    KVMixer* mixer, KVOutputBus* bus, UInt32* startchannelp, UInt32* numchannelsp) noexcept;
// bus NULL: the main mix.
OSStatus KVMixerRouteTrackToOutputBus(KVMixer* mixer, KVTrack* track, KVOutputBus* bus) noexcept;
OSStatus KVMixerGetTrackOutputBus(KVMixer* mixer, KVTrack* track, KVOutputBus** bus) noexcept;

// Tracks.
// As for track creation: a supplier is required, samplerate 0 keeps the track's rate.
OSStatus KVTrackSetInput(
    KVTrack* track, KVAudioSupplierUPP supplier, void* refcon, UInt32 channels, Float64 samplerate) noexcept;
OSStatus KVTrackSetInputInterleaved(
    KVTrack* track, KVInterleavedAudioSupplierUPP supplier, void* refcon, UInt32 channels, Float64 samplerate) noexcept;
OSStatus KVTrackGetLevelModule(KVTrack* track, KVModule** module) noexcept;
OSStatus KVTrackGetPanModule(KVTrack* track, KVModule** module) noexcept;
OSStatus KVTrackGetMeteringModule(KVTrack* track, KVModule** module) noexcept;
OSStatus KVTrackGetMuteState(KVTrack* track, Boolean* mute) noexcept;
OSStatus KVTrackSetMuteState(KVTrack* track, Boolean mute) noexcept;
OSStatus KVTrackGetSoloState(KVTrack* track, Boolean* solo) noexcept;
OSStatus KVTrackSetSoloState(KVTrack* track, Boolean solo) noexcept;
OSStatus KVTrackGetMuteParameter(KVTrack* track, KVParameter** param) noexcept;
OSStatus KVTrackGetSoloParameter(KVTrack* track, KVParameter** param) noexcept;
OSStatus KVTrackGetPreLevelInserts(KVTrack* track, KVModuleChain** inserts) noexcept;
OSStatus KVTrackGetPostLevelInserts(KVTrack* track, KVModuleChain** inserts) noexcept;
OSStatus KVTrackCopyInputUserData(KVTrack* track, CFTypeRef* data) noexcept;
OSStatus KVTrackSetInputUserData(KVTrack* track, const foundation::PropertyList* data) noexcept;
// Enable and disable take the curve before the length; the fades take the length first.
OSStatus KVTrackEnable(KVTrack* track, Float64 time, KVFadeCurve curvetype, UInt32 fadelength) noexcept;
// A fade ends at time.
OSStatus KVTrackDisable(KVTrack* track, Float64 time, KVFadeCurve curvetype, UInt32 fadelength) noexcept;
OSStatus KVTrackFadeIn(KVTrack* track, Float64 time, UInt32 fadelength, KVFadeCurve curvetype) noexcept;
OSStatus KVTrackFadeOut(KVTrack* track, Float64 time, UInt32 fadelength, KVFadeCurve curvetype) noexcept;
OSStatus KVTrackCalculateSeamingTimes(KVTrack* track, Float64* totalrampup, Float64* totaltail) noexcept;

// Insert chains.
OSStatus KVModuleChainAddModule(KVModuleChain* chain, KVModule* module) noexcept;
OSStatus KVModuleChainAddModuleAtIndex(KVModuleChain* chain, KVModule* module, UInt32 index) noexcept;
// -1 when the module is not in the chain.
OSStatus KVModuleChainRemoveModule(KVModuleChain* chain, KVModule* module) noexcept;
OSStatus KVModuleChainCountModules(KVModuleChain* chain, UInt32* count) noexcept;
OSStatus KVModuleChainGetIndexedModule(KVModuleChain* chain, UInt32 index, KVModule** module) noexcept;
OSStatus KVModuleChainMoveModule(KVModuleChain* chain, UInt32 index, KVModule* module) noexcept;
// offset: the sample offset within the next rendered buffer at which the bypass switches.
OSStatus KVModuleChainSetBypassForModule(
    KVModuleChain* chain, KVModule* module, Boolean bypass, Float64 offset) noexcept;
OSStatus KVModuleChainGetBypassForModule(KVModuleChain* chain, KVModule* module, Boolean* outBypass) noexcept;
OSStatus KVModuleChainSetBypassForChain(KVModuleChain* chain, Boolean bypass, Float64 offset) noexcept;
OSStatus KVModuleChainGetBypassForChain(KVModuleChain* chain, Boolean* outBypass) noexcept;

// Modules.
// A module whose initialisation fails is destroyed; *module is then NULL.
OSStatus KVModuleCreateFromAudioUnit(const ComponentDescription* description, KVModule** module) noexcept;
OSStatus KVModuleDestroy(KVModule* module) noexcept;
OSStatus KVModuleCopyName(KVModule* module, CFStringRef* name) noexcept;
OSStatus KVModuleCopyDescription(KVModule* module, CFStringRef* description) noexcept;
OSStatus KVModuleCountParameters(KVModule* module, UInt32* count) noexcept;
OSStatus KVModuleGetIndexedParameter(KVModule* module, UInt32 index, KVParameter** param) noexcept;
OSStatus KVModuleSupportsBypass(KVModule* module, Boolean* supported) noexcept;
OSStatus KVModuleSetBypassState(KVModule* module, Boolean bypass) noexcept;
OSStatus KVModuleEnableMetering(KVModule* module) noexcept;
OSStatus KVModuleDisableMetering(KVModule* module) noexcept;
// *channels: the capacity of levels on entry, the metered channel count on return; -1 when no
// collected buffer overlaps the span.
OSStatus KVModuleGetPastMeterValues(
    KVModule* module, Float64 starttime, Float64 endtime, UInt32* channels, Float32* levels) noexcept;
OSStatus KVModuleGetAudioUnit(KVModule* module, AudioUnit* unit) noexcept;
// Plain forwards to the module's unit, answering the platform's status.
OSStatus KVModuleGetAudioUnitPropertyInfo(KVModule* module, AudioUnitPropertyID id, AudioUnitScope scope,
    AudioUnitElement element, UInt32* size, Boolean* writable) noexcept;
OSStatus KVModuleGetAudioUnitProperty(KVModule* module, AudioUnitPropertyID id, AudioUnitScope scope,
    AudioUnitElement element, void* data, UInt32* size) noexcept;
OSStatus KVModuleSetAudioUnitProperty(KVModule* module, AudioUnitPropertyID id, AudioUnitScope scope,
    AudioUnitElement element, const void* data, UInt32 size) noexcept;
OSStatus KVModuleGetFeatureSupport(KVModule* module, UInt32* features) noexcept;
OSStatus KVModuleSupportsChannelConfiguration(
    KVModule* module, UInt32 inputchannels, UInt32 outputchannels, Boolean* supported) noexcept;
// The description that matches every effect unit in a component search.
OSStatus KVModuleGetAudioUnitEffectDescriptionForFind(ComponentDescription* description) noexcept;

// Parameters.
OSStatus KVParameterCopyName(KVParameter* param, CFStringRef* name) noexcept;
// Stores each value whose pointer is not NULL.
OSStatus KVParameterGetRangeInfo(KVParameter* param, Float32* minvalue, Float32* maxvalue, Float32* defaultvalue,
    UInt32* unit, UInt32* flags) noexcept;
OSStatus KVParameterIsRealtime(KVParameter* param, Boolean* isrealtime) noexcept;
OSStatus KVParameterHasValueNames(KVParameter* param, Boolean* hasnames) noexcept;
OSStatus KVParameterCopyValueNames(KVParameter* param, CFArrayRef* names) noexcept;
OSStatus KVParameterGetCurrentValue(KVParameter* param, Float32* value) noexcept;
OSStatus KVParameterGetCurrentValueFromAudioUnit(KVParameter* param, Float32* value) noexcept;
OSStatus KVParameterSetCurrentValue(KVParameter* param, Float32 value) noexcept;
OSStatus KVParameterAddNotifier(KVParameter* param, KVValueNotifierUPP notifier, void* refcon) noexcept;
// -1 when the notifier is not registered.
OSStatus KVParameterRemoveNotifier(KVParameter* param, KVValueNotifierUPP notifier, void* refcon) noexcept;
OSStatus KVParameterPostValueAtTime(KVParameter* param, Float32 value, Float64 time) noexcept;
OSStatus KVParameterPostRamp(
    KVParameter* param, Float32 startvalue, Float64 starttime, Float32 endvalue, Float64 endtime) noexcept;
OSStatus KVParameterPostComplexRamp(
    KVParameter* param, KVValueSupplierUPP supplier, void* refcon, Float64 starttime, Float64 endtime) noexcept;

// Preprocessors.
// A preprocessor whose initialisation fails is still handed out with the failing status; the caller destroys it.
OSStatus KVPreprocessorCreate(KVPreprocessor** processor) noexcept;
OSStatus KVPreprocessorDestroy(KVPreprocessor* processor) noexcept;
// The input format must be set before the output format, which builds the processing path.
OSStatus KVPreprocessorSetInputFormat(KVPreprocessor* processor, const AudioStreamBasicDescription* format) noexcept;
OSStatus KVPreprocessorSetOutputFormat(KVPreprocessor* processor, const AudioStreamBasicDescription* format) noexcept;
OSStatus KVPreprocessorGetInserts(KVPreprocessor* processor, KVModuleChain** inserts) noexcept;
OSStatus KVPreprocessorSetSampleRateConversionQuality(KVPreprocessor* processor, KVMixerSRCQuality quality) noexcept;
// Ramp-up (always 0) and tail time in output frames, each stored when its pointer is not NULL.
OSStatus KVPreprocessorCalculateSeamingTimes(
    KVPreprocessor* processor, Float64* totalrampup, Float64* totaltail) noexcept;
// *dstbuflen: the destination's capacity in bytes on entry, the bytes written on return.
OSStatus KVPreprocessorProcess(KVPreprocessor* processor, Float64 time, const void* srcbuffer, UInt32 srcbuflen,
    void* dstbuffer, UInt32* dstbuflen) noexcept;

// Fills a linear-PCM description; -10868 for sizes that are not whole bytes or float samples
// that are not a multiple of 32 bits.
OSStatus KVStreamFormatBuildDescription(UInt32 channels, Float64 samplerate, UInt32 sampletype, Boolean bigendian,
    Boolean interleaved, UInt32 bitspersample, AudioStreamBasicDescription* desc) noexcept;

// Track processors.
OSStatus KVTrackProcessorCreateForTrack(KVTrack* track, Float64 starttime, KVTrackProcessor** processor) noexcept;
OSStatus KVTrackProcessorDestroy(KVTrackProcessor* processor) noexcept;
// buffers: one per mix channel, each holding frames samples.
OSStatus KVTrackProcessorProcess(KVTrackProcessor* processor, UInt32 frames, Float32** buffers) noexcept;
OSStatus KVTrackProcessorPostParameterValueAtTime(
    KVTrackProcessor* processor, KVParameter* param, Float64 time, Float64 value) noexcept;
OSStatus KVTrackProcessorPostParameterRamp(KVTrackProcessor* processor, KVParameter* param, Float32 startvalue,
    Float64 starttime, Float32 endvalue, Float64 endtime) noexcept;
