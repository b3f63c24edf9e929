// The interface functions of insert chains, modules, parameters, preprocessors,
// track processors and the stream format builder.
#include <cmath>
#include <new>

#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"
#include "Foundation/PropertyList.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/API/InterfaceCall.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/Preprocessor.h"
#include "Mixer/Model/TrackProcessor.h"

namespace {

// Absent text gives a null reference, not an empty string. A present one becomes a new object that
// this file keeps no hold of, so the receiver of the reference has to release it.
CFStringRef CopyString(const std::optional<std::string>& text)
{
    return text ? new foundation::PropertyList(*text) : nullptr;
}

} // namespace

// Insert chains.

OSStatus KVModuleChainAddModule(KVModuleChain* chain, KVModule* module) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] { chain->AddModule(module); });
}

OSStatus KVModuleChainAddModuleAtIndex(KVModuleChain* chain, KVModule* module, UInt32 index) noexcept
{
    NOT_REALTIME;
    return KVInterfaceCall([&] { chain->AddModuleAtIndex(module, index); });
}

OSStatus KVModuleChainRemoveModule(KVModuleChain* chain, KVModule* module) noexcept
{
    NOT_REALTIME;
    // A false answer from RemoveModule is no exception by itself; KVRequire turns it into
    // failedErr so that the client learns that nothing was removed.
    return KVInterfaceCall([&] { KVRequire(chain->RemoveModule(module), failedErr, kKVInterfaceSource); });
}

OSStatus KVModuleChainCountModules(KVModuleChain* chain, UInt32* count) noexcept
{
    return KVInterfaceGet(count, [&] { return chain->CountModules(); });
}

OSStatus KVModuleChainGetIndexedModule(KVModuleChain* chain, UInt32 index, KVModule** module) noexcept
{
    return KVInterfaceGet(module, [&] { return chain->GetIndexedModule(index); });
}

OSStatus KVModuleChainMoveModule(KVModuleChain* chain, UInt32 index, KVModule* module) noexcept
{
    // The checks stand inside the lambda because they throw KVError. Thrown outside
    // KVInterfaceCall, the error would leave a noexcept function and end the process.
    return KVInterfaceCall([&] {
        KVRequire(chain != NULL, paramErr, kKVInterfaceSource);
        KVRequire(module != NULL, paramErr, kKVInterfaceSource);
        // The interface takes the index before the module, MoveModule takes the module first.
        chain->MoveModule(module, index);
    });
}

OSStatus KVModuleChainSetBypassForModule(
    KVModuleChain* chain, KVModule* module, Boolean bypass, Float64 offset) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(chain != NULL, paramErr, kKVInterfaceSource);
        KVRequire(module != NULL, paramErr, kKVInterfaceSource);
        // Boolean is a byte that may hold more than 0 and 1; comparing with 0 makes every nonzero
        // value, such as 2, a plain true before it reaches the chain.
        chain->BypassModule(module, bypass != 0, offset);
    });
}

OSStatus KVModuleChainGetBypassForModule(KVModuleChain* chain, KVModule* module, Boolean* outBypass) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(chain != NULL, paramErr, kKVInterfaceSource);
        KVRequire(module != NULL, paramErr, kKVInterfaceSource);
        // The out pointer is checked together with the inputs, before the chain is asked, so a bad
        // call fails without having read any state.
        KVRequire(outBypass != NULL, paramErr, kKVInterfaceSource);
        *outBypass = chain->GetIsModuleBypassed(module);
    });
}

OSStatus KVModuleChainSetBypassForChain(KVModuleChain* chain, Boolean bypass, Float64 offset) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(chain != NULL, paramErr, kKVInterfaceSource);
        // Works on the chain as a whole, so no module is named or checked; the state set here is
        // read back with KVModuleChainGetBypassForChain, not with the per-module getter.
        chain->BypassEntireChain(bypass != 0, offset);
    });
}

OSStatus KVModuleChainGetBypassForChain(KVModuleChain* chain, Boolean* outBypass) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(chain != NULL, paramErr, kKVInterfaceSource);
        KVRequire(outBypass != NULL, paramErr, kKVInterfaceSource);
        *outBypass = chain->GetIsEntireChainBypassed();
    });
}

// Modules.

