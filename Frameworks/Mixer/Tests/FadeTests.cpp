/*
 * Plays a constant signal of 1.0 through a mixer track, so that each output sample is the gain the
 * fades applied at that frame. The fades are scheduled first, then the transport is started and
 * the mixer cycled, and the samples of channel 0 are compared with the curve worked out from the
 * frame number. The counts of pending and active fades show whether a fade is still queued, is
 * running or has been let go.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "Mixer/Model/FadeSupport.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"

using namespace mixercore;

namespace {

Source Ones()
{
    Source source;
    source.signal = [](Float64, UInt32) { return 1.0f; };
    return source;
}

// Renders from the given frame until the sequence passes end, collecting channel 0 per frame.
std::vector<Float32> Render(MixerRig& rig, Float64 from, Float64 end, UInt32 frames = MixerRig::kFrames)
{
    // Index 0 is the frame given as from, so sequence frame f is found at out[f - from]. Only
    // whole buffers are rendered, so the result can run past end: 2000 to 5200 in buffers of 300
    // gives 3300 samples.
    std::vector<Float32> out;
    rig.mixer.GetTransport()->SetStartTime(from);
    rig.mixer.GetTransport()->Start();
    for (Float64 at = from; at < end; at += frames) {
        EXPECT_EQ(rig.Cycle(frames), noErr);
        out.insert(out.end(), rig.Channel(0), rig.Channel(0) + frames);
    }
    return out;
}

} // namespace

TEST(Fades, LinearFadeInIsSampleExact)
{
    MixerRig rig;
    Source ones = Ones();
    KVTrack* track = rig.AddTrack(ones);
    track->ScheduleFadeIn(1000.0, 50, kKVFadeLinear);
    const std::vector<Float32> out = Render(rig, 768.0, 1800.0);
    for (UInt32 f = 768; f < 1000; ++f)
        ASSERT_EQ(out[f - 768], 1.0f) << f;
    // The first frame of a fade-in is silent and frame n has gain n / 50, so 1001 gives 0.02 and
    // 1049 gives 0.98. Frame 1050 is the first one past the fade.
    EXPECT_EQ(out[1000 - 768], 0.0f);
    EXPECT_NEAR(out[1001 - 768], 0.02f, 1e-6f);
    EXPECT_NEAR(out[1049 - 768], 0.98f, 1e-6f);
    EXPECT_EQ(out[1050 - 768], 1.0f);
    EXPECT_EQ(track->GetFadeList().CountActiveFades(), 0u);
}

TEST(Fades, CurvesRunFromSilenceToFullGain)
{
    struct Case {
        KVFadeCurve curve;
        double (*gain)(double x);
    } cases[] = {
        { kKVFadeLinear, [](double x) { return x; } },
        { kKVFadePlus3dB, [](double x) { return std::sin(x * std::numbers::pi / 2); } },
        { kKVFadeMinus3dB, [](double x) { return 1.0 - std::cos(x * std::numbers::pi / 2); } },
    };
    for (const Case& c : cases) {
        MixerRig rig;
        Source ones = Ones();
        KVTrack* track = rig.AddTrack(ones);
        // 1000 frames across buffers of 300, starting mid-buffer: the fade continues without seeking.
        track->ScheduleFadeIn(2100.0, 1000, c.curve);
        // A fade-out runs the same curve backwards. With rendering from 2000, the fade-in covers
        // indices 100 to 1099 and the fade-out 2000 to 2999.
        track->ScheduleFadeOut(4000.0, 1000, c.curve);
        const std::vector<Float32> out = Render(rig, 2000.0, 5200.0, 300);
        for (UInt32 n = 0; n < 1000; n += 7) {
            ASSERT_NEAR(out[100 + n], c.gain(n / 1000.0), 1e-5) << "curve " << c.curve << " in, frame " << n;
            ASSERT_NEAR(out[2000 + n], c.gain(1.0 - n / 1000.0), 1e-5) << "curve " << c.curve << " out, frame " << n;
        }
        // Full gain right before the fade-in ends and between the fades: no jump when the fade lets go.
        EXPECT_NEAR(out[100 + 999], c.gain(0.999), 1e-5);
        EXPECT_GT(out[100 + 999], 0.99f);
        EXPECT_EQ(out[1100], 1.0f);
        EXPECT_EQ(out[1999], 1.0f);
        // After a fade-out has ended the track is back at full gain; the fade does not leave it
        // silent.
        EXPECT_EQ(out[3000], 1.0f);
    }
}

TEST(Fades, OverlappingFadesMultiplyAndEndAlone)
{
    MixerRig rig;
    Source ones = Ones();
    KVTrack* track = rig.AddTrack(ones);
    track->ScheduleFadeOut(0.0, 2000, kKVFadeLinear);
    track->ScheduleFadeOut(100.0, 100, kKVFadeLinear);
    rig.mixer.GetTransport()->Start();
    ASSERT_EQ(rig.Cycle(), noErr);
    // At frame 150 both fades run: (1 - 0.075) * 0.5 = 0.4625. By frame 300 the short one is over
    // and only the long one counts, 0.85.
    EXPECT_NEAR(rig.Channel(0)[150], (1.0 - 150 / 2000.0) * 0.5, 1e-5);
    EXPECT_NEAR(rig.Channel(0)[300], 1.0 - 300 / 2000.0, 1e-5);
    EXPECT_EQ(track->GetFadeList().CountActiveFades(), 1u);
}

// A fade with no curve or no length is quietly ignored, while an unknown curve is refused with an
// error. In neither case is anything queued.
TEST(Fades, NoneEmptyAndUnknownCurvesAddNothing)
{
    MixerRig rig;
    Source ones = Ones();
    KVTrack* track = rig.AddTrack(ones);
    track->ScheduleFadeIn(100.0, 50, kKVFadeNone);
    track->ScheduleFadeIn(100.0, 0, kKVFadeLinear);
    EXPECT_EQ(track->GetFadeList().CountPendingFades(), 0u);
    EXPECT_EQ(StatusOf([&] { track->ScheduleFadeIn(100.0, 50, 4); }), paramErr);
    EXPECT_EQ(track->GetFadeList().CountPendingFades(), 0u);
}

TEST(Fades, ResetTakesBackQueuedActivations)
{
    MixerRig rig;
    Source ones = Ones();
    KVTrack* track = rig.AddTrack(ones);
    track->ScheduleFadeIn(1000.0, 50, kKVFadeLinear);
    track->ScheduleFadeIn(600.0, 50, kKVFadeLinear);
    EXPECT_EQ(track->GetFadeList().CountPendingFades(), 2u);
    rig.mixer.Reset();
    EXPECT_EQ(track->GetFadeList().CountPendingFades(), 0u);
    // The activations would have run in these buffers; they touch nothing now.
    const std::vector<Float32> out = Render(rig, 0.0, 2048.0);
    // A fade-in starts at gain 0, so if either activation had survived the reset, the sample at
    // its start frame would be silent.
    EXPECT_EQ(out[1000], 1.0f);
    EXPECT_EQ(out[600], 1.0f);
    // A destroyed track's queued activations go with it.
    track->ScheduleFadeIn(5000.0, 50, kKVFadeLinear);
    rig.mixer.DestroyTrack(track);
    // The transport is still running from the render above, so these cycles move on with the track
    // already gone.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(rig.Cycle(), noErr);
}
