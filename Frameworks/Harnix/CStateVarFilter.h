/*
 * Holds the settings and running state of a filter unit that plugs into CGen: two coefficients,
 * two state floats, a volume, a mode and one input and one output pointer. A fresh object starts
 * in low-pass mode unless a constructor changes that.
 */
#pragma once
// The state-variable filter unit: high, band and low pass from one two-state
// recursion, with eight output modes.
#include "Harnix/CGen.h"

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
    // Stores the number as given, without a range check, and leaves the coefficients and filter
    // state alone.
    void SetVolume(float volume) { m_fVolume = volume; }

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
    // Plain pointers: this class declares no destructor that would release the buffers.
    float* m_pInput = nullptr;
    float* m_pOutput = nullptr;
};
