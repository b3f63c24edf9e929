// The room reverb's kernel: set-up and its refusals, line sizes, the clamps, the
// reflections against the room tables, the balance and the low band, decay
// times measured by Schroeder integration, long blocks and strides.
#include "Harnix/Reverb/CKelborVerb.h"
#include "Harnix/Reverb/Tests/RoomReverbTestSupport.h"
#include "Harnix/Tests/TestSignals.h"
#include "TestSupport/PythonReference.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Settings = CKelborVerb::Settings;
using roomreverbtest::ExpectSame;
using roomreverbtest::kRate;
// Checks the room reverb's kernel through its getters and through the sound it gives for impulses
// and noise. A Rig sets a kernel up, gives it settings and feeds one signal to both channels block
// by block; tests then compare two rigs, or one rig with a reference worked out in the test. The
// order is construction, Setup, Coefficients, then Process or Core. A kernel carries its ringing
// from one block to the next, so outputs are compared between fresh rigs. Decay times are measured
// by a Python script that reads the response from a temporary file.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A kernel set up for mono or stereo that runs one signal on every channel.
struct Rig {
    // The rate given here replaces the sampleRate in the settings, so Setup and Coefficients agree
    // on one rate; a test that wants them to differ must call Coefficients again afterwards. The
    // checks are EXPECT because googletest's ASSERT macros return from the function and cannot
    // stand in a constructor.
    explicit Rig(long channels, const Settings& settings = {}, long maxBlock = 4096, float rate = kRate)
        : kernel(maxBlock)
        , channels(channels)
    {
        EXPECT_EQ(kernel.Setup(channels, channels, rate), 0);
        Settings s = settings;
        s.sampleRate = rate;
        kernel.Coefficients(s);
    }

    // The output of every channel, the signal given in blocks of the given length.
    std::vector<std::vector<float>> Run(const std::vector<float>& signal, long block)
    {
        // Both sides hold two channels even for a mono rig, because Process is handed arrays of
        // two descriptors in either case. Each input channel is a copy of the same signal.
        std::vector<std::vector<float>> in(2, signal), out(2, std::vector<float>(signal.size()));
        for (std::size_t at = 0; at < signal.size(); at += static_cast<std::size_t>(block)) {
            // The last block takes what is left: 8000 samples in blocks of 300 make 26 full blocks
            // and one of 200.
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(block, signal.size() - at));
            SDXfer x[2], y[2];
            for (int c = 0; c < 2; ++c) {
                x[c].samples = in[c].data() + at;
                x[c].frames = n;
                y[c].samples = out[c].data() + at;
                y[c].frames = n;
            }
            // Process has to report as many frames as it was given; the position passed along is
            // the block's first sample within the signal.
            EXPECT_EQ(kernel.Process(x, y, static_cast<long>(at)), n);
        }
        // For a mono rig this drops the second channel, so a caller sees just the channels the
        // kernel was set up for.
        out.resize(static_cast<std::size_t>(channels));
        return out;
    }

    CKelborVerb kernel;
    long channels;
};

using harnixtest::Impulse;

// Only the reflections (balance 0) or only the tail (balance 100), fully wet.
Settings Wet(float balance)
{
    Settings s;
    s.mix = 100.0f;
    s.balance = balance;
    return s;
}

} // namespace

