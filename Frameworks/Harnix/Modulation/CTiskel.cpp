/*
 * Adds three delayed, damped copies of each channel to its dry signal, each copy weighted by its
 * own random curve, and scales the sum by a fourth curve. Setup allocates the records and delay
 * lines, Coefficients turns control values into tap lengths, damping and generator settings, and
 * OnProcess then cuts a buffer into parts and runs Core per channel on each. Channel 1 blends in
 * the curves that channel 0 has just left in its record, so channel order matters. Before Setup,
 * OnProcess returns 0.
 */
#include "Harnix/Modulation/CTiskel.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

using harnix::ClampArgument;

namespace {

// The first 120 primes, 2 … 659.
constexpr std::array<std::uint16_t, CTiskel::kPrimes> MakePrimes()
{
    std::array<std::uint16_t, CTiskel::kPrimes> primes {};
    int found = 0;
    for (std::uint16_t n = 2; found < CTiskel::kPrimes; ++n) {
        bool prime = true;
        // Trial division by smaller primes only, up to the square root of n; for 2 and 3 the loop
        // body never runs, so both count as prime.
        for (int k = 0; k < found && primes[k] * primes[k] <= n; ++k)
            prime = prime && n % primes[k] != 0;
        if (prime)
            primes[found++] = n;
    }
    return primes;
}
constexpr auto kPrimeTable = MakePrimes();
static_assert(kPrimeTable[119] == 659);

} // namespace

// An index outside the table takes the nearest end: below 0 gives 2, above 119 gives 659.
long CTiskel::Prime(int index) { return kPrimeTable[static_cast<std::size_t>(std::clamp(index, 0, kPrimes - 1))]; }

std::uint32_t CTiskel::NextInstanceSeed()
{
    // Atomic, so instances constructed on different threads still draw different numbers; relaxed
    // order suffices because nothing else is published through the counter.
    static std::atomic<std::uint32_t> s_instances { 0 };
    // Consecutive numbers spread over the seeds (an odd multiplier visits every 32-bit value once).
    return (s_instances.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B9u;
}

void CTiskel::Seed(std::uint32_t seed)
{
    // Each of the eight generators on its own sequence.
    m_uSeed = seed;
    for (std::uint32_t g = 0; g < 8; ++g)
        m_noise[g].Seed(seed + 7919u * g);
}

long CTiskel::Setup(long inputs, long outputs, float sampleRate)
{
    if (const long status = kernelmemory::LayoutStatus(inputs, outputs))
        return status;
    const long length = kernelmemory::TenthSecondLine(sampleRate);
    kernelmemory::AllocateCleared(
        { { &m_records, outputs * sizeof(ChannelRecord) }, { &m_lines, outputs * length * sizeof(float) } });
    auto* lines = static_cast<float*>(m_lines.Get());
    m_pLines[0] = lines;
    m_pLines[1] = outputs == 2 ? lines + length : nullptr;
    m_lLineLength = static_cast<std::int32_t>(length);
    // Wrapping by mask instead of modulo holds only while the length is a power of two.
    m_ulMask = static_cast<std::uint32_t>(length - 1);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CTiskel::Reset()
{
    // The modulation starts over with the signal, so a render from the start repeats exactly.
    Seed(m_uSeed);
    kernelmemory::Clear({ &m_records, &m_lines });
    return 0;
}

long CTiskel::Coefficients(float depth, float rate, float periodicity, float correlation, float density, float spread,
    float stereoModulation, float damping, float sampleRate)
{
    bool clamped = false;
    depth = ClampArgument(depth, kPercent, clamped);
    rate = ClampArgument(rate, kSlowestRate, kRate.maximum, clamped);
    periodicity = ClampArgument(periodicity, kPercent, clamped);
    correlation = ClampArgument(correlation, kPercent, clamped);
    density = ClampArgument(density, kPercent, clamped);
    spread = ClampArgument(spread, kStereoSpreadAccepted, clamped);
    stereoModulation = ClampArgument(stereoModulation, kPercent, clamped);
    damping = ClampArgument(damping, kDamping, clamped);
    // From here on the clamped rate is used, so the divisions below never see zero.
    const float fs = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    m_fNoiseGain = (depth / 100.0f) * std::sqrt(fs / (2.0f * rate));
    for (CLPNoise& noise : m_noise) {
        noise.SetCutoff(2.0f * rate / fs);
        noise.SetQ(0.2f * periodicity + 0.1f);
        // The generators' level is made up for their bandwidth as they draw, so their filters hold the same
        // level at any rate and periodicity: a slower rate never multiplies what a faster one left in them.
        noise.SetInputGain(std::sqrt(fs / (2.0f * rate)) * std::sqrt(noise.GetDamping()));
    }
    m_fDepth = depth;
    m_fCorrelation = correlation / 100.0f;
    m_fStereoModulation = stereoModulation / 100.0f;
    const float g = damping / 100.0f;
    // Bends the control upward yet stays below 1, which keeps the smoother in Core stable: 50
    // gives 0.625 and 99 gives about 0.995.
    m_fDamping = 1.5f * g - 0.5f * g * g;
    // The kernel's ranges reach past the 120 primes; the last one stands for those beyond.
    const int first = static_cast<int>(density);
    // Fractions are dropped, and each channel's taps lie four primes apart. Density 0 with spread
    // 10 gives 2, 11, 23 on channel 0 and 31, 47, 67 on channel 1.
    const int right = first + static_cast<int>(spread);
    long longest = 0;
    for (int k = 0; k < 3; ++k) {
        m_uTaps[k] = static_cast<std::uint16_t>(Prime(first + 4 * k));
        m_uTaps[3 + k] = static_cast<std::uint16_t>(Prime(right + 4 * k));
        longest = std::max<long>(longest, std::max(m_uTaps[k], m_uTaps[3 + k]));
    }
    // The taps fall silent once the longest has passed.
    m_lRegionGate = static_cast<std::int32_t>(longest);
    return clamped ? long(kClamped) : 0l;
}

long CTiskel::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_records.Get())
        return 0;
    const long frames = in[0].frames;
    // 10000 frames run as 4096, 4096 and 1808; write index, smoother and generators carry over, so
    // the joins are seamless.
    for (long start = 0; start < frames; start += kBlock) {
        const long n = std::min(kBlock, frames - start);
        // Channel 0 first: channel 1 reads its modulation of the same part.
        for (long c = 0; c < m_lNumInputs; ++c)
            Core(in[c].samples + start * in[c].stride, in[c].stride, out[c].samples + start * out[c].stride,
                out[c].stride, n, 0.0f, c);
    }
    return frames;
}

