#include "Harnix/DSP/CBiquad.h"

#include "Harnix/DSP/KernelMath.h"

#include <algorithm>
#include <cmath>

namespace {
using harnix::kPi;
}

CBiquad::CBiquad(CProcData& data)
    : CGen(data)
    , m_pInput(NullBuffer())
    , m_pOutput(DummyBuffer())
{
}

void CBiquad::SetInput(long, float* buffer) { m_pInput = buffer ? buffer : NullBuffer(); }

void CBiquad::SetOutput(long, float* buffer) { m_pOutput = buffer ? buffer : DummyBuffer(); }

void CBiquad::Reset() { m_fW1 = m_fW2 = 0.0f; }

void CBiquad::SetType(long type)
{
    m_lType = type;
    Compute();
}

void CBiquad::SetFrequency(float frequency)
{
    m_fFrequency = frequency;
    Compute();
}

void CBiquad::SetQ(float q)
{
    m_fQ = q;
    Compute();
}

void CBiquad::SetGain(float gain)
{
    m_fGain = gain;
    Compute();
}

void CBiquad::SetGaindB(float gainDB)
{
    m_fGainDB = gainDB;
    Compute();
}

void CBiquad::SetAiBi(float ai, float bi)
{
    m_fAi = ai;
    m_fBi = bi;
    Compute();
}

void CBiquad::SetQi(float q, float x)
{
    const float q2 = q * q;
    const float root = static_cast<float>(std::sqrt(static_cast<double>(8.0f * q2 * q2 - 4.0f * q2 + 1.0f)));
    m_fBi = static_cast<float>(static_cast<double>(2.0f * q2 - 1.0f + root) / static_cast<double>(2.0f * x * x * q2));
    m_fAi = static_cast<float>(std::sqrt(static_cast<double>(m_fBi)) / static_cast<double>(q));
    Compute();
}

void CBiquad::GetB0B1B2C0C1P(float* coefficients) const
{
    coefficients[0] = m_fB0;
    coefficients[1] = m_fB1;
    coefficients[2] = m_fB2;
    coefficients[3] = m_fC0;
    coefficients[4] = m_fC1;
    coefficients[5] = m_fP;
}