TEST(KelborVerbKernel, RefusedSetUpLeavesTheKernelInert)
{
    struct Case {
        long inputs;
        long outputs;
        long status;
    };
    // One or two channels that differ between input and output give -1002, a count such as 3 or 0
    // gives -1001. With 3 in and 1 out both reasons hold, and the expected -1001 shows that the
    // unsupported count wins.
    for (const Case& c : { Case { 2, 1, -1002 }, Case { 1, 2, -1002 }, Case { 3, 3, -1001 }, Case { 3, 1, -1001 },
             Case { 0, 0, -1001 } }) {
        SCOPED_TRACE(testing::Message() << c.inputs << " in, " << c.outputs << " out");
        CKelborVerb kernel(512);
        EXPECT_EQ(kernel.Setup(c.inputs, c.outputs, kRate), c.status);
        EXPECT_FALSE(kernel.IsReady());
        // After a refusal these calls still return 0, so a host that goes on calling gets no
        // further error; the kernel just does nothing.
        EXPECT_EQ(kernel.Coefficients(Settings {}), 0);
        EXPECT_EQ(kernel.Reset(), 0);
        // Nothing is read or written: the output keeps what it held.
        std::vector<float> in(512, 0.5f), out(512, 7.0f);
        // Both channels may share one buffer here because no sample is meant to be written. The
        // 7.0 put in beforehand tells untouched output from output that was cleared to silence.
        SDXfer x[2] = { { in.data(), 1, 512 }, { in.data(), 1, 512 } };
        SDXfer y[2] = { { out.data(), 1, 512 }, { out.data(), 1, 512 } };
        // Process reports 0 frames here, where a ready kernel reports the length of the block. The
        // two Core overloads below, mono and stereo, are called directly and so cannot lean on a
        // check made in Process alone.
        EXPECT_EQ(kernel.Process(x, y, 0), 0);
        kernel.Core(in.data(), 1, out.data(), 1, 512, 0.0f, 0);
        kernel.Core(in.data(), 1, in.data(), 1, out.data(), 1, out.data(), 1, 512, 0.0f);
        for (float s : out)
            ASSERT_EQ(s, 7.0f);
    }
}

TEST(KelborVerbKernel, LinesAreSizedForTheRate)
{
    struct Case {
        float rate;
        long shortLine, longLine, comb, allpass;
    };
    // The lengths are powers of two and double with the rate from 48000 to 96000 and again to
    // 192000, while 44100 shares the lengths of 48000. The long line thus holds 131072 / 48000 =
    // 2.73 s, and the same time at 96000 and 192000.
    for (const Case& c : { Case { 44100.0f, 16384, 131072, 16384, 4096 }, Case { 48000.0f, 16384, 131072, 16384, 4096 },
             Case { 96000.0f, 32768, 262144, 32768, 8192 }, Case { 192000.0f, 65536, 524288, 65536, 16384 } }) {
        SCOPED_TRACE(c.rate);
        CKelborVerb kernel(4096);
        ASSERT_EQ(kernel.Setup(2, 2, c.rate), 0);
        EXPECT_EQ(kernel.ShortLength(), c.shortLine);
        EXPECT_EQ(kernel.LongLength(), c.longLine);
        for (int bank = 0; bank < 2; ++bank)
            for (int j = 0; j < CKelborVerb::kCombs; ++j)
                EXPECT_EQ(kernel.Comb(bank, j)->GetLength(), c.comb);
        for (int chain = 0; chain < 2; ++chain)
            for (int j = 0; j < CKelborVerb::kAllpasses; ++j)
                EXPECT_EQ(kernel.Allpass(chain, j)->GetLength(), c.allpass);
    }
}

