// The pitch shifter's kernel: its coefficients for the examples of its
// ranges, the filters and write lead against a scipy model where it is linear,
// the head hand-over, the detected windows, the pitch of its output for a fifth
// and an octave either way in every timing mode, the reach of its heads within
// the ring and a new rate. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Special/Tests/PitchShiftTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/Special/CPitchShift.h"
#include "TestSupport/PythonReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using namespace pitchshifttest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The kernel driven directly on one or two channels.
struct Shifter {
    explicit Shifter(int channels, float rate = kRate)
        : rate(rate)
        , channels(channels)
    {
        EXPECT_EQ(kernel.Setup(channels, channels, rate), 0);
    }
    long Set(
        float mix, float semitones, float cents, float delay, float crossfade, float timing = 0.0f, float link = 0.0f)
    {
        return kernel.Coefficients(mix, semitones, cents, delay, crossfade, timing, link, rate);
    }
    // The same signal into every channel, in blocks; the output of each channel.
    std::vector<std::vector<float>> Run(const std::vector<float>& signal, long block = 512)
    {
        std::vector<std::vector<float>> in(std::size_t(channels), signal);
        std::vector<std::vector<float>> out(std::size_t(channels), std::vector<float>(signal.size()));
        for (std::size_t at = 0; at < signal.size(); at += std::size_t(block)) {
            const long frames = long(std::min<std::size_t>(std::size_t(block), signal.size() - at));
            SDXfer i[2], o[2];
            for (int c = 0; c < channels; ++c) {
                i[c] = EffectRunner::Descriptor(in[std::size_t(c)].data() + at, frames);
                o[c] = EffectRunner::Descriptor(out[std::size_t(c)].data() + at, frames);
            }
            EXPECT_EQ(kernel.Process(i, o, long(at)), frames);
        }
        return out;
    }
    float rate;
    int channels;
    CPitchShift kernel;
};

} // namespace

TEST(PitchShiftKernel, CoefficientsFollowTheExamplesAndClampTheirArguments)
{
    struct Case {
        const char* what;
        float mix, semitones, cents, delay, crossfade, timing, link;
        long status;
        double ratio;
        float length, lead;
        bool pre, inverted;
        long mode;
    };
    const double fifth = std::pow(2.0, 7.0 / 12.0);
    const Case cases[] = {
        { "unison filters the input at R/4", 50, 0, 0, 20, 50, 0, 0, 0, 1.0, 882.0f, 1333.0f, true, false, 0 },
        { "an octave up", 100, 12, 0, 20, 50, 0, 0, 0, 2.0, 882.0f, 1333.0f, true, false, 0 },
        { "an octave down filters the output", 100, -12, 0, 20, 50, 0, 0, 0, 0.5, 882.0f, 1333.0f, false, false, 0 },
        { "12 semitones and 50 cents are clamped by nothing", 100, 12, 50, 20, 50, 0, 0, 0, std::pow(2.0, 12.5 / 12.0),
            882.0f, 1333.0f, true, false, 0 },
        { "Delay 2 ms acts as 5 ms", 100, 7, 0, 2, 0, 0, 0, 1005, fifth, 220.5f, 230.5f, true, false, 0 },
        { "Delay 200 ms acts as 80 ms", 100, 7, 0, 200, 100, 0, 0, 1005, fifth, 3528.0f, 7066.0f, true, false, 0 },
        { "auto timing, inverted stereo", 100, 7, 0, 10, 0, 1, 1, 0, fifth, 441.0f, 451.0f, true, true, 1 },
        { "a timing of 1.7 is truncated", 100, 7, 0, 10, 0, 1.7f, 0.5f, 0, fifth, 441.0f, 451.0f, true, false, 1 },
        { "13 semitones, a timing of 5", 100, 13, 0, 10, 0, 5, 0, 1005, 2.0, 441.0f, 451.0f, true, false, 2 },
        { "NaN Mix reads as 0", kNaN, 0, 0, 10, 0, 0, 0, 1005, 1.0, 441.0f, 451.0f, true, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shifter s(2);
        EXPECT_EQ(s.Set(c.mix, c.semitones, c.cents, c.delay, c.crossfade, c.timing, c.link), c.status);
        CPitchShift& k = s.kernel;
        EXPECT_NEAR(k.PitchStep(), c.ratio - 1.0, 1e-6);
        EXPECT_NEAR(k.InversePitchStep(), 1.0 / c.ratio - 1.0, 1e-6);
        EXPECT_NEAR(k.WindowLength(), c.length, 1e-3);
        EXPECT_NEAR(k.WriteLead(), c.lead, 1e-2);
        EXPECT_EQ(k.PreFilter(), c.pre);
        EXPECT_EQ(k.PostFilter(), !c.pre);
        EXPECT_EQ(k.InvertedStereo(), c.inverted);
        EXPECT_EQ(k.TimingMode(), c.mode);
        EXPECT_FLOAT_EQ(k.WetGain() + k.DryGain(), 1.0f);
        EXPECT_EQ(k.RegionGate(), 22050);
    }

    // The ring is a power of two of at least a fifth of a second; the gate half a second.
    for (auto [rate, length] :
        { std::pair { 44100.0f, 16384l }, { 48000.0f, 16384l }, { 96000.0f, 32768l }, { 192000.0f, 65536l } }) {
        Shifter s(1, rate);
        EXPECT_EQ(s.kernel.BufferLength(), length) << rate;
        s.Set(100, 0, 0, 20, 50);
        EXPECT_EQ(s.kernel.RegionGate(), long(rate / 2)) << rate;
    }

    CPitchShift kernel;
    EXPECT_EQ(kernel.Setup(3, 3, kRate), CPitchShift::kErrInputs);
    EXPECT_EQ(kernel.Setup(2, 1, kRate), CPitchShift::kErrOutputs);
    std::vector<float> buffer(16, 0.5f);
    SDXfer io[1] = { EffectRunner::Descriptor(buffer.data(), 16) };
    EXPECT_EQ(kernel.Process(io, io, 0), 0) << "nothing is processed before a set-up";
}

TEST(PitchShiftKernel, UnisonAndOctaveDownFilterAsTheirModelSays)
{
    struct Case {
        float semitones, mix, delay, crossfade;
    };
    // At ratio 1 the heads stand still: the filtered input and its copy a write lead later; an
    // octave down without wet signal is the post-filter at R/4 alone.
    const Case cases[] = { { 0, 50, 20, 50 }, { 0, 100, 5, 0 }, { 0, 30, 80, 100 }, { -12, 0, 20, 50 } };
    constexpr int kLength = 8192;
    std::ostringstream args;
    args.precision(9);
    args << "pitch " << kRate << ' ' << kLength;
    for (const Case& c : cases)
        args << ' ' << c.semitones << ' ' << c.mix << ' ' << c.delay << ' ' << c.crossfade;
    const std::vector<double> model
        = testsupport::RunPythonReference(SPECIAL_TEST_DIR "/pitch_reference.py", args.str());
    if (model.empty())
        GTEST_SKIP() << "numpy and scipy are not available";
    ASSERT_EQ(model.size(), std::size(cases) * kLength);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        Shifter s(1);
        s.Set(c.mix, c.semitones, 0, c.delay, c.crossfade);
        std::vector<float> impulse(kLength, 0.0f);
        impulse[0] = 1.0f;
        const std::vector<float> out = s.Run(impulse, 333)[0];
        for (int i = 0; i < kLength; ++i)
            ASSERT_NEAR(out[std::size_t(i)], model[n * kLength + std::size_t(i)], 2e-6)
                << c.semitones << " semitones, mix " << c.mix << ", sample " << i;
    }
}

