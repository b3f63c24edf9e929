/*
 * Measures filters through their impulse responses and checks them against independent references.
 * For the block-processing units, ImpulseResponse collects the output, MagnitudeDB reads one
 * frequency from it, and ExpectResponses compares the result with numbers that RunReference
 * obtains from scipy, or skips when there are none. Other tests check coefficients or single
 * output samples directly. The TwoPoleFilter tests work sample by sample instead: the caller holds
 * the two state variables and passes them to Step, and a double-precision recursion or a fixed
 * ceiling decides the outcome.
 */
#include "Harnix/DSP/CBiquad.h"
#include "Harnix/DSP/CStateVarFilter.h"
#include "Harnix/DSP/TwoPoleFilter.h"
#include "Harnix/Tests/ReferenceTool.h"
#include "Harnix/Tests/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// MagnitudeDB divides by this rate, and the reference strings spell it out as 48000, so a change
// here has to be made in those strings too.
constexpr float kRate = 48000.0f;
// The same list goes to the reference run and to MagnitudeDB, and ExpectResponses pairs the two by
// position. Entries have to stay below half of kRate, 24000 Hz.
const std::vector<double> kFrequencies { 40, 200, 700, 1000, 2500, 6000, 12000, 18000 };

// Runs an impulse through a unit in blocks of the rate context's size.
std::vector<float> ImpulseResponse(CProcData& data, CGen& unit, long length = 16384)
{
    std::vector<float> in(static_cast<std::size_t>(length), 0.0f);
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    in[0] = 1.0f;
    // The unit keeps its state from block to block, so the joined blocks form one continuous
    // response. With 4096 frames per block the default length takes four calls, with 8192 two.
    for (long start = 0; start < length; start += data.m_lMaxFrames) {
        // The last block is shortened when the length is not a multiple of the block size, which
        // keeps Process inside both vectors.
        data.m_lFrames = std::min(data.m_lMaxFrames, length - start);
        unit.SetInput(0, in.data() + start);
        unit.SetOutput(0, out.data() + start);
        unit.Process();
    }
    return out;
}

