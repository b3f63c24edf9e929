#include "Mixer/Model/RateConvertingSupplier.h"

#include <cmath>

#include "Mixer/Model/ConverterQuality.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/RequireText.h"

namespace {

const char* const kRateConvertingSupplierSource = "Model/Track";

// Output frames the converter's input buffer is sized for up front, so a render never grows it.
constexpr UInt32 kPreparedOutputFrames = 4096;
// 2^24 input frames: 64 MB per channel, far beyond any ratio of real rates.
constexpr UInt32 kMaxInputFrames = 1u << 24;

AudioStreamBasicDescription FormatAt(Float64 rate, UInt32 channels)
{
    AudioStreamBasicDescription format = KVModule::DefaultFormat();
    format.mSampleRate = rate;
    format.mChannelsPerFrame = channels;
    return format;
}

} // namespace

KVRateConvertingSupplier::KVRateConvertingSupplier(Float64 inputrate, Float64 outputrate, UInt32 channels)
    : mInputSampleRate(inputrate)
    , mOutputSampleRate(outputrate)
    , mChannelCount(channels)
{
    KVRequireText(channels <= kMaxChannels, paramErr, "channels <= 64", kRateConvertingSupplierSource);
    // Rates so far apart that the input for one prepared buffer would not fit in memory are refused.
    const Float64 inputframes = std::ceil(kPreparedOutputFrames * inputrate / outputrate);
    KVRequireText(inputframes >= 0.0 && inputframes <= Float64(kMaxInputFrames), paramErr,
        "inputrate / outputrate within the converter's range", kRateConvertingSupplierSource);
    AllocateBuffer(std::max<UInt32>(512, UInt32(inputframes) + 64));
    const AudioStreamBasicDescription srcformat = FormatAt(inputrate, channels);
    const AudioStreamBasicDescription dstformat = FormatAt(outputrate, channels);
    KVRequireNoErr(::AudioConverterNew(&srcformat, &dstformat, &mConverter), kRateConvertingSupplierSource);
}

KVRateConvertingSupplier::~KVRateConvertingSupplier()
{
    if (mConverter)
        ::AudioConverterDispose(mConverter);
}

void KVRateConvertingSupplier::AllocateBuffer(UInt32 frames)
{
    mBuffer.assign(std::size_t(frames) * mChannelCount, 0.0f);
    mBufferPointers.resize(mChannelCount);
    for (UInt32 c = 0; c < mChannelCount; ++c)
        mBufferPointers[c] = mBuffer.data() + std::size_t(c) * frames;
    mBufferFrames = frames;
}

bool KVRateConvertingSupplier::Supply(Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, bool&)
{
    if (!mStarted || sampletime != mCurrentOutputStartFrame) {
        // A jump: the converter starts over, so its output frame 0 lies at this input frame.
        mStarted = true;
        mCurrentOutputStartFrame = sampletime;
        mCurrentInputStartFrame = std::floor(sampletime * mInputSampleRate / mOutputSampleRate);
        ::AudioConverterReset(mConverter);
    }
    if (channels > kMaxChannels)
        return false;
    AudioBufferListN<kMaxChannels> bufferlist;
    bufferlist->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c)
        bufferlist->mBuffers[c] = { 1, UInt32(frames * sizeof(Float32)), buffers[c] };
    UInt32 produced = frames;
    if (::AudioConverterFillComplexBuffer(mConverter, GetSamplesHelper, this, &produced, bufferlist.list(), nullptr)
        != noErr) {
        // The next call starts over from its own sample time.
        mStarted = false;
        return false;
    }
    mCurrentOutputStartFrame += produced;
    return true;
}

OSStatus KVRateConvertingSupplier::GetSamplesHelper(AudioConverterRef, UInt32* ioNumberDataPackets,
    AudioBufferList* ioData, AudioStreamPacketDescription**, void* userdata)
{
    return static_cast<KVRateConvertingSupplier*>(userdata)->GetSamples(*ioNumberDataPackets, *ioData);
}

OSStatus KVRateConvertingSupplier::GetSamples(UInt32& frames, AudioBufferList& data)
{
    // Asked for more than was prepared for: deliver what fits; the converter asks again.
    if (frames > mBufferFrames)
        frames = mBufferFrames;
    bool issilence = false;
    if (!mChainedSupplier
        || !mChainedSupplier->Supply(mCurrentInputStartFrame, mChannelCount, frames, mBufferPointers.data(), issilence))
        return paramErr;
    for (UInt32 c = 0; c < data.mNumberBuffers && c < mChannelCount; ++c) {
        data.mBuffers[c].mData = mBufferPointers[c];
        data.mBuffers[c].mDataByteSize = UInt32(frames * sizeof(Float32));
        data.mBuffers[c].mNumberChannels = 1;
    }
    mCurrentInputStartFrame += frames;
    return noErr;
}

void KVRateConvertingSupplier::SetSampleRateConverter(KVMixerSRCQuality quality)
{
    KVSetConverterQuality(mConverter, quality, kRateConvertingSupplierSource);
}
