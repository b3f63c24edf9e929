#pragma once
// Signals, measurements and the scipy reference shared by the delay tests.
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/DSP/CBasicFX.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace delaytest {

constexpr float kRate = 44100.0f;

using harnixtest::Impulse;

inline std::vector<float> Sine(std::size_t frames, double frequency, float level)
{
    return harnixtest::Sine(frames, frequency, kRate, level);
}

// The index of the first sample above the floor; -1 when none is.
inline long FirstNonZero(const std::vector<float>& samples, float floor)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > floor)
            return long(i);
    return -1;
}

inline double Rms(const std::vector<float>& samples)
{
    double energy = 0.0;
    for (float s : samples)
        energy += double(s) * s;
    return std::sqrt(energy / double(samples.size()));
}

// Gain in dB of output against input at a frequency over the last 8820 samples (whole periods
// of the probe frequencies used).
inline double GainDb(const std::vector<float>& in, const std::vector<float>& out, double frequency)
{
    constexpr std::size_t kSpan = 8820;
    auto amplitude = [&](const std::vector<float>& x) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = x.size() - kSpan; i < x.size(); ++i) {
            const double phase = 2.0 * std::numbers::pi * frequency * double(i) / kRate;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        return std::hypot(re, im);
    };
    return 20.0 * std::log10(amplitude(out) / amplitude(in));
}

inline std::vector<double> Reference(const std::string& arguments)
{
    return testsupport::RunPythonReference(DELAY_TEST_DIR "/delay_response.py", arguments);
}

// Runs a mono kernel over a whole signal in one block.
inline std::vector<float> RunMono(CBasicFX& kernel, std::vector<float> input)
{
    std::vector<float> output(input.size());
    SDXfer in[1] = { EffectRunner::Descriptor(input.data(), long(input.size())) };
    SDXfer out[1] = { EffectRunner::Descriptor(output.data(), long(output.size())) };
    kernel.Process(in, out, 0);
    return output;
}

} // namespace delaytest
