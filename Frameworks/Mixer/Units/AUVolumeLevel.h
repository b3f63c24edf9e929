#pragma once
// Multiplies the signal by its "level" and glides to a new level over one buffer.
#include "AudioUnitBase/AUInlineEffectBase.h"
#include "AudioUnitBase/AUInlineKernelBase.h"
#include "Mixer/Units/RealtimeParameters.h"

class AUVolumeLevel : public RealtimeParameters<AUInlineEffectBase, 1> {
public:
    class AULevelKernel : public AUInlineKernelBase {
    public:
        explicit AULevelKernel(AUVolumeLevel* unit)
            : m_unit(unit)
        {
        }
        using AUInlineKernelBase::Process;
        void Process(Float32* io, UInt32 frames, bool& ioSilence) override;

    private:
        AUVolumeLevel* m_unit;
        // The level applied at the end of the previous sounding buffer; negative before the first.
        Float32 mLastLevel = -1.0f;
    };

    explicit AUVolumeLevel(ComponentInstance instance);
    ~AUVolumeLevel() override;

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    std::unique_ptr<AUKernelBase> NewKernel() override;
};