void CTiskel::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!in || !out || channel < 0 || channel >= m_lNumInputs)
        return;
    // The noise arrays hold kBlock frames, so a direct caller must split longer buffers itself;
    // frames past that are not written.
    frames = std::min(frames, kBlock);
    ChannelRecord* records = Records();
    ChannelRecord& r = records[channel];
    const ChannelRecord& first = records[0];
    const float correlation = m_fCorrelation;
    for (int b = 0; b < 4; ++b) {
        CLPNoise& noise = m_noise[4 * channel + b];
        // Correlation moves the modulation from the taps to the overall amplitude: at depth 50 and
        // correlation 25 the taps get 0.75 and the amplitude 0.25.
        const float amplitude = 2.0f * (m_fDepth / 100.0f) * (b < 3 ? 1.0f - correlation : correlation);
        for (long i = 0; i < frames; ++i)
            r.noise[b][i] = noise.Step() * amplitude;
    }
    float* line = m_pLines[channel];
    const std::uint32_t mask = m_ulMask;
    const float c = m_fDamping;
    const float own = m_fStereoModulation;
    // The two weights sum to 1, so channel 0, whose record is also the first, gets its own noise
    // unchanged at any setting.
    const float shared = 1.0f - own;
    const std::uint32_t d[3] = { m_uTaps[3 * channel], m_uTaps[3 * channel + 1], m_uTaps[3 * channel + 2] };
    auto w = static_cast<std::uint32_t>(r.writeIndex) & mask;
    float s = r.smoother;
    for (long i = 0; i < frames; ++i) {
        const float x = in[i * inStride] + harnix::kGuard;
        s = c * s + (1.0f - c) * x;
        line[w] = s;
        float acc = x;
        for (int k = 0; k < 3; ++k) {
            const float m = shared * first.noise[k][i] + own * r.noise[k][i];
            // The line already holds the current sample at w, so a length d reads d - 1 samples
            // back. Unsigned wrap keeps this valid at the start: w = 0 with d = 2 lands on the
            // last slot.
            acc += m * line[(w + 1 - d[k]) & mask];
        }
        const float m3 = shared * first.noise[3][i] + own * r.noise[3][i];
        out[i * outStride] = acc * (1.0f + m3);
        w = (w + 1) & mask;
    }
    r.writeIndex = static_cast<std::int32_t>(w);
    r.smoother = s;
}
