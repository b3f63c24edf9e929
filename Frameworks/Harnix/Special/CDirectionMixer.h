#pragma once
// A stereo direction and width mixer in mid/side form: a left/right or mid/side
// input is turned by a direction angle, its side part scaled against its mid
// part, and written as left/right. A change of direction glides for a fifth of
// a second, in whole blocks.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"

#include <cstdint>
#include <memory>

class CDirectionMixer : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to; the shell
    // hands the direction over negated, which the symmetric range keeps inside it.
    static constexpr ParameterRange kDirection { -180.0f, 180.0f };
    static constexpr ParameterRange kBasis { 0.0f, 2.0f };

    enum : long {
        kModeClamped = 1001,
        kAngleClamped = 1002,
        kBasisClamped = 1003,
    };

    CDirectionMixer() = default;

    long Setup(long inputs, long outputs);
    // Input mode (0 left/right, 1 mid/side), angle in degrees, basis 0..2, rate.
    long Coefficients(float mode, float angle, float basis, float rate);
    long Reset();
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    float TargetSine() const { return m_fTargetSin; }
    float TargetCosine() const { return m_fTargetCos; }
    float SideGain() const { return m_fSideGain; }
    float MidGain() const { return m_fMidGain; }
    float GlideCoefficient() const { return m_fGlide; }
    long GlideCounter() const { return m_lCounter; }
    // The rotation's sine and cosine where the glide stands.
    float GlideSine() const { return m_glide ? m_glide[0] : 0.0f; }
    float GlideCosine() const { return m_glide ? m_glide[1] : 0.0f; }

private:
    std::unique_ptr<float[]> m_glide;
    std::int32_t m_lConvert = 1;
    float m_fTargetSin = 0.0f;
    float m_fTargetCos = 0.0f;
    float m_fSideGain = 1.0f;
    float m_fMidGain = 1.0f;
    float m_fGlide = 0.0f;
    std::int32_t m_lCounter = 0;
    std::int32_t m_lRegionGate = 0;
};
