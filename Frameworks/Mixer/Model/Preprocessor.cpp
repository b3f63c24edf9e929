/*
 * Pulls a caller's block of audio through a chain of modules, converting format and rate on the
 * way. Process asks the output converter for data, which calls PullFromChain to render the chain's
 * tail; the chain's head calls RenderInput, which draws on the input converter, and that reads the
 * source bytes through PullFromInput. The end of the source travels back up through mInputEnded
 * and mFramesDelivered, which trim the silence that pads the last render. Initialize must have
 * installed the modules and SetOutputFormat must have built both converters before Process is
 * called.
 */
#include "Mixer/Model/Preprocessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Audio/AudioUnitCalls.h"
#include "Audio/RealtimeThreadMark.h"
#include "Mixer/Model/ConverterQuality.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/GraphEditScope.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/RequireText.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

const char* const kPreprocessorSource = "Model/Preprocessor";

// Frames of output converted per pass through the chain.
constexpr UInt32 kChunkFrames = 1024;

} // namespace

// The pass-through module heads the chain, giving the input callback and the processing format a
// fixed place whatever the inserts are.
KVPreprocessor::KVPreprocessor()
    : mInputFormat(KVModule::DefaultFormat())
    , mOutputFormat(KVModule::DefaultFormat())
    , mInputModule(std::make_unique<KVModule>())
{
    mInputModule->Initialize({ kAudioUnitType_Mixer, kPassThroughSubtype, kBuiltInUnitManufacturer, 0, 0 });
    mInserts = std::make_unique<KVModuleChain>();
}

KVPreprocessor::~KVPreprocessor()
{
    DisposeConverters();
    // An exception leaving a destructor would end the process, so a failed detach is reported and
    // destruction goes on.
    try {
        if (mInserts && mInserts->IsInstalled())
            DetachParameterEventQueue(mInserts->GetTail());
    } catch (const KVError& error) {
        std::fprintf(stderr, "KVPreprocessor: %s failed with %d\n", error.Expression(), int(error.Status()));
    }
    // The inserts go before the input module, which they were installed on as their source.
    mInserts.reset();
    mInputModule.reset();
}

void KVPreprocessor::DisposeConverters()
{
    if (mInputConverter)
        AudioConverterDispose(mInputConverter);
    if (mOutputConverter)
        AudioConverterDispose(mOutputConverter);
    // Cleared so that a failed rebuild in SetOutputFormat leaves null rather than a disposed
    // converter, which Process would use and the destructor would dispose again.
    mInputConverter = nullptr;
    mOutputConverter = nullptr;
}

