/*
 * A modulated delay-loop reverb for one or two channels, which share their coefficients but keep a
 * state and a delay line each. For each sample Core writes input plus feedback into the line,
 * rewrites a point further back with a swept reading, runs four all-passes in place and
 * band-limits the last one's output, which is both the wet signal and the next feedback. Setup
 * must succeed before OnProcess does any work; Reset then empties the lines and puts the ramps on
 * their targets. The indexed Coefficients hands modulation values over through atomics.
 */
#include "Harnix/Reverb/CVarnetVerb.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <cmath>
#include <cstring>

namespace {

using harnix::ClampArgument;

// A power of two lets Core wrap positions with a mask: 48000 Hz asks for 72000 samples and gets
// 131072.
long LineFor(float rate) { return harnix::PowerOfTwoAtLeast(static_cast<long>(1.5f * rate)); }

// A phase moved into the oscillator's range −1 … 1, where one cycle spans 2.
float WrappedPhase(float phase)
{
    // Takes off whole cycles: 1.5 gives floor(1.25) = 1 and becomes -0.5, while -1 stays as it is.
    const float wrapped = phase - 2.0f * std::floor((phase + 1.0f) * 0.5f);
    // A NaN fails both comparisons, and rounding may land on the excluded end 1; either becomes 0.
    return wrapped >= -1.0f && wrapped < 1.0f ? wrapped : 0.0f;
}

} // namespace

// Distances along the line, in hundred-thousandths of a second per unit of room size. Stage j
// spans from its in point to its out point, and stage 3 lies nearest the input.
const float CVarnetVerb::APInPoint[4] = { 230.3551f, 170.0f, 101.565f, 0.0f };
const float CVarnetVerb::APOutPoint[4] = { 250.0f, 230.0f, 169.0f, 100.0f };

long CVarnetVerb::Setup(long inputs, long outputs, float sampleRate)
{
    m_states.Free();
    for (kernelmemory::FloatLine& line : m_lines)
        line.Free();
    m_lNumInputs = 0;
    m_lNumOutputs = 0;
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    bool ignored = false;
    m_fRate = ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, ignored);
    m_lLength = static_cast<std::int32_t>(LineFor(m_fRate));
    // The depth glide per sample: after 20 ms about a tenth of a step is left, since exp(-2.3) is
    // 0.1.
    m_fSmoothing = 1.0f - std::exp(-2300.0f / (m_fRate * 20.0f));
    try {
        if (!m_states.Allocate(static_cast<unsigned long>(inputs) * sizeof(ChannelState), true))
            return kErrMemory;
        // Sized for the highest rate, so that Coefficients can change the rate without allocating.
        for (long c = 0; c < outputs; ++c)
            m_lines[c].Allocate(static_cast<std::size_t>(LineFor(kHighestRate)));
    } catch (const GSysMemoryException&) {
        m_states.Free();
        for (kernelmemory::FloatLine& line : m_lines)
            line.Free();
        return kErrMemory;
    }
    // Room for the highest rate comes untouched; the lines of this rate are made resident now, not by a render.
    for (long c = 0; c < outputs; ++c)
        m_lines[c].Clear(static_cast<std::size_t>(m_lLength));
    // The counts stay zero until every allocation has succeeded, so Core turns down any channel
    // after a failed set-up.
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

void CVarnetVerb::AlignRightPhase()
{
    // Derives the right phase from the left one; both then advance by the same increment, which
    // keeps the offset.
    if (m_lNumOutputs == 2)
        States()[1].phase = WrappedPhase(States()[0].phase + m_fOffset.load(std::memory_order_relaxed));
}

void CVarnetVerb::ClearAll()
{
    std::memset(States(), 0, static_cast<std::size_t>(m_lNumInputs) * sizeof(ChannelState));
    for (long c = 0; c < m_lNumOutputs; ++c) {
        // Ramp and depth start on their targets, so nothing glides in after a clear.
        States()[c].ramp = m_fMix;
        States()[c].depth = m_fDepth.load(std::memory_order_relaxed);
        // Only the part the line runs in at the current rate was ever written.
        std::memset(Line(c), 0, static_cast<std::size_t>(m_lLength) * sizeof(float));
    }
    m_lCleared = 1;
    AlignRightPhase();
}

