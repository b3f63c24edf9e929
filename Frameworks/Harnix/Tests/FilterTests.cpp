#include "Harnix/DSP/CBiquad.h"
#include "Harnix/DSP/CStateVarFilter.h"
#include "Harnix/Tests/ReferenceTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
const std::vector<double> kFrequencies { 40, 200, 700, 1000, 2500, 6000, 12000, 18000 };

// Runs an impulse through a unit in blocks of the rate context's size.
std::vector<float> ImpulseResponse(CProcData& data, CGen& unit, long length = 16384)
{
    std::vector<float> in(static_cast<std::size_t>(length), 0.0f);
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    in[0] = 1.0f;
    for (long start = 0; start < length; start += data.m_lMaxFrames) {
        data.m_lFrames = std::min(data.m_lMaxFrames, length - start);
        unit.SetInput(0, in.data() + start);
        unit.SetOutput(0, out.data() + start);
        unit.Process();
    }
    return out;
}

double MagnitudeDB(const std::vector<float>& response, double frequency)
{
    std::complex<double> sum;
    const double w = 2.0 * M_PI * frequency / kRate;
    for (std::size_t n = 0; n < response.size(); ++n)
        sum += static_cast<double>(response[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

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
    std::string arguments;
    for (const std::string& reference : references)
        arguments += WithFrequencies(reference) + " -- ";
    const std::vector<double> expected = RunReference(arguments);
    if (expected.empty()) {
        GTEST_SKIP() << "scipy is not available to /usr/bin/python3";
    }
    ASSERT_EQ(expected.size(), kFrequencies.size() * references.size());
    for (std::size_t r = 0; r < references.size(); ++r)
        for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
            const double want = expected[r * kFrequencies.size() + i];
            if (want > -50.0) {
                EXPECT_NEAR(MagnitudeDB(responses[r], kFrequencies[i]), want, 0.05)
                    << references[r] << " at " << kFrequencies[i] << " Hz";
            }
        }
}

struct BiquadCase {
    std::function<void(CBiquad&)> configure;
    std::string reference;
};

} // namespace

TEST(Biquad, ResponsesAgreeWithScipy)
{
    const BiquadCase cases[] = {
        { [](CBiquad& b) {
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
             b.SetQ(2.0f);
             b.SetFrequency(1000.0f);
             b.SetType(CBiquad::kBandPass);
         },
            "bandpass 1000 2 48000" },
        { [](CBiquad& b) {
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
        filter.SetParameter(1000.0f, 1.0f, 2.0f, mode);
        std::ostringstream reference;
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
    const std::vector<float> flat = ImpulseResponse(data, biquad, 4096);
    EXPECT_NEAR(flat[0], 1.0f, 1e-6f);
    for (std::size_t i = 1; i < flat.size(); ++i)
        ASSERT_NEAR(flat[i], 0.0f, 1e-6f);

    biquad.Reset();
    biquad.SetGaindB(-8.0f);
    EXPECT_NEAR(MagnitudeDB(ImpulseResponse(data, biquad), 2500.0), -8.0, 0.05);
}

TEST(Biquad, FreshUnitIsSilentAndUnknownTypesAndModesWriteNothing)
{
    CProcData data(64);
    CBiquad biquad(data);
    std::vector<float> in(64, 1.0f);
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

    biquad.SetType(13);
    std::fill(out.begin(), out.end(), 7.0f);
    biquad.Process();
    EXPECT_EQ(out[3], 0.0f);

    biquad.SetType(CBiquad::kPassThrough);
    biquad.SetGain(0.5f);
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
    float c[6];
    low.GetB0B1B2C0C1P(c);
    const double g = std::pow(10.0, -12.0 / 20.0);
    const double w = M_PI * 1000.0 / kRate;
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
    const double kh = 1.0 / std::tan(M_PI * 1000.0 * g / kRate);
    EXPECT_NEAR(c[0], kh / (kh + 1.0) * (g - 1.0), 1e-5);
}

TEST(Biquad, QualityGivesThePrototype)
{
    CProcData data(64);
    CBiquad biquad(data);
    biquad.SetQi(std::sqrt(0.5f), 1.0f);
    EXPECT_NEAR(biquad.GetBi(), 1.0f, 1e-5f);
    EXPECT_NEAR(biquad.GetAi(), std::sqrt(2.0f), 1e-5f);
}
