#pragma once
// What the dynamics tests share: channel descriptors over vectors, test
// signals, level measures and the numpy/scipy reference script.
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestSignals.h"

#include "TestSupport/PythonReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace dynamicstest {

constexpr float kRate = 44100.0f;

inline SDXfer Channel(std::vector<float>& samples)
{
    return EffectRunner::Descriptor(samples.data(), static_cast<long>(samples.size()));
}

inline std::vector<float> Sine(std::size_t frames, float frequency, float level = 0.5f, float rate = kRate)
{
    return harnixtest::Sine(frames, frequency, rate, level);
}

inline float Peak(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = 0)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < (to ? to : samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

inline double Rms(const std::vector<float>& samples, std::size_t from = 0)
{
    double energy = 0.0;
    for (std::size_t i = from; i < samples.size(); ++i)
        energy += double(samples[i]) * samples[i];
    return std::sqrt(energy / double(samples.size() - from));
}

// A mono kernel over a whole signal in one block, keyed by key where one is given.
template <class Kernel>
std::vector<float> RunMono(Kernel& kernel, std::vector<float> input, std::vector<float> key = {})
{
    std::vector<float> output(input.size());
    SDXfer in[2] = { Channel(input), key.empty() ? SDXfer {} : Channel(key) };
    SDXfer out[1] = { Channel(output) };
    EXPECT_EQ(kernel.Process(in, out, 0), static_cast<long>(input.size()));
    return output;
}

inline std::vector<float> Constant(std::size_t frames, float value) { return std::vector<float>(frames, value); }

// Frames until a gain that starts at `from` has covered 90 % of its way to `to`.
inline long FramesToNinetyPercent(const std::vector<float>& gain, float from, float to)
{
    for (std::size_t i = 0; i < gain.size(); ++i)
        if (std::fabs(gain[i] - to) <= 0.1f * std::fabs(from - to))
            return static_cast<long>(i) + 1;
    return -1;
}

inline double Decibels(double linear) { return 20.0 * std::log10(linear); }

// The numbers the dynamics reference script prints; empty without the system's numpy and scipy.
inline std::vector<double> RunDynamicsReference(const std::string& arguments)
{
    return testsupport::RunPythonReference(DYNAMICS_TEST_DIR "/dynamics_reference.py", arguments);
}

} // namespace dynamicstest
