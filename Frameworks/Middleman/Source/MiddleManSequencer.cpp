#include "Middleman/MiddleManSequencer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "Document/AudioSection.h"
#include "Document/CRow.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Document/SongLock.h"
#include "Foundation/HostServices.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/MatchMaker.h"
#include "Middleman/MiddlemanEvents.h"
#include "Middleman/MiddlemanReadAhead.h"
#include "Middleman/MidiSync.h"
#include "Middleman/SequencerHost.h"
#include "Middleman/SequencerOwner.h"
#include "Plinthe/IO/DoRestart.h"
#include "Plinthe/Sources/AudioSource.h"

MiddleManSequencer::MiddleManSequencer() = default;

MiddleManSequencer::~MiddleManSequencer() = default;

foundation::Ref<MiddleManSequencer> MiddleManSequencer::create()
{
    return foundation::Ref<MiddleManSequencer>(new MiddleManSequencer);
}

void MiddleManSequencer::setOwner(SequencerOwner* owner) { m_owner = owner; }

void MiddleManSequencer::forgetModel(LoopModel* model)
{
    SEQUENCER_THREAD;
    if (m_model.get() == model)
        m_model = nullptr;
}

SequencerHost* MiddleManSequencer::sequencerHost() const
{
    return dynamic_cast<SequencerHost*>(foundation::HostServices::configuration());
}

loop::IEngineRef MiddleManSequencer::engine() const
{
    SequencerHost* host = sequencerHost();
    MatchMaker* matchMaker = host ? host->matchMaker() : nullptr;
    return matchMaker ? matchMaker->getEngine() : loop::IEngineRef();
}

bool MiddleManSequencer::onSequencerThread(const std::function<void()>& work)
{
    if (!m_owner) {
        // This thread stands in for the sequencer thread while the work runs.
        foundation::ThreadKindMark sequencer(foundation::ThreadKind::Sequencer);
        work();
        return true;
    }
    return m_owner->runOnSequencerThread(work);
}

void MiddleManSequencer::post(std::int16_t subtype, std::intptr_t data1, std::intptr_t data2) const
{
    MiddlemanEvents::post(subtype, m_model.get(), data1, data2);
}

// The tick

void MiddleManSequencer::timerProc()
{
    SEQUENCER_THREAD;
    SequencerHost* host = sequencerHost();
    if (!host || !m_owner)
        return;
    MiddlemanReadAhead* readAhead = m_owner->readAhead();

    // The previewed file is read from a little before where it plays.
    if (host->isPreviewing()) {
        foundation::Ref<AudioSource> source = host->preview();
        if (source && source->sourceType() == 1 && source->lengthInSeconds() > 0.0 && readAhead) {
            const double position
                = host->getPlayheadLocationSeconds() - host->previewTransportOffset() + host->previewSectionOffset();
            const double framesPerSecond = double(source->lengthInFrames()) / source->lengthInSeconds();
            const double channels = source->numberOfChannels();
            const double first
                = std::max(0.0, std::trunc(channels * framesPerSecond * position - framesPerSecond * 0.25));
            const double last = first + std::trunc(2.0 * framesPerSecond * channels);
            if (std::isfinite(first) && std::isfinite(last))
                readAhead->postSpecialReadEvent(source.get(), std::int64_t(first), std::int64_t(last), false);
        }
    }

    if (!m_playing.load())
        return;
    foundation::Ref<LoopModel> model = m_owner->modelForPlayback();
    if (!model)
        return;
    const double playhead = host->getPlayheadLocation();
    sendSyncTill(playhead);
    if (playhead < kIdleBelowBeat)
        return;

    const double tempo = host->currentTempo();
    double target = playhead;
    try {
        SongLock lock(model.get());
        target = playhead + beatsAhead(model.get(), playhead, tempo, kLookAheadSeconds);
        bufferAhead(model.get(), target, beatsAhead(model.get(), playhead, tempo, kLoopEndMarginSeconds));
    } catch (const std::exception& error) {
        // The next tick starts afresh from the buffered mark.
        std::fprintf(stderr, "MiddleManSequencer: buffering failed: %s\n", error.what());
    }
    try {
        SongLock lock(model.get());
        readAheadFor(model.get(), target);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MiddleManSequencer: read-ahead failed: %s\n", error.what());
    }
}

