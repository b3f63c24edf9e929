// The stereo spread's kernel: its band design for the examples of its clamps
// and ends, the mono sum it keeps and its spread signal against a scipy model.
// It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/Special/CStereoSpread.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

using utilitytest::kRate;

// The stereo spread's kernel is checked without a shell: first the band gains and coefficients it
// designs, then the audio it produces. Most tests build a kernel that is set up for stereo and
// given its coefficients, then pass two vectors through it in a single block. Descriptors made
// here only point into the vectors, so these must stay alive and keep their size until Process
// returns. The final test compares impulse responses with an external model and is skipped when
// that model gives no answer.
SDXfer Channel(std::vector<float>& samples) { return EffectRunner::Descriptor(samples.data(), long(samples.size())); }

// A kernel ready to run. Filter state stays in it from one Run to the next, so a test that needs a
// fresh start calls Reset in between.
struct Spread {
    explicit Spread(float lower, float upper, float order, float low, float high)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(kernel.Setup(2, 2), 0);
        kernel.Coefficients(lower, upper, order, low, high, kRate);
    }
    // The inputs are taken by value because a descriptor needs writable samples; the caller's
    // signals stay intact for comparison.
    std::pair<std::vector<float>, std::vector<float>> Run(std::vector<float> left, std::vector<float> right)
    {
        std::vector<float> outL(left.size()), outR(right.size());
        SDXfer in[2] = { Channel(left), Channel(right) };
        SDXfer out[2] = { Channel(outL), Channel(outR) };
        EXPECT_EQ(kernel.Process(in, out, 0), long(left.size()));
        return { outL, outR };
    }
    CStereoSpread kernel;
};

// Uniform noise within half of full scale, so the sum of two channels stays within ±1. The seed
// makes it repeatable, and different seeds give the sides different signals.
std::vector<float> Noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& s : v)
        s = d(random);
    return v;
}

} // namespace

TEST(StereoSpreadKernel, DesignsItsBandsAsTheExamplesSay)
{
    struct Case {
        const char* what;
        float lower, upper, order, low, high;
        // The design it must equal (lower, upper), or 0 for none.
        float sameLower, sameUpper;
    };
    const Case cases[] = {
        { "2000 and 200 Hz are exchanged", 2000.0f, 200.0f, 8.0f, 100.0f, 100.0f, 200.0f, 2000.0f },
        { "equal ends move the lower one down by 5 %", 1000.0f, 1000.0f, 4.0f, 50.0f, 50.0f, 950.0f, 1000.0f },
    };
    for (const Case& c : cases) {
        Spread a(c.lower, c.upper, c.order, c.low, c.high);
        Spread b(c.sameLower, c.sameUpper, c.order, c.low, c.high);
        // Exact equality is intended: once the ends are corrected, both kernels compute from the
        // same numbers. 1000 Hz less 5 % is 950 Hz.
        for (int k = 0; k < CStereoSpread::kMaxBands; ++k) {
            EXPECT_EQ(a.kernel.BandGain(k), b.kernel.BandGain(k)) << c.what << ", band " << k;
            EXPECT_EQ(a.kernel.BandA1(k), b.kernel.BandA1(k)) << c.what << ", band " << k;
        }
    }

    // Order 2: two bands, the lower positive and the upper negated.
    Spread two(200.0f, 2000.0f, 2.0f, 100.0f, 100.0f);
    // LastBand is an index, so two bands give 1.
    EXPECT_EQ(two.kernel.LastBand(), 1);
    EXPECT_GT(two.kernel.BandGain(0), 0.0f);
    EXPECT_LT(two.kernel.BandGain(1), 0.0f);

    // +100 % to -100 % over five bands: the gains move linearly from +b0 to -b0 on top of the signs.
    Spread sweep(200.0f, 2000.0f, 5.0f, 100.0f, -100.0f);
    Spread flat(200.0f, 2000.0f, 5.0f, 100.0f, 100.0f);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(sweep.kernel.BandGain(k), flat.kernel.BandGain(k) * (1.0f - 0.5f * float(k)), 1e-7f) << k;

    // Clamps: each out-of-range or missing argument reports 1005; the gate is half a second.
    CStereoSpread kernel;
    // NaN compares false with every number, so simple range checks alone would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(kernel.Coefficients(200.0f, 2000.0f, 8.0f, 100.0f, 100.0f, kRate), 0);
    EXPECT_EQ(kernel.RegionGate(), 24000);
    EXPECT_EQ(kernel.Coefficients(10.0f, 2000.0f, 8.0f, 100.0f, 100.0f, kRate), CStereoSpread::kClamped);
    EXPECT_EQ(kernel.Coefficients(200.0f, 2000.0f, 20.0f, 100.0f, 100.0f, kRate), CStereoSpread::kClamped);
    // An order of 20 is cut to twelve bands, the last with index 11.
    EXPECT_EQ(kernel.LastBand(), 11);
    EXPECT_EQ(kernel.Coefficients(200.0f, 2000.0f, 8.0f, nan, 100.0f, kRate), CStereoSpread::kClamped);
    EXPECT_EQ(kernel.Coefficients(200.0f, 2000.0f, 8.0f, 100.0f, 100.0f, 400000.0f), CStereoSpread::kClamped);
    // Half a second of 100000 samples means that the rate of 400000 was limited to 200000.
    EXPECT_EQ(kernel.RegionGate(), 100000);
}

