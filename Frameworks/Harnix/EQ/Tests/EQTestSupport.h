#pragma once
// Helpers of the equalizer tests: running a kernel over whole signals at a
// timeline position, its magnitude measured from its impulse response, and
// the reference magnitudes of eq_reference.py.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/SDXfer.h"
#include "Harnix/Tests/TestSignals.h"
#include "TestSupport/PythonReference.h"
#include "TestSupport/TestNoise.h"

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace eqtest {

constexpr float kRate = 44100.0f;

// Half-scale white noise; the seed picks the sequence.
inline std::vector<float> Noise(std::size_t frames, unsigned seed = 1) { return testsupport::Noise(frames, seed); }

inline SDXfer Channel(std::vector<float>& samples)
{
    SDXfer d;
    d.samples = samples.data();
    d.frames = static_cast<std::int32_t>(samples.size());
    return d;
}

// Runs a mono signal through a set-up kernel as one block at a timeline position.
inline std::vector<float> RunKernel(CBasicFX& kernel, std::vector<float> input, long position = 0)
{
    std::vector<float> output(input.size());
    SDXfer in[2] = { Channel(input), Channel(input) };
    SDXfer out[1] = { Channel(output) };
    kernel.Process(in, out, position);
    return output;
}

// Runs a signal through in blocks, the timeline advancing from position.
inline std::vector<float> RunBlocks(CBasicFX& kernel, const std::vector<float>& input, long block, long position)
{
    std::vector<float> output;
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
        const std::size_t n = std::min(input.size() - at, static_cast<std::size_t>(block));
        std::vector<float> part(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n));
        const std::vector<float> result = RunKernel(kernel, part, position + static_cast<long>(at));
        output.insert(output.end(), result.begin(), result.end());
    }
    return output;
}

using harnixtest::Impulse;
using harnixtest::Sine;

// The magnitude in dB of an impulse response at each frequency (Goertzel's recursion in double).
inline std::vector<double> MagnitudeDb(
    const std::vector<float>& response, const std::vector<double>& frequencies, double rate)
{
    std::vector<double> result;
    for (double f : frequencies) {
        const double w = 2.0 * std::numbers::pi * f / rate;
        const double coefficient = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (float h : response) {
            const double s = double(h) + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        result.push_back(10.0 * std::log10(power));
    }
    return result;
}

inline std::string Words(const std::vector<double>& values)
{
    std::ostringstream out;
    out.precision(10);
    for (double v : values)
        out << ' ' << v;
    return out.str();
}

// One request of eq_reference.py and the number of values it answers.
struct Request {
    std::string words;
    std::size_t count;
};

// The answers of eq_reference.py, one vector per request (empty without numpy and scipy).
inline std::vector<std::vector<double>> Reference(const std::vector<Request>& requests)
{
    std::string arguments;
    std::size_t total = 0;
    for (const Request& request : requests) {
        arguments += request.words + " -- ";
        total += request.count;
    }
    const std::vector<double> values = testsupport::RunPythonReference(EQ_TEST_DIR "/eq_reference.py", arguments);
    if (values.size() != total)
        return {};
    std::vector<std::vector<double>> answers;
    auto at = values.begin();
    for (const Request& request : requests) {
        answers.emplace_back(at, at + static_cast<long>(request.count));
        at += static_cast<long>(request.count);
    }
    return answers;
}

} // namespace eqtest
