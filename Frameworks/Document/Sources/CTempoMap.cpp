/*
 * Turns envelope points into a table of tempo steps and uses it to convert between beats and
 * seconds. Inserting, removing or replacing points runs updateMap, which filters and sorts them,
 * has buildSteps lay out steps at whole beats, and swaps the result in under the mutex.
 * Conversions take the same mutex, find the last step at or before the argument and carry on at
 * its tempo. With an empty table conversions throw, while tempo queries answer 0.
 */
#include "Document/CTempoMap.h"

#include <algorithm>
#include <cmath>

#include "Document/CEnvelopePoint.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CAutoMutex.h"
#include "Zeltrix/CException.h"

namespace loop {

bool CTempoMap::CTempoStep::lessThan(const CTempoStep& a, const CTempoStep& b)
{
    // Seconds of -1 mark a search key to be compared by beats; stored steps have seconds from 0
    // up. Both orders agree because time grows with beats, which lets one set serve both searches.
    if (a.m_seconds == -1.0 || b.m_seconds == -1.0)
        return a.m_beats < b.m_beats;
    return a.m_seconds < b.m_seconds;
}

CTempoMap::CTempoMap()
    : CEnvelope(kMinimumTempo, kMaximumTempo)
    , m_suspended(false)
    , m_changed(true)
    , m_mutex(new zeltrix::CMutex())
{
}

CTempoMap::~CTempoMap() = default;

void CTempoMap::requirePoint(const CSequencedObjectRef& object)
{
    requireObject(object);
    if (!dynamic_cast<CEnvelopePoint*>(object.getPtr()))
        throw zeltrix::CParamException("a tempo map holds envelope points only");
}

void CTempoMap::insertObjectAtIndex(const CSequencedObjectRef& object, unsigned index)
{
    requirePoint(object);
    CEnvelope::insertObjectAtIndex(object, index);
    updateMap();
}

CSequencedObjectRef CTempoMap::removeObjectAtIndex(unsigned index)
{
    CSequencedObjectRef removed = CEnvelope::removeObjectAtIndex(index);
    updateMap();
    return removed;
}

CSequencedObjectRef CTempoMap::replaceObjectAtIndex(unsigned index, const CSequencedObjectRef& object)
{
    requirePoint(object);
    CSequencedObjectRef replaced = CEnvelope::replaceObjectAtIndex(index, object);
    updateMap();
    return replaced;
}

void CTempoMap::addObjects(std::vector<CSequencedObjectRef> objects)
{
    // Inserts made while suspended skip their own rebuild and leave it to one at the end. The
    // saved flag is restored, so a suspension already in force continues.
    const bool suspended = m_suspended;
    m_suspended = true;
    try {
        CEnvelope::addObjects(std::move(objects));
    } catch (...) {
        // The points added before the refused one stay, and the table follows them.
        m_suspended = suspended;
        updateMap();
        throw;
    }
    m_suspended = suspended;
    updateMap();
}

void CTempoMap::removeAllObjects()
{
    CEnvelope::removeAllObjects();
    StepSet released;
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    m_steps.swap(released);
}

namespace {

// A tempo the table can divide by: NaN is left out by the caller, everything
// else is held inside the hard limits.
float boundedTempo(float tempo) { return std::clamp(tempo, kMinimumTempo, kMaximumTempo); }

double boundedPosition(double position) { return std::clamp(position, 0.0, CTempoMap::kMaximumPosition); }

} // namespace

CTempoMap::StepSet CTempoMap::buildSteps(const std::vector<std::pair<double, float>>& points)
{
    StepSet steps;
    if (points.empty())
        return steps;
    const float first = points.front().second;
    // The first point's value holds from beat 0, wherever that point stands.
    steps.insert(CTempoStep(0.0, first, 0.0));
    double e = 0.0; // beat of the last step
    double d = 0.0; // its seconds
    float g = first; // the tempo in force
    double h = 0.0; // the previous point's position
    float p = first; // the previous point's value
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double l = points[i].first;
        const float v = points[i].second;
        // A point at the tempo in force extends it: 120 at beats 0 and 4 adds a step at beat 4, at
        // 0 + 4 * 60 / 120 = 2 seconds. After each point, e is the floor of its position.
        if (v == g) {
            const double b = std::floor(l);
            const double seconds = d + (b - e) * 60.0 / g;
            steps.insert(CTempoStep(b, g, seconds));
            e = b;
            d = seconds;
        } else if (l != h) {
            // A ramp becomes one step per whole beat, each timed at the tempo of the step before.
            // From 60 at beat 0 to 120 at beat 2 the slope is 30, giving 90 at beat 1 after 1
            // second and 120 at beat 2 after 1 + 60 / 90 = 1.667 seconds.
            const float slope = static_cast<float>(static_cast<float>(v - p) / (l - h));
            float tempo = p;
            double beat = h;
            for (double k = e + 1.0; k <= l; k += 1.0) {
                // Rounding in single precision may step just past an end of the range.
                tempo = boundedTempo(static_cast<float>(tempo + (k - beat) * slope));
                const double seconds = d + 60.0 / g;
                steps.insert(CTempoStep(k, tempo, seconds));
                beat = k;
                e = k;
                d = seconds;
                g = tempo;
            }
        } else if (l == std::floor(l)) {
            // Two points on the same whole beat make a jump. The step there is found by beat,
            // removed and put back with the new tempo and the same seconds, so time stays
            // continuous.
            steps.erase(CTempoStep(e, 0.0f, -1.0));
            steps.insert(CTempoStep(e, v, d));
            g = v;
        }
        h = l;
        p = v;
    }
    // A last point between beats gets a closing step at the next whole beat: 60 at 0 and 90 at 1.5
    // make a step of 80 at beat 1, and 90 then starts at beat 2, after 1 + 60 / 80 = 1.75 seconds.
    if (h != std::floor(h)) {
        const double end = std::ceil(h);
        steps.insert(CTempoStep(end, p, d + (end - e) * 60.0 / g));
    }
    return steps;
}

