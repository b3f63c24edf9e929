/*
 * Delays each channel by a fixed base plus a movement that two triangle LFOs steer, blends the
 * delayed tap with the dry signal and feeds it back under a soft ceiling. Setup comes first, as it
 * lays out the records and lines; Coefficients then turns control values into per-sample steps and
 * glide targets. OnProcess runs two channels together or leaves them to the base class's
 * per-channel processing, and Core takes one channel through the same Dispatch. Dispatch picks a
 * Run variant, which works on a local copy of the record and writes it back at the block's end.
 */
#include "Harnix/Modulation/CModDelay.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"

#include <algorithm>
#include <cmath>

using harnix::ClampArgument;

namespace {

// The longest delay is 1001 + 1500 samples; a shorter line would wrap it into a short one.
constexpr long kShortestLine = 4096;
// Above this share of the rate the all-pass coefficient leaves (0, 1) and the stage turns unstable.
using harnix::kHighestCorner;

// Reads a line at a fractional position, wrapped once into the line.
inline float ReadLine(const float* line, float position, float length, std::uint32_t mask)
{
    // A position of -2.25 in a line of 4096 becomes 4093.75: a quarter of cell 4093 plus three
    // quarters of cell 4094.
    if (position < 0.0f)
        position += length;
    // Needed after the first wrap too: a tiny negative position plus the length can round up to
    // the length itself, which belongs at 0.
    if (position >= length)
        position -= length;
    const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(position));
    const float f = position - static_cast<float>(static_cast<std::int32_t>(position));
    const float a = line[i & mask];
    return a + f * (line[(i + 1) & mask] - a);
}

} // namespace

