// The four buffering steps of a slice (tempo, automation, the movie's sound,
// sections), envelope evaluation and the section lookup of the sequencer.
#include <algorithm>
#include <cmath>

#include "Document/AudioSection.h"
#include "Document/CRow.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Document/LoopSequence.h"
#include "Document/PatternInstance.h"
#include "Document/RowInstance.h"
#include "Foundation/ParameterAssertion.h"
#include "Middleman/MatchMaker.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MiddlemanEvents.h"
#include "Middleman/MidiSync.h"
#include "Middleman/SectionLookup.h"
#include "Middleman/SequencerHost.h"
#include "Middleman/SequencerOwner.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/KeyUtilities.h"

namespace {

constexpr std::uint32_t kVolumeParameter = loop::CRow::kVolumeParameter;
constexpr std::uint32_t kTransposeParameter = loop::CRow::kTransposeParameter;

} // namespace

bool MiddleManSequencer::mustSend(Envelope* envelope, float value) const
{
    // Comparing with the last level sent keeps a flat envelope from scheduling the same value
    // slice after slice; while m_prerolling is set, even an unchanged value goes out.
    return value != envelope->lastPlaybackLevel() || m_prerolling.load();
}

void MiddleManSequencer::sendStopCue(loop::IEngineTrack* track, double beat)
{
    // The cue carries an empty section reference, no offsets, and 1.0 for pitch and speed.
    track->cueAudioSectionAtBeat(loop::CAudioSectionRef(), beat, 0.0, 0.0, false, 1.0, 1.0);
}

void MiddleManSequencer::refreshChangedEffect()
{
    // For a few slices after automation changed an effect, its editor is told again.
    if (m_morvenaRefresh > 0) {
        // Both the tempo step and the automation step come through here, so a slice that runs both
        // uses up two counts.
        post(kMiddlemanEffectParameterEvent, m_morvenaRow, m_morvenaParam);
        --m_morvenaRefresh;
    }
}

// Step 1: tempo

float MiddleManSequencer::tempoEventInSlice(LoopModel* model, double start, double end, double* changeBeat) const
{
    // Tempo events take effect at whole beats. Normally a slice reaches one
    // whole beat at most; a longer one (a stall, a very high tempo) takes the
    // last event among all the whole beats it reaches, so that none is lost.
    double last = std::floor(end);
    // Both ends count: a slice from 3.2 to 4.1 looks at beat 4, one from 3.2 to 3.9 gets first 4
    // and last 3 and finds nothing. An event exactly on a slice boundary is found twice, and the
    // caller drops the second by comparing with m_lastTempo.
    double first = std::ceil(start);
    if (!(first <= last))
        return 0.0f;
    // A very long slice looks only at its final kLongestTempoSearch beats, which bounds the loop.
    first = std::max(first, last - kLongestTempoSearch);
    float found = 0.0f;
    for (double beat = first; beat <= last; beat += 1.0)
        if (const float event = model->tempoEventAtBeat(beat); event != 0.0f) {
            // There is no break, so a later event overwrites an earlier one. When no beat has an
            // event, changeBeat keeps what the caller put in it.
            found = event;
            *changeBeat = beat;
        }
    return found;
}