TEST(PitchShiftKernel, AnOctaveUpHandsOverAfterOneWindowWithAFadeOfTheCrossfadeLength)
{
    for (float crossfade : { 50.0f, 0.0f }) {
        SCOPED_TRACE(crossfade);
        Shifter s(1);
        s.Set(100, 12, 0, 20, crossfade); // L = 882, X = 441 or 0
        // The window length in single precision lies a hair above 882: head A reaches it at 883.
        const auto window = long(std::ceil(s.kernel.WindowLength()));
        const CPitchShift::ChannelRecord& r = *s.kernel.Record(0);
        const std::vector<float> silence(1, 0.0f);
        for (long i = 1; i < window; ++i)
            s.Run(silence);
        EXPECT_EQ(r.activeHead, 0);
        EXPECT_EQ(r.headA, float(window - 1));
        s.Run(silence);
        EXPECT_EQ(r.activeHead, 1);
        EXPECT_EQ(r.headB, 0.0f);
        if (crossfade == 0.0f) {
            // No crossfade: a finite step that jumps to the new head at once.
            EXPECT_EQ(s.kernel.CrossfadeStep(), 1.0f);
            EXPECT_EQ(r.fade, 1.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(r.fadeStep, 1.0f / 441.0f);
        for (int i = 1; i < 439; ++i)
            s.Run(silence);
        EXPECT_LT(r.fade, 1.0f);
        for (int i = 0; i < 3; ++i)
            s.Run(silence);
        EXPECT_EQ(r.fade, 1.0f);
        // Head A goes on unheard until head B has gone one window, then takes over again.
        for (long i = 439 + 3; i <= window; ++i)
            s.Run(silence);
        EXPECT_EQ(r.activeHead, 0);
        EXPECT_FLOAT_EQ(r.fadeStep, -1.0f / 441.0f);
    }
}

TEST(PitchShiftKernel, DetectedPeriodsSetTheWindowOfASteadyTone)
{
    struct Case {
        float timing, delay, window;
    };
    // A 100 Hz tone at 44.1 kHz: one period is 441 samples. Auto uses one; the other modes the most
    // whole periods within the window length, or the length itself when not even one fits.
    const Case cases[] = { { 1, 20, 441.0f }, { 0, 25, 882.0f }, { 2, 25, 882.0f }, { 0, 30, 1323.0f },
        { 0, 40, 1764.0f }, { 0, 5, 220.5f } };
    for (const Case& c : cases) {
        for (int channels : { 1, 2 }) {
            Shifter s(channels);
            s.Set(100, 7, 0, c.delay, 50, c.timing);
            s.Run(Sine(22050, 100.0));
            EXPECT_FLOAT_EQ(s.kernel.Record(0)->window, c.window)
                << "timing " << c.timing << ", delay " << c.delay << ", channels " << channels;
        }
    }
    // In auto timing the crossfade follows the window: half of one period.
    Shifter s(1);
    s.Set(100, 7, 0, 20, 50, 1);
    s.Run(Sine(22050, 100.0));
    EXPECT_NEAR(s.kernel.CrossfadeStep(), 1.0f / 220.5f, 1e-6f);
}

TEST(PitchShiftKernel, HeadsHeardReadOnlySamplesTheRingStillHolds)
{
    struct Case {
        float rate, semitones, timing;
        double frequency;
    };
    // The longest window and crossfade, an octave down: at rates where a fifth of a second lies
    // just below a power of two a falling head reaches further back than such a ring. A 4 Hz
    // square wave in auto timing asks for a window of a quarter of a second.
    const Case cases[] = { { 32000, -12, 0, 100 }, { 16000, -12, 0, 100 }, { 44100, -12, 0, 100 }, { 32000, -12, 1, 4 },
        { 32000, 12, 1, 4 }, { 22050, -5, 1, 4 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.semitones << " semitones, timing " << c.timing);
        for (int channels : { 1, 2 }) {
            Shifter s(channels, c.rate);
            s.Set(100, c.semitones, 0, 80, 100, c.timing);
            const long length = s.kernel.BufferLength();
            const float lead = float(long(s.kernel.WriteLead()));
            const CPitchShift::ChannelRecord& r = *s.kernel.Record(0);
            std::vector<float> signal(std::size_t(c.rate)), out(2);
            for (std::size_t i = 0; i < signal.size(); ++i)
                signal[i] = std::sin(2.0 * M_PI * c.frequency * double(i) / c.rate) >= 0.0 ? 0.5f : -0.5f;
            float oldest = 0.0f;
            for (std::size_t i = 0; i < signal.size(); ++i) {
                SDXfer in[2] = { EffectRunner::Descriptor(&signal[i], 1), EffectRunner::Descriptor(&signal[i], 1) };
                SDXfer o[2] = { EffectRunner::Descriptor(&out[0], 1), EffectRunner::Descriptor(&out[1], 1) };
                s.kernel.Process(in, o, long(i));
                if (r.fade < 1.0f)
                    oldest = std::max(oldest, lead - r.headA);
                if (r.fade > 0.0f)
                    oldest = std::max(oldest, lead - r.headB);
            }
            EXPECT_LT(oldest, float(length - 1)) << channels << " channels, ring " << length;
        }
    }
}

TEST(PitchShiftKernel, AShorterDelayShortensAWindowOfDetectedPeriodsAtOnce)
{
    // Eight periods of a 100 Hz tone fill 80 ms; at 5 ms not even one does, so no period will
    // set the window again, and heads going a window of 80 ms up would read past the write position.
    for (int channels : { 1, 2 }) {
        Shifter s(channels);
        s.Set(100, 12, 0, 80, 50);
        const std::vector<float> tone = Sine(22050 + 4410, 100.0);
        s.Run(std::vector<float>(tone.begin(), tone.begin() + 22050));
        ASSERT_FLOAT_EQ(s.kernel.Record(0)->window, 3528.0f);
        s.Set(100, 12, 0, 5, 50);
        const float lead = float(long(s.kernel.WriteLead()));
        const CPitchShift::ChannelRecord& r = *s.kernel.Record(0);
        float newest = 0.0f;
        for (std::size_t i = 22050; i < tone.size(); ++i) {
            s.Run(std::vector<float>(1, tone[i]));
            // The head heard at the change fades out over one crossfade (110 samples) first.
            if (i < 22050 + 500)
                continue;
            if (r.fade < 1.0f)
                newest = std::max(newest, r.headA);
            if (r.fade > 0.0f)
                newest = std::max(newest, r.headB);
        }
        EXPECT_LE(newest, lead) << channels << " channels";
    }
}

TEST(PitchShiftKernel, ANewRateTakesARingOfItsOwnAtTheNextBlock)
{
    Shifter s(1);
    s.Set(100, 0, 0, 20, 50);
    s.Run(Sine(4096, 440.0));
    ASSERT_EQ(s.kernel.BufferLength(), 16384);
    s.rate = 192000.0f;
    s.Set(100, 0, 0, 20, 50);
    std::vector<float> impulse(16384, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> out = s.Run(impulse)[0];
    EXPECT_EQ(s.kernel.BufferLength(), 65536);
    // The old signal is gone; the wet impulse arrives a write lead later at the new rate.
    const long lead = long(192000.0f * 0.02f * 1.5f) + 10;
    for (long i = 0; i < lead; ++i)
        ASSERT_LT(std::fabs(out[std::size_t(i)]), 1e-6f) << i;
    EXPECT_GT(std::fabs(out[std::size_t(lead)]), 1e-3f);
}
