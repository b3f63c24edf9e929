// Converter creation and filling from formats and samples taken from outside bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Audio/AudioConverter.h"

namespace {

// Runs a converter through formats, settings and sample data that all come from one stream of
// bytes. The entry point reads two formats and the output size, then fills an output list in three
// passes. During a fill the converter calls back into Pull, which draws its choices from the same
// Reader through the Input context. An exhausted Reader yields zeros instead of failing, so a
// short input still gives a complete setup.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte()
    {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    double Double()
    {
        double value = 0;
        // A remainder shorter than eight bytes is left unread and gives 0.
        if (size >= sizeof(value)) {
            std::memcpy(&value, data, sizeof(value));
            data += sizeof(value);
            size -= sizeof(value);
        }
        return value;
    }
};

AudioStreamBasicDescription ReadFormat(Reader& in, UInt32 channels)
{
    static const double kRates[] = { 8000, 11025, 22050, 44100, 48000, 96000, 192000 };
    const std::uint8_t flags = in.Byte();
    const std::uint8_t choice = in.Byte();
    static const UInt32 kBits[] = { 16, 24, 32, 64, 8, 0 };
    // One byte picks both depth and rate: choice 10 gives 10 % 6 = 4, so 8 bits, and 10 >> 3 = 1,
    // so 11025 Hz. From 56 upwards the rate is a raw double, which may be NaN or negative.
    const UInt32 bits = kBits[choice % 6];
    const double rate = (choice >> 3) < 7 ? kRates[choice >> 3] : in.Double();
    const bool interleaved = !(flags & kAudioFormatFlagIsNonInterleaved);
    // Interleaved 16-bit stereo gives 2 * 2 = 4 bytes; bit 0x80 makes it 5, a frame size that
    // disagrees with the depth. The mask 0x3f below keeps that bit out of the format's flags.
    const UInt32 frameBytes = bits / 8 * (interleaved ? channels : 1) + ((flags & 0x80) ? 1 : 0);
    return { rate, kAudioFormatLinearPCM, UInt32(flags & 0x3f), frameBytes, 1, frameBytes, channels, bits, 0 };
}

// The blocks live here because the converter reads them after Pull has returned. Growing the outer
// vector moves the inner ones, so pointers already handed out for earlier buffers stay valid.
struct Input {
    Reader* reader;
    std::vector<std::vector<std::uint8_t>> held; // one block per buffer handed over
    bool fail;
};

OSStatus Pull(AudioConverterRef, UInt32* packets, AudioBufferList* list, AudioStreamPacketDescription**, void* context)
{
    auto* input = static_cast<Input*>(context);
    Reader& in = *input->reader;
    // Bit 0 keeps the requested packet count and bit 1 swaps in our own buffers. Mode 6 offers at
    // most 6 packets from blocks of up to 255 * 16 = 4080 bytes.
    const std::uint8_t mode = in.Byte();
    if (mode == 0xff && input->fail)
        return -1;
    *packets = mode & 1 ? *packets : std::min<UInt32>(*packets, mode);
    // Either fill the converter's buffers or hand it buffers of our own of a size we choose.
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
        if (mode & 2) {
            if (input->held.size() <= b)
                input->held.resize(b + 1);
            input->held[b].assign(in.Byte() * 16u, 0);
            list->mBuffers[b].mData = input->held[b].data();
            list->mBuffers[b].mDataByteSize = UInt32(input->held[b].size());
        }
        const std::size_t bytes = std::min<std::size_t>(list->mBuffers[b].mDataByteSize, in.size);
        if (list->mBuffers[b].mData)
            std::memcpy(list->mBuffers[b].mData, in.data, bytes);
    }
    // No packets with noErr tells the converter that the input has ended. Each call uses up a mode
    // byte, so this point is reached.
    if (in.size == 0)
        *packets = 0;
    return noErr;
}

constexpr UInt32 kMaxChannels = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in { data, size };
    const UInt32 channels = 1 + in.Byte() % kMaxChannels;
    const AudioStreamBasicDescription from = ReadFormat(in, channels);
    const AudioStreamBasicDescription to = ReadFormat(in, channels);
    AudioConverterRef converter = nullptr;
    if (AudioConverterNew(&from, &to, &converter) != noErr)
        return 0;
    UInt32 algorithm = in.Byte() & 1 ? kAudioUnitSRCAlgorithm_Polyphase : kAudioUnitSRCAlgorithm_MediumQuality;
    AudioConverterSetProperty(converter, kAudioConverterSampleRateConverterAlgorithm, sizeof(algorithm), &algorithm);
    const UInt32 frames = in.Byte() * 8u + in.Byte();
    const bool interleaved = !(to.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    const UInt32 buffers = interleaved ? 1 : channels;
    // The extra byte keeps data() a real pointer when frames or the frame size is 0.
    std::vector<std::uint8_t> out(std::size_t(frames) * to.mBytesPerFrame * buffers + 1);
    AudioBufferListN<kMaxChannels> storage;
    AudioBufferList* list = storage.list();
    list->mNumberBuffers = buffers;
    for (UInt32 b = 0; b < buffers; ++b)
        list->mBuffers[b] = { interleaved ? channels : 1, frames * to.mBytesPerFrame,
            out.data() + std::size_t(b) * frames * to.mBytesPerFrame };
    Input input { &in, {}, bool(in.Byte() & 1) };
    // The second pass continues from the first one's state; the third starts after a reset. Errors
    // are accepted, but reporting more frames than requested is not.
    for (int pass = 0; pass < 3; ++pass) {
        UInt32 count = frames;
        AudioConverterFillComplexBuffer(converter, Pull, &input, &count, list, nullptr);
        if (count > frames)
            __builtin_trap();
        if (pass == 1)
            AudioConverterReset(converter);
    }
    AudioConverterDispose(converter);
    return 0;
}
