// The spectral noise reducer's kernel: unity at Reduce 0 one frame late, the
// gain of a bin below its threshold, the skirts and the time smoothing, the
// output against a numpy model, and the signal-to-noise gain on a tone in noise
// beside sox and ffmpeg. It links the effects' core alone, as a program that renders effects does.
#include "Harnix/Special/Tests/SpectralTestSupport.h"

#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Harnix/Special/CDenoise.h"

#include <cmath>

namespace {

using namespace spectraltest;

struct Denoise {
    explicit Denoise(long channels = 1) { EXPECT_EQ(kernel.Setup(channels, channels), 0); }
    // The preset "Glass Noise" unless told otherwise.
    Denoise& Set(float threshold = -60.0f, float reduce = -100.0f, float type = 0.0f, float frequency = 0.0f,
        float time = 0.0f, float slope = 1.0f, float rate = kRate)
    {
        EXPECT_EQ(kernel.Coefficients(threshold, reduce, type, frequency, time, slope, rate), 0);
        return *this;
    }
    CDenoise kernel;
};

// A frame of complex points (from index 1) holding a cosine of one bin whose power lies dB from
// the flat threshold of level thresholdDb.
std::vector<float> CosineFrame(long bin, double dB, double thresholdDb)
{
    const double power = std::pow(1024.0 * std::pow(10.0, thresholdDb / 20.0), 2.0) * std::pow(10.0, dB / 10.0);
    // A cosine of amplitude a puts 512·a into the bin.
    const double a = std::sqrt(power) / 512.0;
    std::vector<float> frame(2 * 1024 + 1, 0.0f);
    for (long n = 0; n < 1024; ++n)
        frame[std::size_t(2 * n + 1)] = float(a * std::cos(2.0 * M_PI * double(bin * n) / 1024.0));
    return frame;
}

// The amplitude a processed cosine frame holds in its bin, over the one it held before.
double FrameGain(const std::vector<float>& processed, long bin, double amplitudeBefore)
{
    double sum = 0.0;
    for (long n = 0; n < 1024; ++n)
        sum += processed[std::size_t(2 * n + 1)] * std::cos(2.0 * M_PI * double(bin * n) / 1024.0);
    // The pair of transforms scales by 1024.
    return sum / 512.0 / 1024.0 / amplitudeBefore;
}

} // namespace

TEST(HushwellKernel, AtReduceZeroTheOutputIsTheInputOneFrameLateAndOneDecibelUp)
{
    for (long channels : { 1l, 2l }) {
        Denoise d(channels);
        d.Set(-20.0f, 0.0f, 0.5f, 300.0f, 200.0f, 10.0f);
        std::vector<std::vector<float>> in { Sum(specialtest::Sine(8192, 440.0, 0.5, kRate), Noise(8192, 0.1, 1)),
            Noise(8192, 0.3, 2) };
        in.resize(std::size_t(channels));
        const auto out = Through(d.kernel, in, 333);
        const float gain = std::pow(10.0f, 0.05f);
        for (std::size_t c = 0; c < in.size(); ++c) {
            for (long i = 0; i < kDelay; ++i)
                ASSERT_NEAR(out[c][std::size_t(i)], 0.0f, 1e-6f) << i;
            for (std::size_t i = kDelay; i < in[c].size(); ++i)
                ASSERT_NEAR(out[c][i], gain * in[c][i - kDelay], 2e-5f) << "channel " << c << " frame " << i;
        }
    }
}

TEST(HushwellKernel, ExamplesOfItsCoefficients)
{
    Denoise d;
    d.Set();
    EXPECT_NEAR(d.kernel.OutputScale(), 0.0010957f, 1e-7f);
    EXPECT_NEAR(d.kernel.FloorGain(), 1e-5f, 1e-10f);
    EXPECT_EQ(d.kernel.TimeCoefficient(), 1.0f) << "no time smoothing";
    EXPECT_EQ(d.kernel.FrequencyStep(), 1.0f) << "no frequency smoothing";
    EXPECT_EQ(d.kernel.RegionGate(), 2048);
    // Flat at −60 dB: (1024 × 0.001)².
    EXPECT_NEAR(d.kernel.Threshold(1), 1.048576f, 1e-5f);
    EXPECT_NEAR(d.kernel.Threshold(1023), 1.048576f, 1e-5f);
    // A positive type raises the threshold towards high frequencies: entry i scales by (i × 20000 / R)^type.
    d.Set(-60.0f, -100.0f, 1.0f);
    EXPECT_NEAR(d.kernel.Threshold(1023) / d.kernel.Threshold(1), std::pow(1023.0f, 2.0f), 1.0f);
    d.Set(-60.0f, -100.0f, -1.0f);
    EXPECT_LT(d.kernel.Threshold(1023), d.kernel.Threshold(1));
    // 1000 Hz at 44100 Hz spreads over 23.2 bins; 1000 ms at 44100 Hz.
    d.Set(-60.0f, -40.0f, 0.0f, 1000.0f, 1000.0f);
    EXPECT_NEAR(d.kernel.FrequencyStep(), 44100.0f / 1024000.0f, 1e-7f);
    EXPECT_NEAR(d.kernel.TimeCoefficient(), 1.0f - std::exp(-2300.0f / (44100.0f / 1024.0f * 1000.0f)), 1e-6f);
    EXPECT_NEAR(d.kernel.FloorGain(), 0.01f, 1e-8f);
    // Clamps, NaN included, report 1005 and leave usable values.
    EXPECT_EQ(d.kernel.Coefficients(10.0f, -200.0f, 3.0f, NAN, 5000.0f, -1.0f, 1e6f), CDenoise::kClamped);
    EXPECT_NEAR(d.kernel.FloorGain(), 1e-5f, 1e-10f);
    EXPECT_EQ(d.kernel.FrequencyStep(), 1.0f);
    EXPECT_EQ(d.kernel.Setup(3, 3), CDenoise::kErrInputs);
    EXPECT_EQ(d.kernel.Setup(2, 1), CDenoise::kErrOutputs);
    CDenoise unset;
    SDXfer none[2] = {};
    EXPECT_EQ(unset.OnProcess(none, none), 0) << "no channel states yet";
}