OSStatus KVModuleCreateFromAudioUnit(const ComponentDescription* description, KVModule** module) noexcept
{
    // Creation takes two steps, the plain constructor and then Initialize, which does the work
    // that can fail for a given description. The caller ends up with either an initialized module
    // or NULL.
    return KVInterfaceCall([&] {
        KVRequire(description != NULL, paramErr, kKVInterfaceSource);
        // Has to come before the first write through module, which clears the caller's pointer so
        // that a failing allocation leaves NULL there and not an old value.
        KVRequire(module != NULL, paramErr, kKVInterfaceSource);
        *module = NULL;
        KVModule* created = new KVModule;
        *module = created;
        {
            // Runs only when the scope is left by an exception. The caller's pointer already holds
            // the new module at this point, so it is cleared first and the module deleted after;
            // without the guard a failed Initialize would leak the module and leave the caller a
            // half-built one.
            foundation::ScopeFailure deleteModule([&] {
                *module = NULL;
                delete created;
            });
            created->Initialize(*description);
        }
    });
}

OSStatus KVModuleDestroy(KVModule* module) noexcept
{
    // Deleting a null pointer does nothing, so a null module is not an error here. The same holds
    // for the other two Destroy functions below.
    return KVInterfaceCall([&] { delete module; });
}

OSStatus KVModuleCopyName(KVModule* module, CFStringRef* name) noexcept
{
    // A module without a name yields a null reference through CopyString and still counts as a
    // success, so clients have to test the reference as well as the status.
    return KVInterfaceGet(name, [&] { return CopyString(module->CopyName()); });
}

OSStatus KVModuleCopyDescription(KVModule* module, CFStringRef* description) noexcept
{
    // As with the name, a missing description is reported as a null reference, not as an error.
    return KVInterfaceGet(description, [&] { return CopyString(module->CopyDescription()); });
}

OSStatus KVModuleCountParameters(KVModule* module, UInt32* count) noexcept
{
    return KVInterfaceGet(count, [&] { return module->CountParameters(); });
}

OSStatus KVModuleGetIndexedParameter(KVModule* module, UInt32 index, KVParameter** param) noexcept
{
    return KVInterfaceGet(param, [&] { return module->GetIndexedParameter(index); });
}

OSStatus KVModuleSupportsBypass(KVModule* module, Boolean* supported) noexcept
{
    return KVInterfaceGet(supported, [&] { return module->SupportsBypass(); });
}

OSStatus KVModuleSetBypassState(KVModule* module, Boolean bypass) noexcept
{
    // Unlike the chain's bypass calls, this one takes no offset and addresses the module directly,
    // without going through a chain.
    return KVInterfaceCall([&] { module->Bypass(bypass != 0); });
}

OSStatus KVModuleEnableMetering(KVModule* module) noexcept
{
    return KVInterfaceCall([&] { module->EnableMetering(); });
}

OSStatus KVModuleDisableMetering(KVModule* module) noexcept
{
    return KVInterfaceCall([&] { module->DisableMetering(); });
}

OSStatus KVModuleGetPastMeterValues(
    KVModule* module, Float64 starttime, Float64 endtime, UInt32* channels, Float32* levels) noexcept
{
    return KVInterfaceCall([&] {
        // Both pointers are needed: levels receives the values, and channels is dereferenced to
        // make the call below.
        KVRequire(levels != NULL, paramErr, kKVInterfaceSource);
        KVRequire(channels != NULL, paramErr, kKVInterfaceSource);
        // GetPastMeterValues reports failure by answering false, which is turned into failedErr
        // here; errors it throws itself keep their own status.
        if (!module->GetPastMeterValues(starttime, endtime, *channels, levels))
            throw KVError(failedErr, "module->GetPastMeterValues(starttime, endtime, *channels, levels)",
                kKVInterfaceSource, __LINE__);
    });
}

OSStatus KVModuleGetAudioUnit(KVModule* module, AudioUnit* unit) noexcept
{
    return KVInterfaceGet(unit, [&] { return module->GetUnit(); });
}

// The three property functions pass the request on to the module's audio unit and return the
// unit's status unchanged, so clients see Audio Unit error codes here and not the mixer's own.
OSStatus KVModuleGetAudioUnitPropertyInfo(KVModule* module, AudioUnitPropertyID id, AudioUnitScope scope,
    AudioUnitElement element, UInt32* size, Boolean* writable) noexcept
{
    return AudioUnitGetPropertyInfo(module->GetUnit(), id, scope, element, size, writable);
}

