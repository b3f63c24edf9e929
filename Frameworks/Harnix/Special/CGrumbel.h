#pragma once
// A sub-harmonic generator: in two bands of the mono sum, a resonator isolates
// the band, a divider turns it into a square wave at the band's frequency ÷ N
// scaled by the band's envelope, and a second resonator and a low-pass round it
// into a tone; both tones go, weighted, under the dry signal of every channel.
// The resonators and the low-pass run as trapezoidal state-variable sections
// (TwoPoleFilter), so a new tuning goes on from the sound they hold.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/TwoPoleFilter.h"

#include <cstdint>
#include <memory>

class CGrumbel : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // Dry, Mix Low/High
    static constexpr ParameterRange kRatio { 1.0f, 8.0f };
    static constexpr ParameterRange kCenter { 40.0f, 2000.0f };
    static constexpr ParameterRange kBandwidth { 0.2f, 2.0f };
    static constexpr ParameterRange kWet { 0.0f, 500.0f };

    CGrumbel() = default;

    long Setup(long inputs, long outputs);
    long Reset();
    // Dry %, mix %, ratio high, ratio low, centre high Hz, bandwidth high, centre low Hz,
    // bandwidth low, wet %, rate: 0 or kClamped.
    virtual long Coefficients(float dry, float mix, float ratioHigh, float ratioLow, float centerHigh,
        float bandwidthHigh, float centerLow, float bandwidthLow, float wet, float rate);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    float HighWeight() const { return m_fHighWeight; }
    float LowWeight() const { return m_fLowWeight; }
    long Divider(int band) const { return m_band[band & 1].divider; }
    float Release() const { return m_fRelease; }

private:
    // One band's coefficients.
    struct Band {
        std::int32_t divider = 1;
        TwoPoleFilter::Coefficients input; // input resonator
        TwoPoleFilter::Coefficients sub; // sub resonator
        TwoPoleFilter::Coefficients lowPass;
    };
    // One band's state: band and low of each section.
    struct BandState {
        float inputBand = 0.0f, inputLow = 0.0f, subBand = 0.0f, subLow = 0.0f, lowBand = 0.0f, lowLow = 0.0f;
        float envelope = 0.0f;
        float polarity = 1.0f;
        float previous = 1.0f;
        std::int32_t crossings = 0;
        float square = 1.0f;
    };
    struct State {
        BandState band[2];
    };
    static void Design(Band& band, float center, float bandwidth, float ratio, float rate);
    // One band's tone for one control sample.
    static float Tone(const Band& c, BandState& s, float x, float release);
    template <class Frame> void Run(long frames, Frame frame);

    std::unique_ptr<State> m_state;
    float m_fDry = 0.0f;
    float m_fHighWeight = 0.0f;
    float m_fLowWeight = 0.0f;
    Band m_band[2];
    float m_fRelease = 0.0f;
    std::int32_t m_lRegionGate = 0;
};
