/*
 * Limits peaks by giving each loud excursion a smooth curve of its own, one channel at a time.
 * Core writes the raised signal into a ring and watches it at the write position; when an
 * excursion ends, the curve from CurveFor is left at the slot where the excursion began, and the
 * read position, one delay later, meets it and applies Shape until the end marker. Setup must come
 * before Coefficients, since the delay is capped by the ring's length. Peaks go to atomic levels
 * that ReadLevel hands out.
 */
#include "Harnix/Dynamics/CFennick.h"

#include "Harnix/Dynamics/DynamicsMath.h"
#include "Harnix/Dynamics/LookaheadMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Negative, so it cannot be mistaken for a curve's peak, which is above 1; zero in a peak slot
// means no marker.
constexpr float kEndMarker = -100.0f;
// Excursions up to this peak pass as they are.
constexpr float kLargestUnshaped = 1.0001f;

float ClampWithCode(float v, ParameterRange range, long code, long& result)
{
    bool clamped = false;
    v = dynamics::ClampArgument(v, range, clamped);
    if (clamped)
        result = code;
    return v;
}

} // namespace

long CFennick::Setup(long inputs, long outputs, float sampleRate)
{
    if (inputs != 1 && inputs != 2)
        return kErrInputs;
    if (outputs != inputs)
        return kErrOutputs;
    // A rate outside the range, or NaN, gets the ring for the highest rate.
    const float rate
        = sampleRate >= harnix::kLowestRate && sampleRate <= harnix::kHighestRate ? sampleRate : harnix::kHighestRate;
    // Core wraps its positions with a mask, which needs a power of two.
    const long length = dynamics::PowerOfTwoAtLeast(static_cast<long>(rate * 0.4f));
    // Four buffers per channel: the delay line and the three marker buffers.
    dynamics::AllocateLookaheadMemory(m_records, sizeof(ChannelRecord), m_rings, outputs * 4, length);
    m_lRingLength = static_cast<std::int32_t>(length);
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    ClearLevels();
    return 0;
}

long CFennick::Reset()
{
    dynamics::ClearLookaheadMemory(m_records, m_rings);
    ClearLevels();
    return 0;
}

void CFennick::ClearLevels()
{
    for (Levels& levels : m_levels) {
        levels.inputPeak.store(0.0f, std::memory_order_relaxed);
        levels.inputLevel.store(0.0f, std::memory_order_relaxed);
        levels.outputPeak.store(0.0f, std::memory_order_relaxed);
        levels.outputLevel.store(0.0f, std::memory_order_relaxed);
    }
}

CFennick::Curve CFennick::CurveFor(float k, float peak)
{
    // The two terms follow from value k and slope 1 at the knee, with d the knee's distance from
    // the peak. For k = 0.5 and peak = 2, d is -1.5, a is 4/27 and b is 0. The peak must differ
    // from k, or the division is by zero.
    const float d = k - peak;
    const float c = 1.0f / (2.0f * d);
    const float a = -(c * d * d + 1.0f - k) / (d * d * d - 3.0f * c * d * d * d * d);
    return { c * (1.0f - 3.0f * a * d * d), a };
}

float CFennick::Shape(const Curve& curve, float peak, float x)
{
    const float u = x - peak;
    return 1.0f + curve.b * u * u + curve.a * u * u * u;
}

long CFennick::Coefficients(float inputGain, float raise, float ceiling, float sampleRate)
{
    long result = 0;
    inputGain = ClampWithCode(inputGain, kInput, kClampedInput, result);
    raise = ClampWithCode(raise, kGainUp, kClampedRaise, result);
    ceiling = ClampWithCode(ceiling, kCeiling, kClampedCeiling, result);
    const float rate
        = ClampWithCode(sampleRate, { harnix::kLowestRate, harnix::kHighestRate }, kClampedCeiling, result);

    m_fInputGain = std::pow(10.0f, inputGain / 20.0f);
    // The knee is the reciprocal of the raise: at 12 dB the raise is about 3.98 and the knee about
    // 0.25.
    m_fKnee = std::pow(10.0f, -raise / 20.0f);
    m_fRaise = std::pow(10.0f, raise / 20.0f);
    float out = std::pow(10.0f, ceiling / 20.0f);
    m_fLimit = out;
    // Above a raise of about 6 dB the curve for the highest peak overshoots full scale between
    // the knee and the peak; the ceiling comes down by that overshoot.
    if (raise > 0.0f) {
        const Curve curve = CurveFor(m_fKnee, m_fRaise);
        // The cubic's other turning point. At 12 dB it lies near 2.3, where the curve reaches
        // about 1.1, so the ceiling drops by about 0.8 dB; below 6 dB it lies past the peak and
        // nothing is taken off.
        const float x0 = m_fRaise - 2.0f * curve.b / (3.0f * curve.a);
        if (std::isfinite(x0) && x0 < m_fRaise)
            out /= Shape(curve, m_fRaise, x0);
    }
    m_fCeiling = out;
    // At most half the ring, so an excursion as long as the delay still fits behind it
    // after a rate change beyond the one the ring was sized for.
    m_lDelay
        = static_cast<std::int32_t>(std::min(static_cast<long>(rate * 0.1f), static_cast<long>(m_lRingLength / 2)));
    return result;
}

