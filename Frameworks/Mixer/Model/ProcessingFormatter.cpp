/*
 * Renders a mix offline in slices and converts it to the caller's format. Process takes the render
 * gate and lets Convert run the converter in passes; the converter calls back through
 * GetSamplesHelper into GetSamples, which renders the next slice from the pulled unit and moves
 * mCurrentTime on. Position and mDrained carry over between calls, so successive Process calls
 * continue one stream. Nothing clears mDrained again: a drained formatter stays drained.
 */
#include "Mixer/Model/ProcessingFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Audio/AudioRenderGate.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/RealtimeThread.h"
#include "Audio/RealtimeThreadMark.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/ConverterQuality.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/RequireText.h"

namespace {

const char* const kProcessingFormatterSource = "Model/Mixer";
constexpr UInt32 kMaxBuffers = 64;
constexpr UInt32 kDefaultPacketsPerPass = 400;

// Non-interleaved formats take one buffer per channel, interleaved ones a single buffer: stereo
// needs 2 or 1.
UInt32 BufferCountOf(const AudioStreamBasicDescription& format)
{
    return (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? format.mChannelsPerFrame : 1;
}

} // namespace

KVProcessingFormatter::KVProcessingFormatter(AudioRenderGate* gate, AudioUnit pullfrom,
    const AudioStreamBasicDescription& mixformat, Float64 starttime, Float64 endtime,
    const AudioStreamBasicDescription& outputformat)
    : mGate(gate)
    , mCurrentTime(starttime)
    , mEndTime(endtime)
    , mOutputFormat(outputformat)
    , mMixFormat(mixformat)
    , mPullFromUnit(pullfrom)
{
    UInt32 maxframes = 0;
    UInt32 size = sizeof(maxframes);
    if (OSStatus status = ::AudioUnitGetProperty(
            mPullFromUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxframes, &size);
        status != noErr)
        throw KVError(status,
            "::AudioUnitGetProperty(mMixer->GetPostLevelInserts()->GetOutputModule()->GetUnit(), "
            "kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxframes, &size)",
            kProcessingFormatterSource, __LINE__);
    mMaximumFrames = maxframes;

    const AudioStreamBasicDescription srcformat = mMixFormat;
    const AudioStreamBasicDescription dstformat = mOutputFormat;
    if (OSStatus status = ::AudioConverterNew(&srcformat, &dstformat, &mConverter); status != noErr)
        throw KVError(
            status, "::AudioConverterNew(&srcformat, &dstformat, &mConverter)", kProcessingFormatterSource, __LINE__);

    // The property reads this value as an input size in bytes and replaces it with the matching
    // output size. An answer of 16384 bytes with 4-byte packets gives 4096 packets per pass; a
    // failed query or an answer below one packet falls back to the default.
    UInt32 outputbytes = mMaximumFrames * mMixFormat.mBytesPerFrame;
    size = sizeof(outputbytes);
    if (::AudioConverterGetProperty(mConverter, kAudioConverterPropertyCalculateOutputBufferSize, &size, &outputbytes)
            == noErr
        && outputbytes / mOutputFormat.mBytesPerPacket > 0)
        mPacketsPerPass = outputbytes / mOutputFormat.mBytesPerPacket;
    else
        mPacketsPerPass = kDefaultPacketsPerPass;

    // The destructor does not run when a constructor throws, so this guard disposes the converter
    // if allocating the buffers fails.
    foundation::ScopeFailure disposeConverter([&] { ::AudioConverterDispose(mConverter); });
    mBufferList.Allocate(mMixFormat, mMaximumFrames);
    mBufferList.PrepareBuffer(mMixFormat, mMaximumFrames);
}

KVProcessingFormatter::~KVProcessingFormatter()
{
    if (mConverter)
        ::AudioConverterDispose(mConverter);
}

void KVProcessingFormatter::SetSampleRateConverter(KVMixerSRCQuality quality)
{
    if (mOutputFormat.mSampleRate == mMixFormat.mSampleRate)
        return;
    KVSetConverterQuality(mConverter, quality, kProcessingFormatterSource);
}

// Whole packets that fit the smallest of the buffers the output format uses: 4096 bytes at 4 bytes
// per packet hold 1024. Throws if one of those buffers has no data pointer.
UInt32 KVProcessingFormatter::OutputCapacity(const AudioBufferList& buffer) const
{
    UInt32 capacity = std::numeric_limits<UInt32>::max();
    for (UInt32 b = 0; b < BufferCountOf(mOutputFormat); ++b) {
        KVRequireText(
            buffer.mBuffers[b].mData != NULL, paramErr, "buffer.mBuffers[i].mData != NULL", kProcessingFormatterSource);
        capacity = std::min(capacity, buffer.mBuffers[b].mDataByteSize / mOutputFormat.mBytesPerPacket);
    }
    return capacity;
}

bool KVProcessingFormatter::Process(AudioBufferList& buffer, UInt32& packets, Float64& outtime)
{
    KVRequireText(buffer.mNumberBuffers > 0, paramErr, "buffer.mNumberBuffers > 0", kProcessingFormatterSource);
    KVRequireText(
        buffer.mNumberBuffers <= kMaxBuffers, paramErr, "buffer.mNumberBuffers <= 64", kProcessingFormatterSource);
    KVRequireText(buffer.mNumberBuffers >= BufferCountOf(mOutputFormat), paramErr,
        "buffer.mNumberBuffers >= the output format's buffer count", kProcessingFormatterSource);
    // A count larger than the buffers hold is cut to what they hold.
    const UInt32 wanted = std::min(packets, OutputCapacity(buffer));

    UInt32 produced = 0;
    bool converted = true;
    // An equal time still enters: all input is rendered by then, but the converter may hold frames
    // it has yet to give out.
    if (mEndTime == 0.0 || mCurrentTime <= mEndTime) {
        // The caller's thread is the render thread here: a busy gate means an edit is under way, and this
        // call produces nothing rather than render half an edit or wait for it.
        AudioRenderGate* gate = mGate;
        // True when this call has to take the gate itself. A thread that already holds it renders
        // without locking, and then must not unlock it either.
        const bool locked = !gate->IsHeldByCurrentThread();
        if (!locked || gate->TryLockForRender()) {
            RealtimeThreadMark renderThread;
            SetRealtimeFloatingPointMode();
            converted = Convert(buffer, wanted, produced);
            if (locked)
                gate->UnlockForRender();
        } else {
            // Zero packets with a true result means try again, so a caller must not take an empty
            // answer for the end.
            packets = 0;
            outtime = mCurrentTime;
            return true;
        }
    }
    packets = produced;
    outtime = mCurrentTime;
    if (!converted)
        return false;
    // Past the end is when the start lay beyond it, or when the converter has given out its last packet.
    const bool past = mEndTime != 0.0 && (mCurrentTime > mEndTime || mDrained);
    // The last packets are still answered with true, even in a short buffer; the call after them
    // produces nothing and returns false.
    return produced > 0 || !past;
}

bool KVProcessingFormatter::Convert(AudioBufferList& buffer, UInt32 wanted, UInt32& produced)
{
    // The passes move the data pointers, so they work on a copy of the list and the caller's own
    // entries keep pointing at the start of its buffers.
    AudioBufferListN<kMaxBuffers> bufferlist;
    bufferlist->mNumberBuffers = buffer.mNumberBuffers;
    std::copy_n(buffer.mBuffers, buffer.mNumberBuffers, bufferlist->mBuffers);
    const UInt32 bytesperpacket = mOutputFormat.mBytesPerPacket;
    while (produced < wanted && !mDrained) {
        UInt32 packetsthispass = std::min(mPacketsPerPass, wanted - produced);
        if (::AudioConverterFillComplexBuffer(
                mConverter, GetSamplesHelper, this, &packetsthispass, bufferlist.list(), nullptr)
            != noErr)
            return false;
        // Success without a packet means the converter has used up its input, because GetSamples
        // supplied no more frames.
        if (packetsthispass == 0) {
            mDrained = true;
            break;
        }
        for (UInt32 b = 0; b < bufferlist->mNumberBuffers; ++b) {
            AudioBuffer& out = bufferlist->mBuffers[b];
            // Bounded by the size in the entry, so the unsigned subtraction below cannot wrap.
            const UInt32 advance = std::min(out.mDataByteSize, packetsthispass * bytesperpacket);
            out.mData = static_cast<UInt8*>(out.mData) + advance;
            out.mDataByteSize -= advance;
        }
        produced += packetsthispass;
    }
    return true;
}

OSStatus KVProcessingFormatter::GetSamplesHelper(AudioConverterRef, UInt32* ioNumberDataPackets,
    AudioBufferList* ioData, AudioStreamPacketDescription**, void* userdata)
{
    if (!ioNumberDataPackets || !ioData || !userdata)
        return paramErr;
    return static_cast<KVProcessingFormatter*>(userdata)->GetSamples(*ioNumberDataPackets, *ioData);
}

OSStatus KVProcessingFormatter::GetSamples(UInt32& frames, AudioBufferList& data)
{
    // One render covers at most what the pulled unit renders at once; the converter asks again for the rest.
    frames = std::min(frames, mMaximumFrames);
    // Cuts the slice at the end time: with the end at 1000 and the position at 900, a request for
    // 512 frames becomes 100, and the next one 0. A fraction of a frame is dropped, so the
    // position never passes the end.
    if (mEndTime != 0.0)
        frames = UInt32(std::min<Float64>(frames, std::max(0.0, mEndTime - mCurrentTime)));
    // Zero frames with noErr is how a converter is told that its input has ended; an error status
    // would make the fill fail instead.
    if (frames == 0)
        return noErr;
    AudioTimeStamp timestamp {};
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    timestamp.mSampleTime = mCurrentTime;
    AudioUnitRenderActionFlags flags = 0;
    OSStatus status = noErr;
    AudioBufferList* list = mBufferList.PrepareBuffer(mMixFormat, frames, status);
    if (!list)
        return status;
    if (status = ::AudioUnitRender(mPullFromUnit, &flags, &timestamp, 0, frames, list); status != noErr)
        return status;
    // The converter gets pointers into mBufferList rather than a copy, so that memory has to stay
    // untouched until it asks again.
    const UInt32 buffers = std::min(data.mNumberBuffers, list->mNumberBuffers);
    for (UInt32 b = 0; b < buffers; ++b) {
        data.mBuffers[b].mData = list->mBuffers[b].mData;
        data.mBuffers[b].mDataByteSize = frames * mMixFormat.mBytesPerFrame;
    }
    // Moves only after a successful render, so a failed slice is not skipped. It counts frames
    // handed to the converter, which can be ahead of what has come out of it.
    mCurrentTime += frames;
    return noErr;
}
