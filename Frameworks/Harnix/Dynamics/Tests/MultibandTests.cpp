// The multiband compressor kernel: set-up and coefficient clamps, the gain
// tables, the crossover cascade that sums back to the input against a scipy
// model, bands that are off, and the band meters.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CMBCompressor.h"

#include <sstream>

using namespace dynamicstest;

namespace {

using P = CMBCompressor;

// A band that changes nothing: ratios 1, no make-up, no floor, instant gain moves.
P::tParameter Unity(float crossover)
{
    P::tParameter p {};
    p.values[P::kCrossover] = crossover;
    p.values[P::kExpanderRatio] = 1.0f;
    p.values[P::kCompressorRatio] = 1.0f;
    p.values[P::kExpanderThreshold] = -60.0f;
    p.values[P::kCompressorThreshold] = -20.0f;
    p.values[P::kBandOn] = 1.0f;
    return p;
}

struct Bands {
    std::array<P::tParameter, 4> p { Unity(10000.0f), Unity(1000.0f), Unity(100.0f), Unity(20.0f) };
};

std::unique_ptr<P> Multiband(float bands, const Bands& b, float lookahead = 0.0f, long channels = 1, long block = 4096)
{
    auto kernel = std::make_unique<P>();
    EXPECT_EQ(kernel->Setup(channels, channels, block, kRate), 0);
    EXPECT_EQ(kernel->Coefficients(bands, lookahead, 0.0f, b.p.data(), kRate), 0);
    return kernel;
}

} // namespace

TEST(Multiband, SetupAndCoefficientClamps)
{
    CMBCompressor kernel;
    EXPECT_EQ(kernel.Setup(3, 3, 512, kRate), P::kErrInputs);
    EXPECT_EQ(kernel.Setup(2, 1, 512, kRate), P::kErrOutputs);
    ASSERT_EQ(kernel.Setup(2, 2, 512, kRate), 0);
    EXPECT_EQ(kernel.DelayLength(), 8192);
    Bands b;
    EXPECT_EQ(kernel.Coefficients(1.5f, 5.0f, 0.0f, b.p.data(), kRate), P::kClamped);
    EXPECT_EQ(kernel.BandCount(), 2);
    EXPECT_EQ(kernel.Lookahead(), 220);
    EXPECT_EQ(kernel.Coefficients(3.9f, 0.0f, 0.0f, b.p.data(), kRate), 0);
    EXPECT_EQ(kernel.BandCount(), 3);
    // The third crossover setting (100 Hz) is ignored: the lowest band reaches down to 20 Hz.
    const float a20 = 1.0f / (1.0f / std::tan(3.14159265359f * 20.0f / kRate) + 1.0f);
    EXPECT_NEAR(kernel.CrossoverA(2), a20, 1e-7f);
    EXPECT_NEAR(kernel.CrossoverA(1), 0.066606f, 1e-6f);
    EXPECT_NEAR(kernel.CrossoverB(1), -0.866788f, 1e-6f);
    // The ends of the controls pass unclamped: reduction -50 dB, expander ratio 10.1.
    b.p[0].values[P::kReduction] = -50.0f;
    b.p[0].values[P::kExpanderRatio] = 10.1f;
    EXPECT_EQ(kernel.Coefficients(3.0f, 0.0f, 0.0f, b.p.data(), kRate), 0);
    b.p[0].values[P::kReduction] = -60.0f;
    EXPECT_EQ(kernel.Coefficients(3.0f, 0.0f, 0.0f, b.p.data(), kRate), P::kClamped);
    b.p[0].values[P::kReduction] = -50.0f;
    b.p[0].values[P::kExpanderRatio] = 10.2f;
    EXPECT_EQ(kernel.Coefficients(3.0f, 0.0f, 0.0f, b.p.data(), kRate), P::kClamped);

    ASSERT_EQ(kernel.Setup(2, 2, 512, 200000.0f), 0);
    EXPECT_EQ(kernel.DelayLength(), 32768);
    kernel.Coefficients(2.0f, 20.0f, 0.0f, b.p.data(), 200000.0f);
    EXPECT_EQ(kernel.Lookahead(), 4000);
}

