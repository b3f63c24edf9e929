/*
 * Runs one mixer and its transport for the timeline tracks, a preview track and a movie track.
 * Timeline and preview share the transport: whichever plays first starts it, and stopping one
 * leaves it running for the other. Changes to tracks and master effects stop a running transport,
 * do their work and resume further along. While rendering, the tracks keep the transport's sample
 * time up to date, and a render notification publishes it with a sequence number for readers on
 * other threads. The tempo map turns beats into samples and back for the playhead.
 */
#include "Engine/CEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "Audio/AudioDevice.h"
#include "Audio/AudioUnitTypes.h"
#include "Audio/Realtime.h"
#include "Document/CAudioSection.h"
#include "Engine/CEngineMasterEffect.h"
#include "Engine/CEngineMasterRecorder.h"
#include "Engine/CEngineParameter.h"
#include "Engine/CEngineRecorder.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CTransportStartException.h"
#include "Engine/EngineExports.h"
#include "Engine/EngineStatus.h"
#include "Engine/InsertChainReadings.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/ScopeGuard.h"
#include "Zeltrix/CAutoMutex.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {
// The hardware's listener type takes a 32-bit property; the exported listener an unsigned long.
OSStatus overloadListener(AudioHardwarePropertyID property, void* context)
{
    return audioThreadOverloadListener(property, context);
}

// Must not throw itself, because it is called from the destructor and from a noexcept function.
void logFailure(const char* where, const std::exception& failure) noexcept
{
    std::fprintf(stderr, "CEngine: %s: %s\n", where, failure.what());
}
} // namespace

// Each step needs the one before it: the mixer gives the transport and the graph. A failed mixer
// or transport ends construction with an exception, while a missing graph only means that no
// render notification is installed.
CEngine::CEngine(CEngineHardware& hardware)
    : m_hardware(hardware)
    , m_renderLoadMonitor(
          0.0, foundation::DistributedNotificationCenter::defaultCenter(), &CEngine::hardwareClock, this)
{
    m_hardware.addOverloadListener(&overloadListener);
    m_pullBuffer = zeltrix::CBufferRef(new zeltrix::CBuffer(kPullBufferBytes, false));

    throwIfFailed(KVMixerCreate(&m_masterMixer), "KVMixerCreate");
    // The destructor does not run for a half-built engine: the mixer would be lost.
    foundation::ScopeFailure destroyMixer([&] { KVMixerDestroy(m_masterMixer); });
    throwIfFailed(KVMixerGetTransport(m_masterMixer, &m_transport), "KVMixerGetTransport");
    m_playheadLock = zeltrix::CMutexRef(new zeltrix::CMutex);
    // The export rate starts out as the current sample rate; conversionRate uses it in manual pull
    // mode.
    m_exportSampleRate.store(getSampleRate());
    m_renderLoadMonitor.setMixSampleRate(getSampleRate());
    // A null m_graph tells the destructor that there is no render notification to remove.
    if (KVMixerGetAUGraph(m_masterMixer, &m_graph) == noErr && m_graph)
        AUGraphAddRenderNotify(m_graph, &CEngine::performanceMonitorCallback, this);
    else
        m_graph = nullptr;
}

// The order matters: play stops first, then the objects that point back to the engine are
// detached, then the callbacks that carry its pointer are removed, and the mixer goes last.
// Failures on the way are logged so that the remaining steps still run.
CEngine::~CEngine()
{
    try {
        stopAllPlay();
    } catch (const std::exception& failure) {
        logFailure("stopping play while going away", failure);
    }

    // The mixer dies below: whatever still holds a track, parameter or effect
    // of this engine must find it detached rather than reach a dead mixer.
    auto detachTrack = [](const IEngineTrackRef& track) {
        if (!track)
            return;
        try {
            static_cast<CEngineTrack*>(track.getPtr())->trackIsInvalid();
        } catch (const std::exception& failure) {
            logFailure("detaching a track", failure);
        }
    };
    detachTrack(m_previewTrack);
    detachTrack(m_movieTrack);
    for (const CEngineTrackRef& track : m_tracks)
        detachTrack(IEngineTrackRef(track));
    // This gives up the engine's own references; a holder elsewhere keeps its object, which by now
    // has been told that it is detached.
    m_previewTrack = nullptr;
    m_movieTrack = nullptr;
    for (const IEngineEffectRef& effect : m_masterEffects)
        effect->ownerIsInvalid();
    m_masterEffects.clear();
    m_tracks.clear();
    m_tempoMap.clear();
    if (m_masterGainParameter)
        m_masterGainParameter->trackIsInvalid();
    if (m_masterMuteParameter)
        m_masterMuteParameter->trackIsInvalid();
    // The cast also gives null when no recorder was made, so one test covers both cases.
    if (auto* recorder = dynamic_cast<CEngineRecorder*>(m_engineRecorder.getPtr()))
        recorder->ownerIsInvalid();
    m_engineRecorder = nullptr;

    // Removal names the same procedure and context as the installation, and is skipped when no
    // notifier was installed.
    if (m_stopNotifier && m_transport)
        KVTransportRemoveStopNotifier(m_transport, m_stopNotifier, this);
    m_transport = nullptr;
    m_cachedMixSampleRate.store(0.0);
    m_playingPreview.store(false);
    m_playingTimeline.store(false);
    if (m_graph)
        AUGraphRemoveRenderNotify(m_graph, &CEngine::performanceMonitorCallback, this);
    // A destructor must not throw: a mixer that will not go is only reported.
    if (KVMixerDestroy(m_masterMixer) != noErr)
        std::fprintf(stderr, "CEngine: KVMixerDestroy bailed\n");
    m_masterMixer = nullptr;
}

