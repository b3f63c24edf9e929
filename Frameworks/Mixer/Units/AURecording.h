#pragma once
// Taps a signal for recording or export: between its start and stop it hands
// every render buffer, as interleaved big-endian integers, to a data
// procedure on the render thread, with silence for sample times never rendered.
#include <atomic>
#include <memory>

#include "Audio/RealtimeSnapshot.h"
#include "AudioUnitBase/AUInlineEffectBase.h"

// Receives the bytes of one delivery; they are valid only during the call, which must not block.
using AURecordingDataProc = void (*)(void* context, const void* data, SInt32 byteCount);

// The data of kAudioUnitProperty_RecordingDataProc.
struct AURecordingDataProcInfo {
    AURecordingDataProc proc;
    void* context;
};

class AURecording : public AUInlineEffectBase {
public:
    static constexpr UInt32 kConversionBufferBytes = 12288;
    static constexpr UInt32 kSilenceBufferBytes = 16384;
    static constexpr UInt32 kSilenceChunkFrames = 2048;

    explicit AURecording(ComponentInstance instance);
    ~AURecording() override;

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
        UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
        UInt32 inDataSize) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
        AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;

    virtual OSStatus SetConversionDescription(const AudioStreamBasicDescription& format);

private:
    // Converts frames [first, first + count) of the input into the conversion buffer; answers the bytes written.
    UInt32 Convert(const AudioBufferList& input, UInt32 first, UInt32 count, UInt32 bits, Float32 scale);
    void DeliverSilence(const AURecordingDataProcInfo& target, Float64 frames, UInt32 bytesPerFrame);

    std::atomic<bool> mRecording { false };
    std::unique_ptr<UInt8[]> mConversionBuffer;
    RealtimeSnapshot<AURecordingDataProcInfo> mDataProc;
    std::atomic<Float64> mStartTime { -1.0 };
    std::atomic<Float64> mStopTime { -1.0 };
    std::atomic<Float32> mFinalGain { 1.0f };
    AudioTimeStamp mRenderTimeStamp {};
    // The format is two fields the render reads together, so it is published as one snapshot.
    RealtimeSnapshot<AudioStreamBasicDescription> mConversionFormat;
    std::unique_ptr<UInt8[]> mSilenceBuffer;
    Float64 mNextSampleTime = -1.0;
    // "Start Now" from a control thread clears the next sample time at the next buffer.
    std::atomic<bool> mRestartRequested { false };
};
