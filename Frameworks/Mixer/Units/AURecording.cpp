/*
 * Passes the part of a signal between a start and a stop time to a data procedure as big-endian
 * integers. Setters publish times, gain, format and procedure through atomics and snapshots;
 * Render keeps the time stamp, and ProcessBufferLists uses it to work out missing time and the
 * frames to take. Silence for a gap goes out first, then Convert fills the conversion buffer piece
 * by piece and each piece is delivered before the next overwrites it. The output buffers are only
 * compared with the input, not written here.
 */
#include "Mixer/Units/AURecording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "Audio/Realtime.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "Mixer/Units/UnitParameterInfo.h"

namespace {
constexpr AudioUnitParameterID kStartNow = 0, kStopNow = 1, kFinalGain = 2;

// Bytes one frame takes in the conversion's output, 0 for sample sizes it does not write.
UInt32 writtenBytesPerFrame(UInt32 bits, const AudioBufferList& input)
{
    // A mono input takes 4 bytes at 16 bits, because Convert writes its sample twice, but 3 at 24
    // bits, where it is written once. This size and the writes in Convert must change together, or
    // the pieces could outgrow the conversion buffer.
    bool mono = input.mNumberBuffers == 1 && input.mBuffers[0].mNumberChannels == 1;
    if (bits == 16)
        return 4;
    if (bits == 24)
        return mono ? 3 : 6;
    return 0;
}

// The nearest integer (halves to even), saturated to the sample size; NaN becomes 0.
SInt32 quantize(Float32 x, Float32 scale, UInt32 bits)
{
    if (std::isnan(x))
        return 0;
    // Clipping comes before the gain, so at 16 bits an input of 1.5 with gain 0.5 gives 16384
    // (16383.5 rounded to even), not a larger value.
    x = std::clamp(x, -1.0f, 1.0f);
    Float32 product = x * scale;
    // Zero times an infinite scale is NaN even though the sample itself was valid.
    if (std::isnan(product))
        return 0;
    // A final gain above 1 would wrap around the integer range; it saturates instead.
    const Float32 high = Float32((1 << (bits - 1)) - 1), low = -Float32(1 << (bits - 1));
    const Float32 clamped = std::clamp(product, low, high);
#if defined(__SSE__) || defined(_M_X64)
    // The processor's own conversion rounds as lrint does, without a library call per sample.
    return SInt32(_mm_cvtss_si32(_mm_set_ss(clamped)));
#else
    return SInt32(std::lrint(clamped));
#endif
}

UInt8* put(UInt8* to, SInt32 value, UInt32 bits)
{
    // Most significant byte first: at 24 bits 0x123456 becomes 12 34 56, at 16 bits only the lower
    // two bytes are written.
    if (bits == 24)
        *to++ = UInt8(value >> 16);
    *to++ = UInt8(value >> 8);
    *to++ = UInt8(value);
    return to;
}

// Two channel buffers into interleaved big-endian 16-bit frames, as quantize and put write them; every
// export of a stereo mix passes here, so whole groups of frames go through the vector unit.
UInt8* putStereo16(UInt8* to, const Float32* left, const Float32* right, UInt32 count, Float32 scale)
{
    UInt32 k = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f), gain = _mm_set1_ps(scale);
    auto quantize4 = [&](const Float32* from) {
        const __m128 x = _mm_loadu_ps(from);
        // The order must stay clamp, scale, clamp, as in quantize, so that frames in the vector
        // loop and in the remainder get the same values.
        const __m128 product = _mm_mul_ps(_mm_min_ps(_mm_max_ps(x, minusOne), one), gain);
        // The minimum and maximum instructions replace a NaN by their second operand, so NaNs are
        // recorded in this mask and their results set to 0 at the end.
        const __m128 invalid = _mm_or_ps(_mm_cmpunord_ps(x, x), _mm_cmpunord_ps(product, product));
        const __m128i value = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(product, low), high));
        return _mm_andnot_si128(_mm_castps_si128(invalid), value);
    };
    // Swapping the two bytes of each 16-bit lane turns the processor's little-endian order into
    // big-endian.
    auto swapBytes = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); };
    // Takes 8 frames, or 32 output bytes, per round: 19 frames make two rounds and leave 3 for the
    // scalar loop.
    for (; k + 8 <= count; k += 8) {
        // The values already lie in the 16-bit range, so the saturating pack only narrows them.
        const __m128i l = _mm_packs_epi32(quantize4(left + k), quantize4(left + k + 4));
        const __m128i r = _mm_packs_epi32(quantize4(right + k), quantize4(right + k + 4));
        // The low half interleaves frames 0 to 3 as L0 R0 L1 R1 and so on, the high half frames 4
        // to 7.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), swapBytes(_mm_unpacklo_epi16(l, r)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), swapBytes(_mm_unpackhi_epi16(l, r)));
        to += 32;
    }
