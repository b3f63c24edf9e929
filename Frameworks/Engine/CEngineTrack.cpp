#include "Engine/CEngineTrack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

#include "Audio/AUGraph.h"
#include "Audio/AudioRenderGate.h"
#include "Audio/StreamFormats.h"
#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineParameter.h"
#include "Engine/CFeeder.h"
#include "Engine/EngineExports.h"
#include "Foundation/Bundle.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Zeltrix/CAutoMutex.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

// The platform's "resource not found".
constexpr long kResourceNotFound = -43;
constexpr UInt32 kTrackChannels = 2;
constexpr UInt32 kTrackFeatures
    = kKVTrackFeaturePreFaderInserts | kKVTrackFeaturePostFaderInserts | kKVTrackFeaturePanner;
// Enabling fades in over this many frames.
constexpr UInt32 kEnableFadeFrames = 50;
// The factory's unused arguments, as the track passes them.
constexpr int kUnusedFactoryInteger = 2;
constexpr unsigned long kUnusedFactoryValue = static_cast<unsigned long>(-1);

void throwFormattedIfFailed(OSStatus status, const char* format)
{
    if (status != 0)
        throw zeltrix::CException(zeltrix::CException::kGeneric, format, static_cast<long>(status));
}

CFeeder* asFeeder(const IFeederRef& feeder) { return dynamic_cast<CFeeder*>(feeder.getPtr()); }

// Loads a bundle's executable unless it is loaded already; false when it would not load.
bool loadExecutable(foundation::Bundle& bundle)
{
    if (bundle.isLoaded() || bundle.load())
        return true;
    std::fprintf(stderr, "CEngineTrack: %s: %s\n", bundle.bundlePath().c_str(), bundle.loadError().c_str());
    return false;
}

} // namespace

CEngineTrack::CEngineTrack(CEngine* engine, const STrackTempoState* tempoState)
    : m_mixer(engine ? engine->getMasterMixer() : nullptr)
    , m_owningEngine(engine)
    , m_enableLock(new zeltrix::CMutex)
{
    if (tempoState)
        m_tempoState = *tempoState;
    // Its first use allocates; the render thread only posts to it later.
    foundation::DistributedNotificationCenter::defaultCenter();

    m_switchData.m_currentFeeder = getSilentFeeder();
    loadBundles();
    if (m_owningEngine) {
        throwFormattedIfFailed(
            KVMixerCreateTrack(m_mixer, NewKVAudioSupplierUPP(m_silentFeeder->getSupplier()), &m_switchData,
                kTrackChannels, m_owningEngine->getSampleRate(), true, kTrackFeatures, &m_mixerTrack),
            "CEngineTrack::CEngineTrack: KVMixerCreateTrack failed with %ld");
    }
    newAudioSection(CAudioSectionRef());
}

CEngineTrack::~CEngineTrack()
{
    // Teardown goes on past a failing step: a destructor reports, it does not throw.
    auto attempt = [](const char* step, auto&& action) {
        try {
            action();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "CEngineTrack::~CEngineTrack: %s: %s\n", step, error.what());
        }
    };
    if (m_trackRecorder) {
        attempt("removeTrackRecorder", [this] {
            IEngineRecorderRef recorder = m_trackRecorder;
            removeTrackRecorder(recorder);
        });
    }
    // Once the mixer track is gone, a meter module still in its chain went with it.
    const bool meterWentWithTrack = !m_mixerTrack && m_meterEnabled;
    if (m_mixerTrack)
        attempt("setMeterEnable", [this] { setMeterEnable(false); });
    if (m_meterModule && !meterWentWithTrack && !m_meterEnabled)
        KVModuleDestroy(m_meterModule);
    m_meterModule = nullptr;
    if (m_mixerTrack || !m_parameters.empty())
        attempt("trackIsInvalid", [this] { trackIsInvalid(); });
    for (IEngineEffectRef& effect : m_effects)
        attempt("ownerIsInvalid", [&effect] { effect->ownerIsInvalid(); });
    m_effects.clear();
    m_owningEngine = nullptr;
    m_mixer = nullptr;
    m_mixerTrack = nullptr;
}

