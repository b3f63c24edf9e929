/*
 * Computes the coefficients of a de-esser's two filters, a cut and a detector band-pass, and their
 * responses for a graph. Set limits the settings, derives both filters from the same band-pass
 * section and adds the time constants and monitor choice. Response evaluates the stored
 * coefficients, so it needs a Set before it to reflect the settings.
 */
#include "Harnix/Dynamics/DeEsserFilters.h"

#include "Harnix/Dynamics/DynamicsMath.h"

#include <cmath>
#include <complex>

namespace {

using harnix::kPi;

// A band-pass section b(1 − z⁻²) / (1 + a1 z⁻¹ + a2 z⁻²) with its peak at unity and the width q.
struct BandPass {
    float b;
    float a1;
    float a2;
};

BandPass Section(float frequency, float rate, float widthFactor)
{
    const double w = kPi * static_cast<double>(frequency) / static_cast<double>(rate);
    // This is w / tan(w), which shrinks towards high frequencies and offsets the narrowing that
    // the bilinear transform causes there. At a quarter of the rate it is about 0.785.
    const float k
        = static_cast<float>(static_cast<double>(frequency) / ((static_cast<double>(rate) / kPi) * std::tan(w)));
    const float q = widthFactor * k;
    const float c = static_cast<float>(std::cos(w) / std::sin(w));
    const float d = 1.0f + c / q + c * c;
    const float b = (c / q) / d;
    return { b, 2.0f * (1.0f - c * c) / d, 1.0f - 2.0f * b };
}

} // namespace

bool DeEsserFilters::Set(float suppression, float sensitivity, float suppressionFrequency, float detectorFrequency,
    float smoothing, float monitorChoice, float sampleRate)
{
    using dynamics::ClampArgument;
    bool clamped = false;
    const float t = ClampArgument(suppression, kSuppression, clamped);
    const float s = ClampArgument(sensitivity, kSensitivity, clamped);
    float f1 = ClampArgument(suppressionFrequency, kFrequency, clamped);
    float f2 = ClampArgument(detectorFrequency, kFrequency, clamped);
    const float p = ClampArgument(smoothing, kSmoothing, clamped);
    const float m = ClampArgument(monitorChoice, 0.0f, 3.0f, clamped);
    const float rate = ClampArgument(sampleRate, harnix::kLowestRate, harnix::kHighestRate, clamped);
    // At half the rate a section's poles sit on the unit circle; below 27 kHz the top
    // frequencies would reach it, so they stay a little below.
    f1 = std::fmin(f1, 0.45f * rate);
    // Lowering a frequency here does not count as clamping, so the result can be false although
    // the filter sits lower than asked.
    f2 = std::fmin(f2, 0.45f * rate);

    const float g = std::pow(10.0f, t / 20.0f);
    // The cut is 1 + (g - 1) times the band-pass, which is g at the centre and 1 far from it.
    // Scaling the width by g keeps the width of the numerator at 1.2 whatever the depth.
    const BandPass cut = Section(f1, rate, 1.2f * g);
    cutA1 = cut.a1;
    cutA2 = cut.a2;
    cutDisplayGain = cut.b * (g - 1.0f);
    cutInputGain = cut.b * cut.b * (g - 1.0f);

    const BandPass detector = Section(f2, rate, 1.2f);
    detectorDisplayGain = detector.b;
    detectorA1 = detector.a1;
    detectorA2 = detector.a2;
    // The sensitivity raises the detector's input gain, and monitorGain is the inverse of that
    // rise: an s of 50 gives a factor of 2 here and 0.5 there.
    detectorInputGain = detector.b * detector.b * (1.0f + 0.02f * s);
    monitorGain = 1.0f / (1.0f + 0.02f * s);

    envelopeCoefficient = dynamics::TimeCoefficient(160.0f, rate);
    smoothingCoefficient = dynamics::TimeCoefficient(p, rate);
    // The choice is truncated, so 2.9 selects 2; the clamp above keeps it within 0 … 3.
    monitor = static_cast<Monitor>(static_cast<long>(m));
    return clamped;
}

float DeEsserFilters::Response(long which, float sinW, float sin2W, float cosW, float cos2W) const
{
    // The caller passes sine and cosine of the angle and of its double, so z and its square need
    // no trigonometry here. At angle 0 the detector's numerator vanishes and the floor below
    // yields -200 dB, while the cut gives 0 dB.
    const std::complex<double> z(cosW, sinW);
    const std::complex<double> z2(cos2W, sin2W);
    std::complex<double> h;
    if (which == 0) {
        h = static_cast<double>(detectorDisplayGain) * (z2 - 1.0)
            / (z2 + static_cast<double>(detectorA1) * z + static_cast<double>(detectorA2));
    } else {
        const double u = cutDisplayGain;
        h = ((1.0 + u) * z2 + static_cast<double>(cutA1) * z + (static_cast<double>(cutA2) - u))
            / (z2 + static_cast<double>(cutA1) * z + static_cast<double>(cutA2));
    }
    // A zero of the response would give minus infinity, which no graph can place.
    return static_cast<float>(20.0 * std::log10(std::fmax(std::abs(h), 1e-10)));
}