// Runs the change with the transport stopped and hands back its result. When nothing plays, both
// pausing and resuming return at once, so callers need not check.
template <class Change> auto CEngine::withTransportPaused(Change&& change)
{
    pauseTransport();
    // The guard is set up after the pause has succeeded and then resumes even if the change
    // throws.
    foundation::ScopeExit resume([this] { resumeTransportOrTellStopped(); });
    return change();
}

// Runs from a scope guard, perhaps while another exception is under way, where a second one would
// end the program. A failed resume is therefore treated like an output that stopped by itself:
// observers are told, and the next start clears the old play states.
void CEngine::resumeTransportOrTellStopped() noexcept
{
    try {
        resumeTransport();
    } catch (const std::exception& failure) {
        logFailure("resuming the transport after a change", failure);
        outputStoppedByItself();
    }
}

// The load monitor was given the engine as context in the constructor; this turns it back into a
// call on the engine's hardware.
std::uint64_t CEngine::hardwareClock(void* context) noexcept
{
    return static_cast<CEngine*>(context)->m_hardware.hostTimeNow();
}

CEngineTrack* CEngine::previewTrack() const { return static_cast<CEngineTrack*>(m_previewTrack.getPtr()); }

CEngineTrack* CEngine::movieTrack() const { return static_cast<CEngineTrack*>(m_movieTrack.getPtr()); }

// Tracks

IEngineTrackRef CEngine::getTrackForPreview(const CAudioSectionRef& section)
{
    // Without the lock, two callers arriving together could each find no preview track and make
    // one.
    zeltrix::CAutoMutex lock(m_previewLock);
    if (!m_previewTrack) {
        CEngineTrackRef track(new CEngineTrack(this, nullptr));
        track->setIsPreviewFeeder(true);
        track->newAudioSection(section);
        // Cues of silence must never switch the preview off.
        track->lockEnabled(true);
        m_previewTrack = IEngineTrackRef(track);
    } else {
        previewTrack()->newAudioSection(section);
    }
    return m_previewTrack;
}

// The movie track is made on the first request and reused after that. Failing to make it gives an
// empty reference instead of an exception, so callers must check the result; a failure while
// changing the section of an existing track does reach the caller.
IEngineTrackRef CEngine::getTrackForMovie(const CAudioSectionRef& section)
{
    if (m_movieTrack) {
        movieTrack()->newAudioSection(section);
        return m_movieTrack;
    }
    try {
        CEngineTrackRef track(new CEngineTrack(this, nullptr));
        m_movieTrack = IEngineTrackRef(track);
        track->newAudioSection(section);
    } catch (const std::exception& failure) {
        logFailure("making the movie track", failure);
        // Drops a track that was made but could not take its section, so that the next request
        // starts afresh.
        m_movieTrack = nullptr;
    }
    return m_movieTrack;
}

IEngineTrackRef CEngine::newTrack(const CAudioSectionRef& section)
{
    NOT_REALTIME;
    return withTransportPaused([&] {
        // A track joins the others' tempo; the first one takes the tempo map's, so
        // that a tempo set before any track was made is not lost.
        STrackTempoState fromMap;
        // Stays null when there is no other track and the tempo map has no tempo for the current
        // position.
        const STrackTempoState* tempoState = nullptr;
        if (!m_tracks.empty())
            tempoState = m_tracks.front()->getTempoState();
        else if (m_tempoMap.tempoStateAt(m_transportSampleTime.load(), conversionRate(), fromMap))
            tempoState = &fromMap;
        CEngineTrackRef track(new CEngineTrack(this, tempoState));
        m_tracks.push_back(track);
        track->newAudioSection(section);
        return IEngineTrackRef(track);
    });
}