void MiddleManSequencer::bufferTempoEnvelope(double to, double offset)
{
    // The to argument and m_bufferedUpTo lie on the running timeline, and subtracting offset gives
    // the song's beat: with offset 16, timeline beat 18 is song beat 2. The local changeBeat is
    // kept in song beats and gets the offset back when it is handed to the engine.
    loop::IEngineRef current = engine();
    if (!current)
        return;
    refreshChangedEffect();
    LoopModel* model = m_model.get();
    Envelope* tempoEnvelope = model->tempoEnvelope();
    float tempo = 0.0f;
    double changeBeat = 0.0;
    if (currentPattern() != 0) {
        // A pattern plays at the song's first tempo.
        tempo = steppedValueAtTime(0.0, tempoEnvelope);
        if (tempo == m_lastTempo)
            return;
        // The point in force may lie long before this slice, so the change is moved up to the
        // slice start at the earliest.
        const double point = whereIsTheEnevelopePoint(to - offset, tempoEnvelope);
        changeBeat = std::max(point, m_bufferedUpTo - offset);
        current->setTempoChangeAtBeat(tempo, changeBeat + offset);
    } else {
        MidiSync* sync = m_owner ? m_owner->sync() : nullptr;
        const bool followsClock = sync && sync->syncedToClock();
        // A last tempo of zero means that none has been set yet.
        if (m_lastTempo == 0.0f) {
            if (followsClock) {
                // The increment further down turns -1 into 0, and 0 % 5 is 0, so the clock is
                // measured in this very slice.
                m_timersSinceTempo = -1;
            } else {
                // The first slice after a preroll: the last tempo event at a whole beat at or before its start.
                const double from = std::floor(m_bufferedUpTo - offset);
                const double lowest = std::max(0.0, from - kLongestTempoSearch);
                // Walking backwards makes the first event met the latest one. With events at beats
                // 0 and 8 and a slice starting at 10.5, beats 10 and 9 give nothing and beat 8
                // supplies the tempo.
                for (double beat = from; beat >= lowest; beat -= 1.0) {
                    const float event = model->tempoEventAtBeat(beat);
                    if (event == 0.0f)
                        continue;
                    tempo = event;
                    const bool single = tempoEnvelope && tempoEnvelope->numberOfEnvelopePoints() == 1;
                    changeBeat = single ? beat - offset : beat;
                    current->setTempoChangeAtBeat(tempo, changeBeat + offset);
                    break;
                }
            }
        }
        // A changed offset is the sign of a new pass. The first slice is left out because the
        // search above has dealt with it.
        if (!followsClock && m_lastTempo != 0.0f && offset != m_tempoPassOffset) {
            // A new pass of a loop starts with the tempo in force where it starts,
            // which an event may not mark when the loop starts between events.
            tempo = model->tempoAtBeat(m_bufferedUpTo - offset);
            changeBeat = m_bufferedUpTo - offset;
        }
        // Stored ahead of the early return below, so that the next slice of the same pass does not
        // take itself for a new one.
        m_tempoPassOffset = offset;
        bool told = false;
        if (followsClock) {
            // The tempo follows the outside clock every fifth slice (each slice until it has been measured),
            // pulled towards the clock up to the beat where the pull ends by itself.
            if (++m_timersSinceTempo % 5 == 0) {
                // The clock is asked in timeline beats, so clock.until and m_pullEndBeat are
                // timeline beats too and are passed on without adding the offset.
                const MidiSync::ClockTempo clock = sync->followClockFrom(m_bufferedUpTo);
                // The comparison rejects zero, negative and NaN tempos, and isfinite rejects
                // infinity.
                if (clock.tempo > 0 && std::isfinite(clock.tempo)) {
                    // An earlier pull's end still ahead plays what this step plays there.
                    if (m_pullEndBeat > m_bufferedUpTo)
                        current->setTempoChangeAtBeat(float(clock.tempoAt(m_pullEndBeat)), m_pullEndBeat);
                    m_pullEndBeat = 0.0;
                    if (clock.until > m_bufferedUpTo && std::isfinite(clock.until) && clock.then > 0) {
                        // The tempo after the pull is scheduled ahead of time, so the pull ends at
                        // its beat even though up to four slices pass without a new measurement.
                        current->setTempoChangeAtBeat(float(clock.then), clock.until);
                        m_pullEndBeat = clock.until;
                    }
                    tempo = static_cast<float>(clock.tempo);
                    changeBeat = m_bufferedUpTo - offset;
                    told = true;
                } else {
                    // Back to -1, so that a failed measurement is tried again in the next slice
                    // instead of five slices later.
                    m_timersSinceTempo = -1;
                }
            }
        } else {
            double eventBeat = 0.0;
            const float event = tempoEventInSlice(model, m_bufferedUpTo - offset, to - offset, &eventBeat);
            // An event equal to the tempo already chosen is passed over, so changeBeat keeps the
            // beat that belongs to that choice.
            if (event != 0.0f && event != tempo) {
                tempo = event;
                changeBeat = eventBeat;
            }
        }
        // A tempo the clock's step told is set even when it is the last: a pull's end may have passed since.
        if (tempo == 0.0f || (tempo == m_lastTempo && !told) || !std::isfinite(tempo))
            return;
        current->setTempoChangeAtBeat(tempo, changeBeat + offset);
        if (LoopRow* master = model->masterRow())
            master->parameters()->setParameterValue(loop::CRow::kTempoParameter, tempo);
    }
    // The automation step reads m_lastTempo for its tempo-linked parameters, so this step has to
    // run before it if they are to follow the new tempo within the same slice.
    m_lastTempo = tempo;
    m_morvenaRefresh = kEffectRefreshSlices;
    post(kMiddlemanTransportChangedEvent);
    post(kMiddlemanEffectParameterEvent, m_morvenaRow, m_morvenaParam);
}

