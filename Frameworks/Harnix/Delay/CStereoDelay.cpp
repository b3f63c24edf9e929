/*
 * Runs a stereo echo on two circular lines of up to four seconds, with filtered feedback and cross
 * feedback between the sides. One read index walks both lines, and a side's delay is how far ahead
 * of that index its new sample is written. Setup allocates the lines; Coefficients turns settings
 * into factors and leaves requests, new delays or a new line length, that the audio side takes up
 * at a block's start. Core reads, filters and mixes each sample, then Write stores it, crossfading
 * from the old delay to the new within one block.
 */
#include "Harnix/Delay/CStereoDelay.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/DSP/KernelMemory.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using harnix::ClampArgument;
using harnix::CornerCoefficient;

std::int32_t LineLengthFor(float rate) { return static_cast<std::int32_t>(4.0f * rate); }

// The two line factors of an input choice: 1 left, 2 right, 3 both, 4 difference (own side minus other).
void Routing(float choice, bool leftLine, float& fromLeft, float& fromRight)
{
    // The choice is cut to a whole number, so 3.7 selects 3. NaN, an infinity or a magnitude of
    // 100 and more becomes 0, which keeps the conversion within what a long can hold; 0 feeds the
    // line nothing.
    const long c = std::isfinite(choice) && std::fabs(choice) < 100.0f ? static_cast<long>(choice) : 0;
    fromLeft = fromRight = 0.0f;
    switch (c) {
    case 1:
        fromLeft = 1.0f;
        break;
    case 2:
        fromRight = 1.0f;
        break;
    case 3:
        fromLeft = fromRight = 1.0f;
        break;
    case 4:
        fromLeft = leftLine ? 1.0f : -1.0f;
        fromRight = -fromLeft;
        break;
    default:
        break;
    }
}

// The slot must not be negative, as the remainder would be too. Callers add in 64 bits, so the sum
// cannot overflow before it is reduced.
std::int32_t Wrap(std::int64_t slot, std::int32_t length) { return static_cast<std::int32_t>(slot % length); }

} // namespace

// Two straight pieces near a square root, meeting at about 0.707 for t = 0.5. FadeOut(t) is its
// mirror, FadeIn(1 - t), so halfway through a crossfade the squares of both gains add up to 1.
float CStereoDelay::FadeIn(double t) { return static_cast<float>(t < 0.5 ? 1.414213 * t : 0.5857864 * t + 0.4142136); }

float CStereoDelay::FadeOut(double t)
{
    return static_cast<float>(t < 0.5 ? 1.0 - 0.5857864 * t : 1.414213 * (1.0 - t));
}

long CStereoDelay::Setup(long inputs, long outputs, float sampleRate)
{
    long status = 0;
    if (inputs != 2)
        status = kErrInputs;
    else if (outputs != inputs)
        status = kErrOutputs;
    // Freed before the status is acted on: a refused layout leaves empty lines, on which OnProcess
    // answers 0 and Core returns at once.
    for (auto& line : m_lines)
        line.Free();
    m_lNumInputs = 0;
    m_lNumOutputs = 0;
    if (status != 0)
        return status;
    try {
        // Four seconds at the highest rate, so a later rate change needs no new memory.
        for (auto& line : m_lines)
            line.Allocate(static_cast<std::size_t>(LineLengthFor(kHighestRate)));
    } catch (const GSysMemoryException&) {
        for (auto& line : m_lines)
            line.Free();
        throw;
    }
    bool ignored = false;
    // Both lengths must be set before Reset, which clears the lines only as far as the longer of
    // them.
    m_lLength = LineLengthFor(ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, ignored));
    m_lLengthWanted = m_lLength;
    Reset();
    // Makes the next Coefficients call adopt its delays as the current ones as well, so the first
    // block has no older delay to fade from.
    m_bDelaysSet = false;
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    return 0;
}

long CStereoDelay::Reset()
{
    m_state = State {};
    // Only the part a line runs in was ever written; the rest stays as Setup left it.
    const auto used = static_cast<std::size_t>(std::max(m_lLength, m_lLengthWanted));
    for (auto& line : m_lines)
        line.Clear(used);
    return 0;
}

long CStereoDelay::Coefficients(const Settings& s)
{
    return Coefficients(s.leftMix, s.rightMix, s.leftDelay, s.rightDelay, s.leftFeedback, s.rightFeedback,
        s.leftToRight, s.rightToLeft, s.highCut, s.lowCut, s.delayUnit, s.leftInput, s.rightInput, s.sampleRate);
}