void CEngineTrack::loadBundles()
{
    // Loaded code stays loaded: once every bundle has loaded, later tracks need not look for them again.
    static std::atomic<bool> everyBundleLoaded { false };
    if (everyBundleLoaded.load(std::memory_order_acquire)) {
        m_bundlesLoaded = true;
        return;
    }
    foundation::Bundle* mainBundle = foundation::Bundle::mainBundle();
    if (!mainBundle)
        throw zeltrix::CParamException("CFBundleGetMainBundle failed with %ld", kResourceNotFound);

    // Only the program's own resources are searched: nothing outside it decides what code is loaded.
    auto wendrelPath = mainBundle->pathForResource("Wendrel.bundle");
    if (!wendrelPath)
        throw zeltrix::CParamException("CFBundleCopyResourceURL failed with %ld", kResourceNotFound);
    foundation::Ref<foundation::Bundle> wendrel = foundation::Bundle::bundleWithPath(*wendrelPath);
    if (!wendrel)
        throw zeltrix::CParamException("CFBundleCreate failed with %ld", kResourceNotFound);
    if (!loadExecutable(*wendrel))
        throw zeltrix::CParamException("CFBundleLoadExecutable failed with %ld", kResourceNotFound);

    for (const char* plugIn : { "Tessaryn Autofilter.component", "Tessaryn Reverb.component" }) {
        auto path = mainBundle->pathForResource(plugIn);
        if (!path)
            continue;
        foundation::Ref<foundation::Bundle> bundle = foundation::Bundle::bundleWithPath(*path);
        if (bundle && !loadExecutable(*bundle))
            throw zeltrix::CParamException("CFBundleLoadExecutable failed with %ld", kResourceNotFound);
    }
    m_bundlesLoaded = true;
    everyBundleLoaded.store(true, std::memory_order_release);
}

double CEngineTrack::mixSampleRate()
{
    if (!m_owningEngine)
        return kDefaultStreamFormat.mSampleRate;
    return m_owningEngine->getManualPullMode() ? m_owningEngine->getExportSampleRate()
                                               : m_owningEngine->getSampleRate();
}

double CEngineTrack::outputSampleRate()
{
    if (!m_owningEngine)
        return kDefaultStreamFormat.mSampleRate;
    return m_owningEngine->getManualPullMode() ? m_owningEngine->getExportSampleRate()
                                               : m_owningEngine->getOutputSampleRate();
}

AudioRenderGate* CEngineTrack::renderGate()
{
    AUGraph graph = nullptr;
    if (!m_mixer || KVMixerGetAUGraph(m_mixer, &graph) != 0)
        return nullptr;
    return AUGraphGetRenderGate(graph);
}

void CEngineTrack::setMixerTrackInput(double rate, const char* failureFormat)
{
    if (!m_mixerTrack)
        return;
    throwFormattedIfFailed(KVTrackSetInput(m_mixerTrack, NewKVAudioSupplierUPP(getSilentFeeder()->getSupplier()),
                               &m_switchData, kTrackChannels, rate),
        failureFormat);
}

void CEngineTrack::enable()
{
    zeltrix::CAutoMutex lock(m_enableLock);
    if (m_mixerTrack)
        throwFormattedIfFailed(
            KVTrackEnable(m_mixerTrack, 0.0, kKVFadeLinear, kEnableFadeFrames), "KVTrackEnable failed with %ld");
    m_enabled = true;
}

void CEngineTrack::disable()
{
    zeltrix::CAutoMutex lock(m_enableLock);
    if (m_enableLocked)
        return;
    if (m_mixerTrack)
        throwFormattedIfFailed(KVTrackDisable(m_mixerTrack, 0.0, kKVFadeNone, 0), "KVTrackDisable failed with %ld");
    m_enabled = false;
}

bool CEngineTrack::isEnabled() { return m_enabled; }

