#pragma once
// The song's tempo: the envelope of the master row's tempo parameter, with a
// table of constant-tempo steps through which every beat/second conversion
// goes. Ramps become one step per whole beat. The table has its own mutex, so
// the sequencer thread converts while the main thread edits points.
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "Document/CEnvelope.h"
#include "Zeltrix/CMutex.h"

namespace loop {

class CTempoMap : public CEnvelope {
public:
    class CTempoStep {
    public:
        CTempoStep(double beats, float tempo, double seconds)
            : m_beats(beats)
            , m_tempo(tempo)
            , m_seconds(seconds)
        {
        }
        virtual ~CTempoStep() = default;
        CTempoStep(const CTempoStep&) = default;
        CTempoStep& operator=(const CTempoStep&) = default;

        // Keys with seconds -1.0 order by beats; others by seconds.
        static bool lessThan(const CTempoStep& a, const CTempoStep& b);

        double m_beats;
        float m_tempo;
        double m_seconds;
    };

    // Points beyond this beat are taken to lie at it: a ramp makes one step
    // per beat, so the table stays bounded.
    static constexpr double kMaximumPosition = 65536.0;

    CTempoMap();
    ~CTempoMap() override;

    // Every object of a tempo map must be an envelope point; each edit rebuilds.
    void insertObjectAtIndex(const CSequencedObjectRef& object, unsigned index) override;
    CSequencedObjectRef removeObjectAtIndex(unsigned index) override;
    CSequencedObjectRef replaceObjectAtIndex(unsigned index, const CSequencedObjectRef& object) override;
    void removeAllObjects() override;
    // Rebuilds once, after all are added.
    void addObjects(std::vector<CSequencedObjectRef> objects) override;

    // Rebuilds the step table from the points, unless suspended.
    void updateMap();
    void setSuspendUpdatingMap(bool suspend) { m_suspended = suspend; }
    bool getSuspendUpdatingMap() const { return m_suspended; }

    // Both throw CParamException when the table is empty; 0 before the start.
    double beatsToSeconds(double beats) const;
    double secondsToBeats(double seconds) const;
    double beatsToSecondsAtPosition(double beats, double position) const;
    double secondsToBeatsAtPosition(double seconds, double position) const;
    // The tempo in force at a beat; 0 before the start or with no table.
    float tempoAtBeat(double beats) const;
    // The tempo of a step starting exactly at the beat; else, once after each
    // rebuild, the tempo in force there; else 0.
    float tempoEventAtBeat(double beats);
    void dumpTempoMap(const char* title, std::FILE* out = stdout) const;
    // A copy of the table, in order.
    std::vector<CTempoStep> copyTempoSteps() const;

private:
    struct StepOrder {
        bool operator()(const CTempoStep& a, const CTempoStep& b) const { return CTempoStep::lessThan(a, b); }
    };
    using StepSet = std::set<CTempoStep, StepOrder>;

    // The step table of points in position order, positions and tempos already made safe.
    static StepSet buildSteps(const std::vector<std::pair<double, float>>& points);
    static void requirePoint(const CSequencedObjectRef& object);
    void requireSteps() const;
    float tempoAtBeatLocked(double beats) const;

    StepSet m_steps;
    bool m_suspended;
    bool m_changed;
    zeltrix::CMutexRef m_mutex;
};

} // namespace loop