void CBiquad::Compute()
{
    m_fP = m_fB0 = m_fB1 = m_fB2 = m_fC0 = m_fC1 = 0.0f;
    const float rate = m_pData->m_fSampleRate;
    if (!(rate > 0.0f))
        return;
    // At 0 Hz or at and above half the rate the cotangent has no finite value.
    const float frequency = std::clamp(m_fFrequency, rate * 1.0e-6f, rate * 0.49999f);
    const float w = static_cast<float>(kPi * frequency / rate);
    const float K = std::cos(w) / std::sin(w);
    const float K2 = K * K;
    const float g = std::pow(10.0f, m_fGainDB / 20.0f);
    const float A = std::pow(10.0f, m_fGainDB / 40.0f);
    auto cot = [rate](double hz) { return static_cast<float>(1.0 / std::tan(kPi * hz / rate)); };

    switch (m_lType) {
    case kLowPass: {
        const float n = 1.0f + m_fAi * K + m_fBi * K2;
        m_fB0 = m_fB2 = 1.0f / n;
        m_fB1 = 2.0f / n;
        m_fC1 = 2.0f * (1.0f - m_fBi * K2) / n;
        m_fC0 = (1.0f - m_fAi * K + m_fBi * K2) / n;
        break;
    }
    case kBandPass: {
        const float n = 1.0f + K / m_fQ + K2;
        m_fB0 = (K / m_fQ) / n;
        m_fB2 = -m_fB0;
        m_fC1 = 2.0f * (1.0f - K2) / n;
        m_fC0 = 1.0f - 2.0f * m_fB0;
        break;
    }
    case kHighPass: {
        const float n = m_fBi + m_fAi * K + K2;
        m_fB0 = m_fB2 = K2 / n;
        m_fB1 = -2.0f * K2 / n;
        m_fC1 = 2.0f * (m_fBi - K2) / n;
        m_fC0 = (m_fBi - m_fAi * K + K2) / n;
        break;
    }
    case kPeakBand:
    case kPeakingEQ: {
        const float q = g < 1.0f ? m_fQ * g : m_fQ;
        const float W = static_cast<float>(w / std::tan(static_cast<double>(frequency) * kPi / rate));
        const float x = K / (q * W);
        const float n = x + 1.0f + K2;
        const float v = x / n;
        m_fB0 = v * (g - 1.0f);
        m_fB2 = -m_fB0;
        m_fC1 = 2.0f * (1.0f - K2) / n;
        m_fC0 = 1.0f - 2.0f * v;
        if (m_lType == kPeakingEQ)
            m_fP = 1.0f;
        break;
    }
    case kHighShelf1: {
        const float k = cot(m_fGainDB < 0.0f ? frequency * g : frequency);
        const float v = k / (k + 1.0f);
        m_fP = 1.0f;
        m_fB0 = v * (g - 1.0f);
        m_fB1 = -m_fB0;
        m_fC1 = 1.0f - 2.0f * v;
        break;
    }
    case kHighShelf2:
    case kLowShelf2: {
        const float s = std::min(m_fQ, 2.0f);
        const float w0 = 2.0f * w;
        const float cw = std::cos(w0);
        const float beta = std::sqrt((A * A + 1.0f) / s - (A - 1.0f) * (A - 1.0f));
        const float bs = beta * std::sin(w0);
        if (m_lType == kHighShelf2) {
            const float a0 = (A + 1.0f) - (A - 1.0f) * cw + bs;
            m_fB0 = A * ((A + 1.0f) + (A - 1.0f) * cw - bs) / a0;
            m_fB1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cw) / a0;
            m_fB2 = A * ((A + 1.0f) + (A - 1.0f) * cw + bs) / a0;
            m_fC1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cw) / a0;
            m_fC0 = ((A + 1.0f) - (A - 1.0f) * cw - bs) / a0;
        } else {
            const float a0 = (A + 1.0f) + (A - 1.0f) * cw + bs;
            m_fB0 = A * ((A + 1.0f) - (A - 1.0f) * cw - bs) / a0;
            m_fB1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cw) / a0;
            m_fB2 = A * ((A + 1.0f) - (A - 1.0f) * cw + bs) / a0;
            m_fC1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cw) / a0;
            m_fC0 = ((A + 1.0f) + (A - 1.0f) * cw - bs) / a0;
        }
        break;
    }
    case kLowShelf1: {
        const double corner = m_fGainDB < 0.0f ? (rate / kPi) * std::atan(w / g) : frequency;
        const float k = cot(corner);
        const float v = 1.0f / (k + 1.0f);
        m_fP = 1.0f;
        m_fB0 = m_fB1 = v * (g - 1.0f);
        m_fC1 = 2.0f * v - 1.0f;
        break;
    }
    case kLowPass1: {
        const float v = 1.0f / (K + 1.0f);
        m_fB0 = m_fB1 = v;
        m_fC1 = 2.0f * v - 1.0f;
        break;
    }
    case kHighPass1: {
        const float v = K / (K + 1.0f);
        m_fB0 = v;
        m_fB1 = -v;
        m_fC1 = 1.0f - 2.0f * v;
        break;
    }
    case kAllPass1: {
        const float k1 = cot(1.5537 * frequency);
        const float a = (1.0f - k1) / (1.0f + k1);
        m_fB0 = a;
        m_fB1 = 1.0f;
        m_fC1 = a;
        break;
    }
    case kPassThrough:
        m_fB0 = 1.0f;
        break;
    default:
        break;
    }
    m_fB0 *= m_fGain;
    m_fB1 *= m_fGain;
    m_fB2 *= m_fGain;
    m_fP *= m_fGain;
}

void CBiquad::Process()
{
    if (!m_lUsed || (m_lOutputMode != kAddToOutput && m_lOutputMode != kReplaceOutput))
        return;
    const long frames = m_pData->m_lFrames;
    const float b0 = m_fB0, b1 = m_fB1, b2 = m_fB2, c0 = m_fC0, c1 = m_fC1, p = m_fP;
    float w1 = m_fW1;
    float w2 = m_fW2;
    const float* in = m_pInput;
    float* out = m_pOutput;
    const bool add = m_lOutputMode == kAddToOutput;
    for (long i = 0; i < frames; ++i) {
        const float x = in[i] + harnix::kGuard;
        const float w = x - c1 * w1 - c0 * w2;
        const float y = b0 * w + b1 * w1 + b2 * w2 + p * x;
        w2 = w1;
        w1 = w;
        out[i] = add ? out[i] + y : y;
    }
    m_fW1 = w1;
    m_fW2 = w2;
}
