/*
 * Holds the sample rate and control period with their reciprocals. SetTimeResolution uses the rate
 * of that moment, so SetFs comes first.
 */
#include "Harnix/DSP/CProcData.h"

CProcData::CProcData(long maxFrames)
    : m_lMaxFrames(maxFrames)
{
}

void CProcData::SetFs(float rate)
{
    m_fSampleRate = rate;
    m_fInvSampleRate = rate != 0.0f ? 1.0f / rate : 0.0f;
    m_lSampleRateSet = 1;
}

void CProcData::SetControlRate(long samples)
{
    m_lControlPeriod = samples > 0 ? samples : 1;
    m_fInvControlPeriod = 1.0f / static_cast<float>(m_lControlPeriod);
    m_lControlPeriodSet = 1;
}

void CProcData::SetTimeResolution(float seconds)
{
    const float k = m_fSampleRate * seconds;
    long period = 1;
    if (k >= 2.0f) {
        const long whole = k < 1.0e9f ? static_cast<long>(k) : 1000000000l;
        // Finds the largest power of two not above the span: 48 samples give 32, and under 2
        // samples the period stays 1.
        while (period * 2 <= whole)
            period *= 2;
    }
    m_lControlPeriod = period;
    m_fInvControlPeriod = 1.0f / static_cast<float>(period);
    m_lTimeResolutionSet = 1;
}
