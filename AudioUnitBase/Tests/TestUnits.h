#pragma once
// Small units the tests open through the component manager by description.
#include <atomic>
#include <vector>

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "AudioUnitBase/AUInlineEffectBase.h"
#include "AudioUnitBase/AUInlineKernelBase.h"

namespace testunits {

inline constexpr OSType kManufacturer = FourCharCode("tEst");
inline constexpr OSType kGainSubtype = FourCharCode("gain");
inline constexpr OSType kInPlaceSubtype = FourCharCode("inpl");
inline constexpr OSType kSumSubtype = FourCharCode("sum2");
inline constexpr OSType kInterleavedSubtype = FourCharCode("ilv1");
inline constexpr OSType kNullKernelSubtype = FourCharCode("nulk");
inline constexpr OSType kFailingSubtype = FourCharCode("fail");
inline constexpr OSType kToneSubtype = FourCharCode("tone");
inline constexpr AudioUnitParameterID kGainParameter = 0;

// Multiplies every channel by the global gain parameter; each kernel counts resets and frames.
class GainUnit : public AUEffectBase {
public:
    class Kernel : public AUKernelBase {
    public:
        explicit Kernel(GainUnit* unit)
            : m_unit(unit)
        {
        }
        void Reset() override { ++resets; }
        void Process(const Float32* in, Float32* out, UInt32 frames, UInt32 stride, bool& silence) override;
        int resets = 0;
        UInt64 framesProcessed = 0;

    private:
        GainUnit* m_unit;
    };

    explicit GainUnit(ComponentInstance instance);
    std::unique_ptr<AUKernelBase> NewKernel() override { return std::make_unique<Kernel>(this); }
    Kernel* kernel(UInt32 channel) const { return static_cast<Kernel*>(GetKernel(channel)); }
    Float32 gain() { return Globals()->GetParameter(kGainParameter); }
};

// A gain unit without kernels: every channel is left as it comes.
class NullKernelUnit : public GainUnit {
public:
    using GainUnit::GainUnit;
    std::unique_ptr<AUKernelBase> NewKernel() override { return nullptr; }
};

// Adds the global gain parameter's value to every sample, in place.
class InPlaceUnit : public AUInlineEffectBase {
public:
    class Kernel : public AUInlineKernelBase {
    public:
        explicit Kernel(InPlaceUnit* unit)
            : m_unit(unit)
        {
        }
        using AUInlineKernelBase::Process;
        void Process(Float32* data, UInt32 frames, bool& silence) override;

    private:
        InPlaceUnit* m_unit;
    };
    explicit InPlaceUnit(ComponentInstance instance);
    std::unique_ptr<AUKernelBase> NewKernel() override { return std::make_unique<Kernel>(this); }
};

// Two inputs summed into one output.
class SummingUnit : public AUBase {
public:
    explicit SummingUnit(ComponentInstance instance)
        : AUBase(instance, 2, 1)
    {
    }
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) override;
};

// A unit whose Initialize fails.
class FailingUnit : public AUBase {
public:
    explicit FailingUnit(ComponentInstance instance)
        : AUBase(instance, 1, 1)
    {
    }
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    OSStatus Initialize() override
    {
        ++initializeCalls;
        return -4;
    }
    static inline int initializeCalls = 0;
};

// Calls made to a component through its entry routine, by selector.
struct EntryCounts {
    std::atomic<int> render { 0 };
    std::atomic<int> renderSlice { 0 };
};
EntryCounts& gainEntryCounts();
EntryCounts& toneEntryCounts();

// The constant each sample of the tone source has.
inline constexpr Float32 kToneValue = 0.25f;

// Opens the first component found for the description (0 fields match anything).
// The unit object behind an open instance.
inline AUBase* baseOf(AudioUnit unit)
{
    return static_cast<AUBase*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(unit)));
}

// Opens the first component found for the description (0 fields match anything).
AudioUnit openUnit(OSType type, OSType subtype, OSType manufacturer = kManufacturer);

// Stereo non-interleaved float buffers owned by the test.
struct StereoBuffers {
    explicit StereoBuffers(UInt32 frames, Float32 value = 0.0f);
    AudioBufferList* list() { return m_list.list(); }
    Float32* channel(UInt32 c) { return m_samples[c].data(); }
    void pointAtOwnSamples();
    void clearPointers();

    UInt32 frames;
    std::vector<Float32> m_samples[2];
    AudioBufferListN<2> m_list;
};

AudioTimeStamp timeStamp(Float64 sampleTime);

} // namespace testunits