void CEngineTrack::lockEnabled(bool lock)
{
    m_enableLocked = lock;
    if (lock)
        enable();
}

CEngine* CEngineTrack::getOwningEngine() { return m_owningEngine; }

IFeederRef CEngineTrack::findFeeder(const CAudioSectionRef& section)
{
    if (!section)
        return getSilentFeeder();
    zeltrix::CAutoMutex lock(m_pendingLock);
    auto found = std::find_if(m_feeders.begin(), m_feeders.end(),
        [&section](const IFeederRef& feeder) { return feeder->refersToAudioSection(section); });
    return found != m_feeders.end() ? *found : IFeederRef();
}

IFeederRef CEngineTrack::getSilentFeeder()
{
    if (!m_silentFeeder) {
        m_silentFeeder = IFeeder::feederFactory(CAudioSectionRef(), this, kUnusedFactoryInteger, false, false, true,
            kUnusedFactoryValue, kUnusedFactoryValue);
        applyPreviewFlag(m_silentFeeder);
    }
    return m_silentFeeder;
}

void CEngineTrack::applyPreviewFlag(const IFeederRef& feeder)
{
    // Written only when it changes: the render thread reads the flag.
    CFeeder* plain = asFeeder(feeder);
    if (plain && plain->getIsPreviewFeeder() != m_isPreviewTrack)
        plain->setIsPreviewFeeder(m_isPreviewTrack);
}

IFeederRef CEngineTrack::makeFeeder(const CAudioSectionRef& section)
{
    const IAudioSourceRef& source = section->getAudioSource();
    if (!source || source->isOffline())
        return getSilentFeeder();
    if (source->getKind() == IAudioSource::kKindOther)
        return IFeeder::feederFactory(
            section, this, kUnusedFactoryInteger, false, false, false, kUnusedFactoryValue, kUnusedFactoryValue);
    const std::uint8_t mode = section->getMode();
    const bool looping = mode == CAudioSection::kModeLoop || mode == CAudioSection::kModeOther;
    const bool stretching = mode == CAudioSection::kModeLoop;
    try {
        return IFeeder::feederFactory(
            section, this, kUnusedFactoryInteger, looping, stretching, false, kUnusedFactoryValue, kUnusedFactoryValue);
    } catch (const zeltrix::CException& error) {
        if (!stretching)
            throw;
        // A loop whose file cannot be stretched (no usable transients) still plays, at its own tempo.
        std::fprintf(stderr, "CEngineTrack: the loop plays unstretched: %s\n", error.what());
        return IFeeder::feederFactory(
            section, this, kUnusedFactoryInteger, looping, false, false, kUnusedFactoryValue, kUnusedFactoryValue);
    }
}

IFeederRef CEngineTrack::getFeeder(const CAudioSectionRef& section)
{
    if (!section)
        return getSilentFeeder();
    if (IFeederRef existing = findFeeder(section)) {
        applyPreviewFlag(existing);
        return existing;
    }
    IFeederRef feeder = makeFeeder(section);
    applyPreviewFlag(feeder);
    if (feeder != m_silentFeeder) {
        zeltrix::CAutoMutex lock(m_pendingLock);
        m_feeders.push_back(feeder);
    }
    return feeder;
}

void CEngineTrack::newAudioSection(const CAudioSectionRef& section)
{
    if (findFeeder(section))
        return;
    IFeederRef feeder = getFeeder(section);
    if (feeder == m_silentFeeder || !m_owningEngine || m_owningEngine->getIsAnythingPlaying())
        return;
    setMixerTrackInput(mixSampleRate(), "CEngineTrack::newAudioSection: KVTrackSetInput failed with %ld");
}

void CEngineTrack::replaceAudioSection(const CAudioSectionRef& oldSection, const CAudioSectionRef& newSection)
{
    if (!oldSection)
        return;
    IFeederRef feeder = findFeeder(oldSection);
    if (!feeder)
        return;
    if (newSection && feeder->getLoopingState() == (newSection->getMode() == CAudioSection::kModeLoop)) {
        zeltrix::CAutoMutex lock(m_pendingLock);
        feeder->setAdditionalAudioSection(newSection);
        return;
    }
    newAudioSection(newSection);
}

