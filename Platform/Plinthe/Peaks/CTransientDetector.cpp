#include "Plinthe/Peaks/CTransientDetector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace loop {

namespace {

// The spectra of several frames at once, one frame per lane: every array holds, for each bin or sample,
// the values of all lanes side by side, so that each step of the transform is one short run over the
// lanes, which the compiler turns into vector code. Each lane goes through exactly the operations a single
// frame would, in the same order, so the results do not depend on how many frames share a pass.
constexpr std::size_t kLanes = 8;

class LaneSpectrum {
public:
    // n samples per frame, n a power of two.
    explicit LaneSpectrum(std::size_t n)
        : m_half(n / 2)
        , m_re(m_half * kLanes)
        , m_im(m_half * kLanes)
        , m_reversed(m_half)
    {
        for (std::size_t i = 0, j = 0; i < m_half; ++i) {
            m_reversed[i] = std::uint32_t(j);
            std::size_t bit = m_half >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
        }
        for (std::size_t length = 2; length <= m_half; length <<= 1)
            for (std::size_t k = 0; k < length / 2; ++k) {
                const double angle = -2.0 * std::numbers::pi * double(k) / double(length);
                m_stageCos.push_back(float(std::cos(angle)));
                m_stageSin.push_back(float(std::sin(angle)));
            }
        for (std::size_t k = 0; k <= m_half / 2; ++k) {
            const double angle = -2.0 * std::numbers::pi * double(k) / double(n);
            m_splitCos.push_back(float(std::cos(angle)));
            m_splitSin.push_back(float(std::sin(angle)));
        }
    }

    std::size_t half() const { return m_half; }
    const std::uint32_t* reversed() const { return m_reversed.data(); }
    // The transform's input, in bit-reversed order: sample 2 × reversed[i] of each lane at re[i], the
    // sample after it at im[i].
    float* re() { return m_re.data(); }
    float* im() { return m_im.data(); }

    // The magnitudes of the n / 2 + 1 bins of every lane, from the input set up in re and im.
    [[gnu::always_inline]] inline void magnitudes(float* __restrict magnitudes)
    {
        float* re = m_re.data();
        float* im = m_im.data();
        const float* stageCos = m_stageCos.data();
        const float* stageSin = m_stageSin.data();
        for (std::size_t length = 2; length <= m_half; length <<= 1) {
            const std::size_t half = length / 2;
            for (std::size_t i = 0; i < m_half; i += length) {
                for (std::size_t k = 0; k < half; ++k)
                    butterfly(re + (i + k) * kLanes, im + (i + k) * kLanes, re + (i + k + half) * kLanes,
                        im + (i + k + half) * kLanes, stageCos[k], stageSin[k]);
            }
            stageCos += half;
            stageSin += half;
        }
        // Bins k and n/2 - k of the real transform from bins k and n/2 - k of the half-size one: their
        // squared magnitudes first, the roots after, in one pass over all lanes.
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            magnitudes[lane] = std::fabs(re[lane] + im[lane]);
            magnitudes[m_half * kLanes + lane] = std::fabs(re[lane] - im[lane]);
        }
        for (std::size_t k = 1; k <= m_half / 2; ++k) {
            const std::size_t j = m_half - k;
            float xx[kLanes], yy[kLanes];
            splitPair(re + k * kLanes, re + j * kLanes, im + k * kLanes, im + j * kLanes, m_splitCos[k], m_splitSin[k],
                xx, yy);
            // Bin n/4 is its own pair: its second value is the one kept.
            std::copy_n(xx, kLanes, magnitudes + k * kLanes);
            std::copy_n(yy, kLanes, magnitudes + j * kLanes);
        }
        squareRoots(magnitudes + kLanes, (m_half - 1) * kLanes);
    }

private:
    // One butterfly of every lane; the parameters never overlap, which lets the lanes go into one vector.
    [[gnu::always_inline]] static inline void butterfly(
        float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi, float c, float s)
    {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const float vr = br[lane] * c - bi[lane] * s;
            const float vi = br[lane] * s + bi[lane] * c;
            const float ur = ar[lane], ui = ai[lane];
            ar[lane] = ur + vr;
            ai[lane] = ui + vi;
            br[lane] = ur - vr;
            bi[lane] = ui - vi;
        }
    }

    // The squared magnitudes of bins k and n/2 - k of the real transform, from bins k and n/2 - k of the
    // half-size one.
    [[gnu::always_inline]] static inline void splitPair(const float* __restrict rk, const float* __restrict rj,
        const float* __restrict ik, const float* __restrict ij, float c, float s, float* __restrict xx,
        float* __restrict yy)
    {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const float evenRe = 0.5f * (rk[lane] + rj[lane]), evenIm = 0.5f * (ik[lane] - ij[lane]);
            const float oddRe = 0.5f * (ik[lane] + ij[lane]), oddIm = -0.5f * (rk[lane] - rj[lane]);
            const float turnedRe = oddRe * c - oddIm * s, turnedIm = oddRe * s + oddIm * c;
            const float xr = evenRe + turnedRe, xi = evenIm + turnedIm;
            // Bin n/2 - k: the conjugate pair, turned the other way.
            const float yr = evenRe - turnedRe, yi = -(evenIm - turnedIm);
            xx[lane] = xr * xr + xi * xi;
            yy[lane] = yr * yr + yi * yi;
        }
    }

    // Correctly rounded roots, as std::sqrt gives them, four at a time where the processor can.
    [[gnu::always_inline]] static inline void squareRoots(float* values, std::size_t count)
    {
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(values + i, _mm_sqrt_ps(_mm_loadu_ps(values + i)));
#endif
        for (; i < count; ++i)
            values[i] = std::sqrt(values[i]);
    }

    std::size_t m_half;
    std::vector<float> m_re, m_im;
    std::vector<std::uint32_t> m_reversed;
    std::vector<float> m_stageCos, m_stageSin, m_splitCos, m_splitSin;
};

