/*
 * Turns a key level into a smoothed gain on a signal that may be delayed. Setup allocates the
 * channel records and look-ahead rings, and Coefficients turns the settings into linear
 * thresholds, per-sample rates and sample counts. Each Core overload only packs its arguments for
 * Run, which works on a local copy of a channel's record and stores it at the end, so envelope,
 * gain, hold and filter states continue across blocks. Setup has to come before processing, since
 * OnProcess does nothing until the records exist.
 */
#include "Harnix/Dynamics/CNoisegate.h"

#include "Harnix/Dynamics/DynamicsMath.h"
#include "Harnix/Dynamics/LookaheadMemory.h"

#include <cmath>

namespace {

using dynamics::ClampArgument;
using dynamics::TimeCoefficient;

} // namespace

long CNoisegate::Setup(long inputs, long outputs, float sampleRate)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    // At least the longest look-ahead at the highest rate fits, so a later rate change never
    // lets the delayed read wrap around the ring.
    const long length = dynamics::LookaheadRingLength(sampleRate, 4001);
    dynamics::AllocateLookaheadMemory(m_records, sizeof(ChannelRecord), m_rings, inputs, length);
    m_lRingLength = static_cast<std::int32_t>(length);
    // Run wraps ring positions by masking instead of a modulo, which holds only while the ring
    // length is a power of two.
    m_ulRingMask = static_cast<std::uint32_t>(length - 1);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

// Clears only the running state; the settings stay. The starting gain, target and threshold are
// not set here but by Run, when it sees process position 0.
long CNoisegate::Reset()
{
    dynamics::ClearLookaheadMemory(m_records, m_rings);
    return 0;
}

// Out-of-range arguments are clamped and still applied, so a kClamped answer does not mean the
// call was refused.
long CNoisegate::Coefficients(float threshold, float hysteresis, float reduction, float attack, float hold,
    float release, float keyHighCut, float keyLowCut, float lookahead, float monitor, float sampleRate)
{
    bool clamped = false;
    threshold = ClampArgument(threshold, kThreshold, clamped);
    hysteresis = ClampArgument(hysteresis, kHysteresisAccepted, clamped);
    reduction = ClampArgument(reduction, kReductionAccepted, clamped);
    attack = ClampArgument(attack, kAttack, clamped);
    hold = ClampArgument(hold, kHold, clamped);
    release = ClampArgument(release, kRelease, clamped);
    keyHighCut = ClampArgument(keyHighCut, kKeyCutAccepted, clamped);
    keyLowCut = ClampArgument(keyLowCut, kKeyCutAccepted, clamped);
    lookahead = ClampArgument(lookahead, kLookahead, clamped);
    monitor = ClampArgument(monitor, 0.0f, 1.0f, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    // Compares the clamped values, so sending the same settings again does not restart the gate. A
    // change in one of these three makes the next Run begin from the closed gain; new times or key
    // filters take effect without that.
    if (threshold != m_fLastThreshold || hysteresis != m_fLastHysteresis || reduction != m_fLastReduction)
        m_lThresholdsChanged = 1;
    m_fLastThreshold = threshold;
    m_fLastHysteresis = hysteresis;
    m_fLastReduction = reduction;

    m_fOpenThreshold = std::pow(10.0f, threshold / 20.0f);
    // Hysteresis is relative to the opening threshold. With -40 dB and -6 dB the gate opens above
    // 0.01 and closes once the envelope is no longer above about 0.005, which is -46 dB.
    m_fCloseThreshold = m_fOpenThreshold * std::pow(10.0f, hysteresis / 20.0f);
    if (reduction < 0.0f) {
        m_fClosedGain = std::pow(10.0f, reduction / 20.0f);
        m_fOpenGain = 1.0f;
    } else {
        // Ducking: the signal passes at unity while the key is quiet and drops when it is loud. A
        // reduction of +12 gives an open gain of about 0.25. Zero also lands here and makes both
        // gains 1.
        m_fClosedGain = 1.0f;
        m_fOpenGain = std::pow(10.0f, -reduction / 20.0f);
    }
    m_fAttack = TimeCoefficient(attack, rate);
    m_fRelease = TimeCoefficient(release, rate);

    // The added one keeps the count positive even for a hold of 0 ms.
    m_lHoldLength = static_cast<std::int32_t>(hold * 0.001f * rate) + 1;
    m_lLookahead = static_cast<std::int32_t>(lookahead * 0.001f * rate);
    m_lRegionGate = 2 * m_lLookahead;
    // Tests the milliseconds, not the sample count: a setting too short for one whole sample still
    // goes through the ring, with an offset of 0.
    m_lLookaheadOn = lookahead != 0.0f;
    m_lMonitorOn = monitor != 0.0f;
    // These exact comparisons work because the bypass values are the ends of the accepted range,
    // so anything beyond them is clamped onto them.
    m_lLowPassOn = keyHighCut != 20000.0f;
    m_lHighPassOn = keyLowCut != 20.0f;

    // Critically damped second-order sections, warped so that -3 dB falls on the set frequency; their states
    // hold the key's own level, so a new cut goes on from the key as it sounds.
    m_keyLowPass = TwoPoleFilter::Prepare(TwoPoleFilter::LowPass(keyHighCut, rate, 1.2872, 0.4142));
    m_keyHighPass = TwoPoleFilter::Prepare(TwoPoleFilter::HighPass(keyLowCut, rate, 1.2872, 0.4142));
    return clamped ? long(kClamped) : 0l;
}

long CNoisegate::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_records.Get())
        return 0;
    Dispatch_Processing(in, out);
    return in[0].frames;
}