void CTempoMap::updateMap()
{
    if (m_suspended)
        return;

    // The points that can take part, with positions and tempos made safe.
    std::vector<std::pair<double, float>> points;
    points.reserve(m_objects.size());
    for (const CSequencedObjectRef& object : m_objects) {
        const auto* point = dynamic_cast<const CEnvelopePoint*>(object.getPtr());
        if (!point)
            continue;
        const double position = point->getPosition();
        const float value = point->getValue();
        if (std::isnan(position) || std::isnan(value))
            continue;
        points.emplace_back(boundedPosition(position), boundedTempo(value));
    }
    // Points normally arrive in order; sorting guards the table against lists
    // built out of order, which would make steps run backwards in time.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Built aside and swapped in, so conversions wait only for the swap; the
    // old table is freed after the mutex is released.
    StepSet steps = buildSteps(points);
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    m_steps.swap(steps);
    m_changed = true;
}

void CTempoMap::requireSteps() const
{
    if (m_steps.empty())
        throw zeltrix::CParamException("Number of tempo steps is less than 1.");
}

double CTempoMap::beatsToSeconds(double beats) const
{
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    requireSteps();
    auto step = m_steps.upper_bound(CTempoStep(beats, 0.0f, -1.0));
    if (step == m_steps.begin())
        return 0.0;
    --step;
    // With 120 from beat 0 and 60 from beat 4, which falls at 2 seconds, beat 6 gives 2 + 2 * 60 /
    // 60 = 4 seconds. The last step's tempo runs on without end.
    return step->m_seconds + (beats - step->m_beats) * 60.0 / step->m_tempo;
}

double CTempoMap::secondsToBeats(double seconds) const
{
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    requireSteps();
    auto step = m_steps.upper_bound(CTempoStep(-1.0, 0.0f, seconds));
    if (step == m_steps.begin())
        return 0.0;
    --step;
    return step->m_beats + (seconds - step->m_seconds) * step->m_tempo / 60.0;
}

double CTempoMap::beatsToSecondsAtPosition(double beats, double position) const
{
    // Subtracting two absolute times takes in tempo changes inside the span: with 120 from beat 0
    // and 60 from beat 4, 2 beats from position 3 last 3 - 1.5 = 1.5 seconds.
    return beatsToSeconds(position + beats) - beatsToSeconds(position);
}

double CTempoMap::secondsToBeatsAtPosition(double seconds, double position) const
{
    return secondsToBeats(beatsToSeconds(position) + seconds) - position;
}

// Reads m_steps without locking, so the caller must hold the mutex.
float CTempoMap::tempoAtBeatLocked(double beats) const
{
    auto step = m_steps.upper_bound(CTempoStep(beats, 0.0f, -1.0));
    if (step == m_steps.begin())
        return 0.0f;
    return std::prev(step)->m_tempo;
}

float CTempoMap::tempoAtBeat(double beats) const
{
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    return tempoAtBeatLocked(beats);
}

// Answers a tempo on a step's exact beat, or on the first other call after a rebuild, so a reader
// between steps learns of the new table. Otherwise 0 means no event; clearing m_changed makes that
// extra report happen once.
float CTempoMap::tempoEventAtBeat(double beats)
{
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    const auto step = m_steps.find(CTempoStep(beats, 0.0f, -1.0));
    if (step != m_steps.end())
        return step->m_tempo;
    if (!m_changed)
        return 0.0f;
    m_changed = false;
    return tempoAtBeatLocked(beats);
}

void CTempoMap::dumpTempoMap(const char* title, std::FILE* out) const
{
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    std::fprintf(out, "---- %s ---\n", title ? title : "");
    int index = 0;
    for (const CTempoStep& step : m_steps)
        std::fprintf(out, "%d. beats = %.4f, tempo = %.8f, seconds = %.8f\n", index++, step.m_beats,
            static_cast<double>(step.m_tempo), step.m_seconds);
    std::fprintf(out, "\n");
}

// The copy is taken under the mutex, so later rebuilds do not alter it.
std::vector<CTempoMap::CTempoStep> CTempoMap::copyTempoSteps() const
{
    zeltrix::CAutoMutex lock(*m_mutex, zeltrix::CAutoMutex::kLockWithBlocking);
    return std::vector<CTempoStep>(m_steps.begin(), m_steps.end());
}

} // namespace loop