TEST(KelborVerbKernel, CoefficientsClampWhatIsOutOfRangeAndSaySo)
{
    struct Case {
        const char* what;
        std::function<void(Settings&)> change;
        long status;
        std::function<void(const CKelborVerb&)> check;
    };
    // Gives the fourth tap's delay for a room size, from a kernel of its own. The first tap would
    // tell nothing where delays are counted from the nearest reflection, since it is then 0 for
    // any size.
    auto roomOf = [](float size) {
        Rig rig(1, [&] {
            Settings s;
            s.roomSize = size;
            return s;
        }());
        return rig.kernel.TapDelay(0, 3);
    };
    // A value that had to be changed makes Coefficients return 1005, while values at the ends of a
    // range, such as density 0 and 100, return 0. The kernel stays usable in both cases: the
    // clamped value is in force, and the check reads it back. The tail's gate is five times the
    // reverb time, so 2 s gives 5 × 2 × 44100 = 441000 frames.
    const Case cases[] = {
        { "the preset", [](Settings&) {}, 0, [](const CKelborVerb& k) { EXPECT_EQ(k.TapCount(), 8); } },
        { "room size 0.5 m uses 1 m", [](Settings& s) { s.roomSize = 0.5f; }, 1005,
            [&](const CKelborVerb& k) { EXPECT_EQ(k.TapDelay(0, 3), roomOf(1.0f)); } },
        { "shape 9 uses 7", [](Settings& s) { s.roomShape = 9; }, 1005,
            [](const CKelborVerb& k) { EXPECT_EQ(k.TapCount(), 5); } },
        { "shape 1 uses 3", [](Settings& s) { s.roomShape = 1; }, 1005,
            [](const CKelborVerb& k) { EXPECT_EQ(k.TapCount(), 11); } },
        { "density 0 uses one comb per bank", [](Settings& s) { s.density = 0.0f; }, 0,
            [](const CKelborVerb& k) { EXPECT_EQ(k.CombCount(), 1); } },
        { "density 100 uses seven", [](Settings& s) { s.density = 100.0f; }, 0,
            [](const CKelborVerb& k) { EXPECT_EQ(k.CombCount(), 7); } },
        { "reverb time 2 s gives a tail of ten seconds", [](Settings& s) { s.reverbTime = 2.0f; }, 0,
            [](const CKelborVerb& k) { EXPECT_EQ(k.RegionGate(), 441000); } },
        { "high cut 12000 Hz, the control's top", [](Settings& s) { s.highCut = 12000.0f; }, 0,
            [](const CKelborVerb&) {} },
        { "high cut 15000 Hz", [](Settings& s) { s.highCut = 15000.0f; }, 1005, [](const CKelborVerb&) {} },
        { "a mix that is no number is none", [](Settings& s) { s.mix = kNaN; }, 1005,
            [](const CKelborVerb& k) {
                // A comparison with NaN is false, so a plain lower and upper limit can let it
                // through. The expected result is the dry signal alone: wet 0 and dry 1.
                EXPECT_EQ(k.WetGain(), 0.0f);
                EXPECT_EQ(k.DryGain(), 1.0f);
            } },
        { "pre-delay 10 ms, initial delay 0 ms", [](Settings& s) { s.initialDelay = 0.0f; }, 0,
            [](const CKelborVerb& k) {
                // Delays come out one sample longer than time × rate: 10 ms is 441 + 1 = 442, and
                // 0 ms is 0 + 1 = 1.
                EXPECT_EQ(k.PreDelay(), 442);
                EXPECT_EQ(k.InitialDelay(), 1);
            } },
        { "every argument far out",
            [](Settings& s) {
                // The values are given by position, so they depend on the order of the members of
                // Settings. Huge, negative and NaN values are mixed, and the sample rate at the
                // end is the one in order.
                s = { 1e9f, -5.0f, 1e9f, 1e9f, kNaN, -1.0f, 1e9f, 0.0f, -1e9f, 200.0f, kNaN, 1e9f, -3, 9.0f, 1e9f,
                    kRate };
            },
            1005,
            [](const CKelborVerb& k) {
                EXPECT_EQ(k.CombCount(), 1);
                // The reverb time ends at 0.5 s, which makes the gate 5 × 0.5 × 44100 = 110250
                // frames.
                EXPECT_EQ(k.RegionGate(), static_cast<long>(5.0f * 0.5f * kRate));
                EXPECT_TRUE(k.LowLevelOff());
                EXPECT_TRUE(k.ReverbOnly());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(1);
        Settings s;
        c.change(s);
        // The Rig has already applied the default settings, so this second call also shows that a
        // running kernel takes new ones. The noise that follows makes sure no clamped value drives
        // the output to infinity or NaN.
        EXPECT_EQ(rig.kernel.Coefficients(s), c.status);
        c.check(rig.kernel);
        for (const auto& channel : rig.Run(roomreverbtest::Noise(2048, 99), 512))
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v));
    }

    // The high cut follows its control to the top, 12000 Hz, and holds there.
    auto highCutFilter = [](float hz) {
        Rig rig(1);
        Settings s;
        s.highCut = hz;
        rig.kernel.Coefficients(s);
        std::array<float, 6> coefficients {};
        // The filter writes six floats into the array, so its size must not shrink. Comparing
        // whole arrays is exact, which is wanted here: 15000 Hz must give the very filter of 12000
        // Hz.
        rig.kernel.HighCut(0)->GetB0B1B2C0C1P(coefficients.data());
        return coefficients;
    };
    EXPECT_EQ(highCutFilter(15000.0f), highCutFilter(12000.0f));
    EXPECT_NE(highCutFilter(12000.0f), highCutFilter(6000.0f));
}

