#pragma once
// Test signals of the special effects: a sine, and the level of one frequency in
// the second half of a signal (a single DFT bin under a Hann window).
#include <cmath>
#include <complex>
#include <vector>

namespace specialtest {

inline std::vector<float> Sine(std::size_t n, double frequency, double amplitude, double rate)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    return v;
}

inline double Level(const std::vector<float>& x, double frequency, double rate)
{
    const std::size_t start = x.size() / 2;
    const std::size_t n = x.size() - start;
    std::complex<double> sum = 0.0;
    double window = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        sum += w * double(x[start + i]) * std::polar(1.0, -2.0 * M_PI * frequency * double(i) / rate);
        window += w;
    }
    return 2.0 * std::abs(sum) / window;
}

} // namespace specialtest