TEST(StereoSpreadKernel, RefusesAnythingButStereoAndProcessesNothingBeforeSetup)
{
    CStereoSpread kernel;
    std::vector<float> buffer(16, 0.5f);
    SDXfer in[2] = { Channel(buffer), Channel(buffer) };
    SDXfer out[2] = { Channel(buffer), Channel(buffer) };
    // Before Setup the kernel reports 0 frames processed. The refused set-ups that follow must not
    // keep a valid one from succeeding.
    EXPECT_EQ(kernel.Process(in, out, 0), 0);
    EXPECT_EQ(kernel.Setup(1, 1), CStereoSpread::kErrInputs);
    EXPECT_EQ(kernel.Setup(2, 1), CStereoSpread::kErrOutputs);
    EXPECT_EQ(kernel.Setup(2, 2), 0);
    EXPECT_EQ(kernel.GetSrc(), 2);
    EXPECT_EQ(kernel.GetDst(), 2);
}

TEST(StereoSpreadKernel, KeepsTheMonoSumAndSpreadsAMonoSignalToBothSides)
{
    Spread spread(200.0f, 2000.0f, 12.0f, 100.0f, -60.0f);
    const std::vector<float> left = Noise(8192, 1);
    const std::vector<float> right = Noise(8192, 2);
    auto [outL, outR] = spread.Run(left, right);
    double difference = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // What one side gains the other loses, whatever the band gains are. The 2e-10 is an offset
        // of 1e-10 on each side.
        ASSERT_NEAR(outL[i] + outR[i], left[i] + right[i] + 2e-10f, 2e-7f) << "sample " << i;
        difference += std::fabs((outL[i] - outR[i]) - (left[i] - right[i]));
    }
    EXPECT_GT(difference, 10.0) << "the bands move something between the sides";

    // Both intensities 0: every band gain is 0 and the output is the input.
    Spread none(200.0f, 2000.0f, 8.0f, 0.0f, 0.0f);
    auto [copyL, copyR] = none.Run(left, left);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The offset matters only for samples close to zero; at 0.25 a float's step is about 3e-8
        // and the addition changes nothing.
        ASSERT_EQ(copyL[i], left[i] + 1e-10f);
        ASSERT_EQ(copyR[i], left[i] + 1e-10f);
    }

    // A mono sine at a lower band's centre leans left, one at the next band's centre right.
    Spread two(500.0f, 4000.0f, 3.0f, 100.0f, 100.0f);
    // The cube root of 4000 / 500, for three bands: the sines lie at 500 and 1000 Hz.
    const double ratio = 2.0;
    for (int k = 0; k < 2; ++k) {
        // Both sines use the same kernel, so it is reset before each.
        two.kernel.Reset();
        const double f = 500.0 * std::pow(ratio, k);
        std::vector<float> sine(9600);
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = float(0.25 * std::sin(2.0 * M_PI * f * double(i) / kRate));
        // A kernel that is not set up would yield the sine on both sides, and equal energies fail
        // the check below.
        auto [l, r] = two.kernel.GetSrc() ? two.Run(sine, sine) : std::make_pair(sine, sine);
        double energyL = 0.0, energyR = 0.0;
        // The first half is left out while the filters settle. The other 4800 samples hold whole
        // periods of both sines, 50 and 100.
        for (std::size_t i = 4800; i < sine.size(); ++i) {
            energyL += double(l[i]) * l[i];
            energyR += double(r[i]) * r[i];
        }
        if (k == 0)
            EXPECT_GT(energyL, 2.0 * energyR) << f << " Hz";
        else
            EXPECT_GT(energyR, 2.0 * energyL) << f << " Hz";
    }
}

TEST(StereoSpreadKernel, SpreadSignalMatchesItsModel)
{
    struct Case {
        float lower, upper, order, low, high;
    };
    // Beyond the plain case, these cover a negative lower intensity with the full twelve bands,
    // and exchanged ends with a fractional order.
    const Case cases[] = { { 200.0f, 2000.0f, 8.0f, 100.0f, 100.0f }, { 50.0f, 16000.0f, 12.0f, -40.0f, 90.0f },
        { 3000.0f, 300.0f, 2.5f, 100.0f, -100.0f } };
    constexpr int kLength = 2048;
    std::ostringstream args;
    // Nine significant digits carry a float through text unchanged, so the model works with the
    // kernel's own values.
    args.precision(9);
    args << "spread " << kRate << ' ' << kLength;
    for (const Case& c : cases)
        args << ' ' << c.lower << ' ' << c.upper << ' ' << c.order << ' ' << c.low << ' ' << c.high;
    const std::vector<double> model
        = testsupport::RunPythonReference(SPECIAL_TEST_DIR "/special_response.py", args.str());
    // Must precede the size check, which would turn a missing Python package into a failure.
    if (model.empty())
        GTEST_SKIP() << "numpy and scipy are not available";
    ASSERT_EQ(model.size(), std::size(cases) * kLength);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        // The model's responses lie end to end, 2048 values per case in the order of the table.
        const double* expected = model.data() + n * kLength;
        Spread spread(c.lower, c.upper, c.order, c.low, c.high);
        // Only the left side gets the impulse. Subtracting it from the left output leaves the
        // spread signal alone.
        std::vector<float> impulse(kLength, 0.0f), silence(kLength, 0.0f);
        impulse[0] = 1.0f;
        auto [outL, outR] = spread.Run(impulse, silence);
        double peak = 0.0;
        for (int i = 0; i < kLength; ++i)
            peak = std::max(peak, std::fabs(expected[i]));
        // The tolerance follows the response's peak; the fixed 1e-7 keeps room for float rounding
        // where that peak is small.
        for (int i = 0; i < kLength; ++i)
            ASSERT_NEAR(outL[i] - impulse[i], expected[i], 1e-4 * peak + 1e-7)
                << c.lower << ".." << c.upper << ", " << i;
    }
}
