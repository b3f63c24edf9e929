#pragma once
// The stereo delay kernel: a left and a right delay line of up to four seconds
// fed by a choice of the two inputs, with feedback and cross feedback, a
// one-pole high cut and low cut in the echo path, delay times in samples or at
// the tempo, and delay changes crossfaded inside the lines. The lines are
// written ahead: at read index r the value for delay D goes to slot r + D.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"

#include <cstdint>

class CStereoDelay : public CBasicFX {
public:
    struct State {
        std::int32_t readIndex;
        float lowLeft;
        float lowRight;
        float highLeft;
        float highRight;
    };

    // The arguments of Coefficients, in its order.
    struct Settings {
        float leftMix = 30.0f;
        float rightMix = 30.0f;
        float leftDelay = 120.0f;
        float rightDelay = 125.0f;
        float leftFeedback = 40.0f;
        float rightFeedback = 40.0f;
        float leftToRight = 10.0f;
        float rightToLeft = 10.0f;
        float highCut = 5000.0f;
        float lowCut = 500.0f;
        float delayUnit = 0.0f;
        float leftInput = 1.0f;
        float rightInput = 2.0f;
        float sampleRate = harnix::kDefaultRate;
    };

    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to. A feedback
    // reaches the kernel with its phase's sign, so the kernel takes it in both directions.
    static constexpr ParameterRange kMix { 0.0f, 100.0f };
    static constexpr ParameterRange kDelay { 10.0f, 2000.0f };
    static constexpr ParameterRange kFeedback { 0.0f, 99.0f };
    static constexpr ParameterRange kSignedFeedback { -kFeedback.maximum, kFeedback.maximum };
    static constexpr ParameterRange kCut { 20.0f, 20000.0f };

    static constexpr std::int32_t kEndlessTail = 2147483647;
    static constexpr float kHighestRate = harnix::kHighestRate;

    CStereoDelay() = default;
    ~CStereoDelay() override = default;

    // A refused channel layout leaves the kernel without state, so it never processes.
    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    virtual long Coefficients(float leftMix, float rightMix, float leftDelay, float rightDelay, float leftFeedback,
        float rightFeedback, float leftToRight, float rightToLeft, float highCut, float lowCut, float delayUnit,
        float leftInput, float rightInput, float sampleRate);
    long Coefficients(const Settings& s);
    long RegionGate() const { return m_lRegionGate; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    // The crossfade weights: F rises from 0 through 0.7071 at 0.5 to 1, G(t) = F(1 − t).
    static float FadeIn(double t);
    static float FadeOut(double t);

    long LineLength() const { return m_lLength; }
    std::int32_t CurrentDelay(int line) const { return m_alCurrent[line]; }
    float HighCutCoefficient() const { return m_fHigh; }
    float LowCutCoefficient() const { return m_fLow; }
    const State& GetState() const { return m_state; }

private:
    struct Line {
        float* samples;
        std::int32_t current; // delay now, in samples
        std::int32_t next; // delay after this block
    };
    void Write(float* line, std::int32_t r, std::int32_t a, std::int32_t b, float w, long n, long remaining, long index,
        bool change) const;

    kernelmemory::FloatLine m_lines[2];
    State m_state {};
    std::int32_t m_lLength = 0;
    std::int32_t m_lLengthWanted = 0;
    std::int32_t m_alCurrent[2] = { 0, 0 };
    std::int32_t m_alNew[2] = { 0, 0 };
    std::int32_t m_lChange = 0;
    // Until the first delays arrive there is nothing to fade from: they are taken as they are.
    bool m_bDelaysSet = false;
    std::int32_t m_lTempoMode = 0;
    float m_fLeftWet = 0.0f;
    float m_fLeftDry = 1.0f;
    float m_fRightWet = 0.0f;
    float m_fRightDry = 1.0f;
    float m_fLeftFeedback = 0.0f;
    float m_fRightFeedback = 0.0f;
    float m_fLeftToRight = 0.0f;
    float m_fRightToLeft = 0.0f;
    float m_fLow = 0.0f;
    float m_fHigh = 0.0f;
    // Left line from the left and the right input, right line from the left and the right input.
    float m_afRouting[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    std::int32_t m_lRegionGate = kEndlessTail;
};
