#pragma once
// Effect units registered by the mixing tests: a pass-through effect whose
// parameter count and tail time come from its subtype, which counts its
// resets, and which answers the text-box properties of wrapped effects by
// scaling the value it is handed.
#include <atomic>

#include "AudioUnitBase/AUEffectBase.h"

namespace mixingtest {

struct TestEffectShape {
    UInt32 parameterCount;
    // Negative: the unit keeps no tail property.
    Float64 tailSeconds;
};

inline constexpr OSType kTestManufacturer = FourCharCode("mxTs");
inline constexpr OSType kWrappedManufacturer = FourCharCode("ZRBK");

// Subtypes of the plain test effects.
inline constexpr OSType kTwoParameterEffect = FourCharCode("two ");
inline constexpr OSType kLongTailEffect = FourCharCode("tail");
inline constexpr OSType kShortTailEffect = FourCharCode("shrt");
inline constexpr OSType kNoTailEffect = FourCharCode("none");

// Told apart by this component flag: the wrapped effect of subtype 148 with only two parameters.
inline constexpr UInt32 kUndersizedFlag = 1;

// Text-box values of wrapped test effects: shown = parameter × 10 + element.
inline constexpr Float32 kTextBoxScale = 10.0f;

class MixingTestEffect : public AUEffectBase {
public:
    explicit MixingTestEffect(ComponentInstance instance);

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(
        AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    bool SupportsRampAndTail() override { return m_shape.tailSeconds >= 0.0; }
    Float64 GetTailTime() override { return m_shape.tailSeconds; }

    // Registers every test effect once per process.
    static void registerAll();
    static int resetCount() { return s_resets.load(); }
    static int idleCount() { return s_idles.load(); }

private:
    TestEffectShape m_shape;

    static std::atomic<int> s_resets;
    static std::atomic<int> s_idles;
};

} // namespace mixingtest