// A track that is not in the list, such as one deleted before, is ignored. The reference is passed
// by value, so the track stays alive here even after the list has dropped it.
void CEngine::deleteTrack(IEngineTrackRef track)
{
    NOT_REALTIME;
    withTransportPaused([&] {
        // The list holds the derived class and the caller has the interface, so both are compared
        // as interface pointers.
        auto found = std::find_if(m_tracks.begin(), m_tracks.end(),
            [&](const CEngineTrackRef& known) { return static_cast<IEngineTrack*>(known.getPtr()) == track.getPtr(); });
        if (found == m_tracks.end())
            return;
        // Unsoloing first keeps the count of soloed tracks right.
        IEngineParameterRef solo = (*found)->getIndexedParameter(kEngineTrackParamSolo);
        if (solo && solo->getValue() != 0.0f)
            solo->setValue(0.0f);
        (*found)->trackIsInvalid();
        m_tracks.erase(found);
    });
}

void CEngine::reloadSectionsForAudioSource(IAudioSourceRef source)
{
    for (const CEngineTrackRef& track : m_tracks)
        track->reloadSectionsForAudioSource(source);
    if (m_previewTrack)
        m_previewTrack->reloadSectionsForAudioSource(source);
    if (m_movieTrack)
        m_movieTrack->reloadSectionsForAudioSource(source);
}

void CEngine::convertSectionToOneShot(const CAudioSectionRef& section)
{
    for (const CEngineTrackRef& track : m_tracks)
        track->sectionChangedMode(section, CAudioSectionRef());
}

void CEngine::soloPreview(bool solo)
{
    if (!m_previewTrack)
        return;
    IEngineParameterRef parameter = m_previewTrack->getTrackParam(kEngineTrackParamSolo);
    if (parameter)
        parameter->setValue(solo ? 1.0f : 0.0f);
}

// Transport and play states

void CEngine::startTransport()
{
    // Installed before the first start, so that an output stopping by itself is heard from then on.
    installStopNotifier();
    // A failed start throws before the mark of a stopped output is cleared, so the next attempt
    // still tidies up the old play states.
    if (const OSStatus status = KVTransportStart(m_transport); status != noErr)
        throw CTransportStartException(status);
    m_outputStopped.store(false);
}

// Can be called before every start and stop, since it installs at most one notifier.
void CEngine::installStopNotifier()
{
    if (m_stopNotifier || !m_transport)
        return;
    KVTransportStoppedNotifierUPP notifier = NewKVTransportStoppedNotifierUPP(&CEngine::stopNotifierProc);
    throwIfFailed(KVTransportAddStopNotifier(m_transport, notifier, this), "KVTransportAddStopNotifier");
    // Remembered only once the transport has accepted it: a failure is tried again next time, and
    // the destructor does not remove what was never added.
    m_stopNotifier = notifier;
}

// When the output stops by itself the play flags stay set, and a new start would take them to mean
// that it is already playing. With both set, stopping the preview leaves the transport to the
// timeline, whose own stop then ends it.
void CEngine::stopWhatTheOutputDropped()
{
    if (!m_outputStopped.load())
        return;
    stopPreviewPlay();
    stopTimelinePlay();
}

void CEngine::resetMixer() { throwIfFailed(KVMixerReset(m_masterMixer), "KVMixerReset"); }

void CEngine::readAndDiscardMasterMeters()
{
    // Reading the meters resets their held peaks.
    int count = 2;
    float levels[2];
    getMeterLevels(&count, levels);
}

// Throws in manual pull mode and does nothing when the timeline already plays. Loops are loaded
// before the wait for an armed time, so that loading does not come between that moment and the
// start.
void CEngine::startTimelinePlay()
{
    NOT_REALTIME;
    if (getManualPullMode())
        throw zeltrix::CParamException("CEngine::startTimelinePlay: we're playing manually!");
    stopWhatTheOutputDropped();
    if (m_playingTimeline.load())
        return;
    loadStreamedLoops();
    m_renderLoadMonitor.reset();
    // A preview that is already running has its anchors set back to zero before the timeline joins
    // it.
    if (m_playingPreview.load() && m_previewTrack) {
        STrackTempoState* tempoState = previewTrack()->getTempoState();
        tempoState->m_sampleAnchor = 0.0;
        tempoState->m_beatAnchor = 0.0;
        tempoState->m_stretchOffset = 0.0;
    }

    const std::uint64_t armed = m_armedStartHostTime.load();
    const std::uint64_t now = m_hardware.hostTimeNow();
    // Waits only for a time less than a second ahead; one that has passed, or lies further off, is
    // ignored and the start is immediate. A time 250 milliseconds ahead gives 250,000,000
    // nanoseconds, so a sleep of 250,000 microseconds.
    if (armed > now && armed < now + AudioConvertNanosToHostTime(1000000000))
        m_hardware.sleepMicroseconds(AudioConvertHostTimeToNanos(armed - now) / 1000);
    // An armed time serves one start; left in place it could delay a later one.
    m_armedStartHostTime.store(0);

    // Renders from here on belong to this start: none of an earlier play is taken for its first buffer.
    m_playCount.fetch_add(1, std::memory_order_acq_rel);
    // The flag is set after the start, so a start that throws leaves the timeline marked as not
    // playing.
    startTransport();
    m_playingTimeline.store(true);
}

