/*
 * Takes one audio unit through its life in a mixer graph. Initialize opens it briefly in a shared
 * staging graph to learn its parameters and features; Install makes the working unit in the
 * owner's graph, connects it and sends it the parameter values, and Uninstall takes it out again.
 * Installing, connecting and changing formats happen under the owner's render gate, which nested
 * calls take again while it is held. Metering runs alongside: a render hook writes peaks into a
 * ring of records, and readers scan them without a lock.
 */
#include "Mixer/Model/Module.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "Audio/AudioRenderGate.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/AudioUnitParameters.h"
#include "Audio/StreamFormats.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/GraphOwner.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

const char* const kModuleSource = "Model/Module";

// Packs the first four characters of each code into a number, high byte first, so "ZRBK" becomes
// 0x5A52424B. A code must have at least four characters; the UInt8 casts keep a negative char from
// spreading its sign into the higher bytes.
bool IsOneOf(OSType manufacturer, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        if (manufacturer
            == ((OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) | (OSType(UInt8(code[2])) << 8)
                | OSType(UInt8(code[3]))))
            return true;
    return false;
}

// Units of these makers only answer their parameter list once initialised.
bool InitializesToLearn(OSType manufacturer) { return IsOneOf(manufacturer, { "ZRBK", "ElAS", "UHfX", "DFP!" }); }
// Units of these makers take parameter values only while initialised.
bool InitializesToInstall(OSType manufacturer) { return IsOneOf(manufacturer, { "ksWV", "PiMa" }); }

// Channel configurations by component type, subtype and manufacturer, so modules of the same
// component share one answer. The mutex guards the map.
struct ChannelSupportCache {
    std::mutex mutex;
    std::map<std::tuple<OSType, OSType, OSType>, std::vector<AUChannelInfo>> entries;
};

ChannelSupportCache& ChannelsSupportedCache()
{
    // Allocated once and not deleted, so it stays usable by modules destroyed during program exit.
    static ChannelSupportCache* cache = new ChannelSupportCache;
    return *cache;
}

// One staging graph serves the modules of the whole process; this lock lets one of them learn its
// unit at a time.
std::mutex& StagingGraphMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

} // namespace

const AudioStreamBasicDescription& KVModule::DefaultFormat() { return kDefaultStreamFormat; }

KVModule::KVModule() = default;

KVModule::~KVModule()
{
    // A module that was never installed has no owner, and the lock is then given a null gate.
    AudioRenderGateLock lock(mGraphOwner ? mGraphOwner->GetRenderGate() : nullptr);
    mParameters.clear();
    if (mIsInstalled) {
        // An exception leaving a destructor would end the program, so a KVError from Uninstall has
        // to stop here.
        try {
            Uninstall();
        } catch (const KVError&) {
            // The graph refused to let the node go; it goes with the graph.
        }
    }
}

AUGraph KVModule::GetStagingGraph()
{
    // The language runs this initializer once even with several threads calling. If a step throws,
    // the static stays unset and the next call starts over.
    static AUGraph staging = [] {
        AUGraph newgraph = nullptr;
        KVRequireNoErr(::NewAUGraph(&newgraph), kModuleSource);
        KVRequireNoErr(::AUGraphOpen(newgraph), kModuleSource);
        KVRequireNoErr(::AUGraphInitialize(newgraph), kModuleSource);
        return newgraph;
    }();
    return staging;
}

void KVModule::Initialize(const ComponentDescription& description)
{
    mDescriptor = description;
    Initialize();
}