// Step 2: automation

void MiddleManSequencer::bufferEnvelopes(double, double offset)
{
    // Each envelope gives one value per slice, so a ramp reaches the engine as a stair of
    // slice-long steps. The master row is handled first, then the ordinary rows and the movie's
    // sound.
    SequencerHost* host = sequencerHost();
    MatchMaker* matchMaker = host ? host->matchMaker() : nullptr;
    loop::IEngineRef current = matchMaker ? matchMaker->getEngine() : loop::IEngineRef();
    if (!current)
        return;
    refreshChangedEffect();
    LoopModel* model = m_model.get();
    // Values are taken at the slice start and scheduled there.
    const double x = m_bufferedUpTo - offset;
    const double at = m_bufferedUpTo;
    const float tempo = m_lastTempo;
    // Scheduling and remembering belong together: mustSend compares the next slice's value with
    // the level stored here.
    const auto send = [&](Envelope* envelope, const loop::IEngineParameterRef& parameter, float value) {
        parameter->scheduleSetValueAtBeat(value, at);
        envelope->setLastPlaybackLevel(value);
    };
    // Volumes are interpolated along the fader, other parameters linearly; a tempo link is applied
    // last, to the interpolated value.
    const auto valueOf = [&](Envelope* envelope, LoopParameter* parameter, bool tapered) {
        float value = tapered ? rampedTaperedValueAtTime(x, envelope) : rampedValueAtTime(x, envelope);
        if (parameter->tempoLinked())
            value = valueWithTempoLink(value, parameter, tempo);
        return value;
    };

    LoopRow* master = model->masterRow();
    // The master row's automation belongs to the song, so it rests while a single pattern plays.
    if (currentPattern() == 0 && master) {
        if (Envelope* volume = master->envelopeForParameterID(kVolumeParameter)) {
            const float value = rampedTaperedValueAtTime(x, volume);
            if (mustSend(volume, value)) {
                loop::IEngineParameterRef gain = current->getMasterGainParameter();
                if (!gain)
                    return; // no master gain: no automation at all this slice
                send(volume, gain, value);
                if (LoopParameter* parameter = volume->parameter())
                    parameter->owner()->setParameterValue(parameter->parameterID(), value);
                post(kMiddlemanMasterLevelEvent);
            }
        }
        const std::uint32_t envelopes = master->numberOfEnvelopes();
        for (std::uint32_t e = 0; e < envelopes; ++e) {
            Envelope* envelope = master->envelopeAtIndex(e);
            LoopParameter* parameter = envelope ? envelope->parameter() : nullptr;
            // Envelopes without an effect are passed over in this loop: the master volume was sent
            // above, and the transposition is read by bufferSections.
            LoopEffect* effect = parameter && parameter->owner() ? parameter->owner()->effect() : nullptr;
            if (!effect)
                continue;
            const float value = valueOf(envelope, parameter, false);
            // Model effects and engine effects are paired by their index in the row, so both
            // chains must be in the same order.
            loop::IEngineEffectRef engineEffect = matchMaker->engineEffectAtIndex(master->indexOfEffect(effect));
            loop::IEngineParameterRef engineParameter
                = engineEffect ? engineEffect->getIndexedParameter(parameter->parameterID()) : nullptr;
            // A value skipped here does not touch the last playback level, so the next slice
            // judges it against what was really sent.
            if (!engineParameter || !mustSend(envelope, value))
                continue;
            send(envelope, engineParameter, value);
            parameter->owner()->setParameterValue(parameter->parameterID(), value);
            post(kMiddlemanMasterEffectParameterEvent, 0, parameter->parameterID());
        }
    }

    const std::uint32_t rows = model->numberOfRows();
    // The loop runs one turn past the last row, and that extra turn handles the movie's sound.
    // With 3 rows, turns 0 to 2 are rows and turn 3 is the movie.
    for (std::uint32_t i = 0; i <= rows; ++i) {
        const bool movie = i == rows;
        LoopRow* row = nullptr;
        loop::IEngineTrackRef track;
        if (!movie) {
            row = model->rowAtIndex(i);
            track = matchMaker->getTrackForRow(int(i));
        } else {
            AudioSection* sound = SectionLookup::movieAudioSection(model);
            if (!sound)
                continue;
            row = model->movieAudioRow();
            track = current->getTrackForMovie(sound->sectionRef());
        }
        if (!row || !track)
            continue;
        const int rowNumber = movie ? MatchMaker::kMovieAudioRow : int(i);
        Envelope* volume = row->envelopeForParameterID(kVolumeParameter);
        const std::uint32_t envelopes = row->numberOfEnvelopes();
        for (std::uint32_t e = 0; e < envelopes; ++e) {
            Envelope* envelope = row->envelopeAtIndex(e);
            LoopParameter* parameter = envelope ? envelope->parameter() : nullptr;
            if (!parameter)
                continue;
            // Only the row's volume envelope is tapered. If the row has none, volume is null and
            // matches no envelope here.
            const float value = valueOf(envelope, parameter, envelope == volume);
            LoopEffect* effect = parameter->owner() ? parameter->owner()->effect() : nullptr;
            loop::IEngineParameterRef engineParameter;
            if (effect) {
                loop::IEngineEffectRef engineEffect
                    = matchMaker->trackEffectOnRow(rowNumber, row->indexOfEffect(effect));
                if (engineEffect)
                    engineParameter = engineEffect->getIndexedParameter(parameter->parameterID());
            } else {
                // Without an effect the parameter belongs to the track itself, and its ID serves
                // directly as the track's index.
                engineParameter = track->getIndexedParameter(int(parameter->parameterID()));
            }
            if (!engineParameter || !mustSend(envelope, value))
                continue;
            send(envelope, engineParameter, value);
            if (effect) {
                parameter->owner()->setParameterValue(parameter->parameterID(), value);
                // This remembers the effect parameter sent last, which is the one
                // refreshChangedEffect goes on reporting; a later one in the same slice replaces
                // it.
                m_morvenaParam = int(parameter->parameterID());
                m_morvenaRow = rowNumber;
                m_morvenaRefresh = kEffectRefreshSlices;
                post(kMiddlemanEffectParameterEvent, rowNumber, parameter->parameterID());
            } else {
                row->parameters()->setParameterValue(parameter->parameterID(), value);
                post(kMiddlemanRowParameterEvent, rowNumber, parameter->parameterID());
            }
        }
    }
}

