/*
 * Converts between beats and sample times by walking tempo changes kept in beat order, each tempo
 * holding until the next entry begins. Conversions integrate segment by segment from beat 0, so a
 * map needs an entry there before beats can be turned into samples; a new or cleared map has none.
 * Arguments are checked before the lock is taken, and the map is read and written only under that
 * lock. Two atomics sit beside it, so the constant-tempo flag and the last playhead position can
 * be read without waiting.
 */
#include "Engine/CEngineTempoMap.h"

#include <cmath>
#include <iterator>

#include "Zeltrix/CAutoMutex.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {
void requireUsableRate(const char* operation, double sampleRate)
{
    // Negating the comparison also rejects NaN, for which every ordering test is false.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        throw zeltrix::CParamException("CEngine::%s given sample rate is not usable: %lf", operation, sampleRate);
}
} // namespace

CEngineTempoMap::CEngineTempoMap()
    : m_tempoLock(new zeltrix::CMutex)
{
}

void CEngineTempoMap::setTempoChangeAtBeat(float tempo, double beat)
{
    // A tempo of 0 or less would divide by zero in every conversion; a negative
    // beat would leave the map without its entry at beat 0.
    if (!(tempo > 0.0f) || !std::isfinite(tempo))
        throw zeltrix::CParamException("CEngine::setTempoChangeAtBeat given tempo is not positive: %f", tempo);
    if (!(beat >= 0.0) || !std::isfinite(beat))
        throw zeltrix::CParamException("CEngine::setTempoChangeAtBeat given beat is not usable: %lf", beat);

    zeltrix::CAutoMutex lock(m_tempoLock);
    // emplace leaves an existing entry at this beat untouched and returns it, so the cases below
    // decide what a duplicate beat does.
    auto [entry, inserted] = m_tempoMap.emplace(beat, tempo);
    if (!inserted) {
        // Later changes go too: {0: 120, 8: 90} given 100 at beat 0 becomes {0: 100}. When beat 0
        // has no entry yet, the emplace above succeeds and later entries stay.
        if (beat == 0.0) {
            m_tempoMap.clear();
            m_tempoMap.emplace(0.0, tempo);
        } else if (entry->second != tempo) {
            entry->second = tempo;
        }
    }
    m_tempoIsConstant.store(m_tempoMap.size() == 1, std::memory_order_release);
}

void CEngineTempoMap::clear()
{
    zeltrix::CAutoMutex lock(m_tempoLock);
    m_tempoMap.clear();
    // An empty map has no tempo at all, so it does not count as constant.
    m_tempoIsConstant.store(false, std::memory_order_release);
}

std::size_t CEngineTempoMap::size() const
{
    zeltrix::CAutoMutex lock(m_tempoLock);
    return m_tempoMap.size();
}

std::map<double, float> CEngineTempoMap::entries() const
{
    zeltrix::CAutoMutex lock(m_tempoLock);
    return m_tempoMap;
}

double CEngineTempoMap::beatsToSamplesWithTempoMap(double beat, double sampleRate) const
{
    if (beat < 0.0)
        throw zeltrix::CParamException("CEngine::beatsToSamplesWithTempoMap given beat is negative: %lf", beat);
    // NaN passes the negative test above and is stopped here, along with positive infinity.
    if (!std::isfinite(beat))
        throw zeltrix::CParamException("CEngine::beatsToSamplesWithTempoMap given beat is not finite: %lf", beat);
    requireUsableRate("beatsToSamplesWithTempoMap", sampleRate);

    zeltrix::CAutoMutex lock(m_tempoLock);
    if (m_tempoMap.empty())
        throw zeltrix::CParamException("CEngine::beatsToSamplesWithTempoMap engine tempo map is empty.");
    if (m_tempoMap.begin()->first != 0.0)
        throw zeltrix::CParamException(
            "CEngine::beatsToSamplesWithTempoMap first element of map is at a non-zero beat: %lf",
            m_tempoMap.begin()->first);

    // The first entry strictly after the beat, so a beat exactly on a change belongs to the
    // segment starting there, which then adds zero samples.
    auto segmentEnd = m_tempoMap.upper_bound(beat);
    if (segmentEnd == m_tempoMap.begin())
        throw zeltrix::CParamException(
            "CEngine::beatsToSamplesWithTempoMap first beat in map %lf is later than the given beat %lf",
            m_tempoMap.begin()->first, beat);

    // Backwards from the beat's own segment, each segment at its own tempo.
    double samples = 0.0;
    double x = beat;
    // With {0: 120, 4: 60} at 48000 Hz, beat 6 adds 2 beats at 60 (96000 samples), then 4 beats at
    // 120 (96000), giving 192000.
    for (auto entry = std::make_reverse_iterator(segmentEnd); entry != m_tempoMap.rend(); ++entry) {
        samples += (x - entry->first) / (entry->second / 60.0) * sampleRate;
        x = entry->first;
    }
    return samples;
}

