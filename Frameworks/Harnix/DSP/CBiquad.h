#pragma once
// A unit that filters a block through one second-order section whose
// coefficients follow from a filter type, frequency, Q, gain and a prototype.
// The section runs in the trapezoidal state-variable form with the same
// response, so new coefficients go on from the signal it holds.
#include "Harnix/DSP/CGen.h"
#include "Harnix/DSP/TwoPoleFilter.h"

class CBiquad : public CGen {
public:
    enum Type : long {
        kLowPass = 0,
        kBandPass = 1,
        kHighPass = 2,
        kPeakBand = 3,
        kPeakingEQ = 4,
        kHighShelf1 = 5,
        kHighShelf2 = 6,
        kLowShelf1 = 7,
        kLowShelf2 = 8,
        kLowPass1 = 9,
        kHighPass1 = 10,
        kAllPass1 = 11,
        kPassThrough = 12,
    };
    enum OutputMode : long { kAddToOutput = 0, kReplaceOutput = 1 };

    explicit CBiquad(CProcData& data);

    void SetInput(long index, float* buffer) override;
    void SetOutput(long index, float* buffer) override;
    void Setup() override { Compute(); }
    void Reset() override;
    void Process() override;

    void SetType(long type);
    void SetFrequency(float frequency);
    void SetQ(float q);
    void SetGain(float gain);
    void SetGaindB(float gainDB);
    void SetAiBi(float ai, float bi);
    void SetQi(float q, float x);
    void SetOutputMode(long mode) { m_lOutputMode = mode; }
    void GetB0B1B2C0C1P(float* coefficients) const;

    float GetAi() const { return m_fAi; }
    float GetBi() const { return m_fBi; }

private:
    void Compute();

    float* m_pInput;
    float* m_pOutput;
    float m_fP = 0.0f;
    float m_fFrequency = 1000.0f;
    float m_fQ = 1.0f;
    float m_fGain = 1.0f;
    float m_fGainDB = 0.0f;
    float m_fAi = 1.2872f;
    float m_fBi = 0.4142f;
    float m_fC1 = 0.0f;
    float m_fC0 = 0.0f;
    float m_fB0 = 0.0f;
    float m_fB1 = 0.0f;
    float m_fB2 = 0.0f;
    TwoPoleFilter::Coefficients m_section;
    float m_fBand = 0.0f;
    float m_fLow = 0.0f;
    long m_lType = kLowPass;
    long m_lOutputMode = kReplaceOutput;
};
