#pragma once
// KVProcessingFormatter (KVMixer::ProcessingFormatter): offline processing. It
// pulls the mix from the end of the master insert path at the caller's pace,
// from a start time to an optional end time, and converts it to the caller's
// format. The sequence-time and output units are not used: the tracks see the
// formatter's current time. It is given what it pulls and the mixer's gate
// rather than the mixer.
#include "Audio/AudioConverter.h"
#include "Audio/AudioUnitTypes.h"
#include "AudioUnitBase/AUBufferList.h"
#include "AudioUnitBase/CAStreamBasicDescription.h"
#include "Mixer/API/MixerAPI.h"

class AudioRenderGate;

class KVProcessingFormatter {
public:
    // pullfrom: the unit at the end of the mix, in mixformat; gate: the mixer's render gate. An end time
    // of 0.0 means no end.
    KVProcessingFormatter(AudioRenderGate* gate, AudioUnit pullfrom, const AudioStreamBasicDescription& mixformat,
        Float64 starttime, Float64 endtime, const AudioStreamBasicDescription& outputformat);
    virtual ~KVProcessingFormatter();
    KVProcessingFormatter(const KVProcessingFormatter&) = delete;
    KVProcessingFormatter& operator=(const KVProcessingFormatter&) = delete;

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

    AudioRenderGate* mGate;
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