// Learns the unit from a temporary instance that is gone on return; mUnit stays null until
// Install. Parameters are appended to mParameters without clearing it, so this is meant to run
// once per module.
void KVModule::Initialize()
{
    // Every module is opened here, so the built-in units are known whether or not the library's
    // load-time registration ran (a static link keeps only what is named).
    RegisterBuiltInUnits();
    std::lock_guard staging(StagingGraphMutex());
    AUNode node = 0;
    OSStatus aStatus = AUGraphNewNode(GetStagingGraph(), &mDescriptor, 0, NULL, &node);
    KVRequireText(aStatus == noErr, aStatus, "aStatus", kModuleSource);
    {
        // The staging graph outlives every module: it must not keep the units of failed lessons.
        foundation::ScopeFailure removeStagingNode([&] { AUGraphRemoveNode(GetStagingGraph(), node); });
        AudioUnit unit = nullptr;
        KVRequireNoErr(::AUGraphGetNodeInfo(GetStagingGraph(), node, NULL, NULL, NULL, &unit), kModuleSource);
        KVRequire(unit != NULL, badComponentType, kModuleSource);
        if (InitializesToLearn(mDescriptor.componentManufacturer))
            AudioUnitInitialize(unit);

        UInt32 size = 0;
        Boolean writable = false;
        OSStatus aResult = AudioUnitGetPropertyInfo(
            unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable);
        // A maker missing from InitializesToLearn may still refuse the list before initialization.
        // Such a unit is initialized here and asked again below; any other error ends the lesson.
        if (aResult == kAudioUnitErr_Uninitialized) {
            aResult = AudioUnitInitialize(unit);
            KVRequireText(aResult == noErr, aResult, "aResult", kModuleSource);
        } else {
            KVRequireText(aResult == noErr, aResult, "aResult", kModuleSource);
        }
        // Asked again because the first query may have failed and left no usable size.
        KVRequireNoErr(::AudioUnitGetPropertyInfo(
                           unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable),
            kModuleSource);

        if (size != 0) {
            std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
            KVRequireNoErr(::AudioUnitGetProperty(
                               unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size),
                kModuleSource);
            // The second call reports how many bytes it really wrote, which may be fewer than
            // announced: 12 bytes leave three 4-byte ids.
            ids.resize(size / sizeof(AudioUnitParameterID));
            for (UInt32 i = 0; i < ids.size(); ++i) {
                AudioUnitParameterInfo info {};
                size = sizeof(info);
                KVRequireNoErr(::AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   ids[i], &info, &size),
                    kModuleSource);
                // The unit's own order is kept. GetIndexedParameter and the saved value arrays
                // both count in it.
                mParameters.push_back(std::make_unique<KVParameter>(this, ids[i], info, 0, 0));
            }
        }

        mFeatureFlags = 0;
        // Bypass counts as a feature only when it can be written, since Bypass sets this property.
        if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &size, &writable)
                == noErr
            && writable)
            mFeatureFlags |= kFeatureBypass;
        if (AudioUnitGetPropertyInfo(
                unit, kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Global, 0, &size, &writable)
                == noErr
            && size == sizeof(Float64))
            mFeatureFlags |= kFeatureChannelLayout;
        // The size has to be that of a Float64, because CalculateTimeBasedProperty reads the tail
        // into one.
        if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &size, &writable)
                == noErr
            && size == sizeof(Float64))
            mFeatureFlags |= kFeatureTailTime;
        if (AudioUnitGetPropertyInfo(
                unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size, &writable)
            == noErr)
            mFeatureFlags |= kFeatureSupportedChannels;
    }
    // The guard above acts only when an exception passes, so the normal path removes the node
    // itself and can report a failure.
    KVRequireNoErr(::AUGraphRemoveNode(GetStagingGraph(), node), kModuleSource);
}

// Runs while an exception from Install is passing, so the result of removing the node is ignored
// rather than thrown. With neither a unit nor a node there is nothing to remove. The owner is
// cleared last because the graph is reached through it.
void KVModule::RemoveNodeAfterFailure()
{
    if (mUnit || mNode)
        AUGraphRemoveNode(mGraphOwner->GetGraph(), mNode);
    mUnit = nullptr;
    mNode = 0;
    mIsConnected = false;
    mGraphOwner = nullptr;
}