OSStatus KVModuleGetAudioUnitProperty(KVModule* module, AudioUnitPropertyID id, AudioUnitScope scope,
    AudioUnitElement element, void* data, UInt32* size) noexcept
{
    // size works both ways, as usual for AudioUnitGetProperty: the room in data on entry, the
    // bytes used on return. The setter below only reads its data and takes the size by value.
    return AudioUnitGetProperty(module->GetUnit(), id, scope, element, data, size);
}

OSStatus KVModuleSetAudioUnitProperty(KVModule* module, AudioUnitPropertyID id, AudioUnitScope scope,
    AudioUnitElement element, const void* data, UInt32 size) noexcept
{
    return AudioUnitSetProperty(module->GetUnit(), id, scope, element, data, size);
}

OSStatus KVModuleGetFeatureSupport(KVModule* module, UInt32* features) noexcept
{
    return KVInterfaceGet(features, [&] { return module->GetFeatureSupport(); });
}

OSStatus KVModuleSupportsChannelConfiguration(
    KVModule* module, UInt32 inputchannels, UInt32 outputchannels, Boolean* supported) noexcept
{
    // An unsupported combination is a successful call that answers false; the status tells only
    // whether the question could be asked.
    return KVInterfaceGet(supported, [&] { return module->SupportsChannels(inputchannels, outputchannels); });
}

OSStatus KVModuleGetAudioUnitEffectDescriptionForFind(ComponentDescription* description) noexcept
{
    // Only the type is filled in. In a component search a zero subtype, manufacturer or flag mask
    // matches anything, so searching with this description finds every effect unit, whoever made
    // it.
    return KVInterfaceGet(description, [] { return ComponentDescription { kAudioUnitType_Effect, 0, 0, 0, 0 }; });
}

// Parameters.

OSStatus KVParameterCopyName(KVParameter* param, CFStringRef* name) noexcept
{
    // CopyName gives a plain string here and not an optional one, so CopyString is not needed and
    // a successful call yields an object. The caller owns it.
    return KVInterfaceGet(name, [&] { return new foundation::PropertyList(param->CopyName()); });
}

OSStatus KVParameterGetRangeInfo(KVParameter* param, Float32* minvalue, Float32* maxvalue, Float32* defaultvalue,
    UInt32* unit, UInt32* flags) noexcept
{
    return KVInterfaceCall([&] {
        // GetRangeInfo fills all five values at once, while a client may pass null for those it
        // doesn't want. Collecting them in locals allows that, and leaves every output untouched
        // when GetRangeInfo throws.
        Float32 minimum, maximum, defaultValue;
        UInt32 unitValue, flagsValue;
        param->GetRangeInfo(minimum, maximum, defaultValue, unitValue, flagsValue);
        if (minvalue)
            *minvalue = minimum;
        if (maxvalue)
            *maxvalue = maximum;
        if (defaultvalue)
            *defaultvalue = defaultValue;
        if (unit)
            *unit = unitValue;
        if (flags)
            *flags = flagsValue;
    });
}

OSStatus KVParameterIsRealtime(KVParameter* param, Boolean* isrealtime) noexcept
{
    return KVInterfaceGet(isrealtime, [&] { return param->IsRealtime(); });
}

OSStatus KVParameterHasValueNames(KVParameter* param, Boolean* hasnames) noexcept
{
    return KVInterfaceGet(hasnames, [&] { return param->HasValueNames(); });
}

// Tells two cases apart: a parameter without value names gives NULL, while one whose list is
// present but empty gives an array with no elements. Both are successes.
OSStatus KVParameterCopyValueNames(KVParameter* param, CFArrayRef* names) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(names != NULL, paramErr, kKVInterfaceSource);
        std::optional<std::vector<std::string>> list = param->CopyValueNames();
        if (!list) {
            *names = NULL;
            return;
        }
        // Each name is wrapped as a string element first, since the array is built from property
        // list values. The elements are then moved into it, which saves a second copy of the
        // strings.
        std::vector<foundation::PropertyList> elements(list->begin(), list->end());
        *names = new foundation::PropertyList(foundation::PropertyList::array(std::move(elements)));
    });
}

OSStatus KVParameterGetCurrentValue(KVParameter* param, Float32* value) noexcept
{
    return KVInterfaceGet(value, [&] { return param->GetCurrentValue(); });
}

OSStatus KVParameterGetCurrentValueFromAudioUnit(KVParameter* param, Float32* value) noexcept
{
    return KVInterfaceGet(value, [&] { return param->GetCurrentValueFromAudioUnit(); });
}