// log(1 + y) for y >= 0, to about a unit in the last place, in a form the compiler vectorizes.
inline float logOnePlus(float y)
{
    const float x = 1.0f + y;
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // The mantissa in [1, 2), halved above sqrt(2) (0x3fb504f3) so that it lies where the series converges
    // fastest; chosen on its bits, which the compiler turns into vector code where a float test stays a branch.
    const std::uint32_t mantissa = (bits & 0x7fffffu) | 0x3f800000u;
    const std::uint32_t high = mantissa > 0x3fb504f3u ? 1u : 0u;
    const float m = std::bit_cast<float>(mantissa - (high << 23));
    const int exponent = int(bits >> 23) - 127 + int(high);
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float logM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (0.2f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    const auto e = float(exponent);
    // 1 + y lost the low bits of a small y: they come back as a first-order term.
    return e * 0.693145751953125f + (logM + e * 1.428606765330187e-06f + (y - (x - 1.0f)) / x);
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

// The sample in [from, to) where the energy after it most exceeds the energy before it. Window energies come
// from running sums over the region, kept in `sums`.
std::size_t steepestRise(const float* x, std::size_t frames, std::ptrdiff_t from, std::ptrdiff_t to, std::size_t span,
    std::vector<double>& sums)
{
    from = std::max<std::ptrdiff_t>(from, 0);
    to = std::min<std::ptrdiff_t>(to, std::ptrdiff_t(frames));
    std::size_t best = std::size_t(from);
    if (from >= to)
        return best;
    const auto width = std::ptrdiff_t(span);
    // Energies read samples from `from - span` up to `to + span`; as in `energy`, only samples 1 to
    // frames - 1 count.
    const std::ptrdiff_t low = from - width;
    const std::ptrdiff_t high = to + width;
    double bestRatio = 0.0;
    for (bool difference : { false, true }) {
        sums.assign(std::size_t(high - low + 1), 0.0);
        for (std::ptrdiff_t p = low; p < high; ++p) {
            double v = 0.0;
            if (p >= 1 && std::size_t(p) < frames) {
                const double d = difference ? double(x[p]) - double(x[p - 1]) : double(x[p]);
                v = d * d;
            }
            sums[std::size_t(p - low + 1)] = sums[std::size_t(p - low)] + v;
        }
        auto windowEnergy = [&](std::ptrdiff_t start) {
            return sums[std::size_t(start + width - low)] - sums[std::size_t(start - low)];
        };
        // A floor keeps near-silent stretches from producing huge ratios.
        double loudest = 0.0;
        for (std::ptrdiff_t p = from; p < to; p += width)
            loudest = std::max(loudest, windowEnergy(p));
        const double floor = loudest * 1e-3 + 1e-12;
        for (std::ptrdiff_t p = from; p < to; ++p) {
            const double ratio = (windowEnergy(p) + floor) / (windowEnergy(p - width) + floor);
            if (ratio > bestRatio) {
                bestRatio = ratio;
                best = std::size_t(p);
            }
        }
    }
    return best;
}

std::atomic<bool> s_widestVectors { true };

#if defined(__x86_64__)
// The lanes' frames windowed into the transform's input, eight samples of every lane at a time: eight samples
// of each lane's frame are loaded and multiplied by the window, the 8 × 8 block is turned so that each
// register holds one sample of every lane, and each goes where the bit-reversed order puts it. The products
// are those of the one-sample-at-a-time path; only the way they are moved differs. `reversed` is its own
// inverse, so it also names where a pair of samples goes.
__attribute__((target("avx2"))) void windowLanesAVX2(const float* const* from, const float* window,
    const std::uint32_t* reversed, float* re, float* im, std::size_t size)
{
    for (std::size_t n = 0; n < size; n += 8) {
        const __m256 w = _mm256_loadu_ps(window + n);
        __m256 rows[8];
        for (std::size_t lane = 0; lane < 8; ++lane)
            rows[lane] = _mm256_mul_ps(_mm256_loadu_ps(from[lane] + n), w);
        const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]), t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
        const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]), t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
        const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]), t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
        const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]), t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
        const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        // Sample n + k of every lane, k = 0 to 7.
        const __m256 columns[8] = { _mm256_permute2f128_ps(s0, s4, 0x20), _mm256_permute2f128_ps(s1, s5, 0x20),
            _mm256_permute2f128_ps(s2, s6, 0x20), _mm256_permute2f128_ps(s3, s7, 0x20),
            _mm256_permute2f128_ps(s0, s4, 0x31), _mm256_permute2f128_ps(s1, s5, 0x31),
            _mm256_permute2f128_ps(s2, s6, 0x31), _mm256_permute2f128_ps(s3, s7, 0x31) };
        for (std::size_t pair = 0; pair < 4; ++pair) {
            const std::size_t at = std::size_t(reversed[n / 2 + pair]) * 8;
            _mm256_storeu_ps(re + at, columns[2 * pair]);
            _mm256_storeu_ps(im + at, columns[2 * pair + 1]);
        }
    }
}
#endif