// Missing buffers end the call before the record is touched, leaving the output unwritten and a
// pending threshold change still pending. Within a sample, inputs and key are read before the
// outputs are written.
template <int Channels, bool Keyed>
void CNoisegate::Run(float* const* in, const long* inStride, float* const* out, const long* outStride,
    const float* keyL, long keyLStride, const float* keyR, long keyRStride, long frames, long channel)
{
    for (int c = 0; c < Channels; ++c)
        if (!in[c] || !out[c])
            return;
    if (Keyed && (!keyL || (Channels == 2 && !keyR)))
        return;
    ChannelRecord& stored = Records()[channel];
    ChannelRecord r = stored;
    float comparison;
    // Restarts the gate closed at the start of processing or after a threshold change. The
    // envelope, filter states and ring position are kept, so detection and the delayed signal
    // carry on.
    if (m_lProcessPosition == 0 || m_lThresholdsChanged) {
        m_lThresholdsChanged = 0;
        r.gain = m_fClosedGain;
        r.target = m_fClosedGain;
        r.coefficient = m_fRelease;
        comparison = m_fOpenThreshold;
        r.open = 0;
    } else {
        comparison = r.threshold;
    }

    float* rings[Channels];
    // Stereo uses rings 0 and 1 with one shared record; mono uses the ring of its own channel.
    for (int c = 0; c < Channels; ++c)
        rings[c] = Ring(Channels == 2 ? c : channel);
    const std::uint32_t mask = m_ulRingMask;
    const std::uint32_t lookahead = static_cast<std::uint32_t>(m_lLookahead);
    const bool lookaheadOn = m_lLookaheadOn != 0;
    const bool monitorOn = m_lMonitorOn != 0;

    for (long i = 0; i < frames; ++i) {
        float x[Channels];
        float delayed[Channels];
        for (int c = 0; c < Channels; ++c)
            x[c] = in[c][i * inStride[c]] + harnix::kGuard;
        if (lookaheadOn) {
            for (int c = 0; c < Channels; ++c) {
                // Writing before reading lets an offset of 0 return the current sample. The
                // unsigned subtraction may wrap below zero, and the mask brings it back into the
                // ring.
                rings[c][r.ringPosition & mask] = x[c];
                delayed[c] = rings[c][(r.ringPosition - lookahead) & mask];
            }
            ++r.ringPosition;
        } else {
            for (int c = 0; c < Channels; ++c)
                delayed[c] = x[c];
        }

        // The detector gets one mono value, in stereo the average of both sides. It is taken from
        // the undelayed signal, so with look-ahead the gain starts moving before the sound that
        // triggered it comes out.
        float d;
        if constexpr (Keyed) {
            if constexpr (Channels == 2)
                d = (keyL[i * keyLStride] + keyR[i * keyRStride] + harnix::kGuard) * 0.5f;
            else
                d = keyL[i * keyLStride] + harnix::kGuard;
        } else if constexpr (Channels == 2) {
            d = (x[0] + x[1]) * 0.5f;
        } else {
            d = x[0];
        }
        if (m_lLowPassOn)
            d = TwoPoleFilter::Step(d, m_keyLowPass, r.lowPassBand, r.lowPassLow);
        if (m_lHighPassOn)
            d = TwoPoleFilter::Step(d, m_keyHighPass, r.highPassBand, r.highPassLow);

        const float a = std::fabs(d);
        // Peaks are followed at once, while the fall covers 0.2 % of the distance per sample. That
        // fall is per sample, so it lasts longer in time at lower rates.
        if (a > r.envelope)
            r.envelope = a;
        else
            r.envelope += (a - r.envelope) * 0.002f;

        // While holding, the thresholds are not tested, so the gate cannot close. The count starts
        // at opening and is not renewed by a loud key, which makes it a minimum open time. A
        // length of 1 goes to 0 and then to -1, so two samples pass untested and the third is
        // compared again.
        if (r.holding) {
            if (--r.holdCounter < 0)
                r.holding = 0;
        } else if (r.envelope > comparison) {
            // Opening switches the comparison to the lower closing threshold, so a level hovering
            // between the two does not toggle the gate. The attack rate belongs to opening, even
            // when ducking makes the gain fall.
            if (!r.open) {
                r.open = 1;
                r.coefficient = m_fAttack;
                r.target = m_fOpenGain;
                comparison = m_fCloseThreshold;
                r.holdCounter = m_lHoldLength;
                r.holding = 1;
            }
        } else if (r.open) {
            r.open = 0;
            r.coefficient = m_fRelease;
            r.target = m_fClosedGain;
            comparison = m_fOpenThreshold;
        }

        // One-pole glide: each sample covers a fixed fraction of the remaining distance. From 0.01
        // towards 1 with a coefficient of 0.1, the next gain is 0.109.
        r.gain += r.coefficient * (r.target - r.gain);
        for (int c = 0; c < Channels; ++c)
            out[c][i * outStride[c]] = monitorOn ? d : delayed[c] * r.gain;
    }
    // The active threshold is kept with the record, so the next block resumes with the opening or
    // closing level that was in force.
    r.threshold = comparison;
    stored = r;
}

void CNoisegate::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    Run<1, false>(&in, &inStride, &out, &outStride, nullptr, 0, nullptr, 0, frames, channel);
}

void CNoisegate::Core(
    float* in, long inStride, float* out, long outStride, float* key, long keyStride, long frames, float, long channel)
{
    Run<1, true>(&in, &inStride, &out, &outStride, key, keyStride, nullptr, 0, frames, channel);
}

// Both sides pass through a single Run on record 0, so they get the same gain and the stereo image
// does not shift.
void CNoisegate::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
    long outRStride, long frames, float)
{
    float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    const long inStride[2] = { inLStride, inRStride };
    const long outStride[2] = { outLStride, outRStride };
    Run<2, false>(in, inStride, out, outStride, nullptr, 0, nullptr, 0, frames, 0);
}

void CNoisegate::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
    long outRStride, float* keyL, long keyLStride, float* keyR, long keyRStride, long frames, float)
{
    float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    const long inStride[2] = { inLStride, inRStride };
    const long outStride[2] = { outLStride, outRStride };
    Run<2, true>(in, inStride, out, outStride, keyL, keyLStride, keyR, keyRStride, frames, 0);
}
