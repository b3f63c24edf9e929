#include "Plinthe/CTransientDetector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace loop {

namespace {

void fft(std::vector<std::complex<float>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const float angle = -2.0f * std::numbers::pi_v<float> / float(length);
        const std::complex<float> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            std::complex<float> w(1.0f, 0.0f);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

double energy(const float* x, std::size_t frames, std::ptrdiff_t start, std::size_t length)
{
    double sum = 1e-12;
    for (std::size_t i = 0; i < length; ++i) {
        const std::ptrdiff_t p = start + std::ptrdiff_t(i);
        if (p >= 0 && std::size_t(p) < frames)
            sum += double(x[p]) * x[p];
    }
    return sum;
}

// The sample in [from, to) where the energy after it most exceeds the energy before it.
std::size_t steepestRise(const float* x, std::size_t frames, std::ptrdiff_t from, std::ptrdiff_t to, std::size_t span)
{
    from = std::max<std::ptrdiff_t>(from, 0);
    to = std::min<std::ptrdiff_t>(to, std::ptrdiff_t(frames));
    std::size_t best = std::size_t(std::max<std::ptrdiff_t>(from, 0));
    double bestRatio = 0.0;
    const std::size_t stride = std::max<std::size_t>(1, span / 8);
    for (std::ptrdiff_t p = from; p < to; p += std::ptrdiff_t(stride)) {
        const double ratio = energy(x, frames, p, span) / energy(x, frames, p - std::ptrdiff_t(span), span);
        if (ratio > bestRatio) {
            bestRatio = ratio;
            best = std::size_t(p);
        }
    }
    // Finer pass around the coarse winner.
    const std::ptrdiff_t centre = std::ptrdiff_t(best);
    for (std::ptrdiff_t p = centre - std::ptrdiff_t(stride); p <= centre + std::ptrdiff_t(stride); ++p) {
        if (p < 0 || p >= std::ptrdiff_t(frames))
            continue;
        const double ratio = energy(x, frames, p, span) / energy(x, frames, p - std::ptrdiff_t(span), span);
        if (ratio > bestRatio) {
            bestRatio = ratio;
            best = std::size_t(p);
        }
    }
    return best;
}

} // namespace

std::vector<std::uint32_t> CTransientDetector::detect(
    const float* mono, std::size_t frames, double sampleRate, float sensitivity)
{
    std::vector<std::uint32_t> onsets;
    if (!mono || frames == 0 || !(sampleRate > 0.0))
        return onsets;
    sensitivity = std::clamp(std::isfinite(sensitivity) ? sensitivity : 50.0f, 0.0f, 100.0f);

    // About 23 ms windows and 3 ms hops at any rate.
    std::size_t size = 256;
    while (size < sampleRate * 0.023)
        size <<= 1;
    const std::size_t hop = size / 8;
    const std::size_t count = frames / hop + 1;

    std::vector<float> window(size);
    for (std::size_t i = 0; i < size; ++i)
        window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * float(i) / float(size));

    std::vector<float> flux(count, 0.0f);
    std::vector<float> previous(size / 2 + 1, 0.0f), current(size / 2 + 1);
    std::vector<std::complex<float>> buffer(size);
    for (std::size_t f = 0; f < count; ++f) {
        const std::ptrdiff_t start = std::ptrdiff_t(f * hop) - std::ptrdiff_t(size / 2);
        for (std::size_t i = 0; i < size; ++i) {
            const std::ptrdiff_t p = start + std::ptrdiff_t(i);
            const float v = (p >= 0 && std::size_t(p) < frames) ? mono[p] : 0.0f;
            buffer[i] = { v * window[i], 0.0f };
        }
        fft(buffer);
        float sum = 0.0f;
        for (std::size_t k = 0; k <= size / 2; ++k) {
            current[k] = std::log1p(100.0f * std::abs(buffer[k]));
            sum += std::max(0.0f, current[k] - previous[k]);
        }
        flux[f] = sum;
        std::swap(previous, current);
    }

    double mean = 0.0;
    for (float v : flux)
        mean += v;
    mean /= double(count);
    if (mean <= 1e-9)
        return onsets;

