#include "Harnix/Reverb/CKVDelay.h"

#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cstring>

CKVDelay::CKVDelay(CProcData& data, long size)
    : CGen(data)
    , m_pInput(NullBuffer())
    , m_pOutput(DummyBuffer())
{
    if (size >= 1) {
        m_lLength = harnix::PowerOfTwoAtLeast(size);
        if (!m_memory.Allocate(static_cast<unsigned long>(m_lLength) * sizeof(float), true))
            throw GSysMemoryException();
        m_pLine = static_cast<float*>(m_memory.Get());
    }
    m_lDelay = m_lLength - 1;
}

void CKVDelay::SetInput(long index, float* buffer)
{
    if (index == 0)
        m_pInput = buffer ? buffer : NullBuffer();
}

void CKVDelay::SetOutput(long index, float* buffer)
{
    if (index == 0)
        m_pOutput = buffer;
}

void CKVDelay::Reset()
{
    if (m_pLine)
        std::memset(m_pLine, 0, static_cast<std::size_t>(m_lLength) * sizeof(float));
    m_lPosition = 0;
    m_fPrevious = 0.0f;
}

void CKVDelay::SetDelay(long delay) { m_lDelay = delay < m_lLength ? delay : m_lLength; }

void CKVDelay::SetFraction(float fraction)
{
    bool ignored = false;
    m_fFraction = harnix::ClampArgument(fraction, 0.0f, 1.0f, ignored);
}

void CKVDelay::SetFeedback(float feedback)
{
    bool ignored = false;
    const float g = harnix::ClampArgument(feedback, -1.0f, 1.0f, ignored);
    m_fFeedback = g;
    if (m_lMode == kAllpassMode) {
        m_fInputGain = 1.0f - g * g;
        m_fFeedForward = -g;
    } else {
        m_fInputGain = g;
    }
}

void CKVDelay::SetFeedfwd(float feedForward)
{
    if (m_lMode == kAllpassMode)
        return;
    bool ignored = false;
    m_fFeedForward = harnix::ClampArgument(feedForward, -1.0f, 1.0f, ignored);
}

void CKVDelay::Process()
{
    if (!m_lUsed || !m_pLine || !m_pOutput)
        return;
    const long frames = m_pData->m_lFrames;
    const long mask = m_lLength - 1;
    const float f = m_fFraction, feedback = m_fFeedback, inputGain = m_fInputGain, feedForward = m_fFeedForward;
    const float impose = m_fImposeLevel;
    // Impose level 0 overwrites: whatever the buffer held must not reach the sum.
    const bool add = impose != 0.0f;
    const long delay = m_lDelay;
    float* line = m_pLine;
    const float* in = m_pInput;
    float* out = m_pOutput;
    long pos = m_lPosition;
    float previous = m_fPrevious;
    // With a delay no shorter than the block, no sample the block reads was written by it (its writes land either
    // beyond its reads or behind them): it runs in stretches without a wrap, each read into a small buffer of its
    // own first, so that the compiler may turn the arithmetic into vector code. The arithmetic is the same as
    // sample by sample.
    if (delay >= frames) {
        constexpr long kStretch = 64;
        float now[kStretch + 1];
        float r[kStretch];
        long i = 0;
        while (i < frames) {
            const long write = (pos + delay) & mask;
            const long run = std::min({ frames - i, m_lLength - pos, m_lLength - write, kStretch });
            now[0] = previous;
            std::memcpy(now + 1, line + pos, static_cast<std::size_t>(run) * sizeof(float));
            for (long k = 0; k < run; ++k)
                r[k] = (1.0f - f) * now[k + 1] + f * now[k];
            const float* x = in + i;
            float* written = line + write;
            for (long k = 0; k < run; ++k)
                written[k] = feedback * r[k] + inputGain * (x[k] + harnix::kGuard);
            // The output may be the input itself: computed aside, then stored.
            float* y = out + i;
            if (add) {
                for (long k = 0; k < run; ++k)
                    r[k] = impose * y[k] + r[k] + feedForward * (x[k] + harnix::kGuard);
            } else {
                for (long k = 0; k < run; ++k)
                    r[k] = 0.0f + r[k] + feedForward * (x[k] + harnix::kGuard);
            }
            std::memcpy(y, r, static_cast<std::size_t>(run) * sizeof(float));
            previous = now[run];
            pos = (pos + run) & mask;
            i += run;
        }
        m_lPosition = pos;
        m_fPrevious = previous;
        return;
    }
    for (long i = 0; i < frames; ++i) {
        const float x = in[i] + harnix::kGuard;
        const float now = line[pos];
        const float r = f > 0.0f ? (1.0f - f) * now + f * previous : now;
        previous = now;
        line[(pos + delay) & mask] = feedback * r + inputGain * x;
        out[i] = (add ? impose * out[i] : 0.0f) + r + feedForward * x;
        pos = (pos + 1) & mask;
    }
    m_lPosition = pos;
    m_fPrevious = previous;
}