// Creates the node, links it to the upstream module if there is one, and then hands the unit its
// values. An upstream module must already be installed, or ConnectInputToBus refuses it and the
// new node is removed again.
void KVModule::Install(KVGraphOwner* owner, KVModule* upstream)
{
    KVRequireText(!mIsInstalled, paramErr, "! mIsInstalled", kModuleSource);
    mGraphOwner = owner;
    AudioRenderGateLock lock(mGraphOwner->GetRenderGate());
    {
        // A failed installation leaves nothing behind in the graph.
        foundation::ScopeFailure removeNode([&] { RemoveNodeAfterFailure(); });
        KVRequireNoErr(::AUGraphNewNode(mGraphOwner->GetGraph(), &mDescriptor, 0, NULL, &mNode), kModuleSource);
        KVRequireNoErr(::AUGraphGetNodeInfo(mGraphOwner->GetGraph(), mNode, NULL, NULL, NULL, &mUnit), kModuleSource);
        KVRequire(mUnit != NULL, badComponentType, kModuleSource);
        if (upstream)
            ConnectInputTo(upstream);
        // Attached as the last guarded step, so a failure before it leaves no tracker tied to a
        // removed unit.
        mTracker.AttachTo(mUnit);
    }
    // Set before the values are sent, because TrySetParameterValue drops calls while the module is
    // not installed.
    mIsInstalled = true;
    const bool initializes = InitializesToInstall(mDescriptor.componentManufacturer);
    if (initializes)
        AudioUnitInitialize(mUnit);
    // The working unit is a new instance and knows nothing of values set earlier, so each
    // parameter is given its own current value to send on.
    for (auto& parameter : mParameters)
        parameter->SetCurrentValue(parameter->GetCurrentValue());
    if (initializes)
        AudioUnitUninitialize(mUnit);
}

void KVModule::Uninstall()
{
    KVRequireText(mIsInstalled, paramErr, "mIsInstalled", kModuleSource);
    AudioRenderGateLock lock(mGraphOwner->GetRenderGate());
    // Timed values of this module must not outlive its place in the graph: the queue would
    // otherwise still hold them when the parameters are destroyed away from any graph.
    mGraphOwner->FlushEventsForModule(this);
    // The tracker lets go while the unit still exists; removing the node below ends the unit.
    mTracker.Detach();
    if (mIsConnected)
        DisconnectInput();
    KVRequireNoErr(::AUGraphRemoveNode(mGraphOwner->GetGraph(), mNode), kModuleSource);
    // Cleared only after the graph has let the node go. If removal throws, the module still counts
    // as installed and keeps its owner and node.
    mGraphOwner = nullptr;
    mIsInstalled = false;
    mUnit = nullptr;
    mNode = 0;
}

void KVModule::ConnectInputTo(KVModule* that)
{
    KVRequireText(!mIsConnected, paramErr, "! mIsConnected", kModuleSource);
    ConnectInputToBus(that, 0);
    // Set after the connection succeeds, so a refused one leaves the module unconnected. The flag
    // covers bus 0 only; callers of ConnectInputToBus keep track of other buses themselves.
    mIsConnected = true;
}

void KVModule::DisconnectInput()
{
    KVRequireText(mIsConnected, paramErr, "mIsConnected", kModuleSource);
    DisconnectInputBus(0);
    mIsConnected = false;
}

void KVModule::ReconnectInputTo(KVModule* that)
{
    // The old link goes first because ConnectInputTo refuses a connected module. If the new link
    // then fails, the module is left with no input.
    if (mIsConnected)
        DisconnectInput();
    ConnectInputTo(that);
}

void KVModule::ConnectInputToBus(KVModule* that, UInt32 inputbus)
{
    KVRequire(that->IsInstalled(), paramErr, kModuleSource);
    AudioRenderGateLock lock(mGraphOwner ? mGraphOwner->GetRenderGate() : nullptr);
    if (IsOneOf(mDescriptor.componentManufacturer, { "ZRBK" }))
        AudioUnitInitialize(mUnit);
    KVRequireNoErr(::AUGraphConnectNodeInput(mGraphOwner->GetGraph(), that->mNode, 0, mNode, inputbus), kModuleSource);
    // The upstream output rate is passed on after the link is made. The result is ignored, so a
    // unit that won't take the rate stays connected.
    Float64 rate = that->GetOutputFormat().mSampleRate;
    AudioUnitSetProperty(mUnit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, sizeof(rate));
}

void KVModule::DisconnectInputBus(UInt32 inputbus)
{
    AudioRenderGateLock lock(mGraphOwner ? mGraphOwner->GetRenderGate() : nullptr);
    KVRequireNoErr(::AUGraphDisconnectNodeInput(mGraphOwner->GetGraph(), mNode, inputbus), kModuleSource);
}

void KVModule::Reset() { KVRequireNoErr(::AudioUnitReset(GetUnit(), kAudioUnitScope_Global, 0), kModuleSource); }

// Acts on the working unit, so the module must be installed; a unit that refuses the property
// raises a KVError.
void KVModule::Bypass(bool bypass)
{
    UInt32 value = bypass ? 1 : 0;
    KVRequireNoErr(::AudioUnitSetProperty(
                       mUnit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &value, sizeof(value)),
        kModuleSource);
}

