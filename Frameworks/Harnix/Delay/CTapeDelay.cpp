#include "Harnix/Delay/CTapeDelay.h"

#include "Harnix/DSP/KernelLanes.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

using harnix::ClampArgument;
using harnix::SoftSaturate;

using harnix::kTwoPi;

std::int32_t TapeLineLengthFor(float rate) { return static_cast<std::int32_t>(2.0f * rate); }

} // namespace

long CTapeDelay::Setup(long inputs, long outputs, float sampleRate)
{
    long status = 0;
    if (inputs != 1 && inputs != 2)
        status = kErrInputs;
    else if (outputs != inputs)
        status = kErrOutputs;
    m_states.clear();
    for (auto& line : m_lines)
        line.Free();
    m_lNumInputs = 0;
    m_lNumOutputs = 0;
    m_lTempoMode = 0;
    m_lRegionGate = 0;
    if (status != 0)
        return status;
    try {
        m_states.assign(static_cast<std::size_t>(inputs), ChannelState {});
        for (long c = 0; c < outputs; ++c)
            m_lines[c].Allocate(static_cast<std::size_t>(TapeLineLengthFor(kHighestRate)) + 1);
    } catch (const std::bad_alloc&) {
        m_states.clear();
        for (auto& line : m_lines)
            line.Free();
        throw GSysMemoryException();
    }
    bool ignored = false;
    m_lLength = TapeLineLengthFor(ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, ignored));
    m_lLengthWanted = m_lLength;
    Reset();
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CTapeDelay::Reset()
{
    std::fill(m_states.begin(), m_states.end(), ChannelState {});
    // Only the part a line runs in was ever written (with the copy of its first sample after it); the rest
    // stays as Setup left it.
    const auto used = static_cast<std::size_t>(std::max(m_lLength, m_lLengthWanted)) + 1;
    for (auto& line : m_lines)
        line.Clear(used);
    return 0;
}

long CTapeDelay::Coefficients(const Settings& s)
{
    return Coefficients(s.mix, s.coarse, s.fine, s.feedback, s.highCut, s.lowCut, s.delayUnit, s.smooth, s.flutterRate,
        s.flutterIntensity, s.speed, s.lfoIntensity, s.freeze, s.sampleRate);
}

long CTapeDelay::Coefficients(float mix, float coarse, float fine, float feedback, float highCut, float lowCut,
    float delayUnit, float smooth, float flutterRate, float flutterIntensity, float speed, float lfoIntensity,
    float freeze, float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, kMix, clamped);
    feedback = ClampArgument(feedback, kFeedbackAccepted, clamped);
    highCut = ClampArgument(highCut, kCut, clamped);
    lowCut = ClampArgument(lowCut, kCut, clamped);
    delayUnit = ClampArgument(delayUnit, 0.0f, 1.0f, clamped);
    smooth = ClampArgument(smooth, kSmooth, clamped);
    flutterRate = ClampArgument(flutterRate, kModulationRateAccepted, clamped);
    flutterIntensity = ClampArgument(flutterIntensity, kIntensity, clamped);
    speed = ClampArgument(speed, kModulationRateAccepted, clamped);
    lfoIntensity = ClampArgument(lfoIntensity, kIntensity, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, clamped);

    m_lTempoMode = delayUnit != 0.0f;
    if (!m_lTempoMode) {
        coarse = ClampArgument(coarse, kCoarse, clamped);
        fine = ClampArgument(fine, kFine, clamped);
    } else {
        // A tempo figure is divided by the tempo later; it only has to be a number that fits.
        coarse = ClampArgument(coarse, 0.0f, 1e6f, clamped);
        fine = ClampArgument(fine, 0.0f, 1e6f, clamped);
    }

    m_fWet = mix * 0.01f;
    m_fDry = 1.0f - m_fWet;
    m_lDelayFigure = static_cast<std::int32_t>(rate * 0.001f * (coarse + fine));
    m_fFeedback = feedback * feedback * feedback * 0.000004f;
    m_fSmoothing = harnix::TimeCoefficient(smooth, rate);
    m_lFlutterPeriod = flutterRate == 0.0f ? kNever : static_cast<std::int32_t>(rate / flutterRate);
    m_fFlutterScale = 2.0f * (flutterIntensity * 4.656613e-10f);
    m_fIncrement = 2.0f * speed / rate;
    m_fDepth = lfoIntensity * 5.0f;

    const double bandwidth = std::max(std::fabs(double(highCut) - double(lowCut)), 10.0);
    const double centre = std::sqrt(double(highCut) * double(lowCut));
    const double r = 1.0 - 0.5 * (bandwidth * kTwoPi / rate);
    const double a2 = r * r;
    const double a1 = -(a2 + 1.0) * std::cos(centre * kTwoPi / rate);
    const double g = (1.0 - a2) * 0.5;
    m_fA2 = static_cast<float>(a2);
    m_fG = static_cast<float>(g);
    m_fA1 = static_cast<float>(a1);
    const TwoPoleFilter::Coefficients band = TwoPoleFilter::Prepare(TwoPoleFilter::FromBiquad(g, 0.0, -g, a1, a2));
    for (ChannelState& state : m_states)
        state.low *= TwoPoleFilter::LowKept(m_band.k, band.k);
    m_band = band;

    m_fFreezeTarget = freeze == 0.0f ? 0.0f : 1.0f;
    m_lRegionGate = feedback == 0.0f ? 2 * m_lDelayFigure : kNever;
    m_lLengthWanted = TapeLineLengthFor(rate);
    return clamped ? long(kClamped) : 0l;
}

