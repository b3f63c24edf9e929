#pragma once
// The kernel of the compressor family (Compressor, Expander, Varnet
// Compressor): a feed-forward compressor or upward expander. A detector follows
// the key's level (peak or mean square), the static curve turns it into a gain
// factor, and that gain times the output gain is smoothed with one coefficient
// for falling and one for rising gain (so a new make-up moves with the gain it
// makes up for) and applied; a polynomial clipper may follow.
// The lowest gain of each block goes to a gain-reduction meter.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/Dynamics/CDspMeter.h"
#include "Harnix/Dynamics/CompressorCurve.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CCompressor : public CBasicFX {
public:
    // The controllers' ranges, which the shells' rows offer and Coefficients clamps to; the
    // curve's own are CompressorCurve's.
    static constexpr ParameterRange kAttack { 0.0f, 200.0f };
    static constexpr ParameterRange kRelease { 2.0f, 2000.0f };
    // Where the kernel takes more than the controls offer: a release of 0 ms follows the key at once.
    static constexpr ParameterRange kReleaseAccepted { 0.0f, 2000.0f };
    static_assert(Contains(kReleaseAccepted, kRelease));

    CCompressor();
    ~CCompressor() override = default;

    long Setup(long inputs, long outputs);
    void SetKeyInput(long keyInput) { m_lKeyInput = static_cast<std::int32_t>(keyInput); }
    long Reset();
    // Threshold (dB), ratio, attack and release (ms), gain (dB), knee (0 … 1), detection (0 peak,
    // otherwise mean square), auto gain (0 off), a reserved argument that is only range-checked,
    // clip (0 off, 1 soft, 2 hard) and the sample rate. Answers kClamped when an argument was out of range.
    long Coefficients(float threshold, float ratio, float attack, float release, float gain, float knee,
        float detection, float autoGain, float reserved, float clip, float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    long GainRedCurve(float* out, const float* positions, long count) const
    {
        m_curve.GainRedCurve(out, positions, count);
        return 0;
    }
    // Pixels of attenuation of the meter's bar, for the editor's idle tick.
    long GetGainReduction() { return m_Meter.GetDisplay(); }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    void Core(float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float,
        long channel) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, float* keyL, long keyLStride, float* keyR, long keyRStride, long frames, float) override;
    using CBasicFX::Core;

    // A channel's detector envelope and smoothed gain (the stereo cores keep theirs in channel 0), the gain
    // without the output gain, which the kernel smooths with it.
    float Envelope(long channel) const { return State(channel)[0]; }
    float SmoothedGain(long channel) const { return State(channel)[1] / m_curve.OutputGain(); }
    const CompressorCurve& Curve() const { return m_curve; }
    CDspMeter& Meter() { return m_Meter; }
    float FallCoefficient() const { return m_fFallCoef; }
    float RiseCoefficient() const { return m_fRiseCoef; }

private:
    const float* State(long channel) const { return static_cast<const float*>(m_state.Get()) + 2 * channel; }
    template <int Channels>
    void Run(float* const* in, const long* inStride, float* const* out, const long* outStride, const float* keyL,
        long keyLStride, const float* keyR, long keyRStride, long frames, long channel);
    void Clip(float* out, long stride, long frames) const;

    // Two floats per channel: detector envelope, smoothed gain (output gain included).
    GMemBlock m_state;
    CompressorCurve m_curve;
    float m_fFallCoef = 1.0f;
    float m_fRiseCoef = 1.0f;
    float m_fDetectCoef = 1.0f;
    std::int32_t m_bMeanSquare = 0;
    std::int32_t m_lClipOrder = 0;
    float m_fClipLinear = 0.0f;
    float m_fClipPower = 0.0f;
    CDspMeter m_Meter;
    std::int32_t m_lRegionGate = 0;
};