float CFennick::ReadLevel(long channel, bool output)
{
    m_lMeterUpdated.store(0, std::memory_order_relaxed);
    if (channel < 0 || channel >= m_lNumInputs)
        return 0.0f;
    Levels& levels = m_levels[channel];
    (output ? levels.outputPeak : levels.inputPeak).store(0.0f, std::memory_order_relaxed);
    return (output ? levels.outputLevel : levels.inputLevel).load(std::memory_order_relaxed);
}

long CFennick::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_records.Get())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CFennick::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (channel < 0 || channel >= m_lNumInputs || !in || !out)
        return;
    ChannelRecord& r = Records()[channel];
    float* delay = Buffer(channel, 0);
    float* markB = Buffer(channel, 1);
    float* markA = Buffer(channel, 2);
    float* markPeak = Buffer(channel, 3);
    const long mask = m_lRingLength - 1;
    const long d = m_lDelay;
    const float g = m_fInputGain, k = m_fKnee, K = m_fRaise, ceiling = m_fCeiling, limit = m_fLimit;
    Levels& levels = m_levels[channel];
    float inPeak = levels.inputPeak.load(std::memory_order_relaxed);
    float outPeak = levels.outputPeak.load(std::memory_order_relaxed);
    bool inputRose = false, outputRose = false;
    long w = r.writePosition & mask;

    for (long i = 0; i < frames; ++i) {
        float x = in[i * inStride] * g + harnix::kGuard;
        if (std::fabs(x) > inPeak) {
            inPeak = std::fabs(x);
            inputRose = true;
        }
        // After the clip |v| is at most the raise, the highest peak the ceiling correction was
        // computed for.
        x = std::clamp(x, -1.0f, 1.0f);
        const float v = x * K;
        delay[w] = v;

        const float m = std::fabs(v);
        if (!r.inExcursion) {
            if (m > k) {
                r.inExcursion = 1;
                r.excursionPeak = m;
                r.excursionStart = static_cast<std::int32_t>(w);
            }
        } else if (m > k) {
            r.excursionPeak = std::max(r.excursionPeak, m);
            // Its start is read now: a curve written later would never be picked up.
            if (r.excursionStart >= 0 && ((w - r.excursionStart) & mask) >= d)
                r.excursionStart = -1;
        } else {
            r.inExcursion = 0;
            if (r.excursionPeak > kLargestUnshaped && r.excursionStart >= 0) {
                // The markers are written before this pass reads, so an excursion exactly as long
                // as the delay still gets its curve from its first sample on.
                const Curve curve = CurveFor(k, r.excursionPeak);
                markB[r.excursionStart] = curve.b;
                markA[r.excursionStart] = curve.a;
                markPeak[r.excursionStart] = r.excursionPeak;
                // This sample is back under the knee, so its slot cannot also hold a start.
                markB[w] = kEndMarker;
                markPeak[w] = kEndMarker;
            }
        }

        const long read = (w - d) & mask;
        float y = delay[read];
        if (!r.curveActive && markPeak[read] > 0.0f) {
            r.curveActive = 1;
            r.curveB = markB[read];
            r.curveA = markA[read];
            r.curvePeak = markPeak[read];
            // Cleared once taken, or the next lap of the ring would apply the old curve again.
            markB[read] = markA[read] = markPeak[read] = 0.0f;
        } else if (r.curveActive && markPeak[read] == kEndMarker) {
            r.curveActive = 0;
            markB[read] = markPeak[read] = 0.0f;
        }
        if (r.curveActive) {
            const Curve curve { r.curveB, r.curveA };
            // Samples within the knee pass unchanged. With k = 0.5 and a peak of 2, a sample of 1
            // becomes 1 - 4/27 = 0.85 and one of 2 becomes 1.
            if (y > k)
                y = Shape(curve, r.curvePeak, y);
            else if (y < -k)
                y = -Shape(curve, r.curvePeak, -y);
        } else if (std::fabs(y) > kLargestUnshaped) {
            // An excursion longer than the delay has no curve: it is held at full scale.
            y = y > 0.0f ? 1.0f : -1.0f;
        }
        // An excursion shaped before the raise changed carries the old raise's overshoot, which the
        // new correction may not cover: the ceiling itself is never passed.
        y = std::clamp(y * ceiling, -limit, limit);
        w = (w + 1) & mask;
        if (std::fabs(y) > outPeak) {
            outPeak = std::fabs(y);
            outputRose = true;
        }
        out[i * outStride] = y;
    }
    r.writePosition = static_cast<std::int32_t>(w);
    // The decay is per frame, so it does not depend on the block length: 512 frames leave about 95
    // %.
    const float decay = static_cast<float>(std::pow(0.9999, static_cast<double>(frames)));
    // The level changes only when a sample beats the running peak; the decay just lowers the mark
    // that a later sample has to beat.
    if (inputRose)
        levels.inputLevel.store(inPeak, std::memory_order_relaxed);
    else
        inPeak *= decay;
    levels.inputPeak.store(inPeak, std::memory_order_relaxed);
    if (outputRose)
        levels.outputLevel.store(outPeak, std::memory_order_relaxed);
    else
        outPeak *= decay;
    levels.outputPeak.store(outPeak, std::memory_order_relaxed);
    m_lMeterUpdated.store(1, std::memory_order_relaxed);
}