// A tempo step up within the look-ahead shortens the time that beats counted at the tempo now would cover
// (0.15 s worth at 70 BPM lasts 81 ms at 130): the seconds are counted along the song's tempo map. Never fewer
// beats than at the tempo the transport plays now, which is a MIDI clock's when one is followed.
double MiddleManSequencer::beatsAhead(LoopModel* model, double playhead, double tempo, double seconds) const
{
    const double atTempoNow = tempo * seconds / 60.0;
    // A pattern playing instead of the song plays at the song's first tempo.
    if (currentPattern() != 0)
        return std::max(atTempoNow, double(model->tempoAtBeat(0.0)) * seconds / 60.0);
    const double songBeat = std::max(0.0, playhead - mainTimelineLoopOffset());
    const double alongTheMap = model->secondsToBeats(model->beatsToSeconds(songBeat) + seconds) - songBeat;
    return std::isfinite(alongTheMap) ? std::max(atTempoNow, alongTheMap) : atTempoNow;
}

void MiddleManSequencer::bufferAhead(LoopModel* model, double target, double loopEndMargin)
{
    double offset = mainTimelineLoopOffset();
    const int current = currentPattern();
    if (current != 0) {
        // A pattern other than the song plays repeatedly at its own length, from
        // the slice start, so that its passes join without a gap.
        LoopPattern* pattern = model->patternAtIndex(static_cast<std::uint32_t>(current));
        const double length = pattern ? pattern->duration() : 0.0;
        offset = length > 0.0 ? std::trunc(m_bufferedUpTo / length) * length : 0.0;
        bufferSliceEngineTo(target, offset);
    } else {
        loopHandling(model, target, loopEndMargin, offset);
        bufferSliceEngineTo(target, offset);
    }
    bufferSliceMIDITo(target);
}

void MiddleManSequencer::loopHandling(LoopModel* model, double target, double loopEndMargin, double& offset)
{
    LoopPattern* main = model->patternAtIndex(0);
    const double duration = main ? main->audibleDuration() : 0.0;
    const bool looping = model->loopTransport();
    BeatRange range = model->loopRange();
    bool rangeSet = range.start != range.end;
    if (looping && !rangeSet && duration == 0.0) {
        range = { 0.0, 0.0 };
        rangeSet = true;
    }
    if (!looping)
        return;
    if (rangeSet) {
        if (startedAt() > range.end) {
            // Started behind the loop: it never wraps.
            setMainTimelineLoopOffset(offset, false);
            return;
        }
        if (target - offset < range.end)
            return;
        // Each pass the slice reaches is finished at the loop's end with its own
        // offset, so that a loop shorter than the look-ahead (or a late tick)
        // still plays every pass from the loop's start.
        const double length = range.end - range.start;
        int passes = 0;
        do {
            bufferSliceEngineTo(range.end + offset, offset);
            bufferSliceMIDITo(range.end + offset);
            if (!(length > 0.0))
                break;
            offset += length;
            setMainTimelineLoopOffset(offset, true);
            resetStartingPlaybackFlags(false);
        } while (target - offset >= range.end && ++passes < kMaximumPassesPerSlice);
        if (length > 0.0 && target - offset >= range.end)
            offset += (std::floor((target - offset - range.end) / length) + 1.0) * length;
        offset = std::min(offset, target);
        setMainTimelineLoopOffset(offset, true);
        resetStartingPlaybackFlags(false);
        return;
    }
    if (duration <= 0.0 || target - offset < duration)
        return;
    const double over = target - (offset + duration);
    if (over < loopEndMargin) {
        bufferSliceEngineTo(offset + duration, offset);
        bufferSliceMIDITo(offset + duration);
        offset += duration;
    } else {
        // The playhead jumped past the end: the new pass starts where it is.
        forceVideoResync();
        offset = target;
    }
    setMainTimelineLoopOffset(offset, true);
    resetStartingPlaybackFlags(false);
}