// Step 3: the movie's sound

void MiddleManSequencer::bufferVideoSound(double to, double offset)
{
    loop::IEngineRef current = engine();
    if (!current)
        return;
    LoopModel* model = m_model.get();
    AudioSection* sound = SectionLookup::movieAudioSection(model);
    const double beat = m_bufferedUpTo - offset;
    if (!sound || currentPattern() != 0) {
        // The flag lets the stop cue go out once, not in every slice without movie sound. The
        // track is looked up by row because there may be no section left to find it by.
        if (m_videoPlaying) {
            SequencerHost* host = sequencerHost();
            MatchMaker* matchMaker = host ? host->matchMaker() : nullptr;
            if (loop::IEngineTrackRef track
                = matchMaker ? matchMaker->getTrackForRow(MatchMaker::kMovieAudioRow) : loop::IEngineTrackRef())
                sendStopCue(track.getPtr(), to);
            m_videoPlaying = false;
        }
        return;
    }
    const double duration = sound->duration();
    loop::IEngineTrackRef track = current->getTrackForMovie(sound->sectionRef());
    if (!track)
        return;
    // A changed duration stops the sound and starts a countdown before it is cued again. Each
    // further change during playback goes through the same steps.
    if (m_videoPlaying && duration != m_videoLastDuration) {
        m_videoLastDuration = duration;
        m_videoPlaying = false;
        sendStopCue(track.getPtr(), 0.0);
        m_countdownToResyncronizeVideo = kVideoResyncSlices;
        return;
    }
    // The countdown halts at 1, not 0: set to 4, it holds back three slices and lets the fourth
    // through. The remaining 1 tells the code below that this start is a resync, which is then
    // reported.
    if (m_countdownToResyncronizeVideo > 1) {
        --m_countdownToResyncronizeVideo;
        return;
    }
    const double position = sound->position();
    if (m_videoPlaying) {
        // The sound occupies its position up to but not including its end. Leaving on either side
        // stops it, for instance when a loop jumps back to before the sound.
        if (beat >= position + duration || beat < position) {
            sendStopCue(track.getPtr(), position + duration + offset);
            m_videoPlaying = false;
        }
        return;
    }
    if (position <= beat && beat < position + duration) {
        // The test above puts the position at or before the slice start, so apart from rounding
        // this is m_bufferedUpTo, and a start in the middle of the sound is covered as well.
        const double cueBeat = std::max(position + offset, m_bufferedUpTo);
        // The movie's sound plays once, from the song time in seconds. Its pitch
        // is left alone (1.0): a ratio of 0 would stall a resampler.
        track->cueAudioSectionAtBeat(
            sound->sectionRef(), cueBeat, 0.0, model->beatsToSeconds(cueBeat - offset), true, 1.0, 1.0);
        m_videoPlaying = true;
        m_videoLastDuration = duration;
        if (m_countdownToResyncronizeVideo != 0)
            post(kMiddlemanVideoResyncEvent);
        m_countdownToResyncronizeVideo = 0;
    }
}

