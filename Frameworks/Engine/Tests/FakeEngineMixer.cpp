/*
 * Answers the KV mixer calls from one shared record instead of a working mixer. Calls that set
 * something write it into the record, calls that ask read it back, and tests place values and
 * failure codes there beforehand. The mixer, transport and chain handles passed in are not looked
 * at, so all calls reach the same state. That state outlives a single test, so it has to be reset
 * before the next one relies on it.
 */
#include "Engine/Tests/FakeEngineMixer.h"

#include <algorithm>

namespace {
// Distinct addresses serve as the handles; the engine only passes them back.
char gMixer, gTransport, gLevelModule, gPreLevelChain, gPostLevelChain;
// One byte for each module made, so 64 modules in a row have distinct addresses. The 65th after a
// reset gets the address of the first again.
char gEffectModules[64];
// The index must stay below 16. KVModuleGetIndexedParameter checks it only against
// levelModuleParameterCount, so a test that raises that count must not go beyond 16.
KVParameter* meterParameter(UInt32 index)
{
    static char parameters[16];
    return reinterpret_cast<KVParameter*>(&parameters[index]);
}
// Turns a handle back into its index by its distance from the first byte: the handle for index 3
// lies three bytes on and gives 3. This holds only for handles made by meterParameter.
UInt32 meterIndex(KVParameter* parameter)
{
    return UInt32(reinterpret_cast<char*>(parameter) - reinterpret_cast<char*>(meterParameter(0)));
}
FakeEngineMixer& fake() { return FakeEngineMixer::shared(); }
} // namespace

FakeEngineMixer& FakeEngineMixer::shared()
{
    static FakeEngineMixer mixer;
    return mixer;
}

OSStatus KVMixerCreate(KVMixer** mixer) noexcept
{
    *mixer = reinterpret_cast<KVMixer*>(&gMixer);
    ++fake().mixersAlive;
    return noErr;
}

OSStatus KVMixerDestroy(KVMixer*) noexcept
{
    // The count drops even when a failure status is answered, so a mixer counts as gone once its
    // destruction was asked for.
    --fake().mixersAlive;
    return fake().mixerDestroyStatus;
}

OSStatus KVMixerGetTransport(KVMixer*, KVTransport** transport) noexcept
{
    *transport = reinterpret_cast<KVTransport*>(&gTransport);
    // The handle is filled in even when the status is a failure, so the caller has to go by the
    // status.
    return fake().getTransportStatus;
}

OSStatus KVMixerGetAUGraph(KVMixer*, AUGraph* graph) noexcept
{
    *graph = nullptr;
    return noErr;
}

OSStatus KVMixerGetMixFormat(KVMixer*, UInt32* channels, Float64* samplerate) noexcept
{
    *channels = fake().channels;
    *samplerate = fake().sampleRate;
    return noErr;
}

OSStatus KVMixerSetMixFormat(KVMixer*, UInt32 channels, Float64 samplerate) noexcept
{
    fake().channels = channels;
    fake().sampleRate = samplerate;
    // Keeps the whole sequence of rates, so a test can see a change that was later undone.
    fake().mixRatesSet.push_back(samplerate);
    return noErr;
}

OSStatus KVMixerReset(KVMixer*) noexcept
{
    ++fake().resets;
    return noErr;
}

OSStatus KVMixerGetOverallLevelModule(KVMixer*, KVModule** module) noexcept
{
    *module = reinterpret_cast<KVModule*>(&gLevelModule);
    return noErr;
}

OSStatus KVMixerGetPreLevelInserts(KVMixer*, KVModuleChain** inserts) noexcept
{
    *inserts = reinterpret_cast<KVModuleChain*>(&gPreLevelChain);
    return noErr;
}

OSStatus KVMixerGetPostLevelInserts(KVMixer*, KVModuleChain** inserts) noexcept
{
    *inserts = reinterpret_cast<KVModuleChain*>(&gPostLevelChain);
    return noErr;
}