#endif
    for (; k < count; ++k) {
        to = put(to, quantize(left[k], scale, 16), 16);
        to = put(to, quantize(right[k], scale, 16), 16);
    }
    return to;
}
} // namespace

AURecording::AURecording(ComponentInstance instance)
    : AUInlineEffectBase(instance)
    , mConversionBuffer(new UInt8[kConversionBufferBytes]())
    , mSilenceBuffer(new UInt8[kSilenceBufferBytes]())
{
    // With no procedure set, ProcessBufferLists returns before delivering anything; the zero
    // format below has 0 bits per channel, for which nothing is converted.
    mDataProc.update([](AURecordingDataProcInfo& info) { info = {}; });
    mConversionFormat.update([](AudioStreamBasicDescription& format) { format = {}; });
    Globals()->SetParameter(kStartNow, 0.0f);
    Globals()->SetParameter(kStopNow, 0.0f);
    Globals()->SetParameter(kFinalGain, 1.0f);
}

AURecording::~AURecording() = default;

OSStatus AURecording::GetParameterInfo(AudioUnitScope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    switch (id) {
    case kStartNow:
        FillParameterInfo(outInfo, "Start Now", kAudioUnitParameterUnit_Boolean, 0.0f, 1.0f, 0.0f, kWriteOnlyGlobal);
        return noErr;
    case kStopNow:
        FillParameterInfo(outInfo, "Stop Now", kAudioUnitParameterUnit_Boolean, 0.0f, 1.0f, 0.0f, kWriteOnlyGlobal);
        return noErr;
    case kFinalGain:
        FillParameterInfo(
            outInfo, "Final Gain", kAudioUnitParameterUnit_LinearGain, 0.0f, 1.0f, 1.0f, kReadWriteGlobal);
        return noErr;
    default:
        return kAudioUnitErr_InvalidParameter;
    }
}

OSStatus AURecording::SetParameter(
    AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue value, UInt32)
{
    switch (id) {
    // The value is not looked at: setting this parameter at all, even to 0, starts recording. Stop
    // Now works the same way.
    case kStartNow:
        mRestartRequested.store(true);
        mRecording.store(true);
        return noErr;
    case kStopNow:
        mRecording.store(false);
        return noErr;
    case kFinalGain:
        mFinalGain.store(value);
        return noErr;
    default:
        return kAudioUnitErr_InvalidParameter;
    }
}

OSStatus AURecording::GetPropertyInfo(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outDataSize, Boolean& outWritable)
{
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
        case kAudioUnitProperty_RecordingStartTime:
        case kAudioUnitProperty_RecordingStopTime:
            outDataSize = sizeof(Float64);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_RecordingDataProc:
            outDataSize = sizeof(AURecordingDataProcInfo);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_RecordingFormat:
            outDataSize = sizeof(AudioStreamBasicDescription);
            outWritable = true;
            return noErr;
        default:
            break;
        }
    }
    return AUInlineEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AURecording::SetProperty(
    AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    // The size is settled first, so that the checks below serve all four properties; unknown ones
    // go to the base class untouched.
    UInt32 needed = 0;
    switch (id) {
    case kAudioUnitProperty_RecordingStartTime:
    case kAudioUnitProperty_RecordingStopTime:
        needed = sizeof(Float64);
        break;
    case kAudioUnitProperty_RecordingDataProc:
        needed = sizeof(AURecordingDataProcInfo);
        break;
    case kAudioUnitProperty_RecordingFormat:
        needed = sizeof(AudioStreamBasicDescription);
        break;
    default:
        return AUInlineEffectBase::SetProperty(id, scope, element, inData, inDataSize);
    }
    if (!inData)
        return kAudioUnitErr_InvalidPropertyValue;
    // Only the global scope stores a value. On other scopes the call answers noErr and leaves
    // everything as it was.
    if (scope != kAudioUnitScope_Global)
        return noErr;
    // Never read past the end of a caller's block that is shorter than the value.
    if (inDataSize < needed)
        return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_RecordingStartTime:
    case kAudioUnitProperty_RecordingStopTime: {
        Float64 time;
        // Copying bytewise makes no demand on the alignment of the caller's block.
        std::memcpy(&time, inData, sizeof(time));
        (id == kAudioUnitProperty_RecordingStartTime ? mStartTime : mStopTime).store(time);
        return noErr;
    }
    case kAudioUnitProperty_RecordingDataProc: {
        AURecordingDataProcInfo info;
        std::memcpy(&info, inData, sizeof(info));
        // Procedure and context are replaced in one update because they belong together: a
        // procedure must not be called with another one's context.
        mDataProc.update([&](AURecordingDataProcInfo& current) { current = info; });
        return noErr;
    }
    // Only the recording format gets here, as the first switch has already returned for other IDs.
    default: {
        AudioStreamBasicDescription format;
        std::memcpy(&format, inData, sizeof(format));
        return SetConversionDescription(format);
    }
    }
}

