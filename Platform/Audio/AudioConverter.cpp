/*
 * Converts PCM between sample formats and rates by pulling source data from a caller's procedure
 * on demand. Each pull is decoded into interleaved floats, which either go straight to the
 * destination encoder or pass through a soxr resampler first when the rates differ. Input that one
 * fill doesn't consume stays buffered for the next, so successive fills continue a single stream.
 * That stream state, including the end-of-input mark, lasts until a reset.
 */
#include "Audio/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Audio/PCMSampleCodec.h"
#include "Audio/Realtime.h"
#include "Audio/ResamplerLibrary.h"

namespace {

constexpr UInt32 kMaxChannels = PCMSampleCodec::kMaxChannels;
// Largest number of input frames one pull asks for.
constexpr UInt32 kMaxPull = 1u << 16;
// Largest block handed to the resampler at once; bigger requests loop.
constexpr UInt32 kOutputChunk = 4096;

} // namespace

// Everything runs on one channel count, taken from the source, because AudioConverterNew rejects
// formats whose counts differ.
struct OpaqueAudioConverter {
    OpaqueAudioConverter(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination)
        : m_source(source)
        , m_destination(destination)
        , m_sourceCodec(source)
        , m_destinationCodec(destination)
        , m_channels(source.mChannelsPerFrame)
    {
        // Every buffer a fill uses is made here, for the largest pull a fill makes: fills run on render threads.
        m_output.resize(std::size_t(kOutputChunk) * m_channels);
        // InputFor grows with its argument and a fill never asks for more than kOutputChunk at
        // once, so no later request exceeds this size. It reads both formats, which the
        // initializer list has already set.
        const std::size_t largestPull = Resamples() ? InputFor(kOutputChunk) : kOutputChunk;
        m_input.resize(largestPull * m_channels);
        m_inputBytes.resize(largestPull * m_sourceCodec.BytesPerFrameInBuffer() * m_sourceCodec.BufferCount());
    }

    // A resampler exists only if MakeResampler loaded the library first, so m_library needs no
    // check of its own.
    ~OpaqueAudioConverter()
    {
        if (m_resampler)
            m_library->destroy(m_resampler);
    }

    bool Resamples() const { return m_source.mSampleRate != m_destination.mSampleRate; }

    // Builds the resampler for the current m_algorithm, replacing any earlier one together with
    // its history. At equal rates it does nothing, and m_resampler stays null, which is how Fill
    // picks the direct path.
    OSStatus MakeResampler()
    {
        if (!Resamples())
            return noErr;
        if (m_resampler)
            m_library->destroy(m_resampler);
        // Cleared before the steps that can fail, so that an early return can't leave a freed
        // handle for the destructor to destroy again.
        m_resampler = nullptr;
        if (!m_library && !(m_library = ResamplerLibrary::Shared()))
            return kAudioConverterErr_FormatNotSupported;
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = m_library->ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality
            = m_library->qualitySpec(m_algorithm == kAudioUnitSRCAlgorithm_Polyphase ? SOXR_HQ : SOXR_MQ, 0);
        // One thread: the resampler runs on the caller's (often real-time) thread.
        soxr_runtime_spec_t runtime = m_library->runtimeSpec(1);
        m_resampler = m_library->create(
            m_source.mSampleRate, m_destination.mSampleRate, m_channels, &error, &io, &quality, &runtime);
        if (error || !m_resampler)
            return kAudioConverterErr_FormatNotSupported;
        m_appliedAlgorithm = m_algorithm;
        return noErr;
    }

    // Drops buffered input and lifts the end mark, so the next fill pulls again. An algorithm
    // change held back while the stream ran takes effect here through a rebuild; otherwise
    // clearing the resampler's history is enough.
    OSStatus Reset()
    {
        m_inputStart = m_inputCount = 0;
        m_ended = false;
        m_started = false;
        if (m_appliedAlgorithm != m_algorithm)
            return MakeResampler();
        if (m_resampler)
            m_library->clear(m_resampler);
        return noErr;
    }

    void ReserveInput(std::size_t frames)
    {
        // Moves the unread frames to the front so that the space of consumed ones is reused. The
        // regions can overlap, hence memmove.
        if (m_inputStart > 0) {
            std::memmove(m_input.data(), m_input.data() + m_inputStart * m_channels,
                m_inputCount * m_channels * sizeof(Float32));
            m_inputStart = 0;
        }
        if (m_input.size() < (m_inputCount + frames) * m_channels)
            m_input.resize((m_inputCount + frames) * m_channels);
    }