OSStatus KVMixerSetOutputDevice(KVMixer*, OSType, AudioDeviceID deviceid) noexcept
{
    fake().outputDevice = deviceid;
    return noErr;
}

OSStatus KVMixerGetOutputDevice(KVMixer*, AudioDeviceID* deviceid) noexcept
{
    *deviceid = fake().outputDevice;
    return noErr;
}

OSStatus KVMixerStartProcessing(KVMixer*, const AudioStreamBasicDescription* format) noexcept
{
    fake().processing = true;
    fake().processingFormat = *format;
    return noErr;
}

OSStatus KVMixerStopProcessing(KVMixer*) noexcept
{
    fake().processing = false;
    return noErr;
}

// Produces silence up to the end time. With an end time of 1000 and outtime at 768, a request for
// 512 packets is cut to 232, outtime becomes 1000 and the next call gives 0 packets. With the
// default end time of -1 every call from a time of 0 or later gives 0 packets.
OSStatus KVMixerProcess(KVMixer*, AudioBufferList* buffer, UInt32* packets, Float64* outtime) noexcept
{
    if (!fake().processing || buffer->mNumberBuffers != 1)
        return paramErr;
    // Stops at the end time, as the mixer does.
    const Float64 left = std::max(0.0, fake().endTime - *outtime);
    *packets = std::min<UInt32>(*packets, UInt32(left));
    // A packet is two interleaved floats, so 232 packets clear 464 floats in the single buffer.
    std::fill_n(static_cast<Float32*>(buffer->mBuffers[0].mData), *packets * 2, 0.0f);
    *outtime += *packets;
    fake().processedFrames.push_back(*packets);
    return noErr;
}

OSStatus KVMixerCreateTrack(
    KVMixer*, KVAudioSupplierUPP, void*, UInt32, Float64, Boolean, UInt32, KVTrack** outtrack) noexcept
{
    *outtrack = nullptr;
    // No track is ever made: without a chosen failure the answer is -1, so a null track never
    // comes with noErr.
    return fake().createTrackStatus != noErr ? fake().createTrackStatus : OSStatus(-1);
}

OSStatus KVTransportStart(KVTransport*) noexcept
{
    // A refused start leaves the playing flag, the current time and the start count as they were.
    if (fake().startStatus != noErr)
        return fake().startStatus;
    fake().playing = true;
    fake().currentTime = fake().startTime;
    ++fake().starts;
    return noErr;
}

OSStatus KVTransportStop(KVTransport*) noexcept
{
    // Read before the flag is cleared, because only a stop that ends playback notifies. The
    // notifier runs last, so it already sees a stopped transport, and a stop made from inside it
    // does not notify again.
    const bool wasPlaying = fake().playing;
    fake().playing = false;
    ++fake().stops;
    if (wasPlaying && fake().notifyOnStop && fake().stopNotifier)
        InvokeKVTransportStoppedNotifierUPP(fake().stopNotifierContext, fake().stopNotifier);
    return noErr;
}

OSStatus KVTransportIsPlaying(KVTransport*, Boolean* playing) noexcept
{
    *playing = fake().playing;
    return noErr;
}

OSStatus KVTransportGetCurrentTime(KVTransport*, Float64* frame) noexcept
{
    *frame = fake().currentTime;
    return noErr;
}

OSStatus KVTransportSetStartTime(KVTransport*, Float64 time) noexcept
{
    fake().startTime = time;
    // During playback the new start time waits for the next start; when stopped, the position
    // moves there at once.
    if (!fake().playing)
        fake().currentTime = time;
    return noErr;
}

OSStatus KVTransportSetEndTime(KVTransport*, Float64 time) noexcept
{
    fake().endTime = time;
    return noErr;
}

OSStatus KVTransportAddStopNotifier(KVTransport*, KVTransportStoppedNotifierUPP notifier, void* refcon) noexcept
{
    // There is one slot: a second notifier replaces the first, and removal clears the slot without
    // comparing its arguments.
    fake().stopNotifier = notifier;
    fake().stopNotifierContext = refcon;
    return noErr;
}

