// The Tape Delay's kernel: echo positions in milliseconds and at a tempo, the
// feedback curve, the echo filter against a scipy model, freeze, flutter and
// glide, and its wide sample loop against the plain one. It links the effects'
// core alone, as a program that renders effects does.
#include "Harnix/Delay/Tests/DelayTestSupport.h"

#include "Harnix/DSP/KernelLanes.h"
#include "Harnix/Delay/CTapeDelay.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

using delaytest::FirstNonZero;
using delaytest::Impulse;
using delaytest::kRate;

// A mono kernel configured and fed whole signals.
class Tape {
public:
    explicit Tape(const CTapeDelay::Settings& settings, float tempo = 120.0f)
    {
        EXPECT_EQ(kernel.Setup(1, 1, settings.sampleRate), 0);
        kernel.SetTempo(tempo);
        kernel.Coefficients(settings);
    }
    std::vector<float> Run(std::vector<float> input) { return delaytest::RunMono(kernel, std::move(input)); }
    CTapeDelay kernel;
};

CTapeDelay::Settings Wet(float coarse, float feedback = 0.0f)
{
    CTapeDelay::Settings s;
    s.mix = 100.0f;
    s.coarse = coarse;
    s.feedback = feedback;
    return s;
}

} // namespace

TEST(TapeDelayKernel, EchoPositionsInMillisecondsAndAtATempo)
{
    struct Case {
        const char* what;
        CTapeDelay::Settings settings;
        float tempo;
        long position;
    };
    CTapeDelay::Settings fine = Wet(200.0f);
    fine.fine = 5.0f;
    // In tempo mode the shell passes Groove × 4800 ÷ Note; Note 4, Groove 50 is one beat.
    auto beat = [](float groove, float note) {
        CTapeDelay::Settings s = Wet(groove * 4800.0f / note);
        s.delayUnit = 1.0f;
        return s;
    };
    for (const Case& c : { Case { "200 ms", Wet(200.0f), 120.0f, 8820 }, Case { "205 ms", fine, 120.0f, 9040 },
             Case { "1 ms", Wet(1.0f), 120.0f, 44 }, Case { "0 ms is one sample", Wet(0.0f), 120.0f, 1 },
             Case { "a beat at 120 BPM", beat(50.0f, 4.0f), 120.0f, 22050 },
             Case { "a beat at 90 BPM", beat(50.0f, 4.0f), 90.0f, 29400 },
             // 44100 × 60 ÷ 174 = 15206.9: the first sample of the echo lies at 15206.
             Case { "a beat at 174 BPM", beat(50.0f, 4.0f), 174.0f, 15206 },
             Case { "dotted eighth at 120 BPM", beat(75.0f, 8.0f), 120.0f, 16537 },
             Case { "two beats at 60 BPM, limited to L - 1", beat(75.0f, 2.0f), 60.0f, 88199 } }) {
        Tape tape(c.settings, c.tempo);
        EXPECT_EQ(FirstNonZero(tape.Run(Impulse(90000)), 1e-6f), c.position) << c.what;
    }
}

TEST(TapeDelayKernel, FeedbackCurveRegionGateAndClamps)
{
    struct Case {
        float feedback;
        float gain;
    };
    for (const Case& c :
        { Case { 50.0f, 0.5f }, Case { 63.0f, 1.0f }, Case { 99.0f, 3.88f }, Case { -50.0f, -0.5f } }) {
        CTapeDelay kernel;
        ASSERT_EQ(kernel.Setup(1, 1, kRate), 0);
        kernel.Coefficients(Wet(100.0f, c.feedback));
        EXPECT_NEAR(kernel.FeedbackGain(), c.gain, 0.005f) << c.feedback;
        EXPECT_EQ(kernel.RegionGate(), CTapeDelay::kNever);
    }
    CTapeDelay kernel;
    ASSERT_EQ(kernel.Setup(2, 2, kRate), 0);
    EXPECT_EQ(kernel.Coefficients(Wet(100.0f)), 0);
    EXPECT_EQ(kernel.RegionGate(), 2 * 4410) << "twice the figure without feedback";
    CTapeDelay::Settings tempo = Wet(50.0f * 4800.0f / 4.0f);
    tempo.delayUnit = 1.0f;
    kernel.Coefficients(tempo);
    EXPECT_EQ(kernel.RegionGate(), 2 * 2646000) << "in tempo mode the figure before the division";
    EXPECT_EQ(kernel.Coefficients(Wet(2000.0f)), CTapeDelay::kClamped);
    EXPECT_EQ(kernel.DelayFigure(), 55125) << "coarse limited to 1250 ms";
    EXPECT_EQ(kernel.Setup(1, 2, kRate), CTapeDelay::kErrOutputs);
    EXPECT_EQ(kernel.Setup(3, 3, kRate), CTapeDelay::kErrInputs);
    EXPECT_EQ(kernel.State(0), nullptr) << "a refused layout leaves the kernel inert";
    EXPECT_TRUE(delaytest::RunMono(kernel, std::vector<float>(64, 0.5f)) == std::vector<float>(64, 0.0f));
}

TEST(TapeDelayKernel, EchoFilterMatchesItsModel)
{
    const std::vector<double> probes { 200.0, 700.0, 1265.0, 2500.0, 6000.0 };
    CTapeDelay::Settings s = Wet(10.0f);
    Tape shape(s);
    std::ostringstream args;
    args << "tape " << kRate << ' ' << shape.kernel.BandGain() << ' ' << shape.kernel.BandA1() << ' '
         << shape.kernel.BandA2();
    for (double f : probes)
        args << ' ' << f;
    const std::vector<double> model = delaytest::Reference(args.str());
    if (model.empty())
        GTEST_SKIP() << "numpy and scipy are not available";
    ASSERT_EQ(model.size(), probes.size());
    for (std::size_t i = 0; i < probes.size(); ++i) {
        Tape tape(s);
        const std::vector<float> in = delaytest::Sine(30000, probes[i], 0.001f);
        EXPECT_NEAR(delaytest::GainDb(in, tape.Run(in), probes[i]), model[i], 0.1) << probes[i] << " Hz";
    }
    // The centre lies at sqrt(4000 × 400) Hz, where the band-pass passes the saturator's 1.5.
    EXPECT_NEAR(model[2], 20.0 * std::log10(1.5), 0.05);
}