// Step 4: sections

void MiddleManSequencer::bufferSections(double to, double offset)
{
    SequencerHost* host = sequencerHost();
    MatchMaker* matchMaker = host ? host->matchMaker() : nullptr;
    if (!matchMaker || !matchMaker->getEngine())
        return;
    LoopModel* model = m_model.get();
    const std::int32_t key = convertModelsKeyToMidiNote(model->key());
    const std::uint32_t rows = model->numberOfRows();
    const int pattern = currentPattern();
    // Pattern 0 is the song itself. Row instances are taken from it even while another pattern
    // plays, so what a row played last is kept in one place across a pattern change.
    LoopPattern* main = model->patternAtIndex(0);
    LoopPattern* playing = pattern != 0 ? model->patternAtIndex(std::uint32_t(pattern)) : main;
    LoopRow* master = model->masterRow();
    Envelope* transpose = master ? master->envelopeForParameterID(kTransposeParameter) : nullptr;
    // The transposition is cut towards zero to whole semitones, so 2.9 counts as 2 and -1.7 as -1.
    // Without an envelope the factor 1.0 leaves the pitch alone.
    const auto masterTranspose
        = [&](double x) { return transpose ? semitonesToPitch(std::trunc(steppedValueAtTime(x, transpose))) : 1.0f; };

    // As in the automation step there is one extra turn, here for the preview row, which has no
    // row instance. Hence the many null tests on rowInstance below.
    for (std::uint32_t i = 0; i <= rows; ++i) {
        const bool preview = i == rows;
        RowInstance* rowInstance = !preview && main ? main->rowInstanceAtIndex(i) : nullptr;
        loop::IEngineTrackRef track = matchMaker->getTrackForRow(preview ? MatchMaker::kPreviewRow : int(i));
        if (!track)
            return; // later rows wait for the next slice
        if (!preview && !rowInstance)
            continue;
        if (rowInstance && rowInstance->startingPlayback()) {
            // Forgetting the last section makes the walk below cue afresh, even when the row
            // stands in the same section as before the start.
            rowInstance->setLastPlayedSection(nullptr);
            LoopRow* row = rowInstance->row();
            FOUNDATION_REQUIRE_DESCRIBED(row && row->parameters(), "parameters");
            for (int parameter : MatchMaker::kHeaderParameterOrder)
                if (loop::IEngineParameterRef engineParameter = track->getIndexedParameter(parameter))
                    engineParameter->scheduleSetValueAtBeat(
                        row->parameterValue(std::uint32_t(parameter)), mainTimelineLoopOffset());
        }

        // Each turn settles what sounds from t on, then jumps to the next beat where that may
        // change. If a slice runs from 8 to 10 and a section ends at 9, the first turn works at 8
        // and the second at 9.
        for (double t = m_bufferedUpTo; t < to;) {
            double next = to;
            double repeat = 0.0;
            foundation::Ref<AudioSection> section;
            foundation::Ref<AudioSection> last;
            if (preview) {
                foundation::Ref<AudioSection> wanted = previewSection();
                // When the preview is cleared, section stays empty while last holds the old one,
                // which leads to the stop cue below. An unchanged preview within a pass leaves
                // both empty, and nothing is sent.
                if (wanted != m_sectionCurrentlyPreviewing) {
                    section = wanted;
                    last = m_sectionCurrentlyPreviewing;
                    m_sectionCurrentlyPreviewing = wanted;
                } else if (m_lastBeatsOffset != offset) {
                    section = wanted; // a new pass: cue it again
                }
            } else if (pattern == 0) {
                // The lookup works in song beats, so the offset is taken off before it and added
                // to next afterwards.
                section = sectionAtTime(t - offset, int(i), &next, &repeat);
                next += offset;
                last = rowInstance->lastPlayedSection();
            } else {
                // The pattern repeats at its own length; the offset is the start of a repeat.
                const double length = playing ? playing->duration() : 0.0;
                // With offset 16, length 4 and t 26, ten beats have passed, which is two whole
                // repeats: repeat becomes 8, the pattern is looked up at beat 2, and the walk
                // stops at 28 at the latest.
                repeat = length > 0.0 ? std::trunc((t - offset) / length) * length : 0.0;
                section = playing ? sectionAtTimeInPattern(t - offset - repeat, playing, int(i), &next) : nullptr;
                next += offset + repeat;
                // The walk stops at the end of the repeat, so that what starts the next one is cued on time.
                if (length > 0.0)
                    next = std::min(next, offset + repeat + length);
                last = rowInstance->lastPlayedSection();
            }

            // A section of mode 0 whose duration was edited since its cue is cued again; clearing
            // last is how each of these tests asks for that.
            if (section && last == section && rowInstance && section->mode() == 0
                && section->duration() != rowInstance->lastPlayedOneShotDuration())
                last = nullptr;
            // A section met again in the next repeat of its pattern starts afresh
            // where that repeat begins, so that repeats join without a seam.
            if (section && last == section && !preview && offset + repeat + section->position() >= m_bufferedUpTo)
                last = nullptr;
            // Only sections whose audio source has a root note follow the master transposition.
            const bool rootNote = section && section->audioSource() && section->audioSource()->midiRootNote() != 0;
            if (section && section == last) {
                float pitch = section->pitchAt(t, key);
                if (pattern == 0 && rootNote) {
                    // Taken at the slice's end, so that a transposition change anywhere inside the
                    // slice shows up as a different pitch.
                    pitch *= masterTranspose(to - offset);
                    if (rowInstance && pitch != rowInstance->lastPlayedPitch()) {
                        // The transposition change is cued where its envelope point lies:
                        // the point in force at the slice's end, when it lies within the slice.
                        const double point = transpose ? whereIsTheEnevelopePoint(to - offset, transpose) : t - offset;
                        // Compared on the timeline, where the slice lies.
                        if (point + offset <= to && point + offset >= m_bufferedUpTo)
                            t = point + offset;
                    }
                }
                // After t has moved to the change, the cue below works out the pitch again at that
                // beat.
                if (rowInstance && pitch != rowInstance->lastPlayedPitch())
                    last = nullptr;
                // Both sides are compared as float, the form in which the offset was stored. A
                // double such as 0.1 never equals its float copy and would bring a new cue in
                // every slice.
                if (rowInstance && float(section->offset()) != rowInstance->lastPlayedOffset()) {
                    rowInstance->setLastPlayedOffset(float(section->offset()));
                    last = nullptr;
                }
            }
            if (section && section != last) {
                float pitch = section->pitchAt(t, key);
                if (pattern == 0 && rootNote)
                    pitch *= masterTranspose(t - offset);
                double offsetBeats = 0.0, offsetSeconds = 0.0;
                // A previewed section of mode 0 plays from its very beginning; all others enter at
                // the place that matches the current beat.
                if (rowInstance || section->mode() != 0) {
                    // The section's own offset plus the distance already travelled into it: with
                    // position 4, offset 1 and song beat 6, playback enters at beat 3.
                    offsetBeats = section->offset() + (t - offset - repeat - section->position());
                    if (offsetBeats < 0.0) {
                        // A negative offset is wrapped into the section's length. With duration 4,
                        // both -1 and -5 become 3; without a duration it falls back to 0.
                        const double duration = section->duration();
                        offsetBeats = duration > 0.0 ? duration + std::fmod(offsetBeats, duration) : 0.0;
                    }
                    // Seconds are the difference between two song times rather than beats times a
                    // factor, because the tempo may change between the two beats.
                    offsetSeconds = section->offsetSeconds() + model->beatsToSeconds(t - offset)
                        - model->beatsToSeconds(repeat + section->position());
                }
                track->cueAudioSectionAtBeat(section->sectionRef(), t, offsetBeats, offsetSeconds, section->mode() == 0,
                    pitch, section->speedMultiplier());
                if (rowInstance) {
                    // These four values are what the tests above compare in later turns and
                    // slices, so they must match the cue just sent.
                    rowInstance->setLastPlayedSection(section.get());
                    rowInstance->setLastPlayedPitch(pitch);
                    rowInstance->setLastPlayedOffset(float(section->offset()));
                    rowInstance->setLastPlayedOneShotDuration(section->duration());
                }
            } else if (!section) {
                // Clearing the last section after the stop keeps the cue from being repeated while
                // the silence lasts.
                if (last) {
                    sendStopCue(track.getPtr(), t);
                    if (rowInstance)
                        rowInstance->setLastPlayedSection(nullptr);
                } else if (rowInstance && rowInstance->startingPlayback()) {
                    sendStopCue(track.getPtr(), t); // silence whatever played before the start
                }
            }
            // Without progress the walk would stay on the same beat forever.
            if (next == t)
                break;
            t = next;
        }
        // Cleared only after the walk, which still needs the flag for its stop cue. Rows cut off
        // by the early return keep theirs and get their start in a later slice.
        if (rowInstance)
            rowInstance->setStartingPlayback(false);
    }
    // Kept for the preview row, which takes a different offset in the next slice as a new pass.
    m_lastBeatsOffset = offset;
}