double CEngineTempoMap::samplesToBeatsWithTempoMap(double sample, double sampleRate) const
{
    if (sample < 0.0)
        throw zeltrix::CParamException("CEngine::samplesToBeatsWithTempoMap given sample is negative: %lf", sample);
    if (!std::isfinite(sample))
        throw zeltrix::CParamException("CEngine::samplesToBeatsWithTempoMap given sample is not finite: %lf", sample);
    requireUsableRate("samplesToBeatsWithTempoMap", sampleRate);

    zeltrix::CAutoMutex lock(m_tempoLock);
    return samplesToBeatsLocked(sample, sampleRate);
}

// The caller must already hold the tempo lock. Unlike the opposite conversion, an empty map gives
// 0 instead of throwing.
double CEngineTempoMap::samplesToBeatsLocked(double sample, double sampleRate) const
{
    if (m_tempoMap.empty())
        return 0.0;
    if (m_tempoMap.begin()->first != 0.0)
        throw zeltrix::CParamException(
            "CEngine::samplesToBeatsWithTempoMap first element of map is at a non-zero beat: %lf",
            m_tempoMap.begin()->first);

    double samplesSoFar = 0.0;
    double beatsSoFar = 0.0;
    double tempo = m_tempoMap.begin()->second;
    double previousBeat = 0.0;
    double segmentStartSamples = 0.0;
    double segmentStartBeats = 0.0;
    double segmentSamples = 0.0;
    double segmentBeats = 0.0;
    auto next = std::next(m_tempoMap.begin());
    // Whole segments are added until the sample is reached or passed; the last entry has no end,
    // so the remainder runs at its tempo. With {0: 120, 4: 60} at 48000 Hz, sample 192000 takes 4
    // beats for the first 96000 samples and 2 for the rest, giving 6.
    while (samplesSoFar < sample) {
        if (next == m_tempoMap.end()) {
            beatsSoFar += (sample - samplesSoFar) / sampleRate * (tempo / 60.0);
            samplesSoFar = sample;
            break;
        }
        segmentStartSamples = samplesSoFar;
        segmentStartBeats = beatsSoFar;
        segmentBeats = next->first - previousBeat;
        segmentSamples = segmentBeats / (tempo / 60.0) * sampleRate;
        samplesSoFar += segmentSamples;
        beatsSoFar += segmentBeats;
        tempo = next->second;
        previousBeat = next->first;
        ++next;
    }
    // The last segment added overshot, so its start is interpolated forward. In the same map,
    // sample 48000 lies halfway through the 96000-sample first segment, giving beat 2.
    // Overshooting implies a positive segment length, so the division is sound.
    if (samplesSoFar > sample)
        beatsSoFar = segmentStartBeats + (sample - segmentStartSamples) / segmentSamples * segmentBeats;
    return beatsSoFar;
}

bool CEngineTempoMap::tempoStateAt(double transportSampleTime, double sampleRate, STrackTempoState& state) const
{
    requireUsableRate("tempoStateAt", sampleRate);
    zeltrix::CAutoMutex lock(m_tempoLock);
    if (m_tempoMap.empty() || m_tempoMap.begin()->first != 0.0)
        return false;
    auto entry = m_tempoMap.begin();
    double entrySample = 0.0;
    for (auto next = std::next(entry); next != m_tempoMap.end(); ++next) {
        const double nextSample = entrySample + (next->first - entry->first) / (entry->second / 60.0) * sampleRate;
        // A time exactly on a change already belongs to the new entry; a time before 0 stays in
        // the first.
        if (nextSample > transportSampleTime)
            break;
        entry = next;
        entrySample = nextSample;
    }
    // The anchors and stretch offset a feeder would hold had it applied this entry's change itself.
    state.m_sampleAnchor = entrySample;
    state.m_beatAnchor = entry->first;
    // The entry's beat in samples had its tempo held from beat 0, less where it really starts. For
    // 60 at beat 4 after 120, at 48000 Hz, that is 192000 - 96000 = 96000; the entry at beat 0
    // gives 0.
    state.m_stretchOffset = entry->first * 60.0 / entry->second * sampleRate - entrySample;
    state.m_currentTempo = entry->second;
    const auto next = std::next(entry);
    if (next == m_tempoMap.end())
        state.setPendingTempoChange(-1.0f, -1.0);
    else
        state.setPendingTempoChange(
            next->second, entrySample + (next->first - entry->first) / (entry->second / 60.0) * sampleRate);
    return true;
}

double CEngineTempoMap::playheadBeats(double transportSampleTime, double sampleRate) noexcept
{
    double beats = 0.0;
    // Zero, negative and NaN times give beat 0 without touching the lock, and that 0 replaces the
    // cached value below.
    if (transportSampleTime > 0.0) {
        beats = m_cachedPlayheadBeats.load(std::memory_order_relaxed);
        // Only a free lock is taken: a writer holding it means the cached value serves.
        if (m_tempoLock->lockWithoutBlocking()) {
            // The conversion throws when the map does not start at beat 0. Catching it here keeps
            // the noexcept promise and lets the unlock below run, with the cached value still in
            // place.
            try {
                if (std::isfinite(transportSampleTime) && sampleRate > 0.0 && std::isfinite(sampleRate))
                    beats = samplesToBeatsLocked(transportSampleTime, sampleRate);
            } catch (...) {
            }
            m_tempoLock->unlock();
        }
    }
    m_cachedPlayheadBeats.store(beats, std::memory_order_relaxed);
    return beats;
}

} // namespace loop