TEST(KelborVerbKernel, MonoReflectionsFollowTheRoomTableBehindThePreDelay)
{
    Settings s = Wet(0.0f);
    s.roomShape = 3;
    s.roomSize = 20.0f;
    Rig rig(1, s);
    const CKelborVerb& k = rig.kernel;
    ASSERT_EQ(k.TapCount(), 11);
    EXPECT_EQ(k.TapDelay(0, 0), 0);
    // Gain falls with the square of the distance. The nearest source of this shape lies 1.091 room
    // sizes away, so its gain is 0.8 / 1.19 = 0.672.
    EXPECT_FLOAT_EQ(k.TapGain(0, 0), 0.8f / (1.091f * 1.091f));
    for (int t = 0; t < 11; ++t) {
        const double u = CKelborVerb::ERunit[0][t];
        // Sound travels at 344 m/s, so one metre is 44100 / 344 = 128.2 samples and one room size
        // of 20 m is about 2564. Delays count from the nearest source, hence the 1.091 taken off.
        // One sample of tolerance covers the cut to whole samples.
        EXPECT_NEAR(k.TapDelay(0, t), kRate / 344.0 * 20.0 * (u - 1.091), 1.0) << "tap " << t;
        EXPECT_NEAR(k.TapGain(0, t), 0.8 / (u * u), 1e-6) << "tap " << t;
    }

    // The output is the high-cut input through the taps behind the pre-delay, and the dry part.
    const std::vector<float> out = rig.Run(Impulse(8000), 300)[0];
    // The reference runs the same kind of filter over the impulse outside the kernel, in place,
    // since input and output are the one buffer. Process takes no arguments: the frame count
    // reaches it through the shared rate object and has to be set before the call.
    CProcData rate(0);
    rate.SetFs(kRate);
    CBiquad highCut(rate);
    std::vector<float> h = Impulse(8000);
    highCut.SetInput(0, h.data());
    highCut.SetOutput(0, h.data());
    highCut.SetFrequency(s.highCut);
    rate.m_lFrames = static_cast<long>(h.size());
    highCut.Process();
    std::vector<float> expected(h.size(), 0.0f);
    for (std::size_t i = 0; i < h.size(); ++i) {
        double sum = 0.0;
        for (int t = 0; t < k.TapCount(); ++t) {
            // Both delays add up along one path. Before a reflection arrives the index is negative
            // and the tap adds nothing; at i = 442 the first tap, with delay 0, reads h[0].
            const long at = static_cast<long>(i) - k.PreDelay() - k.TapDelay(0, t);
            if (at >= 0)
                sum += k.TapGain(0, t) * h[static_cast<std::size_t>(at)];
        }
        // The dry part is the unfiltered impulse, so it shows at sample 0 alone.
        expected[i] = static_cast<float>(k.WetGain() * sum + k.DryGain() * (i == 0 ? 1.0 : 0.0));
    }
    ExpectSame(out, expected, 1e-6f);
    EXPECT_EQ(k.PreDelay(), 442);
    EXPECT_LT(std::fabs(out[441]), 1e-6f);
    EXPECT_GT(std::fabs(out[442]), 1e-3f) << "the first reflection arrives after the pre-delay alone";
}