long CVarnetVerb::Reset()
{
    if (m_states.Get())
        ClearAll();
    return 0;
}

long CVarnetVerb::Coefficients(float mix, float predelay, float reflectivity, float roomSize, float highCut,
    float lowCut, float density, float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, kMix, clamped);
    predelay = ClampArgument(predelay, kPredelay, clamped);
    reflectivity = ClampArgument(reflectivity, kReflectivity, clamped);
    roomSize = ClampArgument(roomSize, kRoomSize, clamped);
    highCut = ClampArgument(highCut, kHighCut, clamped);
    lowCut = ClampArgument(lowCut, kLowCut, clamped);
    density = ClampArgument(density, kDensity, clamped);
    const float fs = ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, clamped);

    if (fs != m_fRate) {
        // A new rate changes the line's time span: the increment, glide and line follow it, and
        // the line starts empty.
        m_fRate = fs;
        m_fSmoothing = 1.0f - std::exp(-2300.0f / (fs * 20.0f));
        m_fIncrement.store(2.0f * m_fModulationRate.load(std::memory_order_relaxed) / fs, std::memory_order_relaxed);
        if (m_states.Get()) {
            m_lLength = static_cast<std::int32_t>(LineFor(fs));
            ClearAll();
        }
    }

    m_fMix = mix / 100.0f;
    // Even a pre-delay of zero keeps the taps 201 samples back; 10 ms at 48 kHz gives 681.
    m_lPredelay = static_cast<std::int32_t>(fs * predelay / 1000.0f + 1.0f + 200.0f);
    m_fFeedback = reflectivity / 100.0f;
    for (int c = 0; c < 2; ++c) {
        // The second channel's taps are spread 1 % wider, which makes the two tails differ. At 48
        // kHz and room size 10, point 250 lies about 1200 samples past the pre-delay, or 1212 on
        // the right.
        const float k = (1.0f + 0.01f * static_cast<float>(c)) * 1e-5f * fs;
        for (int j = 0; j < 4; ++j) {
            m_alInTap[c][j] = static_cast<std::int32_t>(APInPoint[j] * k * roomSize + static_cast<float>(m_lPredelay));
            m_alOutTap[c][j]
                = static_cast<std::int32_t>(APOutPoint[j] * k * roomSize + static_cast<float>(m_lPredelay));
        }
    }
    // Above the Nyquist frequency of low rates the one-pole filters would turn unstable.
    m_fHighCut = harnix::CornerCoefficient(static_cast<float>(harnix::BelowNyquist(highCut, fs)), fs);
    m_fLowCut = harnix::CornerCoefficient(static_cast<float>(harnix::BelowNyquist(lowCut, fs)), fs);
    m_fAllpassGain = 0.007f * density;
    // Strong feedback reports an endless tail, anything else 20 seconds in samples.
    m_lTailLength = reflectivity > 90.0f ? kEndlessTail : static_cast<std::int32_t>(20.0f * fs);
    return clamped ? long(kClamped) : 0l;
}

long CVarnetVerb::Coefficients(long index, float value)
{
    if (!m_pHost)
        return 0;
    bool ignored = false;
    const float fs = ClampArgument(m_pHost->GetSamplerate(), harnix::kLowestRate, kHighestRate, ignored);
    switch (index) {
    case kModulationRate: {
        const float rate = ClampArgument(value, kModulationRateAccepted, ignored);
        m_fModulationRate.store(rate, std::memory_order_relaxed);
        m_fIncrement.store(2.0f * rate / fs, std::memory_order_relaxed);
        break;
    }
    case kModulationIntensity:
        m_fDepth.store(200.0f * ClampArgument(value, kModulationIntensityRange, ignored), std::memory_order_relaxed);
        break;
    case kModulationPhase:
        m_fOffset.store(std::isfinite(value) ? WrappedPhase(value / 180.0f) : 0.0f, std::memory_order_relaxed);
        // Released after the offset is stored, so the OnProcess that takes the flag also sees the
        // new offset.
        m_bAlignPhase.store(true, std::memory_order_release);
        break;
    default:
        break;
    }
    return 0;
}

