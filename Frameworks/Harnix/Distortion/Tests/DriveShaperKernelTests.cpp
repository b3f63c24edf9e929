// The drive shaper of "Distortion" and "Overdrive": its two curves, the
// tone filter against its scipy model, the glides after set-up and after a
// reset, and the clamps. It links the effects' core alone, as a program that
// renders effects does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "TestSupport/TestNoise.h"

#include "Harnix/Distortion/CDistortion.h"
#include "Harnix/Distortion/COverdrive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace dynamicstest;

namespace {

using Curve = CDriveShaper::Curve;

// A mono kernel set up, with its coefficients, and reset so that every glide starts at its target.
template <class Kernel> void Prepare(Kernel& kernel, float drive, float tone, float output, bool reset = true)
{
    ASSERT_EQ(kernel.Setup(1, 1), 0);
    ASSERT_EQ(kernel.Coefficients(drive, tone, output, kRate), 0);
    if (reset)
        kernel.Reset();
}

std::vector<double> RunDistortionReference(const std::string& arguments)
{
    return testsupport::RunPythonReference(DISTORTION_TEST_DIR "/distortion_reference.py", arguments);
}

} // namespace

TEST(DriveShaperKernel, CurvesMatchTheWorkedExamples)
{
    struct Case {
        Curve curve;
        float u;
        float s;
    };
    for (const Case& c : {
             Case { Curve::Quadratic, -2.0f, -1.0f }, // raised to -1 first
             Case { Curve::Quadratic, 0.5f, 1.0f }, // 1.25 lowered to 1
             Case { Curve::Quadratic, 0.1f, 0.21f },
             Case { Curve::Quadratic, -0.5f, -0.75f },
             Case { Curve::Quadratic, std::sqrt(2.0f) - 1.0f, 1.0f },
             Case { Curve::Cubic, 0.5f, 0.6875f },
             Case { Curve::Cubic, 1.0f, 1.0f },
             Case { Curve::Cubic, 3.0f, 1.0f },
             Case { Curve::Cubic, -2.0f, -1.0f },
         })
        EXPECT_NEAR(CDriveShaper::Shape(c.curve, c.u), c.s, 1e-6f) << int(c.curve) << " at " << c.u;
}

TEST(DriveShaperKernel, SetupAndCoefficientsRefuseAndClampAsTheyShould)
{
    CDistortion kernel;
    SDXfer none[1] {};
    EXPECT_EQ(kernel.OnProcess(none, none), 0) << "nothing happens before set-up";
    EXPECT_EQ(kernel.Setup(3, 3), CDriveShaper::kErrInputs);
    EXPECT_EQ(kernel.Setup(1, 2), CDriveShaper::kErrOutputs);
    EXPECT_EQ(kernel.Setup(2, 1), CDriveShaper::kErrOutputs);
    EXPECT_EQ(kernel.Record(0), nullptr) << "a refused set-up leaves the kernel as it was";
    ASSERT_EQ(kernel.Setup(2, 2), 0);

    // The tone coefficient at 44100 Hz.
    struct Tone {
        float hz;
        float a;
        float tolerance;
    };
    for (const Tone& t :
        { Tone { 20000.0f, 0.8718f, 1e-4f }, Tone { 1000.0f, 0.0666f, 1e-4f }, Tone { 20.0f, 0.001423f, 1e-6f } }) {
        EXPECT_EQ(kernel.Coefficients(0.0f, t.hz, 0.0f, kRate), 0);
        EXPECT_NEAR(kernel.ToneCoefficient(), t.a, t.tolerance) << t.hz << " Hz";
    }

    // A tone at or above half the rate (20 kHz at 22050 Hz) would make the filter grow without end;
    // it is held just below, and a loud sine stays bounded (the filter rings, but it settles).
    EXPECT_EQ(kernel.Coefficients(24.0f, 20000.0f, 0.0f, 22050.0f), 0);
    EXPECT_LT(std::fabs(2.0f * kernel.ToneCoefficient() - 1.0f), 1.0f);
    kernel.Reset();
    std::vector<float> left = Sine(22050, 3000.0f, 0.9f, 22050.0f), right = left;
    SDXfer in[2] = { Channel(left), Channel(right) };
    SDXfer out[2] = { Channel(left), Channel(right) };
    kernel.Process(in, out, 0);
    EXPECT_LT(Peak(left, 11025), 1.5f);

    // Drive 150 dB works as 50 dB, output -120 dB as -40 dB: the ends of the controls. NaN anywhere
    // is clamped too.
    EXPECT_EQ(kernel.Coefficients(150.0f, 1000.0f, 0.0f, kRate), CDriveShaper::kClamped);
    EXPECT_FLOAT_EQ(kernel.DriveGain(), std::pow(10.0f, 50.0f / 20.0f));
    EXPECT_EQ(kernel.Coefficients(0.0f, 1000.0f, -120.0f, kRate), CDriveShaper::kClamped);
    EXPECT_FLOAT_EQ(kernel.OutputGain(), 0.01f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int argument = 0; argument < 4; ++argument) {
        float v[4] = { 0.0f, 1000.0f, 0.0f, kRate };
        v[argument] = nan;
        EXPECT_EQ(kernel.Coefficients(v[0], v[1], v[2], v[3]), CDriveShaper::kClamped) << argument;
        EXPECT_TRUE(std::isfinite(kernel.DriveGain() * kernel.ToneCoefficient() * kernel.OutputGain()));
    }
}

