/*
 * Limits peaks by multiplying delayed audio with a gain worked out from undelayed audio.
 * Coefficients turns the settings into factors and frame counts; Run follows the louder channel
 * with an envelope, derives a target gain from it, smooths the gain towards that target and clips
 * what still exceeds the output level. Setup has to precede Coefficients, because the look-ahead
 * is capped by the ring. The meter carries the lowest gain from block to block until a display
 * read starts it afresh.
 */
#include "Harnix/Dynamics/CLimiter.h"

#include "Harnix/Dynamics/DynamicsMath.h"

#include <algorithm>
#include <cmath>

using dynamics::ClampArgument;
using dynamics::TimeCoefficient;

CLimiter::CLimiter() { m_Meter.Reset(); }

long CLimiter::Setup(long inputs, long outputs, float sampleRate)
{
    // At least the longest look-ahead (50 ms) at the highest rate fits, so a later rate change
    // still gets the whole look-ahead it asks for and the delay it reports.
    const long length = dynamics::LookaheadRingLength(sampleRate, 200000l / 20 + 1);
    if (const long status = SetUpMemory(inputs, outputs, sizeof(ChannelRecord), length); status != 0)
        return status;
    // Set before the meter's Reset, which copies it; 1 means no reduction, the top from which
    // Run's minimum falls.
    m_Meter.SetResetValue(1.0f);
    m_Meter.Reset();
    return 0;
}

long CLimiter::Reset()
{
    ClearMemory();
    m_Meter.Reset();
    return 0;
}

long CLimiter::Coefficients(
    float gain, float lookahead, float softKnee, float release, float outputLevel, float sampleRate)
{
    bool clamped = false;
    gain = ClampArgument(gain, kGainAccepted, clamped);
    lookahead = ClampArgument(lookahead, kLookaheadAccepted, clamped);
    softKnee = ClampArgument(softKnee, 0.0f, 1.0f, clamped);
    release = ClampArgument(release, kReleaseAccepted, clamped);
    outputLevel = ClampArgument(outputLevel, kOutputLevelAccepted, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    float g = std::pow(10.0f, gain / 20.0f);
    float o = std::pow(10.0f, outputLevel / 20.0f);
    // Taken before the soft knee halves the output gain, so the clip level does not move with the
    // knee.
    m_fClipLevel = std::min(o, 0.999f);
    // The gain reaches its target within the look-ahead: 90 % in its first half.
    m_fAttack = TimeCoefficient(lookahead * 0.5f, rate);
    m_fRelease = TimeCoefficient(release, rate);
    m_fEnvelope = TimeCoefficient(160.0f, rate);
    m_lSoftKnee = softKnee == 1.0f ? 1 : 0;
    // The doubled input lets the knee begin at half scale, and the halved output restores unity
    // below it.
    if (m_lSoftKnee) {
        g *= 2.0f;
        o *= 0.5f;
    }
    m_fInputGain = g;
    m_fOutputGain = o;
    // The cap is the ring less one frame; without a ring that gives -1, which is then raised to 0.
    m_lLookahead = static_cast<std::int32_t>(
        std::min(static_cast<long>(rate * lookahead * 0.001f), static_cast<long>(m_lRingLength) - 1));
    if (m_lLookahead < 0)
        m_lLookahead = 0;
    m_fDetectorScale = 1.0f;
    // Ten release times in frames: about 48000 for 100 ms at 48 kHz.
    m_lRegionGate = static_cast<std::int32_t>(rate * 10.0f * 0.001f * release);
    return clamped ? long(kClamped) : 0l;
}

template <int Channels>
void CLimiter::Run(
    float* const* in, const long* inStride, float* const* out, const long* outStride, long frames, long channel)
{
    for (int c = 0; c < Channels; ++c)
        if (!in[c] || !out[c])
            return;
    ChannelRecord& record = Records()[channel];
    float e = record.envelope;
    float gain = record.gain;
    long p = record.position;
    float held = m_Meter.GetMeter();
    float* rings[Channels];
    for (int c = 0; c < Channels; ++c)
        rings[c] = Ring(Channels == 2 ? c : channel);
    const long lookahead = m_lLookahead;
    const float g = m_fInputGain;
    const float o = m_fOutputGain;
    const float clip = m_fClipLevel;
    const bool softKnee = m_lSoftKnee != 0;

    for (long i = 0; i < frames; ++i) {
        float x[Channels];
        float d = 0.0f;
        for (int c = 0; c < Channels; ++c) {
            x[c] = in[c][i * inStride[c]] * g + harnix::kGuard;
            d = std::max(d, std::fabs(x[c]));
        }
        d *= m_fDetectorScale;
        // Without look-ahead the sample passes at once, so the delay is the one the shell reports.
        float delayed[Channels];
        if (lookahead > 0) {
            // Only the first lookahead slots are used, so slot p holds the sample written
            // lookahead frames ago. The test also brings p back after the look-ahead has been
            // shortened.
            if (p >= lookahead)
                p = 0;
            for (int c = 0; c < Channels; ++c) {
                delayed[c] = rings[c][p];
                rings[c][p] = x[c];
            }
            ++p;
        } else {
            for (int c = 0; c < Channels; ++c)
                delayed[c] = x[c];
        }

        if (d > e)
            e = d;
        else
            e += (d - e) * m_fEnvelope;
        float target;
        if (softKnee) {
            // With both gains at 0 dB, full scale gives e = 2, t = 0.5 and a target of 0.75, so
            // the output settles at 2 * 0.75 * 0.5 = 0.75. Far louder input approaches 1.
            const float t = 1.0f - 1.0f / std::max(e, 1.0f);
            target = 1.0f - t * t;
        } else {
            target = 1.0f / std::max(e, 1.0f);
        }
        if (target < gain)
            gain += m_fAttack * (target - gain);
        else
            gain += m_fRelease * (target - gain);
        held = std::min(held, gain);
        for (int c = 0; c < Channels; ++c)
            out[c][i * outStride[c]] = std::clamp(delayed[c] * gain * o, -clip, clip);
    }
    record.envelope = e;
    record.gain = gain;
    record.position = static_cast<std::int32_t>(p);
    m_Meter.SetMeter(held);
}

// Run is defined here but called from the shared header's cores, so both forms are instantiated
// for other units to link.
template void CLimiter::Run<1>(float* const*, const long*, float* const*, const long*, long, long);
template void CLimiter::Run<2>(float* const*, const long*, float* const*, const long*, long, long);