TEST(KelborVerbKernel, StereoReflectionsComeFromMirrorSourcesBetweenTwoMicrophones)
{
    for (float basis : { 0.0f, 1.5f }) {
        SCOPED_TRACE(basis);
        Settings s = Wet(0.0f);
        s.stereoBasis = basis;
        s.roomSize = 15.0f;
        s.roomShape = 4;
        Rig rig(2, s);
        const CKelborVerb& k = rig.kernel;
        // Shape 3 uses the tables' row 0, as in the mono test, so shape 4 uses row 1.
        const int row = 1;
        long shortest = std::numeric_limits<long>::max();
        std::vector<long> raw[2];
        for (int c = 0; c < 2; ++c) {
            for (int t = 0; t < k.TapCount(); ++t) {
                const double rt = 15.0 * CKelborVerb::ERmonoUnit[row][t];
                // The microphones stand half the basis to either side of the centre, and the law
                // of cosines gives each one's distance. A source 15 m away in direction 0 with a
                // basis of 1.5 m is 14.25 m from channel 0 and 15.75 m from channel 1, or 1826 and
                // 2019 samples.
                const double d = std::sqrt(rt * rt + basis * basis / 4.0
                    + (2 * c - 1) * basis * rt * std::cos(CKelborVerb::ERmonoDir[row][t]));
                raw[c].push_back(static_cast<long>(d * kRate / 344.0));
                // One minimum over both channels is taken off. A minimum for each channel would
                // remove the time difference between the microphones for the first arrival, and
                // with it part of the stereo image.
                shortest = std::min(shortest, raw[c].back());
                EXPECT_NEAR(k.TapGain(c, t), 0.8 * (15.0 / d) * (15.0 / d), 1e-4) << c << ", tap " << t;
            }
        }
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < k.TapCount(); ++t)
                EXPECT_NEAR(k.TapDelay(c, t), raw[c][static_cast<std::size_t>(t)] - shortest, 1.0) << c << ", " << t;

        const auto out = rig.Run(Impulse(6000), 512);
        // With no basis both microphones stand at one point, so the channels must match; with 1.5
        // m they have to differ audibly.
        if (basis == 0.0f) {
            ExpectSame(out[0], out[1]);
        } else {
            float difference = 0.0f;
            for (std::size_t i = 0; i < out[0].size(); ++i)
                difference = std::max(difference, std::fabs(out[0][i] - out[1][i]));
            EXPECT_GT(difference, 1e-3f);
        }
    }
}

TEST(KelborVerbKernel, BalanceChoosesBetweenReflectionsAndTail)
{
    const std::vector<float> noise = roomreverbtest::Noise(20000, 99);
    for (long channels : { 1l, 2l }) {
        SCOPED_TRACE(channels);
        // Balance 100: the reflections are not heard, whatever the room.
        Settings a = Wet(100.0f), b = Wet(100.0f);
        b.roomSize = 150.0f;
        b.roomShape = 7;
        b.stereoBasis = 2.0f;
        // Every run gets a fresh Rig, so no ringing from an earlier one can blur the comparison.
        ExpectSame(Rig(channels, a).Run(noise, 512)[0], Rig(channels, b).Run(noise, 512)[0]);
        // Balance 0: output = wet × reflections + dry, whatever the tail.
        Settings c = Wet(0.0f), d = Wet(0.0f);
        // At 60 % the dry signal is in the sum too, so its share must not depend on the tail's
        // settings either.
        c.mix = d.mix = 60.0f;
        d.reverbTime = 15.0f;
        d.diffusion = 20.0f;
        d.lowRatio = 180.0f;
        ExpectSame(Rig(channels, c).Run(noise, 512)[0], Rig(channels, d).Run(noise, 512)[0]);
    }
}

