#pragma once
// KVMixer::ProcessingFormatter: offline processing. It pulls the mix from the
// end of the master insert path at the caller's pace, from a start time to an
// optional end time, and converts it to the caller's format. The sequence-time
// and output units are not used: the tracks see the formatter's current time.
#include "Audio/AudioConverter.h"
#include "AudioUnitBase/AUBufferList.h"
#include "Mixer/Model/Mixer.h"

class KVMixer::ProcessingFormatter {
public:
    // An end time of 0.0 means no end.
    ProcessingFormatter(
        KVMixer* mixer, Float64 starttime, Float64 endtime, const AudioStreamBasicDescription& outputformat);
    virtual ~ProcessingFormatter();
    ProcessingFormatter(const ProcessingFormatter&) = delete;
    ProcessingFormatter& operator=(const ProcessingFormatter&) = delete;

    // Fills up to packets packets of the output format into buffer and answers in packets how many it
    // wrote; outtime becomes the mix-side frame reached. False once nothing more comes (the end time
    // is passed and the converter drained) or the converter failed.
    bool Process(AudioBufferList& buffer, UInt32& packets, Float64& outtime);

    const AudioStreamBasicDescription& GetOutputFormat() const { return mOutputFormat; }
    Float64 GetCurrentTime() const { return mCurrentTime; }
    UInt32 GetPacketsPerPass() const { return mPacketsPerPass; }
    // Applies the mixer's converter quality when the output rate differs from the mix rate.
    void SetSampleRateConverter(KVMixerSRCQuality quality);

private:
    static OSStatus GetSamplesHelper(AudioConverterRef converter, UInt32* ioNumberDataPackets, AudioBufferList* ioData,
        AudioStreamPacketDescription** outDataPacketDescription, void* userdata);
    OSStatus GetSamples(UInt32& frames, AudioBufferList& data);
    bool Convert(AudioBufferList& buffer, UInt32 wanted, UInt32& produced);
    UInt32 OutputCapacity(const AudioBufferList& buffer) const;

    KVMixer* mMixer;
    AUBufferList mBufferList;
    UInt32 mMaximumFrames = 0;
    UInt32 mPacketsPerPass = 400;
    Float64 mCurrentTime;
    Float64 mEndTime;
    AudioConverterRef mConverter = nullptr;
    AudioStreamBasicDescription mOutputFormat;
    CAStreamBasicDescription mMixFormat;
    AudioUnit mPullFromUnit = nullptr;
    // The converter has handed out the last of its input.
    bool mDrained = false;
};
