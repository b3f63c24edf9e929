// The mixing side of an engine track: user mute, meter, the five track
// parameters, the effect chain in the pre-fader inserts, its tail time, the
// track recorder, the input rate, and detaching all of it when the track goes.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "Audio/AudioRenderGate.h"
#include "Audio/AudioUnitCalls.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineEffect.h"
#include "Engine/CEngineParameter.h"
#include "Engine/CEngineRecorder.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CEngineTrackBypassParameter.h"
#include "Engine/CEngineTrackMuteParameter.h"
#include "Engine/CEngineTrackSoloParameter.h"
#include "Engine/CFeeder.h"
#include "Engine/EngineStatus.h"
#include "Engine/InsertChainReadings.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "Zeltrix/CAutoMutex.h"

namespace loop {

namespace {

// Bounds getIndexedParameter and must match the cases getTrackParam handles: volume, pan, mute,
// solo and bypass.
constexpr int kTrackParameterCount = 5;
// The panner's parameters: 0 pan (-1..1), 1 gain (linear).
constexpr UInt32 kPannerPanParameter = 0;
constexpr UInt32 kPannerGainParameter = 1;

// Stops the engine's transport for a change of the chain and starts it again afterwards, also
// when the change fails, so a failed insert never leaves it paused. A transport that will not
// start again does not undo the change: the engine tells that its output stopped.
class TransportPause {
public:
    // A null engine makes both ends do nothing, so a track without an engine runs the same code.
    explicit TransportPause(CEngine* engine)
        : m_engine(engine)
    {
        if (m_engine)
            m_engine->pauseTransport();
    }
    // Runs when the caller's scope ends, so the integrity check and the tail time that follow a
    // change are still done while the transport is paused.
    ~TransportPause()
    {
        if (m_engine)
            m_engine->resumeTransportOrTellStopped();
    }
    // A copy would resume the transport a second time for one pause.
    TransportPause(const TransportPause&) = delete;
    TransportPause& operator=(const TransportPause&) = delete;

private:
    CEngine* m_engine;
};

// Gives null for an effect of another class, so the result must be tested before use.
CEngineEffect* engineEffect(const IEngineEffectRef& effect) { return dynamic_cast<CEngineEffect*>(effect.getPtr()); }

} // namespace

// Keeps the user's mute in m_userMuted, apart from the silence a cue causes in m_silencedByCue;
// unmuting enables the mixer track only when no cue silences it. The beat is not used. For the
// preview, while song tracks are soloed, value 0 also solos it and any other value takes that solo
// away.
void CEngineTrack::userSettingMute(float value, double)
{
    // An audible preview must not be silenced by other tracks' solos.
    if (m_isPreviewTrack && m_owningEngine && CEngineTrackSoloParameter::getNumSoloedTracks() > 0)
        m_owningEngine->soloPreview(value == 0.0f);
    // A locked track has to stay enabled, so this returns before m_userMuted or the mixer track is
    // touched; the preview's solo above is still updated.
    if (m_enableLocked || !m_mixerTrack)
        return;
    // Comparing and switching under one lock keeps m_userMuted in step with the mixer track when
    // two control threads mute at once.
    zeltrix::CAutoMutex lock(m_enableLock);
    bool mute = value != 0.0f;
    // Any value but 0 means mute, so 1.0 followed by 0.5 disables the track and resets its units
    // once.
    if (mute == m_userMuted)
        return;
    if (mute) {
        m_userMuted = true;
        double now = m_owningEngine ? m_owningEngine->getTransportSampleTime() : 0.0;
        throwIfFailed(
            KVTrackDisable(m_mixerTrack, now, kKVFadeNone, 0), "CEngineTrack::userSettingMute: KVTrackDisable");
        // Another control thread may be changing the chain meanwhile.
        std::vector<IEngineEffectRef> effects;
        {
            // Copying the list frees m_pendingLock before the gate is waited for and the units are
            // reset.
            zeltrix::CAutoMutex pending(m_pendingLock);
            effects = m_effects;
        }
        // Held, the gate keeps the render out while the units forget their state.
        AudioRenderGateLock gate(renderGate());
        // A reset drops what a unit still holds, such as delay lines and reverb tails, so old
        // sound does not come out when the track is unmuted.
        for (const IEngineEffectRef& effect : effects)
            if (AudioUnit unit = effect->getAudioUnit())
                AudioUnitReset(unit, kAudioUnitScope_Global, 0);
    } else {
        m_userMuted = false;
        // While a cue keeps the track silent only the flag is cleared, and the mixer track is not
        // enabled here.
        if (!m_silencedByCue)
            throwIfFailed(KVTrackEnable(m_mixerTrack, 0.0, kKVFadeNone, 0), "KVTrackEnable");
    }
}

// The metering unit is made on the first enable and kept when the meter is turned off, so turning
// it on again only puts the same module back into the post-fader chain.
void CEngineTrack::setMeterEnable(bool enable)
{
    if (enable == m_meterEnabled || !m_mixerTrack)
        return;
    KVModuleChain* chain = nullptr;
    throwIfFailed(KVTrackGetPostLevelInserts(m_mixerTrack, &chain), "KVTrackGetPostLevelInserts");
    if (enable) {
        if (!m_meterModule) {
            ComponentDescription meter { kAudioUnitType_Effect, kMeterSubtype, kBuiltInUnitManufacturer, 0, 0 };
            throwIfFailed(KVModuleCreateFromAudioUnit(&meter, &m_meterModule),
                "KVModuleCreateFromAudioUnit, trying to create metering unit,");
        }
        throwIfFailed(
            KVModuleChainAddModule(chain, m_meterModule), "KVModuleChainAddModule, trying to add metering unit,");
    } else if (m_meterModule) {
        throwIfFailed(KVModuleChainRemoveModule(chain, m_meterModule),
            "KVModuleChainRemoveModule, trying to remove metering unit,");
    }
    // Set only after the mixer calls succeeded, so a throw leaves the old state and the next call
    // tries again.
    m_meterEnabled = enable;
}

void CEngineTrack::getMeterLevels(int* ioCount, float* outLevelsDb)
{
    readMeterLevels(
        m_meterModule, m_meterEnabled, ioCount, outLevelsDb, "CEngineTrack::getMeterLevels num meters to fill < 1???");
}

int CEngineTrack::getNumParameters() { return kTrackParameterCount; }

IEngineParameterRef CEngineTrack::getIndexedParameter(int index)
{
    // Checked before the cast to the enum: 0 to 4 pass, while -1 and 5 give an empty reference.
    if (index < 0 || index >= kTrackParameterCount)
        return IEngineParameterRef();
    return getTrackParam(EEngineTrackParamIndex(index));
}

// Parameters are made on first request and kept in m_parameters, so later requests get the same
// object until trackIsInvalid empties the map. m_pendingLock is held for the lookup and again for
// the insertion, but not between them, so the mixer calls run without it.
IEngineParameterRef CEngineTrack::getTrackParam(EEngineTrackParamIndex index)
{
    {
        zeltrix::CAutoMutex lock(m_pendingLock);
        auto found = m_parameters.find(index);
        if (found != m_parameters.end())
            return found->second;
    }
    if (!m_mixerTrack)
        return IEngineParameterRef();
    CEngineParameterRef made;
    KVParameter* parameter = nullptr;
    switch (index) {
    case kEngineTrackParamVolume:
    case kEngineTrackParamPan: {
        KVModule* panner = nullptr;
        throwIfFailed(KVTrackGetPanModule(m_mixerTrack, &panner), "KVTrackGetPanModule");
        bool volume = index == kEngineTrackParamVolume;
        // Volume and pan are two parameters of one panner module: volume takes index 1 with the
        // gain converter, pan index 0 with the pan converter.
        throwIfFailed(
            KVModuleGetIndexedParameter(panner, volume ? kPannerGainParameter : kPannerPanParameter, &parameter),
            "KVModuleGetIndexedParameter");
        made = new CEngineParameter(m_owningEngine, parameter, volume ? kValueConverterGain : kValueConverterPan);
        break;
    }
    case kEngineTrackParamMute:
        throwIfFailed(KVTrackGetMuteParameter(m_mixerTrack, &parameter), "KVTrackGetMuteParameter");
        made = new CEngineTrackMuteParameter(m_owningEngine, this, parameter);
        break;
    case kEngineTrackParamSolo:
        throwIfFailed(KVTrackGetSoloParameter(m_mixerTrack, &parameter), "KVTrackGetSoloParameter");
        // The preview's own solo follows the song tracks' solos; it does not count as one.
        if (m_isPreviewTrack)
            made = new CEngineParameter(m_owningEngine, parameter, kValueConverterNone);
        else
            made = new CEngineTrackSoloParameter(m_owningEngine, parameter);
        break;
    case kEngineTrackParamEffectChainBypass:
        made = new CEngineTrackBypassParameter(m_owningEngine, this);
        break;
    default:
        return IEngineParameterRef();
    }
    zeltrix::CAutoMutex lock(m_pendingLock);
    // Another control thread may have made it meanwhile; the first one made stays.
    auto [entry, inserted] = m_parameters.emplace(index, made);
    return entry->second;
}

// The beat counts only while the engine plays its timeline, where the tempo map turns it into a
// sample time; otherwise time 0 is passed.
void CEngineTrack::setEffectChainBypassAtBeat(bool bypass, double beat)
{
    if (!m_mixerTrack)
        return;
    KVModuleChain* chain = nullptr;
    throwIfFailed(KVTrackGetPreLevelInserts(m_mixerTrack, &chain), "KVTrackGetPreLevelInserts");
    double time = 0.0;
    if (m_owningEngine && m_owningEngine->playingTimeline())
        time = m_owningEngine->beatsToSamplesWithTempoMap(beat);
    throwIfFailed(KVModuleChainSetBypassForChain(chain, bypass, time), "KVModuleChainSetBypassForChain");
}

bool CEngineTrack::getEffectChainBypass()
{
    if (!m_mixerTrack)
        return false;
    KVModuleChain* chain = nullptr;
    throwIfFailed(KVTrackGetPreLevelInserts(m_mixerTrack, &chain), "KVTrackGetPreLevelInserts");
    Boolean bypassed = false;
    throwIfFailed(KVModuleChainGetBypassForChain(chain, &bypassed), "KVModuleChainGetBypassForChain");
    return bypassed != 0;
}

IEngineEffectRef CEngineTrack::newEffectAtChainStart(ComponentDescription* description)
{
    return newEffectAtIndex(description, 0);
}

IEngineEffectRef CEngineTrack::newEffectAtChainEnd(ComponentDescription* description)
{
    return newEffectAtIndex(description, unsigned(m_effects.size()));
}

// The mixer's pre-fader chain and m_effects must hold the same modules in the same order. The one
// index therefore goes both to the new CEngineEffect and to the insertion into m_effects, and
// checkEffectChainIntegrity throws if the two differ afterwards.
IEngineEffectRef CEngineTrack::newEffectAtIndex(ComponentDescription* description, unsigned index)
{
    if (!description)
        throw zeltrix::CNullPointerException("Error: description is null!");
    // An index equal to the size appends: with three effects, 3 adds at the end and 4 throws.
    if (index > m_effects.size())
        throw zeltrix::CParamException(
            "CEngineTrack::newEffectAtIndex given index is greater than num of effects in chain.");
    if (!m_mixerTrack)
        return IEngineEffectRef();
    // Bad arguments and a missing mixer track are dealt with before this, so they never interrupt
    // playback.
    TransportPause pause(m_owningEngine);
    IEngineEffectRef effect(new CEngineEffect(this, m_mixerTrack, description, index));
    {
        zeltrix::CAutoMutex lock(m_pendingLock);
        m_effects.insert(m_effects.begin() + index, effect);
    }
    checkEffectChainIntegrity();
    computeTailTime();
    return effect;
}

// An effect without a module, or a track without a mixer track, is passed over silently; an effect
// with a module that is not in m_effects throws.
void CEngineTrack::deleteEffect(IEngineEffectRef effect)
{
    CEngineEffect* inner = engineEffect(effect);
    if (!inner || !inner->getModule() || !m_mixerTrack)
        return;
    // Another chain's unit must not be destroyed from here.
    if (std::find(m_effects.begin(), m_effects.end(), effect) == m_effects.end())
        throw zeltrix::CParamException(
            "CEngineTrack::deleteEffect given effect is not part of the track's effect chain.");
    TransportPause pause(m_owningEngine);
    // The effect is told while its module still exists. Its getChain and getModule must go on
    // answering after this, because the next two calls use them.
    inner->ownerIsInvalid();
    // The module leaves the chain before it is destroyed; otherwise the chain would still refer to
    // a destroyed module.
    throwIfFailed(KVModuleChainRemoveModule(inner->getChain(), inner->getModule()), "KVModuleChainRemoveModule");
    throwIfFailed(KVModuleDestroy(inner->getModule()), "KVModuleDestroy");
    {
        zeltrix::CAutoMutex lock(m_pendingLock);
        m_effects.erase(std::find(m_effects.begin(), m_effects.end(), effect));
    }
    checkEffectChainIntegrity();
    computeTailTime();
}

void CEngineTrack::moveEffectToIndex(IEngineEffectRef effect, unsigned index)
{
    // The index must name an existing place, so unlike an insertion the size itself is refused:
    // with three effects, 0 to 2 are valid.
    if (index >= m_effects.size())
        throw zeltrix::CParamException(
            "CEngineTrack::moveEffectToIndex given index is greater than num of effects in chain.");
    CEngineEffect* inner = engineEffect(effect);
    if (!inner || !inner->getModule())
        throw zeltrix::CParamException("CEngineTrack::moveEffectToIndex given effect has a NULL module.");
    auto found = std::find(m_effects.begin(), m_effects.end(), effect);
    if (found == m_effects.end())
        throw zeltrix::CParamException(
            "CEngineTrack::moveEffectToIndex given module is not part of the engine's effect chain.");
    // An effect already in its place returns here, before the transport is paused.
    if (unsigned(found - m_effects.begin()) == index || !m_mixerTrack)
        return;
    {
        zeltrix::CAutoMutex lock(m_pendingLock);
        // The index is the effect's place in the finished list. Moving A to 2 in A B C leaves B C
        // after the erase and gives B C A. As the index is below the old size, it is at most the
        // end of the shortened list.
        m_effects.erase(found);
        m_effects.insert(m_effects.begin() + index, effect);
    }
    TransportPause pause(m_owningEngine);
    // The chain is given the same final index as m_effects, and the check after it compares the
    // two orders.
    throwIfFailed(KVModuleChainMoveModule(inner->getChain(), index, inner->getModule()), "KVModuleChainMoveModule");
    checkEffectChainIntegrity();
}

unsigned CEngineTrack::getNumEffects() { return unsigned(m_effects.size()); }

IEngineEffectRef CEngineTrack::getEffectAtIndex(unsigned index)
{
    if (index >= m_effects.size())
        throw zeltrix::CParamException(
            "CEngineTrack::getEffectAtIndex given index is greater than num of effects in chain.");
    return m_effects[index];
}

// Gives the member itself and not a copy, so later changes of the chain show through the pointer,
// which is valid only as long as the track.
std::vector<IEngineEffectRef>* CEngineTrack::getEffectVector() { return &m_effects; }

// Compares m_effects with the mixer's pre-fader chain, first by count and then module by module,
// and throws at the first difference. Adding, deleting and moving an effect all end with this
// check, since the other methods rely on an index meaning the same place in both.
void CEngineTrack::checkEffectChainIntegrity()
{
    if (!m_mixerTrack)
        return;
    KVModuleChain* chain = nullptr;
    throwIfFailed(KVTrackGetPreLevelInserts(m_mixerTrack, &chain), "KVTrackGetPreLevelInserts");
    UInt32 count = 0;
    throwIfFailed(KVModuleChainCountModules(chain, &count), "KVModuleChainCountModules");
    if (count != m_effects.size())
        throw zeltrix::CParamException("CEngineTrack::checkEffectChainIntegrity vector size: %d != KV chain size: %d",
            int(m_effects.size()), int(count));
    for (UInt32 i = 0; i < count; ++i) {
        KVModule* module = nullptr;
        throwIfFailed(KVModuleChainGetIndexedModule(chain, i, &module), "KVModuleChainGetIndexedModule");
        CEngineEffect* effect = engineEffect(m_effects[i]);
        // An effect of another class has no module to compare, so it counts as a mismatch.
        if (!effect || effect->getModule() != module)
            throw zeltrix::CParamException(
                "CEngineTrack::checkEffectChainIntegrity modules don't match at index %d", int(i));
    }
}

// Reads the mixer's own chain rather than m_effects; a track without a mixer track has no tail.
void CEngineTrack::computeTailTime()
{
    if (!m_mixerTrack) {
        m_tailTime = 0.0;
        return;
    }
    KVModuleChain* chain = nullptr;
    throwIfFailed(KVTrackGetPreLevelInserts(m_mixerTrack, &chain), "KVTrackGetPreLevelInserts");
    m_tailTime = insertChainTailTime(chain);
}

double CEngineTrack::getTailTime()
{
    // Computed again on each call, so the answer follows the chain as it is now and not as it was
    // at the last insertion or deletion.
    computeTailTime();
    return m_tailTime;
}

// The track has one recorder at a time. While it exists, further calls return it and ignore their
// procedure, refCon and format; a recorder with other settings needs removeTrackRecorder first.
IEngineRecorderRef CEngineTrack::getTrackRecorder(
    EngineRecordingDataProc procedure, void* refCon, AudioStreamBasicDescription* format)
{
    if (!m_trackRecorder)
        m_trackRecorder = new CEngineRecorder(this, m_mixerTrack, procedure, refCon, format);
    return m_trackRecorder;
}

void CEngineTrack::removeTrackRecorder(IEngineRecorderRef& recorder)
{
    // A reference to any other recorder is ignored, so a stale one cannot drop the recorder in
    // use.
    if (recorder == m_trackRecorder)
        m_trackRecorder = nullptr;
}

// Sets the mixer track's input again at the new rate, with the silent feeder's supplier as the
// callback and m_switchData as its context, then tells the feeders the same rate so that both
// sides agree.
void CEngineTrack::setTrackInputSampleRate(double rate)
{
    if (!m_mixerTrack)
        return;
    IFeederRef silentFeeder = getSilentFeeder();
    throwIfFailed(
        KVTrackSetInput(m_mixerTrack, NewKVAudioSupplierUPP(silentFeeder->getSupplier()), &m_switchData, 2, rate),
        "KVTrackSetInput");
    zeltrix::CAutoMutex lock(m_pendingLock);
    for (const IFeederRef& feeder : m_feeders)
        if (auto* inner = dynamic_cast<CFeeder*>(feeder.getPtr()))
            inner->setTrackInputSampleRate(rate);
    // The silent feeder has a member of its own, so it is told separately from the loop over
    // m_feeders.
    if (auto* inner = dynamic_cast<CFeeder*>(silentFeeder.getPtr()))
        inner->setTrackInputSampleRate(rate);
}

void CEngineTrack::loadFeedersForPlayback()
{
    // Held through all the loads so the list cannot change under the loop. Another control thread
    // in getTrackParam waits meanwhile; the render thread does not, as it never takes this lock.
    zeltrix::CAutoMutex lock(m_pendingLock);
    for (const IFeederRef& feeder : m_feeders)
        if (auto* inner = dynamic_cast<CFeeder*>(feeder.getPtr()))
            inner->loadForPlayback();
}

// The order matters: the parameters let go of the track, the meter leaves its chain, the recorder
// and the effects are told, and only then is the mixer track destroyed. A second call finds no
// parameters and no mixer track and does nothing.
void CEngineTrack::trackIsInvalid()
{
    std::map<int, CEngineParameterRef> parameters;
    {
        zeltrix::CAutoMutex lock(m_pendingLock);
        // The swap empties the map under the lock, and the parameters are told after it is
        // released.
        parameters.swap(m_parameters);
    }
    // References handed out by getTrackParam can outlive the track, so each parameter must drop
    // its pointer; the bypass parameter reads 0 from then on.
    for (auto& [index, parameter] : parameters)
        parameter->trackIsInvalid();
    if (!m_mixerTrack)
        return;
    // The mixer track's chains destroy the units still in them: the meter, which the
    // track destroys itself, comes out first, and the recorder and the effects stop using theirs.
    if (m_meterEnabled && m_meterModule) {
        KVModuleChain* chain = nullptr;
        // A meter that could not be taken out is destroyed with the chain, so the pointer is given
        // up here to keep the track from destroying it a second time.
        if (KVTrackGetPostLevelInserts(m_mixerTrack, &chain) != 0
            || KVModuleChainRemoveModule(chain, m_meterModule) != 0)
            m_meterModule = nullptr;
        m_meterEnabled = false;
    }
    if (auto* recorder = dynamic_cast<CEngineRecorder*>(m_trackRecorder.getPtr()))
        recorder->ownerIsInvalid();
    for (const IEngineEffectRef& effect : m_effects)
        effect->ownerIsInvalid();
    // The member is cleared before the call, so even if destroying fails the old pointer is not
    // used again and the methods that test m_mixerTrack return early.
    KVTrack* track = std::exchange(m_mixerTrack, nullptr);
    throwIfFailed(KVMixerDestroyTrack(m_mixer, track), "CEngineTrack::trackIsInvalid: KVMixerDestroyTrack");
}

} // namespace loop
