/*
 * Gates each channel on its own, bin by bin, in overlapping spectral frames. Coefficients turns
 * the settings into linear gains, a power threshold and band edges in bins, and fills the window
 * that Core hands to OverlapFrames, which calls back ProcessFrame to sweep, transform, scale and
 * transform back in place. Setup has to come first, since processing does nothing until the frames
 * are ready, and Coefficients after it, since Setup flattens the window.
 */
#include "Harnix/Special/CSpectralGate.h"

#include "Harnix/DSP/KernelMath.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr long kGateFrame = OverlapFrames::kFrame;
constexpr long kBins = OverlapFrames::kHalf;

float Gain(float dB) { return static_cast<float>(std::pow(10.0, double(dB) / 20.0)); }
} // namespace

long CSpectralGate::Setup(long inputs, long outputs)
{
    // A refused layout returns before anything is allocated or changed, so an earlier setup stays
    // as it was.
    if (const long status = OverlapFrames::LayoutStatus(inputs, outputs))
        return status;
    // Each channel's sweep phase.
    m_frames.Allocate(inputs, 1);
    m_lNumInputs = m_lNumOutputs = static_cast<std::int32_t>(inputs);
    std::fill(std::begin(m_window), std::end(m_window), 1.0f);
    m_fft.Setup(kGateFrame);
    Reset();
    return 0;
}

long CSpectralGate::Reset()
{
    m_frames.Clear();
    return 0;
}

long CSpectralGate::Coefficients(float threshold, float tracking, float subEnergy, float superEnergy, float speed,
    float center, float centerSweep, float bandwidth, float widthSweep, float lowLevel, float highLevel, float gain,
    float rate)
{
    bool clamped = false;
    using harnix::ClampArgument;
    threshold = ClampArgument(threshold, kThreshold, clamped);
    subEnergy = ClampArgument(subEnergy, kLevel, clamped);
    superEnergy = ClampArgument(superEnergy, kLevel, clamped);
    lowLevel = ClampArgument(lowLevel, kLevel, clamped);
    highLevel = ClampArgument(highLevel, kLevel, clamped);
    speed = ClampArgument(speed, kSpeed, clamped);
    center = ClampArgument(center, kRatePercentAccepted, clamped);
    centerSweep = ClampArgument(centerSweep, kModulation, clamped);
    bandwidth = ClampArgument(bandwidth, kRatePercentAccepted, clamped);
    widthSweep = ClampArgument(widthSweep, kModulation, clamped);
    gain = ClampArgument(gain, kGain, clamped);
    rate = ClampArgument(rate, harnix::kLowestRate, harnix::kHighestRate, clamped);

    // The forward and inverse transforms together multiply by the frame length; the division takes
    // that out again.
    m_fOutputScale = Gain(gain) / float(kGateFrame);
    // Bins are unnormalised sums over the frame, so the threshold is scaled up to match: -20 dB
    // gives 0.1 * 1024 = 102.4, squared below so that no bin needs a square root.
    const float level = Gain(threshold) * float(kGateFrame);
    m_fPowerThreshold = level * level;
    // The phase spans 2 per cycle and moves once per 512 samples, hence 1024: 1 Hz at 48000 adds
    // 0.02133 a frame, and 93.75 frames a second make 2.
    m_fSweepIncrement = speed * float(kGateFrame) / rate;
    m_fBelowGain = Gain(subEnergy);
    m_fAboveGain = Gain(superEnergy);
    m_fLowGain = Gain(lowLevel);
    m_fHighGain = Gain(highLevel);
    // Percentages of the rate in bins of the 1024-point transform; sweeps in percent of its 512 bins.
    m_fLowerEdge = (center - bandwidth) * 10.24f;
    // Bandwidth counts to each side of the centre: centre 10 % and bandwidth 5 % give 51.2 and
    // 153.6, unswept bins 51 to 152.
    m_fUpperEdge = (center + bandwidth) * 10.24f;
    m_fCenterSweep = centerSweep * 5.12f;
    m_fWidthSweep = widthSweep * 5.12f;
    // Any value but 0 turns tracking on; NaN counts as on, as it is not 0.
    m_lTracking = tracking != 0.0f ? 1 : 0;
    OverlapFrames::HannWindow(m_window, m_fOutputScale);
    m_lRegionGate = 2 * kGateFrame;
    return clamped ? long(kClamped) : 0l;
}

long CSpectralGate::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_frames.Ready())
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void CSpectralGate::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    if (!m_frames.Ready() || channel < 0 || channel >= m_lNumInputs)
        return;
    m_frames.Run(channel, m_window, m_fOutputScale, in, inStride, out, outStride, frames,
        [this, channel](float* frame, int) { ProcessFrame(channel, frame); });
}

void CSpectralGate::BandEdges(float mu, long& lo, long& hi) const
{
    // The cast drops the fraction. Bandwidth and width sweep are never negative, so lo cannot pass
    // hi, and the loops in ProcessFrame scale each bin from 0 to 512 exactly once.
    auto bin = [](float edge) { return std::clamp(static_cast<long>(edge), 0l, kBins - 1); };
    lo = bin(mu * (m_fCenterSweep - m_fWidthSweep) + m_fLowerEdge);
    hi = bin(mu * (m_fCenterSweep + m_fWidthSweep) + m_fUpperEdge);
}

void CSpectralGate::ProcessFrame(long channel, float* x)
{
    // Each channel keeps its own phase, as a shared one would advance once per channel and sweep
    // stereo at double speed.
    float& phase = *m_frames.Extra(channel);
    phase += m_fSweepIncrement;
    if (phase >= 1.0f)
        phase -= 2.0f;
    long lo = 0, hi = 0;
    // The phase runs from -1 up to 1, so its magnitude falls to 0 and rises again: the triangle.
    BandEdges(std::fabs(phase), lo, hi);

    // The frame holds exactly the samples since its last processing (zeros before the first), so its
    // largest real part is the running signed peak; negative excursions do not count.
    float peak = 0.0f;
    for (long n = 0; n < kGateFrame; ++n)
        peak = std::max(peak, x[2 * n + 1]);
    // Amplitude scales power by its square: a peak of 0.5 quarters the threshold. With no positive
    // sample it is 0, and the whole band takes the above gain.
    const float threshold = m_lTracking ? peak * peak * m_fPowerThreshold : m_fPowerThreshold;

    m_fft.Calc(x);
    auto scale = [x](long k, float g) {
        x[2 * k + 1] *= g;
        x[2 * k + 2] *= g;
    };
    for (long k = 0; k < lo; ++k)
        scale(k, m_fLowGain);
    for (long k = lo; k < hi; ++k) {
        const float re = x[2 * k + 1];
        const float im = x[2 * k + 2];
        scale(k, re * re + im * im < threshold ? m_fBelowGain : m_fAboveGain);
    }
    for (long k = hi; k <= kBins; ++k)
        scale(k, m_fHighGain);
    // The upper half becomes the conjugate mirror of the scaled lower half, which keeps the
    // inverse real; bins 0 and 512 are their own mirrors.
    for (long k = 1; k < kBins; ++k) {
        x[2 * (kGateFrame - k) + 1] = x[2 * k + 1];
        x[2 * (kGateFrame - k) + 2] = -x[2 * k + 2];
    }
    m_fft.ICalc(x);
}