bool KVModule::IsBypassed()
{
    UInt32 value = 0;
    UInt32 size = sizeof(value);
    KVRequireNoErr(
        ::AudioUnitGetProperty(mUnit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &value, &size),
        kModuleSource);
    return value > 0;
}

Float64 KVModule::CalculateTimeBasedProperty(AudioUnitPropertyID property)
{
    // A unit that keeps no tail has none: it must not make a whole chain's sum fail.
    if (property == kAudioUnitProperty_TailTime && mUnit && !(mFeatureFlags & kFeatureTailTime))
        return 0.0;
    Float64 value = 0.0;
    UInt32 size = sizeof(value);
    KVRequireNoErr(::AudioUnitGetProperty(mUnit, property, kAudioUnitScope_Global, 0, &value, &size), kModuleSource);
    // Written as a positive test so that NaN is refused along with negative times.
    KVRequire(value >= 0.0, kAudioUnitErr_InvalidProperty, kModuleSource);
    return value;
}

// Answers from the cache when it can. The lock is not held while the unit is asked, so two threads
// may both ask about the same component; the answer stored first is kept.
std::vector<AUChannelInfo> KVModule::GetSupportedChannels(const ComponentDescription& description, AudioUnit mUnit)
{
    auto& cache = ChannelsSupportedCache();
    const auto key
        = std::make_tuple(description.componentType, description.componentSubType, description.componentManufacturer);
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.entries.find(key); it != cache.entries.end())
            return it->second;
    }
    UInt32 size = 0;
    KVRequireNoErr(::AudioUnitGetPropertyInfo(
                       mUnit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size, NULL),
        kModuleSource);
    // Rounded up so that an odd size still gets enough room: 10 bytes with 4-byte entries give (10
    // + 3) / 4 = 3 entries, and 12 bytes are offered.
    std::vector<AUChannelInfo> infos((size + sizeof(AUChannelInfo) - 1) / sizeof(AUChannelInfo));
    size = UInt32(infos.size() * sizeof(AUChannelInfo));
    KVRequireNoErr(::AudioUnitGetProperty(
                       mUnit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, infos.data(), &size),
        kModuleSource);
    infos.resize(size / sizeof(AUChannelInfo));
    std::lock_guard lock(cache.mutex);
    // If another thread stored this key meanwhile, emplace changes nothing and the earlier entry
    // is returned.
    return cache.entries.emplace(key, std::move(infos)).first->second;
}

// Both sides of one entry must match, and -1 accepts any count: {-1, 2} takes 6 in and 2 out but
// not 2 in and 6 out. A unit without the property raises an error here instead of returning false;
// kFeatureSupportedChannels tells whether it has it.
bool KVModule::SupportsChannels(UInt32 inputChannels, UInt32 outputChannels)
{
    // Compared as SInt64 so that a negative offer can't turn into a large unsigned count.
    auto matches = [](SInt16 offered, UInt32 wanted) { return offered == -1 || SInt64(offered) == SInt64(wanted); };
    for (const AUChannelInfo& info : GetSupportedChannels(mDescriptor, mUnit))
        if (matches(info.inChannels, inputChannels) && matches(info.outChannels, outputChannels))
            return true;
    return false;
}

AudioStreamBasicDescription KVModule::GetFormat(AudioUnitScope scope)
{
    // Before installation there is no unit to ask, so callers get the default format instead of an
    // error.
    if (!mIsInstalled)
        return DefaultFormat();
    AudioStreamBasicDescription format {};
    UInt32 size = sizeof(format);
    KVRequireNoErr(
        ::AudioUnitGetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format, &size), kModuleSource);
    return format;
}

void KVModule::SetFormat(AudioUnitScope scope, const AudioStreamBasicDescription& format)
{
    // A format change reallocates the unit's buffers: no render may be inside it meanwhile.
    AudioRenderGateLock lock(mGraphOwner ? mGraphOwner->GetRenderGate() : nullptr);
    // Audio units generally refuse a new stream format while initialized. For this maker the unit
    // is uninitialized first, and it is not initialized again here.
    if (IsOneOf(mDescriptor.componentManufacturer, { "ksWV" }))
        AudioUnitUninitialize(mUnit);
    OSStatus aResult = AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof(format));
    KVRequireText(aResult == noErr, aResult, "aResult", kModuleSource);
}

