/*
 * Turns width, gain and balance into four factors and mixes a stereo pair with them. Coefficients
 * does the costly work once, and OnProcess only multiplies and adds.
 */
#include "Harnix/Dynamics/CWBPan.h"

#include <algorithm>
#include <cmath>

void CWBPan::Coefficients(float width, float gain, float balance)
{
    bool clamped = false;
    width = harnix::ClampArgument(width, kWidth, clamped);
    gain = harnix::ClampArgument(gain, kGain, clamped);
    balance = harnix::ClampArgument(balance, kBalance, clamped);
    const float w = width / 100.0f;
    const float g = static_cast<float>(std::pow(10.0, static_cast<double>(gain) / 20.0));
    const float b = balance / 100.0f;
    // The two factors add up to 1, so a signal equal on both sides keeps its level at any width.
    // Width 50 gives 0.75 direct and 0.25 cross.
    m_fDirect = (w + 1.0f) * 0.5f;
    m_fCross = (1.0f - w) * 0.5f;
    // Balance only lowers the far side and never raises the near one: at 50 the left gain is
    // halved and the right one stays at g.
    m_fLeftGain = std::min(2.0f - (b + 1.0f), 1.0f) * g;
    m_fRightGain = std::min(b + 1.0f, 1.0f) * g;
}

long CWBPan::OnProcess(SDXfer* in, SDXfer* out)
{
    // The first input's frame count rules both channels; it is also returned when a buffer is null
    // and nothing is written.
    const long frames = in[0].frames;
    float* inL = in[0].samples;
    float* inR = in[1].samples;
    float* outL = out[0].samples;
    float* outR = out[1].samples;
    if (!inL || !inR || !outL || !outR)
        return frames;
    // Each channel with its own stride; both samples of a frame are read before either is
    // written, so in-place buffers give what separate ones give.
    const long sInL = in[0].stride, sInR = in[1].stride, sOutL = out[0].stride, sOutR = out[1].stride;
    const float a = m_fDirect, c = m_fCross, gl = m_fLeftGain, gr = m_fRightGain;
    for (long i = 0; i < frames; ++i) {
        const float l = inL[i * sInL];
        const float r = inR[i * sInR];
        outL[i * sOutL] = (l * a + r * c) * gl;
        outR[i * sOutR] = (l * c + r * a) * gr;
    }
    return frames;
}
