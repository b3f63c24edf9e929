// The spectral gate's kernel: unity one frame late, the band's edges in bins,
// the stop-band levels below and above the band, the gate inside it with and
// without envelope tracking, the sweep, and the output against a numpy model.
// It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Special/Tests/SpectralTestSupport.h"

#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Special/CSpectralGate.h"

#include <cmath>

namespace {

using namespace spectraltest;

struct Settings {
    float threshold = -30.0f;
    float tracking = 0.0f;
    float sub = 0.0f;
    float super = 0.0f;
    float speed = 0.5f;
    float center = 1000.0f; // Hz
    float cfModulation = 0.0f;
    float bandwidth = 500.0f; // Hz
    float bwModulation = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    float gain = 0.0f;
    float rate = kRate;

    std::string Model() const
    {
        return Arguments({ rate, threshold, tracking, sub, super, speed, center, cfModulation, bandwidth, bwModulation,
            low, high, gain });
    }
};

struct Gate {
    explicit Gate(const Settings& s, long channels = 1)
    {
        EXPECT_EQ(kernel.Setup(channels, channels), 0);
        // The shell hands centre and bandwidth over as percentages of the rate.
        EXPECT_EQ(
            kernel.Coefficients(s.threshold, s.tracking, s.sub, s.super, s.speed,
                float(double(s.center) * 100.0 / double(s.rate)), s.cfModulation,
                float(double(s.bandwidth) * 100.0 / double(s.rate)), s.bwModulation, s.low, s.high, s.gain, s.rate),
            0);
    }
    CSpectralGate kernel;
};

double Level(const std::vector<float>& x, double f) { return specialtest::Level(x, f, kRate); }

} // namespace

TEST(SpectralGateKernel, AtZeroDecibelsTheOutputIsTheInputOneFrameLate)
{
    Settings s;
    s.threshold = -20.0f;
    s.sub = 0.0f;
    s.cfModulation = 30.0f;
    const std::vector<float> left = Sum(specialtest::Sine(8192, 440.0, 0.5, kRate), Noise(8192, 0.1, 1));
    const std::vector<float> right = Noise(8192, 0.2, 2);
    Gate g(s, 2);
    const auto out = Through(g.kernel, { left, right }, 100);
    for (long i = kDelay; i < 8192; ++i) {
        ASSERT_NEAR(out[0][std::size_t(i)], left[std::size_t(i - kDelay)], 2e-5f) << i;
        ASSERT_NEAR(out[1][std::size_t(i)], right[std::size_t(i - kDelay)], 2e-5f) << i;
    }
}