OSStatus KVTransportRemoveStopNotifier(KVTransport*, KVTransportStoppedNotifierUPP, void*) noexcept
{
    fake().stopNotifier = nullptr;
    fake().stopNotifierContext = nullptr;
    return noErr;
}

OSStatus KVModuleCreateFromAudioUnit(const ComponentDescription*, KVModule** module) noexcept
{
    *module = nullptr;
    if (fake().createModuleStatus != noErr)
        return fake().createModuleStatus;
    *module = reinterpret_cast<KVModule*>(&gEffectModules[fake().modulesMade++ % 64]);
    return noErr;
}

OSStatus KVModuleDestroy(KVModule* module) noexcept
{
    if (module)
        ++fake().modulesDestroyed;
    return noErr;
}

OSStatus KVModuleChainAddModuleAtIndex(KVModuleChain*, KVModule* module, UInt32 index) noexcept
{
    // Pre-level and post-level handles both end up at this one vector.
    auto& chain = fake().preLevelChain;
    // An index equal to the size appends, so a chain of two accepts 0 to 2.
    if (index > chain.size())
        return paramErr;
    chain.insert(chain.begin() + index, module);
    return noErr;
}

OSStatus KVModuleChainRemoveModule(KVModuleChain*, KVModule* module) noexcept
{
    auto& chain = fake().preLevelChain;
    auto found = std::find(chain.begin(), chain.end(), module);
    if (found == chain.end())
        return -1;
    chain.erase(found);
    return noErr;
}

OSStatus KVModuleChainMoveModule(KVModuleChain*, UInt32 index, KVModule* module) noexcept
{
    auto& chain = fake().preLevelChain;
    auto found = std::find(chain.begin(), chain.end(), module);
    // The index is checked against the size before the erase. Moving A to index 2 in A, B, C
    // leaves B, C and then inserts at the end, giving B, C, A.
    if (found == chain.end() || index >= chain.size())
        return paramErr;
    chain.erase(found);
    chain.insert(chain.begin() + index, module);
    return noErr;
}

OSStatus KVModuleCountParameters(KVModule*, UInt32* count) noexcept
{
    *count = fake().levelModuleParameterCount;
    return noErr;
}

OSStatus KVModuleGetIndexedParameter(KVModule*, UInt32 index, KVParameter** param) noexcept
{
    if (index >= fake().levelModuleParameterCount)
        return paramErr;
    *param = meterParameter(index);
    return noErr;
}

OSStatus KVParameterGetCurrentValueFromAudioUnit(KVParameter* param, Float32* value) noexcept
{
    // Parameters past the end of meterValues read 0: by default there are seven parameters but
    // five values, so indices 5 and 6 give 0.
    const UInt32 index = meterIndex(param);
    *value = index < fake().meterValues.size() ? fake().meterValues[index] : 0.0f;
    return noErr;
}

OSStatus KVModuleChainCountModules(KVModuleChain*, UInt32* count) noexcept
{
    *count = UInt32(fake().preLevelChain.size());
    return noErr;
}

OSStatus KVModuleChainGetIndexedModule(KVModuleChain*, UInt32 index, KVModule** module) noexcept
{
    if (index >= fake().preLevelChain.size())
        return paramErr;
    *module = fake().preLevelChain[index];
    return noErr;
}

OSStatus KVModuleGetAudioUnitProperty(
    KVModule* module, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement, void* data, UInt32* size) noexcept
{
    auto found = fake().tailTimes.find(module);
    if (id != kAudioUnitProperty_TailTime || *size != sizeof(Float64))
        return kAudioUnitErr_InvalidProperty;
    // A module without an entry has a tail of 0, which is a valid answer and not an error.
    const Float64 tail = found == fake().tailTimes.end() ? 0.0 : found->second;
    if (tail < 0.0)
        return kAudioUnitErr_InvalidProperty;
    *static_cast<Float64*>(data) = tail;
    return noErr;
}
