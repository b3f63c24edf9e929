#pragma once
// A mixer-like graph driven cycle by cycle: a pass-through unit fed by a test
// signal, an insert chain, the sequence-time unit and the null output, with the
// owner's timed event queue on the chain's tail. TestGain is an insert whose
// output is input * gain + offset and which records the parameter sets it gets.
#include <array>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/NullOutputUnit.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "Mixer/Model/GraphOwner.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Units/RealtimeParameters.h"

namespace graphstest {

inline constexpr OSType kTestGainSubtype = FourCharCode("tGan");
inline constexpr OSType kTestMaker = FourCharCode("grTs");
inline constexpr AudioUnitParameterID kGain = 0;
inline constexpr AudioUnitParameterID kOffset = 1;

class TestGain : public RealtimeParameters<AUEffectBase, 2> {
public:
    struct Set {
        AudioUnitParameterID id;
        Float32 value;
        UInt32 offset;
    };
    static constexpr UInt32 kLog = 64;

    explicit TestGain(ComponentInstance instance);
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
        AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;

    // The sets seen so far, oldest first (the last kLog of them).
    std::vector<Set> Sets() const;
    static TestGain* Of(AudioUnit unit);

private:
    std::array<Set, kLog> m_sets {};
    std::atomic<UInt32> m_setCount { 0 };
};

// The built-in units' and the test units' descriptions.
ComponentDescription BuiltIn(OSType type, OSType subtype);
ComponentDescription TestGainDescription();
void RegisterTestUnits();

// The test signal at a sequence frame.
Float32 Signal(Float64 frame);

class GraphRig {
public:
    static constexpr UInt32 kFrames = 512;

    explicit GraphRig(Float64 startFrame = 1000.0);
    ~GraphRig();

    // A learned TestGain module with the given gain and offset.
    static KVModule* NewGain(Float32 gain, Float32 offset = 0.0f);

    // One device cycle; answers the left channel, valid until the next cycle. Allocates nothing.
    const std::vector<Float32>& Cycle(UInt32 frames = kFrames);
    Float64 NextFrame() const { return m_nextFrame; }

    KVGraphOwner owner;
    KVModule pass;
    KVModuleChain chain;
    KVModule sequenceTime;
    KVModule output;

private:
    void Build(Float64 startFrame);
    static OSStatus Supply(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
        UInt32 frames, AudioBufferList* data);

    Float64 m_nextFrame;
    UInt64 m_hostTime = 1'000'000'000ull;
    std::vector<Float32> m_left, m_right;
};

} // namespace graphstest