void KVModule::ResyncFormatFromInput() { SetOutputFormat(GetInputFormat()); }

void KVModule::FillInComponentStrings(bool wantName, bool wantDescription)
{
    // The component calls work on a copy, so mDescriptor stays as it was.
    ComponentDescription desc = mDescriptor;
    Component cmp = FindNextComponent(nullptr, &desc);
    KVRequire(cmp != NULL, badComponentType, kModuleSource);
    std::string name;
    std::string info;
    OSStatus status = GetComponentInfo(cmp, &desc, wantName ? &name : nullptr, wantDescription ? &info : nullptr);
    KVRequireText(status == noErr, status, "::GetComponentInfo(cmp, &desc, nameh, desch, NULL)", kModuleSource);
    // An empty string is kept as no value, so CopyName will look it up again on its next call;
    // descriptions behave the same way.
    if (wantName)
        mName = name.empty() ? std::nullopt : std::optional<std::string>(name);
    if (wantDescription)
        mDescription = info.empty() ? std::nullopt : std::optional<std::string>(info);
}

std::optional<std::string> KVModule::CopyName()
{
    if (!mName)
        FillInComponentStrings(true, false);
    return mName;
}

std::optional<std::string> KVModule::CopyDescription()
{
    if (!mDescription)
        FillInComponentStrings(false, true);
    return mDescription;
}

// Returns a status instead of throwing. Without an installed unit it reports success and sends
// nothing, since Install sends the parameters' values later.
OSStatus KVModule::TrySetParameterValue(
    AudioUnitParameterID index, AudioUnitScope scope, AudioUnitElement elem, Float32 value, UInt32 sampleOffset)
{
    if (!mIsInstalled)
        return noErr;
    AudioUnitParameter parameter { mUnit, index, scope, elem };
    OSStatus status = AUParameterSet(NULL, NULL, &parameter, value, sampleOffset);
    // A unit that takes values only when initialized is initialized and given the value once more.
    // It is left initialized afterwards.
    if (status == kAudioUnitErr_Uninitialized) {
        status = AudioUnitInitialize(mUnit);
        if (status != noErr)
            return status;
        status = AUParameterSet(NULL, NULL, &parameter, value, sampleOffset);
    }
    // A value the unit rejects as invalid counts as success, so it does not stop a caller that is
    // setting a whole series.
    return status == kAudioUnitErr_InvalidPropertyValue ? noErr : status;
}

void KVModule::SetParameterValue(
    AudioUnitParameterID index, AudioUnitScope scope, AudioUnitElement elem, Float32 value, UInt32 sampleOffset)
{
    OSStatus status = TrySetParameterValue(index, scope, elem, value, sampleOffset);
    KVRequireText(status == noErr, status, "status", kModuleSource);
}

void KVModule::GetParameterValue(
    AudioUnitParameterID index, AudioUnitScope scope, AudioUnitElement elem, Float32& value)
{
    // The caller's variable is left untouched here, so it should hold a sensible value before the
    // call.
    if (!mIsInstalled)
        return;
    KVRequireNoErr(::AudioUnitGetParameter(mUnit, index, scope, elem, &value), kModuleSource);
}

// The module keeps ownership; the pointer is good only while the module lives.
KVParameter* KVModule::GetIndexedParameter(UInt32 index) const
{
    KVRequire(index < CountParameters(), paramErr, kModuleSource);
    return mParameters[index].get();
}

void KVModule::EnableMetering()
{
    AudioRenderGateLock lock(mGraphOwner ? mGraphOwner->GetRenderGate() : nullptr);
    // Checked under the gate, so enabling twice adds the hook once and a single DisableMetering
    // removes it.
    if (mMetering)
        return;
    mTracker.AddHook(&mLevelsCollector);
    mMetering = true;
}

void KVModule::DisableMetering()
{
    AudioRenderGateLock lock(mGraphOwner ? mGraphOwner->GetRenderGate() : nullptr);
    if (!mMetering)
        return;
    mTracker.RemoveHook(&mLevelsCollector);
    mMetering = false;
}

bool KVModule::GetPastMeterValues(Float64 start, Float64 end, UInt32& channels, Float32* values) const
{
    // Both ends are rounded down to whole samples, so 100.7 asks from sample 100.
    return mLevelsCollector.GetPastMeterValues(std::floor(start), std::floor(end), channels, values);
}