TEST(Multiband, GainTablesFromThresholdsRatiosAndMakeUp)
{
    Bands b;
    b.p[0].values[P::kCompressorThreshold] = -20.0f;
    b.p[0].values[P::kCompressorRatio] = 2.0f;
    auto kernel = Multiband(2.0f, b);
    const float* table = kernel->GainTable(0);
    EXPECT_FLOAT_EQ(table[0], 1.0f);
    for (int i : { 1, 50, 102 })
        EXPECT_NEAR(table[i], 3.1623f, 1e-4f) << i;
    EXPECT_LT(table[103], 3.1623f);
    EXPECT_NEAR(table[1023], 1.0f, 1e-6f);
    // Ratio 1, no make-up, no reduction: every entry is 1.
    for (int i = 0; i < P::kTableSize; ++i)
        ASSERT_NEAR(kernel->GainTable(1)[i], 1.0f, 1e-6f) << i;
    // An expander at 3:1 below -50 dB falls towards its floor of -10 dB.
    b.p[1].values[P::kExpanderThreshold] = -50.0f;
    b.p[1].values[P::kExpanderRatio] = 3.0f;
    b.p[1].values[P::kReduction] = -10.0f;
    kernel = Multiband(2.0f, b);
    EXPECT_NEAR(kernel->GainTable(1)[0], 0.31623f, 1e-5f);
    EXPECT_NEAR(kernel->GainTable(1)[1], 0.31623f, 1e-5f);
    EXPECT_NEAR(kernel->GainTable(1)[1023], 1.0f, 1e-6f);
}

TEST(Multiband, CrossoverCascadeSumsBackToTheInputAsTheModelSays)
{
    const std::vector<float> frequencies { 20.0f, 50.0f, 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f, 18000.0f };
    std::ostringstream arguments;
    arguments << "crossover " << kRate << " 4 10000 1000 100 20";
    for (float f : frequencies)
        arguments << ' ' << f;
    const std::vector<double> model = RunDynamicsReference(arguments.str());
    if (model.empty()) {
        GTEST_SKIP() << "scipy is not available to /usr/bin/python3";
    }
    ASSERT_EQ(model.size(), frequencies.size());
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        SCOPED_TRACE(frequencies[i]);
        auto kernel = Multiband(4.0f, Bands {});
        const std::vector<float> sine = Sine(44100, frequencies[i], 0.5f);
        const std::vector<float> out = RunMono(*kernel, sine);
        const double measured = Decibels(Rms(out, 22050) / Rms(sine, 22050));
        EXPECT_NEAR(measured, model[i], 0.02);
        // Not exactly flat: the cascade leaves a lift near the low crossovers (+0.78 dB at 100 Hz,
        // +0.17 dB at 300 Hz), and a tenth of a decibel from 1 kHz up.
        if (frequencies[i] >= 100.0f) {
            EXPECT_NEAR(measured, 0.0, frequencies[i] >= 1000.0f ? 0.1 : 1.0);
        }
    }
}

TEST(Multiband, BandsThatAreOffAreSilentAndTheMetersFollowTheBands)
{
    Bands b;
    b.p[1].values[P::kBandOn] = 0.5f; // only exactly 1 is on
    auto kernel = Multiband(2.0f, b);
    EXPECT_FALSE(kernel->BandOn(1));
    // A 200 Hz tone lies in the lower band, which is off: next to nothing comes out.
    const std::vector<float> low = RunMono(*kernel, Sine(8192, 200.0f, 0.5f));
    EXPECT_LT(Peak(low, 4096), 0.03f);
    EXPECT_TRUE(kernel->MetersUpdated());
    EXPECT_NEAR(kernel->GetOutputLevel(1), -100.0f, 1e-3f);
    EXPECT_GT(kernel->GetInputLevel(0), -60.0f);
    EXPECT_NEAR(kernel->GetMasterLevel(), Decibels(Peak(low)), 0.5);

    // The gain meter shows the smallest gain since the last read, make-up included: a band that
    // starts from silence fades in from 0, a loud one at 4:1 sits above 0 dB (make-up is automatic)
    // and a quiet one between the thresholds at the full +15 dB.
    b = Bands {};
    b.p[0].values[P::kCompressorRatio] = 4.0f;
    b.p[0].values[P::kGainAttack] = 1.0f;
    b.p[0].values[P::kGainRelease] = 100.0f;
    kernel = Multiband(2.0f, b);
    RunMono(*kernel, Sine(8192, 15000.0f, 1.0f));
    EXPECT_LT(kernel->GetGainReduction(0), -20.0f);
    RunMono(*kernel, Sine(8192, 15000.0f, 1.0f));
    const float loud = kernel->GetGainReduction(0);
    EXPECT_GT(loud, 0.0f);
    EXPECT_LT(loud, 10.0f);
    RunMono(*kernel, Sine(44100, 15000.0f, 0.02f));
    RunMono(*kernel, Sine(8192, 15000.0f, 0.02f));
    kernel->GetGainReduction(0);
    RunMono(*kernel, Sine(8192, 15000.0f, 0.02f));
    EXPECT_NEAR(kernel->GetGainReduction(0), 15.0f, 0.2f);
    EXPECT_EQ(CMBCompressor::LinToDB(0.0f), -100.0f);
    EXPECT_NEAR(CMBCompressor::LinToDB(0.5f), -6.0206f, 0.05f);
    EXPECT_NEAR(CMBCompressor::LinToDB(2.0f), 6.0206f, 0.05f);
}

