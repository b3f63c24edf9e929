/*
 * Converts a numbered note or bar length into an LFO increment and finds how many samples remain
 * until cycle and bars line up. SetLfoRate only stores the choice; GetSyncPosition asks the host
 * for tempo and metre and recomputes when these or the choice have changed. The sample rate is not
 * compared, so set it before SetLfoRate. Read MustSync after GetSyncPosition to learn whether the
 * returned distance falls inside the block.
 */
#include "Harnix/DSP/CLfoSync.h"

#include "Harnix/PlugIn/CHost.h"
#include "Harnix/PlugIn/CPROCPlugIn.h"

#include <cmath>

namespace {
struct Selection {
    float noteValue;
    float divisor;
    bool barMode;
};

Selection SelectionFor(long selection)
{
    static const float kBars[] = { 1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 28 };
    // Numbers outside 1 to 34 mean 32 bars.
    if (selection <= 0 || selection >= 35)
        return { 32.0f, 1.0f, true };
    if (selection >= 22)
        return { kBars[selection - 22], 1.0f, true };
    if (selection >= 19) {
        static const Selection kWhole[] = { { 3, 2, false }, { 1, 1, false }, { 2, 3, false } };
        return kWhole[selection - 19];
    }
    // Triplet, straight and dotted values of 1/64 ... 1/2, three per note length.
    const long group = (selection - 1) / 3; // 0 = 1/64 ... 5 = 1/2
    // A cycle lasts divisor / noteValue whole notes: selection 2 gives 1/64, selection 1 its
    // triplet 1/96 and selection 3 the dotted 3/128.
    const float straight = 64.0f / static_cast<float>(1 << group);
    switch ((selection - 1) % 3) {
    case 0:
        return { straight * 1.5f, 1.0f, false };
    case 1:
        return { straight, 1.0f, false };
    default:
        return { straight * 2.0f, 3.0f, false };
    }
}
} // namespace

CLfoSync::CLfoSync(CPROCPlugIn* plugIn)
    : m_pPlugIn(plugIn)
{
}

void CLfoSync::SetLfoRate(long selection, float phaseSpan)
{
    const Selection s = SelectionFor(selection);
    m_fNoteValue = s.noteValue;
    m_fDivisor = s.divisor;
    m_lBarMode = s.barMode ? 1 : 0;
    m_fPhaseSpan = phaseSpan;
    m_lChanged = 1;
}

long CLfoSync::GetSyncPosition(long position, long frames)
{
    CHost* host = m_pPlugIn ? m_pPlugIn->GetHost() : nullptr;
    if (!host)
        return 0;
    CHost::TimeInfo info;
    host->GetTimeInfo(position, frames, info);
    // The host's tempo is in thousandths of a beat per minute, so 120000 becomes 120.
    const float bpm = static_cast<float>(info.tempo) * 0.001f;
    const long numerator = info.numerator;
    const long denominator = info.denominator;
    // A host reporting no tempo, no metre or no resolution gives nothing to meet.
    if (!(bpm > 0.0f) || numerator <= 0 || denominator <= 0 || info.resolution <= 0 || !(m_fSampleRate > 0.0f)) {
        m_lMustSync = 0;
        return 0;
    }
    if (m_lChanged || numerator != m_lCachedNumerator || denominator != m_lCachedDenominator || bpm != m_fCachedTempo) {
        m_lChanged = 0;
        m_lCachedNumerator = numerator;
        m_lCachedDenominator = denominator;
        m_fCachedTempo = bpm;
        const float n = static_cast<float>(numerator);
        const float d = static_cast<float>(denominator);
        if (m_lBarMode) {
            // Milliseconds per cycle, with the tempo counting quarter notes: one 4/4 bar at 120
            // gives 2000. The increment below advances by twice the phase span over that time.
            m_fCycleDuration = n * 1000.0f * 60.0f * m_fNoteValue / (bpm * 0.25f * d);
            m_fLfoRate = 2.0f * m_fPhaseSpan * bpm * 0.25f * (d / n) / (m_fSampleRate * 60.0f * m_fNoteValue);
            m_lMeetingPeriod = static_cast<long>(m_fNoteValue);
        } else {
            m_fCycleDuration = m_fDivisor * 60000.0f / (bpm * 0.25f * m_fNoteValue);
            m_fLfoRate = 2.0f * m_fPhaseSpan * bpm * 0.25f * m_fNoteValue / (m_fSampleRate * 60.0f * m_fDivisor);
            long a = 1;
            long b = 1;
            // Raises whichever side is shorter until a bars equal b cycles. In 3/4 with half
            // notes, 2 bars meet 3 cycles at 1.5 whole notes. The limit of 1000 ends the search
            // when the floats never compare equal.
            for (;;) {
                const float x = static_cast<float>(a) * n / d;
                const float y = static_cast<float>(b) * m_fDivisor / m_fNoteValue;
                if (x == y || a >= 1000 || b >= 1000)
                    break;
                if (x < y)
                    ++a;
                else
                    ++b;
            }
            m_lMeetingPeriod = (a >= 1000 && b >= 1000) ? 1 : a;
        }
        // Resolution is ticks per quarter note: at 960, one 4/4 bar has 3840 ticks, each 25
        // samples long at 48000 Hz and tempo 120.
        m_lPeriodTicks = (m_lMeetingPeriod * info.resolution * numerator * 4) / denominator;
        m_fSamplesPerTick = m_fSampleRate * 60.0f / (bpm * static_cast<float>(info.resolution));
    }
    m_lMustSync = 0;
    if (m_lPeriodTicks <= 0)
        return info.offset;
    // With a period of 3840 and position 3800, 39 ticks of 25 samples give 975, added to the
    // host's offset.
    const long r = info.position % m_lPeriodTicks;
    const long result
        = info.offset + static_cast<long>(static_cast<float>(m_lPeriodTicks - r - 1) * m_fSamplesPerTick + 0.5f);
    if (result < frames)
        m_lMustSync = 1;
    return result;
}