void MiddleManSequencer::readAheadFor(LoopModel* model, double target)
{
    MiddlemanReadAhead* readAhead = m_owner->readAhead();
    if (!readAhead)
        return;
    const double offset = mainTimelineLoopOffset();
    const double songBeat = target - offset;
    const double seconds = model->beatsToSeconds(songBeat);
    double to = model->secondsToBeats(seconds + 2.0);
    double from = model->secondsToBeats(seconds + 1.0);
    if (model->loopTransport()) {
        BeatRange range = model->loopRange();
        if (range.start == range.end) {
            LoopPattern* main = model->patternAtIndex(0);
            range = { 0.0, main ? main->audibleDuration() : 0.0 };
        }
        const double length = range.end - range.start;
        if (length > 0.0 && !(startedAt() > range.end)) {
            if (to > range.end)
                to -= length;
            if (from > to)
                from = std::max(0.0, from - length);
        }
    }
    readAhead->tickle(false, from, to);
}

// Preroll and transport

void MiddleManSequencer::preRollEngineFrom(double beats)
{
    SEQUENCER_THREAD;
    doRestart.store(1);
    double start = std::round(beats * 1000.0) / 1000.0;
    if (!(start >= kIdleBelowBeat))
        start = 0.0;
    m_model = m_owner ? m_owner->modelForPlayback() : nullptr;
    if (!m_model || !m_model->patternAtIndex(0))
        return;
    LoopModel* model = m_model.get();
    // Main-thread edits of the song's structure take this lock too.
    SongLock lock(model);

    const BeatRange range = model->loopRange();
    const bool looping = model->loopTransport();
    const double duration = model->patternAtIndex(0)->audibleDuration();
    const bool rangeEmpty = range.start == range.end;
    const int current = currentPattern();
    double offset = 0.0;
    bool inRegion = looping && (rangeEmpty || (start >= range.start && start < range.end));
    if (current != 0) {
        // A pattern playing instead of the song repeats on the timeline's own beats, as the tick and the
        // shown playhead count them, whatever the song's loop.
        LoopPattern* pattern = model->patternAtIndex(static_cast<std::uint32_t>(current));
        const double length = pattern ? pattern->duration() : 0.0;
        offset = length > 0.0 ? std::trunc(start / length) * length : 0.0;
    } else if (rangeEmpty && looping && duration != 0.0 && start >= duration) {
        offset = start; // a start behind the end of a looping pattern starts a new pass there
    } else if (!rangeEmpty && looping && range.end > range.start && std::abs(start - range.end) < kStartRounding) {
        // A start at the loop's end is where the loop goes back to its start: the first pass plays from there.
        offset = range.end - range.start;
        inRegion = true;
    }

    m_startedAt.store(start);
    m_bufferedUpTo = start;
    setMainTimelineLoopOffset(offset, inRegion);
    resetStartingPlaybackFlags(true);
    m_prerolling.store(true);
    foundation::ScopeExit prerolled([this] { m_prerolling.store(false); });
    m_lastTempo = 0.0f;
    m_pullEndBeat = 0.0;
    m_tempoPassOffset = offset;

    MiddlemanReadAhead* readAhead = m_owner->readAhead();
    if (readAhead)
        readAhead->prerollBegin();
    // The song's loop bounds the read-ahead and the first beat; a pattern playing instead has none.
    const bool songLoops = looping && current == 0;
    double loopStart = 0.0, loopEnd = 0.0;
    if (songLoops) {
        if (rangeEmpty) {
            loopEnd = duration;
        } else {
            loopStart = range.start;
            loopEnd = range.end;
        }
    }
    const double to = start - offset + kPrerollReadAheadBeats;
    if (readAhead) {
        readAhead->tickle(true, start - offset, to);
        if (songLoops && to > loopEnd)
            readAhead->tickle(true, loopStart, loopStart + (to - loopEnd));
    }

    // The first beat, or up to the loop's end when playback starts inside a
    // loop that ends sooner (compared on the timeline, where the pass starts at the offset).
    double end = start + kPrerollBeats;
    // Following an outside clock, the first tempo step comes as soon as the tick buffers on: what the
    // transport started with may be another clock's tempo.
    if (MidiSync* sync = m_owner ? m_owner->sync() : nullptr; sync && sync->syncedToClock() && current == 0)
        if (SequencerHost* host = sequencerHost())
            end = std::min(end,
                std::max(start, kIdleBelowBeat)
                    + beatsAhead(m_model.get(), start, host->currentTempo(), kLookAheadSeconds));
    const double loopEndOnTimeline = loopEnd + offset;
    if (loopEnd != 0.0 && start < loopEndOnTimeline && loopEndOnTimeline < end)
        end = loopEndOnTimeline;
    bufferSliceEngineTo(end, offset);
    if (readAhead)
        readAhead->prerollEnd();
}

