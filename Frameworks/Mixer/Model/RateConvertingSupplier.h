#pragma once
// KVRateConvertingSupplier: puts a track's input at the mix rate. It asks its
// chained supplier for input frames from floor(sample time × input rate ÷
// output rate) after every jump, and for adjacent spans while playing, so the
// track stays sample-aligned with sequence time.
#include <vector>

#include "Audio/AudioConverter.h"
#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/PatchingSupplier.h"

class KVRateConvertingSupplier : public KVPatchingSupplier {
public:
    static constexpr UInt32 kMaxChannels = 64;

    KVRateConvertingSupplier(Float64 inputrate, Float64 outputrate, UInt32 channels);
    ~KVRateConvertingSupplier() override;

    bool Supply(Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool& issilence) override;
    void SetSampleRateConverter(KVMixerSRCQuality quality);

    Float64 GetInputSampleRate() const { return mInputSampleRate; }
    Float64 GetOutputSampleRate() const { return mOutputSampleRate; }
    UInt32 GetChannelCount() const { return mChannelCount; }

private:
    static OSStatus GetSamplesHelper(AudioConverterRef converter, UInt32* ioNumberDataPackets, AudioBufferList* ioData,
        AudioStreamPacketDescription** outDataPacketDescription, void* userdata);
    OSStatus GetSamples(UInt32& frames, AudioBufferList& data);
    void AllocateBuffer(UInt32 frames);

    AudioConverterRef mConverter = nullptr;
    Float64 mCurrentOutputStartFrame = 0.0;
    Float64 mCurrentInputStartFrame = 0.0;
    Float64 mInputSampleRate;
    Float64 mOutputSampleRate;
    UInt32 mChannelCount;
    bool mStarted = false;
    UInt32 mBufferFrames = 0;
    std::vector<Float32> mBuffer;
    std::vector<Float32*> mBufferPointers;
};