TEST(HushwellKernel, ABinBelowItsThresholdKeepsItsPowerRatioDownToTheFloor)
{
    struct Case {
        double below; // dB of the bin's power under its threshold
        float slope;
        double gain; // dB
    };
    // "Glass Noise": a bin 10 dB below is attenuated by 20 dB; more than 50 dB below stays at −100 dB.
    const Case cases[] = {
        { 1.0, 1.0f, 0.0 },
        { -3.0, 1.0f, -6.0 },
        { -10.0, 1.0f, -20.0 },
        { -30.0, 1.0f, -60.0 },
        { -60.0, 1.0f, -100.0 },
        { -80.0, 1.0f, -100.0 },
        // Slope 2: 1 + 2 (P − T) ÷ T.
        { -1.0, 2.0f, 20.0 * std::log10(2.0 * std::pow(10.0, -0.1) - 1.0) },
    };
    for (const Case& c : cases) {
        Denoise d;
        d.Set(-60.0f, -100.0f, 0.0f, 0.0f, 0.0f, c.slope);
        std::vector<float> frame = CosineFrame(100, c.below, -60.0);
        const double amplitude = frame[1];
        d.kernel.FFTProcess(0, frame.data(), d.kernel.FloorGain());
        EXPECT_NEAR(Decibels(std::fabs(FrameGain(frame, 100, amplitude))), c.gain, 0.05)
            << c.below << " dB below at slope " << c.slope;
    }
}

TEST(HushwellKernel, OpenBinsLiftTheirNeighboursAndGainsCloseSlowly)
{
    // 1000 Hz at 44100 Hz: a single open bin lifts about 23 bins on each side.
    Denoise d;
    d.Set(-60.0f, -100.0f, 0.0f, 1000.0f, 0.0f, 1.0f);
    std::vector<float> frame = CosineFrame(200, 20.0, -60.0);
    d.kernel.FFTProcess(0, frame.data(), d.kernel.FloorGain());
    const float step = d.kernel.FrequencyStep();
    EXPECT_EQ(d.kernel.SmoothedGain(0, 200), 1.0f);
    int lifted[2] = { 0, 0 };
    for (long j = 1; j < 40; ++j) {
        const float expected = std::max(d.kernel.FloorGain(), 1.0f - float(j) * step);
        EXPECT_NEAR(d.kernel.SmoothedGain(0, 200 + j), expected, 1e-5f) << j;
        EXPECT_NEAR(d.kernel.SmoothedGain(0, 200 - j), expected, 1e-5f) << -j;
        lifted[0] += d.kernel.SmoothedGain(0, 200 - j) > 2e-5f;
        lifted[1] += d.kernel.SmoothedGain(0, 200 + j) > 2e-5f;
    }
    EXPECT_EQ(lifted[0], 23);
    EXPECT_EQ(lifted[1], 23);
    // 0 Hz: the neighbours keep their raw gains (here the floor).
    Denoise sharp;
    sharp.Set();
    frame = CosineFrame(200, 20.0, -60.0);
    sharp.kernel.FFTProcess(0, frame.data(), sharp.kernel.FloorGain());
    EXPECT_NEAR(sharp.kernel.SmoothedGain(0, 201), 1e-5f, 1e-9f);

    // 1000 ms: an open bin that closes decays by the time coefficient per frame; it opens at once.
    Denoise slow;
    slow.Set(-60.0f, -100.0f, 0.0f, 0.0f, 1000.0f, 1.0f);
    const float a = slow.kernel.TimeCoefficient();
    frame = CosineFrame(200, 20.0, -60.0);
    slow.kernel.FFTProcess(0, frame.data(), slow.kernel.FloorGain());
    EXPECT_EQ(slow.kernel.SmoothedGain(0, 200), 1.0f);
    float expected = 1.0f;
    for (int n = 0; n < 3; ++n) {
        std::vector<float> quiet(2 * 1024 + 1, 0.0f);
        slow.kernel.FFTProcess(0, quiet.data(), slow.kernel.FloorGain());
        expected += a * (1e-5f - expected);
        EXPECT_NEAR(slow.kernel.SmoothedGain(0, 200), expected, 1e-6f) << n;
    }
    frame = CosineFrame(200, 20.0, -60.0);
    slow.kernel.FFTProcess(0, frame.data(), slow.kernel.FloorGain());
    EXPECT_EQ(slow.kernel.SmoothedGain(0, 200), 1.0f);
    // The other channel of a stereo kernel keeps its own gains.
    Denoise stereo(2);
    stereo.Set();
    frame = CosineFrame(200, 20.0, -60.0);
    stereo.kernel.FFTProcess(0, frame.data(), stereo.kernel.FloorGain());
    EXPECT_EQ(stereo.kernel.SmoothedGain(0, 200), 1.0f);
    EXPECT_EQ(stereo.kernel.SmoothedGain(1, 200), 0.0f);
}