void CEngineTrack::forgetAudioSection(const CAudioSectionRef& section)
{
    if (!section)
        return;
    zeltrix::CAutoMutex lock(m_pendingLock);
    for (auto it = m_feeders.begin(); it != m_feeders.end();) {
        CFeeder* feeder = asFeeder(*it);
        if (!feeder) {
            ++it;
            continue;
        }
        feeder->forgetAudioSection(section);
        if (feeder->refersToNoAudioSections()) {
            retireFeeder(std::move(*it));
            it = m_feeders.erase(it);
        } else {
            ++it;
        }
    }
    releaseRetiredFeeders();
}

void CEngineTrack::reloadSectionsForAudioSource(IAudioSourceRef source)
{
    // A reload replaces the sample data a feeder may be reading right now: no
    // render cycle runs while the gate is held.
    AudioRenderGateLock gate(renderGate());
    zeltrix::CAutoMutex lock(m_pendingLock);
    for (IFeederRef& feederRef : m_feeders) {
        CFeeder* feeder = asFeeder(feederRef);
        if (!feeder || !feeder->refersToAudioSource(source))
            continue;
        feeder->resetAudioState();
        IFeederRef rebuilt = rebuildFeeder(feederRef);
        if (rebuilt == feederRef)
            continue;
        // The new feeder takes over at once, also where it plays now or is cued to play, and goes on
        // from where the old one is: a loop never starts again because its transients changed.
        if (CFeeder* replacement = asFeeder(rebuilt))
            replacement->takeOverFrom(*feeder);
        replaceFeederInSwitchData(feederRef, rebuilt);
        retireFeeder(feederRef);
        feederRef = std::move(rebuilt);
    }
    releaseRetiredFeeders();
}

IFeederRef CEngineTrack::rebuildFeeder(const IFeederRef& old)
{
    CFeeder* feeder = asFeeder(old);
    const CAudioSectionRef& section = feeder->getAudioSection();
    const IAudioSourceRef source = section ? section->getAudioSource() : IAudioSourceRef();
    const bool beatLoop = section && section->getMode() == CAudioSection::kModeLoop && source
        && source->getKind() != IAudioSource::kKindOther;
    // A loop stretches whenever its file lets it, whatever it could when its feeder was made:
    // transients found or edited since then make it follow the tempo from now on.
    if (beatLoop) {
        try {
            IFeederRef stretching = IFeeder::feederFactory(old, true, true, false);
            applyPreviewFlag(stretching);
            return stretching;
        } catch (const zeltrix::CException& error) {
            std::fprintf(stderr, "CEngineTrack: the loop plays unstretched: %s\n", error.what());
            if (!feeder->getStretchingState()) {
                feeder->reloadFromAudioSource();
                return old;
            }
            IFeederRef plain = IFeeder::feederFactory(old, true, false, false);
            applyPreviewFlag(plain);
            return plain;
        }
    }
    feeder->reloadFromAudioSource();
    return old;
}

void CEngineTrack::replaceFeederInSwitchData(const IFeederRef& old, const IFeederRef& replacement)
{
    // Called with the gate held: the render entry does not run, so its switch data and the cues
    // still in the queue can be taken here.
    takeQueuedCues();
    if (m_switchData.m_currentFeeder == old)
        m_switchData.m_currentFeeder = replacement;
    if (m_switchData.m_nextFeeder == old)
        m_switchData.m_nextFeeder = replacement;
    for (std::size_t i = 0; i < m_waitingCueCount; ++i)
        if (m_waitingCues[i].m_params.m_feeder == old)
            m_waitingCues[i].m_params.m_feeder = replacement;
    for (QueuedCue& cue : m_cueBacklog)
        if (cue.m_params.m_feeder == old)
            cue.m_params.m_feeder = replacement;
    if (m_oneShotFeeder == old) {
        m_oneShotFeeder = replacement;
        m_oneShotFeederAddress.store(replacement.getPtr(), std::memory_order_release);
    }
}

