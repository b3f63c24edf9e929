/*
 * Turns a stereo pair by an angle in mid/side form and weighs its sides against its middle.
 * Coefficients turns the settings into a target sine and cosine, two gains and a sample counter.
 * Core moves the sine and cosine held in m_glide towards the target while the counter is above 0,
 * and uses the target itself afterwards. Setup has to come first, as nothing is processed without
 * m_glide.
 */
#include "Harnix/Special/CDirectionMixer.h"

#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <cmath>
#include <new>

namespace {

using harnix::kGuard;

// Limits v to [lo, hi] (NaN to lo) and sets status to code when it changed anything.
float Limit(float v, float lo, float hi, long code, long& status)
{
    if (v >= lo && v <= hi)
        return v;
    status = code;
    return v > hi ? hi : lo;
}

} // namespace

long CDirectionMixer::Setup(long inputs, long outputs)
{
    if (inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    try {
        m_glide = std::make_unique<float[]>(4);
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    m_lNumInputs = m_lNumOutputs = 2;
    // The new array holds zeros, so the first glide after Setup rises from sine and cosine 0
    // unless Reset puts it on the target.
    Coefficients(0.0f, 0.0f, 1.0f, harnix::kDefaultRate);
    return 0;
}

long CDirectionMixer::Coefficients(float mode, float angle, float basis, float rate)
{
    long status = 0;
    mode = Limit(mode, 0.0f, 1.0f, kModeClamped, status);
    angle = Limit(angle, kDirection.minimum, kDirection.maximum, kAngleClamped, status);
    basis = Limit(basis, kBasis.minimum, kBasis.maximum, kBasisClamped, status);
    rate = Limit(rate, harnix::kLowestRate, harnix::kHighestRate, kBasisClamped, status);

    m_lConvert = mode == 0.0f ? 1 : 0;
    const float radians = angle * 0.0174532924f;
    m_fTargetSin = static_cast<float>(std::sin(static_cast<double>(radians)));
    m_fTargetCos = static_cast<float>(std::cos(static_cast<double>(radians)));
    // Below 1 the sides shrink, above it the middle does: 0.5 gives side 0.5 and mid 1, while 1.5
    // gives side 1 and mid 0.65.
    if (basis < 1.0f) {
        m_fSideGain = basis;
        m_fMidGain = 1.0f;
    } else {
        m_fSideGain = 1.0f;
        m_fMidGain = 1.0f - (basis - 1.0f) * 0.7f;
    }
    // At 48 kHz t is 960000, which gives a step of about 0.0024 and 9600 samples. At any rate
    // about e^-23 of the way is left when the counter ends, so the change to the exact target
    // makes no audible jump.
    const float t = rate * 20.0f;
    m_fGlide = static_cast<float>(1.0 - std::exp(-2300.0 / static_cast<double>(t)));
    m_lCounter = static_cast<std::int32_t>(t * 0.01f);
    m_lRegionGate = 0;
    return status;
}

long CDirectionMixer::Reset()
{
    if (m_glide) {
        m_glide[0] = m_fTargetSin;
        m_glide[1] = m_fTargetCos;
        m_glide[2] = m_glide[3] = 0.0f;
    }
    m_lCounter = 0;
    return 0;
}

long CDirectionMixer::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_glide)
        return 0;
    True_Stereo_Processing(in, out);
    return in[0].frames;
}

void CDirectionMixer::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long, long frames, float)
{
    if (!m_glide)
        return;
    const bool convert = m_lConvert != 0;
    const float side = m_fSideGain;
    const float mid = m_fMidGain;
    const bool gliding = m_lCounter > 0;
    float s = m_fTargetSin;
    float c = m_fTargetCos;
    if (gliding) {
        m_lCounter = static_cast<std::int32_t>(m_lCounter - frames);
        s = m_glide[0];
        c = m_glide[1];
    }
    const float targetS = m_fTargetSin;
    const float targetC = m_fTargetCos;
    const float k = m_fGlide;
    for (long i = 0; i < frames; ++i) {
        const float a = *inL + kGuard;
        const float b = *inR + kGuard;
        // With angle 0 and both gains 1, left 1 and right 0 give m = sd = r = 1, and the outputs
        // are 1 and 0 again. At 90 degrees r becomes m, and the whole sum goes left.
        const float m = convert ? a + b : a;
        const float sd = convert ? a - b : b;
        const float r = sd * c + m * s;
        *outL = 0.5f * (mid * m + side * r);
        *outR = 0.5f * (mid * m - side * r);
        if (gliding) {
            s = s + k * (targetS - s);
            c = c + k * (targetC - c);
        }
        inL += inLStride;
        inR += inRStride;
        outL += outLStride;
        outR += outLStride;
    }
    if (gliding) {
        m_glide[0] = s;
        m_glide[1] = c;
    }
}
