/*
 * Runs the converter's C calls against pull callbacks that serve samples from memory, and checks
 * the accuracy, formats, refusals, sizes and allocations that come out. Format and FloatFormat
 * build the stream descriptions, and Source feeds a signal whose end it marks by giving fewer
 * packets than asked, with noErr. Convert drains a whole signal through a fresh converter until a
 * block comes back short, so the sine test can compare complete signals. The closing test covers
 * ResamplerLibrary, which finds the resampler by library name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Audio/AudioConverter.h"
#include "Audio/ResamplerLibrary.h"
#include "TestSupport/AllocationCounter.h"

namespace {

AudioStreamBasicDescription Format(Float64 rate, UInt32 channels, UInt32 flags, UInt32 bits)
{
    const bool interleaved = !(flags & kAudioFormatFlagIsNonInterleaved);
    // A planar description gives the size of one buffer, which holds a single channel, so the
    // channel count enters only when interleaved: 24-bit stereo is 6 bytes a frame interleaved and
    // 3 planar.
    const UInt32 frameBytes = bits / 8 * (interleaved ? channels : 1);
    return { rate, kAudioFormatLinearPCM, flags | kAudioFormatFlagIsPacked, frameBytes, 1, frameBytes, channels, bits,
        0 };
}

// Planar, so each channel has its own buffer. With one channel the layout is the same as
// interleaved, which lets Source and Convert work with a single buffer.
AudioStreamBasicDescription FloatFormat(Float64 rate, UInt32 channels)
{
    return Format(rate, channels, kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved, 32);
}

// Supplies one channel of planar floats from a vector, a slice at a time, then ends.
struct Source {
    // Borrowed: the vector has to outlive every fill that pulls from this source.
    const std::vector<float>* samples;
    std::size_t position = 0;
    UInt32 largestRequest = 0;

    // Copies into the buffer the converter offers, which must have room for the packets requested.
    // The position lives here and not in the converter, so resetting a converter does not rewind
    // its source.
    static OSStatus Pull(
        AudioConverterRef, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**, void* context)
    {
        auto* self = static_cast<Source*>(context);
        self->largestRequest = std::max(self->largestRequest, *packets);
        // The last pull is short and those after it give 0 packets, still with noErr, which is how
        // the end of the input is told. With 44100 samples asked for in 512s, the pull at 44032
        // gives 68.
        const std::size_t left = self->samples->size() - self->position;
        *packets = UInt32(std::min<std::size_t>(*packets, left));
        std::memcpy(data->mBuffers[0].mData, self->samples->data() + self->position, *packets * sizeof(float));
        data->mBuffers[0].mDataByteSize = *packets * sizeof(float);
        self->position += *packets;
        return noErr;
    }
};

// Each call makes its own converter, so no filter history passes from one conversion to the next.
// The algorithm is set before the first fill.
std::vector<float> Convert(const std::vector<float>& input, Float64 from, Float64 to, UInt32 algorithm)
{
    AudioStreamBasicDescription in = FloatFormat(from, 1), out = FloatFormat(to, 1);
    AudioConverterRef converter = nullptr;
    EXPECT_EQ(AudioConverterNew(&in, &out, &converter), noErr);
    EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterSampleRateConverterAlgorithm, 4, &algorithm), noErr);
    Source source { &input };
    std::vector<float> output;
    std::vector<float> block(512);
    for (;;) {
        AudioBufferList list { 1, { { 1, UInt32(block.size() * 4), block.data() } } };
        // Carries the frames wanted in and the frames made out, so it is set again for each block.
        UInt32 frames = UInt32(block.size());
        EXPECT_EQ(AudioConverterFillComplexBuffer(converter, Source::Pull, &source, &frames, &list, nullptr), noErr);
        output.insert(output.end(), block.begin(), block.begin() + frames);
        // A short block means the source has ended and the converter has given up its tail. 48000
        // frames come as 93 full blocks and one of 384; a total that is an exact multiple of 512
        // takes one more pass, which makes 0 frames.
        if (frames < block.size())
            break;
    }
    AudioConverterDispose(converter);
    return output;
}

// Half amplitude leaves room for the resampler to overshoot a little below full scale. The phase
// is computed from the index each time, so rounding does not build up along the signal.
std::vector<float> Sine(std::size_t frames, double hz, double rate)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = float(0.5 * std::sin(2.0 * M_PI * hz * double(i) / rate));
    return samples;
}

} // namespace

TEST(AudioConverter, SineThroughAnotherRateAndBackStaysAligned)
{
    for (UInt32 algorithm : { kAudioUnitSRCAlgorithm_MediumQuality, kAudioUnitSRCAlgorithm_Polyphase }) {
        SCOPED_TRACE(algorithm);
        // One second of signal, so the converted length should equal the target rate: 44100 ×
        // 48000 / 44100 = 48000 frames.
        const std::vector<float> original = Sine(44100, 1000.0, 44100.0);
        const std::vector<float> up = Convert(original, 44100.0, 48000.0, algorithm);
        EXPECT_NEAR(double(up.size()), 48000.0, 2.0);
        // Frame n at 48 kHz is the original at n × 44100 / 48000: no delay.
        double upError = 0.0;
        // The first 2000 frames and about the last 2000 are left out, because there the resampling
        // filter reaches past the ends of the signal.
        for (std::size_t n = 2000; n < 46000; ++n)
            upError = std::max(
                upError, std::abs(double(up[n]) - 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(n) / 48000.0)));
        // Tight enough to catch a delay far below one frame: at 48 kHz a 1 kHz sine of amplitude
        // 0.5 moves up to 0.5 × 2π / 48 = 0.065 between frames, so 2e-3 is about 0.03 of a frame.
        EXPECT_LT(upError, 2e-3);

        const std::vector<float> back = Convert(up, 48000.0, 44100.0, algorithm);
        // Fatal on failure, since the loop below indexes up to frame 41999.
        ASSERT_GE(back.size(), 44000u);
        double error = 0.0;
        for (std::size_t n = 2000; n < 42000; ++n)
            error = std::max(error, std::abs(double(back[n]) - double(original[n])));
        // Looser than the bound above because the errors of two conversions add up.
        EXPECT_LT(error, 3e-3);
    }
}

TEST(AudioConverter, ResetStartsTheStreamAgainAtInputFrameZero)
{
    const std::vector<float> input = Sine(8192, 440.0, 44100.0);
    AudioStreamBasicDescription in = FloatFormat(44100, 1), out = FloatFormat(48000, 1);
    AudioConverterRef converter = nullptr;
    ASSERT_EQ(AudioConverterNew(&in, &out, &converter), noErr);
    std::vector<float> first(1024), second(1024);
    for (std::vector<float>* block : { &first, &second }) {
        // A new source on each pass starts at input frame 0, while the converter is the same. Any
        // history or fractional position that survived the reset would make the second block
        // differ from the first.
        Source source { &input };
        AudioBufferList list { 1, { { 1, 4096, block->data() } } };
        // 1024 frames at 48 kHz need about 941 input frames, plus what the filter reads ahead, so
        // the 8192 supplied do not run out.
        UInt32 frames = 1024;
        ASSERT_EQ(AudioConverterFillComplexBuffer(converter, Source::Pull, &source, &frames, &list, nullptr), noErr);
        ASSERT_EQ(frames, 1024u);
        ASSERT_EQ(AudioConverterReset(converter), noErr);
    }
    EXPECT_EQ(first, second);
    AudioConverterDispose(converter);
}

// Encodes interleaved floats into each format and decodes them back with a second converter. Both
// directions keep the rate, so what differs afterwards comes from the sample format alone.
TEST(AudioConverter, SampleFormatsRoundTripThroughFloat)
{
    struct Case {
        const char* name;
        UInt32 flags;
        UInt32 bits;
        // One integer step for the 16 and 24-bit formats. Full scale needs all of it: 1.5 clips to
        // 32767 / 32768 in int16, one step short of the 1.0 expected. The float formats must come
        // back exactly.
        double tolerance;
    };
    const UInt32 big = kAudioFormatFlagIsBigEndian;
    const UInt32 planar = kAudioFormatFlagIsNonInterleaved;
    const Case cases[] = {
        { "int16 native interleaved", kAudioFormatFlagIsSignedInteger, 16, 1.0 / 32768 },
        { "int16 big-endian", kAudioFormatFlagIsSignedInteger | big, 16, 1.0 / 32768 },
        { "int24 big-endian interleaved", kAudioFormatFlagIsSignedInteger | big, 24, 1.0 / 8388608 },
        { "int24 native planar", kAudioFormatFlagIsSignedInteger | planar, 24, 1.0 / 8388608 },
        { "int32 native", kAudioFormatFlagIsSignedInteger, 32, 1e-7 },
        { "float32 big-endian planar", kAudioFormatFlagIsFloat | big | planar, 32, 0.0 },
        { "float32 native planar", kAudioFormatFlagsNativeFloatPacked | planar, 32, 0.0 },
        { "float64 native", kAudioFormatFlagIsFloat, 64, 0.0 },
    };
    // Full scale clips to the largest integer; out-of-range values clip; NaN becomes silence in integers.
    const std::vector<float> stereo = { 0.0f, -1.0f, 0.5f, -0.25f, 0.999f, 1.5f, -2.0f, 0.123456f };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStreamBasicDescription floats = Format(44100, 2, kAudioFormatFlagsNativeFloatPacked, 32);
        AudioStreamBasicDescription other = Format(44100, 2, c.flags, c.bits);
        AudioConverterRef encoder = nullptr, decoder = nullptr;
        ASSERT_EQ(AudioConverterNew(&floats, &other, &encoder), noErr);
        ASSERT_EQ(AudioConverterNew(&other, &floats, &decoder), noErr);

        const UInt32 frames = UInt32(stereo.size() / 2);
        std::vector<UInt8> bytes(stereo.size() * c.bits / 8);
        // Room for two buffers, since a planar stereo format needs one per channel.
        AudioBufferListN<2> encoded;
        const bool isPlanar = c.flags & planar;
        encoded->mNumberBuffers = isPlanar ? 2 : 1;
        // Splits the one byte vector evenly among the buffers. The 8 samples take 24 bytes in
        // int24: one interleaved buffer of 24, or two planar ones of 12 starting at bytes 0 and
        // 12.
        for (UInt32 b = 0; b < encoded->mNumberBuffers; ++b) {
            encoded->mBuffers[b] = { isPlanar ? 1u : 2u, UInt32(bytes.size() / encoded->mNumberBuffers),
                bytes.data() + b * bytes.size() / encoded->mNumberBuffers };
        }
        std::vector<float> in = stereo;
        // Points the converter at the caller's samples instead of copying them. The pointer does
        // not advance between pulls, so all 4 frames have to be taken in the first one; a later
        // pull gets 0 packets, the end.
        struct Once {
            void* data;
            UInt32 bytes;
            UInt32 frames;
            static OSStatus Pull(AudioConverterRef, UInt32* packets, AudioBufferList* list,
                AudioStreamPacketDescription**, void* context)
            {
                auto* self = static_cast<Once*>(context);
                *packets = std::min(*packets, self->frames);
                self->frames -= *packets;
                list->mBuffers[0].mData = self->data;
                list->mBuffers[0].mDataByteSize = self->bytes;
                return noErr;
            }
        } source { in.data(), UInt32(in.size() * 4), frames };
        UInt32 count = frames;
        ASSERT_EQ(
            AudioConverterFillComplexBuffer(encoder, Once::Pull, &source, &count, encoded.list(), nullptr), noErr);
        ASSERT_EQ(count, frames);
        // The round trip alone would pass if both directions left out the byte swap, so the
        // encoded bytes are looked at once. Sample 1 is -1.0, which is -32768 or 0x8000, and it
        // starts at byte 2.
        if (c.bits == 16 && (c.flags & big)) {
            EXPECT_EQ(bytes[2], 0x80) << "-1.0 as big-endian int16 starts with its high byte";
        }

        // Decoding hands the converter the encoded buffers in place.
        struct Encoded {
            AudioBufferListN<2>* list;
            UInt32 frames;
            static OSStatus Pull(AudioConverterRef, UInt32* packets, AudioBufferList* list,
                AudioStreamPacketDescription**, void* context)
            {
                auto* self = static_cast<Encoded*>(context);
                *packets = std::min(*packets, self->frames);
                self->frames -= *packets;
                // The first star follows the pointer, the second gets the plain buffer list out of
                // the AudioBufferListN.
                const AudioBufferList& encoded = **self->list;
                for (UInt32 b = 0; b < encoded.mNumberBuffers; ++b)
                    list->mBuffers[b] = encoded.mBuffers[b];
                return noErr;
            }
        } encodedSource { &encoded, frames };
        std::vector<float> out(stereo.size());
        AudioBufferList outList { 1, { { 2, UInt32(out.size() * 4), out.data() } } };
        count = frames;
        ASSERT_EQ(
            AudioConverterFillComplexBuffer(decoder, Encoded::Pull, &encodedSource, &count, &outList, nullptr), noErr);
        ASSERT_EQ(count, frames);
        for (std::size_t i = 0; i < stereo.size(); ++i) {
            // Floating-point formats carry 1.5 and -2.0 through unchanged; integer formats cannot,
            // so the expectation is clamped to ±1 for them.
            const double expected = c.flags & kAudioFormatFlagIsFloat ? stereo[i] : std::clamp(stereo[i], -1.0f, 1.0f);
            EXPECT_NEAR(out[i], expected, c.tolerance + 1e-9) << "sample " << i;
        }
        AudioConverterDispose(encoder);
        AudioConverterDispose(decoder);
    }
}

TEST(AudioConverter, RefusesWhatItCannotConvert)
{
    AudioStreamBasicDescription good = FloatFormat(44100, 2);
    AudioStreamBasicDescription mono = FloatFormat(44100, 1);
    // Neither the float nor the signed-integer flag is set, which makes these unsigned 16-bit
    // samples.
    AudioStreamBasicDescription unsignedInts = Format(44100, 2, 0, 16);
    AudioStreamBasicDescription badSize = good;
    // Contradicts the rest of the description: a planar 32-bit sample takes 4 bytes a frame.
    badSize.mBytesPerFrame = 3;
    AudioStreamBasicDescription noRate = good;
    noRate.mSampleRate = std::nan("");
    // Starts non-null so that the first refusal has to clear the handle itself to pass the null
    // check.
    AudioConverterRef converter = reinterpret_cast<AudioConverterRef>(1);
    for (const AudioStreamBasicDescription* bad : { &mono, &unsignedInts, &badSize, &noRate }) {
        EXPECT_EQ(AudioConverterNew(&good, bad, &converter), kAudioConverterErr_FormatNotSupported);
        EXPECT_EQ(converter, nullptr);
    }
    EXPECT_EQ(AudioConverterNew(&good, nullptr, &converter), paramErr);

    ASSERT_EQ(AudioConverterNew(&good, &good, &converter), noErr);
    // The right size for a known property, so only the value can be refused. The two calls after
    // it use a valid algorithm and spoil the size, then the property, each with its own error.
    UInt32 algorithm = FourCharCode("best");
    EXPECT_EQ(
        AudioConverterSetProperty(converter, kAudioConverterSampleRateConverterAlgorithm, 4, &algorithm), paramErr);
    algorithm = kAudioUnitSRCAlgorithm_Polyphase;
    EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterSampleRateConverterAlgorithm, 2, &algorithm),
        kAudioConverterErr_BadPropertySizeError);
    EXPECT_EQ(AudioConverterSetProperty(converter, FourCharCode("xxxx"), 4, &algorithm),
        kAudioConverterErr_PropertyNotSupported);
    AudioConverterDispose(converter);
}

TEST(AudioConverter, OutputSizeForAnInputSize)
{
    AudioStreamBasicDescription in = FloatFormat(44100, 2);
    AudioStreamBasicDescription out = Format(88200, 2, kAudioFormatFlagIsSignedInteger, 16);
    AudioConverterRef converter = nullptr;
    ASSERT_EQ(AudioConverterNew(&in, &out, &converter), noErr);
    UInt32 bytes = 1024 * 4; // 1024 frames of one planar buffer
    UInt32 size = 4;
    ASSERT_EQ(
        AudioConverterGetProperty(converter, kAudioConverterPropertyCalculateOutputBufferSize, &size, &bytes), noErr);
    // The input size counts one planar buffer: 4096 bytes / 4 is 1024 frames. The doubled rate
    // makes that 2048, and an interleaved 16-bit stereo frame takes 4 bytes, so the answer is
    // 8192.
    EXPECT_EQ(bytes, 2048u * 4);
    AudioConverterDispose(converter);
}

TEST(AudioConverter, PullErrorsPassThroughWithWhatWasMade)
{
    AudioStreamBasicDescription format = FloatFormat(44100, 1);
    AudioConverterRef converter = nullptr;
    ASSERT_EQ(AudioConverterNew(&format, &format, &converter), noErr);
    // Fails before giving any packets. The code must come back unchanged and the frame count must
    // fall from 64 to 0, so that a caller does not play samples that were not made.
    auto failing = [](AudioConverterRef, UInt32*, AudioBufferList*, AudioStreamPacketDescription**, void*) -> OSStatus {
        return -1;
    };
    std::vector<float> out(64);
    AudioBufferList list { 1, { { 1, 256, out.data() } } };
    UInt32 frames = 64;
    EXPECT_EQ(AudioConverterFillComplexBuffer(converter, failing, nullptr, &frames, &list, nullptr), -1);
    EXPECT_EQ(frames, 0u);
    AudioConverterDispose(converter);
}

TEST(AudioConverter, FillsAllocateNothingFromTheFirstOn)
{
    // A render thread may make a converter's first fill at any time (a busy render gate delays it past any
    // warm-up), and after a reset: no fill allocates, up to the largest block a fill takes at once.
    const std::vector<float> input = Sine(1 << 18, 440.0, 44100.0);
    // The first rate leaves only the sample format to convert; the second brings in the resampler
    // too.
    for (Float64 rate : { 44100.0, 48000.0 }) {
        SCOPED_TRACE(rate);
        AudioStreamBasicDescription in = FloatFormat(44100, 1);
        AudioStreamBasicDescription out
            = Format(rate, 1, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian, 24);
        AudioConverterRef converter = nullptr;
        ASSERT_EQ(AudioConverterNew(&in, &out, &converter), noErr);
        Source source { &input };
        // Sized for the largest fill, 4096 mono frames of 3 bytes. It is allocated here, as is the
        // converter above, before the counts are reset.
        std::vector<UInt8> bytes(4096 * 3);
        auto fill = [&](UInt32 wanted) {
            AudioBufferList list { 1, { { 1, wanted * 3, bytes.data() } } };
            UInt32 frames = wanted;
            EXPECT_EQ(
                AudioConverterFillComplexBuffer(converter, Source::Pull, &source, &frames, &list, nullptr), noErr);
            EXPECT_EQ(frames, wanted);
        };
        testsupport::resetRealtimeCounts();
        {
            testsupport::RealtimeThreadScope realtime;
            for (int i = 0; i < 32; ++i)
                fill(512);
            // The source keeps its place across the reset, so the fills after it go on with later
            // input.
            EXPECT_EQ(AudioConverterReset(converter), noErr);
            for (UInt32 wanted : { 1u, 4096u, 512u })
                fill(wanted);
        }
        EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
        EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
        AudioConverterDispose(converter);
    }
}

// The resampling library is loaded by name when a rate is first converted: a library that is missing or
// is not the resampler is refused with the reason, and nothing is half loaded.
TEST(ResamplerLibrary, LoadsTheResamplerAndRefusesWhatIsNotIt)
{
    std::string error;
    EXPECT_FALSE(ResamplerLibrary::Load("libtessaryn-no-such-resampler.so.0", error));
    EXPECT_NE(error.find("libtessaryn-no-such-resampler.so.0"), std::string::npos) << error;
    // A library that does load but lacks the resampler's functions. The message names the library
    // and the symbol that was not found.
    EXPECT_FALSE(ResamplerLibrary::Load("libm.so.6", error));
    EXPECT_EQ(error, "libm.so.6 has no soxr_io_spec");
    const ResamplerLibrary* shared = ResamplerLibrary::Shared(&error);
    ASSERT_NE(shared, nullptr) << error;
    EXPECT_EQ(ResamplerLibrary::Shared(), shared) << "loaded once";
    EXPECT_NE(shared->process, nullptr);
}