long CStereoDelay::Coefficients(float leftMix, float rightMix, float leftDelay, float rightDelay, float leftFeedback,
    float rightFeedback, float leftToRight, float rightToLeft, float highCut, float lowCut, float delayUnit,
    float leftInput, float rightInput, float sampleRate)
{
    bool clamped = false;
    leftMix = ClampArgument(leftMix, kMix, clamped);
    rightMix = ClampArgument(rightMix, kMix, clamped);
    leftFeedback = ClampArgument(leftFeedback, kSignedFeedback, clamped);
    rightFeedback = ClampArgument(rightFeedback, kSignedFeedback, clamped);
    leftToRight = ClampArgument(leftToRight, kSignedFeedback, clamped);
    rightToLeft = ClampArgument(rightToLeft, kSignedFeedback, clamped);
    highCut = ClampArgument(highCut, kCut, clamped);
    lowCut = ClampArgument(lowCut, kCut, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, kHighestRate, clamped);

    m_lTempoMode = delayUnit != 0.0f;
    if (!m_lTempoMode) {
        leftDelay = ClampArgument(leftDelay, kDelay, clamped);
        rightDelay = ClampArgument(rightDelay, kDelay, clamped);
    } else {
        // A tempo figure is divided by the tempo later; it only has to be a number that fits.
        leftDelay = ClampArgument(leftDelay, 0.0f, 1e6f, clamped);
        rightDelay = ClampArgument(rightDelay, 0.0f, 1e6f, clamped);
    }

    // 250 ms at 48000 gives 12000 samples. In tempo mode the product is stored undivided: a figure
    // of 60000 gives 2880000, which Core divides by a tempo of 120 to get 24000 samples, half a
    // second.
    m_alNew[0] = static_cast<std::int32_t>(rate * 0.001f * leftDelay);
    m_alNew[1] = static_cast<std::int32_t>(rate * 0.001f * rightDelay);
    m_lChange = 1;
    if (!m_bDelaysSet) {
        m_alCurrent[0] = m_alNew[0];
        m_alCurrent[1] = m_alNew[1];
        m_bDelaysSet = true;
    }

    m_fLeftWet = leftMix * 0.01f;
    m_fLeftDry = 1.0f - m_fLeftWet;
    m_fRightWet = rightMix * 0.01f;
    m_fRightDry = 1.0f - m_fRightWet;
    // The factor is about 1/99, so a setting of 99 lands just under a gain of 1; cross feedback is
    // scaled by 1/100 instead.
    m_fLeftFeedback = leftFeedback * 0.0101009998f;
    m_fRightFeedback = rightFeedback * 0.0101009998f;
    m_fLeftToRight = leftToRight * 0.01f;
    m_fRightToLeft = rightToLeft * 0.01f;
    m_fHigh = CornerCoefficient(highCut, rate);
    m_fLow = CornerCoefficient(lowCut, rate);
    Routing(leftInput, true, m_afRouting[0], m_afRouting[1]);
    Routing(rightInput, false, m_afRouting[2], m_afRouting[3]);
    m_lRegionGate = kEndlessTail;
    // Only a request: the running length stays until OnProcess adopts it between blocks and clears
    // the lines.
    m_lLengthWanted = LineLengthFor(rate);
    return clamped ? long(kClamped) : 0l;
}

long CStereoDelay::OnProcess(SDXfer* in, SDXfer* out)
{
    if (m_lines[0].empty())
        return 0;
    // A new rate: the lines' time span changes and what they hold no longer fits; start them empty.
    if (m_lLengthWanted != m_lLength && m_lLengthWanted > 1
        && m_lLengthWanted <= static_cast<std::int32_t>(m_lines[0].size())) {
        m_lLength = m_lLengthWanted;
        Reset();
    }
    True_Stereo_Processing(in, out);
    return in[0].frames;
}

// Stores w for one sample of a block of n. R counts the samples left, from n down to 1, so FadeIn
// over R takes the old position out and FadeOut brings the new one in. The case depends on the
// direction of the move and on whether both stretches share slots.
void CStereoDelay::Write(
    float* line, std::int32_t r, std::int32_t a, std::int32_t b, float w, long n, long R, long index, bool change) const
{
    const std::int32_t N = m_lLength;
    const std::int32_t oldSlot = Wrap(std::int64_t(r) + a, N);
    if (!change || a == b) {
        line[oldSlot] = w;
        return;
    }
    const std::int32_t newSlot = Wrap(std::int64_t(r) + b, N);
    const long d = long(b) - long(a);
    const long size = std::labs(d);
    if (d < 0 && n > size) {
        // Shorter delay, shared slots: the old position assigns a slot and the new one adds to it
        // size samples later. Moving from 1000 to 900 with n = 512, the slot 1206 past the block's
        // start gets a gain of 0.707 at index 206 and again at index 306.
        const double span = double(n - size);
        if (R > size)
            line[oldSlot] = w * FadeIn(double(R - size) / span);
        if (R < n - size)
            line[newSlot] += w * FadeOut(double(R) / span);
    } else if (d > 0 && n > size) {
        // Longer delay, shared slots: here the new position arrives first, so it assigns and the
        // old one adds. Slots that only one of them reaches get w in full.
        const double span = double(n - size);
        line[newSlot] = R < size ? w : w * FadeOut(double(R - size) / span);
        if (R > n - size)
            line[oldSlot] = w;
        else
            line[oldSlot] += w * FadeIn(double(R) / span);
    } else if (d > 0) {
        line[oldSlot] = w * FadeIn(double(R) / double(n));
        line[newSlot] = w * FadeOut(double(R) / double(n));
        // The slots between the last old and the first new write position stay silent.
        if (index < size - n)
            line[Wrap(std::int64_t(r) + a + n, N)] = 0.0f;
    } else {
        // The new stretch lies on samples written earlier and not yet read, so those fade out
        // under w. The old position needs no write, because the new one goes on to overwrite those
        // slots.
        line[newSlot] = line[newSlot] * FadeIn(double(R) / double(n)) + w * FadeOut(double(R) / double(n));
    }
}