void MiddleManSequencer::start()
{
    SEQUENCER_THREAD;
    m_playing.store(true);
}

void MiddleManSequencer::sendSyncTill(double playhead)
{
    SEQUENCER_THREAD;
    // Rendering offline (an export) is not playing: outside gear hears nothing of it.
    if (MidiSync* sync = !m_owner || m_owner->renderingOffline() ? nullptr : m_owner->sync())
        sync->sendSyncTill(playhead);
}

void MiddleManSequencer::sendFirstSync()
{
    SEQUENCER_THREAD;
    SequencerHost* host = sequencerHost();
    if (m_playing.load() && host && m_owner && m_owner->modelForPlayback())
        sendSyncTill(host->getPlayheadLocation());
}

void MiddleManSequencer::stop()
{
    SEQUENCER_THREAD;
    m_playing.store(false);
    SequencerHost* host = sequencerHost();
    if (m_model && host && m_model->masterRow())
        m_model->masterRow()->parameters()->setParameterValue(
            loop::CRow::kTempoParameter, m_model->tempoAtBeat(host->getDisplayPlayheadLocation()));
    post(kMiddlemanTransportChangedEvent);
}

void MiddleManSequencer::bufferSliceEngineTo(double to, double offset)
{
    SEQUENCER_THREAD;
    if (!(m_playing.load() || m_prerolling.load()) || !m_model)
        return;
    if (to < m_bufferedUpTo)
        return;
    if (m_bufferedUpTo < offset)
        m_bufferedUpTo = offset; // a new pass starts at its offset
    bufferTempoEnvelope(to, offset);
    bufferEnvelopes(to, offset);
    bufferVideoSound(to, offset);
    bufferSections(to, offset);
    m_bufferedUpTo = to;
}

void MiddleManSequencer::syncAutomatedValuesToLocation(double beats, LoopModel* model)
{
    foundation::Ref<LoopModel> held(model);
    onSequencerThread([this, beats, held] {
        m_model = held;
        if (!m_model)
            return;
        SongLock lock(m_model.get());
        m_lastTempo = 0.0f;
        m_pullEndBeat = 0.0;
        m_tempoPassOffset = 0.0;
        m_bufferedUpTo = beats;
        m_prerolling.store(true);
        foundation::ScopeExit prerolled([this] { m_prerolling.store(false); });
        bufferTempoEnvelope(beats, 0.0);
        bufferEnvelopes(beats, 0.0);
    });
}

// Loop state

void MiddleManSequencer::setMainTimelineLoopOffset(double offset, bool inPlaybackLoopRegion)
{
    m_mainTimelineLoopOffset.store(offset);
    m_inAPBLoop.store(inPlaybackLoopRegion ? 1.0 : 0.0);
    updateOffsetSeconds();
}

void MiddleManSequencer::updateOffsetSeconds()
{
    m_mainTimelineLoopOffsetSeconds.store(m_model ? m_model->beatsToSeconds(mainTimelineLoopOffset()) : 0.0);
}