// With the preview still playing, the transport, meters and mixer are left alone and just the
// timeline's state is cleared.
void CEngine::stopTimelinePlay()
{
    if (!m_playingTimeline.load())
        return;
    if (!m_playingPreview.load()) {
        stopTransportWithNotification();
        readAndDiscardMasterMeters();
        resetMixer();
    }
    // Reads the preview flag to decide whether the tempo map may be cleared too.
    clearTrackPlayState();
    m_playingTimeline.store(false);
    m_renderLoadMonitor.clearTransportHostTime();
}

// The time is kept until the next timeline start uses it up; zero means that nothing is armed.
void CEngine::armForTimelinePlayAtHostTime(std::uint64_t hostTime) { m_armedStartHostTime.store(hostTime); }

// The tempo counts only when the timeline is not playing. Otherwise the transport is already
// running, and the preview joins it with the tempo state it has. Without a preview track, or with
// the preview already playing, the call does nothing.
void CEngine::startPreviewPlay(float tempo)
{
    NOT_REALTIME;
    if (getManualPullMode())
        throw zeltrix::CParamException("CEngine::startPreviewPlay: we're playing manually!");
    stopWhatTheOutputDropped();
    if (!m_previewTrack || m_playingPreview.load())
        return;
    loadStreamedLoops();
    if (!m_playingTimeline.load()) {
        previewTrack()->getTempoState()->m_currentTempo = tempo;
        startTransport();
    }
    m_playingPreview.store(true);
}

void CEngine::stopPreviewPlay()
{
    if (!m_playingPreview.load())
        return;
    // Read once, so that all the steps below agree on whether the transport must go on for the
    // timeline.
    const bool timelinePlays = m_playingTimeline.load();
    if (m_previewTrack) {
        // Silence at once.
        m_previewTrack->cueAudioSectionAtBeat(CAudioSectionRef(), 0.0, 0.0, 0.0, false, 1.0, 1.0);
        if (!timelinePlays)
            previewTrack()->clearTempoState();
    }
    if (!timelinePlays) {
        stopTransportWithNotification();
        readAndDiscardMasterMeters();
        resetMixer();
    }
    m_playingPreview.store(false);
    m_renderLoadMonitor.clearTransportHostTime();
}

bool CEngine::playingPreview() { return m_playingPreview.load(); }

bool CEngine::playingTimeline() { return m_playingTimeline.load(); }

bool CEngine::getIsAnythingPlaying() { return m_playingPreview.load() || m_playingTimeline.load(); }

// Asks the transport instead of the flags: if it is not playing, nothing changes, the flags
// included. Unlike the separate stops, this one resets neither the mixer nor the tracks' tempo
// states.
void CEngine::stopAllPlay()
{
    Boolean playing = false;
    throwIfFailed(KVTransportIsPlaying(m_transport, &playing), "KVTransportIsPlaying");
    if (!playing)
        return;
    stopTransportWithNotification();
    readAndDiscardMasterMeters();
    m_playingPreview.store(false);
    m_playingTimeline.store(false);
    m_renderLoadMonitor.clearTransportHostTime();
}

// Stops the transport and waits until the stop notice arrives or the polls run out, at most
// kStopPollCount sleeps. The play flags are still set during the wait, so m_stopPending is what
// marks the notice as expected.
void CEngine::stopTransportWithNotification()
{
    if (!m_transport)
        return;
    installStopNotifier();
    // An output that already stopped by itself tells no more stop.
    m_stopPending.store(!m_outputStopped.load());
    // The pending mark must be up before this call, because the notice may arrive before it
    // returns.
    throwIfFailed(KVTransportStop(m_transport), "KVTransportStop");
    for (int poll = 0; poll < kStopPollCount && m_stopPending.load(); ++poll)
        m_hardware.sleepMicroseconds(kStopPollMicroseconds);
    // A stop that was never told is over all the same: a later notice is the output's own.
    m_stopPending.store(false);
}

void CEngine::stopNotifierProc(void* context)
{
    if (context)
        static_cast<CEngine*>(context)->transportStopNotification();
}

// Tells an ordered stop from an unexpected one. Taking the mark and clearing it in one atomic step
// lets it excuse a single notice; a notice without the mark counts as the output's own stop if
// anything is playing.
void CEngine::transportStopNotification() noexcept
{
    if (m_stopPending.exchange(false))
        return;
    if (m_playingTimeline.load() || m_playingPreview.load())
        outputStoppedByItself();
}

void CEngine::outputStoppedByItself() noexcept
{
    // The exchange lets one notification out for each stop; the mark stays up until a start
    // succeeds.
    if (!m_outputStopped.exchange(true))
        foundation::DistributedNotificationCenter::defaultCenter().postFromRealtime(
            EngineOutputStoppedNotification, static_cast<const IEngine*>(this));
}

