#pragma once
// A plate reverberator as an audio-unit effect: pre-delay, four input
// diffusers and a figure-of-eight tank of two halves (modulated all-pass,
// delay, damping low-pass, all-pass, delay), read by fourteen output taps,
// with a band of the difference signal widening the stereo image. Two
// parameters: dry/wet mix and decay.
#include "AudioUnitBase/AUEffectBase.h"
#include "Shared/PlugInUnit.h"

#include <array>
#include <cstdint>

class CQuarnelReverb : public PlugInUnit<AUEffectBase> {
public:
    enum : AudioUnitParameterID { kMix = 2, kDecay = 3 };
    // The lines are part of the unit, sized for the longest of them at this rate; higher rates are refused.
    static constexpr Float64 kMaximumRate = 192000.0;
    static constexpr std::int32_t kAllPassSize = 15100;
    static constexpr std::int32_t kDelaySize = 25300;

    // The lengths of the lines at the current rate, in the order of the state: input all-passes 1-4,
    // pre-delay, left and right modulated bases and buffers, left delays 1 and 2, right delays 1 and 2,
    // left and right decay all-passes.
    using Lengths = std::array<std::int32_t, 15>;

    explicit CQuarnelReverb(ComponentInstance instance);
    ~CQuarnelReverb() override;

    OSStatus Initialize() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
        AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;

    Lengths GetLengths() const;

private:
    // A tap: the value its line stored t samples before the current one.
    struct Tap {
        std::int32_t index = 0;
        void Start(std::int32_t length, float distance, double ratio);
        void Advance(std::int32_t length) { index = index + 1 >= length ? 0 : index + 1; }
    };
    struct AllPass {
        std::int32_t length = 1;
        std::int32_t index = 0;
        float g = 0.0f;
        Tap taps[2];
        float buffer[kAllPassSize];
        float Process(float x);
    };
    struct ModulatedAllPass {
        std::int32_t length = 1;
        std::int32_t base = 0;
        std::int32_t index = 0;
        float phase = 0.0f;
        float increment = 0.0f;
        float excursion = 0.0f;
        float g = 0.0f;
        float buffer[kAllPassSize];
        float Process(float x);
    };
    struct Delay {
        std::int32_t length = 1;
        std::int32_t index = 0;
        Tap taps[3];
        float buffer[kDelaySize];
        float Process(float x);
    };
    struct OnePole {
        float a = 0.0f;
        float b = 0.0f;
        float s = 0.0f;
        float Process(float x) { return s = a * x + b * s; }
    };
    struct BandPass {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        float Process(float x);
    };

    // Lengths, taps and coefficients for the rate, every line and filter cleared.
    void InitialiseState(Float64 rate);
    Float64 InputRate();

    AllPass m_input[4];
    AllPass m_decayLeft;
    AllPass m_decayRight;
    ModulatedAllPass m_modulatedLeft;
    ModulatedAllPass m_modulatedRight;
    Delay m_preDelay;
    Delay m_left1;
    Delay m_left2;
    Delay m_right1;
    Delay m_right2;
    float m_feedback = 0.0f;
    OnePole m_inputLowPass;
    OnePole m_dampingLeft;
    OnePole m_dampingRight;
    bool m_initialised = false;
    BandPass m_bandPass;
    double m_ratio = 1.0;
    float m_rate = 0.0f;
};