void CTapeDelay::AdoptLength()
{
    // A new rate: the line's time span changes, so what it holds no longer fits; start it empty.
    m_lLength = m_lLengthWanted;
    Reset();
}

long CTapeDelay::OnProcess(SDXfer* in, SDXfer* out)
{
    if (m_states.empty())
        return 0;
    if (m_lLengthWanted != m_lLength && m_lLengthWanted > 1
        && m_lLengthWanted <= static_cast<std::int32_t>(m_lines[0].size()))
        AdoptLength();
    if (m_lNumOutputs == 2 && in[0].samples && in[1].samples && out[0].samples && out[1].samples
        && in[1].frames == in[0].frames && Recording(m_states[0]) == Recording(m_states[1])) {
        ChannelState* states[2] = { &m_states[0], &m_states[1] };
        float* lines[2] = { m_lines[0].data(), m_lines[1].data() };
        const float* inputs[2] = { in[0].samples, in[1].samples };
        float* outputs[2] = { out[0].samples, out[1].samples };
        const long inStride[2] = { in[0].stride, in[1].stride };
        const long outStride[2] = { out[0].stride, out[1].stride };
        const float base[2] = { BaseDelay(), BaseDelay() };
        const float k[2] = { StartBlock(m_states[0]), StartBlock(m_states[1]) };
        if (Recording(m_states[0]))
            Run<false, 2>(states, lines, inputs, inStride, outputs, outStride, in[0].frames, base, k);
        else
            Run<true, 2>(states, lines, inputs, inStride, outputs, outStride, in[0].frames, base, k);
        return in[0].frames;
    }
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

namespace {
namespace tapedelay {

using namespace harnix::lanes;

// Select(a < b, a, b) and Select(a < b, b, a) in one instruction each where the processor has them: its minimum
// and maximum are defined as exactly those choices, no number and zeros of either sign alike, so nothing changes
// but the count (the compiler does not always see them).
[[gnu::always_inline]] inline Lanes Lower(Lanes a, Lanes b)
{
#if defined(__SSE__)
    return std::bit_cast<Lanes>(_mm_min_ps(std::bit_cast<__m128>(a), std::bit_cast<__m128>(b)));
#else
    return Select(a < b, a, b);
#endif
}

[[gnu::always_inline]] inline Lanes Upper(Lanes a, Lanes b)
{
#if defined(__SSE__)
    return std::bit_cast<Lanes>(_mm_max_ps(std::bit_cast<__m128>(b), std::bit_cast<__m128>(a)));
#else
    return Select(a < b, b, a);
#endif
}

// The values every sample of a block reads, copied: the lines and the outputs could be the states or the kernel's
// fields as far as the compiler knows.
struct Values {
    float z0;
    std::int32_t length;
    float last;
    std::int32_t flutterPeriod;
    float flutterScale;
    float increment;
    float depth;
    TwoPoleFilter::Coefficients band;
    float feedback;
    float dry;
    float wet;
};

// The channels' states, one channel per lane, with their block values.
struct LaneState {
    Lanes band;
    Lanes low;
    Lanes smoothedDelay;
    Lanes flutterOffset;
    Lanes phase;
    Lanes freeze1;
    Lanes freeze2;
    LaneBits writeIndex;
    LaneWords randomState;
    LaneBits flutterCounter;
    Lanes base;
    Lanes k;
};

// One sample of each lane's channel: its flutter and LFO, the glide of its delay, the tape's read, and the loop's
// write into its line. Only a step that may draw a lane's flutter (Draws) counts the lanes' steps towards it; the
// caller counts those of the steps between draws at once.
template <bool Freezing, int Channels, bool Draws>
[[gnu::always_inline]] inline Lanes Step(const Values& l, LaneState& t, float* const* lines, Lanes input)
{
    if constexpr (Draws) {
        const LaneBits waiting = t.flutterCounter < l.flutterPeriod;
        t.flutterCounter = Select(waiting, t.flutterCounter + 1, LaneBits {});
        if (Any(~waiting)) {
            const LaneWords next = NextRandom(t.randomState);
            t.randomState = Select(waiting, t.randomState, next);
            t.flutterOffset = Select(waiting, t.flutterOffset, RandomValue(next) * l.flutterScale);
        }
    }
    t.phase += l.increment;
    t.phase = Select(t.phase > 1.0f, t.phase - 2.0f, t.phase);
    const Lanes lfo = Abs(t.phase * l.depth);

    const Lanes target = t.base + t.flutterOffset + lfo;
    t.smoothedDelay += t.k * (target - t.smoothedDelay);
    // Limited to 1 ... last in two single instructions, this recursion's only steps besides the glide; a delay that
    // is no number lands on 1.
    const Lanes limited = Lower(Splat(l.last), t.smoothedDelay);
    t.smoothedDelay = Upper(Splat(1.0f), limited);

    Lanes p = __builtin_convertvector(t.writeIndex, Lanes) - t.smoothedDelay;
    p = Select(p < 0.0f, p + l.last, p);
    p = Select(p >= l.last, p - l.last, p);
    LaneBits i = __builtin_convertvector(p, LaneBits);
    i = Select(i >= l.length, LaneBits {} + (l.length - 1), i);
    // Each lane reads its own channel's sample and the next one (after the last, the first: the line holds a
    // copy of it past its end) in one load.
    constexpr int second = Channels - 1;
    using Pairs = double __attribute__((vector_size(16)));
    double pair0, pair1;
    std::memcpy(&pair0, lines[0] + i[0], sizeof pair0);
    std::memcpy(&pair1, lines[second] + i[second], sizeof pair1);
    const Lanes pairs = std::bit_cast<Lanes>(Pairs { pair0, pair1 });
    const Lanes low = __builtin_shufflevector(pairs, pairs, 0, 2, 2, 2);
    const Lanes high = __builtin_shufflevector(pairs, pairs, 1, 3, 3, 3);
    const Lanes x = low + (p - __builtin_convertvector(i, Lanes)) * (high - low);

    Lanes z {};
    if constexpr (Freezing) {
        t.freeze1 += (l.z0 - t.freeze1) * 0.0001f;
        t.freeze2 += (t.freeze1 - t.freeze2) * 0.0001f;
        z = t.freeze2;
    }

    // Saturate, with its clip as the choices above.
    const Lanes clipped = Upper(Splat(-1.0f), Lower(Splat(1.0f), x));
    const Lanes saturated = clipped * (1.5f - 0.5f * clipped * clipped);
    const Lanes u = input + harnix::kGuard;
    const Lanes e = TwoPoleFilter::Step(saturated, l.band, t.band, t.low);
    Lanes written;
    Lanes result;
    if constexpr (Freezing) {
        const Lanes v = e * (1.0f - z) + x * z;
        // On the way into a freeze the line's own sample, which no saturation holds, would come round at z times
        // the loop's gain: above a feedback of one that passes unity and the loop runs away. That sample is
        // taken at no more than unity gain, so the loop leaks until a held freeze (z = 1) keeps it exactly.
        const Lanes gain = l.feedback * (1.0f - z) + z;
        written = u * (1.0f - z) + Select(gain > 1.0f, e * (1.0f - z) * gain + x * z, v * gain);
        result = l.dry * u + l.wet * v;
    } else {
        written = u + e * l.feedback;
        result = l.dry * u + l.wet * e;
    }
    lines[0][t.writeIndex[0]] = written[0];
    if (t.writeIndex[0] == 0) [[unlikely]]
        lines[0][l.length] = written[0];
    if constexpr (Channels == 2) {
        lines[1][t.writeIndex[1]] = written[1];
        if (t.writeIndex[1] == 0) [[unlikely]]
            lines[1][l.length] = written[1];
    }
    const LaneBits next = t.writeIndex + 1;
    t.writeIndex = Select(next >= l.length, LaneBits {}, next);
    return result;
}

// The frame at n, its lane's channel read from its input and written to its output.
template <bool Freezing, int Channels, bool Draws>
[[gnu::always_inline]] inline void RunFrame(const Values& l, LaneState& t, float* const* lines, const float* const* in,
    const long* inStride, float* const* out, const long* outStride, long n)
{
    constexpr int second = Channels - 1;
    const float left = in[0][n * inStride[0]];
    const float right = in[second][n * inStride[second]];
    const Lanes result = Step<Freezing, Channels, Draws>(l, t, lines, Lanes { left, right, right, right });
    out[0][n * outStride[0]] = result[0];
    if constexpr (Channels == 2)
        out[1][n * outStride[1]] = result[1];
}

// The frames of a block. A lane draws its flutter at the step that finds its count at the period, so the steps
// before the first lane does so only count, and are counted at once: the step that may draw is the only one
// that tests for it.
template <bool Freezing, int Channels>
[[gnu::always_inline]] inline void RunFrames(const Values& values, LaneState& state, float* const* lines,
    const float* const* in, const long* inStride, float* const* out, const long* outStride, long frames)
{
    // Copies of the caller's, whose addresses go nowhere: the samples written to the lines and the outputs cannot
    // be them, so the compiler keeps them in registers instead of reading each back after every write.
    const Values l = values;
    LaneState t = state;
    for (long n = 0; n < frames;) {
        long quiet = frames - n;
        for (int lane = 0; lane < Channels; ++lane)
            quiet = std::min(quiet, std::max(0l, long(l.flutterPeriod) - long(t.flutterCounter[lane])));
        for (const long end = n + quiet; n < end; ++n)
            RunFrame<Freezing, Channels, false>(l, t, lines, in, inStride, out, outStride, n);
        t.flutterCounter += static_cast<std::int32_t>(quiet);
        if (n < frames)
            RunFrame<Freezing, Channels, true>(l, t, lines, in, inStride, out, outStride, n++);
    }
    state = t;
}

template <bool Freezing, int Channels>
void RunFramesPlain(const Values& l, LaneState& t, float* const* lines, const float* const* in, const long* inStride,
    float* const* out, const long* outStride, long frames)
{
    RunFrames<Freezing, Channels>(l, t, lines, in, inStride, out, outStride, frames);
}

// The same steps in the wider instruction set (KernelLanes.h).
template <bool Freezing, int Channels>
HARNIX_WIDE_KERNEL void RunFramesWide(const Values& l, LaneState& t, float* const* lines, const float* const* in,
    const long* inStride, float* const* out, const long* outStride, long frames)
{
    RunFrames<Freezing, Channels>(l, t, lines, in, inStride, out, outStride, frames);
}

} // namespace tapedelay
} // namespace

// The block of one channel, or of two side by side in the lanes of one register.
template <bool Freezing, int Channels>
void CTapeDelay::Run(ChannelState* const* states, float* const* lines, const float* const* in, const long* inStride,
    float* const* out, const long* outStride, long frames, const float* base, const float* k) const
{
    using namespace tapedelay;
    const Values l { m_fFreezeTarget, m_lLength, static_cast<float>(m_lLength), m_lFlutterPeriod, m_fFlutterScale,
        m_fIncrement, m_fDepth, m_band, m_fFeedback, m_fDry, m_fWet };
    LaneState t;
    for (int lane = 0; lane < 4; ++lane) {
        const int c = lane < Channels ? lane : Channels - 1;
        const ChannelState& s = *states[c];
        t.band[lane] = s.band;
        t.low[lane] = s.low;
        t.smoothedDelay[lane] = s.smoothedDelay;
        t.flutterOffset[lane] = s.flutterOffset;
        t.phase[lane] = s.phase;
        t.freeze1[lane] = s.freeze1;
        t.freeze2[lane] = s.freeze2;
        t.writeIndex[lane] = s.writeIndex;
        t.randomState[lane] = s.randomState;
        t.flutterCounter[lane] = s.flutterCounter;
        t.base[lane] = base[c];
        t.k[lane] = k[c];
    }
    if (harnix::lanes::WideKernels())
        RunFramesWide<Freezing, Channels>(l, t, lines, in, inStride, out, outStride, frames);
    else
        RunFramesPlain<Freezing, Channels>(l, t, lines, in, inStride, out, outStride, frames);
    for (int c = 0; c < Channels; ++c) {
        ChannelState& s = *states[c];
        s.band = t.band[c];
        s.low = t.low[c];
        s.smoothedDelay = t.smoothedDelay[c];
        s.flutterOffset = t.flutterOffset[c];
        s.phase = t.phase[c];
        s.freeze1 = t.freeze1[c];
        s.freeze2 = t.freeze2[c];
        s.writeIndex = t.writeIndex[c];
        s.randomState = t.randomState[c];
        s.flutterCounter = t.flutterCounter[c];
    }
}

float CTapeDelay::StartBlock(ChannelState& s) const
{
    const float k = s.blockCounter == 0 ? 1.0f : m_fSmoothing;
    if (s.blockCounter < kNever)
        ++s.blockCounter;
    // A write index from a longer line than the one running now starts over.
    if (s.writeIndex >= m_lLength || s.writeIndex < 0)
        s.writeIndex = 0;
    return k;
}

float CTapeDelay::BaseDelay() const
{
    float base = static_cast<float>(m_lDelayFigure);
    if (m_lTempoMode) {
        const float tempo = m_fTempo > 0.0f && m_fTempo < 1e6f ? m_fTempo : 120.0f;
        base /= tempo;
    }
    return std::clamp(base, 1.0f, static_cast<float>(m_lLength) - 1.0f);
}

bool CTapeDelay::Recording(const ChannelState& s) const
{
    // Without freeze (the usual case, its glides at rest on 0) the loop leaves their terms out: they add nothing.
    return m_fFreezeTarget == 0.0f && s.freeze1 == 0.0f && s.freeze2 == 0.0f;
}

void CTapeDelay::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out)
        return;
    ChannelState* s = &m_states[static_cast<std::size_t>(channel)];
    float* line = m_lines[channel].data();
    const float base = BaseDelay();
    const float k = StartBlock(*s);
    if (Recording(*s))
        Run<false, 1>(&s, &line, &in, &inStride, &out, &outStride, frames, &base, &k);
    else
        Run<true, 1>(&s, &line, &in, &inStride, &out, &outStride, frames, &base, &k);
}