void CEngineTrack::sectionChangedMode(const CAudioSectionRef& section, const CAudioSectionRef& other)
{
    if (!section)
        return;
    IFeederRef old = findFeeder(section);
    if (!old)
        return;
    const CAudioSectionRef& model = other ? other : section;
    const IAudioSourceRef& source = model->getAudioSource();
    IFeederRef replacement;
    if (!source || source->isOffline()) {
        replacement = getSilentFeeder();
    } else if (source->getKind() == IAudioSource::kKindOther) {
        replacement = IFeeder::feederFactory(old, false, false, false);
    } else {
        const bool beatLoop = model->getMode() == CAudioSection::kModeLoop;
        try {
            replacement = IFeeder::feederFactory(old, beatLoop, beatLoop, false);
        } catch (const zeltrix::CException& error) {
            if (!beatLoop)
                throw;
            std::fprintf(stderr, "CEngineTrack: the loop plays unstretched: %s\n", error.what());
            replacement = IFeeder::feederFactory(old, true, false, false);
        }
    }
    applyPreviewFlag(replacement);

    zeltrix::CAutoMutex lock(m_pendingLock);
    auto found = std::find(m_feeders.begin(), m_feeders.end(), old);
    if (found != m_feeders.end()) {
        retireFeeder(std::move(*found));
        m_feeders.erase(found);
    }
    // The silent feeder is the track's own and never joins the list.
    if (replacement != m_silentFeeder)
        m_feeders.push_back(replacement);
    releaseRetiredFeeders();
}

void CEngineTrack::setPlayheadToSample(double sample)
{
    IFeederRef silent = getSilentFeeder();
    zeltrix::CAutoMutex lock(m_pendingLock);
    for (IFeederRef& feeder : m_feeders)
        feeder->setPlayheadToSample(sample);
    silent->setPlayheadToSample(sample);
}

double CEngineTrack::beatsToSamples(double beat)
{
    zeltrix::CAutoMutex lock(m_pendingLock);
    return m_feeders.empty() ? 0.0 : m_feeders.front()->beatsToSamplesRelative(beat);
}

void CEngineTrack::setIsPreviewFeeder(bool isPreview)
{
    m_isPreviewTrack = isPreview;
    IFeederRef silent = getSilentFeeder();
    zeltrix::CAutoMutex lock(m_pendingLock);
    applyPreviewFlag(silent);
    for (IFeederRef& feeder : m_feeders)
        applyPreviewFlag(feeder);
}

void CEngineTrack::cueAudioSectionAtBeat(const CAudioSectionRef& section, double beat, double offsetBeats,
    double offsetSeconds, bool oneShot, double pitchRatio, double speedMultiplier)
{
    const double start = beat != 0.0 ? beatsToSamplesWithTempoMap(beat) : 0.0;
    double offsetSamples = 0.0;
    if (offsetBeats != 0.0)
        offsetSamples = beatsToSamplesWithTempoMap(beat + offsetBeats) - start;
    // A one-shot's offset is kept in seconds.
    if (oneShot)
        offsetSamples = offsetSeconds * outputSampleRate();

    IFeederRef feeder = findFeeder(section);
    if (!feeder)
        feeder = getSilentFeeder();
    const bool silent = feeder == m_silentFeeder;

    {
        zeltrix::CAutoMutex lock(m_pendingLock);
        QueuedCue queued { start, { feeder, offsetSamples, pitchRatio, beat, offsetBeats, speedMultiplier },
            silent ? nullptr : section.getPtr(), bool(section), beat == 0.0 };
        queueCue(std::move(queued));
        // Flagged after the cue is queued: the render thread that sees the flag finds the cue too.
        if (m_isPreviewTrack && !silent && !feeder->getLoopingState()) {
            m_oneShotFeeder = feeder;
            m_oneShotFeederAddress.store(feeder.getPtr(), std::memory_order_release);
            m_oneShotPending.store(true, std::memory_order_release);
        }
        releaseRetiredFeeders();
    }

    if (m_enableLocked)
        return;
    zeltrix::CAutoMutex lock(m_enableLock);
    if (silent) {
        m_silencedByCue = true;
        // The effects' tails ring out before the track is switched off, counted from the frame at which the
        // feeder switches (the nearest one), never from the one before it.
        if (m_mixerTrack)
            throwFormattedIfFailed(
                KVTrackDisable(m_mixerTrack, std::round(start) + m_tailTime * mixSampleRate(), kKVFadeNone, 0),
                "CEngineTrack::cueAudioSectionAtBeat: KVTrackDisable failed with %ld");
    } else {
        m_silencedByCue = false;
        if (!m_userMuted && m_mixerTrack)
            throwFormattedIfFailed(KVTrackEnable(m_mixerTrack, 0.0, kKVFadeNone, 0),
                "CEngineTrack::cueAudioSectionAtBeat: KVTrackEnable failed with %ld");
    }
}

