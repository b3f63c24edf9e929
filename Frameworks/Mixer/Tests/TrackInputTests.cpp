/*
 * Checks how a track gets its input samples and when a rate converter stands in between. A track
 * has an input supplier, which wraps the client's callback, and a head supplier, which the
 * converter becomes when input and mix rates differ; at equal rates, or an input rate of zero, the
 * two are the same object. Most tests start the transport, run cycles and compare the mix with the
 * times and sizes the client was asked for. The interleaved wrapper is called directly, without a
 * mixer.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/InterleavedAudioSupplierUPPWrapper.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/RateConvertingSupplier.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"

using namespace mixercore;

namespace {

// Input frame n carries n / 100000, so a resampled output shows which input time it came from.
Source Ramp()
{
    Source source;
    source.signal = [](Float64 frame, UInt32) { return Float32(frame * 1e-5); };
    return source;
}

// Channel 0 carries the sample time and the others the time plus a half, so both a wrong frame and
// a swapped first channel show: time 10, frame 1, channel 1 gives 11.5.
OSStatus Interleaved(void*, Float64 sampletime, UInt32 channels, UInt32 frames, Float32* buffer)
{
    for (UInt32 f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c)
            buffer[f * channels + c] = Float32(sampletime + f) + (c ? 0.5f : 0.0f);
    return noErr;
}

} // namespace

TEST(TrackInputs, EqualRatesCallTheClientDirectlyWithSequenceTime)
{
    MixerRig rig;
    Source ramp = Ramp();
    KVTrack* track = rig.AddTrack(ramp);
    EXPECT_EQ(track->GetHeadSupplier(), track->GetInputSupplier());
    rig.mixer.GetTransport()->SetStartTime(1000.0);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    ASSERT_EQ(ramp.requestCount, 1u);
    // Without a converter the client sees the transport's start time and the buffer size
    // unchanged, in a single request.
    EXPECT_EQ(ramp.requests[0].first, 1000.0);
    EXPECT_EQ(ramp.requests[0].second, 512u);
    EXPECT_FLOAT_EQ(rig.Channel(1)[7], 1007e-5f);
}

TEST(TrackInputs, RateZeroHasNoConverter)
{
    MixerRig rig;
    KVTrack* track = rig.mixer.CreateTrack(0);
    Source ramp = Ramp();
    track->SetInputSupplier(new KVAudioSupplierUPPWrapper(Source::Proc(), &ramp), true);
    // The mix rate moves to 48000 while the track's rate stays unset at 0; the difference alone
    // must not bring in a converter.
    rig.mixer.SetMixFormat(0, 48000.0, false);
    EXPECT_EQ(track->GetInputSampleRate(), 0.0);
    EXPECT_EQ(track->GetHeadSupplier(), track->GetInputSupplier());
}

TEST(TrackInputs, ConvertedTrackStaysSampleAlignedAfterLocate)
{
    MixerRig rig;
    Source ramp = Ramp();
    KVTrack* track = rig.AddTrack(ramp, 0, 2, 48000.0);
    ASSERT_NE(dynamic_cast<KVRateConvertingSupplier*>(track->GetHeadSupplier()), nullptr);
    rig.mixer.GetTransport()->Start();
    // 44100 falls on input frame 48000 exactly, while 12345 falls between frames, at about
    // 13436.73.
    for (Float64 locate : { 0.0, 44100.0, 12345.0 }) {
        rig.mixer.GetTransport()->SetStartTime(locate);
        // Restarts the log, so that entry 0 is the first request after this locate.
        ramp.requestCount = 0;
        for (int cycle = 0; cycle < 3; ++cycle) {
            ASSERT_EQ(rig.Cycle(), noErr);
            // Away from the start, output frame m of the mix carries input frame m × 48000 / 44100.
            for (UInt32 i = cycle == 0 ? 64 : 0; i < 512; i += 37) {
                const Float64 frame = locate + cycle * 512.0 + i;
                // The ramp rises by 1e-5 per input frame, so the tolerance allows an error of two
                // input frames.
                EXPECT_NEAR(rig.Channel(0)[i], frame * 48000.0 / 44100.0 * 1e-5, 2e-5)
                    << "locate " << locate << " frame " << frame;
            }
        }
        ASSERT_GE(ramp.requestCount, 2u);
        // The converter starts at the whole input frame at or before the wanted position, 13436
        // for locate 12345.
        EXPECT_EQ(ramp.requests[0].first, std::floor(locate * 48000.0 / 44100.0));
        // Later requests must join without gap or overlap, since the converter carries its input
        // on from one to the next. The log bounds how many can be compared.
        for (std::size_t r = 1; r < std::min(ramp.requestCount, Source::kLog); ++r)
            EXPECT_EQ(ramp.requests[r].first, ramp.requests[r - 1].first + ramp.requests[r - 1].second);
    }
    // A new quality keeps the converter and its position.
    KVTrack::KVAudioSupplier* converter = track->GetHeadSupplier();
    const std::size_t before = ramp.requestCount;
    rig.mixer.SetSampleRateConverter(1);
    EXPECT_EQ(track->GetHeadSupplier(), converter);
    ASSERT_EQ(rig.Cycle(), noErr);
    // A converter that had been rebuilt or reset would not go on where the last request ended.
    EXPECT_EQ(ramp.requests[before].first, ramp.requests[before - 1].first + ramp.requests[before - 1].second);
}

TEST(TrackInputs, ReplacingTheSupplierKeepsTheConverter)
{
    MixerRig rig;
    Source first = Ramp(), second = Ramp();
    // A constant survives resampling and lies far from the first ramp, which is only about 0.003
    // at frame 300.
    second.signal = [](Float64, UInt32) { return 0.25f; };
    KVTrack* track = rig.AddTrack(first, 0, 2, 48000.0);
    KVTrack::KVAudioSupplier* converter = track->GetHeadSupplier();
    auto* replacement = new KVAudioSupplierUPPWrapper(Source::Proc(), &second);
    track->SetInputSupplier(replacement, true);
    EXPECT_EQ(track->GetHeadSupplier(), converter);
    EXPECT_EQ(track->GetInputSupplier(), replacement);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    EXPECT_EQ(first.requestCount, 0u);
    EXPECT_NEAR(rig.Channel(0)[300], 0.25f, 1e-4f);
    // Back at the mix rate the converter goes and the client is called directly.
    track->SetInputSampleRate(44100.0);
    EXPECT_EQ(track->GetHeadSupplier(), replacement);
}

// The client's error must reach the caller of the cycle, and it must not stick: once the client
// answers noErr again, the next cycle succeeds.
TEST(TrackInputs, FailingClientFailsTheTrackInput)
{
    MixerRig rig;
    Source failing = Ramp();
    failing.status = -5;
    KVTrack* track = rig.AddTrack(failing);
    rig.mixer.GetTransport()->Start();
    EXPECT_NE(rig.Cycle(), noErr);
    failing.status = noErr;
    EXPECT_EQ(rig.Cycle(), noErr);
    (void)track;
}

TEST(TrackInputs, InterleavedSuppliersSpreadOrWriteInPlace)
{
    static const KVInterleavedAudioSupplierUPP proc = NewKVInterleavedAudioSupplierUPP(Interleaved);
    // In the long case the last frame must carry 10 + 4999 = 5009, so if the wrapper asks the
    // client in parts, each part needs its own advanced sample time.
    struct Case {
        UInt32 channels;
        UInt32 frames;
    } cases[] = { { 1, 4 }, { 2, 4 }, { 3, 4 }, { 2, 5000 } };
    for (const Case& c : cases) {
        KVInterleavedAudioSupplierUPPWrapper wrapper(proc, nullptr, c.channels);
        // Every channel gets its own memory, while the client writes one interleaved block.
        std::vector<std::vector<Float32>> channels(c.channels, std::vector<Float32>(c.frames));
        std::vector<Float32*> pointers;
        for (auto& channel : channels)
            pointers.push_back(channel.data());
        bool silence = false;
        ASSERT_TRUE(wrapper.Supply(10.0, c.channels, c.frames, pointers.data(), silence));
        for (UInt32 ch = 0; ch < c.channels; ++ch)
            for (UInt32 f : { 0u, 1u, c.frames - 1 })
                EXPECT_EQ(channels[ch][f], Float32(10 + f) + (ch ? 0.5f : 0.0f)) << c.channels << " ch, frame " << f;
    }
}
