#pragma once
// What the spectral effects' tests share: a kernel run over whole signals, test
// signals of tones in noise, and the numpy models of spectral_model.py.
#include "Harnix/Special/Tests/ToneLevel.h"
#include "Harnix/Tests/EffectRunner.h"

#include "Harnix/DSP/CBasicFX.h"
#include "TestSupport/PythonReference.h"
#include "TestSupport/TemporaryDirectory.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace spectraltest {

constexpr float kRate = 44100.0f;
constexpr long kDelay = 1024;

// Runs one or two channels through a set-up kernel in blocks; answers the outputs.
inline std::vector<std::vector<float>> Through(CBasicFX& kernel, std::vector<std::vector<float>> in, long block = 512)
{
    std::vector<std::vector<float>> out(in.size(), std::vector<float>(in[0].size()));
    for (std::size_t at = 0; at < in[0].size(); at += std::size_t(block)) {
        const long frames = long(std::min<std::size_t>(std::size_t(block), in[0].size() - at));
        SDXfer i[2], o[2];
        for (std::size_t c = 0; c < in.size(); ++c) {
            i[c] = EffectRunner::Descriptor(in[c].data() + at, frames);
            o[c] = EffectRunner::Descriptor(out[c].data() + at, frames);
        }
        kernel.Process(i, o, long(at));
    }
    return out;
}

inline std::vector<float> Through(CBasicFX& kernel, const std::vector<float>& in, long block = 512)
{
    return Through(kernel, std::vector<std::vector<float>> { in }, block)[0];
}

// Gaussian noise of the rms level, seeded.
inline std::vector<float> Noise(std::size_t n, double rms, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> d(0.0f, float(rms));
    std::vector<float> v(n);
    for (float& s : v)
        s = d(random);
    return v;
}

inline std::vector<float> Sum(std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// A frequency whose period divides the frame: all of it falls into one bin.
inline double BinFrequency(long bin, double rate) { return double(bin) * rate / double(kDelay); }

inline double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

inline void WriteFloats(const std::filesystem::path& path, const std::vector<float>& v)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
}

// The model's answer for the signal; empty without numpy.
inline std::vector<double> Model(const std::string& mode, const std::vector<float>& in, const std::string& arguments)
{
    testsupport::TemporaryDirectory folder;
    WriteFloats(folder / "in.f32", in);
    return testsupport::RunPythonReference(
        SPECIAL_TEST_DIR "/spectral_model.py", mode + " " + (folder / "in.f32").string() + " " + arguments);
}

// The largest difference between a kernel's output and its model's; infinite when their lengths differ.
inline double LargestDifference(const std::vector<float>& out, const std::vector<double>& model)
{
    if (out.size() != model.size())
        return INFINITY;
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::fabs(out[i] - model[i]));
    return worst;
}

inline std::string Arguments(std::initializer_list<double> values)
{
    std::ostringstream s;
    s.precision(9);
    for (double v : values)
        s << v << ' ';
    return s.str();
}

} // namespace spectraltest
