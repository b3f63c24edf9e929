#pragma once
// A resonant four-stage ladder low-pass with a cubic soft clip on its output,
// as an audio-unit effect that filters in place. Two parameters: cutoff and
// resonance, both in percent.
#include "AudioUnitBase/AUInlineEffectBase.h"
#include "Shared/PlugInUnit.h"

class CAutoFilterUnit : public PlugInUnit<AUInlineEffectBase> {
public:
    enum : AudioUnitParameterID { kCutoff = 0, kResonance = 1 };
    // The filter keeps one record per channel, for two channels; formats with more are refused.
    static constexpr UInt32 kMaxChannels = 2;
    static constexpr Float64 kMaximumRate = 384000.0;

    // One channel's stages: gain and feedback, the previous ladder input, stages 1 to 3 and the clipped stage 4.
    struct Record {
        float g = 0.5f;
        float q = 0.0f;
        float u = 0.0f;
        float y1 = 0.0f;
        float y2 = 0.0f;
        float y3 = 0.0f;
        float y4 = 0.0f;
    };
    // The coefficients of a cutoff and a resonance (0 ... 100) at a rate.
    struct Coefficients {
        float g;
        float q;
        float r;
        float cutoffHz;
    };
    static Coefficients CoefficientsFor(float cutoff, float resonance, float rate);

    explicit CAutoFilterUnit(ComponentInstance instance);
    ~CAutoFilterUnit() override;

    OSStatus Initialize() override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
        AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;

    const Record& GetRecord(UInt32 channel) const { return m_records[channel]; }

private:
    Record m_records[kMaxChannels];
};
