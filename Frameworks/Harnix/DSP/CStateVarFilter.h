#pragma once
// The state-variable filter unit: high, band and low pass from one two-state
// recursion, with eight output modes.
#include "Harnix/DSP/CGen.h"

class CStateVarFilter : public CGen {
public:
    enum Mode : long {
        kHighPass = 0,
        kBandPass = 1,
        kAddBandPass = 2,
        kLowPass = 3,
        kLowMinusHigh = 4,
        kNotch = 5,
        kPeakAdd = 6,
        kNormalisedBand = 7,
    };

    explicit CStateVarFilter(CProcData& data);
    explicit CStateVarFilter(CProcData* data);

    void SetInput(long index, float* buffer) override;
    void SetOutput(long index, float* buffer) override;
    void Reset() override;
    void Process() override;

    void Init();
    void SetParameter(float frequency, float volume, float q, long mode);
    void SetFrequency(float frequency);
    void SetVolume(float volume) { m_fVolume = volume; }

    // The recursion's three outputs after one step.
    struct Outputs {
        float high;
        float band;
        float low;
    };
    // One step of the recursion over its two states; shared with the kernels that move f per sample.
    static Outputs Step(float x, float f, float q, float& band, float& low)
    {
        const float high = x - q * band - low;
        band += f * high;
        low += f * band;
        return { high, band, low };
    }
    // What the single-output modes take from a step (high, band, low, low - high, notch).
    static float Tap(long mode, float x, float q, const Outputs& o)
    {
        switch (mode) {
        case kHighPass:
            return o.high;
        case kLowPass:
            return o.low;
        case kLowMinusHigh:
            return o.low - o.high;
        case kNotch:
            return x - q * o.band;
        default:
            return o.band;
        }
    }

    float GetF() const { return m_fF; }
    float GetQ() const { return m_fQ; }
    long GetMode() const { return m_lMode; }

private:
    float m_fF = 0.0f;
    float m_fQ = 0.0f;
    float m_fBand = 0.0f;
    float m_fLow = 0.0f;
    long m_lMode = kLowPass;
    float m_fVolume = 0.0f;
    float* m_pInput = nullptr;
    float* m_pOutput = nullptr;
};
