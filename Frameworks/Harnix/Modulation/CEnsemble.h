#pragma once
// The Ensemble's kernel: one to eight voices read one mono line of the input's
// sum at positions two triangle LFOs (shifted from voice to voice) and an
// optional band-limited random signal move; each voice's linear interpolation
// is followed by a three-tap smoother that follows its fraction, and the
// voices are spread across the stereo field and mixed with the dry signal.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

class CEnsemble : public CBasicFX {
public:
    // The controllers' ranges, which the shell's rows offer and Coefficients clamps to.
    static constexpr ParameterRange kPercent { 0.0f, 100.0f }; // Mix and the intensities
    static constexpr ParameterRange kEffectGain { -10.0f, 10.0f };
    static constexpr ParameterRange kVoices { 1.0f, 8.0f };
    static constexpr ParameterRange kRate { 0.0f, 20.0f };
    static constexpr ParameterRange kRandomRate { 1.0f, 10.0f };
    static constexpr ParameterRange kStereoPhase { -90.0f, 100.0f };
    static constexpr ParameterRange kStereoBase { 0.0f, 200.0f };
    // Where the kernel takes more than the controls offer: an effect gain of ±20 dB and a stereo
    // phase from -100 %.
    static constexpr ParameterRange kEffectGainAccepted { -20.0f, 20.0f };
    static constexpr ParameterRange kStereoPhaseAccepted { -100.0f, 100.0f };
    static_assert(Contains(kEffectGainAccepted, kEffectGain) && Contains(kStereoPhaseAccepted, kStereoPhase));

    static constexpr int kMaxVoices = 8;
    struct State {
        double bandPass1[kMaxVoices]; // w[n−1] per voice
        double bandPass2[kMaxVoices]; // w[n−2] per voice
        float voiceDelay[kMaxVoices];
        float lastTap[kMaxVoices];
        float tapBeforeLast[kMaxVoices];
        float lfo1; // samples, −depth 1 … depth 1
        float lfo2;
        std::uint32_t seed;
        std::int32_t writeCounter;
    };

    CEnsemble() = default;
    ~CEnsemble() override = default;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    // The Ensemble's controllers 1 … 11 in slot order, then the sample rate.
    virtual long Coefficients(float mix, float effectGain, float voices, float rate1, float intensity1, float rate2,
        float intensity2, float randomRate, float randomIntensity, float stereoPhase, float stereoBase,
        float sampleRate);
    long RegionGate() const { return m_lRegionGate; }
    long GetSrc() const { return m_lNumInputs; }

    long OnProcess(SDXfer* in, SDXfer* out) override;
    // With one channel the right input is the left one and the right output is not written.
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    const State* GetState() const { return static_cast<const State*>(m_state.Get()); }
    long LineLength() const { return m_lLineLength; }
    long VoiceCount() const { return m_lVoices + 1; }
    float Pan(int voice) const { return m_fPan[voice & (kMaxVoices - 1)]; }
    float WetGain() const { return m_fWet; }
    float DryGain() const { return m_fDry; }
    float VoiceStep1() const { return m_fVoiceStep1; }
    float Depth1() const { return m_fDepth1; }
    bool RandomOn() const { return m_lRandom != 0; }

private:
    State* States() const { return static_cast<State*>(m_state.Get()); }

    GMemBlock m_state;
    GMemBlock m_line;
    std::int32_t m_lLineLength = 0;
    std::uint32_t m_ulMask = 0;
    float m_fLfo1Step = 0.0f;
    float m_fLfo2Step = 0.0f;
    float m_fWet = 0.0f;
    float m_fDry = 0.0f;
    std::int32_t m_lVoices = 0;
    float m_fPan[kMaxVoices] {};
    double m_dRandomGain = 0.0;
    double m_dRandomA2 = 0.0;
    double m_dRandomA1 = 0.0;
    double m_dRandomOffset = 0.0;
    float m_fDepth1 = 0.0f;
    float m_fDepth2 = 0.0f;
    float m_fVoiceStep1 = 0.0f;
    float m_fVoiceStep2 = 0.0f;
    std::int32_t m_lRandom = 0;
    std::int32_t m_lRegionGate = 0;
};