OSStatus AURecording::SetConversionDescription(const AudioStreamBasicDescription& format)
{
    // Silence is delivered from one zeroed block, which must hold at least one frame.
    if (format.mBytesPerFrame > kSilenceBufferBytes)
        return kAudioUnitErr_FormatNotSupported;
    mConversionFormat.update([&](AudioStreamBasicDescription& current) { current = format; });
    return noErr;
}

OSStatus AURecording::Render(
    AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames)
{
    REALTIME;
    // ProcessBufferLists is given no time stamp, so it has to be kept here before the base class
    // renders.
    mRenderTimeStamp = inTimeStamp;
    return AUInlineEffectBase::Render(ioActionFlags, inTimeStamp, inNumberFrames);
}

UInt32 AURecording::Convert(const AudioBufferList& input, UInt32 first, UInt32 count, UInt32 bits, Float32 scale)
{
    UInt8* to = mConversionBuffer.get();
    if (input.mNumberBuffers == 1) {
        const AudioBuffer& buffer = input.mBuffers[0];
        UInt32 channels = std::max<UInt32>(buffer.mNumberChannels, 1);
        const auto* samples = static_cast<const Float32*>(buffer.mData) + std::size_t(first) * channels;
        // An interleaved buffer is stepped by its full channel count, but only the first two
        // channels are written. At 4 channels, samples 0 and 1 of each group are taken and 2 and 3
        // passed over.
        for (UInt32 k = 0; k < count; ++k, samples += channels) {
            if (channels == 1) {
                SInt32 v = quantize(samples[0], scale, bits);
                to = put(to, v, bits);
                if (bits == 16)
                    to = put(to, v, bits);
            } else {
                to = put(to, quantize(samples[0], scale, bits), bits);
                to = put(to, quantize(samples[1], scale, bits), bits);
            }
        }
    } else {
        const auto* left = static_cast<const Float32*>(input.mBuffers[0].mData) + first;
        const auto* right = static_cast<const Float32*>(input.mBuffers[1].mData) + first;
        if (bits == 16)
            return UInt32(putStereo16(to, left, right, count, scale) - mConversionBuffer.get());
        for (UInt32 k = 0; k < count; ++k) {
            to = put(to, quantize(left[k], scale, bits), bits);
            to = put(to, quantize(right[k], scale, bits), bits);
        }
    }
    return UInt32(to - mConversionBuffer.get());
}

void AURecording::DeliverSilence(const AURecordingDataProcInfo& target, Float64 frames, UInt32 bytesPerFrame)
{
    // Chunks never reach past the silence block, whatever the frame size.
    Float64 chunkLimit = kSilenceChunkFrames;
    // The division yields at least 1, because SetConversionDescription refuses frames larger than
    // the block; a limit of 0 would make the loop endless. At 12 bytes per frame the limit is 1365
    // frames, at 4 bytes it stays 2048.
    if (bytesPerFrame)
        chunkLimit = std::min<Float64>(chunkLimit, kSilenceBufferBytes / bytesPerFrame);
    // A gap of 5000 frames at 4 bytes goes out as 2048, 2048 and 904. A zero or negative gap sends
    // nothing.
    while (frames > 0.0) {
        Float64 chunk = std::min(chunkLimit, frames);
        target.proc(target.context, mSilenceBuffer.get(), SInt32(std::trunc(chunk)) * SInt32(bytesPerFrame));
        frames -= chunk;
    }
}