long CModDelay::Setup(long inputs, long outputs, float sampleRate)
{
    if (const long status = kernelmemory::LayoutStatus(inputs, outputs))
        return status;
    // The length has to be a power of two, since length - 1 serves as the index mask.
    const long length = std::max(kernelmemory::TenthSecondLine(sampleRate), kShortestLine);
    kernelmemory::AllocateCleared(
        { { &m_records, inputs * sizeof(ChannelRecord) }, { &m_memory, 2 * outputs * length * sizeof(float) } });
    auto* memory = static_cast<float*>(m_memory.Get());
    for (long i = 0; i < 4; ++i)
        m_pLines[i] = i < 2 * outputs ? memory + i * length : nullptr;
    m_lLineLength = static_cast<std::int32_t>(length);
    m_ulMask = static_cast<std::uint32_t>(length - 1);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CModDelay::Reset()
{
    if (!m_records.Get())
        return 0;
    kernelmemory::Clear({ &m_records, &m_memory });
    // The mix starts at its target, so a cleared channel does not fade in from dry; the feedback
    // glides up from 0.
    for (long c = 0; c < m_lNumInputs; ++c)
        Records()[c].mix = m_fMixTarget;
    return 0;
}

// Falls from 0 at x = 0 to -1 at x = 1. Both branches give -0.5 at x = 0.5, where the cosine's
// argument is pi, so the curve has no jump there.
float CModDelay::AntiPitchFactorFor(float x)
{
    constexpr float kFourPi = 12.56637061436f;
    if (x <= 0.5f)
        return 0.25f * std::cos(kFourPi * x * x) - 0.25f;
    return -0.25f * std::cos(kFourPi * (x - 1.0f) * (x - 1.0f)) - 0.75f;
}

// Goes through the virtual overload, so an override of that one receives these calls too.
long CModDelay::Coefficients(const Parameters& p, float sampleRate)
{
    return Coefficients(p.mix, p.offset, p.width, p.rate1, p.rate2, p.lfoMix, p.feedback, p.volumeModulation,
        p.antiPitch, p.constantModulation, p.stereoPhase, p.trueAnalog, p.analogLeft, p.analogRight, p.rightRate1,
        p.rightRate2, p.stereoFree, sampleRate);
}

long CModDelay::Coefficients(float mix, float offset, float width, float rate1, float rate2, float lfoMix,
    float feedback, float volumeModulation, float antiPitch, float constantModulation, float stereoPhase,
    float trueAnalog, float analogLeft, float analogRight, float rightRate1, float rightRate2, float stereo,
    float sampleRate)
{
    bool clamped = false;
    mix = ClampArgument(mix, kPercent, clamped);
    offset = ClampArgument(offset, kPercent, clamped);
    width = ClampArgument(width, kPercent, clamped);
    rate1 = ClampArgument(rate1, kRate, clamped);
    rate2 = ClampArgument(rate2, kRate, clamped);
    lfoMix = ClampArgument(lfoMix, kPercent, clamped);
    feedback = ClampArgument(feedback, kFeedback, clamped);
    volumeModulation = ClampArgument(volumeModulation, kPercent, clamped);
    antiPitch = ClampArgument(antiPitch, 0.0f, 1.0f, clamped);
    constantModulation = ClampArgument(constantModulation, 0.0f, 1.0f, clamped);
    stereoPhase = ClampArgument(stereoPhase, kStereoPhaseAccepted, clamped);
    // Clamped before the corners, because their upper limit is a share of this rate.
    const float fs = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
    // These have no range of their own: a negative speed would run the LFO out of its
    // cycle and the read position out of the line, a corner near half the rate the
    // all-pass out of its stable range, and NaN a flag into either state.
    const float highest = kHighestCorner * fs;
    analogLeft = ClampArgument(analogLeft, kLowestCorner, highest, clamped);
    analogRight = ClampArgument(analogRight, kLowestCorner, highest, clamped);
    rightRate1 = ClampArgument(rightRate1, kRate, clamped);
    rightRate2 = ClampArgument(rightRate2, kRate, clamped);
    if (std::isnan(trueAnalog) || std::isnan(stereo)) {
        clamped = true;
        trueAnalog = std::isnan(trueAnalog) ? 0.0f : trueAnalog;
        stereo = std::isnan(stereo) ? 0.0f : stereo;
    }

    m_fMixTarget = mix / 100.0f;
    // The offset is cut to whole percent: 5.7 gives 51 samples. The added 1 keeps the base delay
    // above zero, so the newest cell the tap reads was written by an earlier step.
    m_lBaseDelay = 10 * static_cast<std::int32_t>(offset) + 1;
    m_fDepth = 10.0f * width;
    // The phase spans 2, from -1 to 1, hence the factor 2: 1 Hz at 48000 Hz steps by 2 / 48000 and
    // takes 48000 samples for a cycle.
    m_fLfo1Increment[0] = 2.0f * rate1 / fs;
    m_fLfo2Increment[0] = 2.0f * rate2 / fs;
    m_fLfo2Weight = lfoMix / 100.0f;
    m_fLfo1Weight = 1.0f - m_fLfo2Weight;
    m_fFeedbackTarget = feedback / 100.0f;
    // Scaled by the mix share as well: 50 % modulation at 50 % mix gives 0.25, so the output gain
    // dips to 0.75 where the LFO peaks.
    m_fVolumeModulation = (volumeModulation / 100.0f) * (mix / 100.0f);
    m_lAntiPitch = antiPitch > 0.0f;
    if (m_lAntiPitch)
        m_fAntiPitchFactor = AntiPitchFactorFor(mix / 100.0f);
    // Dividing the depth by the rate keeps their product, and with it the speed of the read
    // position, the same at any rate: width 20 % at 0.5 Hz gives 400 samples. Slow rates would ask
    // for more than the line holds, hence the cap.
    if (constantModulation != 0.0f) {
        // Without a rate the depth of the previous call stays.
        if (rate1 != 0.0f)
            m_fDepth = 10.0f * width / rate1;
        else
            m_fDepth = m_fPreviousDepth;
        m_fDepth = std::min(m_fDepth, 1500.0f);
    }
    // Stored after the cap and in both modes, so switching constant modulation on at rate 0 goes
    // on with the depth last in use.
    m_fPreviousDepth = m_fDepth;
    m_lLinked = stereo == 0.0f;
    // Kept positive because Run wraps the phases only at the top: -90 becomes 270 degrees.
    const float degrees = stereoPhase < 0.0f ? stereoPhase + 360.0f : stereoPhase;
    // Depends on the output count, so Setup has to run before this. With two outputs 180 degrees
    // give 1, half of the phase's span of 2.
    m_fPhaseOffset = m_lLinked ? degrees / (360.0f / static_cast<float>(m_lNumOutputs > 0 ? m_lNumOutputs : 1)) : 0.0f;
    m_lTrueAnalog = trueAnalog == 1.0f;
    // Equals cot / (1 + cot), so a cotangent of 3 gives 0.75.
    m_fAllPass[0] = static_cast<float>(1.0 - 1.0 / (1.0 + harnix::Cotangent(analogLeft, fs)));
    m_fAllPass[1] = static_cast<float>(1.0 - 1.0 / (1.0 + harnix::Cotangent(analogRight, fs)));
    if (m_lLinked) {
        m_fLfo1Increment[1] = m_fLfo1Increment[0];
        m_fLfo2Increment[1] = m_fLfo2Increment[0];
    } else {
        m_fLfo1Increment[1] = 2.0f * rightRate1 / fs;
        m_fLfo2Increment[1] = 2.0f * rightRate2 / fs;
    }
    // Five times the longest delay in samples: depth 200 and base 51 give 1255.
    m_lRegionGate = static_cast<std::int32_t>(5.0f * (m_fDepth + static_cast<float>(m_lBaseDelay)));
    return clamped ? long(kClamped) : 0l;
}

long CModDelay::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_records.Get())
        return 0;
    // Two channels run side by side: their recursions are independent, so the processor works on both at once.
    if (m_lNumInputs == 2 && in[0].samples && in[1].samples && out[0].samples && out[1].samples
        && in[1].frames == in[0].frames && !CopiesInput(Records()[0]) && !CopiesInput(Records()[1])) {
        ChannelRecord* records[2] = { &Records()[0], &Records()[1] };
        // Channel 0 has to start first: when linked it hands its phases, as they stand before the
        // block, to channel 1, which then adds its offset.
        StartChannel(0);
        StartChannel(1);
        const float* inputs[2] = { in[0].samples, in[1].samples };
        float* outputs[2] = { out[0].samples, out[1].samples };
        const long inStride[2] = { in[0].stride, in[1].stride };
        const long outStride[2] = { out[0].stride, out[1].stride };
        Dispatch<2>(records, inputs, inStride, outputs, outStride, in[0].frames);
        return in[0].frames;
    }
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

