/*
 * Computes the tremolo's coefficients and applies its gain curve, one channel per Core call. Setup
 * has to come first: it allocates the channel states and the sync LFO, and it sets the channel
 * count that Coefficients and Core use. Coefficients turns the controls into a phase increment,
 * per-channel symmetries and segment coefficients. In tempo sync the increment and segments are
 * instead renewed in Core while channel 0 runs, and channel 1 takes over both the segments and
 * channel 0's starting phase, so channel 0 must be processed first in each block.
 */
#include "Harnix/Modulation/CTremolo.h"

#include "Harnix/DSP/CLfoSync.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <cmath>
#include <cstring>
#include <new>

using harnix::ClampArgument;
using harnix::TimeCoefficient;

CTremolo::CTremolo() = default;
CTremolo::~CTremolo() = default;

long CTremolo::Setup(long inputs, long outputs)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    if (!m_state.Allocate(static_cast<unsigned long>(outputs) * sizeof(ChannelState), true))
        throw GSysMemoryException();
    // A failed LFO allocation frees the states again, so OnProcess still sees a kernel without
    // state, and callers get the same exception type for both allocations. The channel counts are
    // stored only after both have succeeded.
    try {
        m_lfo = std::make_unique<CLfoSync>(m_pHost);
    } catch (const std::bad_alloc&) {
        m_state.Free();
        throw GSysMemoryException();
    }
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CTremolo::Reset()
{
    if (m_state.Get())
        std::memset(m_state.Get(), 0, m_state.GetSize());
    return 0;
}

// Splits the cycle into its two shares: 100 ms at symmetry 0.25 gives 25 ms for the fall and 75 ms
// for the rise. The limit is written as a negated comparison so that it replaces NaN as well.
CTremolo::Segments CTremolo::SegmentsFor(float cycleMs, const float symmetry[2], float rate)
{
    // A rate near zero makes the cycle endless; kept finite, its zero-length segments stay jumps
    // instead of becoming infinity × 0.
    if (!(cycleMs <= 1e9f))
        cycleMs = 1e9f;
    Segments s {};
    for (int c = 0; c < 2; ++c) {
        s.fall[c] = TimeCoefficient(cycleMs * symmetry[c], rate);
        s.rise[c] = TimeCoefficient(cycleMs * (1.0f - symmetry[c]), rate);
    }
    return s;
}

float CTremolo::PhaseOffset(float stereoPhase, long channels)
{
    // Negative angles wrap round: with two channels, -90 becomes 270 and 270 / 360 gives 0.75 of a
    // cycle. A channel count of zero, as before Setup, counts as one to keep the divisor above
    // zero.
    const float degrees = stereoPhase >= 0.0f ? stereoPhase : stereoPhase + 360.0f;
    return degrees / (180.0f * static_cast<float>(channels > 0 ? channels : 1));
}

// With symmetry 0.3, channel 0 falls for phases up to 0.3. Channel 1 runs 0.7 ahead with symmetry
// 0.7, so it rises in just that share and falls in the rest.
void CTremolo::Complement(float symmetry, float& offset, float mirrored[2])
{
    mirrored[0] = symmetry;
    mirrored[1] = 1.0f - symmetry;
    offset = 1.0f - symmetry;
}