// Called after a render, it takes no lock and allocates nothing. The sequence number is odd while
// a record is being written and even when it is complete: 6 becomes 7, then 8. This relies on one
// writer at a time.
OSStatus KVModule::LevelsCollector::PostRender(
    UInt32, const AudioTimeStamp& timestamp, UInt32, UInt32 frames, const AudioBufferList& data)
{
    // The records form a ring; once it is full, each render overwrites the oldest.
    Record& r = mRecords[mNextRecord];
    mNextRecord = (mNextRecord + 1) % kRecords;
    const UInt32 sequence = r.sequence.load(std::memory_order_relaxed);
    r.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Keeps the field writes from being seen ahead of the odd number. It pairs with the acquire
    // fence in the reader.
    std::atomic_thread_fence(std::memory_order_release);
    r.sampleTime.store(timestamp.mSampleTime, std::memory_order_relaxed);
    r.frames.store(frames, std::memory_order_relaxed);
    // A record has room for 16 channels; further buffers are not metered.
    const UInt32 channels = std::min(data.mNumberBuffers, kMaxChannels);
    r.channels.store(channels, std::memory_order_relaxed);
    for (UInt32 c = 0; c < channels; ++c) {
        const AudioBuffer& buffer = data.mBuffers[c];
        const auto* samples = static_cast<const Float32*>(buffer.mData);
        // The count is limited by what the buffer really holds: 512 frames with 1024 bytes of data
        // read 256 samples. A null buffer reads none and stores a maximum of zero.
        const UInt32 count = samples ? std::min<UInt32>(frames, buffer.mDataByteSize / sizeof(Float32)) : 0;
        Float32 maximum = 0.0f;
        for (UInt32 i = 0; i < count; ++i)
            if (samples[i] > maximum)
                maximum = samples[i];
        r.maxima[c].store(maximum, std::memory_order_relaxed);
    }
    // The release makes the fields visible to a reader that sees this even number through its
    // acquire load.
    r.sequence.store(sequence + 2, std::memory_order_release);
    return noErr;
}

// Writes the fields without marking records odd, so no render hook or reader may be running
// meanwhile.
void KVModule::LevelsCollector::Reset()
{
    for (Record& r : mRecords) {
        r.sequence.store(0);
        r.sampleTime.store(0.0);
        r.frames.store(0);
        r.channels.store(0);
        for (auto& maximum : r.maxima)
            maximum.store(0.0f);
    }
    mNextRecord = 0;
}

// On entry n is the room in output, which is zeroed up to it; on return n has shrunk to the
// smallest channel count among the matching records. Each channel gets its highest stored maximum.
// With no match the result is false, n is unchanged and the output stays zero.
bool KVModule::LevelsCollector::GetPastMeterValues(Float64 t0, Float64 t1, UInt32& n, Float32* output) const
{
    std::fill(output, output + n, 0.0f);
    bool found = false;
    for (const Record& r : mRecords) {
        // A record being rewritten is read again; after many tries it is skipped rather than waited for.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const UInt32 before = r.sequence.load(std::memory_order_acquire);
            // An odd number means a write is in progress, so this try is spent and the record is
            // looked at again.
            if (before & 1)
                continue;
            const Float64 time = r.sampleTime.load(std::memory_order_relaxed);
            const UInt32 frames = r.frames.load(std::memory_order_relaxed);
            const UInt32 channels = r.channels.load(std::memory_order_relaxed);
            Float32 maxima[kMaxChannels];
            for (UInt32 c = 0; c < kMaxChannels; ++c)
                maxima[c] = r.maxima[c].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            // A changed number means the copy may mix two renders, so it is thrown away.
            if (r.sequence.load(std::memory_order_relaxed) != before)
                continue;
            // Any overlap counts: for 1000 to 1500, a record at 900 with 512 frames reaches 1412
            // and is included whole, with its peak from before 1000 too.
            if (time <= t1 && time + frames >= t0) {
                found = true;
                n = std::min(n, channels);
                for (UInt32 c = 0; c < n; ++c)
                    output[c] = std::max(output[c], maxima[c]);
            }
            // A consistent copy has been dealt with, in the window or not, so the remaining tries
            // are skipped.
            break;
        }
    }
    return found;
}