    // A flux peak counts when it stands out of its neighbourhood's median by a
    // margin that the sensitivity narrows.
    const double margin = mean * (0.1 + 2.4 * (1.0 - sensitivity / 100.0));
    const std::size_t neighbourhood = std::max<std::size_t>(4, std::size_t(0.1 * sampleRate / double(hop)));
    const std::size_t minimumGap = std::size_t(0.03 * sampleRate);
    std::vector<float> scratch;
    for (std::size_t f = 1; f + 1 < count; ++f) {
        bool isPeak = true;
        for (std::size_t k = f >= 3 ? f - 3 : 0; k <= std::min(count - 1, f + 3) && isPeak; ++k)
            if (k != f && (flux[k] > flux[f] || (flux[k] == flux[f] && k < f)))
                isPeak = false;
        if (!isPeak)
            continue;
        const std::size_t lo = f >= neighbourhood ? f - neighbourhood : 0;
        const std::size_t hi = std::min(count, f + neighbourhood + 1);
        scratch.assign(flux.begin() + std::ptrdiff_t(lo), flux.begin() + std::ptrdiff_t(hi));
        std::nth_element(scratch.begin(), scratch.begin() + std::ptrdiff_t(scratch.size() / 2), scratch.end());
        if (flux[f] < scratch[scratch.size() / 2] + margin)
            continue;
        const std::ptrdiff_t centre = std::ptrdiff_t(f * hop);
        const std::size_t position = steepestRise(mono, frames, centre - std::ptrdiff_t(size / 2),
            centre + std::ptrdiff_t(hop), std::max<std::size_t>(16, hop / 4));
        if (!onsets.empty() && position < onsets.back() + minimumGap)
            continue;
        onsets.push_back(std::uint32_t(position));
    }
    return onsets;
}

std::vector<std::uint32_t> CTransientDetector::forceDivisions(
    const std::vector<std::uint32_t>& onsets, std::size_t frames, std::uint32_t beats, int division)
{
    if (division <= 0 || beats == 0 || frames == 0)
        return onsets;
    const double slices = double(beats) * double(division) / 4.0;
    if (!(slices >= 1.0) || slices > double(frames))
        return onsets;
    const double step = double(frames) / slices;
    std::vector<std::uint32_t> result;
    for (std::size_t i = 0; double(i) < slices - 1e-9; ++i) {
        const double grid = double(i) * step;
        std::uint32_t chosen = std::uint32_t(std::llround(grid));
        double nearest = step / 4.0;
        for (std::uint32_t onset : onsets) {
            const double distance = std::fabs(double(onset) - grid);
            if (distance <= nearest) {
                nearest = distance;
                chosen = onset;
            }
        }
        if (result.empty() || chosen > result.back())
            result.push_back(chosen);
    }
    return result;
}

std::uint32_t CTransientDetector::estimateBeats(
    const std::vector<std::uint32_t>& onsets, std::size_t frames, double sampleRate)
{
    if (frames == 0 || !(sampleRate > 0.0))
        return 1;
    const double seconds = double(frames) / sampleRate;
    std::uint32_t best = std::max<std::uint32_t>(1, std::uint32_t(std::lround(seconds * 2.0)));
    double bestScore = -1.0;
    for (std::uint32_t beats = 1; beats <= 256; ++beats) {
        const double tempo = 60.0 * beats / seconds;
        if (tempo < 80.0 || tempo >= 160.0)
            continue;
        const double sixteenth = double(frames) / (beats * 4.0);
        double fit = 0.0;
        for (std::uint32_t onset : onsets) {
            const double phase = std::fmod(double(onset), sixteenth) / sixteenth;
            fit += 1.0 - 2.0 * std::min(phase, 1.0 - phase);
        }
        const double score = (onsets.empty() ? 0.0 : fit / double(onsets.size())) + (beats % 4 == 0 ? 0.2 : 0.0)
            + 0.1 * (1.0 - std::fabs(tempo - 120.0) / 40.0);
        if (score > bestScore) {
            bestScore = score;
            best = beats;
        }
    }
    return best;
}

} // namespace loop