void CEngine::pauseTransport()
{
    if (!getIsAnythingPlaying())
        return;
    // Resuming moves the paused time forward. If a second pause comes before anything new was
    // rendered, the monitor's time is the older of the two, and taking it would count the first
    // pause twice.
    const std::uint64_t renderStart = m_renderLoadMonitor.transportHostTime();
    if (renderStart > m_pausedHostTime)
        m_pausedHostTime = renderStart;
    stopTransportWithNotification();
}

// Moves the transport ahead by the length of the pause, so that play continues about where it
// would have been without it. The skip is rounded up to whole blocks of kResumeBlockFrames.
void CEngine::resumeTransport()
{
    if (!getIsAnythingPlaying())
        return;
    Float64 current = 0.0;
    throwIfFailed(KVTransportGetCurrentTime(m_transport, &current), "KVTransportGetCurrentTime");
    const double rate = getSampleRate();
    const std::uint64_t now = m_hardware.hostTimeNow();
    // Rounding up can leave the paused time slightly ahead of the clock; the unsigned subtraction
    // would then wrap to a huge pause, so such a case counts as none.
    const double pausedNanos
        = now > m_pausedHostTime ? static_cast<double>(AudioConvertHostTimeToNanos(now - m_pausedHostTime)) : 0.0;
    // If a block had 512 frames, a pause of 0.1 seconds at 48000 would be 4800 frames or 9.375
    // blocks; that becomes 10 blocks, and the transport moves on by 5120 frames.
    const double blocks = std::ceil(pausedNanos / 1e9 * rate / kResumeBlockFrames);
    // The paused time advances by the same whole blocks as the transport, so host time and sample
    // position still belong together at the next pause.
    m_pausedHostTime
        += AudioConvertNanosToHostTime(static_cast<std::uint64_t>(blocks * kResumeBlockFrames / rate * 1e9));
    throwIfFailed(
        KVTransportSetStartTime(m_transport, current + blocks * kResumeBlockFrames), "KVTransportSetStartTime");
    startTransport();
}

// Does nothing during play. The playhead is read before the reset and set again after it, so that
// the position survives.
void CEngine::resetCuesAndAutomation()
{
    if (getIsAnythingPlaying())
        return;
    const double beat = getPlayheadLocation();
    resetMixer();
    setPlayheadLocation(beat);
}

// Moves the tracks, the stored sample time and the transport's start time to the same sample. A
// preview in play keeps its own position.
void CEngine::setPlayheadLocation(double beats)
{
    zeltrix::CAutoMutex lock(m_playheadLock);
    // Zero, negative and not-a-number positions all fail the comparison and land on the song
    // start.
    const double sample = beats > 0.0 ? beatsToSamplesWithTempoMap(beats) : 0.0;
    for (const CEngineTrackRef& track : m_tracks)
        track->setPlayheadToSample(sample);
    if (m_movieTrack)
        m_movieTrack->setPlayheadToSample(sample);
    if (m_previewTrack && !m_playingPreview.load())
        m_previewTrack->setPlayheadToSample(sample);
    // During timeline play the tracks set this time as they render, so it is not overwritten here.
    if (!m_playingTimeline.load())
        m_transportSampleTime.store(sample);
    throwIfFailed(KVTransportSetStartTime(m_transport, sample), "KVTransportSetStartTime");
}

double CEngine::getPlayheadLocation()
{
    double rate = 0.0;
    // Finding the rate can throw; the last position that the tempo map remembers then serves as
    // the answer.
    try {
        rate = conversionRate();
    } catch (const std::exception&) {
        return m_tempoMap.cachedPlayheadBeats();
    }
    return m_tempoMap.playheadBeats(m_transportSampleTime.load(), rate);
}

double CEngine::getPlayheadLocationInSeconds() { return m_transportSampleTime.load() / getSampleRate(); }

std::uint64_t CEngine::getTransportHostTime() { return m_renderLoadMonitor.transportHostTime(); }

void CEngine::loadStreamedLoops()
{
    for (const CEngineTrackRef& track : m_tracks)
        track->loadFeedersForPlayback();
    if (m_previewTrack)
        previewTrack()->loadFeedersForPlayback();
    if (m_movieTrack)
        movieTrack()->loadFeedersForPlayback();
}

// Clears the tempo states that belong to a timeline play. While the preview plays, the tempo map
// and the preview's own state are spared.
void CEngine::clearTrackPlayState()
{
    for (const CEngineTrackRef& track : m_tracks)
        track->clearTempoState();
    if (m_movieTrack)
        movieTrack()->clearTempoState();
    if (!m_playingPreview.load()) {
        m_tempoMap.clear();
        if (m_previewTrack)
            previewTrack()->clearTempoState();
    }
}

// Tempo map

double CEngine::conversionRate() { return getManualPullMode() ? m_exportSampleRate.load() : getSampleRate(); }

void CEngine::setTempoChange(float tempo) { setTempoChangeAtBeat(tempo, 0.0); }

