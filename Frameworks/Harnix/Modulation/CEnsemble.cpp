/*
 * Mixes an input pair to mono, writes it to a ring buffer and reads it back through several
 * voices, each with its own moving delay, panned between left and right and added to the dry
 * signal. Setup sizes the ring and the running state, Coefficients turns the controls into
 * per-sample factors, and OnProcess leads each block to Core. A voice's delay is the sum of two
 * triangle LFOs and an optional band-passed noise, smoothed before it picks the read position. The
 * coefficients must be set before a block, since Core reads them as they stand.
 */
#include "Harnix/Modulation/CEnsemble.h"

#include "Harnix/DSP/KernelLanes.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>

using harnix::ClampArgument;

// A refused layout returns its status before memory or members are touched. After a refused first
// Setup there is no state, and OnProcess answers 0 frames.
long CEnsemble::Setup(long inputs, long outputs, float sampleRate)
{
    if (const long status = kernelmemory::LayoutStatus(inputs, outputs))
        return status;
    const long length = kernelmemory::TenthSecondLine(sampleRate);
    kernelmemory::AllocateCleared({ { &m_state, sizeof(State) }, { &m_line, length * sizeof(float) } });
    m_lLineLength = static_cast<std::int32_t>(length);
    // Masking with length - 1 wraps an index correctly only if the length is a power of two.
    m_ulMask = static_cast<std::uint32_t>(length - 1);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CEnsemble::Reset()
{
    kernelmemory::Clear({ &m_state, &m_line });
    return 0;
}

long CEnsemble::Coefficients(float mix, float effectGain, float voices, float rate1, float intensity1, float rate2,
    float intensity2, float randomRate, float randomIntensity, float stereoPhase, float stereoBase, float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, kPercent, clamped);
    effectGain = ClampArgument(effectGain, kEffectGainAccepted, clamped);
    voices = ClampArgument(voices, kVoices, clamped);
    rate1 = ClampArgument(rate1, kRate, clamped);
    intensity1 = ClampArgument(intensity1, kPercent, clamped);
    rate2 = ClampArgument(rate2, kRate, clamped);
    intensity2 = ClampArgument(intensity2, kPercent, clamped);
    randomRate = ClampArgument(randomRate, kRandomRate, clamped);
    randomIntensity = ClampArgument(randomIntensity, kPercent, clamped);
    stereoPhase = ClampArgument(stereoPhase, kStereoPhaseAccepted, clamped);
    stereoBase = ClampArgument(stereoBase, kStereoBase, clamped);
    const float fs = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    m_fDry = 1.0f - mix / 100.0f;
    // Dividing by the root of the voice count keeps the level of unrelated voices about even: mix
    // 50, gain 0 dB and 4 voices give 0.5 * 1 / 2 = 0.25.
    m_fWet = (mix / 100.0f) * std::pow(10.0f, effectGain / 20.0f) / std::sqrt(voices);
    // Holds the index of the top voice, not the count: 4 voices store 3.
    m_lVoices = static_cast<std::int32_t>(voices - 1.0f);
    m_fDepth1 = 5.0f * intensity1;
    m_fDepth2 = 2.0f * intensity2;
    // An LFO phase runs from -depth to depth once per period. At 1 Hz, 48 kHz and intensity 50 the
    // depth is 250 samples and the step 500 / 48000, so the span of 500 takes 48000 samples.
    m_fLfo1Step = (2.0f * rate1 / fs) * m_fDepth1;
    m_fLfo2Step = (2.0f * rate2 / fs) * m_fDepth2;
    State* state = States();
    // With depth 0, Advance has nothing to subtract, so an old phase would stay as a fixed extra
    // delay; it is cleared here. Before Setup there is no state to clear.
    if (state && intensity1 == 0.0f)
        state->lfo1 = 0.0f;
    if (state && intensity2 == 0.0f)
        state->lfo2 = 0.0f;

    // A bilinear band-pass of 0 dB peak and Q 7.51 around the random rate.
    const double c = harnix::Cotangent(randomRate, fs);
    const double d = 1.0 + c / 7.51 + c * c;
    const double b = (c / 7.51) / d;
    m_dRandomA1 = 2.0 * (1.0 - c * c) / d;
    m_dRandomA2 = 1.0 - 2.0 * b;
    // The division by 2^31 brings the signed 32-bit draws to -1 … 1 before the band-pass.
    m_dRandomGain = b * 200.0 * (randomIntensity / randomRate) / 2147483648.0;
    m_dRandomOffset = double(randomIntensity) * double(randomRate);
    m_lRandom = randomIntensity != 0.0f;

    if (voices > 1.0f) {
        // Spreads the phase over the voices. Phase 50 with 4 voices gives s = 135 degrees and u =
        // 135 / 540 = 0.25, a quarter of the depth or 45 degrees per voice, since a full period
        // spans twice the depth. A negative s is moved up by 360 so that the shifts never go
        // backwards. A single voice skips this, as it would divide by zero, and as top voice it
        // uses no shift.
        const float s = stereoPhase * 3.6f * (1.0f - 1.0f / voices);
        const float u = (s < 0.0f ? s + 360.0f : s) / ((voices - 1.0f) * 180.0f);
        m_fVoiceStep1 = u * m_fDepth1;
        m_fVoiceStep2 = u * m_fDepth2;
    }
    if (voices == 1.0f) {
        m_fPan[0] = 0.5f;
    } else {
        // The pan is the left gain, and 1 - pan the right. Base 0 puts 4 voices at 0, 1/3, 2/3 and
        // 1; base -100 would put them all at 0.5.
        for (int i = 0; i <= m_lVoices; ++i)
            m_fPan[i] = 0.5f + (1.0f + stereoBase / 100.0f) * (float(i) / (voices - 1.0f) - 0.5f);
    }
    m_lRegionGate = static_cast<std::int32_t>(0.5f * fs);
    return clamped ? long(kClamped) : 0l;
}