OSStatus KVParameterSetCurrentValue(KVParameter* param, Float32 value) noexcept
{
    return KVInterfaceCall([&] { param->SetCurrentValue(value); });
}

OSStatus KVParameterAddNotifier(KVParameter* param, KVValueNotifierUPP notifier, void* refcon) noexcept
{
    return KVInterfaceCall([&] { param->AddNotifier(notifier, refcon); });
}

OSStatus KVParameterRemoveNotifier(KVParameter* param, KVValueNotifierUPP notifier, void* refcon) noexcept
{
    // The notifier and its refcon together name the registration, so both have to be the values
    // given to KVParameterAddNotifier. When RemoveNotifier answers false, the client gets
    // failedErr.
    return KVInterfaceCall([&] { KVRequire(param->RemoveNotifier(notifier, refcon), failedErr, kKVInterfaceSource); });
}

OSStatus KVParameterPostValueAtTime(KVParameter* param, Float32 value, Float64 time) noexcept
{
    return KVInterfaceCall([&] { param->PostValueAtTime(value, time); });
}

OSStatus KVParameterPostRamp(
    KVParameter* param, Float32 startvalue, Float64 starttime, Float32 endvalue, Float64 endtime) noexcept
{
    return KVInterfaceCall([&] { param->PostRamp(startvalue, starttime, endvalue, endtime); });
}

OSStatus KVParameterPostComplexRamp(
    KVParameter* param, KVValueSupplierUPP supplier, void* refcon, Float64 starttime, Float64 endtime) noexcept
{
    return KVInterfaceCall([&] { param->PostComplexRamp(supplier, refcon, starttime, endtime); });
}

// Preprocessors.

OSStatus KVPreprocessorCreate(KVPreprocessor** processor) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(processor != NULL, paramErr, kKVInterfaceSource);
        KVPreprocessor* created = new KVPreprocessor;
        *processor = created;
        created->Initialize();
    });
}

OSStatus KVPreprocessorDestroy(KVPreprocessor* processor) noexcept
{
    return KVInterfaceCall([&] { delete processor; });
}

OSStatus KVPreprocessorSetInputFormat(KVPreprocessor* processor, const AudioStreamBasicDescription* format) noexcept
{
    return KVInterfaceCall([&] {
        // The format is handed on by reference, so null has to be refused before it is
        // dereferenced.
        KVRequire(format != NULL, paramErr, kKVInterfaceSource);
        processor->SetInputFormat(*format);
    });
}

OSStatus KVPreprocessorSetOutputFormat(KVPreprocessor* processor, const AudioStreamBasicDescription* format) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(format != NULL, paramErr, kKVInterfaceSource);
        processor->SetOutputFormat(*format);
    });
}

OSStatus KVPreprocessorGetInserts(KVPreprocessor* processor, KVModuleChain** inserts) noexcept
{
    return KVInterfaceGet(inserts, [&] { return processor->GetInserts(); });
}

OSStatus KVPreprocessorSetSampleRateConversionQuality(KVPreprocessor* processor, KVMixerSRCQuality quality) noexcept
{
    return KVInterfaceCall([&] { processor->SetSampleRateConverter(quality); });
}

OSStatus KVPreprocessorCalculateSeamingTimes(
    KVPreprocessor* processor, Float64* totalrampup, Float64* totaltail) noexcept
{
    return KVInterfaceCall([&] {
        // Either result may be left out, but a call that asks for neither is refused. Each time is
        // calculated only when its pointer is given.
        KVRequire((totalrampup != NULL) || (totaltail != NULL), paramErr, kKVInterfaceSource);
        if (totalrampup)
            *totalrampup = processor->CalculateRampUpTime();
        if (totaltail)
            *totaltail = processor->CalculateTailTime();
    });
}

OSStatus KVPreprocessorProcess(KVPreprocessor* processor, Float64 time, const void* srcbuffer, UInt32 srcbuflen,
    void* dstbuffer, UInt32* dstbuflen) noexcept
{
    return KVInterfaceCall([&] {
        KVRequire(srcbuffer != NULL, paramErr, kKVInterfaceSource);
        KVRequire(dstbuffer != NULL, paramErr, kKVInterfaceSource);
        KVRequire(dstbuflen != NULL, paramErr, kKVInterfaceSource);
        // Process works with a local copy of the length. The caller's *dstbuflen is replaced only
        // after Process has returned, so it keeps its value when Process throws.
        UInt32 written = *dstbuflen;
        processor->Process(time, srcbuffer, srcbuflen, dstbuffer, written);
        *dstbuflen = written;
    });
}