    // Asks the pull procedure for input and appends what it gave to the buffered input.
    OSStatus PullInput(AudioConverterComplexInputDataProc proc, void* userData, UInt32 request)
    {
        const UInt32 stride = m_sourceCodec.BytesPerFrameInBuffer();
        const UInt32 buffers = m_sourceCodec.BufferCount();
        // The constructor's sizing already covers the requests Fill makes, so this normally
        // doesn't allocate.
        if (m_inputBytes.size() < std::size_t(request) * stride * buffers)
            m_inputBytes.resize(std::size_t(request) * stride * buffers);
        AudioBufferList* list = m_inputList.list();
        list->mNumberBuffers = buffers;
        for (UInt32 b = 0; b < buffers; ++b) {
            list->mBuffers[b].mNumberChannels = buffers == 1 ? m_channels : 1;
            list->mBuffers[b].mDataByteSize = request * stride;
            // Planar sources get one region per channel, back to back: with 512 frames of 4 bytes,
            // the second channel starts at byte 2048.
            list->mBuffers[b].mData = m_inputBytes.data() + std::size_t(b) * request * stride;
        }
        UInt32 packets = request;
        AudioStreamPacketDescription* descriptions = nullptr;
        // The list is rebuilt before every call because the procedure may change its sizes or
        // point it at its own memory; decoding then reads whatever the list holds afterwards.
        if (OSStatus status = proc(this, &packets, list, &descriptions, userData); status != noErr)
            return status;
        // Success with zero packets means the end of the input. The mark stays set, so the
        // procedure isn't called again until Reset.
        if (packets == 0) {
            m_ended = true;
            return noErr;
        }
        // The reported count is capped by what the buffers really hold, so that Decode doesn't
        // read beyond their stated sizes.
        packets = std::min(packets, m_sourceCodec.FramesAvailable(*list, 0));
        // Packets were claimed but not even one frame is present. That is an error, kept apart
        // from the end of the stream.
        if (packets == 0)
            return kAudioConverterErr_InvalidInputSize;
        ReserveInput(packets);
        m_sourceCodec.Decode(*list, 0, packets, m_input.data() + (m_inputStart + m_inputCount) * m_channels);
        m_inputCount += packets;
        return noErr;
    }

    // Estimates the source frames needed for the given output, rounded up. From 48000 to 44100,
    // 512 output frames need 557.28, so 558 are requested. The floor of 16 avoids tiny pulls, and
    // where the kMaxPull ceiling cuts a request short, Fill's loop pulls again.
    UInt32 InputFor(UInt32 outputFrames) const
    {
        const double ratio = m_source.mSampleRate / m_destination.mSampleRate;
        return UInt32(std::clamp(std::ceil(outputFrames * ratio), 16.0, double(kMaxPull)));
    }

    // Loops until the request is met, the input ends or a pull fails. ioPackets enters as the
    // wanted count and leaves as the count made, so a short count with noErr marks the end of the
    // stream.
    OSStatus Fill(AudioConverterComplexInputDataProc proc, void* userData, UInt32& ioPackets, AudioBufferList& out)
    {
        const UInt32 wanted = std::min(ioPackets, m_destinationCodec.FramesAvailable(out, 0));
        // A request for zero packets succeeds with nothing to do; only a buffer too small for one
        // frame is refused.
        if (wanted == 0 && ioPackets != 0)
            return kAudioConverterErr_InvalidOutputSize;
        UInt32 produced = 0;
        OSStatus result = noErr;
        while (produced < wanted) {
            const UInt32 chunk = std::min(wanted - produced, kOutputChunk);
            // New input is pulled only once the buffered frames are used up, so leftovers from an
            // earlier fill go out first and keep their order.
            if (m_inputCount == 0 && !m_ended) {
                const UInt32 request = m_resampler ? InputFor(chunk) : chunk;
                result = PullInput(proc, userData, request);
                if (result != noErr)
                    break;
                m_started = true;
            }
            UInt32 made = 0;
            if (m_resampler) {
                const Float32* in = m_inputCount ? m_input.data() + m_inputStart * m_channels : nullptr;
                std::size_t used = 0;
                std::size_t done = 0;
                // Null input tells soxr that the stream is over and makes it flush the tail still
                // held in its filter. Before the end, a round may consume input and yield nothing
                // while the filter fills.
                if (m_library->process(
                        m_resampler, m_ended && !in ? nullptr : in, m_inputCount, &used, m_output.data(), chunk, &done))
                    return kAudioConverterErr_FormatNotSupported;
                m_inputStart += used;
                m_inputCount -= used;
                made = UInt32(done);
                m_destinationCodec.Encode(m_output.data(), made, out, produced);
                // All three conditions are needed: without the end mark, an empty round only means
                // that more input is required.
                if (made == 0 && used == 0 && m_ended)
                    break; // drained
            } else {
                if (m_inputCount == 0)
                    break; // ended
                // A short pull just takes more rounds: for 512 wanted frames and a pull of 300,
                // the first round writes 300 and the second asks for 212.
                made = std::min<UInt32>(chunk, UInt32(m_inputCount));
                m_destinationCodec.Encode(m_input.data() + m_inputStart * m_channels, made, out, produced);
                m_inputStart += made;
                m_inputCount -= made;
            }
            produced += made;
        }
        // After a failed pull, the frames already written are still reported along with the error.
        // The end mark isn't set, so a later fill calls the procedure again.
        ioPackets = produced;
        return result;
    }