void CEngine::setTempoChangeAtBeat(float tempo, double beat)
{
    // The map takes the change first, because the next line converts the beat with it; the tracks
    // then receive the change as a sample position.
    m_tempoMap.setTempoChangeAtBeat(tempo, beat);
    const double sample = beatsToSamplesWithTempoMap(beat);
    for (const CEngineTrackRef& track : m_tracks)
        track->setTempoChangeAtSample(tempo, sample);
    if (m_previewTrack)
        m_previewTrack->setTempoChangeAtSample(tempo, sample);
}

bool CEngine::getTempoIsConstant() { return m_tempoMap.getTempoIsConstant(); }

// The result depends on the rate in use: at a constant 120 beats a minute, beat 4 lies two seconds
// in, at sample 88200 for a rate of 44100 and at 96000 for 48000. Samples worked out for play
// therefore do not fit an export at another rate.
double CEngine::beatsToSamplesWithTempoMap(double beat)
{
    return m_tempoMap.beatsToSamplesWithTempoMap(beat, conversionRate());
}

double CEngine::samplesToBeatsWithTempoMap(double sample)
{
    return m_tempoMap.samplesToBeatsWithTempoMap(sample, conversionRate());
}

// Meters and master parameters

void CEngine::setMeterEnable(bool enable)
{
    if (enable == m_meterEnabled)
        return;
    KVModuleChain* postLevelInserts = nullptr;
    throwIfFailed(KVMixerGetPostLevelInserts(m_masterMixer, &postLevelInserts), "KVMixerGetPostLevelInserts");
    throwIfFailed(KVMixerGetOverallLevelModule(m_masterMixer, &m_masterLevelModule), "KVMixerGetOverallLevelModule");
    // Changed last, so that a failed lookup leaves the meters in their former state.
    m_meterEnabled = enable;
}

void CEngine::getMeterLevels(int* ioCount, float* outLevelsDb)
{
    readMeterLevels(
        m_masterLevelModule, m_meterEnabled, ioCount, outLevelsDb, "CEngine::getMeterLevels num meters to fill < 1???");
}

// Throws when the level module has no parameters at all; whether the index itself exists is left
// to the status of the lookup that follows.
CEngineParameterRef CEngine::makeMasterParameter(UInt32 index, bool gain)
{
    KVModule* levelModule = nullptr;
    throwIfFailed(KVMixerGetOverallLevelModule(m_masterMixer, &levelModule), "KVMixerGetOverallLevelModule");
    UInt32 count = 0;
    throwIfFailed(KVModuleCountParameters(levelModule, &count), "KVModuleCountParameters");
    if (count == 0)
        throw zeltrix::CParamException("Not enough params...");
    KVParameter* parameter = nullptr;
    throwIfFailed(KVModuleGetIndexedParameter(levelModule, index, &parameter), "KVModuleGetIndexedParameter");
    return CEngineParameterRef(new CEngineParameter(this, parameter, gain ? kValueConverterGain : kValueConverterNone));
}

// Made on the first request and shared from then on. If making it throws, nothing is kept and the
// next request tries again.
IEngineParameterRef CEngine::getMasterGainParameter()
{
    if (!m_masterGainParameter)
        m_masterGainParameter = makeMasterParameter(kKVOverallLevelGainParameter, true);
    return IEngineParameterRef(m_masterGainParameter);
}

IEngineParameterRef CEngine::getMasterMuteParameter()
{
    if (!m_masterMuteParameter)
        m_masterMuteParameter = makeMasterParameter(kKVOverallLevelMuteParameter, false);
    return IEngineParameterRef(m_masterMuteParameter);
}

// Master effect chain

IEngineEffectRef CEngine::insertMasterEffect(ComponentDescription* description, unsigned index, bool atEnd)
{
    NOT_REALTIME;
    // The effect is made before the list is touched, so a constructor that throws leaves the list
    // as it was, and the transport resumes either way.
    IEngineEffectRef effect = withTransportPaused([&] {
        IEngineEffectRef made(new CEngineMasterEffect(this, description, index));
        {
            zeltrix::CAutoMutex lock(m_masterEffectsLock);
            // An index at or past the end appends: with two effects, index 5 puts the new one
            // third, while index 1 places it between them.
            if (atEnd || index >= m_masterEffects.size())
                m_masterEffects.push_back(made);
            else
                m_masterEffects.insert(m_masterEffects.begin() + index, made);
        }
        checkEffectChainIntegrity();
        computeTailTime();
        return made;
    });
    return effect;
}

IEngineEffectRef CEngine::newEffectAtChainStart(ComponentDescription* description)
{
    return insertMasterEffect(description, 0, false);
}

IEngineEffectRef CEngine::newEffectAtChainEnd(ComponentDescription* description)
{
    return insertMasterEffect(description, static_cast<unsigned>(m_masterEffects.size()), true);
}

IEngineEffectRef CEngine::newEffectAtIndex(ComponentDescription* description, unsigned index)
{
    return insertMasterEffect(description, index, false);
}

