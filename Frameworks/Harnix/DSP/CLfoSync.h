#pragma once
// Turns a tempo-synchronised LFO selection into a phase increment, a cycle
// duration and the distance to the next point where LFO cycle and bar grid meet.
class CPROCPlugIn;

class CLfoSync {
public:
    explicit CLfoSync(CPROCPlugIn* plugIn);
    virtual ~CLfoSync() = default;

    void SetSampleRate(float rate) { m_fSampleRate = rate; }
    void SetLfoRate(long selection, float phaseSpan);
    long GetSyncPosition(long position, long frames);
    float GetBpmLfoRate() const { return m_fLfoRate; }
    float GetCycleDuration(long = 0, long = 0) const { return m_fCycleDuration; }
    long MustSync() const { return m_lMustSync; }
    long GetMeetingPeriod() const { return m_lMeetingPeriod; }

private:
    CPROCPlugIn* m_pPlugIn;
    float m_fSampleRate = 0.0f;
    float m_fLfoRate = 0.0f;
    float m_fCycleDuration = 0.0f;
    float m_fNoteValue = 32.0f;
    float m_fDivisor = 1.0f;
    float m_fPhaseSpan = 0.0f;
    float m_fCachedTempo = 0.0f;
    float m_fSamplesPerTick = 0.0f;
    long m_lCachedNumerator = 0;
    long m_lCachedDenominator = 0;
    long m_lMeetingPeriod = 0;
    long m_lPeriodTicks = 0;
    long m_lChanged = 1;
    long m_lMustSync = 0;
    long m_lBarMode = 1;
};
