#pragma once
// The waveshaping kernel behind "Distortion" and "Overdrive": a drive gain, a
// shaping curve, a first-order low-pass for the tone and an output gain, each
// gliding towards its target every frame. After set-up the glides start from
// 0, so the output fades in from the dry input; after Reset they start at
// their targets.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

class CDriveShaper : public CBasicFX {
public:
    enum class Curve {
        Quadratic, // (u + 1)² − 1 between −1 and +1: flat at −1, +1 already at u = √2 − 1
        Cubic, // u (1.5 − 0.5 u²) with u held to −1 … 1
    };
    // One channel's state: tone filter z and the smoothed tone t, drive d, output g and wet level m.
    struct ChannelRecord {
        float z;
        float t;
        float d;
        float g;
        float m;
    };
    static_assert(sizeof(ChannelRecord) == 5 * 4);
    // The controllers' ranges, which the two effects' rows offer and Coefficients clamps to. The
    // drive is the wider of the two effects' (Overdrive's control stops lower, COverdrive::kDrive).
    static constexpr ParameterRange kDrive { 0.0f, 50.0f };
    static constexpr ParameterRange kTone { 20.0f, 20000.0f };
    static constexpr ParameterRange kOutput { -40.0f, 20.0f };

    explicit CDriveShaper(Curve curve)
        : m_curve(curve)
    {
    }

    long Setup(long inputs, long outputs);
    long Reset();
    // Drive (dB), tone (Hz), output (dB) and the sample rate; answers kClamped when an argument
    // was out of range.
    long Coefficients(float drive, float tone, float output, float sampleRate);

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    using CBasicFX::Core;

    static float Shape(Curve curve, float u);
    Curve GetCurve() const { return m_curve; }
    float DriveGain() const { return m_fDrive; }
    float ToneCoefficient() const { return m_fTone; }
    float OutputGain() const { return m_fOutput; }
    const ChannelRecord* Record(long channel) const
    {
        return channel >= 0 && channel < m_lNumOutputs && m_records.Get() ? &Records()[channel] : nullptr;
    }

private:
    ChannelRecord* Records() const { return static_cast<ChannelRecord*>(m_records.Get()); }
    template <Curve C> void Run(const float* in, long inStride, float* out, long outStride, long frames, long channel);

    Curve m_curve;
    GMemBlock m_records;
    float m_fDrive = 0.0f;
    float m_fTone = 0.0f;
    float m_fOutput = 0.0f;
    float m_fWet = 1.0f;
};