void CStereoDelay::Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride,
    float* outR, long outRStride, long frames, float)
{
    // Returning here leaves a pending delay change for the next block that runs.
    if (m_lines[0].empty() || !inL || !inR || !outL || !outR || frames <= 0)
        return;
    const std::int32_t N = m_lLength;
    std::int32_t a[2] = { m_alCurrent[0], m_alCurrent[1] };
    std::int32_t b[2] = { m_alNew[0], m_alNew[1] };
    if (m_lTempoMode) {
        if (!(m_fTempo > 0.0f && m_fTempo < 1e6f))
            m_fTempo = 120.0f;
        const float previous = m_fPrevTempo > 0.0f && m_fPrevTempo < 1e6f ? m_fPrevTempo : m_fTempo;
        for (int c = 0; c < 2; ++c) {
            // The old offset uses the previous block's tempo, so a fade starts from where the line
            // was really being written.
            a[c] = static_cast<std::int32_t>(static_cast<float>(m_alCurrent[c]) / previous);
            b[c] = static_cast<std::int32_t>(static_cast<float>(m_alNew[c]) / m_fTempo);
        }
        m_fPrevTempo = m_fTempo;
    }
    for (int c = 0; c < 2; ++c) {
        a[c] = std::clamp(a[c], 0, N - 1);
        b[c] = std::clamp(b[c], 0, N - 1);
        if (m_lTempoMode) {
            // A slot is read before it is written, so an offset of 0 would be heard only after a
            // whole lap of the line.
            a[c] = std::max(a[c], 1);
            b[c] = std::max(b[c], 1);
        }
    }
    const bool change = m_lChange != 0;
    // Without a change the line goes on at the new delay (a tempo change alone moves it plainly).
    if (!change) {
        a[0] = b[0];
        a[1] = b[1];
    }

    State s = m_state;
    if (s.readIndex < 0 || s.readIndex >= N)
        s.readIndex = 0;
    float* left = m_lines[0].data();
    float* right = m_lines[1].data();
    for (long i = 0; i < frames; ++i) {
        const long R = frames - i;
        // Both inputs are read before either output is written, so the outputs may be the input
        // buffers.
        const float xL = inL[i * inLStride] + harnix::kGuard;
        const float xR = inR[i * inRStride] + harnix::kGuard;
        s.highLeft += m_fHigh * (left[s.readIndex] - s.highLeft + harnix::kGuard);
        s.highRight += m_fHigh * (right[s.readIndex] - s.highRight + harnix::kGuard);
        // Subtracting the slower low-pass removes the lows, so the echo that is heard and fed back
        // is a band between the two cuts.
        const float eL = s.highLeft - s.lowLeft;
        const float eR = s.highRight - s.lowRight;
        s.lowLeft += m_fLow * eL;
        s.lowRight += m_fLow * eR;
        // Feedback and cross feedback together may exceed a loop gain of 1: what circles then builds up
        // to full scale, as a tape's saturation holds it, and stays there.
        const float loopL = harnix::SoftCeiling(m_fLeftFeedback * eL + m_fRightToLeft * eR);
        const float loopR = harnix::SoftCeiling(m_fRightFeedback * eR + m_fLeftToRight * eL);
        // Input joins after the ceiling, so only the circulating signal is bent.
        const float wL = loopL + m_afRouting[0] * xL + m_afRouting[1] * xR;
        const float wR = loopR + m_afRouting[2] * xL + m_afRouting[3] * xR;
        outL[i * outLStride] = m_fLeftDry * xL + m_fLeftWet * eL;
        outR[i * outRStride] = m_fRightDry * xR + m_fRightWet * eR;
        Write(left, s.readIndex, a[0], b[0], wL, frames, R, i, change);
        Write(right, s.readIndex, a[1], b[1], wR, frames, R, i, change);
        if (++s.readIndex >= N)
            s.readIndex = 0;
    }
    m_state = s;
    if (change) {
        m_lChange = 0;
        // Stored without the tempo division, so the next block can apply its own tempo.
        m_alCurrent[0] = m_alNew[0];
        m_alCurrent[1] = m_alNew[1];
    }
}