TEST(SpectralGateKernel, TheBandsEdgesInBins)
{
    struct Case {
        float rate, center, bandwidth, cfModulation, bwModulation, mu;
        long lo, hi;
    };
    // 1000 ± 500 Hz at 44100 Hz: 11.6 and 34.8 bins, so the bins 11..33; a lower edge below 0
    // starts at bin 0 and edges above half the rate stop at 511; at 96000 Hz 20000 Hz is bin 213;
    // CF-Modulation 50 % moves both edges up by 256 bins at the top of the sweep, BW-Modulation
    // 10 % moves them 51.2 bins apart each.
    const Case cases[] = {
        { 44100.0f, 1000.0f, 500.0f, 0.0f, 0.0f, 0.0f, 11, 34 },
        { 44100.0f, 1000.0f, 20000.0f, 0.0f, 0.0f, 0.0f, 0, 487 },
        { 44100.0f, 15000.0f, 10000.0f, 0.0f, 0.0f, 0.0f, 116, 511 },
        { 96000.0f, 20000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 213, 213 },
        { 44100.0f, 1000.0f, 500.0f, 50.0f, 0.0f, 1.0f, 267, 290 },
        { 44100.0f, 1000.0f, 500.0f, 50.0f, 0.0f, 0.5f, 139, 162 },
        { 44100.0f, 5000.0f, 500.0f, 0.0f, 10.0f, 1.0f, 53, 178 },
    };
    for (const Case& c : cases) {
        Settings s;
        s.rate = c.rate;
        s.center = c.center;
        s.bandwidth = c.bandwidth;
        s.cfModulation = c.cfModulation;
        s.bwModulation = c.bwModulation;
        Gate g(s);
        long lo = -1, hi = -1;
        g.kernel.BandEdges(c.mu, lo, hi);
        EXPECT_EQ(lo, c.lo) << c.center << " ± " << c.bandwidth << " Hz at " << c.rate << ", μ " << c.mu;
        EXPECT_EQ(hi, c.hi) << c.center << " ± " << c.bandwidth << " Hz at " << c.rate << ", μ " << c.mu;
    }
    Gate g(Settings {});
    EXPECT_NEAR(g.kernel.LowerEdgeBase(), 11.61f, 0.01f);
    EXPECT_NEAR(g.kernel.UpperEdgeBase(), 34.83f, 0.01f);
    EXPECT_NEAR(g.kernel.PowerThreshold(), std::pow(1024.0f * std::pow(10.0f, -1.5f), 2.0f), 1.0f);
    EXPECT_EQ(g.kernel.RegionGate(), 2048);
    // Clamps, NaN included, report 1005; tracking is on for anything but 0.
    EXPECT_EQ(g.kernel.Coefficients(NAN, 0.5f, 50, -200, 0.0f, -1, 200, 300, NAN, 30, -300, 40, 5000.0f),
        CSpectralGate::kClamped);
    EXPECT_TRUE(g.kernel.Tracking());
    EXPECT_NEAR(g.kernel.SweepIncrement(), CSpectralGate::kSpeed.minimum * 1024.0f / 11000.0f, 1e-7f);
    EXPECT_NEAR(g.kernel.OutputScale(), 10.0f / 1024.0f, 1e-6f);
    EXPECT_EQ(g.kernel.Setup(0, 0), CSpectralGate::kErrInputs);
    EXPECT_EQ(g.kernel.Setup(1, 2), CSpectralGate::kErrOutputs);
    CSpectralGate unset;
    SDXfer none[2] = {};
    EXPECT_EQ(unset.OnProcess(none, none), 0) << "no channel states yet";
}

TEST(SpectralGateKernel, TheStopBandsHoldTheirLevels)
{
    struct Case {
        float low, high;
    };
    const Case cases[] = { { -100.0f, -100.0f }, { -40.0f, -6.0f }, { 0.0f, -20.0f }, { 12.0f, -60.0f } };
    // Tones whose periods divide the frame: bin 5 below the band 11..33, bin 200 above it, bin 20 in it.
    const double below = BinFrequency(5, kRate), above = BinFrequency(200, kRate), inside = BinFrequency(20, kRate);
    const std::vector<float> in
        = Sum(Sum(specialtest::Sine(16384, below, 0.25, kRate), specialtest::Sine(16384, above, 0.25, kRate)),
            specialtest::Sine(16384, inside, 0.25, kRate));
    for (const Case& c : cases) {
        Settings s;
        s.low = c.low;
        s.high = c.high;
        Gate g(s);
        const std::vector<float> out = Through(g.kernel, in);
        EXPECT_NEAR(Decibels(Level(out, below) / 0.25), c.low, 0.1) << "below the band";
        EXPECT_NEAR(Decibels(Level(out, above) / 0.25), c.high, 0.1) << "above the band";
        EXPECT_NEAR(Decibels(Level(out, inside) / 0.25), 0.0, 0.1) << "inside the band";
    }
    // A tone between bins spreads over its neighbours in each frame; above the band at −100 dB it
    // still comes out more than 40 dB down.
    Settings s;
    s.high = -100.0f;
    Gate g(s);
    const double level
        = Decibels(Level(Through(g.kernel, specialtest::Sine(16384, 5000.0, 0.25, kRate)), 5000.0) / 0.25);
    std::printf("stop-band level of a 5 kHz tone between bins: %.1f dB\n", level);
    RecordProperty("stop_band_between_bins_db", std::to_string(level));
    EXPECT_LT(level, -40.0);
}