long CEnsemble::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_state.Get())
        return 0;
    // Otherwise the one input serves as both sides, so the mono mix equals it, and the null right
    // output makes Core write the left alone.
    if (m_lNumInputs == 2)
        True_Stereo_Processing(in, out);
    else
        Core(in[0].samples, in[0].stride, in[0].samples, in[0].stride, out[0].samples, out[0].stride, nullptr, 0,
            in[0].frames, 0.0f);
    return in[0].frames;
}

namespace {
// Moves an LFO phase along by a step and back into −depth … depth.
inline float Advance(float phase, float step, float depth)
{
    phase += step;
    if (phase > depth)
        phase -= 2.0f * depth;
    return phase;
}
// A phase shifted by each lane's number of voice steps, reduced into −depth … depth a step of 2·depth at a time.
harnix::lanes::Lanes Shifted(float phase, harnix::lanes::Lanes shift, float depth)
{
    using namespace harnix::lanes;
    // The absolute value folds the ramp into a triangle: depth 100, phase 80 and shift 50 give
    // 130, then -70, then 70. Without the depth test, a positive phase at depth 0 would loop
    // forever.
    Lanes shifted = phase + shift;
    if (depth > 0.0f)
        for (LaneBits over = shifted > depth; Any(over); over = shifted > depth)
            shifted = Select(over, shifted - 2.0f * depth, shifted);
    return Abs(shifted);
}
} // namespace