OSStatus AURecording::ProcessBufferLists(
    AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer, AudioBufferList& outBuffer, UInt32 inFramesToProcess)
{
    const Float64 t = mRenderTimeStamp.mSampleTime;
    const UInt32 n = inFramesToProcess;
    if (mRestartRequested.exchange(false))
        mNextSampleTime = -1.0;
    const Float64 start = mStartTime.load(), stop = mStopTime.load();

    Float64 gap = 0.0;
    // Time jumped forward since the last buffer: if 1512 was expected and t is 2000, then 488
    // frames are missing.
    if (mNextSampleTime != -1.0 && mNextSampleTime < t)
        gap = t - mNextSampleTime;
    else if (mNextSampleTime == -1.0 && t > 0.0)
        gap = start >= 0.0 ? t - start : t;
    // Kept up before the early returns below, so buffers that pass while nothing is delivered do
    // not show up later as a gap.
    mNextSampleTime = t + n;

    if (inBuffer.mNumberBuffers != outBuffer.mNumberBuffers || inBuffer.mNumberBuffers == 0)
        return kAudioUnitErr_FormatNotSupported;
    RealtimeSnapshot<AURecordingDataProcInfo>::Reader target(mDataProc);
    if (!target->proc)
        return noErr;
    // A range with both ends set cannot be placed without a valid sample time.
    if (start >= 0.0 && stop >= 0.0 && !(mRenderTimeStamp.mFlags & kAudioTimeStampSampleTimeValid))
        return noErr;
    if (stop > 0.0 && start > stop)
        return noErr;

    SInt64 offset = 0;
    if (!mRecording.load() && t + n > start) {
        // Frames before the start are skipped: with t 1000, n 512 and start 1200 the offset is
        // 200.
        offset = start > t ? std::lrint(start - t) : 0;
        mRecording.store(true);
    }
    SInt64 tail = 0;
    bool stops = false;
    if (mRecording.load() && stop >= 0.0 && t + n > stop) {
        // Frames past the stop are cut off the end: continuing that example, stop 1300 gives a
        // tail of 212 and leaves 512 - 200 - 212 = 100 frames.
        tail = std::lrint(t + n - stop);
        stops = true;
    }
    if (!mRecording.load())
        return noErr;
    // Offset and tail together can exceed n, so the difference is held at 0 before it becomes
    // unsigned.
    UInt32 count = UInt32(std::max<SInt64>(0, SInt64(n) - offset - tail));

    RealtimeSnapshot<AudioStreamBasicDescription>::Reader format(mConversionFormat);
    const UInt32 bits = format->mBitsPerChannel;
    if (inBuffer.mNumberBuffers == 1 && inBuffer.mBuffers[0].mNumberChannels != outBuffer.mBuffers[0].mNumberChannels)
        return kAudioUnitErr_FormatNotSupported;
    const UInt32 written = writtenBytesPerFrame(bits, inBuffer);
    // Never convert frames the input's buffers do not hold.
    UInt32 available = n;
    // Convert reads at most two buffers, so only those limit the count; one without data allows no
    // frames.
    for (UInt32 b = 0; b < std::min<UInt32>(inBuffer.mNumberBuffers, 2); ++b) {
        const AudioBuffer& buffer = inBuffer.mBuffers[b];
        UInt32 bytesPerFrame = std::max<UInt32>(buffer.mNumberChannels, 1) * sizeof(Float32);
        available = std::min(available, buffer.mData ? buffer.mDataByteSize / bytesPerFrame : 0);
    }
    if (offset >= available)
        count = 0;
    else
        count = std::min<UInt32>(count, available - UInt32(offset));

    // Silence must go out before the converted samples, since it stands for time that lies before
    // them.
    DeliverSilence(*target, gap, format->mBytesPerFrame);

    if (written) {
        const Float32 scale = Float32((1 << (bits - 1)) - 1) * mFinalGain.load();
        // A render larger than the conversion buffer is delivered in pieces that fit it.
        const UInt32 chunkFrames = kConversionBufferBytes / written;
        UInt32 done = 0;
        // Runs at least once, so the procedure is called with zero bytes when no frames are left
        // to deliver.
        do {
            UInt32 frames = std::min(chunkFrames, count - done);
            UInt32 bytes = Convert(inBuffer, UInt32(offset) + done, frames, bits, scale);
            UInt64 announced = UInt64(frames) * format->mBytesPerFrame;
            // The format's frame size sets the byte count, but never beyond what Convert wrote:
            // for 512 frames, a format of 8 bytes against 4 written is cut from 4096 to 2048.
            target->proc(target->context, mConversionBuffer.get(), SInt32(std::min<UInt64>(announced, bytes)));
            done += frames;
        } while (done < count);
    }
    // Cleared only after the last frames before the stop have been delivered.
    if (stops)
        mRecording.store(false);
    return noErr;
}