TEST(HushwellKernel, MatchesTheModelAndReducesNoiseBesideATone)
{
    struct Case {
        float threshold, reduce, type, frequency, time, slope;
    };
    const Case cases[] = {
        { -60.0f, -100.0f, 0.0f, 0.0f, 0.0f, 1.0f },
        { -50.0f, -30.0f, 0.3f, 200.0f, 100.0f, 3.0f },
        { -70.0f, -60.0f, -0.5f, 1000.0f, 1000.0f, 0.5f },
    };
    const std::vector<float> in
        = Sum(Sum(specialtest::Sine(16384, 1000.0, 0.25, kRate), specialtest::Sine(16384, 5000.0, 0.05, kRate)),
            Noise(16384, 0.01, 7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        Denoise d;
        d.Set(c.threshold, c.reduce, c.type, c.frequency, c.time, c.slope);
        const std::vector<float> out = Through(d.kernel, in, 500);
        const std::vector<double> model
            = Model("denoise", in, Arguments({ kRate, c.threshold, c.reduce, c.type, c.frequency, c.time, c.slope }));
        if (model.empty())
            GTEST_SKIP() << "numpy is not available";
        EXPECT_LT(LargestDifference(out, model), 2e-4);
        // The tone comes through 1 dB up while the noise around it falls.
        const std::vector<float> late(out.begin() + kDelay, out.end());
        EXPECT_NEAR(specialtest::Level(late, 1000.0, kRate), 0.25 * std::pow(10.0, 0.05), 0.01);
    }
}

TEST(HushwellKernel, SignalToNoiseGainOnAToneBesideSoxAndFfmpeg)
{
    // A second of noise at −40 dBFS alone (the peers' noise profile), then three of a tone 25 dB over it.
    const long rate = 44100;
    std::vector<float> in = Noise(4 * rate, 0.01, 11);
    const std::vector<float> tone = specialtest::Sine(std::size_t(3 * rate), 1000.0, 0.25, double(rate));
    for (std::size_t i = 0; i < tone.size(); ++i)
        in[std::size_t(rate) + i] += tone[i];
    std::vector<float> padded = in;
    padded.resize(in.size() + kDelay, 0.0f);
    testsupport::TemporaryDirectory folder;
    WriteFloats(folder / "in.f32", in);
    // "Glass Noise" (the threshold 10 dB over the noise's mean power per bin), and 10 dB higher still,
    // which closes more of the bins that the tone's spread keeps open.
    std::string ours;
    for (float threshold : { -60.0f, -50.0f }) {
        Denoise d;
        d.Set(threshold);
        const std::string name = "ours" + std::to_string(int(-threshold)) + ".f32";
        WriteFloats(folder / name, Through(d.kernel, padded));
        ours += " " + (folder / name).string();
    }
    const std::vector<double> gains = testsupport::RunPythonReference(SPECIAL_TEST_DIR "/spectral_model.py",
        "snr " + (folder / "in.f32").string() + " "
            + Arguments({ double(rate), 1000.0, double(rate + 4096), double(kDelay), double(rate), -40.0 }) + ours);
    if (gains.size() != 4)
        GTEST_SKIP() << "numpy or soundfile is not available";
    std::printf("signal-to-noise gain: ours %.1f dB (preset), %.1f dB (threshold -50 dB); sox noisered %.1f dB, "
                "ffmpeg afftdn %.1f dB\n",
        gains[0], gains[1], gains[2], gains[3]);
    RecordProperty("snr_gain_preset_db", std::to_string(gains[0]));
    RecordProperty("snr_gain_threshold_50_db", std::to_string(gains[1]));
    RecordProperty("snr_gain_sox_db", std::to_string(gains[2]));
    RecordProperty("snr_gain_ffmpeg_db", std::to_string(gains[3]));
    EXPECT_GT(gains[0], 4.0);
    EXPECT_GT(gains[1], 8.0);
    for (std::size_t p = 2; p < 4; ++p) {
        if (std::isfinite(gains[p])) {
            EXPECT_GT(gains[1], gains[p] - 6.0) << "far behind peer " << p;
        }
    }
}
