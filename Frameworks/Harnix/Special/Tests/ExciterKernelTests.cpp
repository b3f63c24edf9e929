// The exciter's kernel: its split response against a scipy model, its output
// at rest against its sample loop in double precision, the harmonics each
// color adds above the split and nothing below it, the dry path and the clamps
// of a direct call. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/Special/CExciter.h"
#include "TestSupport/PythonReference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

using utilitytest::kRate;

std::vector<float> Sine(std::size_t n, double frequency, double amplitude)
{
    return specialtest::Sine(n, frequency, amplitude, kRate);
}

using utilitytest::Level;

std::vector<float> Excite(float split, float color, float harmonics, float input, const std::vector<float>& in)
{
    CExciter exciter;
    EXPECT_EQ(exciter.Setup(1, 1), 0);
    EXPECT_EQ(exciter.Coefficients(split, color, harmonics, input, kRate), 0);
    std::vector<float> source = in, out(in.size());
    SDXfer i[1] = { EffectRunner::Descriptor(source.data(), long(source.size())) };
    SDXfer o[1] = { EffectRunner::Descriptor(out.data(), long(out.size())) };
    EXPECT_EQ(exciter.Process(i, o, 0), long(in.size()));
    return out;
}

// The exciter's sample loop in double precision, its split filters in the direct form a (1 + z^-1) / (1 + c z^-1).
std::vector<double> ModelExcite(
    double split, bool secondColor, double harmonics, bool input, double rate, const std::vector<float>& in)
{
    const double t = M_PI * split / rate;
    const double a = 1.0 / (std::cos(t) / std::sin(t) + 1.0);
    const double c = 2.0 * a - 1.0;
    const double w = M_PI * 10000.0 / (8.0 * rate);
    const double k = std::cos(w) / std::sin(w);
    const double b1 = 1.2872 * k;
    const double b2 = 0.4142 * k * k;
    const double norm = 1.0 / (1.0 + b1 + b2);
    const double a2 = (1.0 - b1 + b2) * norm;
    const double a1 = 2.0 * (1.0 - b2) * norm;
    const double g2 = norm * harmonics * 0.04;
    double z0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, previous = 0.0, z6 = 0.0;
    const auto lowPass = [&](double x, double& z) {
        const double v = x - c * z;
        const double u = v + z;
        z = v;
        return a * u;
    };
    std::vector<double> out;
    for (const float sample : in) {
        const double x = sample;
        const double band = std::clamp(x - lowPass(x, z0), -1.0, 1.0);
        const double step = (band - previous) / 8.0;
        previous = band;
        double y2 = 0.0;
        for (int j = 0; j < 8; ++j) {
            const double w1 = norm * (band + j * step) - a1 * s1 - a2 * s2;
            const double y1 = w1 + 2.0 * s1 + s2;
            s2 = s1;
            s1 = w1;
            // Color2 is the soft saturation, which holds its input to -1..1 first.
            const double held = std::clamp(y1, -1.0, 1.0);
            const double h
                = secondColor ? held * (1.5 - 0.5 * held * held) : std::min((y1 + 1.0) * (y1 + 1.0) - 1.0, 1.0);
            const double w2 = g2 * h - a1 * s3 - a2 * s4;
            y2 = w2 + 2.0 * s3 + s4;
            s4 = s3;
            s3 = w2;
        }
        out.push_back((input ? x : 0.0) + y2 - lowPass(y2, z6));
    }
    return out;
}

} // namespace

TEST(ExciterKernel, PlaysItsSampleLoopAtRest)
{
    // Each setting reached by a jump from another split on silence, then left alone: the glide that carries a new
    // split over lands on it, and the sound at rest is the loop's as it always was.
    struct Setting {
        float split;
        float color;
        float harmonics;
        float input;
    };
    const Setting settings[] = { { 1000, 0, 20, 1 }, { 20, 1, 200, 1 }, { 20000, 0, 200, 0 }, { 7000, 1, 100, 0 } };
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        const std::vector<float> noise = harnixtest::FullScaleNoise(static_cast<std::size_t>(0.2f * rate), false);
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << s.split << " Hz split, color " << s.color << ", harmonics "
                                            << s.harmonics << " %, input " << s.input << " at " << rate << " Hz");
            CExciter exciter;
            ASSERT_EQ(exciter.Setup(1, 1), 0);
            const auto render = [&](std::vector<float> source) {
                std::vector<float> out(source.size());
                for (std::size_t start = 0; start < source.size(); start += 512) {
                    const long frames = static_cast<long>(std::min<std::size_t>(512, source.size() - start));
                    SDXfer i[1] = { EffectRunner::Descriptor(source.data() + start, frames) };
                    SDXfer o[1] = { EffectRunner::Descriptor(out.data() + start, frames) };
                    EXPECT_EQ(exciter.Process(i, o, static_cast<long>(start)), frames);
                }
                return out;
            };
            const std::vector<float> silence(static_cast<std::size_t>(0.1f * rate));
            ASSERT_EQ(exciter.Coefficients(s.split < 10000 ? 20000 : 20, s.color, s.harmonics, s.input, rate), 0);
            render(silence);
            ASSERT_EQ(exciter.Coefficients(s.split, s.color, s.harmonics, s.input, rate), 0);
            render(silence);
            const std::vector<float> out = render(noise);
            const std::vector<double> model
                = ModelExcite(s.split, s.color > 0.0f, s.harmonics, s.input > 0.0f, rate, noise);
            double worst = 0.0;
            for (std::size_t n = 0; n < noise.size(); ++n)
                worst = std::max(worst, std::fabs(out[n] - model[n]));
            // What single precision leaves over 0.2 s of recursions, -74 dBFS.
            EXPECT_LT(worst, 2e-4);
        }
    }
}

