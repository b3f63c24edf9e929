#pragma once
// The kernel of the framework's test effect: a gain, an optional polarity flip
// and a short delay line per channel, so it has latency and a tail.
#include "Harnix/DSP/CBasicFX.h"

#include <vector>

class TestGainDelayKernel : public CBasicFX {
public:
    static constexpr long kMaxDelay = 64;

    long Setup(long inputs, long outputs);
    // Answers 1005 when an argument had to be clamped.
    long Coefficients(float gainDB, float delay, float polarity, float rate);
    void Reset();
    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;

    long GetDelay() const { return m_lDelay; }

private:
    bool m_bSetUp = false;
    float m_fGain = 1.0f;
    long m_lDelay = 0;
    std::vector<float> m_lines[2];
    long m_lWrite[2] = { 0, 0 };
};
