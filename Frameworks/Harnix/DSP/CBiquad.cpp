/*
 * Turns a filter type and its settings into one second-order section and runs blocks of samples
 * through it. The filter setters store their value and call Compute at once, which derives
 * direct-form coefficients for the getter and the equivalent TwoPoleFilter section for Process.
 * The constructor computes nothing, and a new sample rate in the shared CProcData goes unnoticed,
 * so Setup or a filter setter has to follow either. The two state values carry over between blocks
 * and coefficient changes until Reset.
 */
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

// The index is ignored because there is a single input; null reconnects the shared silent buffer,
// so Process needs no null check.
void CBiquad::SetInput(long, float* buffer) { m_pInput = buffer ? buffer : NullBuffer(); }

void CBiquad::SetOutput(long, float* buffer) { m_pOutput = buffer ? buffer : DummyBuffer(); }

void CBiquad::Reset() { m_fBand = m_fLow = 0.0f; }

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

// This linear gain scales the response of every type, while the decibel gain of SetGaindB only
// shapes the peak and shelf types.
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

// Derives the prototype 1 / (1 + ai s + bi s²) with pole quality q whose low-pass half-power point
// lies at x times the corner on the prototype's axis. With q = 0.7071 and x = 1 it gives bi = 1
// and ai = 1.4142. Both arguments are divisors and must not be 0; the value under the root never
// falls below 0.5.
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
    // Worked out in double precision, so that the lowest corners keep their poles apart from 1.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, c0 = 0.0, c1 = 0.0, p = 0.0;
    const auto store = [&] {
        m_fB0 = static_cast<float>(b0 * m_fGain);
        m_fB1 = static_cast<float>(b1 * m_fGain);
        m_fB2 = static_cast<float>(b2 * m_fGain);
        m_fP = static_cast<float>(p * m_fGain);
        // The feedback terms stay unscaled, since the gain belongs to the numerator and must not
        // move the poles.
        m_fC0 = static_cast<float>(c0);
        m_fC1 = static_cast<float>(c1);
        // w = x - c1 w1 - c0 w2, y = b0 w + b1 w1 + b2 w2 + p x, as one response.
        const double gain = m_fGain;
        const TwoPoleFilter::Coefficients section = TwoPoleFilter::Prepare(
            TwoPoleFilter::FromBiquad(gain * (b0 + p), gain * (b1 + p * c1), gain * (b2 + p * c0), c1, c0));
        // The stored low state is rescaled from the old k to the new one, so this must run before
        // m_section is overwritten.
        m_fLow *= TwoPoleFilter::LowKept(m_section.k, section.k);
        m_section = section;
    };
    const double rate = m_pData->m_fSampleRate;
    // Written as a negation so that a NaN rate also ends here, with all coefficients 0.
    if (!(rate > 0.0)) {
        store();
        return;
    }
    // At 0 Hz or at and above half the rate the cotangent has no finite value.
    const double frequency = std::clamp(double(m_fFrequency), rate * 1.0e-6, rate * 0.49999);
    const double w = kPi * frequency / rate;
    // K is the bilinear transform's cotangent; at a quarter of the sample rate w is pi/4 and K is
    // 1.
    const double K = std::cos(w) / std::sin(w);
    const double K2 = K * K;
    const double ai = m_fAi, bi = m_fBi, Q = m_fQ, gainDB = m_fGainDB;
    const double g = std::pow(10.0, gainDB / 20.0);
    const double A = std::pow(10.0, gainDB / 40.0);
    auto cot = [rate](double hz) { return 1.0 / std::tan(kPi * hz / rate); };

    switch (m_lType) {
    case kLowPass: {
        // The gain at 0 Hz is 1 for any ai and bi. The default pair puts half power at the set
        // frequency: (1 - 0.4142)² + 1.2872² is about 2.
        const double n = 1.0 + ai * K + bi * K2;
        b0 = b2 = 1.0 / n;
        b1 = 2.0 / n;
        c1 = 2.0 * (1.0 - bi * K2) / n;
        c0 = (1.0 - ai * K + bi * K2) / n;
        break;
    }
    case kBandPass: {
        const double n = 1.0 + K / Q + K2;
        b0 = (K / Q) / n;
        b2 = -b0;
        c1 = 2.0 * (1.0 - K2) / n;
        c0 = 1.0 - 2.0 * b0;
        break;
    }
    case kHighPass: {
        const double n = bi + ai * K + K2;
        b0 = b2 = K2 / n;
        b1 = -2.0 * K2 / n;
        c1 = 2.0 * (bi - K2) / n;
        c0 = (bi - ai * K + K2) / n;
        break;
    }
    case kPeakBand:
    case kPeakingEQ: {
        // Narrowing Q by g for a cut makes it the exact inverse of the boost by 1/g at the same Q.
        const double q = g < 1.0 ? Q * g : Q;
        const double W = w / std::tan(frequency * kPi / rate);
        const double x = K / (q * W);
        const double n = x + 1.0 + K2;
        const double v = x / n;
        b0 = v * (g - 1.0);
        b2 = -b0;
        c1 = 2.0 * (1.0 - K2) / n;
        c0 = 1.0 - 2.0 * v;
        // Without p the result is only the band's difference from the input; with p = 1 the input
        // is included and the centre gain becomes g.
        if (m_lType == kPeakingEQ)
            p = 1.0;
        break;
    }
    case kHighShelf1: {
        // A cut moves the corner down by g, so that it roughly mirrors the boost of the same size.
        const double k = cot(gainDB < 0.0 ? frequency * g : frequency);
        const double v = k / (k + 1.0);
        p = 1.0;
        b0 = v * (g - 1.0);
        b1 = -b0;
        c1 = 1.0 - 2.0 * v;
        break;
    }
    case kHighShelf2:
    case kLowShelf2: {
        // Q serves as the shelf slope here, capped at 2; at a slope of 1 the value under the root
        // below reduces to 2A.
        const double s = std::min(Q, 2.0);
        const double w0 = 2.0 * w;
        const double cw = std::cos(w0);
        const double beta = std::sqrt((A * A + 1.0) / s - (A - 1.0) * (A - 1.0));
        const double bs = beta * std::sin(w0);
        if (m_lType == kHighShelf2) {
            const double a0 = (A + 1.0) - (A - 1.0) * cw + bs;
            b0 = A * ((A + 1.0) + (A - 1.0) * cw - bs) / a0;
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / a0;
            b2 = A * ((A + 1.0) + (A - 1.0) * cw + bs) / a0;
            c1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw) / a0;
            c0 = ((A + 1.0) - (A - 1.0) * cw - bs) / a0;
        } else {
            const double a0 = (A + 1.0) + (A - 1.0) * cw + bs;
            b0 = A * ((A + 1.0) - (A - 1.0) * cw - bs) / a0;
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw) / a0;
            b2 = A * ((A + 1.0) - (A - 1.0) * cw + bs) / a0;
            c1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw) / a0;
            c0 = ((A + 1.0) + (A - 1.0) * cw - bs) / a0;
        }
        break;
    }
    case kLowShelf1: {
        // For a cut the arctangent cancels the tangent inside cot, leaving k = g / w, and keeps
        // the raised corner below half the rate.
        const double corner = gainDB < 0.0 ? (rate / kPi) * std::atan(w / g) : frequency;
        const double k = cot(corner);
        const double v = 1.0 / (k + 1.0);
        p = 1.0;
        b0 = b1 = v * (g - 1.0);
        c1 = 2.0 * v - 1.0;
        break;
    }
    case kLowPass1: {
        const double v = 1.0 / (K + 1.0);
        b0 = b1 = v;
        c1 = 2.0 * v - 1.0;
        break;
    }
    case kHighPass1: {
        const double v = K / (K + 1.0);
        b0 = v;
        b1 = -v;
        c1 = 1.0 - 2.0 * v;
        break;
    }
    case kAllPass1: {
        const double k1 = cot(1.5537 * frequency);
        const double a = (1.0 - k1) / (1.0 + k1);
        // The numerator mirrors the denominator, so only the phase changes and not the level.
        b0 = a;
        b1 = 1.0;
        c1 = a;
        break;
    }
    case kPassThrough:
        b0 = 1.0;
        break;
    default:
        break;
    }
    store();
}

void CBiquad::Process()
{
    // An unused unit or an unknown output mode leaves both the output buffer and the filter state
    // untouched.
    if (!m_lUsed || (m_lOutputMode != kAddToOutput && m_lOutputMode != kReplaceOutput))
        return;
    const long frames = m_pData->m_lFrames;
    const TwoPoleFilter::Coefficients section = m_section;
    float band = m_fBand;
    float low = m_fLow;
    const float* in = m_pInput;
    float* out = m_pOutput;
    const bool add = m_lOutputMode == kAddToOutput;
    for (long i = 0; i < frames; ++i) {
        // The input sample is read before the output is written, so both may be the same buffer.
        const float y = TwoPoleFilter::Step(in[i] + harnix::kGuard, section, band, low);
        out[i] = add ? out[i] + y : y;
    }
    m_fBand = band;
    m_fLow = low;
}
