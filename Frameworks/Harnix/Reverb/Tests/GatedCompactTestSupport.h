#pragma once
// Signals, kernel drivers, decay measurements and the scipy models shared by
// the reverb tests.
#include "Harnix/Tests/EffectRunner.h"
#include "Harnix/Tests/EffectSuite.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/DSP/CBasicFX.h"
#include "TestSupport/PythonReference.h"

#include <cmath>
#include <string>
#include <vector>

namespace gatedcompact {

constexpr float kRate = 44100.0f;

using harnixtest::Impulse;

inline std::vector<float> Noise(std::size_t frames, unsigned seed = 7, float level = 0.5f)
{
    return harnixtest::Noise(frames, seed, level);
}

// Runs every channel of a kernel over the same signal in blocks; answers each channel's output.
inline std::vector<std::vector<float>> RunKernel(
    CBasicFX& kernel, int channels, const std::vector<float>& signal, long block, long position = 0)
{
    std::vector<std::vector<float>> input(static_cast<std::size_t>(channels), signal);
    std::vector<std::vector<float>> output(static_cast<std::size_t>(channels), std::vector<float>(signal.size()));
    for (std::size_t at = 0; at < signal.size(); at += static_cast<std::size_t>(block)) {
        const long frames
            = static_cast<long>(std::min<std::size_t>(static_cast<std::size_t>(block), signal.size() - at));
        SDXfer in[4], out[2];
        for (int c = 0; c < channels; ++c) {
            in[c] = EffectRunner::Descriptor(input[static_cast<std::size_t>(c)].data() + at, frames);
            in[channels + c] = in[c];
            out[c] = EffectRunner::Descriptor(output[static_cast<std::size_t>(c)].data() + at, frames);
        }
        kernel.Process(in, out, position + static_cast<long>(at));
    }
    return output;
}

// The energy decay curve by Schroeder's backward integration, in dB relative to the total.
inline std::vector<double> EnergyDecay(const std::vector<float>& response)
{
    std::vector<double> curve(response.size());
    double remaining = 0.0;
    for (std::size_t i = response.size(); i-- > 0;) {
        remaining += double(response[i]) * double(response[i]);
        curve[i] = remaining;
    }
    const double total = curve.empty() ? 1.0 : curve[0];
    for (double& value : curve)
        value = value > 0.0 ? 10.0 * std::log10(value / total) : -400.0;
    return curve;
}

// The first sample at which the decay curve falls below the level (dB); -1 when it never does.
inline long DecayReaches(const std::vector<double>& curve, double level)
{
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (curve[i] <= level)
            return static_cast<long>(i);
    return -1;
}

// The reverberation time in seconds from the least-squares slope of the decay curve between two
// levels (dB), extrapolated to 60 dB.
inline double DecayTime(const std::vector<double>& curve, double from, double to, float rate)
{
    const long start = DecayReaches(curve, from), end = DecayReaches(curve, to);
    if (start < 0 || end <= start)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(end - start);
    for (long i = start; i < end; ++i) {
        const double x = double(i) / rate, y = curve[static_cast<std::size_t>(i)];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

inline std::vector<double> Reference(const std::string& arguments)
{
    return testsupport::RunPythonReference(REVERB_TEST_DIR "/gated_compact_models.py", arguments);
}

} // namespace gatedcompact