// Stream formats.

OSStatus KVStreamFormatBuildDescription(UInt32 channels, Float64 samplerate, UInt32 sampletype, Boolean bigendian,
    Boolean interleaved, UInt32 bitspersample, AudioStreamBasicDescription* desc) noexcept
{
    return KVInterfaceCall([&] {
        // Samples have to fill whole bytes, because the frame size below is found by dividing by
        // 8: 16 and 24 bits pass, 20 bits is refused.
        KVRequire((bitspersample % 8) == 0, kAudioUnitErr_FormatNotSupported, kKVInterfaceSource);
        // Float samples must also come in multiples of 32 bits, so 32 and 64 pass while 16 and 24
        // are refused. Integer samples skip this test.
        KVRequire((sampletype != kKVSamplesAreFloat) || ((bitspersample % 32) == 0), kAudioUnitErr_FormatNotSupported,
            kKVInterfaceSource);
        desc->mSampleRate = samplerate;
        desc->mFormatID = kAudioFormatLinearPCM;
        // Plain assignment, so flags left in desc by the caller are dropped; the later lines only
        // add to this value. Packed holds because the frame size is computed without padding.
        desc->mFormatFlags = kAudioFormatFlagIsPacked;
        desc->mChannelsPerFrame = channels;
        desc->mBitsPerChannel = bitspersample;
        desc->mFramesPerPacket = 1;
        if (interleaved) {
            // An interleaved frame holds one sample of every channel: 16-bit stereo gives 16 / 8 *
            // 2 = 4 bytes, 24-bit stereo 6.
            desc->mBytesPerFrame = bitspersample / 8 * channels;
        } else {
            // Without interleaving each channel has a buffer of its own, and the frame size counts
            // one channel only: 32-bit stereo gives 4 bytes, although mChannelsPerFrame stays 2.
            desc->mBytesPerFrame = bitspersample / 8;
            desc->mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
        }
        // With one frame in a packet, the two sizes have to be equal. This must follow the
        // branches above, which set the frame size.
        desc->mBytesPerPacket = desc->mBytesPerFrame;
        // A sample type that is neither float nor signed integer sets no flag, which in linear PCM
        // means unsigned integers. In the same way a clear big-endian flag means little-endian
        // samples.
        if (sampletype == kKVSamplesAreFloat)
            desc->mFormatFlags |= kAudioFormatFlagIsFloat;
        else if (sampletype == kKVSamplesAreSignedInteger)
            desc->mFormatFlags |= kAudioFormatFlagIsSignedInteger;
        if (bigendian)
            desc->mFormatFlags |= kAudioFormatFlagIsBigEndian;
    });
}

// Track processors.

OSStatus KVTrackProcessorCreateForTrack(KVTrack* track, Float64 starttime, KVTrackProcessor** processor) noexcept
{
    // No guard is needed as in KVModuleCreateFromAudioUnit: all the work is in the constructor,
    // and when that throws, the new expression frees the memory itself.
    return KVInterfaceGet(processor, [&] { return new KVTrackProcessor(track, starttime); });
}

OSStatus KVTrackProcessorDestroy(KVTrackProcessor* processor) noexcept
{
    return KVInterfaceCall([&] { delete processor; });
}

OSStatus KVTrackProcessorProcess(KVTrackProcessor* processor, UInt32 frames, Float32** buffers) noexcept
{
    return KVInterfaceCall([&] { processor->Process(frames, buffers); });
}

OSStatus KVTrackProcessorPostParameterValueAtTime(
    KVTrackProcessor* processor, KVParameter* param, Float64 time, Float64 value) noexcept
{
    // The value arrives as Float64, unlike in the ramp call below, and is narrowed to Float32, so
    // digits beyond single precision are lost. Time keeps its full precision.
    return KVInterfaceCall([&] { processor->PostParameterValueAtTime(param, time, Float32(value)); });
}

OSStatus KVTrackProcessorPostParameterRamp(KVTrackProcessor* processor, KVParameter* param, Float32 startvalue,
    Float64 starttime, Float32 endvalue, Float64 endtime) noexcept
{
    return KVInterfaceCall([&] { processor->PostParameterRamp(param, startvalue, starttime, endvalue, endtime); });
}