void MiddleManSequencer::resetStartingPlaybackFlags(bool full)
{
    if (m_model) {
        LoopPattern* main = m_model->patternAtIndex(0);
        const std::uint32_t rows = m_model->numberOfRows();
        for (std::uint32_t i = 0; main && i < rows; ++i) {
            RowInstance* rowInstance = main->rowInstanceAtIndex(i);
            if (!rowInstance)
                continue;
            rowInstance->setLastPlayedOffset(-1.0f);
            if (full) {
                rowInstance->setLastPlayedSection(nullptr);
                rowInstance->setStartingPlayback(true);
            }
        }
    }
    m_videoPlaying = false;
    if (full)
        if (loop::IEngineRef current = engine())
            current->resetCuesAndAutomation();
}

// Preview

void MiddleManSequencer::setPreviewSection(AudioSection* section)
{
    foundation::Ref<AudioSection> old;
    std::lock_guard lock(m_previewMutex);
    old = std::exchange(m_sectionToPreview, foundation::Ref<AudioSection>(section));
}

foundation::Ref<AudioSection> MiddleManSequencer::previewSection() const
{
    std::lock_guard lock(m_previewMutex);
    return m_sectionToPreview;
}

bool MiddleManSequencer::doSliceOnSequencerThread() { return m_owner && m_owner->tickOnSequencerThread(); }

// Immediate parameter changes

void MiddleManSequencer::changeParamForRow(int row, int parameter, float value)
{
    SEQUENCER_THREAD;
    SequencerHost* host = sequencerHost();
    MatchMaker* matchMaker = host ? host->matchMaker() : nullptr;
    if (!matchMaker || !matchMaker->getEngine())
        return;
    if (loop::IEngineTrackRef track = matchMaker->getTrackForRow(row))
        if (loop::IEngineParameterRef engineParameter = track->getIndexedParameter(parameter))
            engineParameter->setValue(value);
}

void MiddleManSequencer::sendPreviewTempo(float tempo)
{
    SEQUENCER_THREAD;
    loop::IEngineRef current = engine();
    if (current && current->playingPreview() && !current->playingTimeline())
        current->setTempoChange(tempo);
}

void MiddleManSequencer::sendMasterGain(float gain)
{
    SEQUENCER_THREAD;
    if (loop::IEngineRef current = engine())
        if (loop::IEngineParameterRef parameter = current->getMasterGainParameter())
            parameter->setValue(gain);
}

void MiddleManSequencer::sendPreviewParameter(int parameter, float value)
{
    SEQUENCER_THREAD;
    SequencerHost* host = sequencerHost();
    MatchMaker* matchMaker = host ? host->matchMaker() : nullptr;
    loop::IEngineRef current = matchMaker ? matchMaker->getEngine() : loop::IEngineRef();
    if (!current)
        return;
    foundation::Ref<AudioSection> section = matchMaker->previewAudioSection();
    loop::IEngineTrackRef track
        = current->getTrackForPreview(section ? section->sectionRef() : loop::CAudioSectionRef());
    if (loop::IEngineParameterRef engineParameter = track ? track->getIndexedParameter(parameter) : nullptr)
        engineParameter->setValue(value);
}

// Tempo-linked values

float MiddleManSequencer::valueWithTempoLink(float value, LoopParameter* parameter, float currentTempo) const
{
    FOUNDATION_REQUIRE_DESCRIBED(parameter, "inParameter");
    if (currentTempo == 0.0f)
        return value;
    const float linkTempo = parameter->tempoAtLinkTime();
    float factor = 1.0f;
    if (parameter->unitType() != kBeatsPerMinuteUnit) {
        factor = linkTempo / currentTempo; // times shrink as the tempo rises
    } else if (parameter->minimumValue() == 0.0f && parameter->maximumValue() == 126.0f) {
        // An index over the tempos 60 to 240.
        const float now = static_cast<float>((currentTempo - 60.0) / 180.0 * 126.0);
        const float then = static_cast<float>((linkTempo - 60.0) / 180.0 * 126.0);
        factor = now / then;
    } else {
        factor = currentTempo / linkTempo;
    }
    // A link tempo of 0 (or 60 on the index scale) has no ratio: the value stays.
    if (!std::isfinite(factor))
        factor = 1.0f;
    float result = value * factor;
    result = std::min(result, parameter->maximumValue());
    result = std::max(result, parameter->minimumValue());
    return result;
}
