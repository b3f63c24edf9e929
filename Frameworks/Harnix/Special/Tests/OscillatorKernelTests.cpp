// The oscillator's kernel: its waveforms by their spectra (peak, harmonics,
// ring modulation's sidebands), the pulse's ends, the sine mode's amplitude
// through a frequency change, the clamps and refusals of a direct call, and
// its seeded noise. It links the effects' core alone.
#include "Harnix/Special/Tests/UtilityTestSupport.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/Special/CFunctionGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using utilitytest::kRate;
using Settings = CFunctionGenerator::Settings;

// The kernel's output for an input signal (silence by default).
std::vector<float> Generate(const Settings& settings, std::vector<float> input, bool reset = true)
{
    CFunctionGenerator generator;
    EXPECT_EQ(generator.Setup(1, 1), 0);
    if (reset)
        generator.Reset();
    generator.Coefficients(settings);
    std::vector<float> out(input.size());
    SDXfer in[1] = { EffectRunner::Descriptor(input.data(), long(input.size())) };
    SDXfer o[1] = { EffectRunner::Descriptor(out.data(), long(out.size())) };
    EXPECT_EQ(generator.Process(in, o, 0), long(input.size()));
    return out;
}

Settings Only(float Settings::*wave, float frequency = 1000.0f)
{
    Settings s;
    s.sine = 0.0f;
    s.*wave = 100.0f;
    s.frequency = frequency;
    s.input = 0.0f;
    s.rate = kRate;
    return s;
}

using utilitytest::Level;

} // namespace

TEST(OscillatorKernel, WaveformsHaveTheirHarmonics)
{
    const std::vector<float> silence(48000, 0.0f);
    // A cubic sine shape: the tone itself, its third harmonic far down, no even ones.
    const std::vector<float> sine = Generate(Only(&Settings::sine), silence);
    EXPECT_NEAR(Level(sine, 1000.0), 1.0, 0.03);
    EXPECT_LT(Level(sine, 3000.0), 0.05);
    EXPECT_LT(Level(sine, 2000.0), 1e-3);
    // A square (pulse width 50): odd harmonics at 4/(pi n), no even ones.
    const std::vector<float> square = Generate(Only(&Settings::pulse), silence);
    for (int n : { 1, 3, 5 })
        EXPECT_NEAR(Level(square, 1000.0 * n), 4.0 / (M_PI * n), 0.03) << "harmonic " << n;
    EXPECT_LT(Level(square, 2000.0), 0.01);
    // A sawtooth: every harmonic at 2/(pi n).
    const std::vector<float> saw = Generate(Only(&Settings::sawtooth), silence);
    for (int n : { 1, 2, 3, 4 })
        EXPECT_NEAR(Level(saw, 1000.0 * n), 2.0 / (M_PI * n), 0.03) << "harmonic " << n;
    // The waveguide sine: one clean tone at full level.
    Settings pure = Only(&Settings::sine);
    pure.mode = 1.0f;
    const std::vector<float> guide = Generate(pure, silence);
    EXPECT_NEAR(Level(guide, 1000.0), 1.0, 0.01);
    EXPECT_LT(Level(guide, 3000.0), 1e-3);
}

TEST(OscillatorKernel, RingModulatesTheInputIntoSidebands)
{
    // Ring modulation 100, oscillator and input 0: the output is input x oscillator.
    Settings s = Only(&Settings::sine);
    s.mode = 1.0f;
    s.ringModulation = 100.0f;
    s.oscillator = 0.0f;
    const std::vector<float> tone = specialtest::Sine(48000, 300.0, 0.5, kRate);
    const std::vector<float> out = Generate(s, tone);
    EXPECT_NEAR(Level(out, 700.0), 0.25, 0.01);
    EXPECT_NEAR(Level(out, 1300.0), 0.25, 0.01);
    EXPECT_LT(Level(out, 300.0), 0.005);
    EXPECT_LT(Level(out, 1000.0), 0.005);

    // Oscillator and ring modulation 0: input x Input level + DC offset only; no region gate.
    Settings pass;
    pass.oscillator = 0.0f;
    pass.input = 50.0f;
    pass.dcOffset = 0.25f;
    pass.rate = kRate;
    CFunctionGenerator generator;
    generator.Coefficients(pass);
    EXPECT_EQ(generator.RegionGate(), 0);
    const std::vector<float> passed = Generate(pass, tone);
    for (std::size_t i = 0; i < tone.size(); i += 97)
        ASSERT_NEAR(passed[i], 0.5f * tone[i] + 0.25f, 1e-6f) << i;
}

TEST(OscillatorKernel, PulseWidthEndsAreConstant)
{
    const std::vector<float> silence(4800, 0.0f);
    for (auto [width, level] : { std::pair { 0.0f, 1.0f }, std::pair { 100.0f, -1.0f } }) {
        Settings s = Only(&Settings::pulse);
        s.pulseWidth = width;
        const std::vector<float> out = Generate(s, silence);
        for (std::size_t i = 2; i < out.size(); ++i)
            ASSERT_NEAR(out[i], level, 1e-6f) << "width " << width << ", sample " << i;
    }
}

