#include "Harnix/Special/CDenoise.h"

#include "Harnix/DSP/KernelMath.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr long kFrame = OverlapFrames::kFrame;
} // namespace

long CDenoise::Setup(long inputs, long outputs)
{
    if (const long status = OverlapFrames::LayoutStatus(inputs, outputs))
        return status;
    // Each channel's smoothed gains persist across its frames.
    m_frames.Allocate(inputs, kBins);
    m_lNumInputs = m_lNumOutputs = static_cast<std::int32_t>(inputs);
    // Undoes the transform pair's factor of 1024 and adds 1 dB.
    m_fOutputScale = static_cast<float>(std::pow(10.0, 0.05) / double(kFrame));
    OverlapFrames::HannWindow(m_window, m_fOutputScale);
    m_fft.Setup(kFrame);
    Reset();
    return 0;
}

long CDenoise::Reset()
{
    m_frames.Clear();
    return 0;
}

long CDenoise::Coefficients(float threshold, float reduce, float noiseType, float frequencySmoothing,
    float timeSmoothing, float slope, float rate)
{
    bool clamped = false;
    using harnix::ClampArgument;
    threshold = ClampArgument(threshold, kLevel, clamped);
    reduce = ClampArgument(reduce, kLevel, clamped);
    noiseType = ClampArgument(noiseType, kNoiseType, clamped);
    frequencySmoothing = ClampArgument(frequencySmoothing, kSmoothing, clamped);
    timeSmoothing = ClampArgument(timeSmoothing, kSmoothing, clamped);
    slope = ClampArgument(slope, kSlope, clamped);
    rate = ClampArgument(rate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    // Bin 0 (entry 0) is never read: a negative tilt makes it infinite.
    const double level = double(kFrame) * std::pow(10.0, double(threshold) / 20.0);
    for (long i = 0; i < kFrame; ++i) {
        const double t = level * std::pow(double(i) * 20000.0 / double(rate), double(noiseType));
        m_threshold[i] = static_cast<float>(t * t);
    }
    m_fFloorGain = static_cast<float>(std::pow(10.0, double(reduce) / 20.0));
    // Counted in frames of 1024 samples, though the gains move at every half frame.
    m_fTimeCoefficient = harnix::TimeCoefficient(timeSmoothing, rate / float(kFrame));
    const float width = frequencySmoothing * float(kFrame) / rate;
    m_fFrequencyStep = width > 1.0f ? 1.0f / width : 1.0f;
    m_fSlope = slope;
    m_lRegionGate = 2 * kFrame;
    return clamped ? long(kClamped) : 0l;
}

long CDenoise::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_frames.Ready())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CDenoise::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!m_frames.Ready() || channel < 0 || channel >= m_lNumInputs)
        return;
    const float floor = m_fFloorGain;
    m_frames.Run(channel, m_window, m_fOutputScale, in, inStride, out, outStride, frames,
        [this, channel, floor](float* frame, int) { FFTProcess(channel, frame, floor); });
}

void CDenoise::FFTProcess(long channel, float* x, float floorGain)
{
    if (!m_frames.Ready() || channel < 0 || channel >= m_lNumInputs || !x)
        return;
    // A floor outside 0..1 (NaN above all) would stay in the smoothed gains for good.
    if (!(floorGain >= 0.0f && floorGain <= 1.0f))
        floorGain = m_fFloorGain;
    m_fft.Calc(x);
    const float slope = m_fSlope;
    const float step = m_fFrequencyStep;
    float* g = m_gain;
    for (long k = 0; k < kBins; ++k) {
        const float re = x[2 * k + 1];
        const float im = x[2 * k + 2];
        const float p = re * re + im * im;
        const float t = m_threshold[2 * k + 1];
        const float raw = 1.0f + slope * (p - t) / t;
        g[k] = std::max(floorGain, std::min(1.0f, raw));
    }
    // Every open bin lifts its neighbours along a skirt that falls by step per bin, both ways.
    float v = floorGain;
    for (long k = 0; k < kBins; ++k) {
        if (g[k] == 1.0f) {
            v = 1.0f - step;
        } else {
            g[k] = std::max(g[k], v);
            v = std::max(floorGain, v - step);
        }
    }
    v = floorGain;
    for (long k = kBins - 1; k >= 0; --k) {
        if (g[k] == 1.0f) {
            v = 1.0f - step;
        } else {
            g[k] = std::max(g[k], v);
            v = std::max(floorGain, v - step);
        }
    }
    // Opening is instant; closing follows the time coefficient.
    float* s = m_frames.Extra(channel);
    const float a = m_fTimeCoefficient;
    for (long k = 0; k < kBins; ++k)
        s[k] = g[k] > s[k] ? g[k] : s[k] + a * (g[k] - s[k]);
    for (long k = 0; k < kBins; ++k) {
        x[2 * k + 1] *= s[k];
        x[2 * k + 2] *= s[k];
    }
    // The spectrum of a real signal: the upper half mirrors the lower one.
    for (long k = 1; k < kBins; ++k) {
        x[2 * (kFrame - k) + 1] = x[2 * k + 1];
        x[2 * (kFrame - k) + 2] = -x[2 * k + 2];
    }
    m_fft.ICalc(x);
}