double CEngineTrack::beatsToSamplesWithTempoMap(double beat)
{
    // A track without an engine converts through its own tempo state.
    return m_owningEngine ? m_owningEngine->beatsToSamplesWithTempoMap(beat) : beatsToSamples(beat);
}

void CEngineTrack::queueCue(QueuedCue cue)
{
    flushCueBacklog();
    if (!m_cueBacklog.empty() || !m_cueQueue.push(cue))
        m_cueBacklog.push_back(std::move(cue));
}

void CEngineTrack::flushCueBacklog()
{
    auto sent = m_cueBacklog.begin();
    while (sent != m_cueBacklog.end() && m_cueQueue.push(*sent))
        ++sent;
    m_cueBacklog.erase(m_cueBacklog.begin(), sent);
}

void CEngineTrack::takeQueuedCues() noexcept
{
    // A full waiting list leaves the rest in the queue until the front has been taken.
    while (m_waitingCueCount < m_waitingCues.size()) {
        std::optional<QueuedCue> cue = m_cueQueue.pop();
        if (!cue)
            return;
        placeWaitingCue(std::move(*cue));
    }
}

void CEngineTrack::placeWaitingCue(QueuedCue&& cue) noexcept
{
    // Slots past the count hold no feeder, so shifting and dropping references here never frees one:
    // every feeder a cue names is also held by the track (its list, its retired list or the silent one).
    const auto begin = m_waitingCues.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(m_waitingCueCount);
    const auto at = std::lower_bound(
        begin, end, cue.m_start, [](const QueuedCue& waiting, double sample) { return waiting.m_start < sample; });
    if (at == end || at->m_start != cue.m_start) {
        std::move_backward(at, end, end + 1);
        *at = std::move(cue);
        ++m_waitingCueCount;
        return;
    }
    if (cue.m_restart) {
        // A restart from the top: nothing that waited still applies.
        clearWaitingCues();
        m_waitingCues[0] = std::move(cue);
        m_waitingCueCount = 1;
        return;
    }
    const bool sameSection
        = cue.m_sectionKey && (at->m_params.m_feeder == cue.m_params.m_feeder || at->m_sectionKey == cue.m_sectionKey);
    if (cue.m_sectionGiven && !sameSection)
        *at = std::move(cue);
}

void CEngineTrack::clearWaitingCues() noexcept
{
    for (std::size_t i = 0; i < m_waitingCueCount; ++i)
        m_waitingCues[i] = QueuedCue {};
    m_waitingCueCount = 0;
}

void CEngineTrack::retireFeeder(IFeederRef feeder) { m_retiredFeeders.push_back(std::move(feeder)); }

void CEngineTrack::releaseRetiredFeeders()
{
    // A count of one means only this list still holds the feeder, so nothing can reach it any more.
    std::erase_if(m_retiredFeeders, [](const IFeederRef& feeder) { return feeder->GetRefCount() == 1; });
}

