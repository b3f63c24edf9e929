/*
 * Shapes attacks and releases by comparing a fast and a slow envelope of one signal. Setup sizes
 * the channel records and delay rings, Coefficients turns controller values into weights and
 * smoothing factors, and Run applies them sample by sample. Run carries ring position, envelopes
 * and gain from block to block in the channel's record. Setup has to come before Coefficients,
 * which caps the look-ahead by the ring length.
 */
#include "Harnix/Dynamics/CTorvelle.h"

#include "Harnix/Dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>

using dynamics::ClampArgument;
using dynamics::TimeCoefficient;

namespace {

// Keeps both envelopes above 0, so their ratio stays defined on silence.
constexpr float kFloor = 0.000001f;

} // namespace

long CTorvelle::Setup(long inputs, long outputs, float sampleRate)
{
    // A rate out of range, or NaN, counts as the highest one, which gives the longest ring.
    const float rate
        = sampleRate >= harnix::kLowestRate && sampleRate <= harnix::kHighestRate ? sampleRate : harnix::kHighestRate;
    // At 44100 Hz, 0.2 s is 8820 frames and the ring gets 16384; Run needs the power of two to
    // wrap positions with a mask.
    const long length = dynamics::PowerOfTwoAtLeast(static_cast<long>(rate * 0.2f));
    return SetUpMemory(inputs, outputs, sizeof(ChannelRecord), length);
}

long CTorvelle::Reset()
{
    ClearMemory();
    return 0;
}

long CTorvelle::Coefficients(float attackTime, float releaseTime, float attackGain, float releaseGain, float threshold,
    float lookahead, float outputLevel, float sampleRate)
{
    bool clamped = false;
    attackTime = ClampArgument(attackTime, kAttackTime, clamped);
    releaseTime = ClampArgument(releaseTime, kReleaseTime, clamped);
    attackGain = ClampArgument(attackGain, kShapeGain, clamped);
    releaseGain = ClampArgument(releaseGain, kShapeGain, clamped);
    outputLevel = ClampArgument(outputLevel, kOutputLevel, clamped);
    threshold = ClampArgument(threshold, kThreshold, clamped);
    lookahead = ClampArgument(lookahead, kLookahead, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    m_fOutputGain = std::pow(10.0f, outputLevel / 20.0f);
    m_fThreshold = std::pow(10.0f, threshold / 20.0f);
    // A gain of 100 gives a weight of 0.999, not 1, so a share of the fast envelope stays in the
    // mix and the ratio in Run stays below 1000.
    const float a = attackGain * 0.00999f;
    const float r = releaseGain * 0.00999f;
    m_fAttackWeight = std::fabs(a);
    m_fAttackRest = 1.0f - m_fAttackWeight;
    m_fReleaseWeight = std::fabs(r);
    m_fReleaseRest = 1.0f - m_fReleaseWeight;
    // The sign picks which way the ratio is taken, the weight only how far it goes. At gain 0 the
    // mix equals the fast envelope, and either way gives 1.
    m_lAttackBoost = a > 0.0f ? 1 : 0;
    m_lReleaseCut = r <= 0.0f ? 1 : 0;
    m_fAttack = TimeCoefficient(attackTime, rate);
    m_fRelease = TimeCoefficient(releaseTime, rate);
    // The gain glides with the look-ahead as its time, so a longer delay also means a slower gain.
    m_fGainSmoothing = TimeCoefficient(lookahead, rate);
    // A one-pole smoother with a 20 ms time constant.
    m_fFast = static_cast<float>(1.0 / (1.0 / std::tan(1.0 / (2.0 * rate * 0.02)) + 1.0));
    // The ring holds at least 100 ms at the rate it was set up for; a later higher rate keeps
    // the delay inside it.
    const long frames = static_cast<long>(static_cast<double>(rate) * 0.001 * static_cast<double>(lookahead));
    m_lLookahead = static_cast<std::int32_t>(std::min(frames, static_cast<long>(m_lRingLength) - 1));
    m_lRegionGate = 2 * m_lLookahead;
    return clamped ? long(kClamped) : 0l;
}

template <int Channels>
void CTorvelle::Run(
    float* const* in, const long* inStride, float* const* out, const long* outStride, long frames, long channel)
{
    // A missing buffer ends the call before the record changes, and nothing is written to the
    // output.
    for (int c = 0; c < Channels; ++c)
        if (!in[c] || !out[c])
            return;
    ChannelRecord& record = Records()[channel];
    float* rings[Channels];
    for (int c = 0; c < Channels; ++c)
        rings[c] = Ring(Channels == 2 ? c : channel);
    const long mask = m_lRingLength - 1;
    const long lookahead = m_lLookahead;
    long p = record.position & mask;
    float es = record.slowEnvelope, ef = record.fastEnvelope, gain = record.gain;

    for (long i = 0; i < frames; ++i) {
        float detector = 0.0f;
        float delayed[Channels];
        for (int c = 0; c < Channels; ++c) {
            const float x = in[c][i * inStride[c]] + kFloor;
            // The write has to precede the read: with a look-ahead of 0 both use the same slot,
            // and the sample passes undelayed.
            rings[c][(p + lookahead) & mask] = x;
            delayed[c] = rings[c][p];
            detector = std::max(detector, std::fabs(x));
        }
        p = (p + 1) & mask;

        if (detector > ef)
            ef = detector;
        else
            ef += (detector - ef) * m_fFast;
        // Below the threshold the envelopes are made equal, so the ratio comes out at about 1 and
        // the gain glides back to unity.
        if (ef < m_fThreshold)
            es = ef;
        float target;
        if (ef > es) {
            es += (ef - es) * m_fAttack;
            const float m = m_fAttackWeight * es + m_fAttackRest * ef;
            // With ef = 1, es = 0.25 and an attack gain of 50, m is about 0.625: the target is 1.6
            // as a boost, 0.625 as a softening.
            target = m_lAttackBoost ? ef / m : m / ef;
        } else {
            es += (ef - es) * m_fRelease;
            const float m = m_fReleaseWeight * es + m_fReleaseRest * ef;
            target = m_lReleaseCut ? ef / m : m / ef;
        }
        // Envelopes that have decayed to nothing leave the gain where it is.
        if (!std::isfinite(target))
            target = gain;
        gain += (target - gain) * m_fGainSmoothing;
        for (int c = 0; c < Channels; ++c)
            out[c][i * outStride[c]] = delayed[c] * gain * m_fOutputGain;
    }
    record.position = static_cast<std::int32_t>(p);
    record.slowEnvelope = es;
    record.fastEnvelope = ef;
    record.gain = gain;
}

// The template's body is in this source file, so callers elsewhere link only to the two versions
// instantiated here, mono and stereo.
template void CTorvelle::Run<1>(float* const*, const long*, float* const*, const long*, long, long);
template void CTorvelle::Run<2>(float* const*, const long*, float* const*, const long*, long, long);
