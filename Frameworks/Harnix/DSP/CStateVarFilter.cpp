#include "Harnix/DSP/CStateVarFilter.h"

#include <algorithm>
#include <cmath>

CStateVarFilter::CStateVarFilter(CProcData& data)
    : CGen(data)
{
    Init();
}

CStateVarFilter::CStateVarFilter(CProcData* data)
    : CGen(*data)
{
    Init();
}

void CStateVarFilter::Init()
{
    m_pInput = NullBuffer();
    m_pOutput = DummyBuffer();
    m_fF = 0.0f;
    m_fQ = 0.0f;
    m_lMode = kLowPass;
    m_fVolume = 0.0f;
    Reset();
}

void CStateVarFilter::SetInput(long index, float* buffer)
{
    if (index == 0)
        m_pInput = buffer ? buffer : NullBuffer();
}

void CStateVarFilter::SetOutput(long index, float* buffer)
{
    if (index == 0)
        m_pOutput = buffer ? buffer : DummyBuffer();
}

void CStateVarFilter::Reset()
{
    m_fBand = 0.0f;
    m_fLow = 0.0f;
}

void CStateVarFilter::SetFrequency(float frequency)
{
    m_fF = static_cast<float>(2.0 * std::sin(M_PI * frequency / m_pData->m_fSampleRate));
}

void CStateVarFilter::SetParameter(float frequency, float volume, float q, long mode)
{
    frequency = std::clamp(frequency, 0.0f, 20000.0f);
    q = std::clamp(q, 0.5f, 1000.0f);
    m_lMode = std::clamp(mode, 0l, 7l);
    SetFrequency(frequency);
    m_fQ = 1.0f / q;
    // The recursion is stable only below this bound.
    m_fF = std::min(m_fF, 2.0f - m_fQ + 0.207f * m_fQ * m_fQ);
    m_fVolume = volume;
}

void CStateVarFilter::Process()
{
    if (!m_lUsed)
        return;
    const long frames = m_pData->m_lFrames;
    if (m_lMode == kAddBandPass && m_pInput == m_pOutput)
        return;
    const float f = m_fF;
    const float q = m_fQ;
    const float volume = m_fVolume;
    float band = m_fBand;
    float low = m_fLow;
    const float* in = m_pInput;
    float* out = m_pOutput;
    for (long i = 0; i < frames; ++i) {
        const float x = in[i];
        const Outputs o = Step(x, f, q, band, low);
        switch (m_lMode) {
        case kAddBandPass:
            out[i] += volume * o.band;
            break;
        case kPeakAdd:
            out[i] = x + volume * q * o.band;
            break;
        case kNormalisedBand:
            out[i] = volume * q * o.band;
            break;
        default:
            out[i] = volume * Tap(m_lMode, x, q, o);
            break;
        }
    }
    m_fBand = band;
    m_fLow = low;
}
