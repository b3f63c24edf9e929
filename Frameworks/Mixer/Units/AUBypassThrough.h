#pragma once
// One half of a bypass pair around an insert effect. The upper unit keeps a
// copy of the signal before the effect; the lower unit outputs that copy
// instead of the effect's output while bypassed, crossfading at each switch.
#include "Audio/RealtimeSnapshot.h"
#include "AudioUnitBase/AUBufferList.h"
#include "AudioUnitBase/AUInlineEffectBase.h"
#include "Mixer/Units/RealtimeParameters.h"

// Hands out the unprocessed buffer list of the unit given as object (null before it has one).
using AUBypassThroughBufferProc = void (*)(void* object, AudioBufferList** outList);

// The data of kAudioUnitProperty_BypassLink: the upper unit's accessor and the upper unit.
struct AUBypassThroughLink {
    AUBypassThroughBufferProc proc;
    void* object;
};

class AUBypassThrough : public RealtimeParameters<AUInlineEffectBase, 2> {
public:
    static constexpr UInt32 kCrossfadeFrames = 100;
    static constexpr AudioUnitParameterID kUpperBypass = 0;
    static constexpr AudioUnitParameterID kLowerBypass = 1;

    explicit AUBypassThrough(ComponentInstance instance);
    ~AUBypassThrough() override;

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(
        AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override;
    OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
        UInt32 inNumberFrames) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    // Adds no tail of its own; answering keeps an insert chain's tail sum working.
    bool SupportsRampAndTail() override { return true; }
    void ReallocateBuffers() override;
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
        const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat) override;

    static void GetUnprocessedBufferHelper(void* object, AudioBufferList** outList);

private:
    // One direction of switching in one render: whether it happens and at which frame.
    struct Switch {
        bool on = false;
        bool off = false;
        UInt32 onOffset = 0;
        UInt32 offOffset = 0;
        void Request(bool value, UInt32 offset);
        // Applies the switch to a state: of two at the same frame the switch-off wins.
        void Apply(bool& state) const;
    };

    void AllocateUnprocessedBuffer(const CAStreamBasicDescription& format);
    void DeallocateUnprocessedBuffer();
    void CopyToUnprocessedBuffer(const AudioBufferList& source);
    static void CrossfadeBuffers(
        UInt32 offset, const AudioBufferList& from, const AudioBufferList& to, AudioBufferList& out, UInt32 frames);
    static void CrossfadeAlgorithm(
        const Float32* from, const Float32* to, Float32* out, UInt32 channels, UInt32 frames);

    AUBufferList mUnprocessedBuffer;
    bool mHasUnprocessedBuffer = false;
    RealtimeSnapshot<AUBypassThroughLink> mPartner;
    bool mUpperBypassed = false;
    bool mLowerBypassed = false;
};
