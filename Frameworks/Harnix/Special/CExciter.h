#pragma once
// An exciter: the part of the input above a split frequency runs through a
// waveshaper at eight times the sample rate between two 10 kHz low-passes, is
// high-passed again and added to the optional dry signal. The split filters
// run in the trapezoidal form, and a split that falls glides down over 10 ms:
// near the Nyquist frequency their states swing far above the signal, which a
// lower split would hand on at once as it stands.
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
    // How long a falling split takes to glide down, as long as a cut filter's glide.
    static constexpr float kSplitGlideSeconds = 0.01f;

    CExciter() = default;

    long Setup(long inputs, long outputs);
    // Split frequency in Hz, color 0..1, harmonics in %, input 0..1, rate: 0 or kClamped.
    long Coefficients(float frequency, float color, float harmonics, float input, float rate);
    long Reset();
    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    // The split high-pass in dB at sin w, cos w (the split set last, where a glide heads).
    float GetResponse(float sine, float cosine) const { return Response(m_fSplitA, m_fSplitC, sine, cosine); }
    // The split low-pass's a and c for a frequency and rate, and the high-pass response they give.
    static void SplitCoefficients(float frequency, float rate, float& a, float& c);
    static float Response(float a, float c, float sine, float cosine);

    float SplitA() const { return m_fSplitA; }
    float SplitC() const { return m_fSplitC; }
    float DryGain() const { return m_fDry; }
    float HarmonicsGain() const { return m_fHarmonics; }

private:
    // The split's glide one step on.
    float NextSplit(float a) const { return a + m_fSplitStep * (m_fSplitAim - a); }

    std::unique_ptr<float[]> m_state;
    float m_fSplitA = 0.0f;
    float m_fSplitC = 0.0f;
    float m_fDry = 0.0f;
    float m_fLowPass = 0.0f;
    float m_fHarmonics = 0.0f;
    float m_fA2 = 0.0f;
    float m_fA1 = 0.0f;
    float m_fColor = 0.0f;
    // The glide of the split's a: where it stands at the next block's start, its rate, where it heads so as
    // to end on m_fSplitA, and the samples it has still to run (0: the split is m_fSplitA).
    float m_fSplitNow = 0.0f;
    float m_fSplitStep = 0.0f;
    float m_fSplitAim = 0.0f;
    std::int32_t m_lSplitGlide = 0;
    // Nothing has run since set-up or a reset.
    bool m_bAtRest = true;
};