    AudioStreamBasicDescription m_source;
    AudioStreamBasicDescription m_destination;
    PCMSampleCodec m_sourceCodec;
    PCMSampleCodec m_destinationCodec;
    UInt32 m_channels;
    UInt32 m_algorithm = kAudioUnitSRCAlgorithm_MediumQuality;
    // The setting the current resampler was built with. It can differ from m_algorithm while a
    // change waits for Reset.
    UInt32 m_appliedAlgorithm = kAudioUnitSRCAlgorithm_MediumQuality;
    const ResamplerLibrary* m_library = nullptr;
    soxr_t m_resampler = nullptr;
    // Decoded input not yet consumed: interleaved floats from frame m_inputStart, m_inputCount frames.
    std::vector<Float32> m_input;
    std::size_t m_inputStart = 0;
    std::size_t m_inputCount = 0;
    std::vector<Float32> m_output;
    std::vector<UInt8> m_inputBytes;
    AudioBufferListN<kMaxChannels> m_inputList; // the buffer list handed to the pull procedure
    bool m_ended = false;
    // Set by the first successful pull; from then on a new algorithm waits for Reset.
    bool m_started = false;
};

OSStatus AudioConverterNew(const AudioStreamBasicDescription* inSourceFormat,
    const AudioStreamBasicDescription* inDestinationFormat, AudioConverterRef* outAudioConverter)
{
    NOT_REALTIME;
    if (!inSourceFormat || !inDestinationFormat || !outAudioConverter)
        return paramErr;
    *outAudioConverter = nullptr;
    // Equal channel counts are required because nothing here mixes or maps channels.
    if (!PCMSampleCodec::IsSupported(*inSourceFormat) || !PCMSampleCodec::IsSupported(*inDestinationFormat)
        || inSourceFormat->mChannelsPerFrame != inDestinationFormat->mChannelsPerFrame
        || inSourceFormat->mChannelsPerFrame > kMaxChannels)
        return kAudioConverterErr_FormatNotSupported;
    auto* converter = new (std::nothrow) OpaqueAudioConverter(*inSourceFormat, *inDestinationFormat);
    if (!converter)
        return memFullErr;
    if (OSStatus status = converter->MakeResampler(); status != noErr) {
        delete converter;
        return status;
    }
    *outAudioConverter = converter;
    return noErr;
}

OSStatus AudioConverterDispose(AudioConverterRef inAudioConverter)
{
    NOT_REALTIME;
    if (!inAudioConverter)
        return paramErr;
    delete inAudioConverter;
    return noErr;
}

OSStatus AudioConverterReset(AudioConverterRef inAudioConverter)
{
    return inAudioConverter ? inAudioConverter->Reset() : paramErr;
}

// Also serves the getter and setter as their check for a null converter or an unknown property,
// which is why both outputs may be null. Every supported property is a single UInt32.
OSStatus AudioConverterGetPropertyInfo(
    AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID, UInt32* outSize, Boolean* outWritable)
{
    if (!inAudioConverter)
        return paramErr;
    Boolean writable = false;
    switch (inPropertyID) {
    case kAudioConverterSampleRateConverterAlgorithm:
        writable = true;
        break;
    case kAudioConverterPropertyCalculateOutputBufferSize:
    case kAudioConverterPropertyCalculateInputBufferSize:
        break;
    default:
        return kAudioConverterErr_PropertyNotSupported;
    }
    if (outSize)
        *outSize = sizeof(UInt32);
    if (outWritable)
        *outWritable = writable;
    return noErr;
}