TEST(DriveShaperKernel, FadesInFromTheDryInputAfterSetupAndStartsAtItsTargetsAfterReset)
{
    // Overdrive at 0 dB drive passes a constant 0.1 as 0.1 × (1.5 − 0.005) through the tone filter.
    const float processed = 0.1f * (1.5f - 0.5f * 0.01f);
    COverdrive fresh;
    Prepare(fresh, 0.0f, 20000.0f, 0.0f, false);
    const std::vector<float> fading = RunMono(fresh, Constant(20000, 0.1f));
    EXPECT_NEAR(fading[0], 0.1f, 1e-6f) << "the dry input at first";
    EXPECT_LT(fading[1000], processed - 0.01f) << "still on its way after one time constant";
    // A glide stops short of its target by what one step of single precision cannot add.
    EXPECT_NEAR(fading.back(), processed, 2e-5f);

    COverdrive reset;
    Prepare(reset, 0.0f, 20000.0f, 0.0f);
    const std::vector<float> at = RunMono(reset, Constant(64, 0.1f));
    EXPECT_NEAR(at[40], processed, 2e-5f) << "only the tone filter's own settling";
    EXPECT_FLOAT_EQ(reset.Record(0)->m, 1.0f);
}

TEST(DriveShaperKernel, SilenceAfterASignalLeavesNoDenormalNumbersInTheToneFilter)
{
    // Without flush-to-zero, as some hosts run effects, a tone filter decaying into denormal numbers costs
    // several times a normal one: the guard added to the input must survive both curves.
    auto check = [](auto& kernel) {
        Prepare(kernel, 6.0f, 1000.0f, 0.0f);
        std::vector<float> signal = testsupport::Noise(22050, 3, 0.5f);
        signal.resize(5 * 44100, 0.0f);
        const std::vector<float> out = RunMono(kernel, signal);
        for (std::size_t i = 22050; i < out.size(); ++i)
            ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL) << i;
        EXPECT_NE(std::fpclassify(kernel.Record(0)->z), FP_SUBNORMAL);
        EXPECT_NE(kernel.Record(0)->z, 0.0f);
    };
    CDistortion distortion;
    check(distortion);
    COverdrive overdrive;
    check(overdrive);
}

TEST(DriveShaperKernel, DistortionRectifiesWhatOverdriveKeepsSymmetric)
{
    // A sine of 0.4 at 0 dB drive: the quadratic curve gives 2u + u², from -0.64 to +0.96 with
    // a mean of 0.08; the cubic one mirrors both halves.
    CDistortion distortion;
    COverdrive overdrive;
    Prepare(distortion, 0.0f, 20000.0f, 0.0f);
    Prepare(overdrive, 0.0f, 20000.0f, 0.0f);
    const std::vector<float> sine = Sine(4410, 100.0f, 0.4f);
    const std::vector<float> d = RunMono(distortion, sine);
    const std::vector<float> o = RunMono(overdrive, sine);
    const auto [dLow, dHigh] = std::minmax_element(d.begin() + 100, d.end());
    const auto [oLow, oHigh] = std::minmax_element(o.begin() + 100, o.end());
    EXPECT_NEAR(*dHigh, 0.96f, 0.01f);
    EXPECT_NEAR(*dLow, -0.64f, 0.01f);
    EXPECT_NEAR(*oHigh, -*oLow, 1e-3f);
    double dMean = 0.0, oMean = 0.0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        dMean += d[i];
        oMean += o[i];
    }
    EXPECT_NEAR(dMean / double(d.size()), 0.08, 0.005);
    EXPECT_NEAR(oMean / double(o.size()), 0.0, 0.01);
}

TEST(DriveShaperKernel, ToneFilterMatchesItsScipyModel)
{
    // Small signals pass the cubic curve with the gain 1.5, so Overdrive measures the tone filter.
    const std::vector<float> frequencies { 50.0f, 500.0f, 2000.0f, 8000.0f, 16000.0f };
    const std::vector<float> tones { 200.0f, 1000.0f, 5000.0f };
    std::ostringstream arguments;
    for (float tone : tones) {
        arguments << (tone == tones.front() ? "" : " -- ") << "tone " << tone << ' ' << kRate;
        for (float f : frequencies)
            arguments << ' ' << f;
    }
    const std::vector<double> expected = RunDistortionReference(arguments.str());
    if (expected.empty()) {
        GTEST_SKIP() << "scipy is not available to /usr/bin/python3";
    }
    ASSERT_EQ(expected.size(), tones.size() * frequencies.size());
    for (std::size_t t = 0; t < tones.size(); ++t)
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            COverdrive kernel;
            Prepare(kernel, 0.0f, tones[t], 0.0f);
            const std::vector<float> out = RunMono(kernel, Sine(22050, frequencies[i], 1e-3f));
            const double gain = Rms(out, 11025) / (1e-3 / std::sqrt(2.0)) / 1.5;
            EXPECT_NEAR(Decibels(gain), expected[t * frequencies.size() + i], 0.05)
                << "tone " << tones[t] << " Hz at " << frequencies[i] << " Hz";
        }
}