// Envelope evaluation

namespace {

// Index of the first point after x, and the point count.
std::uint32_t firstPointAfter(double x, Envelope* envelope, std::uint32_t* count)
{
    *count = envelope->numberOfEnvelopePoints();
    // An index outside the list means that no point lies at or before x. With points at 0, 4 and
    // 8, x 5 gives 2, x 9 gives 3, which equals the count, and x -1 gives 0.
    const std::uint32_t atOrBefore = envelope->objectIndexAtPosition(x, 0);
    return atOrBefore >= *count ? 0 : atOrBefore + 1;
}

} // namespace

// Holds each point's value until the next point: with 120 at beat 0 and 140 at beat 8, beat 7
// gives 120 and beat 9 gives 140. An envelope without points gives 0.
float MiddleManSequencer::steppedValueAtTime(double x, Envelope* envelope) const
{
    FOUNDATION_REQUIRE_DESCRIBED(envelope, "envelope");
    std::uint32_t count = 0;
    const std::uint32_t next = firstPointAfter(x, envelope, &count);
    if (count == 0)
        return 0.0f;
    // Before the first point the envelope holds the first point's value.
    return envelope->envelopePointAtIndex(next == 0 ? 0 : next - 1)->value();
}

// Gives the position of the point in force at x, or x itself when no point precedes it or the
// envelope is empty.
double MiddleManSequencer::whereIsTheEnevelopePoint(double x, Envelope* envelope) const
{
    std::uint32_t count = 0;
    const std::uint32_t next = firstPointAfter(x, envelope, &count);
    return next == 0 ? x : envelope->envelopePointAtIndex(next - 1)->position();
}