OSStatus AudioConverterGetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
    UInt32* ioPropertyDataSize, void* outPropertyData)
{
    if (OSStatus status = AudioConverterGetPropertyInfo(inAudioConverter, inPropertyID, nullptr, nullptr);
        status != noErr)
        return status;
    if (!ioPropertyDataSize || !outPropertyData)
        return paramErr;
    if (*ioPropertyDataSize < sizeof(UInt32))
        return kAudioConverterErr_BadPropertySizeError;
    *ioPropertyDataSize = sizeof(UInt32);
    const AudioStreamBasicDescription& in = inAudioConverter->m_source;
    const AudioStreamBasicDescription& out = inAudioConverter->m_destination;
    UInt32 value;
    // The two size properties use the buffer both ways: the caller's byte count is read here and
    // later overwritten by the answer. memcpy spares the caller any alignment duty.
    std::memcpy(&value, outPropertyData, sizeof(value));
    switch (inPropertyID) {
    case kAudioConverterSampleRateConverterAlgorithm:
        value = inAudioConverter->m_algorithm;
        break;
    case kAudioConverterPropertyCalculateOutputBufferSize: {
        // Whole input packets are scaled by the rate ratio and rounded up. From 44100 to 48000,
        // with 4-byte input and 8-byte output packets, 4096 bytes are 1024 frames, which become
        // 1115 frames or 8920 bytes.
        const double frames = std::ceil(double(value / in.mBytesPerPacket) * out.mSampleRate / in.mSampleRate);
        // Capped first, since converting a double beyond the UInt32 range is undefined.
        value = UInt32(std::min(frames * out.mBytesPerPacket, double(UINT32_MAX)));
        break;
    }
    case kAudioConverterPropertyCalculateInputBufferSize: {
        // The reverse calculation also rounds up, so a round trip can grow: in the same example
        // 8920 output bytes give 1025 input frames, or 4100 bytes.
        const double frames = std::ceil(double(value / out.mBytesPerPacket) * in.mSampleRate / out.mSampleRate);
        value = UInt32(std::min(frames * in.mBytesPerPacket, double(UINT32_MAX)));
        break;
    }
    }
    std::memcpy(outPropertyData, &value, sizeof(value));
    return noErr;
}

OSStatus AudioConverterSetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
    UInt32 inPropertyDataSize, const void* inPropertyData)
{
    NOT_REALTIME;
    Boolean writable = false;
    if (OSStatus status = AudioConverterGetPropertyInfo(inAudioConverter, inPropertyID, nullptr, &writable);
        status != noErr)
        return status;
    if (!writable)
        return kAudioConverterErr_PropertyNotSupported;
    if (!inPropertyData)
        return paramErr;
    if (inPropertyDataSize != sizeof(UInt32))
        return kAudioConverterErr_BadPropertySizeError;
    UInt32 algorithm;
    std::memcpy(&algorithm, inPropertyData, sizeof(algorithm));
    if (algorithm != kAudioUnitSRCAlgorithm_MediumQuality && algorithm != kAudioUnitSRCAlgorithm_Polyphase)
        return paramErr;
    // Stored even when the rebuild is postponed, so that the getter reports the new choice and
    // Reset can notice the difference.
    inAudioConverter->m_algorithm = algorithm;
    // A running stream keeps its resampler, whose history holds its alignment, until the next reset.
    if (!inAudioConverter->m_started && algorithm != inAudioConverter->m_appliedAlgorithm)
        return inAudioConverter->MakeResampler();
    return noErr;
}

// outPacketDescription is never written.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef inAudioConverter,
    AudioConverterComplexInputDataProc inInputDataProc, void* inInputDataProcUserData, UInt32* ioOutputDataPacketSize,
    AudioBufferList* outOutputData, AudioStreamPacketDescription* outPacketDescription)
{
    if (!inAudioConverter || !inInputDataProc || !ioOutputDataPacketSize || !outOutputData)
        return paramErr;
    return inAudioConverter->Fill(inInputDataProc, inInputDataProcUserData, *ioOutputDataPacketSize, *outOutputData);
}