TEST(TapeDelayKernel, FreezeLoopsWithoutDecayAndStopsRecording)
{
    CTapeDelay::Settings s = Wet(100.0f, 30.0f);
    s.mix = 50.0f;
    Tape tape(s);
    const std::vector<float> tone = delaytest::Sine(200000, 441.0, 0.5f);
    tape.Run(tone);
    // Two smoothing stages of 0.0001 a sample: settled after 200000 samples, while the tone still plays.
    s.freeze = 1.0f;
    tape.kernel.Coefficients(s);
    tape.Run(tone);
    const std::vector<float> a = tape.Run(std::vector<float>(4410, 0.0f));
    const std::vector<float> b = tape.Run(std::vector<float>(4410, 0.0f));
    EXPECT_GT(delaytest::Rms(a), 0.05) << "the loop still plays";
    EXPECT_NEAR(delaytest::Rms(b), delaytest::Rms(a), 1e-3 * delaytest::Rms(a)) << "without decay";
    // Input passes dry (half of it at mix 50 %) but is not recorded.
    const std::vector<float> c = tape.Run(std::vector<float>(4410, 0.25f));
    double mean = 0.0;
    for (float v : c)
        mean += v / 4410.0;
    EXPECT_NEAR(mean, 0.125, 0.005);
    const std::vector<float> d = tape.Run(std::vector<float>(4410, 0.0f));
    EXPECT_NEAR(delaytest::Rms(d), delaytest::Rms(a), 5e-3 * delaytest::Rms(a));
}

TEST(TapeDelayKernel, FlutterGlideAndTheFirstBlockJump)
{
    // A Flutter Rate of 0 keeps the offset at 0; the first block jumps to the target.
    CTapeDelay::Settings s = Wet(100.0f);
    s.flutterIntensity = 100.0f;
    s.smooth = 1000.0f;
    Tape tape(s);
    tape.Run(std::vector<float>(64, 0.0f));
    EXPECT_EQ(tape.kernel.State(0)->flutterOffset, 0.0f);
    EXPECT_FLOAT_EQ(tape.kernel.State(0)->smoothedDelay, 4410.0f);
    // Later blocks glide: a new time is only partly reached after a block.
    s.coarse = 200.0f;
    tape.kernel.Coefficients(s);
    tape.Run(std::vector<float>(64, 0.0f));
    EXPECT_GT(tape.kernel.State(0)->smoothedDelay, 4410.0f);
    EXPECT_LT(tape.kernel.State(0)->smoothedDelay, 5000.0f);
    // Flutter draws a new offset each period, within ± 2 × intensity samples.
    s.flutterRate = 100.0f;
    s.smooth = 0.0f;
    tape.kernel.Coefficients(s);
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < 50; ++i) {
        tape.Run(std::vector<float>(441, 0.0f));
        lowest = std::min(lowest, tape.kernel.State(0)->flutterOffset);
        highest = std::max(highest, tape.kernel.State(0)->flutterOffset);
    }
    EXPECT_LT(lowest, -50.0f);
    EXPECT_GT(highest, 50.0f);
    EXPECT_LE(highest, 200.0f);
    EXPECT_GE(lowest, -200.0f);
}

// The wide sample loop is the plain one in other instructions: the same bits out, stereo and mono, with flutter,
// oscillator, glide and freeze at work.
TEST(TapeDelayKernel, WideAndPlainSampleLoopsAgreeBitForBit)
{
    const auto render = [](const CTapeDelay::Settings& s, long channels, bool wide) {
        harnix::lanes::SetWideKernels(wide);
        CTapeDelay kernel;
        kernel.Setup(channels, channels, s.sampleRate);
        kernel.Coefficients(s);
        std::vector<std::vector<float>> in, out;
        for (long c = 0; c < channels; ++c) {
            in.push_back(testsupport::Noise(9000, unsigned(c + 1)));
            out.emplace_back(9000);
        }
        for (long at = 0; at < 9000; at += 450) {
            std::vector<SDXfer> i, o;
            for (long c = 0; c < channels; ++c) {
                i.push_back(EffectRunner::Descriptor(in[std::size_t(c)].data() + at, 450));
                o.push_back(EffectRunner::Descriptor(out[std::size_t(c)].data() + at, 450));
            }
            kernel.Process(i.data(), o.data(), at);
        }
        harnix::lanes::SetWideKernels(true);
        return out;
    };
    CTapeDelay::Settings s = Wet(20.0f, 90.0f);
    s.smooth = 100.0f;
    s.flutterRate = 10.0f;
    s.flutterIntensity = 50.0f;
    s.speed = 2.0f;
    s.lfoIntensity = 50.0f;
    for (const float freeze : { 0.0f, 1.0f })
        for (const long channels : { 1l, 2l }) {
            s.freeze = freeze;
            const auto plain = render(s, channels, false), wide = render(s, channels, true);
            for (std::size_t c = 0; c < std::size_t(channels); ++c) {
                EXPECT_EQ(std::memcmp(wide[c].data(), plain[c].data(), wide[c].size() * sizeof(float)), 0)
                    << "freeze " << freeze << ", " << channels << " channels, channel " << c;
            }
        }
}