float MiddleManSequencer::rampedValueAtTime(double x, Envelope* envelope) const
{
    return rampedValue(x, envelope, false);
}

float MiddleManSequencer::rampedTaperedValueAtTime(double x, Envelope* envelope) const
{
    return rampedValue(x, envelope, true);
}

// The value is flat before the first point and after the last, and interpolated in between. An
// empty envelope gives 0.
float MiddleManSequencer::rampedValue(double x, Envelope* envelope, bool tapered) const
{
    FOUNDATION_REQUIRE_DESCRIBED(envelope, "envelope");
    std::uint32_t count = 0;
    const std::uint32_t nextIndex = firstPointAfter(x, envelope, &count);
    if (count == 0)
        return 0.0f;
    if (nextIndex >= count)
        return envelope->envelopePointAtIndex(count - 1)->value();
    EnvelopePoint* next = envelope->envelopePointAtIndex(nextIndex);
    if (nextIndex == 0)
        return next->value();
    EnvelopePoint* previous = envelope->envelopePointAtIndex(nextIndex - 1);
    // A point with a curve makes the value jump there; a volume envelope always ramps.
    if (!tapered && next->curve() != 0)
        return previous->value();
    const double span = next->position() - previous->position();
    // Guards the division below against two points at the same position; the negated test also
    // catches NaN.
    if (!(span > 0.0))
        return previous->value();
    // With 0.2 at beat 4 and 0.6 at beat 8, beat 5 lies 0.25 along, and the linear value is 0.3.
    const float along = static_cast<float>((x - previous->position()) / span);
    if (!tapered)
        return previous->value() + (next->value() - previous->value()) * along;
    // Along the fader's travel, not in decibels.
    const float from = untaperGain(previous->value());
    const float to = untaperGain(next->value());
    return taperGain(from + (to - from) * along);
}