// Evaluates the Fourier sum of the response at one frequency, h[n] times e^(-iwn), and converts
// its magnitude to decibels. The result describes the filter only if the response has died away
// within the samples given, since whatever is cut off is missing from the sum.
double MagnitudeDB(const std::vector<float>& response, double frequency)
{
    std::complex<double> sum;
    const double w = 2.0 * M_PI * frequency / kRate;
    for (std::size_t n = 0; n < response.size(); ++n)
        sum += static_cast<double>(response[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Appends the test frequencies to a filter description: "butter 1 700 low 48000" becomes "butter 1
// 700 low 48000 40 200 700" and so on up to 18000.
std::string WithFrequencies(std::string arguments)
{
    std::ostringstream out;
    out << arguments;
    for (double f : kFrequencies)
        out << ' ' << f;
    return out.str();
}

// Compares units' measured responses with scipy's (one reference run for all)
// within 0.05 dB where a response is strong enough for single precision to resolve it.
void ExpectResponses(const std::vector<std::vector<float>>& responses, const std::vector<std::string>& references)
{
    // The descriptions are joined into one argument line, with " -- " closing each of them, so a
    // single run returns the values of the first filter, then those of the second, and so on.
    std::string arguments;
    for (const std::string& reference : references)
        arguments += WithFrequencies(reference) + " -- ";
    const std::vector<double> expected = RunReference(arguments);
    if (expected.empty()) {
        // The skip returns from this helper and not from the test that called it, so callers keep
        // this call as their last statement.
        GTEST_SKIP() << "scipy is not available to /usr/bin/python3";
    }
    // This has to hold before the loops, because they index expected without a further check.
    ASSERT_EQ(expected.size(), kFrequencies.size() * references.size());
    for (std::size_t r = 0; r < references.size(); ++r)
        for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
            // Values lie filter after filter, eight frequencies to a filter: filter 2 at frequency
            // 3 is entry 2 * 8 + 3 = 19.
            const double want = expected[r * kFrequencies.size() + i];
            if (want > -50.0) {
                EXPECT_NEAR(MagnitudeDB(responses[r], kFrequencies[i]), want, 0.05)
                    << references[r] << " at " << kFrequencies[i] << " Hz";
            }
        }
}

// Pairs a set-up of the unit with the description of the same filter for the reference run. The
// two are written by hand, so the numbers in one have to be changed together with those in the
// other.
struct BiquadCase {
    std::function<void(CBiquad&)> configure;
    std::string reference;
};

} // namespace

TEST(Biquad, ResponsesAgreeWithScipy)
{
    const BiquadCase cases[] = {
        { [](CBiquad& b) {
             // The pair sqrt(2) and 1 gives the second-order Butterworth prototype s^2 + sqrt(2) s
             // + 1, which is what "butter 2" asks of scipy.
             b.SetAiBi(std::sqrt(2.0f), 1.0f);
             b.SetFrequency(1000.0f);
             b.SetType(CBiquad::kLowPass);
         },
            "butter 2 1000 low 48000" },
        { [](CBiquad& b) {
             b.SetAiBi(std::sqrt(2.0f), 1.0f);
             b.SetFrequency(2500.0f);
             b.SetType(CBiquad::kHighPass);
         },
            "butter 2 2500 high 48000" },
        { [](CBiquad& b) {
             b.SetFrequency(700.0f);
             b.SetType(CBiquad::kLowPass1);
         },
            "butter 1 700 low 48000" },
        { [](CBiquad& b) {
             b.SetFrequency(3000.0f);
             b.SetType(CBiquad::kHighPass1);
         },
            "butter 1 3000 high 48000" },
        { [](CBiquad& b) {
             // The reference string gives the centre first and then the quality, the reverse of
             // the calls here.
             b.SetQ(2.0f);
             b.SetFrequency(1000.0f);
             b.SetType(CBiquad::kBandPass);
         },
            "bandpass 1000 2 48000" },
        { [](CBiquad& b) {
             // The shelf description lists side, frequency, gain in dB, quality and rate, so "low
             // 500 6 1 48000" stands for the calls below.
             b.SetQ(1.0f);
             b.SetGaindB(6.0f);
             b.SetFrequency(500.0f);
             b.SetType(CBiquad::kLowShelf2);
         },
            "shelf low 500 6 1 48000" },
        { [](CBiquad& b) {
             b.SetQ(0.7f);
             b.SetGaindB(-9.0f);
             b.SetFrequency(4000.0f);
             b.SetType(CBiquad::kHighShelf2);
         },
            "shelf high 4000 -9 0.7 48000" },
    };
    std::vector<std::vector<float>> responses;
    std::vector<std::string> references;
    for (const BiquadCase& c : cases) {
        // A new context and a new biquad for each case keep the settings and the filter memory of
        // one case out of the next.
        CProcData data(4096);
        data.SetFs(kRate);
        CBiquad biquad(data);
        c.configure(biquad);
        responses.push_back(ImpulseResponse(data, biquad));
        references.push_back(c.reference);
    }
    ExpectResponses(responses, references);
}

TEST(StateVariableFilter, ResponsesAgreeWithScipy)
{
    std::vector<std::vector<float>> responses;
    std::vector<std::string> references;
    for (long mode : { CStateVarFilter::kHighPass, CStateVarFilter::kBandPass, CStateVarFilter::kLowPass }) {
        CProcData data(8192);
        data.SetFs(kRate);
        CStateVarFilter filter(data);
        // The reference is built from what GetF and GetQ return after this call, not from the 1000
        // Hz and 2.0 passed in. The test therefore checks the response that belongs to the
        // filter's own coefficients, not how a frequency is turned into them.
        filter.SetParameter(1000.0f, 1.0f, 2.0f, mode);
        std::ostringstream reference;
        // Nine significant digits identify a float exactly. The stream's default of six would
        // round the coefficients and shift the reference curve.
        reference.precision(9);
        reference << "svf " << filter.GetF() << ' ' << filter.GetQ() << ' ' << mode << " 48000";
        responses.push_back(ImpulseResponse(data, filter));
        references.push_back(reference.str());
    }
    ExpectResponses(responses, references);
}

TEST(Biquad, PeakingEqualiserPassesAtZeroGainAndReachesItsGainAtTheCentre)
{
    CProcData data(4096);
    data.SetFs(kRate);
    CBiquad biquad(data);
    biquad.SetQ(1.5f);
    biquad.SetFrequency(2500.0f);
    biquad.SetType(CBiquad::kPeakingEQ);
    // No gain has been set yet, and the equaliser then has to return the impulse unchanged: 1 in
    // the first sample and 0 in the rest.
    const std::vector<float> flat = ImpulseResponse(data, biquad, 4096);
    EXPECT_NEAR(flat[0], 1.0f, 1e-6f);
    for (std::size_t i = 1; i < flat.size(); ++i)
        ASSERT_NEAR(flat[i], 0.0f, 1e-6f);

    // The unit is measured a second time, so the first run must leave nothing behind. Quality,
    // frequency and type are not set again, which means the check below also relies on Reset
    // keeping them.
    biquad.Reset();
    biquad.SetGaindB(-8.0f);
    EXPECT_NEAR(MagnitudeDB(ImpulseResponse(data, biquad), 2500.0), -8.0, 0.05);
}

TEST(Biquad, FreshUnitIsSilentAndUnknownTypesAndModesWriteNothing)
{
    CProcData data(64);
    CBiquad biquad(data);
    std::vector<float> in(64, 1.0f);
    // The value 7 marks output that has not been written: it tells a block left alone, or one with
    // silence added, from a block overwritten with zeros.
    std::vector<float> out(64, 7.0f);
    data.m_lFrames = 64;
    biquad.SetInput(0, in.data());
    biquad.SetOutput(0, out.data());
    biquad.SetOutputMode(CBiquad::kAddToOutput);
    biquad.Process();
    EXPECT_EQ(out[10], 7.0f);
    biquad.SetOutputMode(CBiquad::kReplaceOutput);
    biquad.Process();
    EXPECT_EQ(out[10], 0.0f);

    // Type 13 has to give silence. The mode is still kReplaceOutput, so the marks are overwritten
    // with 0.
    biquad.SetType(13);
    std::fill(out.begin(), out.end(), 7.0f);
    biquad.Process();
    EXPECT_EQ(out[3], 0.0f);

    biquad.SetType(CBiquad::kPassThrough);
    biquad.SetGain(0.5f);
    // An output mode of 2 leaves the buffer as it was, although the type and gain set above would
    // give 0.5. Going back to kReplaceOutput below makes that 0.5 appear.
    biquad.SetOutputMode(2);
    std::fill(out.begin(), out.end(), 7.0f);
    biquad.Process();
    EXPECT_EQ(out[3], 7.0f);
    biquad.SetOutputMode(CBiquad::kReplaceOutput);
    biquad.Process();
    EXPECT_NEAR(out[3], 0.5f, 1e-6f);
}

TEST(Biquad, FirstOrderShelvesMoveTheirCornerWhenCutting)
{
    CProcData data(64);
    data.SetFs(kRate);
    CBiquad low(data);
    low.SetFrequency(1000.0f);
    low.SetGaindB(-12.0f);
    low.SetType(CBiquad::kLowShelf1);
    // The getter fills six floats, and the test reads the last of them at index 5.
    float c[6];
    low.GetB0B1B2C0C1P(c);
    const double g = std::pow(10.0, -12.0 / 20.0);
    const double w = M_PI * 1000.0 / kRate;
    // For a cut the low shelf divides its corner by the gain. At -12 dB g is 0.2512 and w is
    // 0.0654, so k = g / w = 3.838 and v = 0.2067. That makes c[0] about -0.1548 and c[4] about
    // -0.5866.
    const double k = 1.0 / std::tan(std::atan(w / g));
    const double v = 1.0 / (k + 1.0);
    EXPECT_NEAR(c[0], v * (g - 1.0), 1e-5);
    EXPECT_NEAR(c[4], 2.0 * v - 1.0, 1e-5);
    EXPECT_EQ(c[5], 1.0f);

    CBiquad high(data);
    high.SetFrequency(1000.0f);
    high.SetGaindB(-12.0f);
    high.SetType(CBiquad::kHighShelf1);
    high.GetB0B1B2C0C1P(c);
    // The high shelf moves its corner the other way, multiplying the frequency by the gain before
    // the tangent: 1000 Hz becomes about 251 Hz, kh is about 60.8 and c[0] about -0.737.
    const double kh = 1.0 / std::tan(M_PI * 1000.0 * g / kRate);
    EXPECT_NEAR(c[0], kh / (kh + 1.0) * (g - 1.0), 1e-5);
}

TEST(Biquad, QualityGivesThePrototype)
{
    CProcData data(64);
    CBiquad biquad(data);
    // A quality of 0.7071 has to give Ai = 1 / 0.7071 = 1.4142 with Bi = 1, the pair that the
    // Butterworth cases above pass to SetAiBi directly.
    biquad.SetQi(std::sqrt(0.5f), 1.0f);
    EXPECT_NEAR(biquad.GetBi(), 1.0f, 1e-5f);
    EXPECT_NEAR(biquad.GetAi(), std::sqrt(2.0f), 1e-5f);
}

namespace {

// Coefficients of a direct form whose leading denominator term is 1. The recursion subtracts a1
// and a2, so their signs are those of the denominator.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The resonators of the effects' bands: poles at r e^(±iw), r = 1 - pi bandwidth / rate, zeros at ±1, peak 1.
Biquad Resonator(double frequency, double bandwidth, double rate)
{
    // The radius has to stay between -1 and 1 for the band to be stable. It turns negative above
    // about 15.3 kHz of bandwidth at 48 kHz: the 19000 Hz band gets -0.2435.
    const double r = 1.0 - M_PI * bandwidth / rate;
    const double b = (1.0 - r * r) / 2.0;
    // With a1 = -(1 + r^2) cos w the real part of the denominator vanishes at w, and the gain
    // there is 2b / (1 - r^2) = 1 exactly.
    return { b, 0.0, -b, -(1.0 + r * r) * std::cos(2.0 * M_PI * frequency / rate), r * r };
}

} // namespace

TEST(TwoPoleFilter, RunsEveryStableBiquadWithItsOwnResponse)
{
    const Biquad cases[] = {
        Resonator(20.0, 2.0, kRate),
        Resonator(19000.0, 10.0, kRate),
        // A first-order low-pass (its second pole at 0), a peak, a shelf and two real poles.
        { 0.0013, 0.0013, 0.0, -0.9974, 0.0 },
        { 1.0 + 0.0123, -1.9605, 1.0 - 0.0123 * 0.5, -1.9605, 1.0 - 0.0123 },
        { 1.2, -1.1, 0.3, -0.7, 0.12 },
        { 0.25, 0.5, 0.25, -1.5, 0.56 },
    };
    for (const Biquad& q : cases) {
        SCOPED_TRACE(testing::Message() << q.b0 << ' ' << q.b1 << ' ' << q.b2 << ' ' << q.a1 << ' ' << q.a2);
        const TwoPoleFilter::Coefficients c
            = TwoPoleFilter::Prepare(TwoPoleFilter::FromBiquad(q.b0, q.b1, q.b2, q.a1, q.a2));
        // The direct form in double precision as the reference.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, peak = 0.0, error = 0.0;
        // The whole memory of the section. Step updates both through the references, so they start
        // at zero for each biquad.
        float band = 0.0f, low = 0.0f;
        // One second is long enough for the narrowest band: with 2 Hz of bandwidth the response
        // falls by a factor of about e^-6.3 over these samples.
        for (int n = 0; n < 48000; ++n) {
            const double x = n == 0 ? 1.0 : 0.0;
            const double y = q.b0 * x + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
            // The older sample is shifted first; in the other order x2 would receive the new x1.
            // The same holds for y2 and y1.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            const float section = TwoPoleFilter::Step(static_cast<float>(x), c, band, low);
            peak = std::max(peak, std::fabs(y));
            error = std::max(error, std::fabs(section - y));
        }
        // Within a thousandth of the peak, 0.01 dB.
        EXPECT_LE(error, 1e-3 * peak);
    }
}

TEST(TwoPoleFilter, ANewTuningGoesOnFromTheSignalItHolds)
{
    // Full-scale noise through a band, then at once through another: a direct form's state low down runs at
    // thousands of times its input, and a narrow band swings at Q times it; what comes out after stays near
    // what either band makes of the noise.
    struct Case {
        const char* label;
        Biquad from;
        Biquad to;
    };
    const Case cases[] = {
        { "a narrow band at 20 Hz to a wide one at 10 kHz", Resonator(20.0, 2.0, kRate),
            Resonator(10000.0, 8000.0, kRate) },
        { "a narrow band at 19 kHz to a wide one at 600 Hz", Resonator(19000.0, 10.0, kRate),
            Resonator(600.0, 19000.0, kRate) },
        { "a wide band at 600 Hz to a narrow one at 40 Hz", Resonator(600.0, 19000.0, kRate),
            Resonator(40.0, 1.0, kRate) },
    };
    for (const bool pink : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.label << (pink ? " on pink noise" : " on white noise"));
            // Half of the 96000 samples run through the first tuning and half through the second,
            // one second each at 48 kHz.
            const std::vector<float> noise = harnixtest::FullScaleNoise(96000, pink);
            const auto tune = [](const Biquad& q) {
                return TwoPoleFilter::Prepare(TwoPoleFilter::FromBiquad(q.b0, q.b1, q.b2, q.a1, q.a2));
            };
            const TwoPoleFilter::Coefficients from = tune(c.from), to = tune(c.to);
            float band = 0.0f, low = 0.0f, before = 0.0f, after = 0.0f;
            for (std::size_t n = 0; n < noise.size() / 2; ++n)
                before = std::max(before, std::fabs(TwoPoleFilter::Step(noise[n], from, band, low)));
            // The change of tuning has to fall between the last Step with the old coefficients and
            // the first with the new ones. The band state goes over unchanged, while the low state
            // is scaled by a factor taken from both k values.
            low *= TwoPoleFilter::LowKept(from.k, to.k);
            for (std::size_t n = noise.size() / 2; n < noise.size(); ++n)
                after = std::max(after, std::fabs(TwoPoleFilter::Step(noise[n], to, band, low)));
            // The ceiling is absolute, twice full scale. The peak under the first tuning is not
            // checked and serves as information when this fails.
            EXPECT_LE(after, 2.0f) << "before " << before;
        }
}