void KVPreprocessor::Initialize()
{
    // The order matters: the inserts are installed on the input module, and the event queue needs
    // the tail they provide. The callback comes last, on a unit that exists once its module is
    // installed.
    mInputModule->Install(this, nullptr);
    mInserts->Install(this, mInputModule.get());
    AttachParameterEventQueue(mInserts->GetTail());
    KVGraphOwner::Initialize();
    AURenderCallbackStruct callback { RenderInputHelper, this };
    KVRequireNoErr(::AudioUnitSetProperty(GetInputModule()->GetUnit(), kAudioUnitProperty_SetRenderCallback,
                       kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
        kPreprocessorSource);
}

void KVPreprocessor::SetOutputFormat(const AudioStreamBasicDescription& format)
{
    mOutputFormat = format;
    // The chain runs in 32-bit float with the input's channel count at the output's rate. With
    // 44.1 kHz stereo in and 48 kHz mono out, it runs at 48 kHz stereo: the input converter
    // resamples and the output converter reduces the channels.
    AudioStreamBasicDescription processformat {};
    KVRequireNoErr(
        ::KVStreamFormatBuildDescription(mInputFormat.mChannelsPerFrame, mOutputFormat.mSampleRate, kKVSamplesAreFloat,
            kAudioFormatFlagsNativeEndian != 0, false, 8 * sizeof(Float32), &processformat),
        kPreprocessorSource);
    {
        KVGraphEditScope scope(this, true);
        // The format is set at the head first and then carried on to the inserts, which take
        // theirs from what precedes them.
        mInputModule->SetInputFormat(processformat);
        mInputModule->ResyncFormatFromInput();
        mInserts->ResyncFormatFromInput();
    }
    // The new converters start without the quality given to the old ones, so
    // SetSampleRateConverter has to be called after this.
    DisposeConverters();
    KVRequireNoErr(::AudioConverterNew(&mInputFormat, &processformat, &mInputConverter), kPreprocessorSource);
    KVRequireNoErr(::AudioConverterNew(&processformat, &mOutputFormat, &mOutputConverter), kPreprocessorSource);
}

void KVPreprocessor::SetSampleRateConverter(KVMixerSRCQuality quality)
{
    if (mInputFormat.mSampleRate == mOutputFormat.mSampleRate)
        return;
    // The rate changes in the input converter, since the chain already runs at the output rate;
    // the output converter needs no setting.
    KVSetConverterQuality(mInputConverter, quality, kPreprocessorSource);
}

Float64 KVPreprocessor::CalculateTimeBasedPropertyFrames(AudioUnitPropertyID property)
{
    // Seconds become frames at the output rate, rounded up so that a partial frame is covered:
    // 0.0101 s at 48 kHz is 484.8 and gives 485.
    return std::ceil(mInserts->CalculateTimeBasedProperty(property) * mOutputFormat.mSampleRate);
}

Float64 KVPreprocessor::CalculateLatency() { return CalculateTimeBasedPropertyFrames(kAudioUnitProperty_Latency); }

Float64 KVPreprocessor::CalculateTailTime() { return CalculateTimeBasedPropertyFrames(kAudioUnitProperty_TailTime); }

// On entry dstlen is the capacity in bytes, on return the bytes written, which may be fewer. A
// failure throws and leaves dstlen as it was. The source is read in place, so it must stay valid
// for the whole call.
void KVPreprocessor::Process(Float64 time, const void* src, UInt32 srclen, void* dst, UInt32& dstlen)
{
    // A manual pull: the caller's thread renders the chain.
    RealtimeThreadMark renderThread;
    // Without both converters there is no path; refusing here also keeps a failed
    // format's zero packet size out of the divisions below.
    KVRequireText(HasConverters(), paramErr, "mOutputConverter != NULL", kPreprocessorSource);
    mCurrentSampleTime = std::floor(time);
    mSourceCursor = static_cast<const UInt8*>(src);
    mSourceBytesLeft = srclen;
    mInputEnded = false;
    // Each call converts its own source as a whole: the converters start afresh, since
    // the end of the previous call's source ended their input.
    KVRequireNoErr(::AudioConverterReset(mInputConverter), kPreprocessorSource);
    KVRequireNoErr(::AudioConverterReset(mOutputConverter), kPreprocessorSource);

    const UInt32 packetBytes = mOutputFormat.mBytesPerPacket;
    const bool resampling = mInputFormat.mSampleRate != mOutputFormat.mSampleRate;
    // A capacity that is not a whole number of packets is used up to its last whole packet.
    UInt32 remaining = dstlen - dstlen % packetBytes;
    const UInt32 chunkLimit = kChunkFrames * packetBytes;
    auto* out = static_cast<UInt8*>(dst);
    UInt32 written = 0;
    // A resampler still holds frames after the last source byte was taken: run until it is drained.
    while (remaining != 0 && !mInputEnded && (mSourceBytesLeft != 0 || (resampling && srclen != 0))) {
        // With 4-byte packets and a capacity of 5003 bytes, 5000 are usable; full passes then take
        // 4096 bytes and 904 bytes.
        const UInt32 n = std::min(remaining, chunkLimit);
        UInt32 packets = n / packetBytes;
        AudioBufferListN<1> buffers;
        buffers->mBuffers[0] = { mOutputFormat.mChannelsPerFrame, n, out };
        KVRequireNoErr(::AudioConverterFillComplexBuffer(
                           mOutputConverter, PullFromChainHelper, this, &packets, buffers.list(), NULL),
            kPreprocessorSource);
        const UInt32 produced = packets * packetBytes;
        remaining -= produced;
        out += produced;
        written += produced;
        mCurrentSampleTime += packets;
        // Nothing produced means the converter is drained; without this exit the loop would go on
        // with remaining unchanged.
        if (packets == 0)
            break;
    }
    dstlen = written;
}

// The three static helpers are C callbacks whose context is the preprocessor, so its address must
// not change while they are registered.
OSStatus KVPreprocessor::RenderInputHelper(
    void* context, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
{
    return static_cast<KVPreprocessor*>(context)->RenderInput(frames, *data);
}

OSStatus KVPreprocessor::RenderInput(UInt32 frames, AudioBufferList& data)
{
    UInt32 packets = frames;
    OSStatus status
        = AudioConverterFillComplexBuffer(mInputConverter, PullFromInputHelper, this, &packets, &data, NULL);
    // The converter has replaced the count asked for with the count delivered. PullFromChain uses
    // it to cut the padding: of 512 frames asked with 200 delivered, the other 312 are zeroed here
    // and 200 are handed on there.
    mFramesDelivered = packets;
    if (status != noErr)
        return status;
    if (packets < frames) {
        // The source is used up: what the chain renders beyond it is silence, not stale memory.
        mInputEnded = true;
        for (UInt32 b = 0; b < data.mNumberBuffers; ++b) {
            AudioBuffer& buffer = data.mBuffers[b];
            // Taken from the buffer's own size, so it fits both interleaved and one-channel
            // buffers; an empty buffer gives 0 and is skipped.
            const UInt32 frameBytes = frames ? buffer.mDataByteSize / frames : 0;
            if (buffer.mData && frameBytes)
                std::memset(static_cast<UInt8*>(buffer.mData) + std::size_t(packets) * frameBytes, 0,
                    std::size_t(frames - packets) * frameBytes);
        }
    }
    return noErr;
}

OSStatus KVPreprocessor::PullFromInputHelper(
    AudioConverterRef, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**, void* context)
{
    return static_cast<KVPreprocessor*>(context)->PullFromInput(*packets, *data);
}

OSStatus KVPreprocessor::PullFromInput(UInt32& packets, AudioBufferList& data)
{
    const UInt32 packetBytes = mInputFormat.mBytesPerPacket;
    // Widened to 64 bits because a large packet count times the packet size could overflow 32.
    const UInt64 asked = UInt64(packets) * packetBytes;
    // Only whole packets are handed on; a trailing fragment of one is dropped.
    UInt32 n = UInt32(std::min<UInt64>(mSourceBytesLeft, asked));
    n -= n % packetBytes;
    data.mNumberBuffers = 1;
    data.mBuffers[0].mNumberChannels = mInputFormat.mChannelsPerFrame;
    data.mBuffers[0].mDataByteSize = n;
    data.mBuffers[0].mData = const_cast<UInt8*>(mSourceCursor);
    mSourceCursor += n;
    // When less than a packet is left, the remainder is set to 0 so that Process does not keep
    // looping for it. With 10 bytes and 4-byte packets, a large request takes 8, and the next
    // takes none and clears the last 2.
    mSourceBytesLeft = n ? mSourceBytesLeft - n : 0;
    packets = n / packetBytes;
    return noErr;
}

OSStatus KVPreprocessor::PullFromChainHelper(
    AudioConverterRef, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**, void* context)
{
    return static_cast<KVPreprocessor*>(context)->PullFromChain(*packets, *data);
}

OSStatus KVPreprocessor::PullFromChain(UInt32& packets, AudioBufferList& data)
{
    // The source ended in an earlier render, so zero packets without an error tell the output
    // converter that its input is over.
    if (mInputEnded) {
        packets = 0;
        return noErr;
    }
    AudioTimeStamp timestamp {};
    timestamp.mFlags = kAudioTimeStampSampleTimeValid;
    timestamp.mSampleTime = mCurrentSampleTime;
    // Sized for one float channel per buffer: 512 frames make 2048 bytes in each.
    for (UInt32 b = 0; b < data.mNumberBuffers; ++b)
        data.mBuffers[b].mDataByteSize = packets * sizeof(Float32);
    AudioUnitRenderActionFlags flags = 0;
    OSStatus status = AudioUnitRender(mInserts->GetTail()->GetUnit(), &flags, &timestamp, 0, packets, &data);
    if (status != noErr) {
        std::fprintf(stderr, "KVPreprocessor::PullFromChain: failed to render chain (%ld)\n", long(status));
        if (mInserts->CountModules() != 0) {
            // Looking up the module may throw, and an exception must not pass through the
            // converter that called this function.
            try {
                KVModule* first = mInserts->GetIndexedModule(0);
                std::fprintf(
                    stderr, "KVPreprocessor::PullFromChain: input @ %f\n", first->GetInputFormat().mSampleRate);
                std::fprintf(
                    stderr, "KVPreprocessor::PullFromChain: output @ %f\n", first->GetOutputFormat().mSampleRate);
            } catch (const KVError&) {
                // The report is best effort; the render's own status is what counts.
            }
        }
        // The status goes back through the output converter to Process, which raises it as an
        // error.
        return status;
    }
    // Frames past the end of the source are not handed on.
    if (mInputEnded)
        packets = mFramesDelivered;
    return noErr;
}
