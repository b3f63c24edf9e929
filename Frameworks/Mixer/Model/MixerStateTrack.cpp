/*
 * Saves a mixer track as a property list and builds the track up again from one. Restoring is a
 * fixed sequence: features first, then the values of the chains, level and panner the track turns
 * out to have, then installation, input format and final initialization. The track is enabled at
 * the very end, so an error on the way stops before that step.
 */
#include "Foundation/PropertyList.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/MixerStateValues.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/RateConvertingSupplier.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Model/StageFormats.h"
#include "Mixer/Model/Track.h"

namespace {

const char* const kMixerStateTrackSource = "Model/Track";

Float32 FirstParameterValue(KVModule* module) { return module->GetIndexedParameter(0)->GetCurrentValue(); }

// A chain the track lacks, or a key that is missing or of another kind, is skipped without an
// error.
void ReadChain(KVModuleChain* chain, const foundation::PropertyList& state, std::string_view key)
{
    if (!chain)
        return;
    if (const foundation::PropertyList* inserts = CFDictionaryFind(state, key, KVStateValueType::Dictionary))
        chain->Deserialize(*inserts);
}

// An empty chain writes no key, which ReadChain accepts as no inserts.
void WriteChain(KVModuleChain* chain, foundation::PropertyList& dictionary, std::string key)
{
    if (chain && chain->CountModules() > 0)
        dictionary.set(std::move(key), chain->Serialize());
}

} // namespace

foundation::PropertyList KVTrack::Serialize()
{
    foundation::PropertyList dictionary = foundation::PropertyList::dictionary();
    // Stored as a signed number and cast back to UInt32 on reading, so a mask with the top bit set
    // survives: 0x80000000 is written as -2147483648 and returns as 0x80000000.
    CFDictionaryPutNumber(dictionary, "featues", SInt32(mFeatures));
    WriteChain(mPreFaderInserts.get(), dictionary, "pre-fader-inserts");
    WriteChain(mPostFaderInserts.get(), dictionary, "post-fader-inserts");
    CFDictionaryPutNumber(dictionary, "input-sample-rate", mInputSampleRate);
    CFDictionaryPutNumber(dictionary, "input-channels", SInt32(mInputChannelCount));
    if (mInputUserData)
        dictionary.set("input-user-data", *mInputUserData);
    if (mLevelModule)
        CFDictionaryPutNumber(dictionary, "level", FirstParameterValue(mLevelModule.get()));
    if (mPannerModule)
        dictionary.set("panner", mPannerModule->Serialize());
    dictionary.set("mute", mMuted.load());
    dictionary.set("solo", mSoloed.load());
    return dictionary;
}

void KVTrack::Deserialize(const foundation::PropertyList& state)
{
    // This has to come first, since the lines below test which chains and modules exist. A list
    // without a feature number gets kKVTrackFeaturesAllMask.
    const foundation::PropertyList* storedfeatures = CFDictionaryFind(state, "featues", KVStateValueType::Number);
    InitializeFeatures(storedfeatures ? UInt32(CFNumberGet<SInt32>(*storedfeatures)) : kKVTrackFeaturesAllMask);

    if (const foundation::PropertyList* userdata = state.find("input-user-data"))
        PutInputUserData(userdata);
    ReadChain(mPreFaderInserts.get(), state, "pre-fader-inserts");
    // Unlike the inserts, a level is required once the track has a level module; a missing key is
    // an error. The same holds for the panner.
    if (mLevelModule)
        mLevelModule->GetIndexedParameter(0)->SetCurrentValue(
            KVStateRealToFloat(CFDictionaryGetNumber<Float64>(state, "level")));
    ReadChain(mPostFaderInserts.get(), state, "post-fader-inserts");
    if (mPannerModule)
        mPannerModule->Deserialize(CFDictionaryGet(state, "panner", KVStateValueType::Dictionary));

    // KVModule::Install sends the parameter values a module holds to its new unit, so the values
    // are read before this point.
    InstallModules();

    KVRequireNoErr(SetMuteFlag(CFDictionaryGetBoolean(state, "mute")), kMixerStateTrackSource);
    // The solo flag is only checked here: the mixer sets it once the track has joined a list.
    CFDictionaryGetBoolean(state, "solo");

    const Float64 inputsamplerate = CFDictionaryGetSampleRate(state, "input-sample-rate");
    const UInt32 inputchannels = CFDictionaryGetCount(state, "input-channels");
    // Zero channels pass; negative counts were already refused by CFDictionaryGetCount. The limit
    // is checked before the count reaches SetInputFormat.
    KVRequire(inputchannels <= KVRateConvertingSupplier::kMaxChannels, paramErr, kMixerStateTrackSource);
    SetInputFormat(inputchannels, inputsamplerate);

    Initialized();
    // Insert units that keep values per channel kernel lose what they were given before the graph made them.
    for (KVModuleChain* chain : { mPreFaderInserts.get(), mPostFaderInserts.get() })
        if (chain)
            for (UInt32 i = 0; i < chain->CountModules(); ++i)
                KVRefreshParameterValues(chain->GetIndexedModule(i));
    SetEnabledImmediate(true);
}
