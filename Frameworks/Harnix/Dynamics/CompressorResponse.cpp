/*
 * Turns a compressor's settings into the points of its transfer graph. Both Update forms end in a
 * clamped copy of the settings, from which the display curve is set; Response then samples that
 * curve at the XAxis positions, converts the gains to decibels and lays out the line.
 */
#include "Harnix/Dynamics/CompressorResponse.h"

#include "Harnix/Dynamics/CDspMeter.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"

#include <cmath>

const float* CompressorResponse::XAxis()
{
    // Built once on first use. The positions run from about 3.2 at -50 dB to 1023 at 0 dB, evenly
    // spaced in decibels.
    static const std::array<float, kCurvePoints> axis = [] {
        std::array<float, kCurvePoints> positions {};
        for (long i = 0; i < kCurvePoints; ++i)
            positions[static_cast<std::size_t>(i)]
                = static_cast<float>(1023.0 * std::pow(10.0, (static_cast<double>(i) / 93.0 * 50.0 - 50.0) / 20.0));
        return positions;
    }();
    return axis.data();
}

float CompressorResponse::GainToDecibels(float g)
{
    if (!(g > 0.0f))
        return g;
    // Unlike the meter, a gain of exactly 10 stays in the upper decade.
    if (g > 3.0e38f)
        g = 3.0e38f;
    float offset = 0.0f;
    // Decades are moved into the offset until g lies in 1 … 10. The cap above matters here, as
    // infinity would never shrink and the loop would not end. A gain of 0.25 becomes 2.5 with
    // offset -20 and reads table entry 50.
    while (g > 10.0f) {
        g *= 0.1f;
        offset += 20.0f;
    }
    while (g < 1.0f) {
        g *= 10.0f;
        offset -= 20.0f;
    }
    return CDspMeter::LogTable()[static_cast<long>(g * 0.1f * 199.0f + 0.5f)] + offset;
}

void CompressorResponse::Update(const CompressorCurve::Settings& settings)
{
    CompressorCurve::Settings clamped = settings;
    CompressorCurve::Clamp(clamped);
    m_display.Set(clamped);
    Response(m_display);
}

void CompressorResponse::Update(CPROCFXPlugIn& effect)
{
    auto value = [&effect](long controller) {
        float v = 0.0f;
        effect.CtrlGetValue(controller, v);
        return v;
    };
    // The initializers must follow the order of the fields in Settings, so knee, controller 6,
    // comes before gain, controller 5.
    Update({ .threshold = value(1),
        .ratio = value(2),
        .knee = value(6),
        .gain = value(5),
        .detection = value(7),
        .autoGain = value(8) });
}

void CompressorResponse::Response(const CompressorCurve& curve)
{
    curve.GainRedCurve(m_curve.data(), XAxis(), kCurvePoints);
    for (float& value : m_curve)
        value = GainToDecibels(value);
    // At step 10 a gain of 0 dB gives -12 and a gain of -10 dB gives 6.
    auto y = [](float gain, float step) { return static_cast<long>(-1.9f * gain - step + 0.5f) - 3; };
    m_points.fill(0);
    m_points[0] = y(m_curve[0], -3.0f);
    m_points[1] = y(m_curve[0], -2.0f);
    for (long i = 0; i < kCurvePoints; ++i)
        m_points[static_cast<std::size_t>(2 + i)] = y(m_curve[static_cast<std::size_t>(i)], static_cast<float>(i));
    // The edge gains are repeated outside the measured levels: 2 points before, 94 measured and 12
    // after make up the 108.
    for (long j = 0; j < 12; ++j)
        m_points[static_cast<std::size_t>(96 + j)] = y(m_curve[kCurvePoints - 1], static_cast<float>(94 + j));
}
