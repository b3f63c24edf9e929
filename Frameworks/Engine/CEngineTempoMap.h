#pragma once
// An engine's tempo map: tempo changes at beats of the song, and the
// conversions between beats and sample times through them. Writers and
// conversions wait for the tempo lock; the playhead read never does.
#include <atomic>
#include <cstddef>
#include <map>

#include "Engine/STrackTempoState.h"
#include "Zeltrix/CMutex.h"

namespace loop {

class CEngineTempoMap {
public:
    CEngineTempoMap();
    CEngineTempoMap(const CEngineTempoMap&) = delete;
    CEngineTempoMap& operator=(const CEngineTempoMap&) = delete;

    // A change at beat 0 that finds an entry there restarts the map; at any
    // other beat an existing entry takes the new tempo. The tempo must be
    // positive and finite, the beat at or after 0.
    void setTempoChangeAtBeat(float tempo, double beat);
    void setTempoChange(float tempo) { setTempoChangeAtBeat(tempo, 0.0); }
    void clear();

    bool getTempoIsConstant() const noexcept { return m_tempoIsConstant.load(std::memory_order_acquire); }
    std::size_t size() const;
    // A copy of the map, for display and tests.
    std::map<double, float> entries() const;

    // At the given mix rate (the export rate in manual pull mode).
    double beatsToSamplesWithTempoMap(double beat, double sampleRate) const;
    double samplesToBeatsWithTempoMap(double sample, double sampleRate) const;

    // The tempo state a track made now starts with at a transport sample time:
    // the entry in force there, anchored where it starts, and the next one pending.
    // False (the state untouched) when the map is empty or does not start at beat 0.
    bool tempoStateAt(double transportSampleTime, double sampleRate, STrackTempoState& state) const;

    // The beats at a transport sample time, for a display that polls: when the
    // map is being written, or cannot convert, the last answer is given again.
    double playheadBeats(double transportSampleTime, double sampleRate) noexcept;
    double cachedPlayheadBeats() const noexcept { return m_cachedPlayheadBeats.load(std::memory_order_relaxed); }

    zeltrix::CMutex& tempoLock() const noexcept { return *m_tempoLock; }

private:
    double samplesToBeatsLocked(double sample, double sampleRate) const;

    std::map<double, float> m_tempoMap;
    std::atomic<bool> m_tempoIsConstant { false };
    std::atomic<double> m_cachedPlayheadBeats { 0.0 };
    zeltrix::CMutexRef m_tempoLock;
};

} // namespace loop