long CVarnetVerb::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_states.Get())
        return 0;
    // Done before either channel runs, while both phases stand at the same sample.
    if (m_bAlignPhase.exchange(false, std::memory_order_acquire))
        AlignRightPhase();
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CVarnetVerb::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out)
        return;
    ChannelState s = States()[channel];
    // Bypasses only once the wet ramp has faded out, so turning the mix to zero makes no step.
    if (s.ramp < 1e-5f && m_fMix == 0.0f) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        // Waits for the last channel because ClearAll wipes both, and m_lCleared keeps later
        // silent blocks from repeating it.
        if (channel == m_lNumOutputs - 1 && !m_lCleared)
            ClearAll();
        return;
    }
    m_lCleared = 0;

    float* b = Line(channel);
    const std::uint32_t mask = static_cast<std::uint32_t>(m_lLength - 1);
    const std::int32_t* inTap = m_alInTap[channel];
    const std::int32_t* outTap = m_alOutTap[channel];
    const float increment = m_fIncrement.load(std::memory_order_relaxed);
    const float depth = m_fDepth.load(std::memory_order_relaxed);
    const float g = m_fAllpassGain;
    const float feedback = m_fFeedback;
    const float mix = m_fMix;
    const float dry = m_fDryFactor;
    const float highCut = m_fHighCut;
    const float lowCut = m_fLowCut;
    const float smoothing = m_fSmoothing;
    // Unsigned subtraction wraps below zero and the mask folds it into the line, so position 2
    // read 5 behind gives length - 3.
    auto at = [&](std::int32_t behind) -> float& {
        return b[(static_cast<std::uint32_t>(s.position) - static_cast<std::uint32_t>(behind)) & mask];
    };

    for (long n = 0; n < frames; ++n) {
        s.phase += increment;
        const float x = in[n * inStride] + harnix::kGuard;
        // Written before the sweep reads, which may reach distance 0 and then needs this sample.
        at(0) = x + s.feedback;
        if (s.phase >= 1.0f)
            s.phase -= 2.0f;

        // The absolute phase is a triangle from 0 to 1. A depth of 100 at phase 0.255 reads 25.5
        // samples behind, halfway between two neighbours.
        const float d = std::fabs(s.phase) * s.depth;
        const auto i = static_cast<std::int32_t>(d);
        const float f = d - static_cast<float>(i);
        at(kCopyDistance) = (1.0f - f) * at(i) + f * at(i + 1);

        // Each all-pass keeps its state in the line itself. With g = 0.5, older 1.0 and newer 0.4,
        // y is 0.8 and newer becomes 0.8. The stages run from the input side on, as neighbouring
        // taps may meet in a small room.
        for (int j = 3; j >= 0; --j) {
            float& older = at(outTap[j]);
            float& newer = at(inTap[j]);
            const float y = older - g * newer;
            older = y;
            newer = newer + g * y;
        }

        s.depth += smoothing * (depth - s.depth + harnix::kGuard);

        const float y = at(outTap[0]);
        s.highCut += highCut * (y - s.highCut);
        // Subtracting the low-pass state leaves what lies above the low cut.
        const float band = s.highCut - s.lowCut;
        s.lowCut += lowCut * band;

        out[n * outStride] = (1.0f - s.ramp * dry) * x + s.ramp * band;
        s.ramp += 0.001f * (mix - s.ramp + harnix::kGuard);
        // Enters the line with the next sample, closing the loop through both filters.
        s.feedback = feedback * band;
        // Counts on through the 32-bit wrap; every use masks it.
        s.position = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.position) + 1u);
    }
    // Stores the local copy; the bypass path returns earlier, so it cannot overwrite states just
    // cleared.
    States()[channel] = s;
}
