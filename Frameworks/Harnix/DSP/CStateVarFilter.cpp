#include "Harnix/DSP/CStateVarFilter.h"

#include <algorithm>
#include <cmath>

namespace {

// The low-pass output's largest gain over all frequencies for these coefficients: the recursion's transfer is
// f² / (1 − (2 − f² − f·q)·z⁻¹ + (1 − f·q)·z⁻²), whose squared denominator on the unit circle is a quadratic
// in cos ω, smallest at its vertex or at an end of [−1, 1].
double LowPassPeak(double f, double q)
{
    const double b = 2.0 - f * f - f * q;
    const double c = 1.0 - f * q;
    const auto denominator = [&](double u) {
        const double real = (1.0 + c) * u - b;
        return real * real + (1.0 - c) * (1.0 - c) * (1.0 - u * u);
    };
    double smallest = std::min(denominator(-1.0), denominator(1.0));
    if (c > 0.0) {
        const double vertex = (1.0 + c) * b / (4.0 * c);
        if (vertex > -1.0 && vertex < 1.0)
            smallest = std::min(smallest, denominator(vertex));
    }
    return f * f / std::sqrt(std::max(smallest, 1e-30));
}

// Below the stability bound the recursion's resonance still climbs without limit as the frequency nears it
// (its poles close on −1, a tone near Nyquist rings on for ever): the frequency is held where the peak stays
// within twice what the quality asks for, which only frequencies near Nyquist ever reach.
float WithinResonance(float f, float q)
{
    const double allowed = 2.0 * std::max(1.0, 1.0 / q);
    if (LowPassPeak(f, q) <= allowed)
        return f;
    double low = 0.0;
    double high = f;
    for (int step = 0; step < 32; ++step) {
        const double middle = 0.5 * (low + high);
        (LowPassPeak(middle, q) <= allowed ? low : high) = middle;
    }
    return static_cast<float>(low);
}

} // namespace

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
    const float oldF = m_fF;
    const float oldQ = m_fQ;
    m_lMode = std::clamp(mode, 0l, 7l);
    SetFrequency(frequency);
    m_fQ = 1.0f / q;
    // The recursion is stable only below this bound.
    m_fF = std::min(m_fF, 2.0f - m_fQ + 0.207f * m_fQ * m_fQ);
    m_fF = WithinResonance(m_fF, m_fQ);
    m_fVolume = volume;
    // A resonance holds its states at up to its peak times the signal: a less resonant tuning would hand that
    // swing on as it is, far above anything it makes of a signal itself, so the states shrink with the peak.
    if (oldF > 0.0f && oldQ > 0.0f) {
        const double shrink = LowPassPeak(m_fF, m_fQ) / LowPassPeak(oldF, oldQ);
        if (shrink < 1.0) {
            m_fBand = static_cast<float>(m_fBand * shrink);
            m_fLow = static_cast<float>(m_fLow * shrink);
        }
    }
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