TEST(KelborVerbKernel, LowBandSwitchedOffLeavesTheHighPassedMainBankAlone)
{
    const std::vector<float> noise = roomreverbtest::Noise(30000, 99);
    Settings a = Wet(100.0f), b = Wet(100.0f);
    // At -100 the low band counts as off, and the low ratio, 20 against 200, must then leave no
    // trace in the output.
    a.lowLevel = b.lowLevel = -100.0f;
    a.lowRatio = 20.0f;
    b.lowRatio = 200.0f;
    Rig first(2, a), second(2, b);
    EXPECT_TRUE(first.kernel.LowLevelOff());
    ExpectSame(first.Run(noise, 256)[1], second.Run(noise, 256)[1]);

    // At 0 dB and another low ratio the low band is heard.
    b.lowLevel = 0.0f;
    Rig third(2, b);
    const std::vector<float> withLow = third.Run(noise, 256)[1];
    // A new rig is built with the first one's settings because that one still rings from the run
    // above; reusing it would show a difference even without a low band.
    Rig fourth(2, a);
    const std::vector<float> without = fourth.Run(noise, 256)[1];
    double difference = 0.0;
    for (std::size_t i = 0; i < withLow.size(); ++i)
        difference = std::max(difference, static_cast<double>(std::fabs(withLow[i] - without[i])));
    EXPECT_GT(difference, 1e-3);
}

TEST(KelborVerbKernel, DecayTimesMeetTheSetReverbTimeBySchroederIntegration)
{
    // The tail alone, mono, seven combs; the decay is measured in an octave band where one
    // bank rings: the main bank above the crossover, the low bank below it. The all-passes ring
    // on by themselves (at 70 % and 37 ms, about 0.7 s to fall 60 dB), so they diffuse at 50 %
    // here, which keeps their own decay well below the shortest reverb time. The combs' half-sample
    // read damps the highs a little: at 3 kHz the decay comes out about 6 % short.
    struct Case {
        float reverbTime;
        float lowRatio;
        float lowLevel;
        float crossover;
        float low, high;
        double expected;
    };
    testsupport::TemporaryDirectory directory;
    // The first three cases switch the low bank off and measure above the crossover. The fourth
    // measures below it, where the low ratio stretches the time: 1 s × 200 % = 2 s. The last
    // measures above it with a ratio of 40 %, so the main bank must keep its 2 s although the low
    // bank falls in 0.8 s.
    for (const Case& c : { Case { 0.5f, 100.0f, -100.0f, 100.0f, 700.0f, 1400.0f, 0.5 },
             Case { 2.0f, 100.0f, -100.0f, 100.0f, 700.0f, 1400.0f, 2.0 },
             Case { 5.0f, 100.0f, -100.0f, 100.0f, 700.0f, 1400.0f, 5.0 },
             Case { 1.0f, 200.0f, 0.0f, 1000.0f, 80.0f, 320.0f, 2.0 },
             Case { 2.0f, 40.0f, 0.0f, 1000.0f, 2000.0f, 4000.0f, 2.0 } }) {
        SCOPED_TRACE(testing::Message() << c.reverbTime << " s, low ratio " << c.lowRatio << " in " << c.low << " to "
                                        << c.high << " Hz");
        Settings s = Wet(100.0f);
        s.reverbTime = c.reverbTime;
        s.lowRatio = c.lowRatio;
        s.lowLevel = c.lowLevel;
        s.crossover = c.crossover;
        s.density = 100.0f;
        s.diffusion = 50.0f;
        Rig rig(1, s);
        // A decay of 60 dB in the expected time falls 48 dB in 0.8 of it. With the fixed 0.3 s
        // added, a 5 s decay is recorded for 4.3 s.
        const auto frames = static_cast<std::size_t>(kRate * (0.8 * c.expected + 0.3));
        const std::vector<float> response = rig.Run(Impulse(frames), 4096)[0];
        const auto path = directory / "response.f32";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before Python opens it. It holds bare floats without a header, which is why the
        // rate is passed as an argument; that text must match kRate.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(response.data()),
                static_cast<std::streamsize>(response.size() * sizeof(float)));
        const std::vector<double> measured = testsupport::RunPythonReference(ROOM_REVERB_TEST_DIR "/room_decay.py",
            path.string() + " 44100 " + std::to_string(c.low) + " " + std::to_string(c.high));
        // No measured values means the reference could not run. The skip returns from the whole
        // test, so the later cases are not tried.
        if (measured.empty())
            GTEST_SKIP() << "numpy and scipy under /usr/bin/python3 are needed";
        // The 10 % allowed, 0.2 s on a decay of 2 s, leaves room for the 6 % that the combs take
        // off at 3 kHz.
        EXPECT_NEAR(measured[0], c.expected, 0.1 * c.expected);
        std::printf("decay %.2f s set, %.3f s measured\n", c.expected, measured[0]);
    }
}