TEST(ExciterKernel, SplitResponseMatchesItsModel)
{
    const std::vector<double> probes { 25.0, 100.0, 500.0, 1000.0, 2000.0, 8000.0, 19000.0 };
    const float splits[] = { 100.0f, 1000.0f, 12000.0f };
    std::ostringstream args;
    args << "exciter " << kRate << ' ' << probes.size();
    for (double f : probes)
        args << ' ' << f;
    for (float split : splits)
        args << ' ' << split;
    const std::vector<double> model
        = testsupport::RunPythonReference(SPECIAL_TEST_DIR "/special_response.py", args.str());
    if (model.empty())
        GTEST_SKIP() << "numpy and scipy are not available";
    ASSERT_EQ(model.size(), probes.size() * std::size(splits));
    for (std::size_t n = 0; n < std::size(splits); ++n) {
        CExciter exciter;
        exciter.Coefficients(splits[n], 0.0f, 20.0f, 1.0f, kRate);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const double w = 2.0 * M_PI * probes[i] / kRate;
            const double expected = model[n * probes.size() + i];
            EXPECT_NEAR(exciter.GetResponse(float(std::sin(w)), float(std::cos(w))), expected,
                0.02 + 0.005 * std::fabs(expected))
                << splits[n] << " Hz split at " << probes[i] << " Hz";
        }
    }
    // At 0 Hz the high-pass has no level: a floor, not minus infinity.
    CExciter exciter;
    exciter.Coefficients(1000.0f, 0.0f, 20.0f, 1.0f, kRate);
    const float zero = exciter.GetResponse(0.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(zero) && zero <= -100.0f && zero >= CExciter::kResponseFloor) << zero;
}

TEST(ExciterKernel, AddsEvenOrOddHarmonicsAboveTheSplitOnly)
{
    const std::vector<float> tone = Sine(16384, 3000.0, 0.5);
    // Input off: only what the shaper makes. Color1 squares (2nd harmonic), Color2 is odd (3rd).
    const std::vector<float> first = Excite(1000.0f, 0.0f, 100.0f, 0.0f, tone);
    const std::vector<float> second = Excite(1000.0f, 1.0f, 100.0f, 0.0f, tone);
    EXPECT_GT(Level(first, 6000.0), 0.05);
    EXPECT_GT(Level(first, 6000.0), 10.0 * Level(second, 6000.0));
    EXPECT_GT(Level(second, 9000.0), 10.0 * Level(second, 6000.0));
    // Below the split nothing passes the high-pass; with the input on the dry tone is unchanged.
    const std::vector<float> low = Sine(16384, 50.0, 0.5);
    EXPECT_LT(Level(Excite(5000.0f, 0.0f, 200.0f, 0.0f, low), 50.0), 0.01);
    const std::vector<float> dry = Excite(1000.0f, 0.0f, 0.0f, 1.0f, tone);
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_NEAR(dry[i], tone[i], 1e-6f) << "harmonics 0: the dry signal alone, sample " << i;
}

TEST(ExciterKernel, ClampsADirectCallAndRefusesUnevenChannels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CExciter exciter;
    EXPECT_EQ(exciter.Coefficients(1000.0f, 0.0f, 20.0f, 1.0f, kRate), 0);
    EXPECT_EQ(exciter.DryGain(), 1.0f);
    for (auto [f, color, harm, input, rate] : { std::tuple { 5.0f, 0.0f, 20.0f, 1.0f, kRate },
             std::tuple { 1000.0f, 3.0f, 20.0f, 1.0f, kRate }, std::tuple { 1000.0f, 0.0f, 2000.0f, 1.0f, kRate },
             std::tuple { 1000.0f, 0.0f, 20.0f, nan, kRate }, std::tuple { 1000.0f, 0.0f, 20.0f, 1.0f, 1e6f } }) {
        EXPECT_EQ(exciter.Coefficients(f, color, harm, input, rate), CExciter::kClamped) << f << ' ' << rate;
        EXPECT_TRUE(std::isfinite(exciter.SplitA()) && std::isfinite(exciter.HarmonicsGain()));
    }
    EXPECT_EQ(exciter.Setup(3, 3), CExciter::kErrInputs);
    EXPECT_EQ(exciter.Setup(2, 1), CExciter::kErrOutputs);
}