// An effect without a module, or of another kind, is ignored, whereas one with a module that is
// missing from this chain throws. The search comes before the pause, so a refused call does not
// interrupt play.
void CEngine::deleteEffect(IEngineEffectRef effect)
{
    NOT_REALTIME;
    auto* engineEffect = dynamic_cast<CEngineEffect*>(effect.getPtr());
    if (!engineEffect || !engineEffect->getModule())
        return;
    auto found = std::find_if(m_masterEffects.begin(), m_masterEffects.end(),
        [&](const IEngineEffectRef& known) { return known.getPtr() == effect.getPtr(); });
    // Another chain's effect would lose its module while its owner still uses it.
    if (found == m_masterEffects.end())
        throw zeltrix::CParamException("CEngine::deleteEffect given effect is not part of the engine's effect chain.");
    withTransportPaused([&] {
        // Fetched before the effect is told that its owner is gone, since the module is still
        // needed for the two steps after that.
        KVModule* module = engineEffect->getModule();
        engineEffect->ownerIsInvalid();
        throwIfFailed(KVModuleChainRemoveModule(engineEffect->getChain(), module), "KVModuleChainRemoveModule");
        // Destroyed only after the chain has let go of it; if the removal fails, the exception
        // comes first and the chain does not hold a dead module.
        KVModuleDestroy(module);
        m_masterEffects.erase(found);
    });
    computeTailTime();
}

// The index is the place the effect has after the move. It must be below the current count, so the
// end of the list is reached with the last index and not with the count.
void CEngine::moveEffectToIndex(IEngineEffectRef effect, unsigned index)
{
    if (index >= m_masterEffects.size())
        throw zeltrix::CParamException(
            "CEngine::moveEffectToIndex given index is greater than num of effects in chain.");
    auto* engineEffect = dynamic_cast<CEngineEffect*>(effect.getPtr());
    if (!engineEffect || !engineEffect->getModule())
        throw zeltrix::CParamException("CEngine::moveEffectToIndex given effect has a NULL module.");

    zeltrix::CAutoMutex lock(m_masterEffectsLock);
    auto found = std::find_if(m_masterEffects.begin(), m_masterEffects.end(),
        [&](const IEngineEffectRef& known) { return known.getPtr() == effect.getPtr(); });
    if (found == m_masterEffects.end())
        throw zeltrix::CParamException(
            "CEngine::moveEffectToIndex given module is not part of the engine's effect chain.");
    const auto position = static_cast<unsigned>(found - m_masterEffects.begin());
    // Staying in place needs no change to the chain, so play is not interrupted.
    if (position == index)
        return;
    // Erasing invalidates the iterator, so the reference is copied out first.
    IEngineEffectRef moved = *found;
    m_masterEffects.erase(found);
    // With effects A, B and C, moving A to index 2 leaves B and C after the erase, and inserting
    // at 2 gives B, C, A. The index was below the old count, so it is at most the end of the
    // shortened list.
    m_masterEffects.insert(m_masterEffects.begin() + index, moved);
    withTransportPaused([&] {
        throwIfFailed(KVModuleChainMoveModule(engineEffect->getChain(), index, engineEffect->getModule()),
            "KVModuleChainMoveModule");
    });
    computeTailTime();
}

// Gives out the engine's own list, not a copy: later insertions and removals show in it and can
// invalidate iterators that a caller keeps.
std::vector<IEngineEffectRef>* CEngine::getEffectVector() { return &m_masterEffects; }

unsigned CEngine::getNumEffects() { return static_cast<unsigned>(m_masterEffects.size()); }

void CEngine::checkEffectChainIntegrity() { }

void CEngine::computeTailTime()
{
    KVModuleChain* chain = nullptr;
    throwIfFailed(KVMixerGetPreLevelInserts(m_masterMixer, &chain), "KVMixerGetPreLevelInserts");
    m_masterTailTime = insertChainTailTime(chain);
}

// Works the time out afresh on each request instead of relying on the value from the last chain
// change.
double CEngine::getTailTime()
{
    computeTailTime();
    return m_masterTailTime;
}

// Recorders

IEngineRecorderRef CEngine::getEngineRecorder(
    EngineRecordingDataProc procedure, void* refCon, AudioStreamBasicDescription* format)
{
    // The procedure, context and format count only when the recorder is made; later calls get the
    // existing one, whatever they pass, until it is removed.
    if (!m_engineRecorder)
        m_engineRecorder
            = IEngineRecorderRef(new CEngineMasterRecorder(this, m_masterMixer, procedure, refCon, format));
    return m_engineRecorder;
}

// Drops the engine's reference and leaves the caller's as it is; a recorder other than the current
// one is ignored.
void CEngine::removeEngineRecorder(IEngineRecorderRef& recorder)
{
    if (recorder.getPtr() == m_engineRecorder.getPtr())
        m_engineRecorder = nullptr;
}

