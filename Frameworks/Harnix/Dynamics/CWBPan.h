#pragma once
// Stereo width, gain and balance through one 2 × 2 matrix: each output is the
// direct channel times a plus the other channel times c, then that side's
// gain. It keeps no state and needs no set-up.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"

class CWBPan : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kWidth { -100.0f, 100.0f };
    static constexpr ParameterRange kGain { -96.0f, 6.0f };
    static constexpr ParameterRange kBalance { -100.0f, 100.0f };

    // Width in percent (100 passes, 0 is mono, -100 swaps), gain in dB, balance in percent.
    void Coefficients(float width, float gain, float balance);
    // The matrix keeps no history, so there is nothing to clear.
    long Reset() { return 0; }
    long OnProcess(SDXfer* in, SDXfer* out) override;

    float Direct() const { return m_fDirect; }
    float Cross() const { return m_fCross; }
    float LeftGain() const { return m_fLeftGain; }
    float RightGain() const { return m_fRightGain; }

private:
    float m_fDirect = 1.0f;
    float m_fCross = 0.0f;
    float m_fLeftGain = 1.0f;
    float m_fRightGain = 1.0f;
};
