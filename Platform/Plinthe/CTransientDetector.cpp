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

// Energy of the signal, or of its first difference: attacks are broadband and
// stand out in the difference even under a low note, while a kick under a
// noisy tail stands out only in the signal itself.
double energy(const float* x, std::size_t frames, std::ptrdiff_t start, std::size_t length, bool difference)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::ptrdiff_t p = start + std::ptrdiff_t(i);
        if (p >= 1 && std::size_t(p) < frames) {
            const double d = difference ? double(x[p]) - double(x[p - 1]) : double(x[p]);
            sum += d * d;
        }
    }
    return sum;
}

// The sample in [from, to) where the energy after it most exceeds the energy before it.
std::size_t steepestRise(const float* x, std::size_t frames, std::ptrdiff_t from, std::ptrdiff_t to, std::size_t span)
{
    from = std::max<std::ptrdiff_t>(from, 0);
    to = std::min<std::ptrdiff_t>(to, std::ptrdiff_t(frames));
    std::size_t best = std::size_t(from);
    double bestRatio = 0.0;
    for (bool difference : { false, true }) {
        // A floor keeps near-silent stretches from producing huge ratios.
        double loudest = 0.0;
        for (std::ptrdiff_t p = from; p < to; p += std::ptrdiff_t(span))
            loudest = std::max(loudest, energy(x, frames, p, span, difference));
        const double floor = loudest * 1e-3 + 1e-12;
        for (std::ptrdiff_t p = from; p < to; ++p) {
            const double after = energy(x, frames, p, span, difference);
            const double before = energy(x, frames, p - std::ptrdiff_t(span), span, difference);
            const double ratio = (after + floor) / (before + floor);
            if (ratio > bestRatio) {
                bestRatio = ratio;
                best = std::size_t(p);
            }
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

    // Flux against the maximum of neighbouring bins two frames back: steady
    // noise flickers from bin to bin and frame to frame, an attack does not.
    // Low, middle and high bands are weighed alike, so that a kick under a
    // cymbal's hiss counts as much as the hiss's own attack.
    const std::size_t bins = size / 2 + 1;
    const double binWidth = sampleRate / double(size);
    const std::size_t lowEnd = std::clamp<std::size_t>(std::size_t(250.0 / binWidth), 1, bins);
    const std::size_t middleEnd = std::clamp<std::size_t>(std::size_t(3000.0 / binWidth), lowEnd, bins);
    const std::size_t bandEdges[4] = { 0, lowEnd, middleEnd, bins };
    std::vector<float> bandFlux[3];
    for (auto& band : bandFlux)
        band.assign(count, 0.0f);
    std::vector<float> older(bins, 0.0f), previous(bins, 0.0f), current(bins);
    std::vector<std::complex<float>> buffer(size);
    for (std::size_t f = 0; f < count; ++f) {
        const std::ptrdiff_t start = std::ptrdiff_t(f * hop) - std::ptrdiff_t(size / 2);
        for (std::size_t i = 0; i < size; ++i) {
            const std::ptrdiff_t p = start + std::ptrdiff_t(i);
            const float v = (p >= 0 && std::size_t(p) < frames) ? mono[p] : 0.0f;
            buffer[i] = { v * window[i], 0.0f };
        }
        fft(buffer);
        for (std::size_t k = 0; k < bins; ++k)
            current[k] = std::log1p(100.0f * std::abs(buffer[k]));
        for (int b = 0; b < 3; ++b) {
            float sum = 0.0f;
            for (std::size_t k = bandEdges[b]; k < bandEdges[b + 1]; ++k) {
                const float reference
                    = std::max({ older[k], older[k > 0 ? k - 1 : k], older[k + 1 < bins ? k + 1 : k] });
                sum += std::max(0.0f, current[k] - reference);
            }
            bandFlux[b][f] = sum;
        }
        std::swap(older, previous);
        std::swap(previous, current);
    }
    std::vector<float> flux(count, 0.0f);
    for (const auto& band : bandFlux) {
        double bandMean = 0.0;
        for (float v : band)
            bandMean += v;
        bandMean /= double(count);
        if (bandMean <= 1e-9)
            continue;
        for (std::size_t f = 0; f < count; ++f)
            flux[f] += float(band[f] / bandMean / 3.0);
    }

    double mean = 0.0;
    for (float v : flux)
        mean += v;
    mean /= double(count);
    if (mean <= 1e-9)
        return onsets;

    // A flux peak counts when it stands out of its neighbourhood's median by a
    // margin, and its attack is loud enough beside the loudest one; the
    // sensitivity narrows both.
    const double margin = mean * (1.2 + 3.0 * (1.0 - sensitivity / 100.0));
    const double levelGate = std::pow(10.0, -(12.0 + 50.0 * sensitivity / 100.0) / 20.0);
    const std::size_t neighbourhood = std::max<std::size_t>(4, std::size_t(0.1 * sampleRate / double(hop)));
    const std::size_t minimumGap = std::size_t(0.03 * sampleRate);
    std::vector<float> scratch;
    for (std::size_t f = 0; f + 1 < count; ++f) {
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
            centre + std::ptrdiff_t(size / 2), std::size_t(0.002 * sampleRate) + 1);
        if (!onsets.empty() && position < onsets.back() + minimumGap)
            continue;
        onsets.push_back(std::uint32_t(position));
    }

    // A slice in the last moments of the file is of no use.
    const std::size_t end = frames - std::min(frames, std::size_t(0.02 * sampleRate));
    // An attack's strength is how much louder the sound gets at it, in the
    // signal or in its first difference (each beside its loudest attack), so
    // that neither a low kick nor a bright hat is judged by the other's measure.
    const std::size_t span = std::size_t(0.01 * sampleRate) + 1;
    std::vector<double> levels(onsets.size(), 0.0);
    for (bool difference : { false, true }) {
        std::vector<double> rises(onsets.size(), 0.0);
        double loudest = 0.0;
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            const std::ptrdiff_t at = std::ptrdiff_t(onsets[i]);
            const double after = energy(mono, frames, at, span, difference);
            const double before = energy(mono, frames, at - std::ptrdiff_t(span), span, difference);
            rises[i] = std::sqrt(std::max(0.0, after - before) / double(span));
            loudest = std::max(loudest, rises[i]);
        }
        for (std::size_t i = 0; i < onsets.size() && loudest > 0.0; ++i)
            levels[i] = std::max(levels[i], rises[i] / loudest);
    }
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < onsets.size(); ++i)
        if (onsets[i] < end && levels[i] >= levelGate)
            kept.push_back(onsets[i]);
    return kept;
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