TEST(OscillatorKernel, SineModeKeepsItsAmplitudeThroughAFrequencyChange)
{
    CFunctionGenerator generator;
    ASSERT_EQ(generator.Setup(1, 1), 0);
    Settings s = Only(&Settings::sine, 500.0f);
    s.mode = 1.0f;
    generator.Coefficients(s);
    std::vector<float> silence(24000, 0.0f), out(24000);
    auto run = [&] {
        SDXfer in[1] = { EffectRunner::Descriptor(silence.data(), long(silence.size())) };
        SDXfer o[1] = { EffectRunner::Descriptor(out.data(), long(out.size())) };
        generator.Process(in, o, 0);
        return *std::max_element(out.begin() + 12000, out.end());
    };
    EXPECT_NEAR(run(), 1.0f, 1e-3f);
    for (float f : { 3000.0f, 80.0f, 12000.0f }) {
        s.frequency = f;
        generator.Coefficients(s);
        const float peak = run();
        EXPECT_NEAR(peak, 1.0f, f > 10000.0f ? 0.05f : 1e-3f) << f << " Hz";
        EXPECT_NEAR(*std::min_element(out.begin() + 12000, out.end()), -peak, 0.05f) << f << " Hz";
    }
}

TEST(OscillatorKernel, LowTonesAreInTuneAtEveryRate)
{
    // Frequency from the first and last upward zero crossing (interpolated) and the cycles between them.
    auto measured = [](const std::vector<float>& out, double rate) {
        double first = -1.0, last = -1.0;
        long cycles = -1;
        for (std::size_t i = std::size_t(rate / 2); i + 1 < out.size(); ++i)
            if (out[i] < 0.0f && out[i + 1] >= 0.0f) {
                last = double(i) + double(out[i]) / double(out[i] - out[i + 1]);
                if (first < 0.0)
                    first = last;
                ++cycles;
            }
        return cycles > 0 ? double(cycles) * rate / (last - first) : 0.0;
    };
    for (float rate : { 44100.0f, 96000.0f, 192000.0f })
        for (float frequency : { 20.0f, 31.5f, 55.0f })
            for (float mode : { 0.0f, 1.0f }) {
                SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate << " Hz, mode " << mode);
                Settings s = Only(&Settings::sine, frequency);
                s.mode = mode;
                s.rate = rate;
                const std::vector<float> out = Generate(s, std::vector<float>(std::size_t(4.5 * rate), 0.0f));
                // A thousandth is under two cents.
                EXPECT_NEAR(measured(out, rate), frequency, frequency * 1e-3);
                EXPECT_NEAR(*std::max_element(out.begin() + long(rate), out.end()), 1.0f, 0.01f);
            }
}

TEST(OscillatorKernel, ClampsRefusesStereoAndStaysBoundedAboveHalfTheRate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float Settings::*field;
        float value;
        long status;
    };
    const Case cases[] = {
        { &Settings::frequency, 30000.0f, CFunctionGenerator::kClamped },
        { &Settings::noise, -5.0f, CFunctionGenerator::kClamped },
        { &Settings::mode, 2.0f, CFunctionGenerator::kClamped },
        { &Settings::sine, nan, CFunctionGenerator::kClamped },
        { &Settings::rate, 5000.0f, CFunctionGenerator::kRateClamped },
        { &Settings::dcOffset, 3.0f, CFunctionGenerator::kClamped },
    };
    for (const Case& c : cases) {
        Settings s;
        s.*(c.field) = c.value;
        CFunctionGenerator generator;
        EXPECT_EQ(generator.Coefficients(s), c.status) << c.value;
    }
    Settings both;
    both.frequency = -1.0f;
    both.rate = 1e9f;
    CFunctionGenerator generator;
    EXPECT_EQ(generator.Coefficients(both), CFunctionGenerator::kRateClamped) << "the rate is tested last";
    // One oscillator state cannot hold two channels in step.
    EXPECT_EQ(generator.Setup(2, 2), CFunctionGenerator::kErrInputs);
    EXPECT_EQ(generator.Setup(1, 2), CFunctionGenerator::kErrOutputs);

    // 20 kHz at 11 kHz: the tone is held below half the rate and the phase stays in its range.
    Settings high = Only(&Settings::sawtooth, 20000.0f);
    high.pulse = 100.0f;
    high.rate = 11000.0f;
    const std::vector<float> out = Generate(high, std::vector<float>(20000, 0.0f));
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 2.01f) << v;
}

TEST(OscillatorKernel, NoiseIsSeededPerInstance)
{
    Settings s = Only(&Settings::noise, 5000.0f);
    auto noise = [&](std::uint32_t seed) {
        CFunctionGenerator generator;
        generator.Setup(1, 1);
        generator.Seed(seed);
        generator.Coefficients(s);
        std::vector<float> silence(2000, 0.0f), out(2000);
        SDXfer in[1] = { EffectRunner::Descriptor(silence.data(), 2000) };
        SDXfer o[1] = { EffectRunner::Descriptor(out.data(), 2000) };
        generator.Process(in, o, 0);
        return out;
    };
    EXPECT_EQ(noise(7), noise(7));
    EXPECT_NE(noise(7), noise(8));
    // Held for a period: at 5 kHz and 48 kHz a new value every 9.6 samples.
    const std::vector<float> held = noise(CFunctionGenerator::kSeed);
    int changes = 0;
    for (std::size_t i = 1; i < held.size(); ++i)
        changes += held[i] != held[i - 1];
    EXPECT_NEAR(changes, 2000 / 9.6, 2);
}
