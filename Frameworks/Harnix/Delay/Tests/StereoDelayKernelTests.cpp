// The Stereo Delay's kernel: echo positions in milliseconds and at a tempo,
// input routing and cross feedback, the echo filters against a scipy model, the
// crossfade on a delay change and a runaway loop held at full scale. It links
// the effects' core alone, as a program that renders effects does.
#include "Harnix/Delay/Tests/DelayTestSupport.h"

#include "Harnix/Delay/CStereoDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using delaytest::FirstNonZero;
using delaytest::kRate;

// A stereo kernel configured and fed whole signals, in blocks of a chosen size.
class Stereo {
public:
    explicit Stereo(const CStereoDelay::Settings& settings, float tempo = 120.0f)
    {
        EXPECT_EQ(kernel.Setup(2, 2, settings.sampleRate), 0);
        kernel.SetTempo(tempo);
        kernel.SetTempo(tempo);
        kernel.Coefficients(settings);
    }
    void Run(std::vector<float> left, std::vector<float> right, long block = 512)
    {
        outLeft.assign(left.size(), 0.0f);
        outRight.assign(right.size(), 0.0f);
        for (std::size_t start = 0; start < left.size(); start += std::size_t(block)) {
            const long n = long(std::min<std::size_t>(std::size_t(block), left.size() - start));
            SDXfer in[2] = { EffectRunner::Descriptor(left.data() + start, n),
                EffectRunner::Descriptor(right.data() + start, n) };
            SDXfer out[2] = { EffectRunner::Descriptor(outLeft.data() + start, n),
                EffectRunner::Descriptor(outRight.data() + start, n) };
            kernel.Process(in, out, 0);
        }
    }
    CStereoDelay kernel;
    std::vector<float> outLeft, outRight;
};

// Echo only, no filtering to speak of, no feedback.
CStereoDelay::Settings Echo(float left, float right)
{
    CStereoDelay::Settings s;
    s.leftMix = s.rightMix = 100.0f;
    s.leftDelay = left;
    s.rightDelay = right;
    s.leftFeedback = s.rightFeedback = s.leftToRight = s.rightToLeft = 0.0f;
    s.highCut = 20000.0f;
    s.lowCut = 20.0f;
    return s;
}

std::vector<float> Silence(std::size_t frames) { return std::vector<float>(frames, 0.0f); }

} // namespace

TEST(StereoDelayKernel, EchoPositionsInMillisecondsAndAtATempo)
{
    struct Case {
        const char* what;
        CStereoDelay::Settings settings;
        float tempo;
        long left;
        long right;
    };
    auto beats = [](float grooveLeft, float noteLeft, float grooveRight, float noteRight) {
        CStereoDelay::Settings s = Echo(grooveLeft * 4800.0f / noteLeft, grooveRight * 4800.0f / noteRight);
        s.delayUnit = 1.0f;
        return s;
    };
    for (const Case& c : { Case { "120 and 125 ms", Echo(120.0f, 125.0f), 120.0f, 5292, 5512 },
             Case { "10 and 2000 ms", Echo(10.0f, 2000.0f), 120.0f, 441, 88200 },
             Case { "a beat and an eighth at 120 BPM", beats(50.0f, 4.0f, 50.0f, 8.0f), 120.0f, 22050, 11025 },
             Case { "a beat at 90 BPM", beats(50.0f, 4.0f, 50.0f, 4.0f), 90.0f, 29400, 29400 },
             Case { "a beat at 174 BPM", beats(50.0f, 4.0f, 75.0f, 4.0f), 174.0f, 15206, 22810 },
             Case { "dotted half and a triplet sixteenth at 60 BPM", beats(75.0f, 2.0f, 33.0f, 16.0f), 60.0f, 132300,
                 7276 },
             Case { "a figure beyond the line, limited to N - 1", beats(300.0f, 4.8f, 33.0f, 16.0f), 60.0f, 176399,
                 7276 } }) {
        Stereo delay(c.settings, c.tempo);
        delay.Run(delaytest::Impulse(180000), delaytest::Impulse(180000));
        EXPECT_EQ(FirstNonZero(delay.outLeft, 1e-6f), c.left) << c.what;
        EXPECT_EQ(FirstNonZero(delay.outRight, 1e-6f), c.right) << c.what;
    }
}

TEST(StereoDelayKernel, InputRoutingAndFeedbackPaths)
{
    // Echo levels of an impulse into the left input only (mix 100 %, open filters: the echo sums to about 1).
    auto echo = [](const std::vector<float>& out, std::size_t at) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + 40; ++i)
            sum += out[i];
        return sum;
    };
    struct Case {
        float leftInput;
        float rightInput;
        float leftEcho;
        float rightEcho;
    };
    for (const Case& c :
        { Case { 0, 0, 0, 0 }, Case { 1, 2, 1, 0 }, Case { 2, 1, 0, 1 }, Case { 3, 3, 1, 1 }, Case { 4, 4, 1, -1 } }) {
        CStereoDelay::Settings s = Echo(100.0f, 100.0f);
        s.leftInput = c.leftInput;
        s.rightInput = c.rightInput;
        Stereo delay(s);
        delay.Run(delaytest::Impulse(4500), Silence(4500));
        EXPECT_NEAR(echo(delay.outLeft, 4410), c.leftEcho, 0.08) << c.leftInput << "/" << c.rightInput;
        EXPECT_NEAR(echo(delay.outRight, 4410), c.rightEcho, 0.08) << c.leftInput << "/" << c.rightInput;
    }
    // 99 % feedback is a loop gain of 1 before the filters; cross feedback crosses, a negative factor inverts.
    CStereoDelay::Settings s = Echo(100.0f, 100.0f);
    s.leftFeedback = 99.0f;
    s.leftToRight = -50.0f;
    Stereo delay(s);
    delay.Run(delaytest::Impulse(9000), Silence(9000));
    // The second echo has passed the filters twice.
    const double once = echo(delay.outLeft, 4410);
    EXPECT_NEAR(echo(delay.outLeft, 8820), once * once, 0.02);
    EXPECT_NEAR(echo(delay.outRight, 8820), -0.5 * once * once, 0.02);
}