// Both conditions count: with a target of 0 the channel keeps running until the glided mix has
// faded, about 11500 samples from full mix, so the wet part does not break off.
bool CModDelay::CopiesInput(const ChannelRecord& r) const { return m_fMixTarget == 0.0f && r.mix < 1e-5f; }

void CModDelay::StartChannel(long channel)
{
    ChannelRecord* records = Records();
    ChannelRecord& r = records[channel];
    // When linked, channel 1's phases are overwritten by channel 0 at each start, so the offset is
    // added to a fresh copy and does not pile up from block to block. Unlinked, the offset is 0
    // and the phases run on alone.
    r.lfo1 += static_cast<float>(channel) * m_fPhaseOffset;
    r.lfo2 += static_cast<float>(channel) * m_fPhaseOffset;
    if (m_lLinked && channel + 1 < m_lNumInputs) {
        records[channel + 1].lfo1 = r.lfo1;
        records[channel + 1].lfo2 = r.lfo2;
    }
    // Cleared while the all-passes are off, so that switching them on does not bring back old
    // state.
    if (!m_lTrueAnalog)
        r.allPass1 = r.allPass2 = 0.0f;
}

namespace {

// Whether a glide towards its target has come to rest: one more step leaves it as it is, and so does every
// further one while the target holds.
bool AtRest(float value, float target) { return value + 0.001f * (target - value + harnix::kGuard) == value; }

} // namespace

template <int Channels>
void CModDelay::Dispatch(ChannelRecord* const* records, const float* const* in, const long* inStride, float* const* out,
    const long* outStride, long frames)
{
    // One variant serves all channels of the call, so a single moving glide keeps the gliding loop
    // for both.
    bool atRest = true;
    for (int c = 0; c < Channels; ++c)
        atRest = atRest && AtRest(records[c]->mix, m_fMixTarget) && AtRest(records[c]->feedback, m_fFeedbackTarget);
    // One bit per setting: true analog with resting glides and no anti-pitch is 4 + 1 = 5.
    const int variant = (m_lTrueAnalog ? 4 : 0) | (m_lAntiPitch ? 2 : 0) | (atRest ? 1 : 0);
    switch (variant) {
    case 0:
        return Run<false, false, false, Channels>(records, in, inStride, out, outStride, frames);
    case 1:
        return Run<false, false, true, Channels>(records, in, inStride, out, outStride, frames);
    case 2:
        return Run<false, true, false, Channels>(records, in, inStride, out, outStride, frames);
    case 3:
        return Run<false, true, true, Channels>(records, in, inStride, out, outStride, frames);
    case 4:
        return Run<true, false, false, Channels>(records, in, inStride, out, outStride, frames);
    case 5:
        return Run<true, false, true, Channels>(records, in, inStride, out, outStride, frames);
    case 6:
        return Run<true, true, false, Channels>(records, in, inStride, out, outStride, frames);
    default:
        return Run<true, true, true, Channels>(records, in, inStride, out, outStride, frames);
    }
}