long CTremolo::Coefficients(
    float depth, float rate, float symmetry, float smoothing, float stereoPhase, float sampleRate)
{
    bool clamped = false;
    depth = ClampArgument(depth, kPercent, clamped);
    rate = ClampArgument(rate, kRateAccepted, clamped);
    symmetry = ClampArgument(symmetry, kPercent, clamped);
    smoothing = ClampArgument(smoothing, kPercent, clamped);
    stereoPhase = ClampArgument(stereoPhase, kStereoPhaseAccepted, clamped);
    m_fSampleRate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    if (m_lfo)
        m_lfo->SetSampleRate(m_fSampleRate);
    // A negative rate is a note index, so -4 selects note 4. The increment then depends on the
    // host tempo, and Core fetches it for each block.
    if (rate < 0.0f) {
        m_lTempoSync = 1;
        if (m_lfo)
            m_lfo->SetLfoRate(static_cast<long>(-rate), 0.5f);
    } else {
        m_lTempoSync = 0;
        m_fPhaseIncrement = rate / m_fSampleRate;
    }
    m_fDepth = depth * 0.01f;

    m_fPhaseOffset = PhaseOffset(stereoPhase, m_lNumOutputs);
    // The exact comparison works because 180 / 360 is exactly 0.5, and -180 wraps to 180 first. In
    // mono 90 degrees gives 0.5 too, but channel 0 keeps its symmetry and ignores the offset.
    if (m_fPhaseOffset == 0.5f) {
        Complement(symmetry * 0.01f, m_fPhaseOffset, m_fSymmetry);
    } else {
        m_fSymmetry[0] = m_fSymmetry[1] = symmetry * 0.01f;
    }

    // 25 Hz in radians per sample.
    m_fSmoothing = harnix::CornerCoefficient(25.0f, m_fSampleRate);
    // Milliseconds at 1 Hz: 50 % gives 500, and a rate of 2 Hz divides that to 250 ms, half of its
    // 500 ms cycle.
    m_fSmoothingTime = smoothing * 10.0f;
    if (rate > 0.0f) {
        m_segments = SegmentsFor(m_fSmoothingTime / rate, m_fSymmetry, m_fSampleRate);
    } else if (rate == 0.0f) {
        // A stopped cycle must not hold the gain down. Depth 0 with coefficients of 1 takes the
        // segment to zero at once, and the one-pole fades the rest out.
        m_fDepth = 0.0f;
        m_segments = { { 1.0f, 1.0f }, { 1.0f, 1.0f } };
    }
    m_lRegionGate = 1000;
    return clamped ? long(kClamped) : 0l;
}

long CTremolo::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state.Get())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CTremolo::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!in || !out || channel < 0 || channel >= m_lNumOutputs)
        return;
    ChannelState* states = States();
    ChannelState& state = states[channel];
    // The base class takes over only once the smoothed reduction has died away; until then the
    // loop below keeps running, so switching the depth to 0 makes no step in the gain.
    if (m_fDepth == 0.0f && state.smoothed < 0.00001f) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        state.segment = 0.0f;
        return;
    }

    float increment = m_fPhaseIncrement;
    if (m_lTempoSync && m_lfo) {
        const long syncPosition = channel == 0 ? m_lfo->GetSyncPosition(m_lProcessPosition, frames) : 0;
        increment = m_lfo->GetBpmLfoRate();
        if (channel == 0) {
            const float cyclesPerSecond = increment * m_fSampleRate;
            // Without a host tempo the cycle stands still; its segments then jump.
            const float cycleMs = cyclesPerSecond > 0.0f ? m_fSmoothingTime / cyclesPerSecond : 0.0f;
            // When a sync is due, the phase is set back so that the cycle ends at the sync
            // position: an increment of 0.001 and a position of 100 samples start the block at
            // 0.9.
            m_segments = SegmentsFor(cycleMs, m_fSymmetry, m_fSampleRate);
            if (m_lfo->MustSync())
                state.phase = 1.0f - increment * static_cast<float>(syncPosition);
        }
    }

    float phase = static_cast<float>(channel) * m_fPhaseOffset + state.phase;
    if (phase > 1.0f)
        phase -= 1.0f;
    // Channel 1 gets channel 0's starting phase anew in each block and adds its own offset to it
    // above, so the two cannot drift apart.
    if (channel + 1 < m_lNumOutputs)
        states[channel + 1].phase = phase;

    const float symmetry = m_fSymmetry[channel & 1];
    const float rise = m_segments.rise[channel & 1];
    const float fall = m_segments.fall[channel & 1];
    const float depth = m_fDepth;
    const float smoothing = m_fSmoothing;
    float segment = state.segment;
    float smoothed = state.smoothed;
    for (long i = 0; i < frames; ++i) {
        phase += increment;
        if (phase > 1.0f)
            phase -= 1.0f;
        // Up to the symmetry point the reduction decays towards zero, which is full level; after
        // it the reduction grows towards the depth.
        if (phase > symmetry)
            segment += rise * (depth - segment);
        else
            segment -= fall * segment;
        // The smoothed value is a reduction, not a gain: settled at 0.8 it leaves 0.2 of the
        // input.
        smoothed += smoothing * (segment - smoothed);
        out[i * outStride] = (in[i * inStride] + harnix::kGuard) * (1.0f - smoothed);
    }
    state.phase = phase;
    state.segment = segment;
    state.smoothed = smoothed;
}
