#pragma once
// What the modulation effects' tests share: driving a kernel directly, test
// signals, levels and the reference script.
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/TestSignals.h"
#include "TestSupport/PythonReference.h"

#include "Harnix/DSP/CBasicFX.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace modtest {

constexpr float kRate = 44100.0f;

inline std::vector<double> Reference(const std::string& arguments)
{
    return testsupport::RunPythonReference(MODULATION_TEST_DIR "/modulation_reference.py", arguments);
}

// Runs planar channels through a kernel in blocks of `block` frames, in place of a copy.
inline std::vector<std::vector<float>> RunKernel(
    CBasicFX& kernel, std::vector<std::vector<float>> channels, long block = 512, long position = 0)
{
    std::vector<std::vector<float>> output(channels.size(), std::vector<float>(channels[0].size()));
    const long frames = static_cast<long>(channels[0].size());
    for (long start = 0; start < frames; start += block) {
        const long n = std::min(block, frames - start);
        std::vector<SDXfer> in, out;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            in.push_back(EffectRunner::Descriptor(channels[c].data() + start, n));
            out.push_back(EffectRunner::Descriptor(output[c].data() + start, n));
        }
        kernel.Process(in.data(), out.data(), position + start);
    }
    return output;
}

using harnixtest::Impulse;
using harnixtest::Sine;

// Index of the largest sample.
inline std::size_t Peak(const std::vector<float>& s)
{
    std::size_t at = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (std::fabs(s[i]) > std::fabs(s[at]))
            at = i;
    return at;
}

inline double Rms(const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * double(s[i]);
    return std::sqrt(sum / double(to - from));
}

// The gain in dB of a kernel's channel 0 for a sine at a frequency, measured once it has settled.
// The level is the input's: a loop held below full scale is linear only while what circles stays below it.
template <class Kernel>
double SineGainDb(Kernel& kernel, double frequency, double rate, std::size_t frames = 16384, float level = 0.5f)
{
    kernel.Reset();
    const std::vector<float> in = Sine(frames, frequency, rate, level);
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(kernel.GetSrc()), in);
    const auto out = RunKernel(kernel, channels);
    const std::size_t from = frames / 2;
    return 20.0 * std::log10(Rms(out[0], from, frames) / Rms(in, from, frames));
}

} // namespace modtest
