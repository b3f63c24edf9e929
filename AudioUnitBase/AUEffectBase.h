#pragma once
// Base of effects that treat each channel alike: one input, one output, one
// kernel per output channel, and the bypass property.
#include <memory>
#include <vector>

#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/AUKernelBase.h"

class AUEffectBase : public AUBase {
public:
    explicit AUEffectBase(ComponentInstance instance);
    ~AUEffectBase() override;

    OSStatus Initialize() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(
        AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override;
    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
        const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat) override;

    // A kernel for one more channel; null leaves that channel untouched.
    virtual std::unique_ptr<AUKernelBase> NewKernel() { return nullptr; }
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
        AudioBufferList& outBuffer, UInt32 inFramesToProcess);

    // Makes the kernel count equal to the output's channel count; existing kernels keep their state.
    void MaintainKernels();
    Float64 GetSampleRate() noexcept;
    UInt32 GetNumberOfChannels() noexcept;

    bool IsBypassEffect() const { return m_bypassEffect; }
    AUKernelBase* GetKernel(UInt32 channel) const
    {
        return channel < m_kernelList.size() ? m_kernelList[channel].get() : nullptr;
    }
    UInt32 GetNumberOfKernels() const { return UInt32(m_kernelList.size()); }

protected:
    // Set by a unit whose parameter list changes with the sample rate.
    void SetParamHasSampleRateDependency(bool dependent) { m_paramsDependOnSampleRate = dependent; }
    // Hands the input's buffers on as the output's; -1 when either side cannot.
    static OSStatus PassInputThrough(AUInputElement& input, AUOutputElement& output);

private:
    std::vector<std::unique_ptr<AUKernelBase>> m_kernelList;
    bool m_bypassEffect = false;
    bool m_paramsDependOnSampleRate = false;
};