// The flux of every frame in the three bands, frames taken kLanes at a time.
class FluxPass {
public:
    FluxPass(const float* mono, std::size_t frames, std::size_t size, std::size_t count,
        const std::array<std::size_t, 4>& bandEdges)
        : m_mono(mono)
        , m_frames(frames)
        , m_size(size)
        , m_hop(size / 8)
        , m_count(count)
        , m_bins(size / 2 + 1)
        , m_bandEdges(bandEdges)
        , m_window(size)
        , m_spectrum(size)
        , m_current(m_bins * kLanes)
        , m_last(m_bins * kLanes, 0.0f)
        , m_older(m_bins * kLanes)
        , m_rise(m_bins * kLanes)
    {
        for (std::size_t i = 0; i < size; ++i)
            m_window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * float(i) / float(size));
        for (auto& band : m_bandFlux)
            band.assign(count, 0.0f);
    }

    void run() { runLanes<false>(); }
#if defined(__x86_64__)
    // The same, in the processor's wider registers.
    __attribute__((target("avx2"))) void runWide() { runLanes<true>(); }
#endif

    const std::array<std::vector<float>, 3>& bandFlux() const { return m_bandFlux; }

private:
    template <bool Wide> [[gnu::always_inline]] inline void runLanes()
    {
        for (std::size_t first = 0; first < m_count; first += kLanes) {
            window<Wide>(first);
            float* current = m_current.data();
            m_spectrum.magnitudes(current);
            for (std::size_t i = 0; i < m_bins * kLanes; ++i)
                current[i] = logOnePlus(100.0f * current[i]);
            shiftTwoFramesBack(m_last.data(), current, m_older.data(), m_bins);
            riseOverReference(current, m_older.data(), m_rise.data(), m_bins);
            const std::size_t lanes = std::min(kLanes, m_count - first);
            for (int b = 0; b < 3; ++b) {
                float sum[kLanes] = {};
                bandSum(m_rise.data(), m_bandEdges[b], m_bandEdges[b + 1], sum);
                std::copy_n(sum, lanes, m_bandFlux[b].begin() + std::ptrdiff_t(first));
            }
            std::swap(m_current, m_last);
        }
    }

    // Each lane's frame, windowed, into the transform's input in bit-reversed order.
    template <bool Wide> [[gnu::always_inline]] inline void window(std::size_t first)
    {
        const std::size_t half = m_spectrum.half();
        const std::uint32_t* reversed = m_spectrum.reversed();
        float* re = m_spectrum.re();
        float* im = m_spectrum.im();
        const float* window = m_window.data();
        std::ptrdiff_t starts[kLanes];
        bool inside = first + kLanes <= m_count;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            starts[lane] = std::ptrdiff_t((first + lane) * m_hop) - std::ptrdiff_t(m_size / 2);
            inside = inside && starts[lane] >= 0 && std::size_t(starts[lane]) + m_size <= m_frames;
        }
        if (inside) {
            const float* from[kLanes];
            for (std::size_t lane = 0; lane < kLanes; ++lane)
                from[lane] = m_mono + starts[lane];
#if defined(__x86_64__)
            if constexpr (Wide) {
                static_assert(kLanes == 8);
                windowLanesAVX2(from, window, reversed, re, im, m_size);
                return;
            }
#endif
            for (std::size_t i = 0; i < half; ++i) {
                const std::size_t n = 2 * reversed[i];
                for (std::size_t lane = 0; lane < kLanes; ++lane) {
                    re[i * kLanes + lane] = from[lane][n] * window[n];
                    im[i * kLanes + lane] = from[lane][n + 1] * window[n + 1];
                }
            }
            return;
        }
        // Frames reaching past either end of the audio read silence there.
        auto sample = [&](std::ptrdiff_t p) { return (p >= 0 && std::size_t(p) < m_frames) ? m_mono[p] : 0.0f; };
        for (std::size_t i = 0; i < half; ++i) {
            const std::size_t n = 2 * reversed[i];
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                re[i * kLanes + lane] = sample(starts[lane] + std::ptrdiff_t(n)) * window[n];
                im[i * kLanes + lane] = sample(starts[lane] + std::ptrdiff_t(n) + 1) * window[n + 1];
            }
        }
    }

    // Each lane's log magnitudes of two frames back: the last two lanes of the pass before for the first
    // two, else two lanes down.
    [[gnu::always_inline]] static inline void shiftTwoFramesBack(
        const float* __restrict last, const float* __restrict current, float* __restrict older, std::size_t bins)
    {
        for (std::size_t k = 0; k < bins; ++k) {
            older[k * kLanes] = last[k * kLanes + kLanes - 2];
            older[k * kLanes + 1] = last[k * kLanes + kLanes - 1];
            for (std::size_t lane = 2; lane < kLanes; ++lane)
                older[k * kLanes + lane] = current[k * kLanes + lane - 2];
        }
    }

    static float larger(float a, float b) { return a < b ? b : a; }

    // How far each bin rose above the loudest of its neighbours two frames back.
    [[gnu::always_inline]] static inline void riseOverReference(
        const float* __restrict current, const float* __restrict older, float* __restrict rise, std::size_t bins)
    {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const float reference = larger(older[lane], older[(1 < bins ? 1 : 0) * kLanes + lane]);
            rise[lane] = larger(0.0f, current[lane] - reference);
        }
        for (std::size_t k = 1; k + 1 < bins; ++k)
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const float below = older[(k - 1) * kLanes + lane], at = older[k * kLanes + lane],
                            above = older[(k + 1) * kLanes + lane];
                const float reference = larger(larger(at, below), above);
                rise[k * kLanes + lane] = larger(0.0f, current[k * kLanes + lane] - reference);
            }
        const std::size_t top = bins - 1;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const float reference
                = larger(older[top * kLanes + lane], older[(bins > 1 ? bins - 2 : 0) * kLanes + lane]);
            rise[top * kLanes + lane] = larger(0.0f, current[top * kLanes + lane] - reference);
        }
    }

    // Each lane's sum over the band, bin by bin in order.
    [[gnu::always_inline]] static inline void bandSum(
        const float* __restrict rise, std::size_t from, std::size_t to, float* __restrict sum)
    {
        for (std::size_t k = from; k < to; ++k)
            for (std::size_t lane = 0; lane < kLanes; ++lane)
                sum[lane] += rise[k * kLanes + lane];
    }

    const float* m_mono;
    std::size_t m_frames, m_size, m_hop, m_count, m_bins;
    std::array<std::size_t, 4> m_bandEdges;
    std::vector<float> m_window;
    LaneSpectrum m_spectrum;
    // Log magnitudes of this pass's frames and the pass before's, and those of two frames back.
    std::vector<float> m_current, m_last, m_older, m_rise;
    std::array<std::vector<float>, 3> m_bandFlux;
};

} // namespace

void CTransientDetector::setWidestVectorsEnabled(bool enabled)
{
    s_widestVectors.store(enabled, std::memory_order_relaxed);
}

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

    // Flux against the maximum of neighbouring bins two frames back: steady
    // noise flickers from bin to bin and frame to frame, an attack does not.
    // Low, middle and high bands are weighed alike, so that a kick under a
    // cymbal's hiss counts as much as the hiss's own attack.
    const std::size_t bins = size / 2 + 1;
    const double binWidth = sampleRate / double(size);
    const std::size_t lowEnd = std::clamp<std::size_t>(std::size_t(250.0 / binWidth), 1, bins);
    const std::size_t middleEnd = std::clamp<std::size_t>(std::size_t(3000.0 / binWidth), lowEnd, bins);
    FluxPass pass(mono, frames, size, count, { 0, lowEnd, middleEnd, bins });
#if defined(__x86_64__)
    if (s_widestVectors.load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2"))
        pass.runWide();
    else
#endif
        pass.run();
    std::vector<float> flux(count, 0.0f);
    for (const auto& band : pass.bandFlux()) {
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
    std::vector<double> sums;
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
            centre + std::ptrdiff_t(size / 2), std::size_t(0.002 * sampleRate) + 1, sums);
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
