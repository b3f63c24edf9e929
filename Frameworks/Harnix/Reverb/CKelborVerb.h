#pragma once
// The room reverb's kernel: early reflections from the mirror sources of one
// of five room shapes, and a diffuse tail from up to seven parallel combs per
// band (a low band with a decay of its own below the crossover) through four
// all-passes per output channel; both behind a pre-delay, the tail behind an
// initial delay of its own. Blocks longer than the work buffers are processed
// in parts; a kernel whose set-up failed never processes.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/CBiquad.h"
#include "Harnix/DSP/CProcData.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Reverb/CKVDelay.h"
#include "Strennic/Core/GMemBlock.h"

#include <memory>

class CKelborVerb : public CBasicFX, public CProcData {
public:
    enum : long { kNoLineMemory = 1, kClamped = 1005 };
    static constexpr int kShapes = 5;
    static constexpr int kTaps = 11;
    static constexpr int kCombs = 7;
    static constexpr int kAllpasses = 4;

    // Rows are room shapes 3 … 7; only the first ERtapCount entries of a row are reflections.
    static const long ERtapCount[kShapes];
    static const float CFunit[kCombs];
    static const float APunit[2 * kAllpasses];
    static const float ERunit[kShapes][kTaps];
    static const float ERmonoUnit[kShapes][kTaps];
    static const float ERmonoDir[kShapes][kTaps];

    // The controllers' ranges, which the room reverbs' rows offer and Coefficients clamps to.
    static constexpr ParameterRange kMix { 0.0f, 100.0f };
    static constexpr ParameterRange kDelay { 0.0f, 200.0f }; // Predelay and Initial Delay
    static constexpr ParameterRange kRoomSize { 1.0f, 200.0f };
    static constexpr ParameterRange kReverbTime { 0.5f, 20.0f };
    static constexpr ParameterRange kDensity { 0.0f, 100.0f };
    static constexpr ParameterRange kLowRatio { 20.0f, 200.0f };
    static constexpr ParameterRange kCrossover { 100.0f, 1000.0f };
    static constexpr ParameterRange kLowLevel { -100.0f, 12.0f };
    static constexpr ParameterRange kBalance { 0.0f, 100.0f };
    static constexpr ParameterRange kHighCut { 1200.0f, 12000.0f };
    static constexpr ParameterRange kSpread { 0.0f, 200.0f };
    static constexpr ParameterRange kRoomShape { 3.0f, 7.0f };
    static constexpr ParameterRange kStereoBasis { 0.0f, 2.0f };
    static constexpr ParameterRange kDiffusion { 0.0f, 100.0f };

    // The arguments of Coefficients, in its order, with the factory preset's values.
    struct Settings {
        float mix = 20.0f;
        float preDelay = 10.0f;
        float initialDelay = 10.0f;
        float roomSize = 10.0f;
        float reverbTime = 2.0f;
        float density = 50.0f;
        float lowRatio = 60.0f;
        float crossover = 400.0f;
        float lowLevel = -10.0f;
        float balance = 50.0f;
        float highCut = 6000.0f;
        float spread = 100.0f;
        long roomShape = 5;
        float stereoBasis = 0.2f;
        float diffusion = 100.0f;
        float sampleRate = harnix::kDefaultRate;
    };

    explicit CKelborVerb(long maxBlock);
    ~CKelborVerb() override;

    long Setup(long inputs, long outputs, float sampleRate);
    long Reset();
    virtual long Coefficients(float mix, float preDelay, float initialDelay, float roomSize, float reverbTime,
        float density, float lowRatio, float crossover, float lowLevel, float balance, float highCut, float spread,
        long roomShape, float stereoBasis, float diffusion, float sampleRate);
    long Coefficients(const Settings& s);