TEST(Multiband, BlocksLongerThanTheBuffersAreProcessedInPartsWithTheLookAhead)
{
    const std::vector<float> noise = [] {
        std::vector<float> v(9000);
        unsigned state = 7;
        for (float& s : v) {
            state = state * 1664525u + 1013904223u;
            s = 0.5f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        return v;
    }();
    Bands b;
    b.p[0].values[P::kCompressorRatio] = 3.0f;
    auto whole = Multiband(3.0f, b, 5.0f, 1, 9000);
    auto parts = Multiband(3.0f, b, 5.0f, 1, 512);
    const std::vector<float> expected = RunMono(*whole, noise);
    const std::vector<float> got = RunMono(*parts, noise);
    for (std::size_t i = 0; i < noise.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-6f) << i;
    // The look-ahead delays the audio: nothing before frame 220.
    EXPECT_LT(Peak(expected, 0, 220), 1e-6f);
    EXPECT_GT(Peak(expected, 220, 400), 0.05f);
}

TEST(Multiband, EachBandFollowsItsStaticCurve)
{
    // The table against the curve in decibels: above the compressor threshold the output is
    // input/Rc + M, between the thresholds the gain is Tc·(1/Rc − 1) + M, below the expander
    // threshold it falls by Re − 1 per dB down to the floor Rd + M.
    const struct {
        float Tc, Rc, Te, Re, Rd, M;
    } curves[] = { { -20.0f, 2.0f, -50.0f, 3.0f, -10.0f, 0.0f }, { -30.0f, 4.0f, -40.0f, 2.0f, -20.0f, -6.0f },
        { -10.0f, 30.0f, -60.0f, 1.0f, 0.0f, 3.0f }, { -40.0f, 1.5f, -20.0f, 5.0f, -15.0f, 0.0f } };
    for (const auto& c : curves) {
        SCOPED_TRACE(c.Tc);
        Bands b;
        b.p[0].values[P::kCompressorThreshold] = c.Tc;
        b.p[0].values[P::kCompressorRatio] = c.Rc;
        b.p[0].values[P::kExpanderThreshold] = c.Te;
        b.p[0].values[P::kExpanderRatio] = c.Re;
        b.p[0].values[P::kReduction] = c.Rd;
        b.p[0].values[P::kMakeUp] = c.M;
        auto kernel = Multiband(2.0f, b);
        const float* table = kernel->GainTable(0);
        const double K = c.Tc * (1.0 / c.Rc - 1.0) + c.M;
        for (int i = 1; i < P::kTableSize; i += 7) {
            const double L = Decibels(i / 1023.0);
            const double compressed = L * (1.0 / c.Rc - 1.0) + c.M;
            const double expanded = std::max<double>(c.Rd + c.M, K + (L - c.Te) * (c.Re - 1.0));
            const double expected = std::min(compressed, std::min(K, expanded));
            ASSERT_NEAR(Decibels(table[i]), expected, 0.01) << i;
        }
    }

    // Measured on a steady tone in the top band, with the lower band off in both runs: the band's
    // gain is the table's at the level its detector settles on.
    for (float amplitude : { 0.9f, 0.3f, 0.05f, 0.01f }) {
        SCOPED_TRACE(amplitude);
        Bands b;
        b.p[0].values[P::kCompressorThreshold] = -30.0f;
        b.p[0].values[P::kCompressorRatio] = 4.0f;
        b.p[0].values[P::kExpanderThreshold] = -45.0f;
        b.p[0].values[P::kExpanderRatio] = 2.0f;
        b.p[0].values[P::kReduction] = -20.0f;
        b.p[1].values[P::kBandOn] = 0.0f;
        Bands unity;
        unity.p[1].values[P::kBandOn] = 0.0f;
        auto compressed = Multiband(2.0f, b);
        auto flat = Multiband(2.0f, unity);
        const std::vector<float> tone = Sine(22050, 15000.0f, amplitude);
        const std::vector<float> out = RunMono(*compressed, tone);
        const std::vector<float> reference = RunMono(*flat, tone);
        compressed->GetInputLevel(0);
        RunMono(*compressed, Sine(4410, 15000.0f, amplitude));
        const float level = std::pow(10.0f, compressed->GetInputLevel(0) / 20.0f);
        const float v = level * 1023.0f;
        const int i = std::min(static_cast<int>(v), 1022);
        const float* t = compressed->GainTable(0);
        const float expected = v >= 1023.0f ? t[1023] : t[i] + (t[i + 1] - t[i]) * (v - float(i));
        EXPECT_NEAR(Decibels(Rms(out, 11025) / Rms(reference, 11025)), Decibels(expected), 0.1);
    }
}