// Record preview

void CEngine::setRecordPreviewMode(bool enable, double start, double length, double loopStart)
{
    m_recordPreview.update([&](SRecordPreview& preview) { preview = { enable, start, length, loopStart }; });
}

// This getter and the three below each fetch the settings anew, so values from separate calls may
// come from different updates.
bool CEngine::getRecordPreviewEnable() { return getRecordPreview().m_enable; }

double CEngine::getRecordPreviewStart() { return getRecordPreview().m_start; }

double CEngine::getRecordPreviewLength() { return getRecordPreview().m_length; }

double CEngine::getRecordPreviewLoopStart() { return getRecordPreview().m_loopStart; }

// Render notification

OSStatus CEngine::performanceMonitorCallback(void* context, AudioUnitRenderActionFlags* ioActionFlags,
    const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames, AudioBufferList* data) noexcept
{
    REALTIME;
    if (!context)
        return paramErr;
    auto* engine = static_cast<CEngine*>(context);
    const AudioUnitRenderActionFlags flags = ioActionFlags ? *ioActionFlags : 0;
    // Called before and after a slice is rendered. The first call notes which cycle and play the
    // slice belongs to, and the second publishes them, but only for slices rendered within a
    // server cycle.
    if (flags & kAudioUnitRenderAction_PreRender) {
        engine->m_sliceOnServerCycle = AudioDevice::ServerCycleOnThisThread(engine->m_sliceCycleFrame);
        // Read before rendering, so that a start which comes while the slice is being made does
        // not claim it as its own.
        engine->m_slicePlay = engine->m_playCount.load(std::memory_order_acquire);
    } else if ((flags & kAudioUnitRenderAction_PostRender) && engine->m_sliceOnServerCycle) {
        engine->noteRenderedSlice();
    }
    return CRenderLoadMonitor::performanceMonitorCallback(
        &engine->m_renderLoadMonitor, ioActionFlags, timeStamp, bus, frames, data);
}

// Publishes play, sample time and cycle frame as one set without a lock. The sequence number is
// odd while the fields change and even once they fit together, for example 6, then 7, then 8. This
// relies on a single thread writing at a time.
void CEngine::noteRenderedSlice() noexcept
{
    // The tracks set the transport's time as they rendered the slice: the first slice of a cycle gives
    // where the cycle's buffer begins.
    if (m_renderedPlay.load(std::memory_order_relaxed) == m_slicePlay
        && m_renderedCycleFrame.load(std::memory_order_relaxed) == m_sliceCycleFrame)
        return;
    const std::uint32_t sequence = m_renderedSequence.load(std::memory_order_relaxed);
    m_renderedSequence.store(sequence + 1, std::memory_order_relaxed);
    // Keeps the field writes from becoming visible ahead of the odd number; otherwise a reader
    // could take new fields for the old set.
    std::atomic_thread_fence(std::memory_order_release);
    m_renderedPlay.store(m_slicePlay, std::memory_order_relaxed);
    m_renderedSampleTime.store(m_transportSampleTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_renderedCycleFrame.store(m_sliceCycleFrame, std::memory_order_relaxed);
    // The release order makes the fields visible to a reader that sees this even number. Wrapping
    // past the largest value does no harm, since the count stays even.
    m_renderedSequence.store(sequence + 2, std::memory_order_release);
}

// Has three answers: a filled buffer, an empty one when the current play has rendered nothing yet,
// and busy. It does not block the render thread.
IEngine::RenderedBuffer CEngine::getRenderedBuffer()
{
    // A reader that finds the render thread writing tries again; one that keeps finding it so (the
    // render thread pre-empted halfway) answers busy rather than wait.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint32_t before = m_renderedSequence.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        const std::uint32_t play = m_renderedPlay.load(std::memory_order_relaxed);
        const double sampleTime = m_renderedSampleTime.load(std::memory_order_relaxed);
        const std::uint32_t cycleFrame = m_renderedCycleFrame.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A changed number means that the fields may come from two different sets: a reader that
        // began at 6 and now finds 8 throws them away.
        if (m_renderedSequence.load(std::memory_order_relaxed) != before)
            continue;
        // Zero, or the number of an earlier play, means that the latest start has no published
        // slice yet.
        if (play == 0 || play != m_playCount.load(std::memory_order_acquire))
            return {};
        // Turns the sample time into seconds, so sample 96000 at a rate of 48000 gives 2.0.
        return { true, sampleTime / getSampleRate(), cycleFrame };
    }
    RenderedBuffer busy;
    busy.busy = true;
    return busy;
}

void CEngine::preRenderTime(double) noexcept { m_renderLoadMonitor.preRenderTime(); }

void CEngine::postRenderTime(UInt32 frames) noexcept { m_renderLoadMonitor.postRenderTime(frames); }

KVMixer* CEngine::getMasterMixer() { return m_masterMixer; }

void CEngine::engineIsInvalid() { }

} // namespace loop