    long OnProcess(SDXfer* in, SDXfer* out) override;
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long) override;
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override;
    using CBasicFX::Core;

    long RegionGate() const { return m_lTailLength; }
    long GetSrc() const { return m_lNumInputs; }

    // What set-up and the coefficients made of the arguments.
    bool IsReady() const { return m_bReady; }
    long MaxBlock() const { return m_lMaxBlock; }
    long ShortLength() const { return m_lShortLength; }
    long LongLength() const { return m_lLongLength; }
    const CKVDelay* Comb(int bank, int j) const { return m_combs[bank][j].get(); }
    const CKVDelay* Allpass(int chain, int j) const { return m_allpasses[chain][j].get(); }
    long CombCount() const { return m_lCombCount; }
    long TapCount() const { return m_lTapCount; }
    long TapDelay(int channel, int tap) const { return m_alTapDelay[channel][tap]; }
    float TapGain(int channel, int tap) const { return m_afTapGain[channel][tap]; }
    long PreDelay() const { return m_lPreDelay; }
    long InitialDelay() const { return m_lInitialDelay; }
    float WetGain() const { return m_fWet; }
    float DryGain() const { return m_fDry; }
    float Balance() const { return m_fReverbWeight; }
    bool LowLevelOff() const { return m_bLowOff; }
    bool LowRatioIs100() const { return m_bLowRatio100; }
    bool ReverbOnly() const { return m_bReverbOnly; }
    bool ReflectionsOnly() const { return m_bReflectionsOnly; }
    const CBiquad* HighCut(int channel) const { return m_highCut[channel].get(); }
    const CBiquad* LowBand() const { return m_lowBand.get(); }
    const CBiquad* HighBand() const { return m_highBand.get(); }

private:
    template <int Channels>
    void Run(float* const* in, const long* inStride, float* const* out, const long* outStride, long frames);
    template <int Channels>
    void RunPart(float* const* in, const long* inStride, float* const* out, const long* outStride, long n);
    void ComputeReflections(float rate, float roomSize, long row, float basis);
    // Adds the low band to the main band's sum, held below its limit by a gain that follows its level.
    void LimitLowBand(const float* low, float* sum, long n);

    // The most the low band may give the output, +18 dBFS, and how long its limit takes to let go.
    static constexpr float kLowOutputLimit = 7.943282f;
    static constexpr float kLowLimitRelease = 1000.0f;

    long m_lPosition = 0;
    float* m_pShort = nullptr;
    float* m_pLong[2] = { nullptr, nullptr };
    long m_lShortLength = 0;
    long m_lLongLength = 0;
    long m_lMaxBlock;
    std::unique_ptr<float[]> m_work[7];
    std::unique_ptr<CBiquad> m_highCut[2];
    std::unique_ptr<CBiquad> m_lowBand;
    std::unique_ptr<CBiquad> m_highBand;
    std::unique_ptr<CKVDelay> m_combs[2][kCombs];
    std::unique_ptr<CKVDelay> m_allpasses[2][kAllpasses];
    long m_lPreDelay = 1;
    long m_lInitialDelay = 1;
    float m_fWet = 0.0f;
    // The wet gain in its two parts: the mix's, and the tail's own, which the tail takes at its input.
    float m_fMixGain = 0.0f;
    float m_fTailScale = 1.0f;
    float m_fDry = 1.0f;
    float m_fReverbWeight = 0.0f;
    float m_fReflectionWeight = 1.0f;
    long m_alTapDelay[2][kTaps] {};
    float m_afTapGain[2][kTaps] {};
    long m_lTapCount = 0;
    long m_lCombCount = 1;
    float m_fLowEnvelope = 0.0f;
    float m_fLowRelease = 1.0f;
    // kLowOutputLimit as the low band's level inside the tail, before the wet and balance weights.
    float m_fLowLimit = 1.0f;
    bool m_bLowOff = false;
    bool m_bLowRatio100 = false;
    bool m_bReverbOnly = false;
    bool m_bReflectionsOnly = false;
    long m_lTailLength = 0;
    // Set only when every line and unit exists: a refused or failed set-up leaves the kernel inert.
    bool m_bReady = false;
    GMemBlock m_memory;
};
