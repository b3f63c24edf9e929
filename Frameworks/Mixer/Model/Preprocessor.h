#pragma once
// KVPreprocessor: runs audio handed over in memory through an insert chain,
// outside any mixer: source bytes pass a converter into the processing format
// (32-bit float, native order, one buffer per channel, at the output rate), the
// chain, and a second converter into the caller's output format. The graph is
// never started; each Process call pulls it on the caller's thread.
#include <memory>

#include "Audio/AudioConverter.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/GraphOwner.h"

class KVModule;
class KVModuleChain;

class KVPreprocessor : public KVGraphOwner {
public:
    KVPreprocessor();
    // Disposes the converters, then the chain and the input module; never throws.
    ~KVPreprocessor() override;

    // Installs the input module and the chain and hooks up the input callback.
    void Initialize() override;

    // Only records the format; SetOutputFormat builds the path from both.
    void SetInputFormat(const AudioStreamBasicDescription& format) { mInputFormat = format; }
    void SetOutputFormat(const AudioStreamBasicDescription& format);
    // Chooses the input converter's algorithm; nothing happens (and nothing is tested) at equal rates.
    void SetSampleRateConverter(KVMixerSRCQuality quality);

    Float64 CalculateTimeBasedPropertyFrames(AudioUnitPropertyID property);
    Float64 CalculateLatency();
    Float64 CalculateTailTime();
    Float64 CalculateRampUpTime() const { return 0.0; }

    // Converts the source bytes as one whole piece into dst, whose capacity in bytes is
    // dstlen on entry; dstlen answers the bytes written. Source beyond the capacity is dropped.
    void Process(Float64 time, const void* src, UInt32 srclen, void* dst, UInt32& dstlen);

    const AudioStreamBasicDescription& GetInputFormat() const { return mInputFormat; }
    const AudioStreamBasicDescription& GetOutputFormat() const { return mOutputFormat; }
    KVModule* GetInputModule() const { return mInputModule.get(); }
    KVModuleChain* GetInserts() const { return mInserts.get(); }
    Float64 GetCurrentSampleTime() const { return mCurrentSampleTime; }
    bool HasConverters() const { return mInputConverter && mOutputConverter; }

    static OSStatus RenderInputHelper(void* context, AudioUnitRenderActionFlags* ioactionflags,
        const AudioTimeStamp* timestamp, UInt32 bus, UInt32 frames, AudioBufferList* data);
    static OSStatus PullFromInputHelper(AudioConverterRef converter, UInt32* packets, AudioBufferList* data,
        AudioStreamPacketDescription** descriptions, void* context);
    static OSStatus PullFromChainHelper(AudioConverterRef converter, UInt32* packets, AudioBufferList* data,
        AudioStreamPacketDescription** descriptions, void* context);

private:
    OSStatus RenderInput(UInt32 frames, AudioBufferList& data);
    OSStatus PullFromInput(UInt32& packets, AudioBufferList& data);
    OSStatus PullFromChain(UInt32& packets, AudioBufferList& data);
    void DisposeConverters();

    AudioStreamBasicDescription mInputFormat;
    AudioStreamBasicDescription mOutputFormat;
    AudioConverterRef mInputConverter = nullptr;
    AudioConverterRef mOutputConverter = nullptr;
    std::unique_ptr<KVModule> mInputModule;
    std::unique_ptr<KVModuleChain> mInserts;
    const UInt8* mSourceCursor = nullptr;
    UInt32 mSourceBytesLeft = 0;
    Float64 mCurrentSampleTime = 0.0;
    // Set once the input converter has delivered its last frame of the current call.
    bool mInputEnded = false;
    // Frames the input converter delivered to the latest render of the chain.
    UInt32 mFramesDelivered = 0;
};
