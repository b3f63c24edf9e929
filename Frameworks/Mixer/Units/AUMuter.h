/*
 * Declares the muting unit and its kernel, which holds no mute state of its own: it reads the
 * value through a plain, non-owning pointer to the unit that made it, so the unit must outlive its
 * kernels.
 */
#pragma once
// Silences the signal while its "mute" parameter is on.
#include "AudioUnitBase/AUInlineEffectBase.h"
#include "AudioUnitBase/AUInlineKernelBase.h"
#include "Mixer/Units/RealtimeParameters.h"

class AUMuter : public RealtimeParameters<AUInlineEffectBase, 1> {
public:
    class AUMuterKernel : public AUInlineKernelBase {
    public:
        explicit AUMuterKernel(AUMuter* unit)
            : m_unit(unit)
        {
        }
        using AUInlineKernelBase::Process;
        void Process(Float32* io, UInt32 frames, bool& ioSilence) override;

    private:
        AUMuter* m_unit;
    };

    explicit AUMuter(ComponentInstance instance);
    ~AUMuter() override;

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    std::unique_ptr<AUKernelBase> NewKernel() override;
};
