#pragma once
// An exciter: the part of the input above a split frequency runs through a
// waveshaper at eight times the sample rate between two 10 kHz low-passes, is
// high-passed again and added to the optional dry signal. The split filters
// run in the trapezoidal form, their states at the signal's level whatever
// the split.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"

#include <cstdint>
#include <memory>

class CExciter : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kFrequency { 20.0f, 20000.0f };
    static constexpr ParameterRange kHarmonics { 0.0f, 200.0f };

    static constexpr int kStateSize = 7;
    // The floor of the split response in dB: at 0 Hz the high-pass has no level at all.
    static constexpr float kResponseFloor = -200.0f;

    CExciter() = default;

    long Setup(long inputs, long outputs);
    // Split frequency in Hz, color 0..1, harmonics in %, input 0..1, rate: 0 or kClamped.
    long Coefficients(float frequency, float color, float harmonics, float input, float rate);
    long Reset();
    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    // The split high-pass in dB at sin w, cos w.
    float GetResponse(float sine, float cosine) const { return Response(m_fSplitA, m_fSplitC, sine, cosine); }
    // The split low-pass's a and c for a frequency and rate, and the high-pass response they give.
    static void SplitCoefficients(float frequency, float rate, float& a, float& c);
    static float Response(float a, float c, float sine, float cosine);

    float SplitA() const { return m_fSplitA; }
    float SplitC() const { return m_fSplitC; }
    float DryGain() const { return m_fDry; }
    float HarmonicsGain() const { return m_fHarmonics; }

private:
    std::unique_ptr<float[]> m_state;
    float m_fSplitA = 0.0f;
    float m_fSplitC = 0.0f;
    float m_fDry = 0.0f;
    float m_fLowPass = 0.0f;
    float m_fHarmonics = 0.0f;
    float m_fA2 = 0.0f;
    float m_fA1 = 0.0f;
    float m_fColor = 0.0f;
};