TEST(KelborVerbKernel, BlocksLongerThanTheWorkBuffersAreTakenInParts)
{
    const std::vector<float> noise = roomreverbtest::Noise(5000, 99);
    for (long channels : { 1l, 2l }) {
        SCOPED_TRACE(channels);
        // A block of 5000 frames exceeds both buffers: it needs 79 parts of at most 64 frames, or
        // two of at most 4096. The same output from both shows that the seams between parts are
        // not heard.
        Rig small(channels, Wet(50.0f), 64), large(channels, Wet(50.0f), 4096);
        const auto parts = small.Run(noise, 5000);
        const auto whole = large.Run(noise, 5000);
        for (long c = 0; c < channels; ++c)
            ExpectSame(parts[static_cast<std::size_t>(c)], whole[static_cast<std::size_t>(c)]);
    }
}

TEST(KelborVerbKernel, ReadsAndWritesInterleavedChannelsWithTheirStrides)
{
    const std::vector<float> noise = roomreverbtest::Noise(3000, 99);
    Rig planar(2, Wet(50.0f)), interleaved(2, Wet(50.0f));
    const auto expected = planar.Run(noise, 3000);
    std::vector<float> in(2 * noise.size()), out(2 * noise.size(), 0.0f);
    for (std::size_t i = 0; i < noise.size(); ++i)
        in[2 * i] = in[2 * i + 1] = noise[i];
    // Left and right lie in turn in one buffer, so the right channel starts one float later and
    // both step by two. The comparison is exact: a stride may change where samples lie, not their
    // values.
    interleaved.kernel.Core(in.data(), 2, in.data() + 1, 2, out.data(), 2, out.data() + 1, 2, 3000, 0.0f);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        ASSERT_EQ(out[2 * i], expected[0][i]) << i;
        ASSERT_EQ(out[2 * i + 1], expected[1][i]) << i;
    }
}

TEST(KelborVerbKernel, ARateAboveTheSetUpRateKeepsEveryDelayInsideItsLine)
{
    Settings s = Wet(50.0f);
    s.roomSize = 200.0f;
    s.preDelay = 200.0f;
    s.initialDelay = 200.0f;
    s.spread = 200.0f;
    s.density = 100.0f;
    s.roomShape = 3;
    Rig rig(2, s);
    // Set after the Rig is built, since its constructor puts in the set-up rate. The lines stay
    // sized for 44100 while delays are now worked out at 192000: 200 ms is 38400 samples, more
    // than the short line's 16384, so the kernel has to hold the delay back, and does so with
    // status 0.
    s.sampleRate = 192000.0f;
    EXPECT_EQ(rig.kernel.Coefficients(s), 0);
    const CKelborVerb& k = rig.kernel;
    EXPECT_LT(k.PreDelay(), k.LongLength());
    EXPECT_LT(k.InitialDelay(), k.ShortLength() - 1);
    // Pre-delay and tap share the long line, so their sum has to fit. A path one room size longer
    // than the nearest takes 200 / 344 s, or 111628 samples, which with 38401 of pre-delay would
    // pass the line's 131072.
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < k.TapCount(); ++t)
            EXPECT_LT(k.TapDelay(c, t) + k.PreDelay(), k.LongLength());
    for (int j = 0; j < CKelborVerb::kCombs; ++j) {
        EXPECT_LT(k.Comb(1, j)->GetDelay(), k.Comb(1, j)->GetLength());
        // A comb whose feedback reaches 1 no longer decays.
        EXPECT_LT(k.Comb(1, j)->GetFeedback(), 1.0f);
    }
    for (const auto& channel : rig.Run(roomreverbtest::Noise(20000, 99), 512))
        for (float v : channel)
            ASSERT_TRUE(std::isfinite(v));
}