TEST(StereoDelayKernel, EchoFiltersMatchTheirModel)
{
    const std::vector<double> probes { 50.0, 200.0, 1000.0, 5000.0, 12000.0 };
    CStereoDelay::Settings s = Echo(10.0f, 10.0f);
    s.highCut = 3000.0f;
    s.lowCut = 300.0f;
    Stereo shape(s);
    std::ostringstream args;
    args << "stereo " << kRate << ' ' << shape.kernel.HighCutCoefficient() << ' ' << shape.kernel.LowCutCoefficient();
    for (double f : probes)
        args << ' ' << f;
    const std::vector<double> model = delaytest::Reference(args.str());
    if (model.empty())
        GTEST_SKIP() << "numpy and scipy are not available";
    ASSERT_EQ(model.size(), probes.size());
    for (std::size_t i = 0; i < probes.size(); ++i) {
        Stereo delay(s);
        const std::vector<float> in = delaytest::Sine(30000, probes[i], 0.1f);
        delay.Run(in, in);
        EXPECT_NEAR(delaytest::GainDb(in, delay.outLeft, probes[i]), model[i], 0.1) << probes[i] << " Hz";
        EXPECT_NEAR(delaytest::GainDb(in, delay.outRight, probes[i]), model[i], 0.1) << probes[i] << " Hz";
    }
}

TEST(StereoDelayKernel, DelayChangesCrossfadeWithoutSteps)
{
    EXPECT_FLOAT_EQ(CStereoDelay::FadeIn(0.0), 0.0f);
    EXPECT_NEAR(CStereoDelay::FadeIn(0.5), 0.7071f, 1e-4f);
    EXPECT_NEAR(CStereoDelay::FadeIn(1.0), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(CStereoDelay::FadeOut(0.25), CStereoDelay::FadeIn(0.75));

    // A 200 Hz tone changes at most 0.0143 a sample; a cut between two delays would step by up to 1.
    const std::vector<float> tone = delaytest::Sine(44100, 200.0, 0.5f);
    struct Case {
        float to;
        const char* what;
    };
    for (const Case& c : { Case { 101.0f, "longer, within the block" }, Case { 99.0f, "shorter, within the block" },
             Case { 150.0f, "longer than the block: a silent gap" },
             Case { 50.0f, "shorter than the block: fades in place" } }) {
        Stereo delay(Echo(100.0f, 100.0f));
        delay.Run(tone, tone);
        CStereoDelay::Settings s = Echo(c.to, 100.0f);
        delay.kernel.Coefficients(s);
        delay.Run(tone, tone);
        float steepest = 0.0f, steepestRight = 0.0f;
        for (std::size_t i = 1; i < delay.outLeft.size(); ++i) {
            steepest = std::max(steepest, std::fabs(delay.outLeft[i] - delay.outLeft[i - 1]));
            steepestRight = std::max(steepestRight, std::fabs(delay.outRight[i] - delay.outRight[i - 1]));
        }
        EXPECT_LT(steepest, 0.06f) << c.what;
        EXPECT_LT(steepestRight, 0.0144f) << "the unchanged right line plays on plainly: " << c.what;
        EXPECT_EQ(delay.kernel.CurrentDelay(0), long(c.to * 44.1f));
    }
}

TEST(StereoDelayKernel, FeedbackAndCrossFeedbackAboveOneHoldNearFullScale)
{
    // A loop gain near 2: the echo builds up to full scale, as on tape, and stays there (it held +24.5 dBFS).
    CStereoDelay::Settings s = Echo(10.0f, 13.0f);
    s.leftFeedback = s.rightFeedback = 99.0f;
    s.leftToRight = s.rightToLeft = 99.0f;
    s.leftInput = s.rightInput = 3.0f;
    Stereo delay(s);
    const std::vector<float> tone = delaytest::Sine(200000, 1000.0, 1.0f);
    delay.Run(tone, tone);
    auto peakOf = [](const std::vector<float>& out) {
        float peak = 0.0f;
        for (float v : out) {
            EXPECT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        return peak;
    };
    // The tone itself (twice, as both inputs feed each line) rides on the held echo.
    EXPECT_LE(peakOf(delay.outLeft), 3.1f);
    delay.Run(Silence(200000), Silence(200000));
    const std::vector<float> held(delay.outLeft.end() - 44100, delay.outLeft.end());
    EXPECT_GT(peakOf(held), 0.5f) << "the loop keeps going";
    EXPECT_LE(peakOf(held), 1.05f) << "the echo path's low cut adds a trace to the loop's ceiling";
    EXPECT_EQ(delay.kernel.RegionGate(), CStereoDelay::kEndlessTail);
    EXPECT_EQ(CStereoDelay().Setup(1, 1, kRate), CStereoDelay::kErrInputs);
    EXPECT_EQ(CStereoDelay().Setup(2, 1, kRate), CStereoDelay::kErrOutputs);
    CStereoDelay refused;
    EXPECT_EQ(refused.Setup(1, 1, kRate), CStereoDelay::kErrInputs);
    EXPECT_TRUE(delaytest::RunMono(refused, std::vector<float>(64, 0.5f)) == std::vector<float>(64, 0.0f));
}