void CEngineTrack::resetSwitchData()
{
    m_switchData.m_currentFeeder = getSilentFeeder();
    m_switchData.m_nextFeeder = nullptr;
    m_switchData.m_switchSample = -1.0;
    m_switchData.m_offsetSamples = 0.0;
    m_switchData.m_pitchRatio = 1.0;
    m_switchData.m_speedMultiplier = 1.0;
    m_switchData.m_cueBeat = 0.0;
    m_switchData.m_offsetBeats = 0.0;
}

void CEngineTrack::clearTempoState()
{
    IFeederRef silent = getSilentFeeder();
    {
        zeltrix::CAutoMutex lock(m_pendingLock);
        if (!m_feeders.empty())
            m_feeders.front()->setPlayheadToSample(0.0);
        silent->setPlayheadToSample(0.0);
    }
    // The switch data belongs to the render entry while a cycle runs.
    AudioRenderGateLock gate(renderGate());
    zeltrix::CAutoMutex lock(m_pendingLock);
    while (m_cueQueue.pop()) { }
    m_cueBacklog.clear();
    clearWaitingCues();
    resetSwitchData();
    m_oneShotPending.store(false, std::memory_order_release);
    m_oneShotFeederAddress.store(nullptr, std::memory_order_release);
    m_oneShotFeeder = nullptr;
    releaseRetiredFeeders();
}

void CEngineTrack::setTempoChangeAtSample(float tempo, double sample)
{
    if (m_tempoState.m_currentTempo.load() < 0.0f)
        m_tempoState.m_currentTempo = tempo;
    else
        m_tempoState.setPendingTempoChange(tempo, sample);
}

void CEngineTrack::updateFeederSwitchData() noexcept
{
    SFeederSwitchData& data = m_switchData;
    if (data.m_nextFeeder || data.m_switchSample >= 0.0)
        return;
    // Read before the queue: a one-shot flagged by now has its cue in the queue already.
    const bool oneShotPending = m_oneShotPending.load(std::memory_order_acquire);
    takeQueuedCues();
    if (m_waitingCueCount > 0) {
        QueuedCue& cue = m_waitingCues[0];
        data.m_switchSample = cue.m_start;
        data.m_nextFeeder = std::move(cue.m_params.m_feeder);
        data.m_offsetSamples = cue.m_params.m_offsetSamples;
        data.m_pitchRatio = cue.m_params.m_pitchRatio;
        data.m_speedMultiplier = cue.m_params.m_speedMultiplier;
        data.m_cueBeat = cue.m_params.m_cueBeat;
        data.m_offsetBeats = cue.m_params.m_offsetBeats;
        const auto begin = m_waitingCues.begin();
        std::move(begin + 1, begin + static_cast<std::ptrdiff_t>(m_waitingCueCount), begin);
        --m_waitingCueCount;
    }
    if (oneShotPending && m_oneShotFeederAddress.load(std::memory_order_acquire) != data.m_nextFeeder.getPtr()
        && data.m_currentFeeder == m_silentFeeder)
        postOneShotFinished();
}

void CEngineTrack::oneShotEnding(const IFeederRef&) noexcept
{
    if (m_oneShotPending.load(std::memory_order_acquire))
        postOneShotFinished();
}

void CEngineTrack::postOneShotFinished() noexcept
{
    // Only the thread that clears the flag posts, so the end is posted once. The
    // one-shot feeder itself is let go on a control thread, never here.
    if (m_oneShotPending.exchange(false, std::memory_order_acq_rel))
        foundation::DistributedNotificationCenter::defaultCenter().postFromRealtime(
            EngineFinishedPreviewingOneShotNotification);
}

void CEngineTrack::setFrameTimeFromCoreAudio(double sampleTime) noexcept
{
    if (m_owningEngine)
        m_owningEngine->setTransportSampleTime(sampleTime);
}

} // namespace loop