// The block's samples of one channel, or of two side by side. With the mix and feedback glides at rest their
// values stay as they are, so the loop leaves the glides out; the results are the same.
template <bool TrueAnalog, bool AntiPitch, bool AtRestGlides, int Channels>
void CModDelay::Run(ChannelRecord* const* records, const float* const* in, const long* inStride, float* const* out,
    const long* outStride, long frames) const
{
    // One channel's block-constant values and its record, held in locals of their own (not arrays), so that
    // with two channels every value stays in a register.
    struct Channel {
        ChannelRecord r;
        float* lineA;
        float* lineB;
        float increment1;
        float increment2;
        float c;
        std::uint32_t w;
        const float* in;
        long inStride;
        float* out;
        long outStride;
    };
    const std::uint32_t mask = m_ulMask;
    auto channelOf = [&](int k) {
        // The channel number comes from the record's address, since a lone right channel arrives
        // here with k = 0.
        const long channel = records[k] - Records();
        return Channel { *records[k], Line(2 * static_cast<int>(channel)), Line(2 * static_cast<int>(channel) + 1),
            m_fLfo1Increment[channel & 1], m_fLfo2Increment[channel & 1], m_fAllPass[channel & 1],
            static_cast<std::uint32_t>(records[k]->writeIndex) & mask, in[k], inStride[k], out[k], outStride[k] };
    };
    const float length = static_cast<float>(m_lLineLength);
    const float depth = m_fDepth;
    const auto baseDelay = static_cast<std::uint32_t>(m_lBaseDelay);
    auto step = [&](Channel& ch, long i) {
        ChannelRecord& t = ch.r;
        t.lfo1 += ch.increment1;
        if (t.lfo1 > 1.0f)
            t.lfo1 -= 2.0f;
        t.lfo2 += ch.increment2;
        if (t.lfo2 > 1.0f)
            t.lfo2 -= 2.0f;
        // The absolute value turns the sawtooth into a triangle from 0 to 1, and as the two
        // weights add up to 1, the blend stays in that range.
        const float lfo = m_fLfo1Weight * std::fabs(t.lfo1) + m_fLfo2Weight * std::fabs(t.lfo2);
        // Gliding by a thousandth of the gap softens jumps of depth or phase that would click in
        // the tap. The tiny constant keeps the value out of the denormals as it sinks to 0.
        t.modulation += 0.001f * (lfo * depth - t.modulation + 1e-20f);
        const float fw = static_cast<float>(ch.w);
        // The input is stored baseDelay cells ahead of w below, so it comes out baseDelay +
        // modulation samples later: 51 and 20.5 give 71.5.
        const float tap = ReadLine(ch.lineA, fw - t.modulation, length, mask);

        if constexpr (!AtRestGlides)
            t.mix += 0.001f * (m_fMixTarget - t.mix + harnix::kGuard);
        const float x = ch.in[i * ch.inStride] + harnix::kGuard;
        float d = x;
        if constexpr (TrueAnalog) {
            // Two first-order all-passes in series, which turn the phase and leave the level; the
            // second takes a as its input, and c * a serves both. The line is fed from x, so only
            // the dry part passes through them.
            const float a = ch.c * x - t.allPass1;
            const float u = ch.c * a;
            d = u - t.allPass2;
            t.allPass1 = x - u;
            t.allPass2 = a - ch.c * d;
        }
        float y = d + t.mix * (tap - d);
        if constexpr (AntiPitch) {
            // Written before the read, which may ask for this very cell, as it does at depth 0.
            // The factor is 0 or negative, so this delay is the depth less a share of the
            // modulation: at -1, with depth 200 and modulation 50, it is 150, and tap and stage
            // together stay near base + 200.
            ch.lineB[ch.w] = y;
            y = ReadLine(ch.lineB, (fw - depth) - m_fAntiPitchFactor * t.modulation, length, mask);
        }
        ch.out[i * ch.outStride] = y * (1.0f - m_fVolumeModulation * lfo);

        if constexpr (!AtRestGlides)
            t.feedback += 0.001f * (m_fFeedbackTarget - t.feedback + harnix::kGuard);
        // What circles is held below full scale, as on the other delays: near 100 % feedback on a loud
        // signal the line would otherwise build up far beyond it.
        ch.lineA[(ch.w + baseDelay) & mask] = x + harnix::SoftCeiling(t.feedback * tap);
        ch.w = (ch.w + 1) & mask;
    };
    // Until this runs the record still holds the state from the start of the block.
    auto finish = [&](Channel& ch, int k) {
        ch.r.writeIndex = static_cast<std::int32_t>(ch.w);
        *records[k] = ch.r;
    };
    Channel first = channelOf(0);
    if constexpr (Channels == 2) {
        Channel second = channelOf(1);
        for (long i = 0; i < frames; ++i) {
            step(first, i);
            step(second, i);
        }
        finish(second, 1);
    } else {
        for (long i = 0; i < frames; ++i)
            step(first, i);
    }
    finish(first, 0);
}

void CModDelay::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // Before Setup the input count is 0, so this also turns away calls that would find no record.
    if (!in || !out || channel < 0 || channel >= m_lNumInputs)
        return;
    ChannelRecord* record = &Records()[channel];
    // A copying channel skips StartChannel and Run, so its phases, line and write index stand
    // still meanwhile.
    if (CopiesInput(*record)) {
        CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
        return;
    }
    StartChannel(channel);
    const float* input = in;
    Dispatch<1>(&record, &input, &inStride, &out, &outStride, frames);
}