void CEnsemble::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
    long outRStride, long frames, float)
{
    using namespace harnix::lanes;
    State* state = States();
    if (!state || !inL || !inR || !outL)
        return;
    // The block works on a copy that is stored at the end, so a change made to the stored state
    // meanwhile is lost.
    State s = *state;
    float* line = static_cast<float*>(m_line.Get());
    const std::uint32_t mask = m_ulMask;
    const float length = static_cast<float>(m_lLineLength);
    const int top = static_cast<int>(m_lVoices);
    const bool random = m_lRandom != 0;
    // The voices draw one after another from one generator: voice v's draw is the seed taken top - v + 1 steps on,
    // which a step's multiplier and increment raised to that many steps give at once, so that the voices need not
    // wait on one another's draws (the same numbers, modulo 2^32).
    std::uint32_t jumpMultiplier[kMaxVoices + 1], jumpIncrement[kMaxVoices + 1];
    std::uint32_t multiplier = 1u, increment = 0u;
    // With top = 2, voice 2 gets one generator step, voice 1 two and voice 0 three; voice 0's jump
    // therefore also carries the seed on to the next frame.
    for (int v = top; v >= 0; --v) {
        increment = increment * 1664525u + 1013904223u;
        multiplier *= 1664525u;
        jumpMultiplier[v] = multiplier;
        jumpIncrement[v] = increment;
    }
    // The voices four to a register, voice v in lane v % 4 of group v / 4; the lanes past the top voice run along
    // and are never heard or kept. The top voice rides the LFOs themselves, the others each a voice step further on.
    constexpr int kGroups = kMaxVoices / 4;
    const int groups = top / 4 + 1;
    Lanes shift1[kGroups], shift2[kGroups], pan[kGroups], counterPan[kGroups], voiceDelay[kGroups], lastTap[kGroups],
        tapBeforeLast[kGroups];
    LaneBits isTop[kGroups];
    for (int g = 0; g < kGroups; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            const int v = 4 * g + lane;
            shift1[g][lane] = float(v + 1) * m_fVoiceStep1;
            shift2[g][lane] = float(v + 1) * m_fVoiceStep2;
            pan[g][lane] = m_fPan[v];
            counterPan[g][lane] = 1.0f - m_fPan[v];
            isTop[g][lane] = v == top ? -1 : 0;
            voiceDelay[g][lane] = s.voiceDelay[v];
            lastTap[g][lane] = s.lastTap[v];
            tapBeforeLast[g][lane] = s.tapBeforeLast[v];
        }
    for (long n = 0; n < frames; ++n) {
        const float xL = inL[n * inLStride] + harnix::kGuard;
        const float xR = inR[n * inRStride] + harnix::kGuard;
        const auto ref = static_cast<std::uint32_t>(s.writeCounter) & mask;
        // The new sample goes one place past ref so that a read at delay 0, which starts at ref,
        // has a valid neighbour to interpolate with.
        line[(ref + 1) & mask] = (xL + xR) * 0.5f;
        s.lfo1 = Advance(s.lfo1, m_fLfo1Step, m_fDepth1);
        s.lfo2 = Advance(s.lfo2, m_fLfo2Step, m_fDepth2);
        float toLeft[kMaxVoices], toRight[kMaxVoices];
        for (int g = 0; g < groups; ++g) {
            const Lanes t1 = Select(isTop[g], Splat(std::fabs(s.lfo1)), Shifted(s.lfo1, shift1[g], m_fDepth1));
            const Lanes t2 = Select(isTop[g], Splat(std::fabs(s.lfo2)), Shifted(s.lfo2, shift2[g], m_fDepth2));
            Lanes sum = t1 + t2;
            if (random) {
                for (int lane = 0; lane < 4 && 4 * g + lane <= top; ++lane) {
                    const int v = 4 * g + lane;
                    const auto u = static_cast<std::int32_t>(s.seed * jumpMultiplier[v] + jumpIncrement[v]);
                    const double w
                        = m_dRandomGain * double(u) - m_dRandomA1 * s.bandPass1[v] - m_dRandomA2 * s.bandPass2[v];
                    const double r = w - s.bandPass2[v] + m_dRandomOffset;
                    s.bandPass2[v] = s.bandPass1[v];
                    s.bandPass1[v] = w;
                    sum[lane] = static_cast<float>(sum[lane] + r);
                }
            }
            // std::clamp to 0 … length, a delay that is no number included.
            const Lanes target = Select(sum < 0.0f, Splat(0.0f), Select(length < sum, Splat(length), sum));
            // Each frame closes a thousandth of the gap, so a jump in the target glides over some
            // thousand samples instead of clicking.
            voiceDelay[g] += 0.001f * (target - voiceDelay[g]);
            // With ref 10 and delay 2.25 the position is 7.75: a quarter of line[7] plus three
            // quarters of line[8]. A negative position wraps up by the length; should it round to
            // the length itself, the mask turns it into index 0.
            Lanes pos = static_cast<float>(ref) - voiceDelay[g];
            pos = Select(pos < 0.0f, pos + length, pos);
            const LaneBits i = __builtin_convertvector(pos, LaneBits);
            const Lanes f = pos - __builtin_convertvector(i, Lanes);
            const LaneWords at = std::bit_cast<LaneWords>(i);
            const Lanes a { line[at[0] & mask], line[at[1] & mask], line[at[2] & mask], line[at[3] & mask] };
            const Lanes b { line[(at[0] + 1) & mask], line[(at[1] + 1) & mask], line[(at[2] + 1) & mask],
                line[(at[3] + 1) & mask] };
            const Lanes tap = a + f * (b - a);
            // Linear interpolation dulls most at f = 0.5 and not at all at f = 0. This three-tap
            // smoothing does the reverse, with weights 0, 1, 0 at 0.5 and 0.125, 0.75, 0.125 at 0,
            // so the treble varies less as the delay moves. The weights sum to 1, and the centre
            // tap adds one sample of delay.
            const Lanes c = 1.0f - (f - 0.5f) * (f - 0.5f);
            const Lanes voice = c * lastTap[g] + 0.5f * (1.0f - c) * (tapBeforeLast[g] + tap);
            tapBeforeLast[g] = lastTap[g];
            lastTap[g] = tap;
            const Lanes l = voice * pan[g];
            const Lanes r = voice * counterPan[g];
            for (int lane = 0; lane < 4; ++lane) {
                toLeft[4 * g + lane] = l[lane];
                toRight[4 * g + lane] = r[lane];
            }
        }
        // Summed from the top voice down, as they always were.
        float left = 0.0f, right = 0.0f;
        for (int v = top; v >= 0; --v) {
            left += toLeft[v];
            right += toRight[v];
        }
        if (random)
            s.seed = s.seed * jumpMultiplier[0] + jumpIncrement[0];
        outL[n * outLStride] = left * m_fWet + xL * m_fDry;
        if (outR)
            outR[n * outRStride] = right * m_fWet + xR * m_fDry;
        ++s.writeCounter;
    }
    // Voices above the top keep their earlier stored values and resume from them when the count
    // rises.
    for (int v = 0; v <= top; ++v) {
        s.voiceDelay[v] = voiceDelay[v / 4][v % 4];
        s.lastTap[v] = lastTap[v / 4][v % 4];
        s.tapBeforeLast[v] = tapBeforeLast[v / 4][v % 4];
    }
    // Trimming after each block keeps the counter from growing until it overflows, without
    // changing the ring index.
    s.writeCounter &= static_cast<std::int32_t>(mask);
    *state = s;
}