// Section lookup

AudioSection* MiddleManSequencer::sectionAtTimeInPattern(double x, LoopPattern* pattern, int trackIndex, double* next)
{
    return SectionLookup::sectionAtTimeInPattern(x, pattern, trackIndex, next);
}

AudioSection* MiddleManSequencer::sectionAtTime(double x, int trackIndex, double* next, double* rep)
{
    *rep = 0.0;
    // Sections placed directly in the song win over pattern instances. Next tells up to which song
    // beat the answer holds, and rep where the repeat found begins; for a section of the song
    // itself rep stays 0.
    LoopModel* model = m_model.get();
    AudioSection* section = sectionAtTimeInPattern(x, model->patternAtIndex(0), trackIndex, next);
    if (section)
        return section;
    LoopSequence* instances = model->patternSequence();
    const std::uint32_t count = instances ? instances->numberOfObjects() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* instance = dynamic_cast<PatternInstance*>(instances->objectAtIndex(i));
        if (!instance)
            continue;
        const double position = instance->position();
        // Stopping here relies on the instances being sorted by position: the first one that
        // starts after x ends the search, and its start limits how long the silence lasts.
        if (position > x) {
            *next = std::min(*next, position);
            return nullptr;
        }
        if (!(x < position + instance->duration()) || !instance->pattern())
            continue;
        LoopPattern* pattern = instance->pattern();
        const double local = x - position;
        const double length = pattern->duration();
        // For an instance at 8 with a pattern of length 4, x 17 is 9 beats in: two whole repeats
        // have passed, the pattern is looked up at beat 1, rep becomes 16 and next is at most 20.
        const double repeats = length > 0.0 ? std::trunc(local / length) : 0.0;
        double inner = SectionLookup::kNothingAfter;
        AudioSection* found = sectionAtTimeInPattern(local - repeats * length, pattern, trackIndex, &inner);
        *rep = position + repeats * length;
        *next = std::min(*next, inner + *rep);
        // Nothing is looked up past the end of this repeat and of the instance: the next repeat may start
        // with a section although this one has nothing more.
        if (length > 0.0)
            *next = std::min(*next, *rep + length);
        *next = std::min(*next, position + instance->duration());
        if (i + 1 < count)
            if (SequencedObject* following = instances->objectAtIndex(i + 1))
                *next = std::min(*next, following->position());
        // This may be null: a silent place inside an instance is an answer too, and later
        // instances are not asked.
        return found;
    }
    return nullptr;
}