TEST(SpectralGateKernel, GatesInsideTheBandRelativeToEachFramesPeakWhenTracking)
{
    // A quiet tone in quieter noise; threshold −30 dB, bins below it at −100 dB, above unchanged.
    Settings s;
    s.threshold = -30.0f;
    s.sub = -100.0f;
    s.center = 10000.0f;
    s.bandwidth = 10000.0f;
    s.high = -100.0f;
    const double f = BinFrequency(93, kRate);
    const std::vector<float> tone = specialtest::Sine(16384, f, 0.01, kRate);
    const std::vector<float> in = Sum(tone, Noise(16384, 0.0005, 3));
    auto noiseLevel = [&](const std::vector<float>& out) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t i = 8192; i < out.size(); ++i, ++n) {
            const double r = out[i] - tone[i - kDelay];
            sum += r * r;
        }
        return std::sqrt(sum / double(n));
    };
    // Without tracking the fixed threshold closes the whole band, the tone included.
    Gate fixed(s);
    const std::vector<float> closed = Through(fixed.kernel, in);
    EXPECT_LT(Level(closed, f), 1e-5);
    // Tracking: the threshold follows the peak (about 0.011), so the tone passes and the noise goes.
    s.tracking = 1.0f;
    Gate tracking(s);
    const std::vector<float> open = Through(tracking.kernel, in);
    EXPECT_NEAR(Level(open, f), 0.01, 0.0005);
    EXPECT_LT(noiseLevel(open), 0.0005 / 10.0) << "the noise more than 20 dB down";
}

TEST(SpectralGateKernel, TheSweepRisesAndFallsOncePerPeriodInStepOnBothChannels)
{
    // 0.5 Hz: μ reaches the top after a second and is back at 0 after two.
    Settings s;
    s.speed = 0.5f;
    s.cfModulation = 50.0f;
    Gate g(s, 2);
    const std::vector<float> second(44100, 0.0f);
    Through(g.kernel, { second, second });
    EXPECT_NEAR(std::fabs(g.kernel.SweepPhase(0)), 1.0f, 0.02f);
    Through(g.kernel, { second, second });
    EXPECT_NEAR(g.kernel.SweepPhase(0), 0.0f, 0.02f);
    EXPECT_EQ(g.kernel.SweepPhase(0), g.kernel.SweepPhase(1));
    g.kernel.Reset();
    EXPECT_EQ(g.kernel.SweepPhase(0), 0.0f);
}

TEST(SpectralGateKernel, MatchesTheModel)
{
    std::vector<Settings> cases(3);
    cases[0].sub = -20.0f; // the preset's gate, band 1000 ± 500 Hz
    cases[0].low = -100.0f;
    cases[0].high = -100.0f;
    cases[1].threshold = -20.0f; // a swept band, gated relative to the peak, with gain
    cases[1].tracking = 1.0f;
    cases[1].sub = -60.0f;
    cases[1].super = 6.0f;
    cases[1].speed = 2.0f;
    cases[1].center = 3000.0f;
    cases[1].cfModulation = 20.0f;
    cases[1].bandwidth = 1500.0f;
    cases[1].bwModulation = 5.0f;
    cases[1].low = -12.0f;
    cases[1].high = -30.0f;
    cases[1].gain = 6.0f;
    cases[2] = cases[1];
    cases[2].rate = 96000.0f;
    cases[2].tracking = 0.0f;
    cases[2].threshold = -45.0f;
    for (const Settings& s : cases) {
        SCOPED_TRACE(s.Model());
        const std::vector<float> in
            = Sum(Sum(specialtest::Sine(16384, 700.0, 0.3, s.rate), specialtest::Sine(16384, 4100.0, 0.1, s.rate)),
                Noise(16384, 0.01, 5));
        Gate g(s);
        const std::vector<float> out = Through(g.kernel, in, 256);
        const std::vector<double> model = Model("gate", in, s.Model());
        if (model.empty())
            GTEST_SKIP() << "numpy is not available";
        EXPECT_LT(LargestDifference(out, model), 2e-4);
    }
}
