/*
 * Drives the mixer's offline processing calls against two sine sources whose sum can be computed
 * for any sequence frame, so the output is compared with a formula and not with stored audio. The
 * fixture connects both sources to a mixer rig, and a test sets the start and end times, starts
 * processing and then pulls blocks. Packet counts and buffer sizes go into each pull, and the
 * packets delivered, the sequence time and a status come back. Status -39 marks the end of the
 * span. Processing has to be started before a pull or a format query succeeds.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Mixer/API/MixerAPI.h"
#include "Mixer/Model/ProcessingFormatter.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/TemporaryDirectory.h"

#ifdef HAVE_SNDFILE
#include <sndfile.h>
#endif

using namespace mixercore;

namespace {

constexpr Float64 kMixRate = 44100.0;
constexpr Float64 kPi = 3.14159265358979323846;

// Two tracks of sines, the second one another on each channel; their sum is known at any (fractional) frame.
Float64 Hertz(UInt32 track, UInt32 channel) { return track == 0 ? 440.0 : (channel ? 1000.0 : 660.0); }

// The frame is fractional so that a resampled output frame can be checked between two mix frames.
// An amplitude of 0.25 per track keeps the sum of both within 0.5, well clear of clipping in
// 16-bit output.
Float64 Sine(UInt32 track, Float64 frame, UInt32 channel)
{
    return 0.25 * std::sin(2.0 * kPi * Hertz(track, channel) * frame / kMixRate);
}

Float64 Mixed(Float64 frame, UInt32 channel) { return Sine(0, frame, channel) + Sine(1, frame, channel); }

Source SineSource(UInt32 track)
{
    Source source;
    // The track is captured by value because the function object outlives this call.
    source.signal = [track](Float64 frame, UInt32 channel) { return Float32(Sine(track, frame, channel)); };
    return source;
}

// One packet is one frame of two 2-byte samples, 4 bytes in all, so packet counts in these tests
// are also frame counts.
AudioStreamBasicDescription BigEndianInt16(Float64 rate)
{
    return { rate, kAudioFormatLinearPCM,
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked, 4, 1, 4, 2, 16, 0 };
}

struct Offline : ::testing::Test {
    Offline()
    {
        rig.AddTrack(first);
        rig.AddTrack(second);
    }

    // Times are sequence frames at the mix rate. An end of 0.0 leaves the span open, so processing
    // goes on without reaching an end.
    void Span(Float64 start, Float64 end)
    {
        rig.mixer.GetTransport()->SetStartTime(start);
        rig.mixer.GetTransport()->SetEndTime(end);
    }

    // The largest sequence frame any track was asked for, plus one.
    Float64 FurthestRequest() const
    {
        Float64 furthest = 0.0;
        for (std::size_t i = 0; i < std::min(first.requestCount, Source::kLog); ++i)
            furthest = std::max(furthest, first.requests[i].first + first.requests[i].second);
        return furthest;
    }

    MixerRig rig;
    Source first = SineSource(0);
    Source second = SineSource(1);
};

// Pulls 16-bit interleaved stereo until the processing ends; answers the bytes and the last status.
std::vector<std::uint8_t> PullAll(KVMixer* mixer, UInt32 chunk, Float64& lasttime, OSStatus& last)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> block(chunk * 4);
    // The limit on calls lets a test finish and fail if the end status never comes.
    for (int calls = 0; calls < 10000; ++calls) {
        AudioBufferListN<1> list;
        list->mBuffers[0] = { 2, UInt32(block.size()), block.data() };
        // The count is both request and answer, so it has to be set again before each pull.
        UInt32 packets = chunk;
        last = KVMixerProcess(mixer, list.list(), &packets, &lasttime);
        // The block is appended before the status is looked at, so frames delivered together with
        // the end status are kept.
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(packets) * 4);
        if (last != noErr)
            break;
    }
    return out;
}

// Writes the lowest bytes of the value, most significant first: 18 in 4 bytes becomes 0, 0, 0, 18.
void PutBE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// A plain AIFF file: FORM, COMM with the rate as an 80-bit extended, SSND.
void WriteAIFF(const std::string& path, const std::vector<std::uint8_t>& samples, UInt32 channels, UInt32 rate)
{
    std::vector<std::uint8_t> file;
    const std::uint64_t frames = samples.size() / (2 * channels);
    file.insert(file.end(), { 'F', 'O', 'R', 'M' });
    // The FORM size leaves out its own 8-byte header: 4 for the AIFF tag, 26 for COMM (8 header,
    // 18 body), 16 for the SSND header with its two 4-byte fields, then the samples.
    PutBE(file, 4 + 26 + 16 + samples.size(), 4);
    file.insert(file.end(), { 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M' });
    PutBE(file, 18, 4);
    PutBE(file, channels, 2);
    PutBE(file, frames, 4);
    PutBE(file, 16, 2);
    // Finds the highest set bit of the rate. For 48000 this is 15, since 32768 fits and 65536 does
    // not; the stored exponent is then 16383 + 15 = 16398.
    int exponent = 0;
    while ((std::uint64_t(1) << (exponent + 1)) <= rate)
        ++exponent;
    PutBE(file, 16383 + exponent, 2);
    // The 80-bit format stores its leading one explicitly, so the rate is shifted until its
    // highest bit is bit 63; 48000 moves up by 48.
    PutBE(file, std::uint64_t(rate) << (63 - exponent), 8);
    file.insert(file.end(), { 'S', 'S', 'N', 'D' });
    PutBE(file, 8 + samples.size(), 4);
    // These 8 zero bytes are the SSND offset and block size, which is why the chunk size above
    // adds 8.
    PutBE(file, 0, 8);
    file.insert(file.end(), samples.begin(), samples.end());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
}

} // namespace

TEST_F(Offline, MixFormatOutputIsTheMixFromTheStartTime)
{
    Span(1000.0, 0.0);
    // A null format selects the mix format, which has one buffer per channel, hence the two mono
    // buffers below.
    ASSERT_EQ(KVMixerStartProcessing(&rig.mixer, nullptr), noErr);
    AudioStreamBasicDescription format {};
    ASSERT_EQ(KVMixerGetProcessingFormat(&rig.mixer, &format), noErr);
    EXPECT_EQ(format.mFormatFlags, rig.mixer.GetMixFormat().mFormatFlags);
    std::vector<Float32> left(3000), right(3000);
    AudioBufferListN<2> list;
    list->mBuffers[0] = { 1, UInt32(left.size() * 4), left.data() };
    list->mBuffers[1] = { 1, UInt32(right.size() * 4), right.data() };
    UInt32 packets = 3000;
    Float64 time = 0.0;
    ASSERT_EQ(KVMixerProcess(&rig.mixer, list.list(), &packets, &time), noErr) << "no end time: it goes on";
    EXPECT_EQ(packets, 3000u);
    // The time is where the next pull begins: start 1000 plus 3000 frames.
    EXPECT_EQ(time, 4000.0);
    for (UInt32 i : { 0u, 1u, 1023u, 1024u, 2999u }) {
        EXPECT_NEAR(left[i], Mixed(1000.0 + i, 0), 1e-6) << i;
        EXPECT_NEAR(right[i], Mixed(1000.0 + i, 1), 1e-6) << i;
    }
}

TEST_F(Offline, ExportsBigEndianInt16AtAnotherRateClippedAtTheEnd)
{
    const Float64 start = 1000.0, end = 1000.0 + kMixRate;
    Span(start, end);
    const AudioStreamBasicDescription format = BigEndianInt16(48000.0);
    ASSERT_EQ(KVMixerStartProcessing(&rig.mixer, &format), noErr);
    Float64 lasttime = 0.0;
    OSStatus last = noErr;
    const std::vector<std::uint8_t> bytes = PullAll(&rig.mixer, 4096, lasttime, last);
    EXPECT_EQ(last, -39);
    EXPECT_EQ(lasttime, end) << "the time is stored with the end of processing too";
    EXPECT_LE(FurthestRequest(), end) << "nothing past the end time is pulled";
    const std::size_t frames = bytes.size() / 4;
    // The span is 44100 mix frames, one second, so about 48000 frames come out; one frame of slack
    // allows for rounding in the rate change.
    EXPECT_NEAR(double(frames), 48000.0, 1.0);

    // Later calls pull nothing more and keep reporting the end.
    Float64 again = 0.0;
    std::uint8_t spare[64];
    AudioBufferListN<1> list;
    list->mBuffers[0] = { 2, sizeof(spare), spare };
    UInt32 packets = 16;
    EXPECT_EQ(KVMixerProcess(&rig.mixer, list.list(), &packets, &again), -39);
    EXPECT_EQ(packets, 0u);
    EXPECT_EQ(again, end);

    testsupport::TemporaryDirectory dir;
    const std::string file = (dir / "mix.aiff").string();
    WriteAIFF(file, bytes, 2, 48000);
#ifdef HAVE_SNDFILE
    SF_INFO info {};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    ASSERT_EQ(std::size_t(info.frames), frames);
    std::vector<double> read(frames * 2);
    ASSERT_EQ(sf_readf_double(sf, read.data(), info.frames), info.frames);
    sf_close(sf);
    double worst = 0.0;
    // Output frame n lies at start + n * 44100 / 48000, so frame 160 is compared with sequence
    // frame 1147. The first and last 32 frames are left out because the resampler has no full
    // neighbourhood there.
    for (std::size_t n = 32; n + 32 < frames; ++n)
        for (UInt32 c = 0; c < 2; ++c)
            worst = std::max(worst, std::abs(read[n * 2 + c] - Mixed(start + Float64(n) * kMixRate / 48000.0, c)));
    EXPECT_LT(worst, 1e-3) << "the resampled mix lies on the mixed sines";
#else
    GTEST_SKIP() << "libsndfile is not installed; the file is not read back";
#endif
}

TEST_F(Offline, StartPastTheEndEndsAtOnce)
{
    Span(5000.0, 0.0);
    rig.mixer.GetTransport()->SetEndTime(4000.0);
    ASSERT_EQ(KVMixerStartProcessing(&rig.mixer, nullptr), noErr);
    std::vector<Float32> left(64), right(64);
    AudioBufferListN<2> list;
    list->mBuffers[0] = { 1, 256, left.data() };
    list->mBuffers[1] = { 1, 256, right.data() };
    UInt32 packets = 64;
    Float64 time = -1.0;
    EXPECT_EQ(KVMixerProcess(&rig.mixer, list.list(), &packets, &time), -39);
    // With the end before the start, the reported time stays at the start and is not pulled back
    // to 4000.
    EXPECT_EQ(time, 5000.0);
    EXPECT_EQ(first.requestCount, 0u);
}

TEST_F(Offline, MisuseIsRefused)
{
    std::vector<Float32> samples(64 * 65);
    AudioBufferListN<65> list;
    // Each of the 65 buffers gets its own 64 floats, 256 bytes, so a row of the table below can
    // raise the buffer count without pointing outside the storage.
    for (UInt32 b = 0; b < 65; ++b)
        list->mBuffers[b] = { 1, 256, samples.data() + b * 64 };
    UInt32 packets = 64;
    Float64 time = 0.0;
    AudioStreamBasicDescription format {};
    EXPECT_EQ(KVMixerProcess(&rig.mixer, list.list(), &packets, &time), paramErr) << "before processing";
    EXPECT_EQ(KVMixerGetProcessingFormat(&rig.mixer, &format), paramErr);
    EXPECT_EQ(KVMixerStopProcessing(&rig.mixer), noErr) << "stopping without processing does nothing";

    ASSERT_EQ(KVMixerStartProcessing(&rig.mixer, nullptr), noErr);
    struct Case {
        UInt32 buffers;
        bool nullData;
        OSStatus status;
    };
    const Case cases[] = {
        { 0, false, paramErr },
        { 65, false, paramErr },
        { 1, false, paramErr }, // the mix format has one buffer per channel
        { 2, true, paramErr },
        { 64, false, noErr },
    };
    for (const Case& c : cases) {
        list->mNumberBuffers = c.buffers;
        // The pointer is put back after the call so that the next row starts from a complete list.
        void* kept = list->mBuffers[1].mData;
        if (c.nullData)
            list->mBuffers[1].mData = nullptr;
        packets = 64;
        EXPECT_EQ(KVMixerProcess(&rig.mixer, list.list(), &packets, &time), c.status) << c.buffers;
        list->mBuffers[1].mData = kept;
    }
    EXPECT_EQ(KVMixerProcess(&rig.mixer, nullptr, &packets, &time), paramErr);
    EXPECT_EQ(KVMixerProcess(&rig.mixer, list.list(), nullptr, &time), paramErr);
    EXPECT_EQ(KVMixerGetProcessingFormat(&rig.mixer, nullptr), paramErr);

    AudioStreamBasicDescription mono = BigEndianInt16(44100.0);
    mono.mChannelsPerFrame = 1;
    // The byte sizes follow the channel count, so the format is consistent in itself and the
    // channel count is the reason for the refusal.
    mono.mBytesPerFrame = mono.mBytesPerPacket = 2;
    EXPECT_NE(KVMixerStartProcessing(&rig.mixer, &mono), noErr) << "a converter cannot change the channel count";
    EXPECT_EQ(KVMixerStopProcessing(&rig.mixer), noErr);
    EXPECT_EQ(rig.mixer.GetProcessingFormatter(), nullptr);
}

TEST_F(Offline, CountsBeyondTheBuffersAreCutToWhatTheyHold)
{
    const AudioStreamBasicDescription format = BigEndianInt16(kMixRate);
    ASSERT_EQ(KVMixerStartProcessing(&rig.mixer, &format), noErr);
    std::vector<std::uint8_t> block(100 * 4);
    AudioBufferListN<1> list;
    list->mBuffers[0] = { 2, UInt32(block.size()), block.data() };
    // The request is far larger than the 400-byte buffer, which holds 100 packets of 4 bytes; the
    // byte size sets the limit.
    UInt32 packets = 100000;
    Float64 time = 0.0;
    EXPECT_EQ(KVMixerProcess(&rig.mixer, list.list(), &packets, &time), noErr);
    EXPECT_EQ(packets, 100u);
}

TEST_F(Offline, SteadyProcessingAllocatesNothing)
{
    const AudioStreamBasicDescription format = BigEndianInt16(48000.0);
    ASSERT_EQ(KVMixerStartProcessing(&rig.mixer, &format), noErr);
    std::vector<std::uint8_t> block(2048 * 4);
    AudioBufferListN<1> list;
    list->mBuffers[0] = { 2, UInt32(block.size()), block.data() };
    UInt32 packets = 2048;
    Float64 time = 0.0;
    // This first pull runs outside the measured scope, so whatever is allocated on first use is
    // not counted.
    ASSERT_EQ(KVMixerProcess(&rig.mixer, list.list(), &packets, &time), noErr);
    testsupport::resetRealtimeCounts();
    {
        // The scope closes before the count is read, so the test's own checks stay outside the
        // measurement.
        testsupport::RealtimeThreadScope realtime;
        for (int i = 0; i < 8; ++i) {
            packets = 2048;
            KVMixerProcess(&rig.mixer, list.list(), &packets, &time);
        }
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
}
