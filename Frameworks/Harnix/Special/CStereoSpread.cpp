/*
 * Builds a bank of resonators from two band limits, a band count and two intensities, and mixes
 * their sum into a stereo signal with opposite signs. Setup allocates the filter memory, and
 * without it OnProcess and Core leave the output untouched. Coefficients works out a tuning in
 * local arrays, rescales the running memory to suit it and only then stores it. The last band
 * recorded there selects which instance of Run processes the block, and Run carries the memory
 * over to the next one.
 */
#include "Harnix/Special/CStereoSpread.h"

#include "Harnix/DSP/KernelMath.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

namespace {
using harnix::kGuard;
} // namespace

long CStereoSpread::Setup(long inputs, long outputs)
{
    if (inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    try {
        // The channel counts are set after this succeeds, so running out of memory leaves the
        // previous state and layout as they were.
        m_state = std::make_unique<BandState>();
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    Reset();
    m_lNumInputs = m_lNumOutputs = 2;
    return 0;
}

long CStereoSpread::Reset()
{
    // Only the filter memory is cleared; the tuning stays, so processing can go on without another
    // call to Coefficients.
    if (m_state)
        *m_state = BandState {};
    return 0;
}

long CStereoSpread::Coefficients(
    float lower, float upper, float order, float lowerIntensity, float upperIntensity, float rate)
{
    bool clamped = false;
    lower = harnix::ClampArgument(lower, kFrequency, clamped);
    upper = harnix::ClampArgument(upper, kFrequency, clamped);
    order = harnix::ClampArgument(order, kOrder, clamped);
    lowerIntensity = harnix::ClampArgument(lowerIntensity, kIntensity, clamped);
    upperIntensity = harnix::ClampArgument(upperIntensity, kIntensity, clamped);
    rate = harnix::ClampArgument(rate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    // The band count drops the fraction, while the ratio and step below use order as given: 2.5
    // makes two bands spaced by the 2.5th root.
    const auto last = static_cast<std::int32_t>(order) - 1;
    // Equal limits would give a ratio of 1 and bands of zero width, so 1000 and 1000 become 950
    // and 1000.
    if (lower == upper)
        lower *= 0.95f;
    if (lower > upper)
        std::swap(lower, upper);
    // The upper limit is the top of the spacing, not a centre: 100 to 1600 Hz with order 4 gives
    // ratio 2 and centres 100, 200, 400 and 800. The swap above keeps the ratio over 1.
    const auto ratio = static_cast<float>(std::pow(static_cast<double>(upper / lower), 1.0 / order));
    const float step = (upperIntensity * 0.01f - lowerIntensity * 0.01f) / (order - 1.0f);
    float gain[kMaxBands] = {};
    float a1[kMaxBands] = {};
    float a2[kMaxBands] = {};
    TwoPoleFilter::Coefficients sections[kMaxBands] {};
    for (int k = 0; k <= last; ++k) {
        const auto center = static_cast<float>(lower * std::pow(static_cast<double>(ratio), k));
        const float bandwidth = center * (ratio - 1.0f);
        const auto b = static_cast<float>(6.28318530718 * bandwidth / rate);
        const float r = 1.0f - b / 2.0f;
        a2[k] = r * r;
        // With zeros at 0 Hz and half the rate, this factor gives the resonator a gain of 1 at its
        // centre, so the intensity alone sets the band's level.
        float b0 = (1.0f - r * r) / 2.0f;
        a1[k] = static_cast<float>(-(1.0f + r * r) * std::cos(6.28318530718 * center / rate));
        if (k & 1)
            b0 = -b0;
        gain[k] = b0 * (lowerIntensity * 0.01f + static_cast<float>(k) * step);
        // The section's poles in double precision: the lowest narrow bands sit within 1e-5 of 1.
        const double rr = double(r) * r;
        const double exactA1 = -(1.0 + rr) * std::cos(6.28318530718 * center / rate);
        sections[k] = TwoPoleFilter::Prepare(TwoPoleFilter::FromBiquad(gain[k], 0.0, -gain[k], exactA1, rr));
    }
    // Runs over all twelve slots so that those beyond the last band get zero gain and default
    // sections. The memory is rescaled before m_section is overwritten because LowKept needs the
    // old tuning beside the new one.
    for (int k = 0; k < kMaxBands; ++k) {
        m_fGain[k] = gain[k];
        m_fA1[k] = a1[k];
        m_fA2[k] = a2[k];
        // A band out of use starts from rest when it comes back, whatever its last tuning held.
        if (m_state && k <= last)
            m_state->low[k] *= TwoPoleFilter::LowKept(m_section[k].k, sections[k].k);
        else if (m_state)
            m_state->band[k] = m_state->low[k] = 0.0f;
        m_section[k] = sections[k];
    }
    m_lLastBand = last;
    // Half a second in samples, such as 22050 at 44100 Hz.
    m_lRegionGate = static_cast<std::int32_t>(rate * 0.5f);
    return clamped ? long { kClamped } : 0L;
}

long CStereoSpread::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state)
        return 0;
    True_Stereo_Processing(in, out);
    return in[0].frames;
}

template <int Bands>
void CStereoSpread::Run(const float* inL, long inLStride, const float* inR, long inRStride, float* outL, float* outR,
    long outStride, long frames)
{
    // Local copies spare the loop from reloading members after each output write, since a float
    // output could alias them. They must be written back at the end or the next block would start
    // from old memory.
    float band[Bands];
    float low[Bands];
    TwoPoleFilter::Coefficients c[Bands];
    for (int k = 0; k < Bands; ++k) {
        band[k] = m_state->band[k];
        low[k] = m_state->low[k];
        c[k] = m_section[k];
    }
    for (long i = 0; i < frames; ++i) {
        // A sample no signal holds would stay in the resonators for good.
        const float xL = *inL + kGuard;
        // Both inputs are read before either output is written, so a block can be processed in
        // place.
        const float xR = *inR + kGuard;
        const float x = xL + xR;
        float s = 0.0f;
        for (int k = Bands - 1; k >= 0; --k)
            s += TwoPoleFilter::Step(x, c[k], band[k], low[k]);
        *outL = xL + s;
        *outR = xR - s;
        inL += inLStride;
        inR += inRStride;
        outL += outStride;
        outR += outStride;
    }
    for (int k = 0; k < Bands; ++k) {
        m_state->band[k] = band[k];
        m_state->low[k] = low[k];
    }
}

// Both outputs advance by outLStride; the right output's own stride is not used, so the two must
// be equal.
void CStereoSpread::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long, long frames, float)
{
    if (!m_state)
        return;
    // One unrolled band chain per band count: bands 2 to 12 for last bands 1 to 10, 12 otherwise.
    using RunFn = void (CStereoSpread::*)(const float*, long, const float*, long, float*, float*, long, long);
    static constexpr auto kRuns = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<RunFn, sizeof...(I)> { &CStereoSpread::Run<static_cast<int>(I) + 2>... };
    }
    (std::make_index_sequence<kMaxBands - 1>());
    // Order 4 stores last band 3, which picks entry 2, Run<4>. Last band 11 falls to the final
    // entry, Run<12>.
    const std::size_t last = m_lLastBand >= 1 && m_lLastBand < static_cast<long>(kRuns.size())
        ? static_cast<std::size_t>(m_lLastBand - 1)
        : kRuns.size() - 1;
    (this->*kRuns[last])(inL, inLStride, inR, inRStride, outL, outR, outLStride, frames);
}
