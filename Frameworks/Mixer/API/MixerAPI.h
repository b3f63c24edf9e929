#pragma once
// The mixer's flat interface: opaque handles, statuses, constants and the
// callback types with their New, Invoke and Dispose functions. Every function
// other than the callback functions answers an OSStatus, 0 on success.
#include "Audio/CoreAudioTypes.h"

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
