#pragma once
// The transfer-curve graph of the compressor editors: the gain of a static
// curve at 94 input levels from -50 dB to 0 dB, in decibels, and the 108 y
// values of the graph's line. The line falls one unit per step at unity gain
// and lies 1.9 units higher per decibel of gain reduction. Runs on the main
// thread over a curve of its own, never over the kernel's.
#include "Harnix/Dynamics/CompressorCurve.h"

#include <array>

class CPROCFXPlugIn;

class CompressorResponse {
public:
    static constexpr long kCurvePoints = 94;
    static constexpr long kGraphPoints = 108;

    // Rebuilds the display curve from settings and recomputes the line.
    void Update(const CompressorCurve::Settings& settings);
    // The same from the controllers both compressor editors number alike: 1 threshold, 2 ratio,
    // 5 gain, 6 knee, 7 detection, 8 auto gain.
    void Update(CPROCFXPlugIn& effect);
    // Recomputes the line from a curve.
    void Response(const CompressorCurve& curve);

    const std::array<float, kCurvePoints>& Curve() const { return m_curve; }
    const std::array<long, kGraphPoints>& Points() const { return m_points; }

    // The gain-table positions of the input levels -50 dB … 0 dB in 93 equal steps.
    static const float* XAxis();
    // Decibels of a gain factor through the meters' table; values of 0 and below stay as they are.
    static float GainToDecibels(float gain);

private:
    CompressorCurve m_display;
    std::array<float, kCurvePoints> m_curve {};
    std::array<long, kGraphPoints> m_points {};
};
