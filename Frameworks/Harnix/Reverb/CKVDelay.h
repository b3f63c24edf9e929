#pragma once
// One comb or all-pass line of the room reverb: a power-of-two line read at
// its position (optionally half-way towards the previous sample) and written
// `delay` samples ahead with feedback and input gain, the output either
// replacing or adding to its buffer. In all-pass mode the coefficients give
// (z^-D - g) / (1 - g z^-D).
#include "Harnix/DSP/CGen.h"
#include "Strennic/Core/GMemBlock.h"

class CKVDelay : public CGen {
public:
    enum tDelayMode : long { kDelayMode = 0, kAllpassMode = 1 };

    // The line holds the smallest power of two not below size (none for a size below 1).
    CKVDelay(CProcData& data, long size);

    void SetInput(long index, float* buffer) override;
    void SetOutput(long index, float* buffer) override;
    void Setup() override { Reset(); }
    void Reset() override;
    void Process() override;
    using CGen::Process;

    void SetDelay(long delay);
    void SetFraction(float fraction);
    // The mode must be set first: the input gain and feed-forward follow from it.
    void SetFeedback(float feedback);
    void SetFeedfwd(float feedForward);
    void SetMode(tDelayMode mode) { m_lMode = mode; }
    void SetImposeLevel(float level) { m_fImposeLevel = level; }

    long GetLength() const { return m_lLength; }
    long GetDelay() const { return m_lDelay; }
    float GetFeedback() const { return m_fFeedback; }
    float GetInputGain() const { return m_fInputGain; }
    float GetFeedfwd() const { return m_fFeedForward; }

private:
    float* m_pInput;
    float* m_pOutput;
    float* m_pLine = nullptr;
    float m_fFraction = 0.0f;
    float m_fImposeLevel = 0.0f;
    float m_fFeedback = 0.0f;
    float m_fInputGain = 0.0f;
    float m_fFeedForward = 0.0f;
    // The sample read at the previous frame, for the half-way read across blocks.
    float m_fPrevious = 0.0f;
    long m_lDelay = 0;
    long m_lPosition = 0;
    long m_lLength = 0;
    tDelayMode m_lMode = kDelayMode;
    GMemBlock m_memory;
};
